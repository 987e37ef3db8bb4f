// Fuzz target: the log reader over any text: entries, field reads, searches and rewrites never
// crash, and an entry read back is one of the text's pieces.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crash/report/ELogFile.h"
#include "tests/crash/report/log/FuzzSplice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::string text = test::SpliceIntoSample(data, size);
  TLogFile log = TLogFile::FromText(text);
  static const char* const kIds[] = {"1.1", "2.6", "2.7", "2.8", "2.10", "3.4", "7.6", "9.1", ""};
  for (int i = 0; i < log.GetCount(); ++i) {
    if (log.Entries()[static_cast<std::size_t>(i)].find("-\r\n|") == std::string::npos) std::abort();
    for (const char* id : kIds) {
      const std::string value = log.GetFieldValue(id, i);
      log.FindEntry({id}, {value});
    }
    log.SetFieldValue("2.8", "7", i, "Count");
    log.SetFieldValue("2.11", "x: y\r\nz", i, "Extra");
  }
  log.AddEntry(text.substr(0, 4096), 3);
  const TLogFile again = TLogFile::FromText(log.GetText());
  if (again.GetCount() > log.GetCount()) std::abort();
  return 0;
}
