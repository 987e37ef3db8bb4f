// External debug-information sources; see EDebug.h.
#include "crash/report/EDebug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldorin::crash {
namespace {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  // Returns nullopt when the file cannot be opened; otherwise returns every byte of the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string WithExtension(const std::string& file, const char* extension) {
  // Replaces the extension; for example, "app.exe" with ".map" gives "app.map".
  return std::filesystem::path(file).replace_extension(extension).string();
}

// The last element of a sorted array whose key is not above `key`.
template <class T, class Key>
const T* LastNotAbove(const std::vector<T>& items, std::uint64_t key, Key keyOf) {
  // upper_bound finds the first item whose key is above `key`, and the step back gives the last
  // one not above it. items must be sorted by keyOf. Example: with keys {0x10, 0x40}, key 0x3F
  // yields the 0x10 item and key 0x0F yields nullptr.
  auto it = std::upper_bound(items.begin(), items.end(), key,
                             [&](std::uint64_t k, const T& item) { return k < keyOf(item); });
  return it == items.begin() ? nullptr : &*(it - 1);
}

}  // namespace

bool TZVDebugInfoSource::GetLocationInfo(std::uintptr_t address, TZVLocationInfo& info) const {
  info = {};
  // Addresses within the first 4096 bytes after the module base are refused.
  if (address < module_ + 4096) return false;
  const std::uint64_t offset = VAFromAddr(address);
  TZVOffsetLocation at = LocateOffset(offset);
  // An empty unit means the offset is unknown to this source, and info stays reset.
  if (at.UnitName.empty()) return false;
  info.Address = address;
  info.UnitName = std::move(at.UnitName);
  info.ProcedureName = std::move(at.ProcedureName);
  info.LineNumber = at.LineNumber;
  info.SourceName = std::move(at.SourceName);
  info.DebugInfo = this;
  info.OffsetFromLineNumber = info.LineNumber - LineAt(offset - at.ProcedureOffset);
  return true;
}

// --- map file -----------------------------------------------------------------------------------

