// Exact decimal arithmetic against Python's decimal module (ROUND_HALF_UP is half away from zero)
// on random operands of the scales the tables use, and its limits.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/db/DecimalMath.h"
#include "platform/win/SysUtils.h"
#include "tests/support/Command.h"

namespace veldorin::db {
namespace {

// Runs the Python script on the input; each line it prints must equal ours, case by case.
void EsperaComoPython(const std::string& script, const std::string& entrada, const std::vector<std::string>& obtido) {
  // The inputs are passed on standard input, and the script prints one line for each case.
  const auto r = test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(script), entrada);
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream saida(r.out);
  std::string linha;
  size_t i = 0;
  while (std::getline(saida, linha)) {
    // This stops the test as soon as Python prints more lines than there are cases. The check
    // after the loop catches the case of fewer lines.
    ASSERT_LT(i, obtido.size());
    EXPECT_EQ(obtido[i], linha) << "case " << i;
    ++i;
  }
  EXPECT_EQ(i, obtido.size());
}

TEST(DecimalMath, AgreesWithPythonDecimal) {
  // The fixed seed makes every run draw the same operands.
  std::mt19937_64 rng(17);
  auto aleatorio = [&](int64_t limite) {
    // The scale is drawn from 0 to 8.
    const int scale = static_cast<int>(rng() % 9);
    // The value is uniform in -limite..limite. For example, limite 999 takes rng() mod 1999,
    // giving 0..1998, and shifts it down by 999.
    const int64_t v = static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * limite + 1)) - limite;
    return Decimal{v, scale};
  };
  std::ostringstream entrada;
  std::vector<std::string> obtido;
  for (int i = 0; i < 3000; ++i) {
    // Every third a and every fifth b is small, so some sums and products stay small while others
    // come near the limit.
    const Decimal a = aleatorio(i % 3 == 0 ? 999 : 99999999999LL), b = aleatorio(i % 5 == 0 ? 50 : 9999999999LL);
    const int s = static_cast<int>(rng() % 9);
    entrada << a.ToString() << ' ' << b.ToString() << ' ' << s << '\n';
    // "X": beyond 18 digits, refused.
    auto texto = [](auto&& conta) {
      try {
        return conta().ToString();
      } catch (const std::overflow_error&) {
        return std::string("X");
      }
    };
    // The fields are laid out in the script's print order. Add and subtract are compared at the
    // larger operand scale, and multiply, percent and divide at s.
    std::string linha = texto([&] { return Add(a, b); }) + " " + texto([&] { return Subtract(a, b); }) + " " +
                        texto([&] { return Multiply(a, b, s); }) + " " + texto([&] { return Percent(a, b, s); }) +
                        " " +
                        (IsZero(b) ? std::string("-") : texto([&] { return Divide(a, b, s); })) + " " +
                        std::to_string(Compare(a, b));
    obtido.push_back(linha);
  }
  const std::string script =
      "import sys\n"
      "from decimal import Decimal as D, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 80\n"
      "def q(x, s): return x.quantize(D(1).scaleb(-s), ROUND_HALF_UP)\n"
      "def t(x, s):\n"
      "    v = q(x, s)\n"
      "    v = v.copy_abs() if v == 0 else v\n"
      "    return 'X' if abs(v.scaleb(s)) > 999999999999999999 else f'{v:f}'\n"
      "for line in sys.stdin:\n"
      "    a, b, s = line.split(); sa = -D(a).as_tuple().exponent; sb = -D(b).as_tuple().exponent; s = int(s)\n"
      "    m = max(sa, sb); A = D(a); B = D(b)\n"
      "    div = '-' if B == 0 else t(A / B, s)\n"
      "    print(t(A + B, m), t(A - B, m), t(A * B, s), t(A * B / 100, s), div, (A > B) - (A < B))\n";
  EsperaComoPython(script, entrada.str(), obtido);
}

TEST(DecimalMath, Limits) {
  const Decimal grande{999999999999999999LL, 0};
  EXPECT_THROW(Add(grande, Decimal{1, 0}), std::overflow_error);
  EXPECT_THROW(Multiply(grande, Decimal{2, 0}, 0), std::overflow_error);
  // Division by zero raises a different error than overflow, even when the zero carries a scale.
  EXPECT_THROW(Divide(Decimal{1, 0}, Decimal{0, 2}, 2), std::domain_error);
  // Products beyond 64 bits on the way are exact: 10^9 × 10^8, both at scale 8.
  EXPECT_EQ(Multiply(Decimal{100000000000000000LL, 8}, Decimal{10000000000000000LL, 8}, 0).ToString(),
            "100000000000000000");
  // 32.50 × 10 / 100 = 3.25, shown at scale 8.
  EXPECT_EQ(Percent(Decimal{3250, 2}, Decimal{10, 0}, 8).ToString(), "3.25000000");
  // -2.5 rounds away from zero, to -3.
  EXPECT_EQ(Divide(Decimal{-5, 0}, Decimal{2, 0}, 0).ToString(), "-3");  // half away from zero
}

