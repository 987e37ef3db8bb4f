// A log file written as the reporter writes one, report by report, then loaded as its readers
// load it.
#pragma once

#include <string>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash::test {

// Each report added in turn, by a writer of its own, within `limit` entries.
inline void AddReports(const std::string& file, const std::vector<std::string>& reports, long long limit = -1) {
  for (const std::string& report : reports) TLogFile(file, false, TLogOpen::Stream).AddEntry(report, limit);
}

// The reports stored in a log file of their own and loaded again; the loaded log keeps the file
// open after its folder is gone.
inline TLogFile StoredLog(const std::vector<std::string>& reports) {
  const veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  AddReports(file, reports);
  return TLogFile(file, true);
}

}  // namespace veldorin::crash::test