TZVMapScanner::TZVMapScanner(std::string_view text) {
  enum class Section { None, Classes, Segments, ByName, ByValue, Lines } section = Section::None;
  std::istringstream in{std::string(text)};
  std::string row;
  std::uint32_t lineSegment = 0;
  std::uint64_t unitStart = 0, unitEnd = 0;
  std::string source;
  while (std::getline(in, row)) {
    // Rows lose a trailing carriage return, so both line-ending styles parse alike.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    // A section starts at a header row recognised by its words and runs until the next header.
    // Rows of a section the switch does not handle are ignored.
    if (row.find("Start") != std::string::npos && row.find("Length") != std::string::npos &&
        row.find("Name") != std::string::npos && row.find("Class") != std::string::npos) {
      section = Section::Classes;
      continue;
    }
    if (row.find("Detailed") != std::string::npos) { section = Section::Segments; continue; }
    if (row.find("Address") != std::string::npos && row.find("Publics by Name") != std::string::npos) {
      section = Section::ByName;
      continue;
    }
    if (row.find("Address") != std::string::npos && row.find("Publics by Value") != std::string::npos) {
      section = Section::ByValue;
      continue;
    }
    if (const auto at = row.find("Line numbers for"); at != std::string::npos) {
      section = Section::Lines;
      const auto open = row.find('(', at), close = row.find(')', at);
      // The unit name starts 17 characters after "Line numbers for", the length of that phrase
      // with its trailing space. It ends before the "(" that opens the source name.
      const std::size_t nameAt = std::min(row.size(), at + 17);
      const std::string unit =
          row.substr(nameAt, open == std::string::npos || open < nameAt ? std::string::npos : open - nameAt);
      source = open != std::string::npos && close > open ? row.substr(open + 1, close - open - 1) : std::string();
      lineSegment = codeSection_;
      unitStart = 0;
      // With no segment of the same unit, the unit's range covers every offset.
      unitEnd = ~std::uint64_t{0};
      for (const auto& s : segments_)
        if (s.Unit == unit) { unitStart = s.Start; unitEnd = s.Start + s.Length; break; }
      continue;
    }
    unsigned segment = 0;
    unsigned long long offset = 0, length = 0;
    int used = 0;
    switch (section) {
      case Section::Classes:
        // The first segment row whose class column contains "CODE" sets codeSection_, but only
        // while codeSection_ still equals 1.
        if (std::sscanf(row.c_str(), " %x:%llx %llxH %n", &segment, &offset, &length, &used) >= 3 &&
            row.find("CODE", static_cast<std::size_t>(used)) != std::string::npos && codeSection_ == 1)
          codeSection_ = segment;
        break;
      case Section::Segments:
        // Only rows of the code segment with an "M=" field give a unit range. The unit name runs
        // up to the next space.
        if (std::sscanf(row.c_str(), " %x:%llx %llx", &segment, &offset, &length) == 3 && segment == codeSection_) {
          const auto m = row.find("M=");
          if (m == std::string::npos) break;
          std::string unit = row.substr(m + 2);
          unit = unit.substr(0, unit.find(' '));
          segments_.push_back({offset, length, unit});
        }
        break;
      case Section::ByValue:
        // %n stores where the name column starts; trailing spaces are trimmed from the name.
        if (std::sscanf(row.c_str(), " %x:%llx %n", &segment, &offset, &used) == 2 && segment == codeSection_ && used > 0) {
          std::string name = row.substr(static_cast<std::size_t>(used));
          while (!name.empty() && name.back() == ' ') name.pop_back();
          if (!name.empty()) publics_.push_back({offset, name});
        }
        break;
      case Section::Lines: {
        std::istringstream pairs(row);
        std::string number, address;
        // Each row holds "line segment:offset" pairs. Parsing stops at the first token that is not
        // such a pair.
        while (pairs >> number >> address) {
          int line = 0;
          if (std::sscanf(number.c_str(), "%d", &line) != 1 ||
              std::sscanf(address.c_str(), "%x:%llx", &segment, &offset) != 2)
            break;
          // Pairs outside the code segment or outside the unit's range are counted in dropped_,
          // not kept.
          if (segment != lineSegment || offset < unitStart || offset >= unitEnd) {
            ++dropped_;
            continue;
          }
          lines_.push_back({offset, line});
          // A source entry is added only when the source name differs from the last one added, so
          // one entry marks where each source begins.
          if (sources_.empty() || sources_.back().Name != source) sources_.push_back({offset, source});
        }
        break;
      }
      default:
        break;
    }
  }
  auto byAddress = [](const auto& a, const auto& b) { return a.Address < b.Address; };
  // stable_sort keeps file order among equal addresses, so LastNotAbove returns the last-listed of
  // them.
  std::stable_sort(segments_.begin(), segments_.end(), [](const Segment& a, const Segment& b) { return a.Start < b.Start; });
  std::stable_sort(publics_.begin(), publics_.end(), byAddress);
  std::stable_sort(lines_.begin(), lines_.end(), byAddress);
  std::stable_sort(sources_.begin(), sources_.end(), byAddress);
}

std::string TZVMapScanner::UnitAt(std::uint64_t offset) const {
  const Segment* s = LastNotAbove(segments_, offset, [](const Segment& x) { return x.Start; });
  // The offset must fall inside the segment found; a gap between segments gives an empty unit.
  return s && offset < s->Start + s->Length ? s->Unit : std::string();
}

std::optional<std::pair<std::string, std::uint64_t>> TZVMapScanner::ProcedureAt(std::uint64_t offset) const {
  const Public* p = LastNotAbove(publics_, offset, [](const Public& x) { return x.Address; });
  if (!p) return std::nullopt;
  // The nearest public at or below the offset is taken with no upper bound, and the distance from
  // it becomes the procedure offset.
  return std::make_pair(p->Name, offset - p->Address);
}

std::int32_t TZVMapScanner::LineAt(std::uint64_t offset) const {
  const Line* l = LastNotAbove(lines_, offset, [](const Line& x) { return x.Address; });
  return l ? l->Number : 0;
}

