#include "crash/engine/EProcessException.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>

#include "crash/engine/EErrorHistory.h"
#include "crash/engine/EGuiServices.h"
#include "crash/engine/ELoggedReport.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/engine/EReportDecisions.h"
#include "crash/engine/EReportHooks.h"
#include "crash/engine/ETerminateAction.h"
#include "crash/engine/ETerminationRequest.h"
#include "crash/engine/EWebErrorPage.h"
#include "crash/engine/EWriteHook.h"
#include "crash/engine/EThreadRegistry.h"
#include "crash/engine/EThreadState.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/engine/EReportInputs.h"
#include "crash/core/EAddressWidth.h"
#include "crash/core/ECore.h"
#include "crash/core/EFileSizeHold.h"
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
      SwitchOn(program->Options->BehaviourSwitches(), kBehaviourProgramOptionsWin))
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
  f[kFieldStartDate] = GetStartDateStr();
  f[kFieldAppName] = GetApplicationModuleText();
  f[kFieldAppVersion] = GetApplicationVersion();
  f[kFieldParameters] = GetParametersStr();
  f[kFieldCompilationDate] = GetCompilationDateStr();
  f[kFieldUpTime] = GetUpTimeStr(std::time(nullptr));
  f[kFieldExceptionDate] = FormatMailDate(win::Clock::Current().Now());
  f[kFieldExceptionAddress] = Hex(record.ExceptionAddress, AddressDigits);
  f[kFieldExceptionModuleName] = GetExceptionModuleText(stack);
  f[kFieldExceptionModuleVersion] = GetExceptionModuleVersion(stack);
  f[kFieldExceptionType] = record.ExceptionObject.Empty() ? "Unknown exception type" : record.ExceptionObject.ClassName;
  std::string message =
      record.ExceptionObject.Empty() ? "Unknown error message." : record.ExceptionObject.Message;
  if (!message.empty() && message.back() != '.') message += '.';
  f[kFieldExceptionMessage] = message;
  f[kFieldExceptionID] = errorId;
  f[kFieldExceptionCount] = "1";
  f[kFieldExceptionStatus] = "New";
  f[kFieldUserID] = GetUserNameStr();
  f[kFieldUserName] = GetRegisteredOwner();
  f[kFieldUserEmail] = options.MailFrom();
  f[kFieldUserPrivileges] = GetPrivilegesStr();
  f[kFieldUserCompany] = GetCompanyStr();
  f[kFieldFormClass] = focus.FormClassName;
  f[kFieldFormText] = focus.FormText;
  f[kFieldControlClass] = focus.ClassName;
  f[kFieldControlText] = focus.Text;
  f[kFieldComputerName] = GetComputerNameStr();
  f[kFieldTotalMemory] = GetTotalMemoryStr();
  f[kFieldFreeMemory] = GetFreeMemoryStr();
  f[kFieldTotalDisk] = GetTotalDiskStr();
  f[kFieldFreeDisk] = GetFreeDiskStr();
  f[kFieldSystemUpTime] = GetSystemUpTimeStr();
  f[kFieldProcessor] = GetProcessorStr();
  f[kFieldDisplayMode] = GetDisplayModeStr();
  f[kFieldDisplayDPI] = GetDisplayDPIStr();
  f[kFieldVideoCard] = GetVideoCardStr();
  f[kFieldPrinter] = GetPrinterStr();
  f[kFieldOSType] = GetWindowsVersionName();
  f[kFieldOSBuild] = GetWindowsBuildNumber();
  f[kFieldOSUpdate] = GetServicePackStr();
  f[kFieldOSLanguage] = GetLanguageStr();
  f[kFieldOSCharset] = GetCharsetStr();
  const TNetworkFields net = GetNetworkFields();
  f[kFieldIPAddress] = net.IpAddress;
  f[kFieldSubmask] = net.Submask;
  f[kFieldGateway] = net.Gateway;
  f[kFieldDNS1] = net.Dns1;
  f[kFieldDNS2] = net.Dns2;
  f[kFieldDHCP] = net.Dhcp;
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
    walk.ShowMask = ShowMaskFromDisplayByte(kDefaultCallStackDisplay);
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
  const TShowMask mask = ShowMaskFromDisplayByte(kDefaultCallStackDisplay);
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
  if (!SwitchOn(options.LogSwitches(), kLogDeleteOtherVersion)) return;
  std::error_code error;
  if (!std::filesystem::exists(fileName, error)) return;
  try {
    std::string version;
    bool any = false;
    const std::string label = HeaderLabel(kFieldAppVersion);
    {
      const TLogFile log(fileName, true, TLogOpen::StreamExisting);
      log.ForEachStored([&](int, const std::string& entry) {
        version = FieldValueIn(entry, label);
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

}  // namespace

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

// --- the procedure ---------------------------------------------------------------------------

namespace {

// What the steps of one report share. The step reached, the options and the result stay with
// the caller: a failure is reported after the run and all it holds (the paused threads among
// them) are gone.
struct TReportRun {
  TReportRun(const TDispatchRequest& request, int& progress, std::unique_ptr<TZorvakModuleOptions>& options,
             bool& result)
      : Request(request), Record(ExceptionRecord()), Progress(progress), Options(options), Result(result) {}
  TReportRun(const TReportRun&) = delete;
  TReportRun& operator=(const TReportRun&) = delete;

  const TDispatchRequest& Request;
  TZorvakExceptionRecord& Record;
  int& Progress;
  std::unique_ptr<TZorvakModuleOptions>& Options;
  bool& Result;

  std::uintptr_t Address = 0;
  std::uint8_t Action = 0;  // the dialog action
  std::uint8_t HandlerKind = kFilterHandlerReport, TerminateChoice = kTerminateNone;
  bool FilterMatched = false;
  std::string CustomMessage;
  std::unique_ptr<TZorvakStackList> Stack;
  std::string ErrorId;
  std::optional<TThreadPause> Paused;
  TZorvakProcessesList Processes;
  bool GuiFrozen = false;
  TReportSources Sources;
  std::optional<TProcessMemoryReader> Memory;
  TZorvakModulesList ModuleList;
  TReportTexts Texts;
  std::string LogFileName;
  bool AlreadyLogged = false;
  bool Saved = false;
  TProgramKind Program;
  std::uint8_t ShownAs = kShowDialog;
  TScreenshotStep Screenshot;
  bool ScreenshotTaken = false;
  bool ScreenshotAllowed = false;
  TDialogResult Dialog;
  bool SaveAllowed = true;
  bool WebPage = false;
  bool BackgroundSend = false;
};

// A handler on the raising thread may have changed the log: it is searched again after each
// one, until this report is in it.
void OnRaisingThread(TReportRun& run, const std::function<void()>& procedure) {
  RunOnRaisingThread(procedure);
  if (run.Saved) return;
  try {
    run.AlreadyLogged =
        CheckErrorAlreadyLogged(*run.Options, run.Options->GetLogFileName(), run.ErrorId, false) || run.AlreadyLogged;
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
  }
}

// The address the report names, and the options in force copied into the run's own options.
void ChooseOptionsInForce(TReportRun& run) {
  // 2. Start.
  run.Address = run.Request.ReportedAddress();
  // Records of module files changed on disk, and locked data the program's password handlers
  // now open, are made again before anything reads them.
  ModuleRegistry().RenewModules();
  // 3. The options in force, copied into the current options object.
  run.Progress = 3;
  run.Options = std::make_unique<TZorvakModuleOptions>(GetApplicationFileName());
  if (const TZorvakModuleOptions* chosen = OptionsInForce(run.Address, run.Request.Module))
    run.Options->Assign(chosen);
  run.Options->SetReproduceText("");
}

// The dialog action from the report switch, or from the first filter that matches. False when
// that filter hands the exception to the program (or swallows it): the report ends there.
bool ApplyExceptionFilters(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  // 5, 6. The dialog action from the report switch, or from a matching filter.
  run.Action = options.ReportSwitch();
  SetDialogMessage("");
  run.Progress = 6;
  if (run.Request.HandledKind != kHandledOutThreadWrapper && options.FiltersSwitch()) {
    const int index = FindExceptionFilter(options, run.Request.Exception, run.Request.Handled);
    if (index >= 0) {
      const TZorvakExceptionFilter& f = options.ExceptionsFilters()[static_cast<std::size_t>(index)];
      run.FilterMatched = true;
      run.Action = f.Action == kFilterActionNoDialog       ? kDialogVariantNone
                   : f.Action == kFilterActionReportSwitch ? options.ReportSwitch()
                                                           : static_cast<std::uint8_t>(f.Action - kFilterActionFirstDialog + kDialogVariantMessageBox);
      run.HandlerKind = f.HandlerKind;
      run.TerminateChoice = f.TerminateChoice;
      if (!f.ExceptionMessage.empty()) run.CustomMessage = ExpandEnvVars(f.ExceptionMessage);
    }
  }
  // 7. A filter that hands the exception to the program (or swallows it) ends here.
  if (run.HandlerKind != kFilterHandlerReport) {
    run.Result = run.HandlerKind == kFilterHandlerHandled;
    ThreadState().Reporting = false;
    return false;
  }
  return true;
}

// The process-wide record starts afresh with the exception, where it came and the options.
void StartExceptionRecord(TReportRun& run) {
  TZorvakExceptionRecord& record = run.Record;
  record = TZorvakExceptionRecord{};
  record.ExceptionObject = run.Request.Exception;
  // A filter's message is for the dialogs only; the report and the log keep the real one.
  SetDialogMessage(run.CustomMessage);
  record.ExceptionAddress = run.Address;
  record.ExceptionThreadID = static_cast<std::uint32_t>(run.Request.ThreadId);
  record.CurrentModuleOptions = run.Options.get();
  record.Context = run.Request.Context;
}

// The raising thread's stack gives the error id; the calling thread's and the other threads'
// stacks follow it in the list.
void BuildCallStacks(TReportRun& run) {
  // 9. Call stacks and the error id.
  run.Progress = 9;
  // A library loaded since start-up must be known before its frames are named.
  RefreshModulesList();
  run.Stack = RaisingThreadStack(run.Request, run.Address);
  run.Record.CallStack = run.Stack.get();
  run.ErrorId = ErrorIdOf(GetApplicationModuleText(), GetExceptionModuleText(*run.Stack),
                          run.Request.Exception.ClassName, *run.Stack, run.Record.ExceptionThreadID);
  if (!run.Request.CallStack) {
    AppendCallingThread(*run.Stack, run.Request);
    AppendOtherThreads(*run.Stack, run.Request, *run.Options);
  }
}

// 10. The other threads the options name are paused until the report is done. Never the
// raising thread, this one, the one that waits in the dispatcher, or the GUI thread, which
// serves the report's windows; each is paused only where it holds no lock the report needs.
void PauseOtherThreads(TReportRun& run) {
  run.Progress = 10;
  if (run.Request.HandledKind == kHandledOutThreadWrapper) return;
  std::vector<pid_t> threads;
  const bool gui = GuiServices() != nullptr;
  for (const TThreadRecord& thread : ThreadRegistrySnapshot()) {
    const pid_t id = thread.ThreadID;
    if (id == CurrentThreadId() || id == run.Request.ThreadId || id == WaitingThreadId() ||
        (gui && id == MainThreadId()))
      continue;
    if (SuspendDuringReport(thread, MainThreadId(), run.Options->BehaviourSwitches())) threads.push_back(id);
  }
  if (!threads.empty()) run.Paused.emplace(std::move(threads));
}

// The modules and processes lists, the header values and the report text.
void BuildReport(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  TZorvakExceptionRecord& record = run.Record;
  // 11. Modules and processes.
  run.Progress = 11;
  if (SwitchOn(options.LogSwitches(), kLogModulesProcesses)) {
    RefreshModulesList();
    FillProcessesList(run.Processes);
  }

  // 12. The report.
  run.Progress = 12;
  // A frozen GUI thread, or one that does not answer in time (it waits for this thread, or
  // does not pump), cannot tell its focus and screen: those facts are unknown.
  TFocusedControl focus;
  run.GuiFrozen = GuiThreadFrozen();
  RunOnGuiThread([&] {
    if (auto gui = GuiServices()) focus = gui->FocusedControl();
  });
  std::array<std::string, kReportHeaderFields> fields = HeaderFields(record, options, run.ErrorId, focus);
  if (run.GuiFrozen || GuiThreadUnanswered())
    for (const std::size_t field : {kFieldControlClass, kFieldControlText, kFieldDisplayMode, kFieldDisplayDPI})
      if (fields[field].empty()) fields[field] = "unknown";
  run.Memory.emplace();
  if (SwitchOn(options.LogSwitches(), kLogModulesProcesses)) {
    CopyModulesList(ModuleRegistry(), run.ModuleList);
  }
  record.ModulesList = &run.ModuleList;
  run.Sources = ReportInputs(record, options, fields, run.Processes, run.ModuleList, *run.Memory,
                             [&run](const TZorvakSourceInfo& first) {
                               if (!first.Text.empty()) return first.Text;  // a leak's header row
                               TThreadFacts facts;
                               if (first.ThreadId == 0) {
                                 facts.Role = TThreadFacts::TRole::Calling;  // no thread data to read
                                 return FormatThreadHeader(*run.Options, facts);
                               }
                               facts.Role = first.ThreadCategory == 0 ? TThreadFacts::TRole::Exception
                                                                      : TThreadFacts::TRole::Running;
                               facts.Id = first.ThreadId;
                               facts.Main = static_cast<pid_t>(first.ThreadId) == MainThreadId();
                               ReadThreadFacts(facts.Id, facts.Priority, facts.Name);
                               return FormatThreadHeader(*run.Options, facts);
                             });
  run.Texts = BuildBugReport(run.Sources);
  record.BugReport = run.Texts.ReportText;
}

// The log's earlier report of the same error, the texts' environment, a CGI program's page.
void FindEarlierReportAndPage(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  // 13. The log's earlier report of the same error, the environment of the texts.
  run.Progress = 13;
  run.LogFileName = options.GetLogFileName();
  // Before the search: an entry of another version must not stand for this one.
  DropLogOfOtherVersion(options, run.LogFileName);
  run.AlreadyLogged = CheckErrorAlreadyLogged(options, run.LogFileName, run.ErrorId, true);
  ClearInternalWarning();
  SetBugReportEnvironment(run.Record);
  // 14. A CGI program's page so far, with what stdio still holds of it (unless another
  // thread is inside stdio: nothing here waits for it).
  if (IsCGIApplication()) {
    if (::ftrylockfile(stdout) == 0) {
      std::fflush(stdout);
      ::funlockfile(stdout);
    }
    run.Record.HTMLPageCaptured = LastHTMLPageCaptured();
    run.Record.HTMLPage = LastHTMLPage();
  }
}

// 15. The notify events. False when a handler lets the program go on without the report.
bool RaiseNotifyEvents(TReportRun& run) {
  run.Progress = 15;
  run.Program = CurrentProgramKind();
  run.ShownAs = DialogKind(run.Request.Kind, run.Program);
  bool goOn = true;
  OnRaisingThread(run, [&] {
    // A frozen GUI thread would answer only after the freeze; its window comes up then anyway.
    if (!run.GuiFrozen && AskForReproduceText(run.Request.Kind, run.Program, false, *run.Options))
      BringApplicationToFront();
    // A caught exception told its handled event at the throw already.
    if (!(run.Request.Handled && HandledEventRaised(run.Request.Exception)))
      goOn = ExceptionNotify(run.Record, run.Request.Handled, true);
  });
  if (!goOn) {
    ThreadState().Reporting = false;
    return false;
  }
  return true;
}

// 16. The screenshot, the error history and the custom data.
void TakeScreenshotHistoryAndCustomData(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  run.Progress = 16;
  run.Screenshot = InstalledScreenshotStep();
  run.ScreenshotAllowed = SwitchOn(options.DeliverySwitches(), kDeliveryScreenshot);
  if (run.ScreenshotAllowed && run.Screenshot.Take) run.ScreenshotTaken = run.Screenshot.Take(options);
  if (options.ErrorCountMode() != kTerminateNone) AddToErrorHistory(win::Clock::Current().Now(), options.ErrorHistorySize());
  std::vector<std::string> customData;
  OnRaisingThread(run, [&] { customData = CustomDataRequest(run.Record); });
  if (!customData.empty() && ReportFieldOn(options.ReportFields(), kFieldCustomData)) {
    AddReportSectionFromList(run.Texts, options.GetCustomizedText(kTextCustomInformationHeader), customData);
    run.Record.BugReport = run.Texts.ReportText;
  }
}

// The report on standard output; a failed write keeps it out of the log as well.
void WriteReportToConsole(TReportRun& run) {
  const std::string text = run.Record.BugReport + "\r\n";
  // Into a file past the file-size limit the write fails; it does not end the process.
  const TFileSizeHold fileSize;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    ShowInternalWarning(TWarningCode::None, "Console: the report could not be written");
    run.SaveAllowed = false;
  }
}

// The exception dialog on the GUI thread; what the user adds goes into the report and its entry
// in the log.
void ShowExceptionDialog(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  TZorvakExceptionRecord& record = run.Record;
  const TExceptionDialog show = InstalledExceptionDialog();
  if (show) {
    TDialogCall call;
    call.Action = run.Action;
    call.Texts = &run.Texts;
    call.Processes = &run.Processes;
    call.AlreadyLogged = run.AlreadyLogged;
    call.ProcessedCount = g_processedCount.load();
    call.ThreadHeader = run.Sources.ThreadHeader;
    // The window of a freeze shows once the GUI thread answers again; any other GUI
    // thread that does not take it up in time leaves it never painted.
    if (!RunOnGuiThread([&] { run.Dialog = show(record, call); }, run.GuiFrozen ? kGuiNoTimeout : kGuiAnswerTimeout))
      ShowInternalWarning(TWarningCode::ShowError, "Cannot show the DialogBox window.");
    if (run.Dialog.ReproduceText) {
      options.SetReproduceText(*run.Dialog.ReproduceText);
      if (SwitchOn(options.LogSwitches(), kLogAskReproduce)) {
        AddReportSection(run.Texts, options.GetCustomizedText(kTextRequestCaption), *run.Dialog.ReproduceText);
        record.BugReport = run.Texts.ReportText;
        if (run.Saved && !run.AlreadyLogged) UpdateLoggedReport(run.LogFileName, run.ErrorId, record.BugReport);
      }
    }
    if (!run.Dialog.UserEmail.empty()) {
      SetReportUserEmail(record.BugReport, run.Dialog.UserEmail);
      if (run.Saved && !run.AlreadyLogged) UpdateLoggedEmail(options, run.LogFileName, run.ErrorId, run.Dialog.UserEmail);
    }
  } else {
    // Without an installed dialog, the screen layer's message box tells the message.
    RunOnGuiThread([&] {
      run.Dialog.Shown =
          ShowMessageBox(DialogMessage(record.ExceptionObject.Message), options.GetCustomizedText(kTextInformation), kBoxIconError) != kBoxAnswerNone;
    });
  }
}

// 17. The dialog, or the console; the web error page is only chosen here.
void ShowDialogOrConsole(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  TZorvakExceptionRecord& record = run.Record;
  run.Progress = 17;
  if (!run.FilterMatched) run.Action = options.ReportSwitch();
  // Without a window that asks, the screenshot goes as the options allow it.
  run.Dialog.Screenshot = run.ScreenshotAllowed;
  // The report is in the log before any window opens: a kill, a second fault or a power cut
  // while the dialog is up leaves it there. What the user adds in the dialog updates it.
  if (run.ShownAs == kShowDialog && options.SaveLogSwitch()) {
    SaveLogFile(record, options, run.AlreadyLogged);
    run.Saved = true;
  }
  // The error page ends the request, and the server may end the program with it: it is
  // written once the report is in the log.
  if (run.Action == kDialogVariantNone && run.Program.Web) {
    run.WebPage = true;
  } else if (run.Action != kDialogVariantNone) {
    bool execute = true;
    OnRaisingThread(run, [&] {
      execute = ExceptionActionNotify(record, TZorvakActionType::atShowingExceptionInfo, true);
    });
    if (execute) {
      ++g_processedCount;
      if (run.ShownAs == kShowConsole) {
        WriteReportToConsole(run);
      } else if (run.ShownAs == kShowWebPage) {
        run.WebPage = true;
      } else if (run.ShownAs == kShowDialog) {
        ShowExceptionDialog(run);
      }
    }
    RunOnRaisingThread([&] { ExceptionActionNotify(record, TZorvakActionType::atShowedExceptionInfo, true); });
  }
}

// 18. The log file and the sending.
void SaveLogAndSend(TReportRun& run) {
  TZorvakModuleOptions& options = *run.Options;
  TZorvakExceptionRecord& record = run.Record;
  run.Progress = 18;
  if (options.SaveLogSwitch() && run.SaveAllowed && !run.Saved) SaveLogFile(record, options, run.AlreadyLogged);
  const bool sendWanted = SendWanted(options, run.AlreadyLogged, run.Dialog.Send);
  TReportSender send;
  if (sendWanted) send = InstalledReportSender();
  // Once a CGI program's page is complete the web server may end the program: the report goes
  // from a process of its own, started before the page, and there at once, not on a thread.
  const bool sentApart = run.WebPage && send && IsCGIApplication() && RunApartFromWebServer([&] {
    options.SetDeliverySwitches(options.DeliverySwitches() & ~kDeliveryInBackground);
    send(record, false);
  });
  if (run.WebPage) WriteWebErrorPage(ShowWebErrorPage(options, DialogMessage(record.ExceptionObject.Message), false));
  if (run.Dialog.CopyToClipboard) CopyTextToClipboard(record.BugReport);
  if (run.ScreenshotTaken) {
    // Only with its box checked: the screen may show what the report must not carry.
    if (sendWanted && run.Dialog.Screenshot) record.Screenshot = TReportScreenshot::Take(run.Screenshot.Save);
    if (run.Screenshot.Free) run.Screenshot.Free();
  }
  if (send && !sentApart) {
    run.BackgroundSend = SwitchOn(options.DeliverySwitches(), kDeliveryInBackground);
    send(record, run.BackgroundSend);
  }
  // A background send runs the error-count action and the final action itself.
  if (!run.BackgroundSend) CheckErrorsNumberAction(options);
}

// The paused threads go on; then the end the dialog or a filter asked for, unless a background
// send takes it over.
void ApplyFinalAction(TReportRun& run) {
  // 19. The paused threads go on; the final action the dialog or a filter asked for.
  run.Progress = 19;
  run.Paused.reset();
  if (run.Dialog.Terminate || run.Dialog.Restart)
    RequestTermination(run.Dialog.Restart ? kTerminateRestart : kTerminateProgram);
  if (TerminationRequested() == kTerminateNone &&
      (run.TerminateChoice == kTerminateProgram || run.TerminateChoice == kTerminateRestart))
    RequestTermination(run.TerminateChoice);
  if (SwitchOn(run.Options->BehaviourSwitches(), kBehaviourReportedIsHandled)) run.Result = true;

  // 20. Terminate or restart when asked.
  run.Progress = 20;
  if (run.Request.HandledKind != kHandledOutThreadWrapper && !run.BackgroundSend &&
      TerminationRequested() != kTerminateNone) {
    // The dialog's launcher told the end it asked for already.
    if (!run.Dialog.Terminate && !run.Dialog.Restart)
      RunOnRaisingThread([&] { ExceptionActionNotify(run.Record, TZorvakActionType::atTerminating, true); });
    RestartOrTerminate(TerminationRequested() == kTerminateRestart);
  }
}

}  // namespace

bool ProcessException(const TDispatchRequest& request) {
  // The warnings of this run and its internal-error report name the exception being reported.
  const TExceptionAddressScope address(request.ReportedAddress());
  int progress = 1;
  std::unique_ptr<TZorvakModuleOptions> options;
  bool result = false;
  try {
    TReportRun run(request, progress, options, result);
    ChooseOptionsInForce(run);
    if (!ApplyExceptionFilters(run)) return result;
    StartExceptionRecord(run);
    BuildCallStacks(run);
    PauseOtherThreads(run);
    BuildReport(run);
    FindEarlierReportAndPage(run);
    if (!RaiseNotifyEvents(run)) return true;
    TakeScreenshotHistoryAndCustomData(run);
    ShowDialogOrConsole(run);
    SaveLogAndSend(run);
    ApplyFinalAction(run);
  } catch (...) {
    // A failure inside the report's build names the builder's own step.
    const int step = progress == 12 && ReportBuildStep() != kBuildStepFinished ? ReportBuildStep() : progress;
    InternalErrorReport(std::to_string(step), options ? options->GetLogFileName() : "");
  }
  return result;
}

}  // namespace veldorin::crash
