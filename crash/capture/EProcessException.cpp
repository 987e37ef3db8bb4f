#include "crash/capture/EProcessException.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iomanip>
#include <mutex>
#include <optional>
#include <sstream>

#include "crash/capture/EGuiServices.h"
#include "crash/capture/ERaiseHooks.h"
#include "crash/capture/EReportInputs.h"
#include "crash/capture/ESendBugReport.h"
#include "crash/capture/EWebErrorPage.h"
#include "crash/capture/EWriteHook.h"
#include "crash/capture/EThreadRegistry.h"
#include "crash/capture/EThreadState.h"
#include "crash/capture/TZorvakLog.h"
#include "crash/core/EAddressWidth.h"
#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EMemory.h"
#include "crash/core/EMemoryMap.h"
#include "crash/core/EScreen.h"
#include "crash/core/EThreadPause.h"
#include "crash/core/EThreadStop.h"
#include "crash/core/EUnitGuard.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EHash.h"
#include "crash/report/EHeaderInfo.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EProcesses.h"
#include "crash/report/EReportFiles.h"
#include "crash/report/ESourceInfo.h"
#include "crash/report/EStackSnapshot.h"
#include "crash/report/ESystemInfo.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {
namespace {

std::atomic<int> g_processedCount{0};
std::atomic<std::uint8_t> g_terminateAction{0};  // 0 none, 1 terminate, 2 restart

std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
TExceptionDialog& DialogHook() {
  static TExceptionDialog dialog;
  return dialog;
}
TScreenshotStep& ScreenshotHook() {
  static TScreenshotStep step;
  return step;
}
TReportSender& SenderHook() {
  static TReportSender sender;
  return sender;
}

// The dates of the last errors, for the error-count action of the send road.
std::mutex& HistoryLock() {
  static std::mutex lock;
  return lock;
}
std::deque<win::DateTime>& ErrorHistory() {
  static std::deque<win::DateTime> history;
  return history;
}

bool Bit(std::uint64_t value, unsigned bit) { return (value >> bit) & 1U; }

std::string Hex(std::uint64_t value, int digits) {
  std::ostringstream s;
  s << std::uppercase << std::hex << std::setw(digits) << std::setfill('0') << value;
  return s.str();
}

// The options in force: those of the module holding the address when it has valid data, else the
// caller's module's, else the program's; behaviour bit 3 prefers the program's.
const TZorvakModuleOptions* OptionsInForce(std::uintptr_t address, ModuleHandle caller) {
  TModuleRegistry& registry = ModuleRegistry();
  const TZorvakModuleInfo* program = registry.GetModuleInfoByHandle(ProgramModuleHandle());
  if (program && program->DataValid && program->Options &&
      (program->Options->BehaviourSwitches() & 0x08))
    return program->Options.get();
  for (const TZorvakModuleInfo* info :
       {registry.GetModuleInfoByAddr(address), registry.GetModuleInfoByHandle(caller), program}) {
    if (info && info->DataValid && info->Options) return info->Options.get();
  }
  return program && program->Options ? program->Options.get() : nullptr;
}

}  // namespace