std::string TZVMapScanner::SourceAt(std::uint64_t offset) const {
  const Source* s = LastNotAbove(sources_, offset, [](const Source& x) { return x.Address; });
  return s ? s->Name : std::string();
}

TZVDebugInfoMap::TZVDebugInfoMap(std::uintptr_t module, const std::string& moduleFile) : TZVDebugInfoSource(module) {
  // scanner_ stays null when the .map file cannot be read. LocateOffset and LineAt dereference it,
  // so they assume a scanner exists.
  if (const auto bytes = ReadWholeFile(WithExtension(moduleFile, ".map")))
    scanner_ = std::make_unique<TZVMapScanner>(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

TZVOffsetLocation TZVDebugInfoMap::LocateOffset(std::uint64_t offset) const {
  TZVOffsetLocation at;
  at.UnitName = scanner_->UnitAt(offset);
  if (at.UnitName.empty()) return at;
  if (const auto proc = scanner_->ProcedureAt(offset)) std::tie(at.ProcedureName, at.ProcedureOffset) = *proc;
  at.LineNumber = scanner_->LineAt(offset);
  at.SourceName = scanner_->SourceAt(offset);
  return at;
}

std::int32_t TZVDebugInfoMap::LineAt(std::uint64_t offset) const { return scanner_->LineAt(offset); }

// --- JCL binary debug data ---------------------------------------------------------------------

namespace {
constexpr std::uint32_t kJdbgSignature = 0x4742444A;  // "JDBG"
constexpr std::size_t kJdbgHeaderSize = 34;           // signature, version, seven offsets, flag
constexpr std::int32_t kJdbgEnd = 0x7FFFFFFF;

// A 7-bit variable-length value; false past the end.
bool ReadJclValue(const std::vector<std::uint8_t>& data, std::size_t& pos, std::int32_t& value) {
  // Seven bits per byte, low bits first; a set high bit means another byte follows. Example: 0x85
  // 0x01 gives 5 | 1 << 7 = 133. A value longer than five bytes, or one cut off at the end of the
  // data, fails.
  std::uint32_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= data.size()) return false;
    const std::uint8_t b = data[pos++];
    v |= std::uint32_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) {
      value = static_cast<std::int32_t>(v);
      return true;
    }
  }
  return false;
}
}  // namespace

std::string DecodeJclName(const std::uint8_t* p, std::size_t size) {
  std::string name;
  // Each leading 2 adds an at sign; a corrupt file may hold any number of them, so they are
  // taken in a loop, within the 255 characters of a name.
  while (size > 0 && p[0] == 2 && name.size() < 255) {
    name += '@';
    ++p;
    --size;
  }
  if (size == 0 || name.size() >= 255) return name;
  if (p[0] == 1) {
    // Each byte up to a 0 or the end is XORed with 0xAA, except a byte equal to 0xAA, which is
    // kept as it is.
    for (std::size_t i = 1; i < size && p[i] != 0 && name.size() < 255; ++i)
      name += static_cast<char>(p[i] == 0xAA ? p[i] : p[i] ^ 0xAA);
    return name;
  }
  // Four 6-bit codes in every three bytes, least significant bits first.
  std::uint32_t bits = 0;
  int count = 0;
  // A new byte enters above the bits still held whenever fewer than six remain. Codes 1 to 10 map
  // to '0' to '9', 11 to 36 to 'A' to 'Z', 37 to 62 to 'a' to 'z', and 63 to '_'; code 0 ends the
  // name. Example: a first byte 0x0B yields code 11, 'A'.
  for (std::size_t i = 0; i < size && name.size() < 255;) {
    if (count < 6) {
      bits |= std::uint32_t{p[i++]} << count;
      count += 8;
    }
    while (count >= 6 && name.size() < 255) {
      const std::uint32_t code = bits & 63;
      bits >>= 6;
      count -= 6;
      if (code == 0) return name;
      if (code <= 10) name += static_cast<char>('0' + code - 1);
      else if (code <= 36) name += static_cast<char>('A' + code - 11);
      else if (code <= 62) name += static_cast<char>('a' + code - 37);
      else name += '_';
    }
  }
  return name;
}

