#include "data/TDM5.h"

#include "data/Campos.h"
#include "data/Conexoes.h"
#include "data/TabelasComuns.h"
#include "platform/win/Cp1252.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM5* DM5 = nullptr;

std::vector<Tabela> TDM5::DefineTabelas() {
  auto& c = SQLConnection5;
  const unsigned gravacao = kAfterPost | kAfterDelete;
  std::vector<Tabela> t;
  auto tabela = [&](std::string cds, std::string tab, std::vector<std::string> chaves, std::string colunas,
                    std::string fim) {
    t.push_back({.cds = cds, .consulta = "SQLDS_" + cds, .provedor = "DSetP_" + cds, .fonte = "DS_" + cds,
                 .conexao = &c, .tabela = std::move(tab), .chaves = std::move(chaves), .colunas = std::move(colunas),
                 .fim = std::move(fim), .escrita = gravacao});
  };
  tabela("TabVend", "TABVEND", {"CODIGOVENDEDOR"}, "CODIGOVENDEDOR, VENDEDOR", " order by CODIGOVENDEDOR");
  tabela("TabCaixa", "TABCAIXA", {"CAIXA"}, "CAIXA, HORARIO", " order by CAIXA");
  tabela("Identif", "IDENTIF", {}, kCamposIdentif, "");
  tabela("FormaPag", "FORMAPAG", {"FORMAPAGTO"}, "FORMAPAGTO, CODFORMA, TOTALIZADORES, ADM_CONVENIO",
         " order by FORMAPAGTO");
  tabela("AcresHom", "ACRESHOM", {}, "DE, ATE, ACRESCIMO", " order by DE");
  // The company record: every column the table has (45 at the pharmacies), written back by the
  // changed columns alone, as another station may have changed the others meanwhile.
  t.push_back({.cds = "DadosGer", .consulta = "SQLDS_DadosGer", .provedor = "DSetP_DadosGer",
               .fonte = "DS_DadosGer", .conexao = &c, .tabela = "DADOSGER", .todasColunas = false,
               .select = "select * from DADOSGER", .escrita = gravacao, .linhaUnica = true});
  tabela("Usuarios", "USUARIOS", {"USUARIO"}, kCamposUsuarios, " order by USUARIO");
  // The other parameter and price tables, for the wider system.
  t.push_back(TabelaReferencia(c, "CliEsp", "CLIESP", {"NOMECLIENTE", "FONECLIENTE", "COMPONENTE"}));
  for (const char* nome : {"Custos", "PrecoFlo"}) t.push_back(TabelaReferencia(c, nome, win::UpperCase(nome), {}));
  t.push_back(TabelaReferencia(c, "PrecoEsp", "PRECOESP", {"TIPO", "QUANTIDADE", "UNIDADE"}));
  t.push_back(TabelaReferencia(c, "PrecoMin", "PRECOMIN", {}));
  t.push_back(TabelaReferencia(c, "Rotas", "ROTAS", {"ROTA"}));
  t.push_back(TabelaReferencia(c, "TaxaBar", "TAXABAIRRO", {"BAIRRO"}));
  for (const char* nome : {"Taxas", "TabLab", "CateConv", "Categori", "CotDolar", "PrecoHom"})
    t.push_back(TabelaReferencia(c, nome, win::UpperCase(nome), {}));
  t.push_back(TabelaReferencia(c, "UsoC", "USOC", {"NOME_CLIENTE", "FONE_CLIENTE", "FORMULA"}, gravacao));
  for (const char* nome : {"EmprMoto", "QdeDu"}) t.push_back(TabelaReferencia(c, nome, win::UpperCase(nome), {}));
  return t;
}

TDM5::TDM5() : ModuloDados("DM5") {
  PreparaConexao(SQLConnection5, "VeldDados", "win1252", kCaminhoDados);

  DadosGer.BeforePost = [this](db::TDataSet&) {
    inserindo_dadosger_ = DadosGer.State() == db::TDataSetState::dsInsert;
  };
  DadosGer.AfterPost = [this](db::TDataSet&) {
    // The company record stays single: a row added beside it is taken away again. The new row
    // itself goes, wherever it was inserted, so the existing record is never the one removed.
    if (inserindo_dadosger_ && DadosGer.RecordCount() > 1) DadosGer.Delete();
    GravaEAtualiza(DadosGer);
  };
}

void TDM5::DataModuleCreate() {
  startup::LeConfiguracoes();
  SQLConnection5.Close();
  ApontaConexao(SQLConnection5, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

}  // namespace veldorin::data
