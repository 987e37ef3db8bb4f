// The report text byte for byte against checked-in files, built from fixed sources; the composer's
// rules on small texts; the dump's columns against xxd.
#include "crash/report/EReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "crash/core/EAddressWidth.h"
#include "crash/core/ECore.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EProcesses.h"
#include "crash/report/ELogItem.h"
#include "tests/crash/report/log/ReportFixture.h"
#include "tests/support/Command.h"
#include "tests/support/ObjdumpOracle.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::TReportFixture;

// Report fields are a bit set in bytes: bit n is in byte n/8 at position n%8. For example, bit 19
// is byte 2 with mask 1<<3. The shift binds tighter than the bitwise operators, so the expression
// needs no parentheses.
void SetBit(TReportFields& fields, int bit, bool on) {
  auto& byte = fields[static_cast<std::size_t>(bit / 8)];
  byte = static_cast<std::uint8_t>(on ? byte | 1 << bit % 8 : byte & ~(1 << bit % 8));
}

// Name is both the golden file's stem and the test-name suffix. Arrange changes the fixture before
// the report is built.
struct TGoldenCase {
  const char* Name;
  std::function<void(TReportFixture&)> Arrange;
};

// Lets gtest print a failing case by its name instead of by the struct's bytes.
void PrintTo(const TGoldenCase& c, std::ostream* out) { *out << c.Name; }

class GoldenReport : public ::testing::TestWithParam<TGoldenCase> {};

