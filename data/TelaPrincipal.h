// What the data modules' rules need of the main form: its plain routines, the visibility of three
// panels, a few controls, and the run-time values it sets once per run. The screens implement it
// and install their instance; tests install a fake. Without an instance the rules see a form
// whose routines do nothing, whose panels are hidden and whose values are the defaults below.
// GUI thread only; the instance is not owned.
#pragma once
#include <string>

#include "data/Campos.h"
#include "platform/win/Clock.h"

namespace veldorin::data {

class TelaPrincipal {
 public:
  virtual ~TelaPrincipal() = default;

  // Routines of the main form's source file.
  virtual void HabilitaBotoes() {}
  virtual void DesabilitaBotoes() {}
  virtual void HabilitaCampos() {}
  virtual void DesabilitaCampos() {}
  virtual void AtualizaTelaPedido() {}
  virtual void AbrePesquisaItem() {}
  virtual void ApagaItensEmBranco() {}
  virtual void CalculaTotaisPedido() {}

  // Panels and controls.
  virtual bool PainelPedidosVisivel() const { return false; }
  virtual bool PainelPesqPedido3Visivel() const { return false; }
  virtual bool PainelEstoqueVisivel() const { return false; }
  virtual bool DBGridItensFocado() const { return false; }
  virtual void FocaDBGridItens() {}
  virtual std::string TextoDBEdit18() const { return {}; }
  // `LabelNumPedido` shows `texto`; it and `Label23` are shown or hidden together.
  virtual void MostraNumeroPedido(const std::string& texto, bool visivel) { (void)texto; (void)visivel; }
  // May throw when the button cannot take the focus; callers ignore that.
  virtual void FocaBitBtn7() {}
  virtual void RepintaDBGridItens() {}

  // Run-time values.
  std::string PastaPrograma;
  std::string EstacaoAtual;
  std::string UsuarioAtual;
  std::string NomeUsuario;
  std::string NomeAtendente;
  std::string DireitosUsuario;
  bool LiberaAlteracao = false;
  // The requester was changed since the requisition was shown.
  bool SolicitanteAlterado = false;
  // Set when the item search refused a formula order; the new line is dropped.
  bool RecusaPedidoFormula = false;
  int CapacidadeDiaria = 100000;
  win::DateTime ProximaDataEntrega;

  // Column lists used to compose selects (set by the form on activation).
  std::string CamposPedidos = kCamposPedidos;
  std::string CamposItens = kCamposItens;
  std::string CamposEntregar = kCamposEntregar;
  std::string CamposMovEst = kCamposMovEst;
  std::string CamposComponen = kCamposComponen;
  std::string CamposClientes = kCamposClientes;
  std::string CamposLotes = kCamposLotes;
  std::string CamposConvenio = kCamposConvenio;

  // The form in force.
  static TelaPrincipal& Atual();
  static void Define(TelaPrincipal* tela);
};

// Installs a form while it lives (tests, and the main form for its lifetime).
class TelaAtual final {
 public:
  explicit TelaAtual(TelaPrincipal& tela);
  ~TelaAtual();
  TelaAtual(const TelaAtual&) = delete;
  TelaAtual& operator=(const TelaAtual&) = delete;

 private:
  TelaPrincipal* anterior_;
};

}  // namespace veldorin::data