TZVBinDebugScanner::TZVBinDebugScanner(std::vector<std::uint8_t> data) : data_(std::move(data)) {
  if (data_.size() < kJdbgHeaderSize) return;
  std::uint32_t signature = 0;
  std::memcpy(&signature, data_.data(), 4);
  if (signature != kJdbgSignature) return;
  // Five int32 offsets are read starting at byte 5. Each must point inside the data, or valid_
  // stays false and the tables stay unset.
  std::int32_t offsets[5];
  std::memcpy(offsets, data_.data() + 5, sizeof offsets);
  for (std::int32_t o : offsets)
    if (o < 0 || static_cast<std::size_t>(o) >= data_.size()) return;
  units_ = offsets[0];
  sources_ = offsets[1];
  symbols_ = offsets[2];
  lines_ = offsets[3];
  words_ = offsets[4];
  valid_ = true;
  // Only the line table is decoded once and kept; the unit, symbol and source tables are decoded
  // again on each lookup.
  for (const auto& e : ReadTable(lines_)) lineTable_.push_back(e);
}

std::vector<TZVBinDebugScanner::Entry> TZVBinDebugScanner::ReadTable(std::int32_t offset) const {
  std::vector<Entry> entries;
  std::size_t pos = static_cast<std::size_t>(offset);
  std::uint32_t address = 0, value = 0;
  entries.reserve(64);
  for (;;) {
    std::int32_t da = 0, dv = 0;
    // Entries are delta pairs accumulated into address and value. Example: deltas (0x10, 3) and
    // (0x20, 2) give entries (0x10, 3) and (0x30, 5). The table ends at the kJdbgEnd marker or
    // where the data runs out.
    if (!ReadJclValue(data_, pos, da) || da == kJdbgEnd || !ReadJclValue(data_, pos, dv)) break;
    address += static_cast<std::uint32_t>(da);
    value += static_cast<std::uint32_t>(dv);
    entries.push_back({address, value});
  }
  return entries;
}

std::string TZVBinDebugScanner::NameAt(std::uint32_t offset) const {
  // The sum is formed in 64 bits so it cannot wrap before the bounds check. Names lie at words_
  // plus the entry's value.
  const std::uint64_t at = std::uint64_t{static_cast<std::uint32_t>(words_)} + offset;
  if (at >= data_.size()) return {};
  return DecodeJclName(data_.data() + at, data_.size() - at);
}

std::string TZVBinDebugScanner::ModuleNameFromAddr(std::uint64_t offset) const {
  const auto table = ReadTable(units_);
  const Entry* e = LastNotAbove(table, offset, [](const Entry& x) { return x.Address; });
  return e ? NameAt(e->Value) : std::string();
}

std::optional<std::pair<std::string, std::uint64_t>> TZVBinDebugScanner::ProcNameFromAddr(std::uint64_t offset) const {
  const auto table = ReadTable(symbols_);
  const Entry* e = LastNotAbove(table, offset, [](const Entry& x) { return x.Address; });
  if (!e) return std::nullopt;
  return std::make_pair(NameAt(e->Value), offset - e->Address);
}

std::int32_t TZVBinDebugScanner::LineNumberFromAddr(std::uint64_t offset) const {
  const Entry* e = LastNotAbove(lineTable_, offset, [](const Entry& x) { return x.Address; });
  return e ? static_cast<std::int32_t>(e->Value) : 0;
}

std::string TZVBinDebugScanner::SourceNameFromAddr(std::uint64_t offset) const {
  const auto table = ReadTable(sources_);
  const Entry* e = LastNotAbove(table, offset, [](const Entry& x) { return x.Address; });
  return e ? NameAt(e->Value) : std::string();
}

// Unit, procedure, line and source of an offset, by any scanner with the four lookups.
template <typename Scanner>
TZVOffsetLocation LocateWith(const Scanner& scanner, std::uint64_t offset) {
  TZVOffsetLocation at;
  // An empty unit ends the lookup, leaving procedure, line and source unset.
  at.UnitName = scanner.ModuleNameFromAddr(offset);
  if (at.UnitName.empty()) return at;
  if (const auto proc = scanner.ProcNameFromAddr(offset)) std::tie(at.ProcedureName, at.ProcedureOffset) = *proc;
  at.LineNumber = scanner.LineNumberFromAddr(offset);
  at.SourceName = scanner.SourceNameFromAddr(offset);
  return at;
}

