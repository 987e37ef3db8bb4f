#include "data/TDM4.h"

#include "data/Campos.h"
#include "data/Conexoes.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM4* DM4 = nullptr;

std::vector<Tabela> TDM4::DefineTabelas() {
  std::vector<Tabela> t;
  t.push_back({.cds = "Convenios", .consulta = "SQLDS_Convenios", .provedor = "DSetP_Convenios",
               .fonte = "DS_Convenios", .conexao = &SQLConnection4, .tabela = "CONVENIO",
               .chaves = {"CODIGOCONVENIO"}, .colunas = kCamposConvenio, .fim = " order by CONVENIO",
               .escrita = kAfterPost | kAfterDelete});
  return t;
}

TDM4::TDM4() : ModuloDados("DM4") {
  PreparaConexao(SQLConnection4, "VeldDados", "win1252", kCaminhoDados);
}

void TDM4::DataModuleCreate() {
  SQLConnection4.Close();
  ApontaConexao(SQLConnection4, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

}  // namespace veldorin::data
