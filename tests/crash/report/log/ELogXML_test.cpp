// The XML export: well-formed for xmllint whatever the text holds, and every field, row, register
// and dump line read back through Python's parser equals what the report and the log give.
#include "crash/report/ELogXML.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "crash/core/EAddressWidth.h"
#include "crash/core/EBase64.h"
#include "crash/report/EEncrypt.h"
#include "crash/report/EReport.h"
#include "crash/report/EXMLItem.h"
#include "tests/crash/report/log/ReportFixture.h"
#include "tests/crash/report/log/StoredLog.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::TReportFixture;
using veldorin::test::RunCommand;
using veldorin::test::ShellQuote;

// path -> attribute -> value, as Python reads the file back.
using TAttributes = std::map<std::string, std::map<std::string, std::string>>;

TAttributes ReadBack(const std::string& xml) {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "log.xml").string();
  veldorin::test::WriteBytes(file, xml);
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(file)).exitCode, 0) << xml.substr(0, 400);
  const auto script = veldorin::test::SourceDir() / "tests/crash/report/log/xml_attributes.py";
  const auto r = RunCommand("/usr/bin/python3 " + ShellQuote(script.string()) + " " + ShellQuote(file));
  EXPECT_EQ(r.exitCode, 0);
  TAttributes out;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    std::string value;
    for (std::size_t i = t2 + 1; i + 1 < line.size(); i += 2)
      value += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    out[line.substr(0, t1)][line.substr(t1 + 1, t2 - t1 - 1)] = value;
  }
  return out;
}

std::string Locked(const std::string& name, const std::string& password) {
  std::string bytes = name;
  TCipher(password).EncryptBuffer(bytes.data(), bytes.data(), bytes.size());
  return Base64EncodeStr(bytes);
}

TLogFile SampleLog() {
  std::vector<std::string> reports;
  {
    TReportFixture f;
    reports.push_back(BuildBugReport(f.Sources()).ReportText);
  }
  {
    // Control characters, Portuguese text, markup characters and a locked unit.
    TReportFixture f;
    f.CallStack[0].UnitName = "?c" + Locked("Pedidos.cpp", "segredo");
    f.CallStack[0].ClassName = "?" + Locked("TForm1", "segredo");
    f.CallStack[0].ProcedureName = "?" + Locked("Gravar", "segredo");
    TReportSources s = f.Sources();
    s.Fields[11] = std::string("Falha \x01\x02\x1F<&>\"'\x7F na opera\xC3\xA7\xC3\xA3o\r\nSegunda linha: \xE2\x82\xAC");
    s.Fields[20] = "Farm\xC3\xA1" "cia S\xC3\xA3o Jo\xC3\xA3o & Cia";
    reports.push_back(BuildBugReport(s).ReportText);
  }
  {
    TReportFixture f;
    f.Options.SetLogSwitches(0);
    f.CallStack.Clear();
    reports.push_back(BuildBugReport(f.Sources()).ReportText);
  }
  {
    TReportFixture f;
    f.WithContext = false;
    f.Memory.erase(TReportFixture::kStack);
    reports.push_back(BuildBugReport(f.Sources()).ReportText);
  }
  return test::StoredLog(reports);
}

TEST(LogXML, EveryFieldReadsBackAsTheLogGivesIt) {
  TLogFile log = SampleLog();
  log.Password = "segredo";
  const TAttributes xml = ReadBack(LogsToXMLDoc(log));
  int fields = 0;
  for (const auto& [path, attributes] : xml) {
    if (path.find("/General[") == std::string::npos || !attributes.contains("Value")) continue;
    const int index = std::stoi(path.substr(path.find("Log[") + 4));
    // XML 1.0 cannot carry C0 control characters other than tab and line breaks, not even as
    // references: the export leaves them out.
    std::string expected = log.GetFieldValue(attributes.at("ID"), index);
    std::erase_if(expected, [](char c) { return c >= 0 && c < 32 && c != '\t' && c != '\r' && c != '\n'; });
    EXPECT_EQ(attributes.at("Value"), expected) << path;
    ++fields;
  }
  EXPECT_EQ(fields, 4 * 47);
  EXPECT_EQ(xml.at("Doc/Log[0]").at("Version"), "6.0.21");
  EXPECT_EQ(xml.at("Doc/Log[0]/General[0]/Group[1]").at("Label"), "Exception");
  EXPECT_EQ(xml.at("Doc/Log[0]/General[0]/Group[1]").at("ID"), "2");
  EXPECT_EQ(xml.at("Doc/Log[1]/General[0]/Group[1]/Line[5]").at("Value"),
            "Falha <&>\"'\x7F na opera\xC3\xA7\xC3\xA3o\r\nSegunda linha: \xE2\x82\xAC");
}

