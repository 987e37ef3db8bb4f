// TZorvakExceptionRecord: the exception record every event handler receives. One process-wide
// instance, filled by the core procedure at the start of every report and emptied by the
// dispatcher at its end; it is read by handlers while the global lock is held.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "crash/engine/EExceptionObject.h"
#include "crash/core/ELists.h"
#include "crash/core/EOptions.h"
#include "crash/delivery/EReportScreenshot.h"
#include "crash/report/EReport.h"
#include "crash/report/EStackSnapshot.h"

namespace veldorin::crash {

struct TZorvakExceptionRecord {
  TExceptionObject ExceptionObject;
  std::uintptr_t ExceptionAddress = 0;
  std::uint32_t ExceptionThreadID = 0;
  std::optional<TReportRegisters> Context;
  const TStackSnapshot* Stack = nullptr;
  std::string BugReport;
  const TZorvakModulesList* ModulesList = nullptr;
  const TZorvakStackList* CallStack = nullptr;
  TZorvakModuleOptions* CurrentModuleOptions = nullptr;
  // The screenshot taken for this report, null when none was; its folder goes with the last
  // copy of the record.
  std::shared_ptr<const TReportScreenshot> Screenshot;
  // In a CGI program, the page it had written to standard output when the exception came.
  std::string HTMLPage;
  bool HTMLPageCaptured = false;
};

// The process-wide record (only the dispatching thread and its handler thread touch it).
TZorvakExceptionRecord& ExceptionRecord();

}  // namespace veldorin::crash
