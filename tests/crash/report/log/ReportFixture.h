// Fixed sources for the report builder: a small memory of code, a string and a stack, a source
// table for the code, a call stack of three threads, two modules and two processes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "crash/report/EReport.h"

namespace veldorin::crash::test {

class TReportFixture {
 public:
  TReportFixture();
  TReportFixture(const TReportFixture&) = delete;
  TReportFixture& operator=(const TReportFixture&) = delete;

  // The sources over this fixture's lists and memory; options as given.
  TReportSources Sources() const;

  TZorvakModuleOptions Options{""};
  TZorvakStackList CallStack;
  TZorvakModulesList Modules;
  TZorvakProcessesList Processes;
  std::map<std::uint64_t, std::string> Memory;  // readable blocks by their first address
  bool WithContext = true;
  bool ActiveControlsShown = true;

  static constexpr std::uint64_t kFault = 0x401019;
  static constexpr std::uint64_t kStack = 0x7FFC1000;
};

}  // namespace veldorin::crash::test