TEST(LogXML, TablesListingAndCPUReadBack) {
  TLogFile log = SampleLog();
  log.Password = "segredo";
  const TAttributes xml = ReadBack(LogToXML(log, 0) + LogToXML(log, 1).substr(0, 0));
  const std::string stack = "Log/CallStack[0]/";
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]").at("ID"), "4711");
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]").at("MainThread"), "True");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]").at("Class"), "TEnvioThread");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]").at("MainThread"), "False");
  // The calling block belongs to the block above it, whatever separator rows part them.
  EXPECT_FALSE(xml.contains(stack + "RunningThread[1]"));
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/CallingThread[0]").at("ID"), "4713");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/CallingThread[0]").at("Priority"), "??");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/CallingThread[0]/Line[0]").at("Procedure"), "Espera");
  const auto& first = xml.at(stack + "ExceptionThread[0]/Line[0]");
  EXPECT_EQ(first.at("Address"), HexAddress(TReportFixture::kFault));
  EXPECT_EQ(first.at("Number"), "12");
  EXPECT_EQ(first.at("Offset"), "3");
  EXPECT_EQ(first.at("Procedure"), "Gravar");
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]/Line[2]").at("Number"), "");
  EXPECT_EQ(xml.at("Log/Modules[0]/Module[1]").at("Path"), "/usr/lib/x86_64-linux-gnu");
  EXPECT_EQ(xml.at("Log/Modules[0]/Module[0]").at("Handle"), HexAddress(0x400000));
  EXPECT_EQ(xml.at("Log/Processes[0]/Process[1]").at("Threads"), "??");
  EXPECT_EQ(xml.at("Log/Assembler[0]/Line[0]").at("Comment"), "Pedidos.TForm1.Gravar (Line=40 - Offset=0)");
  bool fault = false;
  for (const auto& [path, a] : xml)
    if (path.starts_with("Log/Assembler") && a.contains("Address") && a.at("Address") == HexAddress(TReportFixture::kFault)) {
      EXPECT_EQ(a.at("Command"), "mov     dword ptr [rax], $0001");
      EXPECT_EQ(a.at("Comment"), "<-- EXCEPTION");
      fault = true;
    }
  EXPECT_TRUE(fault);
  EXPECT_EQ(xml.at("Log/CPU[0]/Registers[0]").at("RIP"), HexAddress(TReportFixture::kFault));
  EXPECT_EQ(xml.at("Log/CPU[0]/Registers[0]").at("R15"), "0F0F0F0F0F0F0F1E");
  EXPECT_EQ(xml.at("Log/CPU[0]/Registers[0]").at("EFL"), "0000000000010246");
  TReportFixture fixture;
  for (int k = 0; k < 16; ++k) {
    std::uint64_t word = 0;
    std::memcpy(&word, fixture.Memory[TReportFixture::kStack].data() + 8 * k, 8);
    const std::string line = "[" + std::to_string(k) + "]";
    EXPECT_EQ(xml.at("Log/CPU[0]/Stack[0]/Line" + line).at("Value"), HexAddress(word));
    EXPECT_EQ(xml.at("Log/CPU[0]/MemoryDump[0]/Line" + line).at("Address"), HexAddress(TReportFixture::kFault + 16 * k));
  }
  EXPECT_EQ(xml.at("Log/CPU[0]/MemoryDump[0]/Line[0]").at("Bytes").substr(0, 17), "C7 00 01 00 00 00");
  EXPECT_EQ(xml.at("Log/CPU[0]/MemoryDump[0]/Line[0]").at("Chars"), "................");
}

