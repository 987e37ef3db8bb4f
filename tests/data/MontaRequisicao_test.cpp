// The requisition text, byte for byte: a golden file of the layout, and the cases around it.
#include "data/MontaRequisicao.h"

#include <gtest/gtest.h>

#include "data/TDM.h"
#include "data/TDM4.h"
#include "data/TelaPrincipal.h"
#include "platform/win/SysUtils.h"
#include "startup/LeConfiguracoes.h"
#include "tests/support/Command.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::data {
namespace {

// One line of a requisition, every column as text; Monta binds the four values, in this order, as
// parameters of the ITENS insert.
struct Item {
  const char* codigo;
  const char* descricao;
  const char* qde;
  const char* unidade;
};

// The settings give the text a width of 60 dashes, a left margin of 2 and a final feed of 1.
// Members are built in the order they are declared: the installation first, then the screen and
// its scope, and the data modules last, so the modules are destroyed first.
class MontaRequisicaoTest : public ::testing::Test {
 protected:
  MontaRequisicaoTest()
      : install(test::Settings{{"LAGURA DA REQUISICAO (QDE TRACOS)", "60"},
                               {"MARGEM ESQUERDA DA REQUISICAO", "2"},
                               {"SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "1"}}) {
    tela.PastaPrograma = install.Folder().string() + "/";
    tela.EstacaoAtual = "01";
    dm5.Create();
    dm4.Create();
    dm.Create();
    dm2.Create();
    auto& c = dm5.SQLConnection5;
    // IDENTIF is emptied before the insert, so exactly one row supplies the three header texts.
    c.ExecuteDirect("delete from IDENTIF");
    c.ExecuteDirect("insert into IDENTIF (CABECALHO, CABECALHO2, CABECALHO4) values "
                    "('FARMACIA MODELO LTDA', 'Rua A, 10', 'Tel 1234')");
  }

  // Every call stores station 01, number 123. A second call therefore needs the earlier PEDIDOS
  // (and ITENS) rows deleted and PEDIDOS closed first, as the tests do. An empty string is stored
  // as a null value, not as an empty text.
  std::vector<std::string> Monta(const std::string& nome, const std::string& paciente, const std::vector<Item>& itens,
                                 const std::string& obs1 = "", const std::string& obs2 = "") {
    auto& c = dm2.SQLConnection1;
    c.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, PACIENTE, DATAPEDIDO, HORAPEDIDO, RECEBIDOPOR, "
                    "LABORATORIO, OBS1, OBS2) values ('01', 123, ?, ?, '2025-03-05', '14:07:33', 'MARIA', 'ALMOX', ?, ?)",
                    {nome.empty() ? db::Value() : db::Value(nome), paciente.empty() ? db::Value() : db::Value(paciente),
                     obs1.empty() ? db::Value() : db::Value(obs1), obs2.empty() ? db::Value() : db::Value(obs2)});
    int ordem = 0;
    // The pre-increment gives the first item ORDEM 1, the second ORDEM 2, and so on.
    for (const auto& i : itens)
      c.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, UNIDADE, ORDEM) "
                      "values ('01', 123, ?, ?, ?, ?, ?)",
                      {i.codigo, i.descricao, i.qde, i.unidade, ++ordem});
    // The command text is set before Open, so the dataset reads only this one requisition.
    dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
        "select " + tela.CamposPedidos + " from PEDIDOS where ESTACAO = '01' and NPEDIDO = 123";
    dm2.PEDIDOS.Open();
    return MontaRequisicao(dm2, dm5);
  }
  // The file is read as raw bytes, so line breaks and code-page bytes are compared exactly.
  std::string Arquivo() { return test::ReadBytes(install.Folder() / "Interfac01/Peditens.txt"); }

  test::TestInstallation install;
  data::TelaPrincipal tela;
  data::TelaAtual escopo{tela};
  data::TDM5 dm5;
  data::TDM4 dm4;
  data::TDM dm;
  data::TDM2 dm2;
};