std::array<std::string, kReportHeaderFields> HeaderFields(const TZorvakExceptionRecord& record,
                                                          const TZorvakModuleOptions& options,
                                                          const std::string& errorId,
                                                          const TFocusedControl& focus) {
  std::array<std::string, kReportHeaderFields> f;
  const TZorvakStackList empty;
  const TZorvakStackList& stack = record.CallStack ? *record.CallStack : empty;
  f[0] = GetStartDateStr();
  f[1] = GetApplicationModuleText();
  f[2] = GetApplicationVersion();
  f[3] = GetParametersStr();
  f[4] = GetCompilationDateStr();
  f[5] = GetUpTimeStr(std::time(nullptr));
  f[6] = FormatMailDate(win::Clock::Current().Now());
  f[7] = Hex(record.ExceptionAddress, AddressDigits);
  f[8] = GetExceptionModuleText(stack);
  f[9] = GetExceptionModuleVersion(stack);
  f[10] = record.ExceptionObject.Empty() ? "Unknown exception type" : record.ExceptionObject.ClassName;
  std::string message =
      record.ExceptionObject.Empty() ? "Unknown error message." : record.ExceptionObject.Message;
  if (!message.empty() && message.back() != '.') message += '.';
  f[11] = message;
  f[12] = errorId;
  f[13] = "1";
  f[14] = "New";
  f[16] = GetUserNameStr();
  f[17] = GetRegisteredOwner();
  f[18] = options.MailFrom();
  f[19] = GetPrivilegesStr();
  f[20] = GetCompanyStr();
  f[21] = focus.FormClassName;
  f[22] = focus.FormText;
  f[23] = focus.ClassName;
  f[24] = focus.Text;
  f[25] = GetComputerNameStr();
  f[26] = GetTotalMemoryStr();
  f[27] = GetFreeMemoryStr();
  f[28] = GetTotalDiskStr();
  f[29] = GetFreeDiskStr();
  f[30] = GetSystemUpTimeStr();
  f[31] = GetProcessorStr();
  f[32] = GetDisplayModeStr();
  f[33] = GetDisplayDPIStr();
  f[34] = GetVideoCardStr();
  f[35] = GetPrinterStr();
  f[36] = GetWindowsVersionName();
  f[37] = GetWindowsBuildNumber();
  f[38] = GetServicePackStr();
  f[39] = GetLanguageStr();
  f[40] = GetCharsetStr();
  const TNetworkFields net = GetNetworkFields();
  f[41] = net.IpAddress;
  f[42] = net.Submask;
  f[43] = net.Gateway;
  f[44] = net.Dns1;
  f[45] = net.Dns2;
  f[46] = net.Dhcp;
  return f;
}

