#include "data/TDM.h"

#include "data/Conexoes.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

std::string CaminhoSequencial;
TDM* DM = nullptr;

TDM::TDM() : vcl::TDataModule("DM") {
  PreparaConexao(SQLConnection1, "VeldDados", "", kCaminhoDados);
  PreparaConexao(sqlconECFATS, "VeldDados", "", kCaminhoDados);
  PreparaConexao(SQLConnectionTutorial, "IBConnection", "", "C:\\VELDORIN\\TUTORIAL.BD");
}

void TDM::DataModuleCreate() {
  startup::LeConfiguracoes();
  sqlconECFATS.Close();
  sqlconECFATS.SetParam("DataBase", CaminhoSequencial + ":" + kCaminhoDados);
  SQLConnection1.Close();
  sqlconECFATS.Close();
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

}  // namespace veldorin::data
