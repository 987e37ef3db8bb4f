// The main requisition form: its life cycle (create, show, activate, close), the login and the
// choice of the work area, the password panel, the control groups and the Enter-key rule, and
// the loading of the user's open requisitions. It implements the interface through which the
// data modules reach the main form and installs itself there for its lifetime. The application
// object owns it; `Form1` points to it while it lives. GUI thread only.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crash/component/TZorvakLog.h"
#include "data/IndiceDescricoesLotes.h"
#include "data/TelaPrincipal.h"
#include "platform/db/DBValue.h"
#include "platform/db/RecordFileDataSet.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"

namespace veldorin::screens {

// The daily code that unlocks changes to a printed requisition: (day + month) * year.
int SenhaDoDia(const win::DateTime& hoje);

// A row of the homeopathy surcharge table.
struct AcrescimoHomeopatia {
  int de = 0;
  int ate = 0;
  double acrescimo = 0;
};

class TForm3;

class TForm1 final : public vcl::TForm, public data::TelaPrincipal {
 public:
  TForm1();
  ~TForm1() override;

  // Routines the data modules call.
  void HabilitaBotoes() override;
  void DesabilitaBotoes() override;
  void HabilitaCampos() override;
  void DesabilitaCampos() override;
  void AtualizaTelaPedido() override;
  bool PainelPedidosVisivel() const override;
  bool PainelPesqPedido3Visivel() const override;
  bool PainelEstoqueVisivel() const override;
  bool DBGridItensFocado() const override;
  void FocaDBGridItens() override;
  std::string TextoDBEdit18() const override;
  void MostraNumeroPedido(const std::string& texto, bool visivel) override;
  void FocaBitBtn7() override;
  void RepintaDBGridItens() override;

  // Login and work area.
  void EfetuaLogin();
  // The work area's database name; empty when no work area could be taken.
  std::string SelecionaAreaTrabalho();
  void IniciaTelaPedidos();
  void CarregaPedidosAbertos();

  // The first command-line parameter ("SALTA" skips the login panel); set before the form is shown.
  std::string PrimeiroParametro;
  // The requisition to return to after the next move of the open requisitions (station, number).
  std::optional<std::pair<std::string, int64_t>> PedidoLembrado;

  // Values read when the form is shown.
  int MinutosLogoff = 5;
  int Cores[6] = {};
  std::vector<AcrescimoHomeopatia> AcrescimosHomeopatia;
  db::TRecordFileDataSet TipoDoc{"TipoDoc", "C:\\QorSNGPC2\\TipoDoc.Xml"};
  // The crash reporter's component; no event of it is bound.
  crash::TZorvakLog ZorvakLog1{"ZorvakLog1"};

 private:
  void RegistraEventos();
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void LeCores();
  void DefineDatasPadrao();
  void PreencheAtendentes();
  void VerificaLogin();
  // Whether the day's login files allow going on without the panel (restores the user).
  bool LoginDoDiaValido();
  bool VerificaRetomada(const std::string& nome);
  // After a resume: the work-area choice as a login makes it; false when the program ends.
  bool ConcluiRetomada();
  void MostraPainelLogin();
  void DefineCaption();
  void VerificaEmpresa();
  void SaiDaTela();
  // Saves what was typed in the header and the item being edited and not saved yet.
  void GravaEdicoesPendentes();
  // Whether every item of `itens` (the requisition's stored items) has a quantity of at least
  // 0.01; the first that has not is shown to the user, who is taken to its quantity.
  bool QuantidadesValidas(db::TDataSet& itens);
  void PainelPedidosDblClick();
  void Timer1Timer();
  void TeclaEnterAvanca(vcl::TComponent& sender, char& key);
  void FocaSePossivel(const std::string& nome);
  std::string PastaTrabalho() const;
  std::vector<vcl::TWinControl*> Grupo(const std::vector<const char*>& nomes) const;

  data::TelaAtual instalada_{*this};
  // Keeps "Qde Pedidos abertos" on the count of open requisitions, a new one included.
  class ContadorPedidos;
  std::unique_ptr<ContadorPedidos> contador_pedidos_;
  bool retomada_pendente_ = false;  // a resumed user waits for the work-area choice
  std::string texto_dbedit18_;      // DBEdit18's text when it was entered

  // ---- Requisition text, printed mark, closing, and the requisition search ----
 public:
  // The lines of the last requisition text built by the preview (line 1 first).
  std::vector<std::string> LinhasRequisicao;

