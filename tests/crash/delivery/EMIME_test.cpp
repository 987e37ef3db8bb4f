// The MIME pieces that the server tests do not show on their own: Base64 lines against the
// system's base64 tool, and a whole message with tagged attachment names read by Python's parser.
#include "crash/delivery/EMIME.h"

#include <gtest/gtest.h>

#include <random>

#include "crash/core/ECore.h"
#include "crash/delivery/ESMTP.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Makes n pseudo-random bytes from an mt19937 seeded with seed, so each size gets the same content
// on every run and a failure can be reproduced. The char cast keeps only the low byte of each
// 32-bit draw.
std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Each size is written to a file and encoded two ways: by EncodeFileBase64Lines, and by the base64
// tool wrapping at 76 columns. The tool's output is then turned into CRLF lines before the two are
// compared.
TEST(MIME, Base64LinesMatchTheBase64Tool) {
  test::TempDir dir;
  // 56 and 57 bytes make exactly one 76-character line.
  for (std::size_t n : {0u, 1u, 56u, 57u, 58u, 114u, 1000u, 100000u}) {
    SCOPED_TRACE(n);
    const auto file = dir / ("f" + std::to_string(n));
    test::WriteBytes(file, Bytes(n, static_cast<unsigned>(n)));
    // The tool ends each line with a bare LF, so the next step rewrites every LF as CRLF to match
    // the mail line form.
    std::string expected = RunCommand("base64 -w 76 " + ShellQuote(file.string())).out;
    expected = ReplaceAll(expected, "\n", "\r\n");
    // The tool ends the last line; ours ends only a full one.
    if ((n + 2) / 3 * 4 % kBase64LineLength != 0) expected.resize(expected.size() - 2);
    EXPECT_EQ(EncodeFileBase64Lines(file.string()), expected);
  }
  // Unreadable or unusable paths give an empty result rather than an exception: a missing file, an
  // empty path, a blank path and a directory.
  EXPECT_EQ(EncodeFileBase64Lines((dir / "missing").string()), "");
  EXPECT_EQ(EncodeFileBase64Lines(""), "");
  EXPECT_EQ(BuildAttachmentPart((dir / "missing").string()), "");
  EXPECT_EQ(BuildAttachmentPart("   "), "");
  EXPECT_EQ(BuildAttachmentPart(dir.path().string()), "");  // a folder is no attachment
}

// A whole message with tagged attachment names is read back by Python's email parser under the
// default policy. The test expects zero defects over all parts, then each attachment's name and
// content type in list order.
TEST(MIME, TaggedNamesAndTypesAsPythonReadsThem) {
  test::TempDir dir;
  struct Case {
    std::string file, tagged, type;
  };
  // The cases show that the extension match is case-blind ("PnG" still gives image/png), that
  // other extensions fall back to application/octet-stream, and that a name with non-ASCII letters
  // and double quotes must survive the header encoding.
  const std::vector<Case> cases = {
      {"Screenshot.png", "Screenshot__CAIXA01__20240305101500.png", "image/png"},
      {"foto.PnG", "foto__CAIXA01__20240305101500.PnG", "image/png"},
      {"BugReport.zip", "BugReport__CAIXA01__20240305101500.zip", "application/octet-stream"},
      {"relatório \"final\".txt", "relatório \"final\"__CAIXA01__20240305101500.txt",
       "application/octet-stream"},
  };
  std::vector<std::string> list;
  for (const Case& c : cases) {
    test::WriteBytes(dir / c.file, Bytes(100, 1));
    list.push_back((dir / c.file).string());
  }
  // The tagger puts the tag before the last dot, so "foto.PnG" keeps ".PnG" as its extension.
  // Every name in the cases has a dot.
  const TFileNameTagger tags = [](const std::string& name) {
    const auto dot = name.rfind('.');
    return name.substr(0, dot) + "__CAIXA01__20240305101500" + name.substr(dot);
  };
  const std::string message = BuildMailMessage(
      "Tue, 05 Mar 2024 10:15:00 -0300", "\"Caixa\" <a@b.test>", "s", "c@d.test", "<1@x>",
      BuildMIMEBody("texto", list, {}, tags));
  test::WriteBytes(dir / "m.eml", message);
  // The script prints the sum of parser defects over every part, then one "filename|content-type"
  // line per attachment.
  const auto r = RunCommand(
      "/usr/bin/python3 -c " +
      ShellQuote("import email, email.policy, sys\n"
                 "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
                 "print(sum(len(p.defects) for p in m.walk()))\n"
                 "for p in m.iter_attachments(): print(p.get_filename() + '|' + p.get_content_type())\n") +
      " " + ShellQuote((dir / "m.eml").string()));
  // The first line is the defect count, which must be 0. It is followed by one line per case in
  // the order the list gave them.
  std::string expected = "0\n";
  for (const Case& c : cases) expected += c.tagged + "|" + c.type + "\n";
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace veldorin::crash