TZVDebugInfoJedy::TZVDebugInfoJedy(std::uintptr_t module, const std::string& moduleFile) : TZVDebugInfoSource(module) {
  if (auto bytes = ReadWholeFile(WithExtension(moduleFile, ".jdbg")))
    scanner_ = std::make_unique<TZVBinDebugScanner>(std::move(*bytes));
}

TZVOffsetLocation TZVDebugInfoJedy::LocateOffset(std::uint64_t offset) const { return LocateWith(*scanner_, offset); }

std::int32_t TZVDebugInfoJedy::LineAt(std::uint64_t offset) const { return scanner_->LineNumberFromAddr(offset); }

// --- TD32 ---------------------------------------------------------------------------------------

namespace {
class TSpanReader {
 public:
  // end is clamped to the data size, so later reads cannot pass the buffer even when a caller's
  // range is too long.
  TSpanReader(const std::vector<std::uint8_t>& data, std::size_t start, std::size_t end)
      : data_(data), pos_(start), end_(std::min(end, data.size())) {}
  template <class T>
  bool Get(T& v) {
    // When fewer than sizeof(T) bytes remain, Get returns false and leaves the position unchanged.
    if (pos_ > end_ || end_ - pos_ < sizeof(T)) return false;
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool Seek(std::size_t p) {
    // Seeking exactly to end is allowed; further reads then fail.
    if (p > end_) return false;
    pos_ = p;
    return true;
  }
  std::size_t pos() const { return pos_; }
  std::size_t end() const { return end_; }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t pos_, end_;
};

constexpr std::uint16_t kSstModule = 0x120, kSstAlignSym = 0x125, kSstSrcModule = 0x127, kSstNames = 0x130;
constexpr std::uint16_t kLocalProc = 0x204, kGlobalProc = 0x205;
}  // namespace

TZVTD32InfoScanner::TZVTD32InfoScanner(std::vector<std::uint8_t> data) : data_(std::move(data)) { valid_ = Analyse(); }

bool TZVTD32InfoScanner::Analyse() {
  // The data must begin with "FB09" or "FB0A", followed by the 32-bit offset of the subsection
  // directory.
  if (data_.size() < 9 || (std::memcmp(data_.data(), "FB09", 4) != 0 && std::memcmp(data_.data(), "FB0A", 4) != 0))
    return false;
  std::uint32_t dirOffset = 0;
  std::memcpy(&dirOffset, data_.data() + 4, 4);
  TSpanReader dir(data_, dirOffset, data_.size());
  std::uint16_t headerSize = 0, entrySize = 0;
  std::uint32_t count = 0;
  // The directory gives its header size, a 12-byte entry size and an entry count. The count may
  // not exceed size / 12, which bounds the loop even for a corrupt count.
  if (dirOffset >= data_.size() || !dir.Get(headerSize) || !dir.Get(entrySize) || !dir.Get(count) ||
      entrySize != 12 || headerSize < 8 || !dir.Seek(dirOffset + headerSize) || count > data_.size() / 12)
    return false;
  struct Sub { std::uint16_t Kind, Module; std::uint32_t Offset, Size; };
  std::vector<Sub> subs;
  for (std::uint32_t i = 0; i < count; ++i) {
    Sub s{};
    if (!dir.Get(s.Kind) || !dir.Get(s.Module) || !dir.Get(s.Offset) || !dir.Get(s.Size)) return false;
    // Subsections that reach past the data are skipped, and the others are still read.
    if (s.Offset > data_.size() || s.Size > data_.size() - s.Offset) continue;
    subs.push_back(s);
  }
  for (const auto& s : subs) {
    TSpanReader r(data_, s.Offset, std::size_t{s.Offset} + s.Size);
    switch (s.Kind) {
      case kSstNames: {
        std::uint32_t n = 0;
        if (!r.Get(n)) break;
        for (std::uint32_t i = 0; i < n; ++i) {
          std::uint8_t length = 0;
          // Each name is a length byte and that many characters, plus one more byte that the Seek
          // skips. Names are kept in file order, and Name uses a 1-based index into them.
          if (!r.Get(length) || r.end() - r.pos() < std::size_t{length} + 1u) break;
          names_.emplace_back(reinterpret_cast<const char*>(data_.data() + r.pos()), length);
          r.Seek(r.pos() + length + 1);
        }
        break;
      }
      case kSstModule: {
        std::uint16_t overlay = 0, lib = 0, segments = 0, style = 0;
        std::uint32_t name = 0;
        if (!r.Get(overlay) || !r.Get(lib) || !r.Get(segments) || !r.Get(style) || !r.Get(name)) break;
        for (std::uint16_t i = 0; i < segments; ++i) {
          std::uint16_t seg = 0, flags = 0;
          std::uint32_t offset = 0, size = 0;
          if (!r.Get(seg) || !r.Get(flags) || !r.Get(offset) || !r.Get(size)) break;
          // Every segment of a module becomes one range, and all ranges of the module carry its
          // name index.
          modules_.push_back({offset, size, name});
        }
        break;
      }
      case kSstAlignSym: {
        std::uint32_t signature = 0;
        // A four-byte signature precedes the records. Each record's length counts the bytes after
        // the length field, so the next record starts at start + 2 + length.
        r.Get(signature);
        for (;;) {
          const std::size_t start = r.pos();
          std::uint16_t length = 0, kind = 0;
          // A length below 2 cannot hold the kind field and ends the record list.
          if (!r.Get(length) || length < 2 || !r.Get(kind)) break;
          if (kind == kLocalProc || kind == kGlobalProc) {
            std::uint32_t parent = 0, end = 0, next = 0, size = 0, dbgStart = 0, dbgEnd = 0, offset = 0, type = 0, name = 0;
            std::uint16_t segment = 0, pad = 0;
            if (r.Get(parent) && r.Get(end) && r.Get(next) && r.Get(size) && r.Get(dbgStart) && r.Get(dbgEnd) &&
                r.Get(offset) && r.Get(segment) && r.Get(pad) && r.Get(type) && r.Get(name))
              procs_.push_back({offset, size, name});
          }
          // Other record kinds (data, labels, constants, types...) name nothing a location needs.
          if (!r.Seek(start + 2 + length)) break;
        }
        break;
      }
      case kSstSrcModule: {
        std::uint16_t files = 0, segs = 0;
        if (!r.Get(files) || !r.Get(segs)) break;
        // Each file offset is counted from the subsection's start. A truncated table leaves the
        // missing offsets at 0.
        std::vector<std::uint32_t> fileOffsets(files);
        for (auto& f : fileOffsets) r.Get(f);
        for (std::uint32_t fileOffset : fileOffsets) {
          TSpanReader f(data_, std::size_t{s.Offset} + fileOffset, std::size_t{s.Offset} + s.Size);
          std::uint16_t fileSegs = 0, pad = 0;
          if (!f.Get(fileSegs) || !f.Get(pad)) continue;
          std::vector<std::uint32_t> blocks(fileSegs);
          for (auto& b : blocks) f.Get(b);
          // These pairs are read only to move past them to the file's name index.
          for (std::uint16_t i = 0; i < fileSegs; ++i) {
            std::uint32_t a = 0, b = 0;
            f.Get(a);
            f.Get(b);
          }
          std::uint32_t name = 0;
          if (!f.Get(name)) continue;
          // Lines refer to their file by this position in sourceNames_, which holds the file's
          // name index.
          const auto source = static_cast<std::uint32_t>(sourceNames_.size());
          sourceNames_.push_back(name);
          for (std::uint32_t block : blocks) {
            TSpanReader l(data_, std::size_t{s.Offset} + block, std::size_t{s.Offset} + s.Size);
            std::uint16_t seg = 0, pairs = 0;
            if (!l.Get(seg) || !l.Get(pairs)) continue;
            // A block holds all its offsets first and then the line numbers. A pair is kept only
            // when the whole offset array read.
            std::vector<std::uint32_t> offsets(pairs);
            bool ok = true;
            for (auto& o : offsets) ok = ok && l.Get(o);
            for (std::uint16_t i = 0; ok && i < pairs; ++i) {
              std::uint16_t line = 0;
              if (!l.Get(line)) break;
              lines_.push_back({offsets[i], line, source});
            }
          }
        }
        break;
      }
      default:
        break;
    }
  }
  auto byStart = [](const Range& a, const Range& b) { return a.Start < b.Start; };
  std::stable_sort(modules_.begin(), modules_.end(), byStart);
  std::stable_sort(procs_.begin(), procs_.end(), byStart);
  std::stable_sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) { return a.Offset < b.Offset; });
  // The data counts as valid only when it yields at least one module range or procedure range.
  return !modules_.empty() || !procs_.empty();
}

