/*
 * Tests the settings reader LeConfiguracoes and the Config() object it fills. The fixture makes a
 * temporary folder the program folder. Each test writes VELDORIN.INI there, calls LeConfiguracoes,
 * then reads values back through Config().Valor and CorDeFundo. The files are built from
 * RotuloCompleto labels plus values, encoded as Windows-1252 with CRLF. The expectations pin down
 * the fixed-column layout, blank trimming, last-one-wins duplicates, the conversion error for a
 * bad colour, the missing-file dialog with program exit, and finding the file name regardless of
 * case. Config() outlives each reading, so a later reading keeps labels its file lacks.
 */
#include "startup/LeConfiguracoes.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"
#include "tests/support/Command.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace veldorin::startup {
namespace {

// One settings line: label area of 48 columns, column 49, value area from column 50 on.
std::string Line(const std::string& label, const std::string& value, char col49 = ' ') {
  // RotuloCompleto is what fills the label area; col49 lets a test put a non-blank there to show
  // that the reader skips that column.
  return RotuloCompleto(label) + col49 + value;
}

// dir is declared before folder, so the temporary folder exists before ScopedProgramFolder points
// the program at it, and folder is destroyed before the folder is removed.
class LeConfiguracoesTest : public ::testing::Test {
 protected:
  // Writes the file as the sibling tool does: Windows-1252 with CRLF.
  void WriteIni(const std::vector<std::string>& lines) {
    std::string bytes;
    // Each line is converted on its own, so every accented letter becomes one byte, and a CRLF is
    // appended after it, as the reader sees in a real file.
    for (const auto& l : lines) bytes += win::Utf8ToCp1252(l) + "\r\n";
    test::WriteBytes(dir / "VELDORIN.INI", bytes);
  }
  test::TempDir dir;
  win::ScopedProgramFolder folder{dir.path().string()};
};

// The expected values trace the layout: the value area is columns 50 to 109, so 70 X's keep 60. In
// the ECF line, 58 blanks plus "AB" fill exactly those 60 columns, so the text from column 110 on
// is dropped and trimming leaves "AB". Some settings keep fewer characters: 15 for the area and 30
// for DAV/ECF ("Ativo com um texto muito longo"). The lines with one dot fewer, the lower-case
// label, the blank and short lines and the comment all leave the central server's IP as first
// read.
TEST_F(LeConfiguracoesTest, ReadsFixedColumnsOfAWindows1252File) {
  std::string long_value(70, 'X');
  WriteIni({
      Line("IP DO SERVIDOR CENTRAL", "  192.168.0.10   "),
      Line("NOME DO COMPARTILHAMENTO DA PASTA VELDORIN", "Veldorin"),
      Line("LABORATORIO PADRAO", "Farmácia São João", 'Z'),       // column 49 is not read
      Line("ATENDENTE OBRIGATORIO", "\tSim"),                      // tabs are not blanks
      Line("AREA DE ATUACAO DO SISTEMA", "MANIPULACAO E DROGARIA"),  // 15 characters kept
      Line("CONSERVANTE ADICION. NAS EMBALAGENS DE CAPSULAS", long_value),  // 60 columns
      Line("ECF UTILIZADO", std::string(58, ' ') + "AB" + "beyond column 109"),
      Line("IMPRESSAO OBRIGATORIA DA REQUISICAO", "Nao"),
      Line("IMPRESSAO OBRIGATORIA DA REQUISICAO", "Sim"),            // the last one wins
      Line("DAV/ECF ATIVO", "Ativo com um texto muito longo de mais de trinta"),
      Line("COR DE FUNDO DAS TELAS", "15780518"),
      "IP DO SERVIDOR CENTRAL........................: 10.0.0.1",  // one dot fewer
      Line("ip do servidor central", "10.0.0.2"),                    // lower case
      "", "; comentário", "CURTA:",
      Line("HABILITAR BOTAO \"REPETIR PEDIDO\"", "Sim"),
  });
  LeConfiguracoes();
  const auto& c = Config();
  EXPECT_EQ(c.PastaPrograma(), dir.path().string() + "/");
  struct Case { const char* label; std::string value; };
  for (const auto& [label, value] : {
           Case{"IP DO SERVIDOR CENTRAL", "192.168.0.10"},
           Case{"NOME DO COMPARTILHAMENTO DA PASTA VELDORIN", "Veldorin"},
           Case{"LABORATORIO PADRAO", "Farmácia São João"},
           Case{"ATENDENTE OBRIGATORIO", "\tSim"},
           Case{"AREA DE ATUACAO DO SISTEMA", "MANIPULACAO E D"},
           Case{"CONSERVANTE ADICION. NAS EMBALAGENS DE CAPSULAS", std::string(60, 'X')},
           Case{"ECF UTILIZADO", "AB"},
           Case{"IMPRESSAO OBRIGATORIA DA REQUISICAO", "Sim"},
           Case{"DAV/ECF ATIVO", "Ativo com um texto muito longo"},
           Case{"HABILITAR BOTAO \"REPETIR PEDIDO\"", "Sim"},
           Case{"IP DO BACKUP DO BD LOCAL (BKPPED)", ""},
       })
    EXPECT_EQ(c.Valor(label), value) << label;
  EXPECT_EQ(c.CorDeFundo(), 15780518);
  // Valor tells known labels from others: a known label absent from the file gives an empty value,
  // while an unknown label throws std::logic_error.
  EXPECT_THROW(c.Valor("NAO EXISTE"), std::logic_error);
}

// Cross-checks the reader with shell tools on the same bytes. For each line, sed picks it and tr
// drops the CR. cut -c1-47 with trailing dots removed gives the label. cut -c50-109, then iconv
// from CP1252, then trimming outer blanks gives the value, e.g. "Laboratório Ação  " becomes
// "Laboratório Ação".
TEST_F(LeConfiguracoesTest, ValuesAgreeWithCutOnTheSameFile) {
  WriteIni({Line("IP DO SERVIDOR CENTRAL", "  srv-central "),
            Line("LABORATORIO PADRAO", "Laboratório Ação  "),
            Line("MASCARA P/ FORMATACAO DO N.PEDIDO NA REQUISICAO", "000000")});
  LeConfiguracoes();
  auto ini = test::ShellQuote((dir / "VELDORIN.INI").string());
  for (int n = 1; n <= 3; ++n) {
    std::string line = "sed -n " + std::to_string(n) + "p " + ini + " | tr -d '\\r' | ";
    std::string label = test::RunCommand(line + "cut -c1-47 | sed 's/\\.*$//'").out;
    std::string value = test::RunCommand(line + "cut -c50-109 | iconv -f CP1252 -t UTF-8 | "
                                                "sed 's/^ *//; s/ *$//'").out;
    // Each pipeline's output ends with a newline from the tools; pop_back removes it before
    // comparing.
    label.pop_back();
    value.pop_back();
    EXPECT_EQ(Config().Valor(label), value) << label;
  }
}

TEST_F(LeConfiguracoesTest, SecondReadingReplacesTheFirst) {
  WriteIni({Line("IP DO SERVIDOR CENTRAL", "a"), Line("ECF UTILIZADO", "x")});
  LeConfiguracoes();
  // WriteBytes truncates, so this second file holds only the IP line.
  WriteIni({Line("IP DO SERVIDOR CENTRAL", "b")});
  LeConfiguracoes();
  EXPECT_EQ(Config().Valor("IP DO SERVIDOR CENTRAL"), "b");
  // The reader supplies no defaults, but a label absent from the file keeps the earlier value.
  EXPECT_EQ(Config().Valor("ECF UTILIZADO"), "x");
}

// Three colours are tried: a word, an empty value and "12 34", whose inner blank survives
// trimming. Each must raise win::EConvertError whose message names the full file path, the label
// and the raw value. An accepted value is reported without stopping the loop.
TEST_F(LeConfiguracoesTest, ANonNumericColourRaisesTheConversionErrorNamingTheFileAndTheSetting) {
  for (const char* colour : {"azul", "", "12 34"}) {
    WriteIni({Line("COR DE FUNDO DAS TELAS", colour)});
    try {
      LeConfiguracoes();
      ADD_FAILURE() << colour << " was accepted";
    } catch (const win::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "Valor inválido em " + (dir / "VELDORIN.INI").string() +
                                           ", configuração \"COR DE FUNDO DAS TELAS\": '" + colour +
                                           "' não é um número inteiro válido");
    }
  }
}

