#include "data/TDM5.h"

#include "data/Conexoes.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM5* DM5 = nullptr;

TDM5::TDM5() : vcl::TDataModule("DM5") {
  PreparaConexao(SQLConnection5, "VeldDados", "win1252", kCaminhoDados);
}

void TDM5::DataModuleCreate() {
  startup::LeConfiguracoes();
  SQLConnection5.Close();
  ApontaConexao(SQLConnection5, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

}  // namespace veldorin::data