TEST_F(MontaRequisicaoTest, TheFileMatchesTheGoldenLayout) {
  // Each test creates Interfac01 before calling Monta, which writes the text file into it.
  std::filesystem::create_directories(install.Folder() / "Interfac01");
  auto linhas = Monta("UBS CENTRO", "ENFERMAGEM",
                      {{"7891234567890", "LUVA PROCEDIMENTO M", "2.5", "CX"}, {"123", "SERINGA 5ML", "1250", "UN"}},
                      "URGENTE");
  EXPECT_EQ(Arquivo(), test::ReadBytes(test::SourceDir() / "tests/data/golden/requisicao-exemplo.txt"));
  EXPECT_EQ(linhas.size(), 19u);
  EXPECT_EQ(linhas[11].size(), 60u);  // an item line fills the width exactly
}

TEST_F(MontaRequisicaoTest, RequesterLinesAndObservations) {
  struct Caso {
    std::string nome, paciente, obs1, obs2;
    std::vector<std::string> esperadas;  // the lines that must stand in the text
    std::vector<std::string> ausentes;
  };
  std::filesystem::create_directories(install.Folder() / "Interfac01");
  // With no name, the patient fills the requester line, and with neither there is no such line.
  // With only obs2, it takes the "Obs: " prefix. With both, obs2 goes on its own line indented by
  // five spaces. Without any observation, no "Obs: " line appears.
  for (const Caso& c : {
           Caso{"UBS CENTRO", "", "", "", {"Solicitante: UBS CENTRO"}, {"Obs: "}},
           Caso{"", "ENFERMAGEM", "", "segunda", {"Solicitante: ENFERMAGEM", "Obs: segunda"}, {"     segunda"}},
           Caso{"", "", "primeira", "segunda", {"Obs: primeira", "     segunda"}, {"Solicitante: "}},
       }) {
    // PEDIDOS is closed before its rows are deleted, so the Open inside Monta reads the new row
    // 123.
    dm2.PEDIDOS.Close();
    dm2.SQLConnection1.ExecuteDirect("delete from PEDIDOS");
    auto linhas = Monta(c.nome, c.paciente, {}, c.obs1, c.obs2);
    // rfind with position 0 can only match at the start, so this tests whether some line begins
    // with the prefix.
    auto tem = [&](const std::string& inicio) {
      return std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) { return l.rfind(inicio, 0) == 0; });
    };
    for (const auto& e : c.esperadas) EXPECT_TRUE(tem(e)) << e;
    for (const auto& a : c.ausentes) EXPECT_FALSE(tem(a)) << a;
  }
}

TEST_F(MontaRequisicaoTest, NoItemsAndAccentsInTheCodePage) {
  std::filesystem::create_directories(install.Folder() / "Interfac01");
  dm5.SQLConnection5.ExecuteDirect("update IDENTIF set CABECALHO = 'FARMÁCIA SÃO JOÃO'");
  auto linhas = Monta("POSTO D'ÁVILA", "", {});
  ASSERT_GE(linhas.size(), 5u);
  // The returned lines carry no left margin. In this line, the 17-character header, 23 spaces and
  // the 20-character number together fill the 60 columns, counted in characters, not bytes.
  EXPECT_EQ(linhas[0], "FARMÁCIA SÃO JOÃO                       REQUISICAO N. 01.123");
  EXPECT_EQ(std::vector<std::string>(linhas.end() - 5, linhas.end()),
            (std::vector<std::string>{"ITENS:", std::string(60, '-'), "", "  ", "  "}));
  // The file, unlike the returned lines, carries the two-space margin and writes each accented
  // letter as a single byte.
  std::string bytes = Arquivo();
  EXPECT_NE(bytes.find("  FARM\xC1" "CIA S\xC3O JO\xC3O"), std::string::npos);
  EXPECT_NE(bytes.find("Solicitante: POSTO D'\xC1VILA\r\n"), std::string::npos);
}