 private:
  void RegistraEventosFechamento();
  // The station of the current work-area requisition; empty (after the message) when there is none.
  std::string EstacaoDoPedidoAtual();
  void BotImprimeClick();
  // The health unit's identification; false after the message when it is missing.
  bool IdentificacaoValida();
  void ImprimirPedidoClick();
  void MudaTamanhoPreview(int passo);
  void MarcaImpresso();
  void BitBtn5Click();
  void MostraEtapaFechamento(const std::string& texto);
  void BitBtn7Click();
  void AbrePesquisaRequisicoes();
  void VoltaCampoPesquisa();
  void EntraCampoPesquisa(const std::string& campo);
  // Runs a search of the main database's requisitions; true when it found rows.
  bool ExecutaPesquisa(const std::string& select, const std::string& falha, bool mostraComando);
  void PesquisaPorSetor();
  void PesquisaPorSolicitante();
  void PesquisaPorNumero();
  void PesquisaMesmoSetorEFone();
  void EnterNaGradePesquisa(const std::string& grade);
  void SetasPesquisa(const std::string& campo, int key);
  void SaiPesquisa();
  void OkPesquisa();
  std::string JanelaDeDias() const;
  std::string campo_pesquisa_ = "EditNomePedido3";  // the search field left last
  bool voltando_campo_ = false;                     // VoltaCampoPesquisa is moving the focus
  // --- Requisition header, open requisitions, health unit and totals (TForm1Cabecalho.cpp) ---
 public:
  void CalculaTotaisPedido() override;
  // Brings the current requisition of the main database (DM.PEDIDOS) back into the work area.
  void RestauraPedido();
  // Resolves the requesting unit typed in DBEdit1 (unique name, or the health-unit form).
  void Verifica_Solicitante();
  void BotAddItemClick();
  // Values handed over when a health unit is chosen.
  std::string EnderecoUnidade, Endereco2Unidade;
  db::Decimal LimiteCreditoUnidade, CreditoUtilizadoUnidade;
  // The health-unit form while Verifica_Solicitante shows it modally (not owned).
  TForm3* Form3Aberto = nullptr;

 private:
  void RegistraEventosCabecalho();
  bool PedidoBloqueado() const;
  void MostraPainelSenha();
  bool VerificaAtendente();
  void DBEdit18Exit();
  void DBComboBox5Change();
  void VerTodosPedidosAbertos();
  void FechaPedidosAbertos();
  void TrazPedidoParaMinhaArea();
  void Destaca(const std::string& nome, bool focado);
  std::string tipo_entrada_;             // DBComboBox5's type when it was entered
  std::string nome_entrada_;             // DBEdit1's name when it was entered
  std::string comando_pedidos_;          // the open-requisition statement before "all users"
  // ---- Items: entry by code or description, lots, pricing of a line, stock panel ----
 public:
  void AbrePesquisaItem() override;
  void ApagaItensEmBranco() override;
  void BuscaProdutoPorCodigo();
  void BuscaProdutoPorDescricao();
  void MostraProdutosProximos();
  void ConfereLoteItem();
  void SaidaColunaItem();
  void LimitaDesconto();
  void AplicaDescontoConvenio();
  void AbreEstoqueItem();
  // The description typed for the last description search.
  std::string UltimaPesquisaItem;

 private:
  void RegistraEventosItens();
  void EditCodProdKeyPress(char& key);
  void EncerraPesquisaItem();
  void BotEnterOpCompClick();
  void BotcancOpCompClick();
  void FechaEscolhaDeProdutos();
  void DBGridItensEntra();
  void DBGridItensKeyPress(char& key);
  void DBGridItensColEnter();
  void EscolheLoteDoEstoque();
  void BitBtn2Click();
  void BitBtn6Click();
  // Focus with the navigator as the fallback when the control cannot take it.
  void FocaOuNavegador(const std::string& nome);
  // Whether another line of the requisition already holds the product (a clear message when so).
  bool RecusaProdutoRepetido(const std::string& codigo, const std::string& descricao);
  // Proposes the products of a description search, so that it need not read every lot.
  data::IndiceDescricoesLotes indice_lotes_;
  // A column chosen while a cell is being left; applied once the grid has entered the new one.
  int coluna_pendente_ = -1;
  bool movendo_coluna_ = false;
};

extern TForm1* Form1;

}  // namespace veldorin::screens