// LeConfiguracoes leaves by throwing win::EProgramExit with code 0, which the test catches in
// place of the process ending. If the scripted message is never shown, the ScriptedDialogs
// destructor fails the test.
TEST_F(LeConfiguracoesTest, AMissingFileShowsItsMessageAndEndsTheProgram) {
  test::ScriptedDialogs dialogs;
  dialogs.Expect("Arquivo VELDORIN.INI não encontrado. Execute o programa Plovenar.exe para criá-lo.");
  try {
    LeConfiguracoes();
    FAIL() << "the program did not end";
  } catch (const win::EProgramExit& e) {
    EXPECT_EQ(e.Code(), 0);
  }
}

TEST_F(LeConfiguracoesTest, TheFileNameIsFoundWithoutRegardToCase) {
  // The name is in lower case and the single line is plain ASCII, so it is written without
  // conversion.
  test::WriteBytes(dir / "veldorin.ini", Line("IP DO SERVIDOR CENTRAL", "x") + "\r\n");
  LeConfiguracoes();
  EXPECT_EQ(Config().Valor("IP DO SERVIDOR CENTRAL"), "x");
}

// AllTrim strips only spaces: tabs on either side stay, and a string of spaces becomes empty.
TEST(AllTrim, RemovesOnlyBlanks) {
  EXPECT_EQ(AllTrim("  a b  "), "a b");
  EXPECT_EQ(AllTrim("   "), "");
  EXPECT_EQ(AllTrim("\ta\t"), "\ta\t");
}

}  // namespace
}  // namespace veldorin::startup
