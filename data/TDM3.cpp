#include "data/TDM3.h"

#include "data/Conexoes.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM3* DM3 = nullptr;

TDM3::TDM3() : vcl::TDataModule("DM3") {
  PreparaConexao(SQLConnection1, "BkpPed", "", kCaminhoBkpPed);
  PreparaConexao(Pelorinth, "VeldDados", "win1252", "c:\\veldorin\\dados\\veldorin.bd");
}

void TDM3::DataModuleCreate() {
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO BACKUP DO BD LOCAL (BKPPED)"),
                kCaminhoBkpPed);
}

}  // namespace veldorin::data
