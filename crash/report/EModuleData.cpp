// Layout of a module's crash-reporter data; see EModuleData.h.
#include "crash/report/EModuleData.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "crash/report/EEncrypt.h"
#include "crash/report/EZLib.h"

namespace veldorin::crash {
namespace {

// Assembles four bytes as little-endian whatever the host order: bytes 10 20 30 40 give
// 0x40302010.
std::uint32_t LoadLE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Turns a decompression failure into nullopt, so the readers report invalid data instead of
// raising.
std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> data) {
  try {
    return ZDecompress(data.data(), data.size());
  } catch (const EZLibError&) {
    return std::nullopt;
  }
}


// Without a password source every attempt gets the empty password.
std::string Ask(const TModuleDataLoad& how, int attempt) { return how.AskPassword ? how.AskPassword(attempt) : ""; }

// Reads the options from the start of `stream`; returns how many bytes they took.
std::optional<std::size_t> ReadOptions(std::span<const std::uint8_t> stream, std::uint16_t version,
                                       const TModuleDataLoad& how) {
  if (!how.ReadOptions) return std::nullopt;
  const auto used = how.ReadOptions(stream, version);
  // A reader that claims more bytes than the stream holds counts as unreadable, so later offsets
  // built from its count stay inside the data.
  if (used && *used > stream.size()) return std::nullopt;
  return used;
}

// u32 length and that many bytes; false when the data is shorter than it says.
bool ReadDebugBlock(TByteReader& r, TModuleDataContents& out) {
  std::uint32_t length = 0;
  // The length is checked against the bytes left before any copy, so the assign below stays within
  // the input.
  if (!r.U32(length) || length > r.Remaining()) return false;
  const auto rest = r.Rest();
  out.DebugData.assign(rest.begin(), rest.begin() + length);
  out.HasDebugData = true;
  return true;
}

// The version and build date that open both layouts; false when the data is short or too new.
bool ReadVersionAndDate(TByteReader& r, TModuleDataContents& out) {
  std::uint16_t version = 0;
  if (!r.U16(version) || !r.Read(out.BuildDate.data(), 8)) return false;
  // The version is normalised before the check, so 601 becomes 6001 and is compared as such.
  NormalizeDataVersion(version);
  out.DataVersion = version;
  // DataVersion is stored even when the version is too new; callers then see Found set with Valid
  // still false.
  return version <= kModuleDataVersion;
}

// Options that are not length-prefixed, then the debug block. Without the options reader the
// options' end, and so the debug data, cannot be found.
void ReadOptionsThenDebugBlock(std::span<const std::uint8_t> data, std::uint16_t version, const TModuleDataLoad& how,
                               TModuleDataContents& out) {
  const auto used = ReadOptions(data, version, how);
  // Without a count, the whole block becomes the options stream.
  out.OptionsStream.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used.value_or(data.size())));
  // No debug block is read when refreshing, or when the options' end is unknown.
  if (!used || how.Refreshing) return;
  TByteReader r(data.subspan(*used));
  ReadDebugBlock(r, out);
}

}  // namespace

bool PasswordOpens(std::uint32_t verifier, const std::string& password) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &verifier, 4);
  // The four verifier bytes are deciphered in place; the result opens only when it reads as either
  // magic.
  TCipher(password).DecryptBuffer(bytes, bytes, 4);
  return IsValidModuleDataMagic(LoadLE32(bytes));
}

bool IsValidModuleDataMagic(std::uint32_t magic) { return magic == kModuleDataMagic || magic == kModuleDataMagicOld; }

void NormalizeDataVersion(std::uint16_t& version) {
  // Only 600, 601 and 602 change: 602 % 600 + 6000 = 6002.
  if (version >= 600 && version <= 602) version = static_cast<std::uint16_t>(version % 600 + 6000);
}

bool TByteReader::Read(void* out, std::size_t n) {
  if (n > Remaining()) return false;
  // A zero-length read skips the copy. On failure the position does not move.
  if (n) std::memcpy(out, data_.data() + pos_, n);
  pos_ += n;
  return true;
}

