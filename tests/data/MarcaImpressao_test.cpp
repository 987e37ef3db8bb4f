// The printed mark of `VETF`, read and set by character: a first flag outside ASCII must neither
// hide the mark nor be cut in two when the mark is written.
#include "data/MarcaImpressao.h"

#include <gtest/gtest.h>

#include <string>

namespace veldorin::data {
namespace {

struct Caso {
  std::string vetf;
  bool impresso;
  std::string marcado;
};

TEST(MarcaImpressao, ReadsAndSetsTheSecondCharacter) {
  const Caso casos[] = {
      {"", false, " 1"},
      {"0", false, "01"},
      {"1", false, "11"},
      {"01", true, "01"},
      {"10", false, "11"},
      {"000000000", false, "010000000"},
      {"010000000", true, "010000000"},
      {"1 1111111", false, "111111111"},
      {"\xC3\xA9" "1", true, "\xC3\xA9" "1"},
      {"\xC3\xA9" "0abc", false, "\xC3\xA9" "1abc"},
      {"0\xC3\xA9xy", false, "01xy"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("VETF [" + c.vetf + "]");
    EXPECT_EQ(VetfImpresso(c.vetf), c.impresso);
    EXPECT_EQ(VetfMarcadoImpresso(c.vetf), c.marcado);
    EXPECT_TRUE(VetfImpresso(VetfMarcadoImpresso(c.vetf)));
  }
}

}  // namespace
}  // namespace veldorin::data
