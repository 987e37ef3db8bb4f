#include "screens/ValidaDocumentos.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/support/Command.h"

namespace veldorin::screens {
namespace {

// 100,000 random numbers of each kind, half of them with their right check digits, judged by
// python3-stdnum; numbers of one repeated digit, which stdnum refuses, are left out.
TEST(ValidaDocumentos, AgreeWithStdnumOnRandomNumbers) {
  std::mt19937 rng(2026);
  std::string input;
  std::vector<std::string> numbers;
  for (int i = 0; i < 100000; ++i) {
    size_t len = i % 2 ? 14 : 11;
    std::string n;
    for (size_t k = 0; k < len; ++k) n += static_cast<char>('0' + rng() % 10);
    if (i % 4 < 2) {
      // Fill in both check digits, so that about half the sample is valid; stdnum judges all.
      static const std::vector<int> cnpj_w = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
      static const std::vector<int> cpf_w = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
      const auto& w = len == 14 ? cnpj_w : cpf_w;
      for (size_t digit = len - 2; digit < len; ++digit) {
        int s = 0;
        for (size_t k = 0; k < digit; ++k) s += (n[k] - '0') * w[k + (len - digit) - 1];
        n[digit] = static_cast<char>('0' + (s % 11 < 2 ? 0 : 11 - s % 11));
      }
    }
    if (n.find_first_not_of(n[0]) == std::string::npos) continue;
    numbers.push_back(n);
    input += n + "\n";
  }
  auto r = test::RunCommand(
      "/usr/bin/python3 -c \"import sys\nfrom stdnum.br import cpf, cnpj\n"
      "for l in sys.stdin:\n l=l.strip()\n m = cnpj if len(l)==14 else cpf\n"
      " print(1 if m.is_valid(l) else 0)\"",
      input);
  ASSERT_EQ(r.exitCode, 0);
  std::stringstream verdicts(r.out);
  int valid = 0;
  for (const auto& n : numbers) {
    std::string v;
    ASSERT_TRUE(std::getline(verdicts, v));
    bool ours = n.size() == 14 ? ValidaCNPJ(n) : ValidaCPF(n);
    ASSERT_EQ(ours, v == "1") << n;
    valid += ours;
  }
  EXPECT_GT(valid, 1000);  // the sample holds valid numbers, not only invalid ones
}

TEST(ValidaDocumentos, EdgeCases) {
  struct Case { const char* text; bool cnpj; bool valid; };
  for (auto [text, cnpj, valid] : {
           Case{"", true, true}, Case{"", false, true},
           Case{"12345678000195", true, true}, Case{"12345678000196", true, false},
           Case{"12345678000185", true, false}, Case{"12.345.678/0001-95", true, false},
           Case{"00000000000000", true, true}, Case{"00000000000", false, true},
           Case{"1234567800019A", true, false}, Case{"A2345678000195", true, false},
           Case{"52998224725", false, true}, Case{"52998224726", false, false},
           Case{"529.982.247-25", false, false}, Case{"5299822472X", false, false},
       })
    EXPECT_EQ(cnpj ? ValidaCNPJ(text) : ValidaCPF(text), valid) << text;
}

}  // namespace
}  // namespace veldorin::screens