bool TByteReader::U16(std::uint16_t& v) {
  std::uint8_t b[2];
  if (!Read(b, 2)) return false;
  v = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool TByteReader::U32(std::uint32_t& v) {
  std::uint8_t b[4];
  if (!Read(b, 4)) return false;
  v = LoadLE32(b);
  return true;
}

bool TByteReader::Skip(std::size_t n) {
  if (n > Remaining()) return false;
  pos_ += n;
  return true;
}

std::uint16_t ResourceDataVersion(std::span<const std::uint8_t> resource) {
  // The version is the u16 right after the four magic bytes, at offsets 4 and 5.
  if (resource.size() < 6 || !IsValidModuleDataMagic(LoadLE32(resource.data()))) return 0;
  std::uint16_t v = static_cast<std::uint16_t>(resource[4] | resource[5] << 8);
  NormalizeDataVersion(v);
  return v;
}

TModuleDataContents LoadFromResource(std::span<const std::uint8_t> resource, const TModuleDataLoad& how) {
  TModuleDataContents out;
  TByteReader r(resource);
  std::uint32_t magic = 0;
  if (!r.U32(magic) || !IsValidModuleDataMagic(magic)) return out;
  // Found is set as soon as the magic matches, before the version is known to be readable.
  out.Found = true;
  if (!ReadVersionAndDate(r, out)) return out;
  const std::uint16_t version = out.DataVersion;
  out.Valid = true;
  // Layouts from 6000 on carry the two switch bytes right after the build date.
  if (version >= 6000 && (!r.U8(out.LeakSwitches) || !r.U8(out.SecondSwitch))) {
    out.Valid = false;
    return out;
  }

  if (version >= 500) {
    std::uint32_t n = 0, c = 0;
    if (!r.U32(n) || n > r.Remaining()) return out.Valid = false, out;
    // The directory is n bytes of 9-byte entries (tag, offset, length). Trailing bytes short of a
    // full entry are skipped: n = 20 yields two entries.
    for (std::uint32_t i = 0; i + 9 <= n; i += 9) {
      TByteReader e(r.Rest().subspan(i, 9));
      TDataBlock b;
      e.U8(b.Tag);
      e.U32(b.Rva);
      e.U32(b.Length);
      out.Directory.push_back(b);
    }
    // Skip always succeeds here, since n was checked against Remaining above.
    r.Skip(n);
    if (!r.U32(c) || c > r.Remaining()) return out.Valid = false, out;
    auto options = Inflate(r.Rest().subspan(0, c));
    r.Skip(c);
    if (!options || options->empty()) return out.Valid = false, out;
    out.OptionsStream = std::move(*options);
    // The options stream is handed to the reader here only so it can take the options; its byte
    // count is not needed in this layout.
    ReadOptions(out.OptionsStream, version, how);
    if (!how.Refreshing) {
      std::uint32_t verifier = 0;
      if (!r.U32(verifier)) return out.Valid = false, out;
      // Attempt 0 is the module's own password. A library whose first attempt fails gets a second
      // attempt. The verifier that neither password opened is kept in LockedVerifier.
      out.Password = Ask(how, 0);
      out.Valid = PasswordOpens(verifier, out.Password);
      if (!out.Valid && !how.IsProgram) {
        out.Password = Ask(how, 1);
        out.Valid = PasswordOpens(verifier, out.Password);
      }
      if (!out.Valid) out.LockedVerifier = verifier;
    } else {
      // When refreshing, the verifier is stepped over without asking for a password.
      r.Skip(4);
    }
  }
  if (!out.Valid) return out;
  // When refreshing, a layout from 500 on stops before the debug data.
  if (version >= 500 && how.Refreshing) return out;

  std::vector<std::uint8_t> rest;
  // From 450 on, everything after the header is one deflated stream. Earlier versions store it as
  // it is.
  if (version >= 450) {
    auto inflated = Inflate(r.Rest());
    if (!inflated) return out.Valid = false, out;
    rest = std::move(*inflated);
  } else {
    rest.assign(r.Rest().begin(), r.Rest().end());
  }
  // Below 500, the options come first in the remaining bytes, with no length prefix. From 500 on,
  // they were already read, and only the length-prefixed debug block remains.
  if (version < 500) {
    ReadOptionsThenDebugBlock(rest, version, how, out);
  } else {
    TByteReader d(rest);
    ReadDebugBlock(d, out);
  }
  return out;
}

std::vector<TDataBlock> ReadDataDirectory(std::span<const std::uint8_t> resource) {
  std::vector<TDataBlock> blocks;
  const std::uint16_t version = ResourceDataVersion(resource);
  if (version < 500 || version > kModuleDataVersion) return blocks;
  TByteReader r(resource);
  std::uint32_t n = 0;
  // The directory length follows magic 4, version 2 and date 8, which is 14 bytes. From 6000 on,
  // the two switch bytes follow as well, making 16.
  if (!r.Skip(version >= 6000 ? 16 : 14) || !r.U32(n) || n > r.Remaining()) return blocks;
  for (std::uint32_t i = 0; i + 9 <= n; i += 9) {
    TDataBlock b;
    // Each read is within the n bytes already checked against Remaining, so none of them can fail.
    r.U8(b.Tag);
    r.U32(b.Rva);
    r.U32(b.Length);
    blocks.push_back(b);
  }
  return blocks;
}

namespace {
// The block of the trailer variant: the L bytes before the final L and magic.
std::optional<std::span<const std::uint8_t>> TrailerBlock(std::span<const std::uint8_t> file) {
  // The variant ends with the block, a u32 length, then the u32 magic. Without the magic at the
  // very end there is no trailer.
  if (file.size() < 8 || !IsValidModuleDataMagic(LoadLE32(file.data() + file.size() - 4))) return std::nullopt;
  const std::uint32_t length = LoadLE32(file.data() + file.size() - 8);
  // A length longer than the file yields an empty block: the trailer then counts as present, but
  // TrailerDataVersion returns 0.
  if (length > file.size() - 8) return std::span<const std::uint8_t>{};
  return file.subspan(file.size() - 8 - length, length);
}
}  // namespace

bool TrailerPresent(std::span<const std::uint8_t> file) { return TrailerBlock(file).has_value(); }

std::uint16_t TrailerDataVersion(std::span<const std::uint8_t> file) {
  const auto block = TrailerBlock(file);
  if (!block || block->size() < 2) return 0;
  std::uint16_t v = static_cast<std::uint16_t>((*block)[0] | (*block)[1] << 8);
  NormalizeDataVersion(v);
  return v;
}

TModuleDataContents LoadFromTrailer(std::span<const std::uint8_t> file, const TModuleDataLoad& how) {
  TModuleDataContents out;
  const auto block = TrailerBlock(file);
  if (!block) return out;
  out.Found = true;
  TByteReader r(*block);
  if (!ReadVersionAndDate(r, out)) return out;
  out.Valid = true;
  // The trailer block has no directory, compression or verifier. After version and date come the
  // options and then the debug block, as in data below 500.
  ReadOptionsThenDebugBlock(r.Rest(), out.DataVersion, how, out);
  return out;
}

std::vector<std::uint8_t> ZCompress(std::span<const std::uint8_t> data) {
  // compressBound gives the worst-case size; the buffer is then cut to what compress2 wrote.
  uLongf size = compressBound(data.size());
  std::vector<std::uint8_t> out(size);
  CheckZError(compress2(out.data(), &size, data.data(), data.size(), Z_BEST_COMPRESSION));
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> PackModuleData(const TModuleDataImage& image) {
  std::vector<std::uint8_t> out;
  PutU32(out, kModuleDataMagic);
  PutU16(out, image.DataVersion);
  std::uint8_t date[8];
  // BuildDate is written as the eight raw bytes of the double, which ReadVersionAndDate copies
  // into the array.
  std::memcpy(date, &image.BuildDate, 8);
  PutBytes(out, date);
  out.push_back(image.LeakSwitches);
  out.push_back(image.SecondSwitch);
  // The directory size is written in bytes, 9 per entry, which is the n that LoadFromResource and
  // ReadDataDirectory read.
  PutU32(out, static_cast<std::uint32_t>(image.Directory.size() * 9));
  for (const auto& b : image.Directory) {
    out.push_back(b.Tag);
    PutU32(out, b.Rva);
    PutU32(out, b.Length);
  }
  const auto options = ZCompress(image.OptionsStream);
  PutU32(out, static_cast<std::uint32_t>(options.size()));
  PutBytes(out, options);
  std::vector<std::uint8_t> verifier;
  PutU32(verifier, kModuleDataMagic);
  // The verifier is the little-endian magic enciphered with the password; PasswordOpens reverses
  // this.
  TCipher(image.Password).EncryptBuffer(verifier.data(), verifier.data(), 4);
  PutBytes(out, verifier);
  std::vector<std::uint8_t> debug;
  PutU32(debug, static_cast<std::uint32_t>(image.DebugData.size()));
  PutBytes(debug, image.DebugData);
  // The length prefix is deflated together with the data, because the reader inflates the whole
  // rest before reading the length.
  PutBytes(out, ZCompress(debug));
  return out;
}

bool ReadLineEntry(TByteReader& r, std::uint16_t version, TLineEntry& e) {
  std::uint8_t b = 0;
  if (!r.U8(b)) return false;
  e = {};
  if ((b & 1) == 0) {
    e.LineDelta = ((b >> 6) & 3) + 1;
    e.AddressDelta = ((b >> 1) & 31) + 1;
    return true;
  }
  // Bits 0 set and 1 clear mean a one-byte procedure start: line minus 1 in bits 5-7, address
  // minus 1 in bits 2-4.
  if ((b & 2) == 0) {
    e.LineDelta = ((b >> 5) & 7) + 1;
    e.AddressDelta = ((b >> 2) & 7) + 1;
    e.ProcedureStart = true;
    return true;
  }
  e.ProcedureStart = (b & 4) != 0;
  std::uint32_t lineMinus1 = 0;
  // Bits 0 and 1 set with bit 3 clear mean a two-byte entry. Bit 2 is the procedure flag, bits
  // 11-15 hold line minus 1 and bits 4-10 address minus 1.
  if ((b & 8) == 0) {
    std::uint8_t hi = 0;
    if (!r.U8(hi)) return false;
    const std::uint16_t w = static_cast<std::uint16_t>(b | hi << 8);
    e.LineDelta = (w >> 11) + 1;
    e.AddressDelta = ((w >> 4) & 127) + 1;
    return true;
  }
  std::uint8_t more[3];
  if (!r.Read(more, 3)) return false;
  const std::uint32_t d = b | std::uint32_t{more[0]} << 8 | std::uint32_t{more[1]} << 16 | std::uint32_t{more[2]} << 24;
  const std::uint32_t x = d >> 4;
  // In the four-byte form, x holds line minus 1 in its low 16 bits and address minus 1 in its high
  // 12 bits. The value 0x0FFEFFFE marks an escape from 423 on, with a u16 line minus 1 and a u16
  // address minus 1 following.
  if (x == 0x0FFEFFFEu && version >= 423) {
    std::uint16_t line = 0, address = 0;
    if (!r.U16(line) || !r.U16(address)) return false;
    lineMinus1 = line;
    e.AddressDelta = std::uint32_t{address} + 1;
  } else {
    lineMinus1 = x & 0xFFFF;
    // An address field of 0xFFF stands for an address delta of 0.
    e.AddressDelta = (x >> 16) == 0xFFF ? 0 : (x >> 16) + 1;
  }
  // Lines may run backwards: the delta is a signed 16-bit value.
  e.LineDelta = static_cast<std::int16_t>(static_cast<std::uint16_t>(lineMinus1 + 1));
  return true;
}

void WriteLineEntry(std::vector<std::uint8_t>& out, const TLineEntry& e) {
  const std::int32_t ld = e.LineDelta;
  const std::uint32_t ad = e.AddressDelta;
  const std::uint32_t p = e.ProcedureStart ? 1 : 0;
  // Each form is tried from shortest to longest. With ld 2 and ad 4, no procedure start, the first
  // form writes (1<<6)|(3<<1) = 0x46, which ReadLineEntry decodes back to 2 and 4.
  if (!e.ProcedureStart && ld >= 1 && ld <= 4 && ad >= 1 && ad <= 32) {
    out.push_back(static_cast<std::uint8_t>((ld - 1) << 6 | (ad - 1) << 1));
    return;
  }
  if (e.ProcedureStart && ld >= 1 && ld <= 8 && ad >= 1 && ad <= 8) {
    out.push_back(static_cast<std::uint8_t>((ld - 1) << 5 | (ad - 1) << 2 | 1));
    return;
  }
  if (ld >= 1 && ld <= 32 && ad >= 1 && ad <= 128) {
    PutU16(out, static_cast<std::uint16_t>((ld - 1) << 11 | (ad - 1) << 4 | p << 2 | 3));
    return;
  }
  // A negative delta is stored as 16 bits: ld = -1 gives 0xFFFE, which the reader turns back into
  // -1.
  const std::uint32_t lineBits = static_cast<std::uint16_t>(ld - 1);
  std::uint32_t high = 0;
  if (ad == 0) {
    high = 0xFFF;
  } else if (ad <= 0xFFF) {
    high = ad - 1;
  } else {
    high = 0x1000;  // escape below
  }
  const std::uint32_t x = high << 16 | lineBits;
  // An address over 0xFFF does not fit 12 bits. An ordinary entry whose x happens to equal the
  // escape value (address 0xFFF with line bits 0xFFFE) would be taken for the escape, so both
  // cases use the escaped form.
  if (high == 0x1000 || x == 0x0FFEFFFEu) {
    PutU32(out, 0x0FFEFFFEu << 4 | 8 | p << 2 | 3);
    PutU16(out, static_cast<std::uint16_t>(lineBits));
    PutU16(out, static_cast<std::uint16_t>(ad - 1));
    return;
  }
  PutU32(out, x << 4 | 8 | p << 2 | 3);
}

bool ReadRawDebugName(TByteReader& r, std::uint16_t version, TRawDebugName& name) {
  auto part = [&](std::vector<std::uint8_t>& bytes, bool& qualified) {
    std::uint8_t length = 0;
    if (!r.U8(length)) return false;
    // From 502 on, a length of 128 or more marks a qualified name, with the low 7 bits as its
    // length: 0x85 means 5 bytes, followed by a second part. Older data reads the full byte as the
    // length.
    qualified = version >= 502 && length >= 128;
    if (qualified) length %= 128;
    bytes.resize(length);
    return r.Read(bytes.data(), length);
  };
  bool qualified = false, unused = false;
  name = {};
  if (!part(name.First, qualified)) return false;
  if (qualified) {
    name.Second.emplace();
    if (!part(*name.Second, unused)) return false;
  }
  return true;
}

void WriteDebugName(std::vector<std::uint8_t>& out, const std::string& qualifier, const std::string& name,
                    const std::string& password) {
  const TCipher cipher(password);
  auto part = [&](const std::string& text, bool qualified) {
    // Each part is cut to 127 bytes so its length never sets the 128 flag by itself.
    std::vector<std::uint8_t> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 127)));
    cipher.EncryptBuffer(bytes.data(), bytes.data(), bytes.size());
    out.push_back(static_cast<std::uint8_t>(bytes.size() | (qualified ? 128 : 0)));
    PutBytes(out, bytes);
  };
  if (qualifier.empty()) {
    part(name, false);
  } else {
    // The qualifier carries the 128 flag and the name follows as the second part.
    part(qualifier, true);
    part(name, false);
  }
}

std::vector<std::uint8_t> PackDebugData(const std::vector<TDebugUnitImage>& units, const std::string& password) {
  std::vector<std::uint8_t> out;
  // The debug data holds a u32 unit count. Each unit then has its enciphered name, first line,
  // code start, code size, and the length-prefixed line table.
  PutU32(out, static_cast<std::uint32_t>(units.size()));
  for (const auto& u : units) {
    WriteDebugName(out, "", u.Name, password);
    PutU32(out, u.FirstLine);
    PutU32(out, u.CodeStart);
    PutU32(out, u.CodeSize);
    PutU32(out, static_cast<std::uint32_t>(u.LineTable.size()));
    PutBytes(out, u.LineTable);
  }
  return out;
}

}  // namespace veldorin::crash