// A bar in a procedure's name ("operator|", "operator||") or a thread's ("net|worker") keeps the
// row's cells: the log's rows keep their shape, and the export keeps every frame and every
// attribute of the thread headers. The bar is written as a broken bar.
TEST(LogXML, NamesWithBarsKeepEveryFrameAndHeader) {
  TReportFixture f;
  f.CallStack[0].ProcedureName = "operator|";
  f.CallStack[2].ProcedureName = "operator||";
  f.CallStack[5].ClassName = "TEnvio|Rede";
  TReportSources s = f.Sources();
  const auto header = s.ThreadHeader;
  s.ThreadHeader = [header](const TZorvakSourceInfo& first) {
    return header(first) + (first.ThreadId == 4712 ? " (net|worker)" : "");
  };
  const TLogFile log = test::StoredLog({BuildBugReport(s).ReportText});
  // Every row of the call stack has its six cells, or is a thread's header of one.
  const std::string& entry = log.Entries()[0];
  const std::size_t from = entry.find("Call Stack Information:"), to = entry.find("Modules Information:");
  std::size_t rows = 0, at = from;
  while ((at = entry.find("\r\n|", at)) != std::string::npos && at < to) {
    at += 2;
    const std::string row = entry.substr(at, entry.find("\r\n", at) - at);
    const auto bars = std::count(row.begin(), row.end(), '|');
    EXPECT_TRUE(bars == 7 || bars == 2) << row;
    ++rows;
  }
  EXPECT_GT(rows, 8u);
  const TAttributes xml = ReadBack(LogToXML(log, 0));
  const std::string stack = "Log/CallStack[0]/";
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]").at("ID"), "4711");
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]/Line[0]").at("Procedure"), "operator\xC2\xA6");
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]/Line[0]").at("Number"), "12");
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]/Line[2]").at("Procedure"), "operator\xC2\xA6\xC2\xA6");
  EXPECT_EQ(xml.at(stack + "ExceptionThread[0]/Line[3]").at("Procedure"), "main");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]").at("ID"), "4712");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]").at("Priority"), "0");
  EXPECT_TRUE(xml.at(stack + "RunningThread[0]").at("Class").starts_with("TEnvioThread"));
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/Line[1]").at("Class"), "TEnvio\xC2\xA6Rede");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/Line[1]").at("Procedure"), "Executa");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/CallingThread[0]").at("ID"), "4713");
  EXPECT_EQ(xml.at(stack + "RunningThread[0]/CallingThread[0]/Line[0]").at("Procedure"), "Espera");
}

TEST(LogXML, LockedNamesOpenWithThePasswordOnly) {
  TLogFile log = SampleLog();
  for (const std::string password : {"segredo", "errada", ""}) {
    log.Password = password;
    const TAttributes xml = ReadBack(LogToXML(log, 1));
    const auto& line = xml.at("Log/CallStack[0]/ExceptionThread[0]/Line[0]");
    if (password == "segredo") {
      EXPECT_EQ(line.at("Unit"), "Pedidos.cpp");
      EXPECT_EQ(line.at("Class"), "TForm1");
      EXPECT_EQ(line.at("Procedure"), "Gravar");
    } else {
      EXPECT_TRUE(line.at("Unit").starts_with("?c")) << password;
      EXPECT_TRUE(line.at("Procedure").starts_with("?")) << password;
    }
  }
}

TEST(LogXML, BareLogsGiveEmptyElements) {
  TLogFile log = SampleLog();
  const TAttributes xml = ReadBack(LogToXML(log, 2) + "");
  EXPECT_FALSE(xml.contains("Log/CallStack[0]/ExceptionThread[0]"));
  EXPECT_FALSE(xml.contains("Log/CPU[0]/Registers[0]"));
  const std::string text = LogToXML(log, 2);
  EXPECT_NE(text.find("\r\n  <Modules/>\r\n  <Processes/>\r\n  <Assembler/>\r\n  <CPU/>\r\n</Log>"), std::string::npos)
      << text;
  const TAttributes noContext = ReadBack(LogToXML(log, 3));
  EXPECT_FALSE(noContext.contains("Log/CPU[0]/Stack[0]/Line[0]"));
  EXPECT_NE(LogToXML(log, 3).find("<CPU>\r\n    <Registers/>\r\n    <Stack/>\r\n    <MemoryDump/>\r\n  </CPU>"),
            std::string::npos);
}

// A log of 200,000 tiny pieces that each pass for a report stays a bounded XML document, with the
// newest report in it, that xmllint reads.
TEST(LogXML, ALogOfTinyPiecesGivesABoundedDocument) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "ZorvakLog " + std::to_string(i) + "\r\n-\r\n|\r\n\r\n\r\n\r\n";
  const TLogFile log = TLogFile::FromText(text);
  ASSERT_EQ(log.GetCount(), 200000);
  const std::string xml = LogsToXMLDoc(log);
  EXPECT_LT(xml.size(), kMaxXMLDocBytes + kMaxXMLDocBytes / 4);
  EXPECT_NE(xml.find("<Log Version=\"199999\""), std::string::npos);
  veldorin::test::TempDir dir;
  veldorin::test::WriteBytes(dir / "log.xml", xml);
  EXPECT_EQ(veldorin::test::RunCommand("xmllint --noout " + veldorin::test::ShellQuote((dir / "log.xml").string())).exitCode, 0);
}