namespace {

// The raising thread's call stack: its raise-time snapshot when it has one, else its live stack.
std::unique_ptr<TZorvakStackList> RaisingThreadStack(const TDispatchRequest& request,
                                                     std::uintptr_t address) {
  auto list = std::make_unique<TZorvakStackList>();
  TWalkParams walk;
  walk.FirstAddress = address;
  walk.ThreadId = static_cast<std::uint32_t>(request.ThreadId);
  walk.ThreadCategory = 0;
  walk.ShowMask = kShowAllKinds;
  const TStackSnapshot* snapshot = request.Snapshot.get();
  if (request.CallStack) {
    for (const TZorvakSourceInfo& entry : *request.CallStack) {
      auto copy = std::make_unique<TSourceInfo>();
      static_cast<TZorvakSourceInfo&>(*copy) = entry;
      list->Add(std::move(copy));
    }
  } else if (snapshot && snapshot->ThreadId == walk.ThreadId && !snapshot->Bytes.empty()) {
    walk.StackStart = snapshot->Start;
    walk.StackTop = snapshot->Start + snapshot->Bytes.size();
    BuildCallStackFromCopy(*list, snapshot->Start, snapshot->Bytes, walk);
  } else {
    // No copy from the raise: the thread waits in the dispatcher, so its stack is copied now.
    const TThreadCapture capture = CaptureThread(request.ThreadId);
    if (capture.Result == TThreadStopResult::Copied) {
      walk.StackStart = capture.StackPointer;
      walk.StackTop = capture.StackPointer + capture.Stack.size();
      BuildCallStackFromCopy(*list, capture.StackPointer, capture.Stack, walk);
    }
  }
  return list;
}

// Who started the raising thread: the stack its creator had then, as a block of entries without
// thread data, the calling-thread block.
void AppendCallingThread(TZorvakStackList& list, const TDispatchRequest& request) {
  for (const TThreadRecord& record : ThreadRegistrySnapshot()) {
    if (record.ThreadID != request.ThreadId || !record.SavedStack || record.SavedStack->empty()) continue;
    TWalkParams walk;
    walk.ThreadId = 0;
    walk.ThreadCategory = 2;
    walk.ShowMask = ShowMaskFromDisplayByte(15);
    walk.StackStart = record.SavedStackStart;
    walk.StackTop = record.SavedStackStart + record.SavedStack->size();
    BuildCallStackFromCopy(list, record.SavedStackStart, *record.SavedStack, walk);
    return;
  }
}

// The other threads' stacks: each is stopped just long enough to copy its registers and stack.
void AppendOtherThreads(TZorvakStackList& list, const TDispatchRequest& request,
                        const TZorvakModuleOptions& options) {
  std::vector<TThreadRecord> records = ThreadRegistrySnapshot();
  const pid_t self = CurrentThreadId();
  const TShowMask mask = ShowMaskFromDisplayByte(15);
  for (const TThreadRecord& record : records) {
    if (record.ThreadID == request.ThreadId || record.ThreadID == self) continue;
    if (!WalkThread(record, MainThreadId(), options.ThreadSwitches())) continue;
    const TThreadCapture capture = CaptureThread(record.ThreadID);
    if (capture.Result != TThreadStopResult::Copied || capture.InstructionPointer == 0 ||
        capture.StackPointer == 0)
      continue;
    TWalkParams walk;
    walk.FirstAddress = capture.InstructionPointer;
    walk.ThreadId = static_cast<std::uint32_t>(record.ThreadID);
    walk.ThreadCategory = 1;
    walk.ShowMask = mask;
    walk.StackStart = capture.StackPointer;
    walk.StackTop = capture.StackPointer + capture.Stack.size();
    BuildCallStackFromCopy(list, capture.StackPointer, capture.Stack, walk);
  }
}

void SetBugReportEnvironment(const TZorvakExceptionRecord& record) {
  auto nameOf = [](const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  const TZorvakModuleInfo* program = ModuleRegistry().GetModuleInfoByHandle(ProgramModuleHandle());
  const TZorvakModuleInfo* except = ModuleRegistry().GetModuleInfoByAddr(record.ExceptionAddress);
  SetExpansionVariable("_MainModuleName", program ? nameOf(program->FileName) : "");
  SetExpansionVariable("_MainModuleDesc", program ? program->Description : "");
  SetExpansionVariable("_MainModuleVer", program ? program->Version : "");
  SetExpansionVariable("_ExceptModuleName", except ? nameOf(except->FileName) : "");
  SetExpansionVariable("_ExceptModuleDesc", except ? except->Description : "");
  SetExpansionVariable("_ExceptModuleVer", except ? except->Version : "");
  SetExpansionVariable("_ExceptMsg", record.ExceptionObject.Message);
  SetExpansionVariable("_BugReport", record.BugReport);
  SetExpansionVariable("_LineBreak", "\r\n");
}

// Saves the report in the log file, asking the error event whether to retry a failure.
void SaveLogFile(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options,
                 bool alreadyLogged) {
  bool execute = true;
  RunOnRaisingThread([&] {
    execute = ExceptionActionNotify(record, TZorvakActionType::atSavingLogFile, true);
  });
  if (!execute) return;
  for (;;) {
    ClearInternalWarning();
    try {
      SaveReportInLog(options, record.BugReport, static_cast<std::int32_t>(options.LogReportLimit()), !alreadyLogged);
      break;
    } catch (const std::exception& e) {
      ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
      bool retry = false;
      RunOnRaisingThread([&] {
        retry = ExceptionErrorNotify(record, TZorvakLogErrorCode::eeLogError, false);
      });
      if (!retry) break;
    }
  }
  RunOnRaisingThread([&] { ExceptionActionNotify(record, TZorvakActionType::atSavedLogFile, true); });
}

// With log-switches bit 2, a log written by another version of the program is deleted.
void DropLogOfOtherVersion(const TZorvakModuleOptions& options, const std::string& fileName) {
  if (!Bit(options.LogSwitches(), 2)) return;
  std::error_code error;
  if (!std::filesystem::exists(fileName, error)) return;
  try {
    std::string version;
    bool any = false;
    {
      const TLogFile log(fileName, true, TLogOpen::StreamExisting);
      log.ForEachStored([&](int, const std::string& entry) {
        version = FieldValueIn(entry, "1.3");
        any = true;
        return true;
      });
    }
    if (!any) return;
    if (version != GetApplicationVersion()) std::filesystem::remove(fileName, error);
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
  }
}

// The last stored entry of the error, read one entry at a time; -1 when none.
int LastEntryWithId(const TLogFile& log, const std::string& errorId, std::string* found) {
  int index = -1;
  log.ForEachStored([&](int i, const std::string& entry) {
    if (FieldHolds(entry, "2.7", errorId)) {
      index = i;
      if (found) *found = entry;
    }
    return true;
  });
  return index;
}

// The address the user gave in the dialog goes into the report's entry already in the log.
// The steps to reproduce arrive after the report was logged: the logged report takes them.
void UpdateLoggedReport(const std::string& fileName, const std::string& errorId, const std::string& report) {
  try {
    TLogFile log(fileName, false, TLogOpen::StreamExisting);
    const int index = LastEntryWithId(log, errorId, nullptr);
    if (index < 0) return;
    log.ReplaceStored(index, report);
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
  }
}

void UpdateLoggedEmail(const TZorvakModuleOptions& options, const std::string& fileName,
                       const std::string& errorId, const std::string& address) {
  try {
    TLogFile log(fileName, false, TLogOpen::StreamExisting);
    std::string entry;
    const int index = LastEntryWithId(log, errorId, &entry);
    if (index < 0) return;
    SetFieldValueIn(entry, "3.3", address, options.GetCustomizedText(58));
    log.ReplaceStored(index, entry);
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
  }
}

}  // namespace

// --- decisions ------------------------------------------------------------------------------

bool SendWanted(const TZorvakModuleOptions& options, bool alreadyLogged, bool userAskedToSend) {
  const bool delivery = options.MailDeliveryKind() != 0 || options.WebDeliveryKind() != 0;
  return delivery && !alreadyLogged && (userAskedToSend || options.ReportSwitch() == 0);
}

bool AskForReproduceText(std::uint8_t dispatchKind, TProgramKind program, bool sendWanted,
                         const TZorvakModuleOptions& options) {
  const bool windowed = !program.Web && !program.Console;
  const bool applies = dispatchKind == 1 || (dispatchKind == 0 && windowed);
  if (!applies) return false;
  const std::uint16_t delivery = options.DeliverySwitches();
  if (sendWanted && (Bit(delivery, 0) || Bit(delivery, 4))) return true;
  return options.ReportSwitch() != 0;
}

std::uint8_t DialogKind(std::uint8_t dispatchKind, TProgramKind program) {
  switch (dispatchKind) {
    case 0: return program.Web ? 2 : program.Console ? 1 : 0;
    case 1: return program.Console ? 1 : 0;
    case 2: return 2;
    default: return 0;
  }
}

bool SuspendDuringReport(const TThreadRecord& record, pid_t mainThread, std::uint16_t behaviour) {
  const bool main = record.ThreadID == mainThread;
  const bool plain = !main && record.ThreadObject == 0;
  if (plain) return Bit(behaviour, 2);
  if (!Bit(behaviour, 0)) return false;
  if (!Bit(behaviour, 1)) return true;
  return !main;
}

bool WalkThread(const TThreadRecord& record, pid_t mainThread, std::uint8_t threadSwitches) {
  const bool main = record.ThreadID == mainThread;
  if (main) return false;
  const bool plain = record.ThreadObject == 0;
  return plain ? Bit(threadSwitches, 3) : Bit(threadSwitches, 2);
}

int FindExceptionFilter(const TZorvakModuleOptions& options, const TExceptionObject& exception,
                        bool handled) {
  const auto& filters = options.ExceptionsFilters().Items();
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const TZorvakExceptionFilter& f = filters[i];
    if (!f.Active) continue;
    if (f.FilterKind == 1 && !handled) continue;
    if (f.FilterKind == 2 && handled) continue;
    const std::string name = Trim(f.ExceptionClassName);
    if (!name.empty() && exception.InheritsFrom(name)) return static_cast<int>(i);
  }
  return -1;
}

