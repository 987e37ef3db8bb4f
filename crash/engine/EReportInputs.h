// What the report builder reads, made alike by both roads that build a report: the in-process
// one and the last-resort helper, which describes the crashed process from outside. The caller
// chooses the header values and the thread headers, which only its road knows; the rest comes
// from the record, the lists and the memory given. Allocates: not for the crashed thread of the
// last-resort road, only for a process with a heap it can trust.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "crash/engine/EExceptionRecord.h"
#include "crash/core/ELists.h"
#include "crash/core/EMemoryMap.h"
#include "crash/report/EReport.h"

namespace veldorin::crash {

// The sources read memory through `memory` and point at the record's call stack, the lists, the
// options and `memory`: each must outlive the build.
TReportSources ReportInputs(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options,
                            const std::array<std::string, kReportHeaderFields>& fields,
                            const TZorvakProcessesList& processes, const TZorvakModulesList& modules,
                            const TProcessMemoryReader& memory,
                            std::function<std::string(const TZorvakSourceInfo& first)> threadHeader);

}  // namespace veldorin::crash
