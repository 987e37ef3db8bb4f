// The interface data module: the work-area database where requisitions are keyed. Its tables:
// the requisition being keyed (PEDIDOS, ITENS, ENTREGAR, the item copy Itens2, the formula
// component search copies), stock lots, the station's CONFIG, PADRAO and CORES rows, formulas.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "data/ModuloDados.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

// Set once the not-printed warning was shown; cleared when TDM2 is created.
extern bool AvisoNaoImpressoMostrado;
// Set by every change to a requisition's header, items or delivery; read by the screens.
extern bool PedidoAlterado;
// The open-requisition limit's marker: "0" an insertion may go on, "99999" it is refused.
extern std::string MarcadorLimite;
// Set when a not-printed warning was shown; the screens return to that requisition.
extern bool ParadaNaoImpresso;
// The requisition named by the last not-printed warning.
extern std::string EstacaoNaoImpressa;
extern int64_t NumeroNaoImpresso;
// The attendant matched in the sellers table (or the last deliverer), written back to PADRAO.
extern std::string NomeAtendenteVendedor;
// The station's cashier, the schedule time in force, and the cashier the schedule proposes.
extern std::string CaixaAtual;
extern std::string HoraCaixa;  // "hh:nn"
extern std::string CaixaProposto;
// Set while an item row is being edited; cleared when the header is saved.
extern bool ItemEmEdicao;
// Set when a health unit was copied into the requisition since the main form was shown.
extern bool UnidadeSelecionada;
// The screens' colour for requisitions other than "Pedido" and "Orçam".
extern int32_t CorOutrosTipos;
// The system's button-face colour.
inline constexpr int32_t clBtnFace = -16777201;

class TDM2 final : public ModuloDados {
 public:
  TDM2();

  db::TSQLConnection SQLConnection1;  // interface database
  db::TSQLDataSet SQLQuery1{"SQLQuery1", &SQLConnection1};

 private:
  std::vector<Tabela> DefineTabelas();
  // A refusal of BeforeInsert, kept apart from the stop flag that BeforeScroll clears, so that
  // a refused insertion always leaves no row.
  bool recusa_insercao_ = false;
  // The position the next item line takes.
  int proxima_ordem_ = 1;
  // Set while a new requisition takes the next free number after a collision.
  bool renumerando_ = false;
  // Set while a new requisition is stored for the first time.
  bool gravando_nova_ = false;
  // The lines and delivery of the current requisition, and its number on the screen.
  void CarregaDetalhes();
  // The key of a new requisition being cancelled.
  struct Chave {
    std::string estacao;
    int64_t numero = 0;
  };
  std::optional<Chave> cancelado_;
  // The key of the requisition being deleted, from BeforeDelete to AfterDelete.
  std::optional<Chave> excluido_;
  void RemoveDetalhesDaInsercaoCancelada(const Chave& chave);
  // Writes the lines' pending changes with their requisition's header locked (TravaPedido), so
  // they never land beside a close of it at another desk; EPedidoAusente when the requisition is
  // gone, EPedidoOcupado when another desk holds it beyond the wait. Then re-reads them.
  void GravaItens(Releitura releitura);
  // GravaItens for a line just posted or deleted: a refusal is told; a line for a requisition
  // that is gone is dropped, one that waited too long stays to be written later.
  void GravaItensDaEdicao();
  const bool construido_ = Constroi(DefineTabelas());

 public:
  db::TClientDataSet& PEDIDOS = ClientDataSet("PEDIDOS");
  db::TClientDataSet& ITENS = ClientDataSet("ITENS");
  db::TClientDataSet& ENTREGAR = ClientDataSet("ENTREGAR");
  db::TClientDataSet& Itens2 = ClientDataSet("Itens2");
  db::TClientDataSet& EstLote = ClientDataSet("EstLote");
  db::TClientDataSet& EstLote2 = ClientDataSet("EstLote2");
  db::TClientDataSet& Config = ClientDataSet("Config");
  db::TClientDataSet& Padrao = ClientDataSet("Padrao");
  db::TClientDataSet& Cores = ClientDataSet("Cores");

  // Rules of the header.
  void PEDIDOSAfterScroll();
  void PEDIDOSBeforeDelete();
  void PEDIDOSBeforeInsert();
  void PEDIDOSAfterInsert();
  void PEDIDOSAfterPost();
  void PEDIDOSBeforeCancel();
  void PEDIDOSAfterCancel();
  // The station's next number: above its requisitions in both databases and its item lines in
  // the work area.
  int64_t ProximoNumero(const std::string& estacao);
  // Stores a new requisition that is not stored yet: it owns its number (taking the next free
  // one when another desk stored it first) before anything is stored under it.
  void GravaPedidoNovo();
  // Whether the work area still holds that requisition (another desk may have closed it).
  bool ExistePedido(const std::string& estacao, int64_t numero);
  void PEDIDOSAfterOpen();
  void PEDIDOSBeforeScroll();
  void PEDIDOSAfterDelete();
  // The station's current cashier as its options row keeps it.
  std::string CaixaDaEstacao();
  // Proposes the cashier by the time of day and fills the new requisition's cashier.
  void CaixaPorHorario();

  // Rules of the item lines.
  void ITENSBeforeInsert();
  void ITENSAfterInsert();
  void ITENSBeforePost();
  void ITENSAfterPost();
  void ITENSAfterDelete();
  void ITENSBeforeClose();
  // Writes the lines typed and not yet written (a pending edit is posted first). A line the
  // database refuses is told and dropped; a lost connection is raised with the lines kept.
  void GravaItensPendentes();
  void ITENSAfterScroll();

 protected:
  void DataModuleCreate() override;
};

extern TDM2* DM2;

}  // namespace veldorin::data
