// The report builder: composes the plain-text bug report of one exception from what its sources
// give: the header's field values, the call-stack, modules and processes lists, the faulting
// thread's registers and the bytes around the fault and at its stack pointer. The sources come in
// one struct of values and small reader functions, so the core procedure plugs in the live
// getters and tests plug in fixed ones. Every address and handle is written AddressDigits wide.
// A build runs on one thread; the result holds every text the readers of a report need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crash/core/ELists.h"
#include "crash/core/EOptions.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {

// The registers the report shows, in the order of TReportRegisters::Names.
struct TReportRegisters {
  enum Index { RAX, RBX, RCX, RDX, RSI, RDI, RBP, RSP, R8, R9, R10, R11, R12, R13, R14, R15, RIP, EFL, Count };
  static constexpr std::array<const char*, Count> Names = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI",
                                                           "RBP", "RSP", "R8",  "R9",  "R10", "R11",
                                                           "R12", "R13", "R14", "R15", "RIP", "EFL"};
  // The pairs of a line of the registers block: the first four keep the pairs of the 32-bit
  // block; the 64-bit registers follow.
  static constexpr std::pair<Index, Index> Pairs[] = {{RAX, RDI}, {RBX, RSI}, {RCX, RSP}, {RDX, RIP}, {RBP, EFL},
                                                      {R8, R12},  {R9, R13},  {R10, R14}, {R11, R15}};
  std::array<std::uint64_t, Count> Values{};
};

// The report's header fields, each numbered by its bit in the stored report-field set; the last
// bit stands for the custom data, which is no header field.
enum TReportField : int {
  kFieldStartDate = 0,
  kFieldAppName = 1,
  kFieldAppVersion = 2,
  kFieldParameters = 3,
  kFieldCompilationDate = 4,
  kFieldUpTime = 5,
  kFieldExceptionDate = 6,
  kFieldExceptionAddress = 7,
  kFieldExceptionModuleName = 8,
  kFieldExceptionModuleVersion = 9,
  kFieldExceptionType = 10,
  kFieldExceptionMessage = 11,
  kFieldExceptionID = 12,
  kFieldExceptionCount = 13,
  kFieldExceptionStatus = 14,
  kFieldExceptionNote = 15,
  kFieldUserID = 16,
  kFieldUserName = 17,
  kFieldUserEmail = 18,
  kFieldUserPrivileges = 19,
  kFieldUserCompany = 20,
  kFieldFormClass = 21,
  kFieldFormText = 22,
  kFieldControlClass = 23,
  kFieldControlText = 24,
  kFieldComputerName = 25,
  kFieldTotalMemory = 26,
  kFieldFreeMemory = 27,
  kFieldTotalDisk = 28,
  kFieldFreeDisk = 29,
  kFieldSystemUpTime = 30,
  kFieldProcessor = 31,
  kFieldDisplayMode = 32,
  kFieldDisplayDPI = 33,
  kFieldVideoCard = 34,
  kFieldPrinter = 35,
  kFieldOSType = 36,
  kFieldOSBuild = 37,
  kFieldOSUpdate = 38,
  kFieldOSLanguage = 39,
  kFieldOSCharset = 40,
  kFieldIPAddress = 41,
  kFieldSubmask = 42,
  kFieldGateway = 43,
  kFieldDNS1 = 44,
  kFieldDNS2 = 45,
  kFieldDHCP = 46,
  kFieldCustomData = 47,
};
// The number of header fields: every bit of the report-field set below the custom data's.
inline constexpr std::size_t kReportHeaderFields = kFieldCustomData;

struct TReportSources {
  // Texts and switches; the defaults of a fresh options object when absent.
  const TZorvakModuleOptions* Options = nullptr;
  // The header's values, by their bit in the report-field set.
  std::array<std::string, kReportHeaderFields> Fields;
  // False for a web-server or console program: the "Active Controls" items stay hidden.
  bool ActiveControlsShown = true;

  std::uint64_t ExceptionAddress = 0;
  std::uint64_t StackPointer = 0;          // of the faulting thread
  std::optional<TReportRegisters> Context;  // absent: every register shows "????"

  const TZorvakStackList* CallStack = nullptr;
  const TZorvakModulesList* Modules = nullptr;
  const TZorvakProcessesList* Processes = nullptr;

