// External debug-information sources of a module without debug data of its own: the linker's
// detailed map file (".map" beside the module), Borland TD32 data (".tds" beside the module) and
// the JCL binary debug format (".jdbg" beside the module). GetDebugInfoSource keeps the first
// valid one; the module registry owns it. Malformed input makes a source invalid or yields no
// location; nothing raises. A source is immutable after construction, so any thread may ask it.
//
// Offsets: a source is asked for `address - module handle - 4096` (the code section's offset in
// the formats' PE world), so a module's addresses map to the offsets its files state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldorin::crash {

class TZVDebugInfoSource;

struct TZVLocationInfo {
  std::uintptr_t Address = 0;
  std::string UnitName;
  std::string ProcedureName;
  std::int32_t OffsetFromLineNumber = 0;
  std::int32_t LineNumber = 0;
  std::string SourceName;
  const TZVDebugInfoSource* DebugInfo = nullptr;
};

// What a reader answers for one offset into the code section.
struct TZVOffsetLocation {
  std::string UnitName;
  std::string ProcedureName;
  std::uint32_t ProcedureOffset = 0;  // offset minus the procedure's start
  std::int32_t LineNumber = 0;
  std::string SourceName;
};

class TZVDebugInfoSource {
 public:
  explicit TZVDebugInfoSource(std::uintptr_t module) : module_(module) {}
  virtual ~TZVDebugInfoSource() = default;
  TZVDebugInfoSource(const TZVDebugInfoSource&) = delete;
  TZVDebugInfoSource& operator=(const TZVDebugInfoSource&) = delete;

  virtual bool IsValid() const = 0;
  std::uint64_t VAFromAddr(std::uintptr_t address) const { return address - module_ - 4096; }
  bool GetLocationInfo(std::uintptr_t address, TZVLocationInfo& info) const;
  std::uintptr_t Module() const { return module_; }

 protected:
  // Unit name empty: nothing at this offset.
  virtual TZVOffsetLocation LocateOffset(std::uint64_t offset) const = 0;
  // The line at an offset (used for the line of the procedure's start).
  virtual std::int32_t LineAt(std::uint64_t offset) const = 0;

 private:
  std::uintptr_t module_;
};

// --- linker map file ---------------------------------------------------------------------------

class TZVMapScanner final {
 public:
  explicit TZVMapScanner(std::string_view text);
  std::string UnitAt(std::uint64_t offset) const;
  // Name and start of the last public not above the offset within the code segment.
  std::optional<std::pair<std::string, std::uint64_t>> ProcedureAt(std::uint64_t offset) const;
  std::int32_t LineAt(std::uint64_t offset) const;
  std::string SourceAt(std::uint64_t offset) const;
  std::size_t DroppedLines() const { return dropped_; }

 private:
  struct Segment { std::uint64_t Start, Length; std::string Unit; };
  struct Public { std::uint64_t Address; std::string Name; };
  struct Line { std::uint64_t Address; std::int32_t Number; };
  struct Source { std::uint64_t Address; std::string Name; };
  std::vector<Segment> segments_;
  std::vector<Public> publics_;
  std::vector<Line> lines_;
  std::vector<Source> sources_;
  std::uint32_t codeSection_ = 1;
  std::size_t dropped_ = 0;
};

class TZVDebugInfoMap final : public TZVDebugInfoSource {
 public:
  // Reads `moduleFile` with its extension replaced by ".map".
  TZVDebugInfoMap(std::uintptr_t module, const std::string& moduleFile);
  bool IsValid() const override { return scanner_ != nullptr; }

 protected:
  TZVOffsetLocation LocateOffset(std::uint64_t offset) const override;
  std::int32_t LineAt(std::uint64_t offset) const override;

 private:
  std::unique_ptr<TZVMapScanner> scanner_;
};

// --- JCL binary debug data ---------------------------------------------------------------------

class TZVBinDebugScanner final {
 public:
  explicit TZVBinDebugScanner(std::vector<std::uint8_t> data);
  bool ValidFormat() const { return valid_; }
  std::string ModuleNameFromAddr(std::uint64_t offset) const;
  std::optional<std::pair<std::string, std::uint64_t>> ProcNameFromAddr(std::uint64_t offset) const;
  std::int32_t LineNumberFromAddr(std::uint64_t offset) const;
  std::string SourceNameFromAddr(std::uint64_t offset) const;

 private:
  struct Entry { std::uint64_t Address; std::uint32_t Value; };
  std::vector<Entry> ReadTable(std::int32_t offset) const;
  std::string NameAt(std::uint32_t offset) const;
  std::vector<std::uint8_t> data_;
  bool valid_ = false;
  std::int32_t units_ = 0, sources_ = 0, symbols_ = 0, lines_ = 0, words_ = 0;
  std::vector<Entry> lineTable_;  // decoded once
};

// Decodes a packed JCL name at `p` (at most `size` bytes).
std::string DecodeJclName(const std::uint8_t* p, std::size_t size);

class TZVDebugInfoJedy final : public TZVDebugInfoSource {
 public:
  // Reads `moduleFile` with its extension replaced by ".jdbg".
  TZVDebugInfoJedy(std::uintptr_t module, const std::string& moduleFile);
  bool IsValid() const override { return scanner_ && scanner_->ValidFormat(); }

 protected:
  TZVOffsetLocation LocateOffset(std::uint64_t offset) const override;
  std::int32_t LineAt(std::uint64_t offset) const override;

 private:
  std::unique_ptr<TZVBinDebugScanner> scanner_;
};

// --- Borland TD32 ------------------------------------------------------------------------------

class TZVTD32InfoScanner final {
 public:
  explicit TZVTD32InfoScanner(std::vector<std::uint8_t> data);
  bool ValidData() const { return valid_; }
  std::string ModuleNameFromAddr(std::uint64_t offset) const;
  std::optional<std::pair<std::string, std::uint64_t>> ProcNameFromAddr(std::uint64_t offset) const;
  std::int32_t LineNumberFromAddr(std::uint64_t offset) const;
  std::string SourceNameFromAddr(std::uint64_t offset) const;

 private:
  struct Range { std::uint64_t Start, Length; std::uint32_t Name; };
  struct Line { std::uint64_t Offset; std::int32_t Number; std::uint32_t Source; };
  std::string Name(std::uint32_t index) const;
  bool Analyse();
  std::vector<std::uint8_t> data_;
  bool valid_ = false;
  std::vector<Range> modules_, procs_;
  std::vector<Line> lines_;
  std::vector<std::uint32_t> sourceNames_;
  std::vector<std::string> names_;
};

class TZVDebugInfoTD32 final : public TZVDebugInfoSource {
 public:
  // Reads `moduleFile` with its extension replaced by ".tds".
  TZVDebugInfoTD32(std::uintptr_t module, const std::string& moduleFile);
  bool IsValid() const override { return scanner_ && scanner_->ValidData(); }

 protected:
  TZVOffsetLocation LocateOffset(std::uint64_t offset) const override;
  std::int32_t LineAt(std::uint64_t offset) const override;

 private:
  std::unique_ptr<TZVTD32InfoScanner> scanner_;
};

// Map file first, then TD32, then JCL; does nothing when `source` is set. True when one is kept.
bool GetDebugInfoSource(std::uintptr_t module, const std::string& moduleFile,
                        std::unique_ptr<TZVDebugInfoSource>& source);

}  // namespace veldorin::crash