void UseMemoryAndSourceLookup(TReportSources& sources, const TProcessMemoryReader& memory) {
  sources.ReadMemory = [&memory](std::uint64_t at, void* out, std::size_t size) {
    return memory.Read(static_cast<std::uintptr_t>(at), out, size);
  };
  sources.SourceInfo = [](std::uint64_t at, TZorvakSourceInfo& info) {
    GetSourceInfo(static_cast<std::uintptr_t>(at), 0, info, false, 0);
    return info.Kind >= TSourceInfoKind::Procedure;
  };
}

std::string ErrorIdOf(const std::string& applicationText, const std::string& moduleText,
                      const std::string& className, const TZorvakStackList& stack,
                      std::uint32_t raisingThread) {
  std::string fingerprint = applicationText + moduleText + className;
  for (const auto& entry : stack) {
    if (entry->Kind != TSourceInfoKind::Line || entry->ThreadId != raisingThread) continue;
    fingerprint += entry->UnitName + entry->ClassName + entry->ProcedureName + std::to_string(entry->Line);
  }
  return Hex(CRC16String(fingerprint), 4);
}

// --- hooks for the later pieces ------------------------------------------------------------

void SetExceptionDialog(TExceptionDialog dialog) {
  std::lock_guard guard(HookLock());
  DialogHook() = std::move(dialog);
}

