#include "crash/core/EBase64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

TEST(Base64, MatchesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64EncodeStr(plain), encoded);
    EXPECT_EQ(Base64DecodeStr(encoded), plain);
  }
}

TEST(Base64, MatchesTheBase64ToolOnRandomBuffers) {
  std::mt19937 rng(5);
  for (std::size_t n = 0; n < 70; n += 1 + n / 10) {
    std::string data(n * n, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    const auto r = test::RunCommand("base64 -w 0", data);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(Base64EncodeBuf(data.data(), data.size()), r.out) << "length " << data.size();
    EXPECT_EQ(Base64DecodeStr(r.out), data) << "length " << data.size();
    EXPECT_EQ(Base64EncodedLength(data.size()), r.out.size());
    EXPECT_EQ(Base64DecodedLength(r.out), data.size());
  }
}

TEST(Base64, LaxDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9vY", ""},               // length not a multiple of 4
      {"Zm9", ""},                 //
      {"Zg=x", "f"},               // '=' in third place ends the last group after one byte
      {"Zm9v\x80g==", "foo."},     // a byte above 0x7F is outside the alphabet
      {"Zm*vYmFy", "...bar"},      // a bad character spoils only its own group
      {"Zm==YmFy", "...bar"},      // '=' before the last group is not padding
      {"Zm9vYm\xff=", "foo.."},    //
      {"====", "."},               //
  };
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(Base64DecodeStr(encoded), plain) << encoded;
}

}  // namespace
}  // namespace veldorin::crash