  // Copies `size` bytes at `address`; false (and no fault) when any of them cannot be read.
  std::function<bool(std::uint64_t address, void* out, std::size_t size)> ReadMemory;
  // The source location of a code address (kinds 2 to 4 name something); false when none.
  std::function<bool(std::uint64_t address, TZorvakSourceInfo& info)> SourceInfo;
  // The header row of a call-stack block that opens at this entry (FormatThreadHeader composes
  // the usual thread headers); empty when absent.
  std::function<std::string(const TZorvakSourceInfo& first)> ThreadHeader;
};

// Every text a build produces; each build replaces them all.
struct TReportTexts {
  std::string ReportHeaderText;
  std::string ReportAssemblerTitle;
  std::string ReportAssemblerText;
  std::string ReportCPUText;
  std::string ReportText;
  std::string ReportTextCopy;
};

TReportTexts BuildBugReport(const TReportSources& sources);
// The steps of a report build, as the internal-error report names the one a failure stopped at;
// the numbers are that report's text, so every value here is fixed.
inline constexpr int kBuildStepStarted = 7021;
inline constexpr int kBuildStepGeneralSections = 702200;
inline constexpr int kBuildStepGeneralSectionsDone = 702233;
inline constexpr int kBuildStepAssembler = 7024;
inline constexpr int kBuildStepCPU = 7026;
inline constexpr int kBuildStepCallStack = 7030;
inline constexpr int kBuildStepModules = 7034;
inline constexpr int kBuildStepProcesses = 7036;
inline constexpr int kBuildStepFinished = 7040;
// The step this thread's last report build reached (kBuildStepFinished when it ended well).
int ReportBuildStep();

// A titled section of the program's own (custom data, the steps to reproduce) added to a built
// report right after its general sections: composed as they are, numbered after them, and the
// general text grows by it too. Nothing is added for an empty text or list. From a list, each line
// "name=value" becomes the item "name" with the value (both trimmed).
void AddReportSection(TReportTexts& texts, std::string_view title, std::string_view text);
void AddReportSectionFromList(TReportTexts& texts, std::string_view title, const std::vector<std::string>& lines);
// The text that a filter shows in the dialogs instead of the exception's message (empty: the
// message is shown); the report and the log keep the real message.
void SetDialogMessage(const std::string& text);
// The message the dialogs show for an exception message.
std::string DialogMessage(const std::string& exceptionMessage);
// The line that opens every report: the reporter's name and version ("ZorvakLog 6.0.21").
std::string ReportBanner();
// The banner and the general sections.
std::string BuildGeneralSection(const TReportSources& sources);
// The number a header field's line carries in every report ("2.7" for the exception's id), from
// its place in the general sections; logs are searched by it.
std::string HeaderLabel(TReportField field);
// The customizable text that names a header field's line (kTextExcCount for the exception's count);
// throws std::invalid_argument for the custom data's bit, which has no line.
TCustomizedText HeaderText(TReportField field);
// The instruction listing around the address and its title.
void BuildAssemblerText(const TReportSources& sources, std::uint64_t address, std::string& title, std::string& text);
// The registers, stack and memory-dump block (with the option for it on).
std::string BuildCPUText(const TReportSources& sources);
std::string FormatMemoryDump(const TReportSources& sources);
std::string FormatStackTitle(const TZorvakModuleOptions& options);

// One table row: for each column "|" and the value padded (or cut) to its width; then "|" CR LF.
std::string PackTableRow(const std::vector<std::string>& values, const std::vector<std::size_t>& widths);
// Title ":" CR LF, a rule as long as the title and its colon, CR LF CR LF.
std::string TitleWithRule(std::string_view title);

// Facts of the thread a call-stack block belongs to.
struct TThreadFacts {
  enum class TRole { Exception, Running, Calling } Role = TRole::Exception;
  std::int64_t Id = 0;
  std::string Priority = "??";  // the thread's priority number, "??" when unknown
  std::string ClassName;        // the thread object's class, when the thread is one
  bool Main = false;
  std::string Name;             // the thread's name, when it has one
};
// Whether the call stack shows an entry of its kind under the display mask (the thread switches);
// an entry of a module without our debug data shows when the module's functions list named it.
bool EntryShown(const TZorvakSourceInfo& e, std::uint8_t display);

// "Exception Thread: ID=4711; Priority=0; Class=TSendThread; [Main] (name)" in the options' texts.
std::string FormatThreadHeader(const TZorvakModuleOptions& options, const TThreadFacts& facts);

}  // namespace veldorin::crash