void SetScreenshotStep(TScreenshotStep step) {
  std::lock_guard guard(HookLock());
  ScreenshotHook() = std::move(step);
}

void SetReportSender(TReportSender sender) {
  std::lock_guard guard(HookLock());
  SenderHook() = std::move(sender);
}

int ProcessedExceptionCount() { return g_processedCount.load(); }

TProgramKind CurrentProgramKind() {
  TProgramKind kind;
  kind.Console = IsConsoleApp();
  kind.Web = IsWebApplication();
  return kind;
}

void RequestTermination(std::uint8_t finalAction) { g_terminateAction = finalAction; }

std::uint8_t TerminationRequested() { return g_terminateAction.load(); }

std::vector<win::DateTime> ErrorHistoryTimes() {
  std::lock_guard guard(HistoryLock());
  return {ErrorHistory().begin(), ErrorHistory().end()};
}

void SetReportUserEmail(std::string& report, const std::string& address) {
  const std::size_t line = report.find("\r\n  3.3 ");
  if (line == std::string::npos) return;
  const std::size_t colon = report.find(": ", line + 2);
  const std::size_t end = report.find("\r\n", line + 2);
  if (colon == std::string::npos || (end != std::string::npos && colon > end)) return;
  report.replace(colon + 2, (end == std::string::npos ? report.size() : end) - colon - 2, address);
}

// --- the procedure ---------------------------------------------------------------------------

