// Fuzz target: the log reader over any text: entries, field reads, searches and rewrites never
// crash, an entry read back is one of the text's pieces, and a report added within a limit of
// three leaves at most three.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "crash/report/ELogFile.h"
#include "platform/win/Cp1252.h"
#include "tests/crash/report/log/FuzzSplice.h"

namespace {

// A folder of this process's own for the log file, removed when the process ends; in memory
// where it can be, as every added report is flushed to the disk.
class TFuzzFolder final {
 public:
  TFuzzFolder() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "fuzz_log_reader.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TFuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File() const { return (path_ / "veldorin.elf").string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  static const TFuzzFolder folder;
  const std::string text = test::SpliceIntoSample(data, size);
  TLogFile log = TLogFile::FromText(text);
  const std::string file = folder.File();
  std::filesystem::remove(file);
  std::ofstream(file, std::ios::binary) << veldorin::win::Utf8ToCp1252(text);
  // Private, as the log writes it: the report below is appended, not rewritten.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    const TLogFile stored(file, true, TLogOpen::StreamExisting);
    int storedCount = 0;
    stored.ForEachStored([&](int, const std::string&) { return ++storedCount, true; });
    static const char* const kIds[] = {"1.1", "2.6", "2.7", "2.8", "2.10", "3.4", "7.6", "9.1", ""};
    for (int i = 0; i < log.GetCount(); ++i) {
      if (log.Entries()[static_cast<std::size_t>(i)].find("-\r\n|") == std::string::npos) std::abort();
      for (const char* id : kIds) {
        const std::string value = log.GetFieldValue(id, i);
        if (stored.FindEntry({id}, {value}) >= storedCount) std::abort();
      }
      std::string entry = log.Entries()[static_cast<std::size_t>(i)];
      SetFieldValueIn(entry, "2.8", "7", "Count");
      SetFieldValueIn(entry, "2.11", "x: y\r\nz", "Extra");
    }
  }
  TLogFile(file, false, TLogOpen::StreamExisting).AddEntry(text.substr(0, 4096), 3);
  if (TLogFile(file, true).GetCount() > 3) std::abort();
  return 0;
}
