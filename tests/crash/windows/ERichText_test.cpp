#include "crash/windows/ERichText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crash/windows/ERichTextChars.h"
#include "crash/windows/ERtfReader.h"
#include "platform/win/Utf8.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using Converter = std::function<std::string(std::string_view, const TRichTextFont&)>;

fs::path Here() { return test::SourceDir() / "tests/crash/windows"; }
std::string Fixture(const std::string& name) { return test::ReadBytes(Here() / "fixtures" / name); }

struct TCase {
  const char* fixture;
  const char* golden;
  Converter convert;
};

const TCase kCases[] = {
    {"general.txt", "general.rtf", GeneralTextToRTF},
    {"assembler.txt", "assembler.rtf", AssemblerTextToRTF},
    {"cpu.txt", "cpu.rtf", CPUTextToRTF},
    {"cpu_empty.txt", "cpu_empty.rtf", CPUTextToRTF},
};

// Report text as a reader shows it: CR LF as one line feed.
std::string Lf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// Runs of blanks as one, as unrtf's text output writes them.
std::string CollapseBlanks(const std::string& s) {
  std::string out;
  for (const char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

// What unrtf's text output can hold of our text: Latin-1 (it shows other characters as '?'),
// a tab as the blanks and line end it writes for one, runs of blanks as one.
std::string AsUnrtfShowsIt(const std::string& utf8) {
  std::string out;
  for (const char32_t c : DecodeUtf8Chars(utf8)) {
    if (c == U'\t') out += "      \n";
    else if (c <= 0xFF) win::AppendUtf8(out, c);
    else out += '?';
  }
  return CollapseBlanks(out);
}

// Every byte that starts no valid UTF-8 character is read alone as Windows-1252, as Python's strict
// decoder with such an error handler reads it.
TEST(RichText, StrayBytesAreReadAsWindows1252AsPythonReadsThem) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  const unsigned char pool[] = {0x00, 'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xA7, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3,
                                0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF, 0x82, 0x9D};
  std::mt19937 random(41);
  for (int n = 0; n < 100000; ++n) {
    std::string t(1 + random() % 10, '\0');
    for (char& c : t) c = static_cast<char>(pool[random() % sizeof pool]);
    texts.push_back(t);
  }
  std::string records;
  for (const auto& t : texts) records += static_cast<char>(t.size()) + t;
  const auto python = test::RunCommand("/usr/bin/python3 " +
                                           test::ShellQuote((test::SourceDir() / "tests/platform/win/utf8_oracle.py").string()) +
                                           " cp1252bytes",
                                       records);
  ASSERT_EQ(python.exitCode, 0);
  std::size_t at = 0;
  int wrong = 0;
  for (const auto& t : texts) {
    ASSERT_LE(at + 4, python.out.size());
    std::uint32_t count;
    std::memcpy(&count, python.out.data() + at, 4);
    std::u32string expected(count, U'\0');
    std::memcpy(expected.data(), python.out.data() + at + 4, count * 4);
    at += 4 + count * 4;
    if (DecodeUtf8Chars(t) != expected && ++wrong <= 10) ADD_FAILURE() << "text of " << t.size() << " bytes #" << (&t - texts.data());
  }
  EXPECT_EQ(at, python.out.size());
}

TEST(RichText, ConvertersMatchTheCheckedInDocuments) {
  const bool update = std::getenv("VELDORIN_UPDATE_GOLDEN") != nullptr;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const std::string rtf = c.convert(Fixture(c.fixture), TRichTextFont{});
    const fs::path golden = Here() / "golden" / c.golden;
    if (update) test::WriteBytes(golden, rtf);
    EXPECT_EQ(rtf, test::ReadBytes(golden));
    // Plain ASCII, as the header's code page promises.
    for (const unsigned char ch : rtf) ASSERT_LT(ch, 0x80);
  }
}

TEST(RichText, OurReaderAndUnrtfReadTheSameText) {
  test::TempDir dir;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const std::string rtf = c.convert(Fixture(c.fixture), TRichTextFont{});
    test::WriteBytes(dir / "page.rtf", rtf);
    const auto unrtf = test::RunCommand("/usr/bin/python3 " + test::ShellQuote((Here() / "rtf_text.py").string()) +
                                        " " + test::ShellQuote((dir / "page.rtf").string()));
    ASSERT_EQ(unrtf.exitCode, 0);
    const std::string ours = ReadRTF(rtf).PlainText();
    EXPECT_EQ(AsUnrtfShowsIt(ours), CollapseBlanks(unrtf.out));
  }
}