std::string TZVTD32InfoScanner::Name(std::uint32_t index) const {
  // Index 0, or an index past the name table, gives an empty name.
  return index >= 1 && index <= names_.size() ? names_[index - 1] : std::string();
}

std::string TZVTD32InfoScanner::ModuleNameFromAddr(std::uint64_t offset) const {
  const Range* m = LastNotAbove(modules_, offset, [](const Range& x) { return x.Start; });
  // The offset must lie inside the nearest module range; otherwise the unit name is empty.
  return m && offset < m->Start + m->Length ? Name(m->Name) : std::string();
}

std::optional<std::pair<std::string, std::uint64_t>> TZVTD32InfoScanner::ProcNameFromAddr(std::uint64_t offset) const {
  const Range* p = LastNotAbove(procs_, offset, [](const Range& x) { return x.Start; });
  // Unlike the map scanner, this requires the offset to lie within the procedure's size.
  if (!p || offset >= p->Start + p->Length) return std::nullopt;
  return std::make_pair(Name(p->Name), offset - p->Start);
}

std::int32_t TZVTD32InfoScanner::LineNumberFromAddr(std::uint64_t offset) const {
  const Line* l = LastNotAbove(lines_, offset, [](const Line& x) { return x.Offset; });
  return l ? l->Number : 0;
}