// A crafted log whose call-stack table holds 200,000 blocks, each header right after the rows
// of the block before, and plain or calling-thread headers: read in linear time, calling blocks
// one level down and never deeper, a bounded document that xmllint reads.
TEST(LogXML, ACraftedLogOfManyBlocksIsReadInLinearTime) {
  struct TCase {
    const char* Name;
    const char* Header;
  };
  for (const TCase& c : {TCase{"plain headers", "Exception Thread: ID=1; Priority=0"},
                         TCase{"calling headers", "Calling Thread: ID=0; Priority=??"}}) {
    SCOPED_TRACE(c.Name);
    const std::string rule(80, '-');
    const auto crafted = [&](int blocks) {
      std::string text = "ZorvakLog 6.0.21\r\n\r\nCall Stack Information:\r\n" + rule +
                         "\r\n|Address|Module|Unit|Class|Procedure|Line|\r\n" + rule + "\r\n";
      for (int i = 0; i < blocks; ++i)
        text += "|" + std::string(c.Header) + "|\r\n|" + rule + "|\r\n|0000000000401000|m|u.cpp|C|P" + std::to_string(i) +
                "|1[0]|\r\n";
      return text + rule + "\r\n\r\n\r\n\r\n";
    };
    std::string xml, single;
    const auto timed = [&](int blocks) {
      const std::string text = crafted(blocks);
      const auto start = std::chrono::steady_clock::now();
      const TLogFile log = TLogFile::FromText(text);
      EXPECT_EQ(log.GetCount(), 1);
      xml = LogsToXMLDoc(log);
      single = LogEntryToXML(log.Entries()[0], "");
      return std::chrono::steady_clock::now() - start;
    };
    // Ten times the blocks take about ten times as long (a quadratic reader takes a hundred); the
    // measure is this machine's own at this moment, so a busy or instrumented run is judged fairly.
    const auto tenth = std::max<std::chrono::steady_clock::duration>(timed(20000), std::chrono::milliseconds(20));
    const auto whole = timed(200000);
    EXPECT_LT(whole, 40 * tenth) << "a tenth took " << std::chrono::duration<double>(tenth).count() << " s";
    EXPECT_LT(whole, std::chrono::seconds(120));
    for (const std::string* doc : {&xml, &single}) {
      EXPECT_LT(doc->size(), kMaxXMLDocBytes + kMaxXMLDocBytes / 4);
      // Doc, Log, CallStack, the block, its calling block, a row: six levels at most.
      EXPECT_EQ(doc->find("\r\n" + std::string(12, ' ')), std::string::npos);
    }
    EXPECT_NE(xml.find("<CallingThread ID=\"" + std::string(c.Header[0] == 'C' ? "0" : "1")), std::string::npos);
    veldorin::test::TempDir dir;
    veldorin::test::WriteBytes(dir / "log.xml", xml);
    EXPECT_EQ(veldorin::test::RunCommand("xmllint --noout " + veldorin::test::ShellQuote((dir / "log.xml").string())).exitCode, 0);
  }
}

// A broken start stands for one byte, a forbidden form (overlong, surrogate, past U+10FFFF) for all
// of its bytes; each becomes one U+FFFD, and the XML stays well-formed.
TEST(XMLItem, BadUtf8BecomesReplacementCharacters) {
  const struct {
    const char* name;
    const char* text;
    const char* escaped;
  } cases[] = {
      {"stray continuation byte", "a\x80z", "a&#65533;z"},
      {"cut form", "a\xE2\x82z", "a&#65533;&#65533;z"},
      {"overlong NUL", "a\xC0\x80z", "a&#65533;z"},
      {"surrogate", "a\xED\xA0\x80z", "a&#65533;z"},
      {"past U+10FFFF", "a\xF4\x90\x80\x80z", "a&#65533;z"},
  };
  veldorin::test::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(XMLEscape(c.text), c.escaped) << c.name;
    veldorin::test::WriteBytes(dir / "item.xml", "<Item Text=\"" + XMLEscape(c.text) + "\"/>");
    EXPECT_EQ(veldorin::test::RunCommand("xmllint --noout " + veldorin::test::ShellQuote((dir / "item.xml").string())).exitCode,
              0)
        << c.name;
  }
}

TEST(XMLItem, EscapesAsCodePoints) {
  EXPECT_EQ(XMLEscape("a&b<c>\"'\r\n\t\x01 \xC3\xA3\xE2\x82\xAC\x7F"),
            "a&#038;b&#060;c&#062;&#034;&#039;&#013;&#010;&#009; &#227;&#8364;&#127;");
  EXPECT_EQ(XMLEscape("\xC3"), "&#65533;");
  TXMLItem root("Doc");
  TXMLItem& child = root.AddChild("Log");
  child.AddAttribute("Version", "6.0");
  child.AddChild("Empty");
  EXPECT_EQ(child.Parent, &root);
  EXPECT_EQ(root.AsText(), "<Doc>\r\n  <Log Version=\"6.0\">\r\n    <Empty/>\r\n  </Log>\r\n</Doc>\r\n");
}

}  // namespace
}  // namespace veldorin::crash