// With VELDORIN_UPDATE_GOLDEN set the files are written instead (then read them over by hand).
TEST_P(GoldenReport, EqualsTheCheckedInText) {
  TReportFixture fixture;
  GetParam().Arrange(fixture);
  const TReportTexts texts = BuildBugReport(fixture.Sources());
  const std::filesystem::path file = std::filesystem::path(REPORT_GOLDEN) / (std::string(GetParam().Name) + ".txt");
  // Writing comes before the existence check, so a new case gets its file in a single run.
  if (std::getenv("VELDORIN_UPDATE_GOLDEN")) veldorin::test::WriteBytes(file, texts.ReportText);
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(texts.ReportText, veldorin::test::ReadBytes(file));
  // The copy must equal the report byte for byte.
  EXPECT_EQ(texts.ReportTextCopy, texts.ReportText);
  // The header part is a prefix of the whole report and is followed at once by a CRLF.
  EXPECT_TRUE(texts.ReportText.starts_with(texts.ReportHeaderText + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenReport,
    ::testing::Values(
        TGoldenCase{"complete", [](TReportFixture&) {}},
        // The operating-system section goes whole; the module version keeps its number 2.4.
        TGoldenCase{"fields-off",
                    [](TReportFixture& f) {
                      TReportFields fields = f.Options.ReportFields();
                      // Bits 36 to 40 are cleared together, along with bits 9 and 19, so one
                      // golden file covers both a whole section gone and single lines gone.
                      for (int bit = 36; bit <= 40; ++bit) SetBit(fields, bit, false);
                      SetBit(fields, 9, false);
                      SetBit(fields, 19, false);
                      f.Options.SetReportFields(fields);
                      f.ActiveControlsShown = false;
                    }},
        TGoldenCase{"empty-stack", [](TReportFixture& f) { f.CallStack.Clear(); }},
        TGoldenCase{"log-options-off", [](TReportFixture& f) { f.Options.SetLogSwitches(0); }},
        // No context and an unreadable stack: question marks and no dump; kind 2 and 3 entries hidden.
        TGoldenCase{"no-context",
                    [](TReportFixture& f) {
                      f.WithContext = false;
                      // Without the stack region, every read at kStack fails in ReadMemory.
                      f.Memory.erase(TReportFixture::kStack);
                      f.Options.SetThreadSwitches(0);
                    }}),
    [](const auto& info) {
      std::string name = info.param.Name;
      for (auto& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(GoldenReport, SectionsNumberingAndCellsAsTheReaderSeesThem) {
  TReportFixture fixture;
  TReportFields fields = fixture.Options.ReportFields();
  // Clearing bit 9 removes the 2.4 line, yet Type keeps the number 2.5, so a hidden field keeps
  // its slot in the numbering.
  SetBit(fields, 9, false);
  fixture.Options.SetReportFields(fields);
  const std::string text = BuildBugReport(fixture.Sources()).ReportText;
  EXPECT_NE(text.find("\r\n  2.5 Type       : EAccessViolation\r\n"), std::string::npos);
  EXPECT_EQ(text.find("  2.4 "), std::string::npos);
  EXPECT_NE(text.find("|12[3] |"), std::string::npos);
  EXPECT_NE(text.find("|main            |      |"), std::string::npos) << "line 0 leaves the Line cell empty";
  // A colon followed by a space inside a value is written as a colon and an underscore. The reader
  // at 229 gives back the space.
  EXPECT_NE(text.find(":_disco cheio.\r\n"), std::string::npos);
}

// Every header field is found again in a built report by its label; the labels logs are searched
// by stay where stored logs have them.
TEST(ReportSections, EachFieldIsReadBackByItsLabel) {
  TReportFixture fixture;
  TReportSources sources = fixture.Sources();
  // Each field gets a distinct value, "v0", "v1" and so on, so a label that reads the wrong field
  // shows which one it read.
  for (std::size_t i = 0; i < kReportHeaderFields; ++i) sources.Fields[i] = "v" + std::to_string(i);
  // The report is given three CRLF pairs after it, as is done at 227 and 230, before the log reads
  // it back.
  const TLogFile log = TLogFile::FromText(BuildBugReport(sources).ReportText + "\r\n\r\n\r\n");
  for (std::size_t i = 0; i < kReportHeaderFields; ++i) {
    const auto field = static_cast<TReportField>(i);
    if (field == kFieldExceptionCount || field == kFieldExceptionStatus || field == kFieldExceptionNote) continue;
    EXPECT_EQ(log.GetFieldValue(HeaderLabel(field), 0), sources.Fields[i]) << "field " << i;
  }
  const std::vector<std::pair<TReportField, std::string>> stored = {
      {kFieldAppVersion, "1.3"}, {kFieldExceptionID, "2.7"}, {kFieldExceptionCount, "2.8"}, {kFieldUserEmail, "3.3"}};
  // These four pairs pin the numbering: a change to the section order that moves any of them fails
  // here.
  for (const auto& [field, label] : stored) EXPECT_EQ(HeaderLabel(field), label);
}

// Sections of the program's own join the report after the general ones, numbered after them; the
// general text grows alike, and the log reads their items back.
TEST(ReportSections, AddedAfterTheGeneralSectionsAndReadBack) {
  TReportFixture fixture;
  TReportTexts texts = BuildBugReport(fixture.Sources());
  const TReportTexts before = texts;
  AddReportSection(texts, "Request", "");
  AddReportSectionFromList(texts, "Custom Information", {});
  EXPECT_EQ(texts.ReportText, before.ReportText) << "nothing is added for an empty text or list";
  // Each item is split at '=' and both sides are trimmed, so " Pedido = 123" gives label "Pedido"
  // and value "123". Labels are padded to the widest one ("Estacao", seven characters), so the
  // colons line up.
  AddReportSectionFromList(texts, "Custom Information", {" Pedido = 123", "Estacao=AB"});
  AddReportSection(texts, "Request", "Abri o pedido.\r\nCliquei em Gravar: nada.");
  // Each rule is as long as the section's longest line. "  8.1 Pedido : 123" is 18 characters. The
  // continuation "Cliquei em Gravar:_nada." is 24 characters, indented 15 under the value column,
  // which gives 39.
  const std::string expected = before.ReportHeaderText + "\r\nCustom Information:\r\n" +
                               std::string(18, '-') + "\r\n" + "  8.1 Pedido : 123\r\n  8.2 Estacao: AB\r\n" +
                               "\r\nRequest:\r\n" + std::string(39, '-') + "\r\n" +
                               "  9.1 Request: Abri o pedido.\r\n               Cliquei em Gravar:_nada.\r\n";
  EXPECT_EQ(texts.ReportHeaderText, expected);
  // The new sections go between the old header and the rest of the report. The old text after the
  // header is kept unchanged.
  EXPECT_EQ(texts.ReportText, expected + before.ReportText.substr(before.ReportHeaderText.size()));
  EXPECT_EQ(texts.ReportTextCopy, texts.ReportText);
  const TLogFile log = TLogFile::FromText(texts.ReportText + "\r\n\r\n\r\n");
  EXPECT_EQ(log.GetFieldValue("8.2", 0), "AB");
  EXPECT_EQ(log.GetFieldValue("9.1", 0), "Abri o pedido.\r\nCliquei em Gravar: nada.");
  // Adding sections does not change the value read under an existing label.
  EXPECT_EQ(log.GetFieldValue("2.7", 0), TLogFile::FromText(before.ReportText + "\r\n\r\n\r\n").GetFieldValue("2.7", 0));
  // A filter's message is the dialogs' only.
  SetDialogMessage("Mensagem do filtro");
  EXPECT_EQ(DialogMessage("Disco cheio."), "Mensagem do filtro");
  // The dialog message is process-wide state. Setting it back to empty restores each caller's own
  // text and keeps other tests unaffected.
  SetDialogMessage("");
  EXPECT_EQ(DialogMessage("Disco cheio."), "Disco cheio.");
}

// The processes table against ps: a kernel thread keeps its whole command name ("kworker/0:1")
// with no path, and a program without a description of its own is not described by its name.
TEST(ReportProcesses, KernelThreadsAndDescriptionsAsPsShowsThem) {
  TReportFixture fixture;
  FillProcessesList(fixture.Processes);
  const std::string text = BuildBugReport(fixture.Sources()).ReportText;
  // The table row of a process id (the id's column may be as wide as the id itself).
  const auto rowOf = [&text](const std::string& pid) -> std::string {
    // The id may fill its whole column, so it can be followed by a bar instead of a space. The
    // leading "\r\n|" anchors the match at the start of a row, so "42" cannot match inside "4242".
    for (const char* after : {" ", "|"}) {
      const auto at = text.find("\r\n|" + pid + after);
      // Returns the row without its leading CRLF or the CRLF that ends it.
      if (at != std::string::npos) return text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
    }
    return "";
  };
  // The empty headers after "pid=" and "comm=" make ps print no title line, so every line is a
  // process.
  std::istringstream ps(veldorin::test::RunCommand("ps -e -o pid=,comm=").out);
  int kernelThreads = 0;
  for (std::string line; std::getline(ps, line);) {
    std::istringstream row(line);
    std::string pid, comm;
    row >> pid >> comm;
    // A kworker's name changes with the work it does; the other kernel threads keep theirs.
    if (comm.find('/') == std::string::npos || comm.starts_with("kworker")) continue;
    const std::string tableRow = rowOf(pid);
    if (tableRow.empty()) continue;  // ended meanwhile
    std::vector<std::string> cells;
    // Cells are the texts between consecutive bars, starting after the row's first bar, each
    // trimmed. Cell 1 is the name and cell 7 the description.
    for (std::size_t from = 1, bar; (bar = tableRow.find('|', from)) != std::string::npos; from = bar + 1)
      cells.push_back(Trim(tableRow.substr(from, bar - from)));
    ASSERT_EQ(cells.size(), 8u) << tableRow;
    EXPECT_EQ(cells[1], comm) << tableRow;
    EXPECT_EQ(cells[7], "") << tableRow;
    ++kernelThreads;
  }
  // Some environments show no such kernel thread, so the test skips instead of passing on nothing.
  if (kernelThreads == 0) GTEST_SKIP() << "no kernel thread with a slash in its name is visible here";
  const std::string ownRow = rowOf(std::to_string(getpid()));
  ASSERT_FALSE(ownRow.empty());
  // The test's own process has no description of its own, so its name must not be repeated in the
  // description cell.
  EXPECT_EQ(ownRow.find("|crash_report_log_tests|crash_report_log_tests|"), std::string::npos) << ownRow;
}

// A failure inside the build leaves the step it reached, for the internal-error report.
TEST(ReportBuild, AFailureLeavesTheStepItReached) {
  {
    TReportFixture fixture;
    BuildBugReport(fixture.Sources());
    // An unbroken build reports step 7040, which shows the step is recorded by every build and not
    // only on failure.
    EXPECT_EQ(ReportBuildStep(), 7040);
  }
  struct TCase {
    std::function<void(TReportSources&)> Break;
    int step;
  };
  const TCase cases[] = {
      {[](TReportSources& s) { s.SourceInfo = [](std::uint64_t, TZorvakSourceInfo&) -> bool { throw std::runtime_error("x"); }; },
       7024},
      {[](TReportSources& s) {
         // The wrapper throws only for the stack read and passes every other address to the
         // original reader, so the failure happens at one known point.
         s.ReadMemory = [read = s.ReadMemory](std::uint64_t address, void* out, std::size_t size) {
           if (address == TReportFixture::kStack) throw std::runtime_error("x");
           return read(address, out, size);
         };
       },
       7026},
      {[](TReportSources& s) { s.ThreadHeader = [](const TZorvakSourceInfo&) -> std::string { throw std::runtime_error("x"); }; },
       7030},
  };
  for (const TCase& c : cases) {
    TReportFixture fixture;
    TReportSources sources = fixture.Sources();
    c.Break(sources);
    // The callback's exception leaves BuildBugReport with its own type. The step stays at the
    // value it had when the throw happened.
    EXPECT_THROW(BuildBugReport(sources), std::runtime_error);
    EXPECT_EQ(ReportBuildStep(), c.step);
  }
}

TEST(LogItem, RenderDropsEmptySectionsKeepsNumbersAndAlignsValues) {
  // Hidden items keep their numbers: "Oculto" takes 1.2, so the long label is 1.3. "Vazia" has
  // only hidden items and is dropped, yet "Terceira" is still section 3.
  TLogItem log(0);
  log.AddSection("Primeira");
  log.AddItem("Curto", "a");
  log.AddItem("Oculto", "b", false);
  log.AddItem("Rótulo longo", "linha 1\nDetalhes: x\n\n  ");
  log.AddSection("Vazia");
  log.AddItem("Nada", "c", false);
  log.AddSection("Terceira");
  log.AddItem("X", "y");
  EXPECT_EQ(log.Section(), 3);
  // Continuation lines are indented to the value column. "  1.3 Rótulo longo: " is 20 characters,
  // with ó counted as one, and the longest line, 31 characters, sets the rule. An empty or blank
  // line of the value is written as ".".
  EXPECT_EQ(log.Render(),
            "Primeira:\r\n"
            "-------------------------------\r\n"
            "  1.1 Curto       : a\r\n"
            "  1.3 Rótulo longo: linha 1\r\n"
            "                    Detalhes:_x\r\n"
            "                    .\r\n"
            "                    .\r\n"
            "\r\n"
            "Terceira:\r\n"
            "----------\r\n"
            "  3.1 X: y\r\n");
}

TEST(LogItem, AContinuationLineEndingInAColonIsNoTitle) {
  TLogItem log(0);
  log.AddSection("S");
  log.AddItem("Message", "first\r\nDetails:");
  log.AddSection("Empty");
  // The empty section adds nothing. The continuation "Details:" is kept as a value line and does
  // not start a section.
  EXPECT_EQ(log.Render(), "S:\r\n-----------------------\r\n  1.1 Message: first\r\n               Details:\r\n\r\n");
}

TEST(ReportHelpers, TablesRulesAndTitles) {
  // Each cell is padded or cut to its width: "ab" to 3 gives "ab ", and "cdef" to 2 gives "cd".
  EXPECT_EQ(PackTableRow({"ab", "cdef"}, {3, 2}), "|ab |cd|\r\n");
  EXPECT_EQ(TitleWithRule("Módulos"), "Módulos:\r\n--------\r\n\r\n");
  TZorvakModuleOptions options("");
  EXPECT_EQ(FormatStackTitle(options).size(), static_cast<std::size_t>(2 * AddressDigits + 5));
  TThreadFacts facts;
  facts.Id = 4711;
  facts.Priority = "0";
  facts.Main = true;
  EXPECT_EQ(FormatThreadHeader(options, facts), "Exception Thread: ID=4711; Priority=0; [Main]");
}

// The dump's bytes are those xxd shows for the same memory, and each stack word is the
// little-endian word at its address.
TEST(MemoryDump, ColumnsMatchXxd) {
  TReportFixture fixture;
  const std::string dump = FormatMemoryDump(fixture.Sources());
  // The 256 code bytes starting at the fault, the same bytes the dump shows, are piped to xxd.
  const std::string code = fixture.Memory[0x401000].substr(TReportFixture::kFault - 0x401000, 256);
  const auto xxd = veldorin::test::RunCommand("xxd -g1 -c16 -u", code);
  ASSERT_EQ(xxd.exitCode, 0);
  std::size_t at = 0, xat = 0;
  const std::size_t d = static_cast<std::size_t>(AddressDigits);
  for (int k = 0; k < 16; ++k) {
    const std::size_t end = dump.find("\r\n", at);
    const std::string line = dump.substr(at, end - at);
    const std::size_t xend = xxd.out.find('\n', xat);
    const std::string xline = xxd.out.substr(xat, xend - xat);
    // Each dump line holds the stack address, ": ", the stack word, three more characters, then
    // the code address at 2d+5 and the hex bytes at 3d+7. With d = 16, the code address starts at
    // 37 and the bytes at 55.
    EXPECT_EQ(line.substr(2 * d + 5, d), HexAddress(TReportFixture::kFault + 16 * k));
    // xxd's 10-character offset prefix is skipped, and its 48 characters of "XX " groups are
    // compared column for column.
    EXPECT_EQ(line.substr(3 * d + 7, 48), xline.substr(10, 48)) << k;
    EXPECT_EQ(line.substr(3 * d + 7 + 48), xline.substr(10 + 48, 1) + xline.substr(10 + 49)) << k;
    std::uint64_t word = 0;
    // The expected word is copied from the stack bytes in host byte order.
    std::memcpy(&word, fixture.Memory[TReportFixture::kStack].data() + 8 * k, 8);
    EXPECT_EQ(line.substr(0, d + 2 + d), HexAddress(TReportFixture::kStack + 8 * k) + ": " + HexAddress(word));
    at = end + 2;
    xat = xend + 1;
  }
  // Exactly 16 lines, each ending in CRLF, with nothing after the last one.
  EXPECT_EQ(at, dump.size());
}

// x86-64 code assembled by GNU as; empty when as fails.
std::vector<std::uint8_t> Assemble(const std::vector<std::string>& source) {
  veldorin::test::TempDir dir;
  std::string text = ".intel_syntax noprefix\n.code64\n";
  for (const auto& line : source) text += line + "\n";
  veldorin::test::WriteBytes(dir / "code.s", text);
  const std::string cmd = "as --64 -o " + (dir / "code.o").string() + " " + (dir / "code.s").string();
  // Any nonzero status from the shell or from as makes the result empty, which CheckListing
  // rejects.
  if (std::system(cmd.c_str()) != 0) return {};
  return veldorin::test::ReadElfSection((dir / "code.o").string(), ".text").bytes;
}

struct TListingCase {
  const char* Name;
  std::vector<std::string> Source;
  std::size_t Fault;  // the faulting instruction, counted from 0
};

// The listing's instructions against objdump's: code assembled by GNU as, readable only where it
// lies (so the listing's window begins at its first instruction), faulting at one instruction.
// Every listed instruction starts where objdump starts one, and the instructions before the fault
// are the last (at most 10) objdump reads before it.
void CheckListing(const TListingCase& c) {
  // The same base as the fixture's code region.
  constexpr std::uint64_t kBase = 0x401000;
  const std::vector<std::uint8_t> code = Assemble(c.Source);
  ASSERT_FALSE(code.empty());
  const auto objdump = veldorin::test::ObjdumpDisassemble(code, true, kBase);
  ASSERT_GT(objdump.size(), c.Fault);
  std::set<std::uint64_t> starts;
  // Every address where objdump begins an instruction, used to prove that no listed line starts in
  // the middle of one.
  for (const auto& line : objdump) starts.insert(kBase + line.offset);
  const std::uint64_t fault = kBase + objdump[c.Fault].offset;
  ASSERT_LE(fault - kBase, 70u) << "the listing's window must begin at the code";

  TReportSources sources;
  sources.ReadMemory = [&code](std::uint64_t address, void* out, std::size_t size) {
    // A read must lie wholly inside the code. The size is compared with the bytes that remain, not
    // added to the address, so the check cannot overflow. An address exactly at the end passes
    // only with size 0.
    if (address < kBase || address - kBase > code.size() || size > code.size() - (address - kBase)) return false;
    std::memcpy(out, code.data() + (address - kBase), size);
    return true;
  };
  std::string title, text;
  BuildAssemblerText(sources, fault, title, text);

  std::vector<std::uint64_t> listed;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != ';' && line != "\r")
      listed.push_back(std::stoull(line.substr(0, static_cast<std::size_t>(AddressDigits)), nullptr, 16));
  for (const std::uint64_t a : listed) EXPECT_TRUE(starts.count(a)) << HexAddress(a) << " in\n" << text;
  // For example, the case with fault index 12 gives before = 10, so the first listed instruction
  // must be objdump's instruction 2.
  const std::size_t before = std::min<std::size_t>(c.Fault, 10);
  ASSERT_GT(listed.size(), before) << text;
  EXPECT_EQ(listed[0], kBase + objdump[c.Fault - before].offset) << text;
  // The instruction at position `before` is the fault itself, so exactly `before` instructions
  // precede it.
  EXPECT_EQ(listed[before], fault) << text;
}

TEST(AssemblerText, ListsTheInstructionsObjdumpReads) {
  const TListingCase cases[] = {
      {"general-purpose code",
       {"push rbp", "mov rbp, rsp", "sub rsp, 0x10", "mov [rbp-4], edi", "mov edi, 0x402000",
        "lea rax, [rip+0xfe9]", "xor eax, eax", "mov dword ptr [rax], 1", "leave", "ret"},
       7},
      {"more than ten before the fault",
       {"push rbx", "push rbp", "push r12", "xor eax, eax", "xor ecx, ecx", "inc eax", "dec ecx", "add eax, ecx",
        "sub eax, 3", "shl eax, 2", "mov rbx, rdi", "mov rbp, rsi", "mov eax, [rbx]", "add eax, [rbp]",
        "pop r12", "pop rbp", "pop rbx", "ret"},
       12},
      {"AVX2 before the fault",
       {"mov eax, edi", "and eax, 0xfff", "vpxor xmm0, xmm0, xmm0", "cmp eax, 0xfe0", "vpcmpeqb ymm1, ymm0, [rdi]",
        "vpmovmskb eax, ymm1", "bzhi eax, eax, ecx", "test eax, eax", "tzcnt eax, eax", "vmovdqu ymm2, [rsi+0x20]",
        "vpminub ymm3, ymm2, ymm1", "vpcmpeqb ymm1, ymm0, [rdi+0x20]", "vpmovmskb eax, ymm1", "vzeroupper", "ret"},
       11},
      {"AVX-512 before the fault",
       {"push rbx", "mov rbx, rdi", "vmovdqu64 zmm16, [rdi]", "vpcmpeqb k1, zmm16, [rsi]", "kmovq rax, k1",
        "vpternlogd zmm17, zmm16, zmm18, 0x96", "vmovdqu8 zmm19{k1}{z}, [rsi+0x40]", "vpminub zmm20, zmm19, zmm17",
        "vptestnmb k2, zmm20, zmm20", "kortestq k2, k2", "vmovdqu64 [rbx+0x40], zmm16", "vzeroupper", "pop rbx",
        "ret"},
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CheckListing(c);
  }
}

}  // namespace
}  // namespace veldorin::crash
