/*
 * Builds the report builder's sources from a record, the options, the process and module lists and
 * a memory reader. The header fields are copied by value, while options, processes and modules are
 * stored as pointers, so they must outlive the build.
 */
#include "crash/engine/EReportInputs.h"

#include <utility>

#include "crash/engine/EProcessException.h"

namespace veldorin::crash {

TReportSources ReportInputs(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options,
                            const std::array<std::string, kReportHeaderFields>& fields,
                            const TZorvakProcessesList& processes, const TZorvakModulesList& modules,
                            const TProcessMemoryReader& memory,
                            std::function<std::string(const TZorvakSourceInfo& first)> threadHeader) {
  TReportSources sources;
  sources.Options = &options;
  sources.Fields = fields;
  sources.ExceptionAddress = record.ExceptionAddress;
  sources.Context = record.Context;
  // Without registers the stack pointer is unknown, as the registers' lines say.
  sources.StackPointer = record.Context ? record.Context->Values[TReportRegisters::RSP] : 0;
  sources.CallStack = record.CallStack;
  sources.Processes = &processes;
  sources.Modules = &modules;
  UseMemoryAndSourceLookup(sources, memory);
  // Moved rather than copied: the parameter was taken by value so that it can be handed on here.
  sources.ThreadHeader = std::move(threadHeader);
  return sources;
}

}  // namespace veldorin::crash