std::string TZVTD32InfoScanner::SourceNameFromAddr(std::uint64_t offset) const {
  const Line* l = LastNotAbove(lines_, offset, [](const Line& x) { return x.Offset; });
  // The source is that of the nearest line entry at or below the offset.
  return l && l->Source < sourceNames_.size() ? Name(sourceNames_[l->Source]) : std::string();
}

TZVDebugInfoTD32::TZVDebugInfoTD32(std::uintptr_t module, const std::string& moduleFile) : TZVDebugInfoSource(module) {
  if (auto bytes = ReadWholeFile(WithExtension(moduleFile, ".tds")))
    scanner_ = std::make_unique<TZVTD32InfoScanner>(std::move(*bytes));
}

TZVOffsetLocation TZVDebugInfoTD32::LocateOffset(std::uint64_t offset) const { return LocateWith(*scanner_, offset); }

std::int32_t TZVDebugInfoTD32::LineAt(std::uint64_t offset) const { return scanner_->LineNumberFromAddr(offset); }

bool GetDebugInfoSource(std::uintptr_t module, const std::string& moduleFile, std::unique_ptr<TZVDebugInfoSource>& source) {
  // A source already present is kept as it is.
  if (source) return true;
  // The map file is tried first, then TD32 data, then JCL data, and the first one valid is kept.
  // When none is valid, source stays empty and the result is false.
  std::unique_ptr<TZVDebugInfoSource> candidate = std::make_unique<TZVDebugInfoMap>(module, moduleFile);
  if (!candidate->IsValid()) candidate = std::make_unique<TZVDebugInfoTD32>(module, moduleFile);
  if (!candidate->IsValid()) candidate = std::make_unique<TZVDebugInfoJedy>(module, moduleFile);
  if (!candidate->IsValid()) return false;
  source = std::move(candidate);
  return true;
}

}  // namespace veldorin::crash
