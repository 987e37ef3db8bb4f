// The layout of a module's crash-reporter data (`ZVDATA`): the header, the tagged code-range
// directory, the packed options block, the password verifier and the packed debug data; the
// file-trailer variant; and the units with packed line tables inside the debug data.
// Both directions live here: the readers the registry and the source lookup use, and the writers
// the build tool uses, so the two can never drift apart. Pure functions over caller-owned bytes;
// any thread may call. Every reader is bounded by its input and never raises.
//
// 64-bit note: the layout keeps its 32-bit fields. Code addresses are stored as offsets from the
// module's handle (the start of its first loadable segment), so they fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldorin::crash {

inline constexpr std::uint32_t kModuleDataMagic = 0x100FAB10u;
inline constexpr std::uint32_t kModuleDataMagicOld = 0x000FAB10u;
inline constexpr std::uint16_t kModuleDataVersion = 6020;
// Names of data versions below 500 are XOR-ed with this byte.
inline constexpr std::uint8_t kOldNameScrambleByte = 0x5A;
// The ELF section that carries the data in our modules, and the one with description and version.
inline constexpr const char* kModuleDataSection = "ZVDATA";
inline constexpr const char* kModuleVersionSection = "ZVVERSION";

bool IsValidModuleDataMagic(std::uint32_t magic);
// 600 to 602 are read as 6000 to 6002.
void NormalizeDataVersion(std::uint16_t& version);

// The directory's tag of the code of the reporter's own units, whose locations the source lookup
// hides; one entry per range.
inline constexpr std::uint8_t kReporterCodeTag = 32;

// One entry of the tagged code-range directory.
struct TDataBlock {
  std::uint8_t Tag = 0;
  std::uint32_t Rva = 0;
  std::uint32_t Length = 0;
};

// What the registry needs from the options object while reading a module's data: it reads an
// options stream of a data version and says how many bytes it consumed (nullopt: unreadable).
// Unset, the whole block counts as the options stream (and data below 500, whose options are not
// length-prefixed, then yields no debug data).
using TOptionsStreamReader =
    std::function<std::optional<std::size_t>(std::span<const std::uint8_t> stream, std::uint16_t version)>;

// Asked for the password of protected debug data; attempt 0 is the module's own source, 1 the
// second source (libraries only).
using TPasswordSource = std::function<std::string(int attempt)>;

struct TModuleDataLoad {
  bool IsProgram = true;     // the module is the program itself
  bool Refreshing = false;   // the modules list is being refreshed: no password, no debug data
  TOptionsStreamReader ReadOptions;
  TPasswordSource AskPassword;  // unset: the empty password
};

struct TModuleDataContents {
  bool Found = false;  // a resource or trailer with a valid magic was there
  bool Valid = false;
  std::uint16_t DataVersion = 0;
  std::array<std::uint8_t, 8> BuildDate{};
  std::uint8_t LeakSwitches = 0;
  std::uint8_t SecondSwitch = 0;
  std::vector<TDataBlock> Directory;
  std::vector<std::uint8_t> OptionsStream;  // inflated
  std::string Password;                     // the text entered for the verifier
  std::optional<std::uint32_t> LockedVerifier;  // the verifier no password given has opened
  bool HasDebugData = false;
  std::vector<std::uint8_t> DebugData;
};

// Whether the password deciphers the verifier into a valid magic.
bool PasswordOpens(std::uint32_t verifier, const std::string& password);
// Reads the resource layout (all versions from 0 to 6020).
TModuleDataContents LoadFromResource(std::span<const std::uint8_t> resource, const TModuleDataLoad& how);
// Reads the file-trailer variant from a whole file's bytes.
TModuleDataContents LoadFromTrailer(std::span<const std::uint8_t> file, const TModuleDataLoad& how);
// The version the resource header holds (normalised), 0 when the magic is wrong or it is short.
std::uint16_t ResourceDataVersion(std::span<const std::uint8_t> resource);
bool TrailerPresent(std::span<const std::uint8_t> file);
std::uint16_t TrailerDataVersion(std::span<const std::uint8_t> file);
// The tagged directory of a current resource; empty when the header is not valid.
std::vector<TDataBlock> ReadDataDirectory(std::span<const std::uint8_t> resource);

// --- writers, for the build tool and for tests -------------------------------------------------

struct TModuleDataImage {
  std::uint16_t DataVersion = kModuleDataVersion;
  double BuildDate = 0;  // TDateTime
  std::uint8_t LeakSwitches = 0;
  std::uint8_t SecondSwitch = 0;
  std::vector<TDataBlock> Directory;
  std::vector<std::uint8_t> OptionsStream;  // deflated by PackModuleData
  std::string Password;                     // the verifier is the magic enciphered with it
  std::vector<std::uint8_t> DebugData;      // deflated with its length prefix
};
// The current resource layout (version 6000 and above).
std::vector<std::uint8_t> PackModuleData(const TModuleDataImage& image);
std::vector<std::uint8_t> ZCompress(std::span<const std::uint8_t> data);

// --- debug data: names and line tables ---------------------------------------------------------

// One decoded line-table entry.
struct TLineEntry {
  std::int32_t LineDelta = 0;      // signed 16-bit range
  std::uint32_t AddressDelta = 0;  // 0 .. 65536
  bool ProcedureStart = false;
};

// A bounded little-endian reader over the debug data.
class TByteReader {
 public:
  explicit TByteReader(std::span<const std::uint8_t> data) : data_(data) {}
  bool Read(void* out, std::size_t n);
  bool U8(std::uint8_t& v) { return Read(&v, 1); }
  bool U16(std::uint16_t& v);
  bool U32(std::uint32_t& v);
  bool Skip(std::size_t n);
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return data_.size() - pos_; }
  std::span<const std::uint8_t> Rest() const { return data_.subspan(pos_); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Reads one line-table entry of a data version; false at the end of the input.
bool ReadLineEntry(TByteReader& reader, std::uint16_t version, TLineEntry& entry);
// Appends the shortest encoding of an entry (current data version). LineDelta must fit int16 and
// AddressDelta 0..65536.
void WriteLineEntry(std::vector<std::uint8_t>& out, const TLineEntry& entry);

// The raw parts of a stored name: one part, or two for a qualified name (version 502 on).
struct TRawDebugName {
  std::vector<std::uint8_t> First;
  std::optional<std::vector<std::uint8_t>> Second;
};
bool ReadRawDebugName(TByteReader& reader, std::uint16_t version, TRawDebugName& name);
// Writes a name enciphered with the password, as one part or as Qualifier "." Name. Each part is
// cut to 127 bytes.
void WriteDebugName(std::vector<std::uint8_t>& out, const std::string& qualifier, const std::string& name,
                    const std::string& password);

// A unit of the debug data as the build tool produces it.
struct TDebugUnitImage {
  std::string Name;
  std::uint32_t FirstLine = 0;
  std::uint32_t CodeStart = 0;
  std::uint32_t CodeSize = 0;
  std::vector<std::uint8_t> LineTable;
};
std::vector<std::uint8_t> PackDebugData(const std::vector<TDebugUnitImage>& units, const std::string& password);

}  // namespace veldorin::crash
