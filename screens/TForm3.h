// The health-unit identification form: names the requesting unit of the current requisition,
// lists and finds units by name or telephone, registers a unit quickly and copies the chosen
// unit (and its agreement's discounts) into the requisition. The application owns the instance
// made at start-up; the main form makes a fresh one each time it needs it. GUI thread only.
#pragma once
#include <string>
#include <vector>

#include "platform/vcl/Forms.h"

namespace veldorin::screens {

// The two arguments the customer program receives: its command line is the program's path, the
// name and the phone each in double quotes, the whole line cut to 255 characters; the quotes
// only delimit, so a cut inside the name shortens it and drops the phone.
std::vector<std::string> ArgumentosCadastroClientes(const std::string& pastaPrograma, const std::string& nome,
                                                    const std::string& fone);

class TForm3 final : public vcl::TForm {
 public:
  TForm3();
  ~TForm3() override;

  void Verifica_Cliente();
  void Pesquisa_Cliente();
  void Seleciona_Cliente();
  void Cancela_Pesquisa();
  void Inclui_Cliente();
  void Verifica_Convenio();
  void Desconto_Classe();
  void Aplica_Desconto();

  // The kind of the requisition's agreement as last read.
  std::string TipoConvenio;

 private:
  void RegistraEventos();
  void FormActivate();
  void DBEdit9Exit();
  void FechPedidosClick();
  void BotCadClientesClick();
  void BotF1Click();
  void BotPesqFoneClick();
  void FechaPesquisaFone();
  void DBEdit1Exit();
  void DBEdit4Exit();
  void HabilitaLista(bool habilitar);
  void FocaSePossivel(const std::string& nome);
  void PassaAdiante(vcl::TComponent& sender, char& key);
  void HandEndereco();

  // The name field's record: the requisition and name when it was entered.
  std::string estacao_nome_, nome_entrada_;
  int64_t numero_nome_ = 0;
  bool nome_alterado_ = false;
};

extern TForm3* Form3;

}  // namespace veldorin::screens