bool ProcessException(const TDispatchRequest& request) {
  int progress = 1;
  TZorvakExceptionRecord& record = ExceptionRecord();
  std::unique_ptr<TZorvakModuleOptions> options;
  bool result = false;
  try {
    // 2. Start.
    std::uintptr_t address = request.Address;
    if (address && request.FirstRaise) address -= 5;
    // Records of module files changed on disk, and locked data the program's password handlers
    // now open, are made again before anything reads them.
    ModuleRegistry().RenewModules();
    // 3. The options in force, copied into the current options object.
    progress = 3;
    options = std::make_unique<TZorvakModuleOptions>(GetApplicationFileName());
    if (const TZorvakModuleOptions* chosen = OptionsInForce(address, request.Module))
      options->Assign(chosen);
    options->SetReproduceText("");
    // 5, 6. The dialog action from the report switch, or from a matching filter.
    std::uint8_t action = options->ReportSwitch();
    std::uint8_t handlerKind = 2, terminateChoice = 0;
    bool filterMatched = false;
    std::string customMessage;
    SetDialogMessage("");
    progress = 6;
    if (request.HandledKind != 2 && options->FiltersSwitch()) {
      const int index = FindExceptionFilter(*options, request.Exception, request.Handled);
      if (index >= 0) {
        const TZorvakExceptionFilter& f = options->ExceptionsFilters()[static_cast<std::size_t>(index)];
        filterMatched = true;
        action = f.Action == 0 ? 0 : f.Action == 1 ? options->ReportSwitch() : static_cast<std::uint8_t>(f.Action - 1);
        handlerKind = f.HandlerKind;
        terminateChoice = f.FourthByte;
        if (!f.ExceptionMessage.empty()) customMessage = ExpandEnvVars(f.ExceptionMessage);
      }
    }
    // 7. A filter that hands the exception to the program (or swallows it) ends here.
    if (handlerKind != 2) {
      result = handlerKind == 1;
      ThreadState().Reporting = false;
      return result;
    }

    record = TZorvakExceptionRecord{};
    record.ExceptionObject = request.Exception;
    // A filter's message is for the dialogs only; the report and the log keep the real one.
    SetDialogMessage(customMessage);
    record.ExceptionAddress = address;
    record.ExceptionThreadID = static_cast<std::uint32_t>(request.ThreadId);
    record.CurrentModuleOptions = options.get();
    record.Context = request.Context;

    // 9. Call stacks and the error id.
    progress = 9;
    // A library loaded since start-up must be known before its frames are named.
    RefreshModulesList();
    std::unique_ptr<TZorvakStackList> stack = RaisingThreadStack(request, address);
    record.CallStack = stack.get();
    const std::string errorId =
        ErrorIdOf(GetApplicationModuleText(), GetExceptionModuleText(*stack),
                  request.Exception.ClassName, *stack, record.ExceptionThreadID);
    if (!request.CallStack) {
      AppendCallingThread(*stack, request);
      AppendOtherThreads(*stack, request, *options);
    }

    // 10. The other threads the options name are paused until the report is done. Never the
    // raising thread, this one, the one that waits in the dispatcher, or the GUI thread, which
    // serves the report's windows; each is paused only where it holds no lock the report needs.
    progress = 10;
    std::optional<TThreadPause> paused;
    if (request.HandledKind != 2) {
      std::vector<pid_t> threads;
      const bool gui = GuiServices() != nullptr;
      for (const TThreadRecord& thread : ThreadRegistrySnapshot()) {
        const pid_t id = thread.ThreadID;
        if (id == CurrentThreadId() || id == request.ThreadId || id == WaitingThreadId() ||
            (gui && id == MainThreadId()))
          continue;
        if (SuspendDuringReport(thread, MainThreadId(), options->BehaviourSwitches())) threads.push_back(id);
      }
      if (!threads.empty()) paused.emplace(std::move(threads));
    }

    // 11. Modules and processes.
    progress = 11;
    TZorvakProcessesList processes;
    if (Bit(options->LogSwitches(), 4)) {
      RefreshModulesList();
      FillProcessesList(processes);
    }

    // 12. The report.
    progress = 12;
    // A frozen GUI thread, or one that does not answer in time (it waits for this thread, or
    // does not pump), cannot tell its focus and screen: those facts are unknown.
    TFocusedControl focus;
    const bool guiFrozen = GuiThreadFrozen();
    RunOnGuiThread([&] {
      if (auto gui = GuiServices()) focus = gui->FocusedControl();
    });
    std::array<std::string, kReportHeaderFields> fields = HeaderFields(record, *options, errorId, focus);
    if (guiFrozen || GuiThreadUnanswered())
      for (const std::size_t field : {23, 24, 32, 33})
        if (fields[field].empty()) fields[field] = "unknown";
    const TProcessMemoryReader memory;
    TZorvakModulesList moduleList;
    if (Bit(options->LogSwitches(), 4)) {
      CopyModulesList(ModuleRegistry(), moduleList);
    }
    record.ModulesList = &moduleList;
    const TReportSources sources =
        ReportInputs(record, *options, fields, processes, moduleList, memory, [&](const TZorvakSourceInfo& first) {
          if (!first.Text.empty()) return first.Text;  // a leak's header row
          TThreadFacts facts;
          if (first.ThreadId == 0) {
            facts.Role = TThreadFacts::TRole::Calling;  // no thread data to read
            return FormatThreadHeader(*options, facts);
          }
          facts.Role = first.ThreadCategory == 0 ? TThreadFacts::TRole::Exception : TThreadFacts::TRole::Running;
          facts.Id = first.ThreadId;
          facts.Main = static_cast<pid_t>(first.ThreadId) == MainThreadId();
          ReadThreadFacts(facts.Id, facts.Priority, facts.Name);
          return FormatThreadHeader(*options, facts);
        });
    TReportTexts texts = BuildBugReport(sources);
    record.BugReport = texts.ReportText;

    // 13. The log's earlier report of the same error, the environment of the texts.
    progress = 13;
    const std::string logFileName = options->GetLogFileName();
    // Before the search: an entry of another version must not stand for this one.
    DropLogOfOtherVersion(*options, logFileName);
    bool alreadyLogged = CheckErrorAlreadyLogged(*options, logFileName, errorId, true);
    bool saved = false;
    // A handler on the raising thread may have changed the log: it is searched again after each
    // one, until this report is in it.
    const auto onRaisingThread = [&](const std::function<void()>& procedure) {
      RunOnRaisingThread(procedure);
      if (saved) return;
      try {
        alreadyLogged = CheckErrorAlreadyLogged(*options, options->GetLogFileName(), errorId, false) || alreadyLogged;
      } catch (const std::exception& e) {
        ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
      }
    };
    ClearInternalWarning();
    SetBugReportEnvironment(record);
    // 14. A CGI program's page so far, with what stdio still holds of it (unless another
    // thread is inside stdio: nothing here waits for it).
    if (IsCGIApplication()) {
      if (::ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        ::funlockfile(stdout);
      }
      record.HTMLPageCaptured = LastHTMLPageCaptured();
      record.HTMLPage = LastHTMLPage();
    }

    // 15. The notify events.
    progress = 15;
    const TProgramKind program = CurrentProgramKind();
    const std::uint8_t dialogKind = DialogKind(request.Kind, program);
    bool goOn = true;
    onRaisingThread([&] {
      // A frozen GUI thread would answer only after the freeze; its window comes up then anyway.
      if (!guiFrozen && AskForReproduceText(request.Kind, program, false, *options)) BringApplicationToFront();
      // A caught exception told its handled event at the throw already.
      if (!(request.Handled && HandledEventRaised(request.Exception)))
        goOn = ExceptionNotify(record, request.Handled, true);
    });
    if (!goOn) {
      ThreadState().Reporting = false;
      return true;
    }

    // 16. The error history and the custom data.
    progress = 16;
    TScreenshotStep screenshot;
    {
      std::lock_guard guard(HookLock());
      screenshot = ScreenshotHook();
    }
    bool screenshotTaken = false;
    const bool screenshotAllowed = (options->DeliverySwitches() & kDeliveryScreenshot) != 0;
    if (screenshotAllowed && screenshot.Take) screenshotTaken = screenshot.Take(*options);
    if (options->ErrorCountMode() != 0) {
      std::lock_guard guard(HistoryLock());
      ErrorHistory().push_back(win::Clock::Current().Now());
      while (ErrorHistory().size() > options->ErrorHistorySize()) ErrorHistory().pop_front();
    }
    std::vector<std::string> customData;
    onRaisingThread([&] { customData = CustomDataRequest(record); });
    if (!customData.empty() && (options->ReportFields()[5] & 0x80) != 0) {
      AddReportSectionFromList(texts, options->GetCustomizedText(91), customData);
      record.BugReport = texts.ReportText;
    }

    // 17. The dialog, or the console.
    progress = 17;
    if (!filterMatched) action = options->ReportSwitch();
    TDialogResult dialog;
    // Without a window that asks, the screenshot goes as the options allow it.
    dialog.Screenshot = screenshotAllowed;
    bool saveAllowed = true;
    // The report is in the log before any window opens: a kill, a second fault or a power cut
    // while the dialog is up leaves it there. What the user adds in the dialog updates it.
    if (dialogKind == 0 && options->SaveLogSwitch()) {
      SaveLogFile(record, *options, alreadyLogged);
      saved = true;
    }
    // The error page ends the request, and the server may end the program with it: it is
    // written once the report is in the log.
    bool webPage = false;
    if (action == 0 && program.Web) {
      webPage = true;
    } else if (action != 0) {
      bool execute = true;
      onRaisingThread([&] {
        execute = ExceptionActionNotify(record, TZorvakActionType::atShowingExceptionInfo, true);
      });
      if (execute) {
        ++g_processedCount;
        if (dialogKind == 1) {
          const std::string text = record.BugReport + "\r\n";
          if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            ShowInternalWarning(TWarningCode::None, "Console: the report could not be written");
            saveAllowed = false;
          }
        } else if (dialogKind == 2) {
          webPage = true;
        } else if (dialogKind == 0) {
          TExceptionDialog show;
          {
            std::lock_guard guard(HookLock());
            show = DialogHook();
          }
          if (show) {
            TDialogCall call;
            call.Action = action;
            call.Texts = &texts;
            call.Processes = &processes;
            call.AlreadyLogged = alreadyLogged;
            call.ProcessedCount = g_processedCount.load();
            call.ThreadHeader = sources.ThreadHeader;
            // The window of a freeze shows once the GUI thread answers again; any other GUI
            // thread that does not take it up in time leaves it never painted.
            if (!RunOnGuiThread([&] { dialog = show(record, call); }, guiFrozen ? kGuiNoTimeout : kGuiAnswerTimeout))
              ShowInternalWarning(TWarningCode::ShowError, "Cannot show the DialogBox window.");
            if (dialog.ReproduceText) {
              options->SetReproduceText(*dialog.ReproduceText);
              if (Bit(options->LogSwitches(), 1)) {
                AddReportSection(texts, options->GetCustomizedText(123), *dialog.ReproduceText);
                record.BugReport = texts.ReportText;
                if (saved && !alreadyLogged) UpdateLoggedReport(logFileName, errorId, record.BugReport);
              }
            }
            if (!dialog.UserEmail.empty()) {
              SetReportUserEmail(record.BugReport, dialog.UserEmail);
              if (saved && !alreadyLogged) UpdateLoggedEmail(*options, logFileName, errorId, dialog.UserEmail);
            }
          } else {
            // Until the reporter's own windows exist, the message box of the screen layer.
            RunOnGuiThread([&] {
              dialog.Shown = ShowMessageBox(DialogMessage(record.ExceptionObject.Message), options->GetCustomizedText(0),
                                            0x10) != 0;
            });
          }
        }
      }
      RunOnRaisingThread([&] { ExceptionActionNotify(record, TZorvakActionType::atShowedExceptionInfo, true); });
    }

    // 18. The log file and the sending.
    progress = 18;
    if (options->SaveLogSwitch() && saveAllowed && !saved) SaveLogFile(record, *options, alreadyLogged);
    if (webPage) WriteWebErrorPage(ShowWebErrorPage(*options, DialogMessage(record.ExceptionObject.Message), false));
    if (dialog.CopyToClipboard) CopyTextToClipboard(record.BugReport);
    bool backgroundSend = false;
    const bool sendWanted = SendWanted(*options, alreadyLogged, dialog.Send);
    if (screenshotTaken) {
      // Only with its box checked: the screen may show what the report must not carry.
      if (sendWanted && dialog.Screenshot) record.Screenshot = TReportScreenshot::Take(screenshot.Save);
      if (screenshot.Free) screenshot.Free();
    }
    if (sendWanted) {
      TReportSender send;
      {
        std::lock_guard guard(HookLock());
        send = SenderHook();
      }
      backgroundSend = send && Bit(options->DeliverySwitches(), 7);
      if (send) send(record, backgroundSend);
    }
    // A background send runs the error-count action and the final action itself.
    if (!backgroundSend) CheckErrorsNumberAction(*options);

    // 19. The paused threads go on; the final action the dialog or a filter asked for.
    progress = 19;
    paused.reset();
    if (dialog.Terminate || dialog.Restart)
      g_terminateAction = static_cast<std::uint8_t>(dialog.Restart ? 2 : 1);
    if (g_terminateAction.load() == 0 && (terminateChoice == 1 || terminateChoice == 2))
      g_terminateAction = terminateChoice;
    if (Bit(options->BehaviourSwitches(), 7)) result = true;

    // 20. Terminate or restart when asked.
    progress = 20;
    if (request.HandledKind != 2 && !backgroundSend && g_terminateAction.load() != 0) {
      // The dialog's launcher told the end it asked for already.
      if (!dialog.Terminate && !dialog.Restart)
        RunOnRaisingThread([&] { ExceptionActionNotify(record, TZorvakActionType::atTerminating, true); });
      RestartOrTerminate(g_terminateAction.load() == 2);
    }
  } catch (...) {
    // A failure inside the report's build names the builder's own step.
    const int step = progress == 12 && ReportBuildStep() != 7040 ? ReportBuildStep() : progress;
    InternalErrorReport(std::to_string(step), options ? options->GetLogFileName() : "");
  }
  return result;
}

}  // namespace veldorin::crash