TEST(RichText, GeneralAndAssemblerPagesKeepEveryCharacter) {
  // Accents, characters beyond Windows-1252, braces and backslashes come back as written.
  for (const char* name : {"general.txt", "assembler.txt"}) {
    SCOPED_TRACE(name);
    const std::string text = Fixture(name);
    const Converter convert = std::string(name) == "general.txt" ? Converter(GeneralTextToRTF)
                                                                 : Converter(AssemblerTextToRTF);
    EXPECT_EQ(ReadRTF(convert(text, {})).PlainText(), Lf(text));
  }
}

TEST(RichText, CpuPageSetsTheMemoryTitleAtATabStopAsWideAsTheStackColumn) {
  TRichTextFont font;
  font.TextWidth = [](std::string_view s) { return static_cast<int>(s.size()) * 8; };
  const TRtfDocument doc = ReadRTF(CPUTextToRTF(Fixture("cpu.txt"), font));
  ASSERT_GT(doc.Paragraphs.size(), 13u);
  const TRtfParagraph& title = doc.Paragraphs[12];
  EXPECT_EQ(title.Text(), "Stack:\tMemory Dump:");
  EXPECT_EQ(title.TabStops, std::vector<int>{37 * 8 * 15});
  // The tab stop holds for the rule and dump lines that follow.
  EXPECT_EQ(doc.Paragraphs[13].TabStops, title.TabStops);
  EXPECT_EQ(doc.Paragraphs[14].Text().substr(0, 39), "00007FFFFFFFE280: 0000555555555200\t0000");
}

TEST(RichText, EscapeRtf) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a{b}c\\d", "a\\{b\\}c\\\\d"},
      {"one\r\ntwo\r\n", "one\\par\r\ntwo\\par\r\n"},
      {"\\par", "\\\\par"},
      {"lone\rcr\nlf", "lone\rcr\nlf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeRTF(c.in), c.out) << c.in;
}

TEST(RichText, HeaderNamesTheFaceOfTheCharacterSet) {
  TRichTextFont f;
  EXPECT_NE(RichTextHeader(f).find("\\fcharset0 Lucida Console;"), std::string::npos);
  f.Charset = 238;
  EXPECT_NE(RichTextHeader(f).find("\\fcharset238 Courier New;"), std::string::npos);
  f.PointSize = 10;
  EXPECT_NE(GeneralTextToRTF("x", f).find("\\f0\\fs20\r\n"), std::string::npos);
}

TEST(RichText, ShortAndOddLinesNeverBreakTheConverters) {
  // Lines shorter than the columns, lone line ends, braces and backslashes where the columns fall:
  // the general and assembler pages still read back as their text, and no page loses a brace.
  const char* texts[] = {"", "x", ";", "1\r2\n3", "ABCDEF", "0123456789ABCDEF\r\nx", "A: \r\n: \r\n  ",
                         "{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{\\\\\\\\\\\\\\\\}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}",
                         "Registers:\r\n-\r\nRAX: \r\n\r\nS\r\n-\r\n12\\{}3456789012345678901234567890"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string expected;
    for (const char* p = text; *p; ++p) {
      if (*p == '\r' && p[1] == '\n') continue;
      expected += *p == '\r' ? '\n' : *p;
    }
    EXPECT_EQ(ReadRTF(GeneralTextToRTF(text, {})).PlainText(), expected);
    EXPECT_EQ(ReadRTF(AssemblerTextToRTF(text, {})).PlainText(), expected);
    std::string cpu = ReadRTF(CPUTextToRTF(text, {})).PlainText();
    for (const char ch : {'{', '}', '\\'})
      EXPECT_EQ(std::count(cpu.begin(), cpu.end(), ch), std::count(expected.begin(), expected.end(), ch));
  }
}

// Found by the fuzzer: an escaped brace where the stack and memory titles split lost its brace.
TEST(RichText, TheTitlesSplitNeverCutsAnEscape) {
  static const char bytes[] = "=\r\x93\x05\x95\r\r\x95\x02\x04\x00\x00\x00{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{=";
  const std::string text(bytes, sizeof bytes - 1);
  const std::string plain = ReadRTF(CPUTextToRTF(text, {})).PlainText();
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '{'), std::count(text.begin(), text.end(), '{'));
}

}  // namespace
}  // namespace veldorin::crash
