/*
 * Compares the bytes of encoded names, passwords and rights lists with those written by a Python
 * generator script. It also checks TemDireito for every position from 1 to 20. Encoded results are
 * UTF-8 strings, so each is converted to Windows-1252 before its bytes are compared.
 */
#include "screens/Credenciais.h"

#include <gtest/gtest.h>

#include "platform/win/Cp1252.h"
#include "tests/support/Command.h"

namespace veldorin::screens {
namespace {

// Bytes of a column as the independent fixture generator writes them.
std::string Generated(const std::string& name, const std::string& password, const std::string& rights,
                      const std::string& column) {
  // The rights go unquoted, so "3 7" reaches the script as two arguments.
  auto r = test::RunCommand("/usr/bin/python3 " +
                            test::ShellQuote((test::SourceDir() / "tests/fixtures/make-credentials.py").string()) +
                            " " + test::ShellQuote(name) + " " + test::ShellQuote(password) + " " + rights);
  EXPECT_EQ(r.exitCode, 0);
  // The search finds the line that starts with the column name, then reads the x'...' hex literal
  // that follows it.
  size_t at = r.out.find("\n" + column);
  size_t q = r.out.find("x'", at) + 2;
  std::string hex = r.out.substr(q, r.out.find('\'', q) - q), bytes;
  // Each pair of hex digits becomes one byte.
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(Credenciais, AgreeWithTheFixtureGenerator) {
  struct Case { const char* name; const char* password; const char* rights; std::vector<int> list; };
  for (const auto& c : {Case{"maria", "1234", "3 7", {3, 7}}, Case{"José", "abc", "3", {3}},
                        Case{"LÚCIA", "a~™", "3 7", {3, 7}}, Case{"Ângela Ção", "ção€", "1 2 20", {1, 2, 20}}}) {
    EXPECT_EQ(win::Utf8ToCp1252(CodificaCredencial(c.name)), Generated(c.name, c.password, c.rights, "USUARIO")) << c.name;
    EXPECT_EQ(win::Utf8ToCp1252(CodificaCredencial(c.password)), Generated(c.name, c.password, c.rights, "SENHA")) << c.name;
    // The rights encoding takes the name as well as the list.
    std::string acesso = CodificaDireitos(c.name, c.list);
    EXPECT_EQ(win::Utf8ToCp1252(acesso), Generated(c.name, c.password, c.rights, "ACESSO")) << c.name;
    // Position p must be granted exactly when the list holds it once; for {3, 7}, only 3 and 7
    // give true.
    for (int p = 1; p <= 20; ++p)
      EXPECT_EQ(TemDireito(acesso, c.name, p), std::count(c.list.begin(), c.list.end(), p) == 1) << c.name << p;
  }
}

TEST(Credenciais, TheShiftWrapsAndKeepsUndefinedBytes) {
  // 'a~™' upper-cased and shifted gives 0x43 0x81 0x9D: two bytes Windows-1252 leaves undefined.
  EXPECT_EQ(win::Utf8ToCp1252(CodificaCredencial("a~™")), "\x43\x81\x9D");
  EXPECT_EQ(win::Utf8ToCp1252(CodificaCredencial("ÿ")), "\xA1");  // 'Ÿ' 0x9F + 2
  // An empty rights string grants nothing, and position 0 is never granted.
  EXPECT_FALSE(TemDireito("", "MARIA", 3));
  EXPECT_FALSE(TemDireito("abc", "MARIA", 0));
}

}  // namespace
}  // namespace veldorin::screens