TEST_F(MontaRequisicaoTest, ALongRequisitionKeepsEveryLineAndStaleLinesNeverRemain) {
  std::filesystem::create_directories(install.Folder() / "Interfac01");
  std::vector<std::string> codigos;
  std::vector<Item> itens;
  for (int k = 0; k < 120; ++k) codigos.push_back("P" + std::to_string(1000 + k));
  // Every code is stored in codigos before any pointer is taken. Pushing into codigos while taking
  // pointers could move its short strings and leave c_str pointers dangling.
  for (const auto& c : codigos) itens.push_back({c.c_str(), "GAZE", "1", "PC"});
  auto longa = Monta("UBS", "", itens);
  EXPECT_EQ(longa.size(), 15u + 120u);
  std::string arq = Arquivo();
  // The file holds one line break more than the returned lines: 136 for these 135.
  EXPECT_EQ(std::count(arq.begin(), arq.end(), '\n'), static_cast<long>(longa.size()) + 1);
  // A shorter text afterwards replaces the file whole.
  dm2.PEDIDOS.Close();
  dm2.SQLConnection1.ExecuteDirect("delete from ITENS");
  dm2.SQLConnection1.ExecuteDirect("delete from PEDIDOS");
  // The short text's count of line breaks proves that no lines of the long text remain after the
  // file.
  auto curta = Monta("UBS", "", {});
  arq = Arquivo();
  EXPECT_EQ(std::count(arq.begin(), arq.end(), '\n'), static_cast<long>(curta.size()) + 1);
}

// A feed setting that is not a whole number still leaves this requisition's text as the printable
// file, and its error names the setting and the settings file in Portuguese.
TEST_F(MontaRequisicaoTest, ABadFeedSettingStillRewritesTheFileAndNamesTheSetting) {
  std::filesystem::create_directories(install.Folder() / "Interfac01");
  Monta("UBS ANTERIOR", "", {{"P1", "GAZE", "1", "PC"}});
  ASSERT_NE(Arquivo().find("UBS ANTERIOR"), std::string::npos);
  dm2.PEDIDOS.Close();
  dm2.SQLConnection1.ExecuteDirect("delete from ITENS");
  dm2.SQLConnection1.ExecuteDirect("delete from PEDIDOS");
  // The setting is changed after the fixture, so only the next Monta reads the bad feed value.
  startup::Config().Define("SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "tres");
  try {
    Monta("UBS ATUAL", "", {{"P2", "LUVA", "2", "CX"}});
    ADD_FAILURE() << "the feed 'tres' was taken";
  } catch (const win::EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Valor inválido em " + (install.Folder() / "VELDORIN.INI").string() +
                                         ", configuração \"SALTO FINAL APOS IMPRESSAO DA REQUISICAO\": 'tres' não é "
                                         "um número inteiro válido");
  }
  // The error came after the file was written: the earlier requester is gone and the current one
  // is present.
  const std::string arquivo = Arquivo();
  EXPECT_EQ(arquivo.find("UBS ANTERIOR"), std::string::npos);
  EXPECT_NE(arquivo.find("Solicitante: UBS ATUAL\r\n"), std::string::npos);
  EXPECT_NE(arquivo.find("LUVA"), std::string::npos);
}

TEST(FormataQuantidade, LikeTheClassLibrarysFormat) {
  struct Caso { db::Value v; const char* texto; };
  // A decimal is an unscaled value with a scale. For example, 250000000 with scale 8 is 2.5, and
  // trailing zeros are dropped, so 1250 prints as "1250". At most three decimals are kept: 1.2345
  // becomes "1.235" and 0.0625 becomes "0.063". The value -0.0004 prints as "0" with no sign, and
  // a null value also prints as "0".
  for (const auto& [v, texto] : {Caso{db::Decimal{250000000, 8}, "2.5"}, Caso{db::Decimal{125000000000, 8}, "1250"},
                                 Caso{db::Decimal{12345, 4}, "1.235"}, Caso{db::Decimal{62500, 6}, "0.063"},
                                 Caso{db::Decimal{-4, 4}, "0"}, Caso{db::Value(), "0"}})
    EXPECT_EQ(FormataQuantidade(v), texto);
}

}  // namespace
}  // namespace veldorin::data