// Extreme operands and scales, where 64 and 128 bits run out on the way: every result is either
// Python's or refused, never wrapped.
TEST(DecimalMath, ExtremeOperandsAgreeWithPythonOrAreRefused) {
  // The set includes both signs at the 18-digit limit, the smallest nonzero values at scale 18,
  // and a zero at scale 18 to exercise the "-" divisor case.
  const Decimal valores[] = {{999999999999999999LL, 0}, {-999999999999999999LL, 0}, {999999999999999999LL, 18},
                             {1, 18},  {-1, 18}, {99999999999LL, 0}, {9999999999999LL, 8}, {5, 1}, {0, 18}};
  const int escalas[] = {0, 8, 18};
  std::ostringstream entrada;
  std::vector<std::string> obtido;
  auto texto = [](auto&& conta) {
    try {
      return conta().ToString();
    } catch (const std::overflow_error& e) {
      // Every refusal must carry this exact text.
      EXPECT_STREQ(e.what(), "O resultado da conta passa do limite de 18 algarismos e não foi aceito.");
      return std::string("X");
    }
  };
  // Every pair of values is run at each of three scales, giving 9 × 9 × 3 = 243 cases.
  for (const Decimal& a : valores)
    for (const Decimal& b : valores)
      for (int s : escalas) {
        entrada << a.ToString() << ' ' << b.ToString() << ' ' << s << '\n';
        obtido.push_back(texto([&] { return Add(a, b); }) + " " + texto([&] { return Multiply(a, b, s); }) + " " +
                         texto([&] { return Percent(a, b, s); }) + " " +
                         (IsZero(b) ? std::string("-") : texto([&] { return Divide(a, b, s); })) + " " +
                         std::to_string(Compare(a, b)));
      }
  const std::string script =
      "import sys\n"
      "from decimal import Decimal as D, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 120\n"
      "def t(x, s):\n"
      "    v = x.quantize(D(1).scaleb(-s), ROUND_HALF_UP)\n"
      "    v = v.copy_abs() if v == 0 else v\n"
      "    return 'X' if abs(v.scaleb(s)) > 999999999999999999 else f'{v:f}'\n"
      "for line in sys.stdin:\n"
      "    a, b, s = line.split(); s = int(s); A = D(a); B = D(b)\n"
      "    m = max(-A.as_tuple().exponent, -B.as_tuple().exponent)\n"
      "    div = '-' if B == 0 else t(A / B, s)\n"
      "    print(t(A + B, m), t(A * B, s), t(A * B / 100, s), div, (A > B) - (A < B))\n";
  EsperaComoPython(script, entrada.str(), obtido);
}

// Texts into exact numbers at a field's scale (ParseDecimal, then Rescaled): Python's decimal
// gives the value, or "X" beyond 18 digits or beyond 64 bits at that scale; refusals explain
// themselves in Portuguese.
TEST(DecimalMath, TextsToAScaleAgreeWithPythonOrAreRefused) {
  const std::pair<const char*, int> casos[] = {
      {"99999999999", 8},          {"92233720368", 8},        {"92233720369", 8},   {"-92233720368", 8},
      {"-92233720369", 8},         {"99999999999", 7},        {"1000000", 8},       {"1000000.000000001", 8},
      {"999999999999999999", 0},   {"1000000000000000000", 0}, {"0.000000000000000001", 18},
      {"0.0000000000000000001", 18}, {"1.005", 2},            {"-1.005", 2},        {"0.125", 2},
      {"-0.004", 2},               {"12345678901.5", 8},      {"000000000000000000000042", 0},
      {"922337203685477580.7", 1}, {"9", 18},                 {"10", 18}};
  std::ostringstream entrada;
  std::vector<std::string> obtido;
  for (const auto& [t, s] : casos) {
    entrada << t << ' ' << s << '\n';
    try {
      // A refusal from either ParseDecimal or Rescaled is expected as EConvertError. Its message
      // must begin with "O número ".
      obtido.push_back(ParseDecimal(t).Rescaled(s).ToString());
    } catch (const win::EConvertError& e) {
      EXPECT_TRUE(std::string(e.what()).rfind("O número ", 0) == 0) << e.what();
      obtido.push_back("X");
    }
  }
  // The script rejects a text with more than 18 digits or more than 18 decimals. Otherwise it
  // rounds to scale s and rejects results past 2^63-1. For example, 92233720368 at scale 8 becomes
  // 9223372036800000000, which fits, while 92233720369 becomes 9223372036900000000, which does
  // not.
  const std::string script =
      "import sys\n"
      "from decimal import Decimal as D, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 120\n"
      "for line in sys.stdin:\n"
      "    t, s = line.split(); s = int(s); d = D(t); e = -d.as_tuple().exponent\n"
      "    if abs(d.scaleb(max(e, 0))) > 999999999999999999 or e > 18: print('X'); continue\n"
      "    v = d.quantize(D(1).scaleb(-s), ROUND_HALF_UP)\n"
      "    v = v.copy_abs() if v == 0 else v\n"
      "    print('X' if abs(v.scaleb(s)) > 2**63 - 1 else f'{v:f}')\n";
  EsperaComoPython(script, entrada.str(), obtido);
}

}  // namespace
}  // namespace veldorin::db
