#include "data/TDM2.h"

#include "data/Conexoes.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

bool AvisoNaoImpressoMostrado = false;
TDM2* DM2 = nullptr;

TDM2::TDM2() : vcl::TDataModule("DM2") {
  PreparaConexao(SQLConnection1, "Interfac", "win1252", kCaminhoInterfac);
}

void TDM2::DataModuleCreate() {
  AvisoNaoImpressoMostrado = false;
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoInterfac);
}

}  // namespace veldorin::data
