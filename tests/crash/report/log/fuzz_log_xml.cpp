// Fuzz target: the XML export over any stored text (truncated reports, no tables, huge lines):
// no crash, and the output stays inside the characters the export writes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crash/report/ELogXML.h"
#include "tests/crash/report/log/FuzzSplice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::string text = test::SpliceIntoSample(data, size);
  for (const std::string password : {"", "segredo"}) {
    const std::string xml = LogEntryToXML(text, password);
    // Escaped output is plain ASCII with CR LF line ends only.
    for (const char c : xml)
      if (static_cast<unsigned char>(c) >= 0x7F || (c < 32 && c != '\r' && c != '\n')) std::abort();
  }
  TLogFile log = TLogFile::FromText(text);
  log.Password = "segredo";
  LogsToXMLDoc(log);
  return 0;
}
