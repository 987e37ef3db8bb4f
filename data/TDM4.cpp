#include "data/TDM4.h"

#include "data/Conexoes.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM4* DM4 = nullptr;

TDM4::TDM4() : vcl::TDataModule("DM4") {
  PreparaConexao(SQLConnection4, "VeldDados", "win1252", kCaminhoDados);
}

void TDM4::DataModuleCreate() {
  SQLConnection4.Close();
  ApontaConexao(SQLConnection4, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

}  // namespace veldorin::data
