// The external debug-information readers on small files in the published layouts: a linker map
// (fixture), a JCL binary debug file and a TD32 file (built here byte by byte).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <filesystem>

#include "crash/report/EDebug.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

// kModule is the load address handed to GetDebugInfoSource; At turns a test offset into an address
// 4096 bytes above it, so offset 0x210 probes 0x401210.
constexpr std::uintptr_t kModule = 0x400000;
std::uintptr_t At(std::uint64_t offset) { return kModule + 4096 + offset; }

// One probe of a debug source: the offset given to At, whether a location is expected there, and,
// only when it is, the unit, procedure and line the lookup must return.
struct Expect {
  std::uint64_t offset;
  bool found;
  std::string unit, procedure;
  int line;
};

// Runs every probe against the same source. The hex offset streamed into each expectation names
// the failing probe, and a probe expected to miss checks only the return value, so whatever info
// holds then is not compared.
void Check(const TZVDebugInfoSource& source, const std::vector<Expect>& cases) {
  for (const auto& c : cases) {
    TZVLocationInfo info;
    EXPECT_EQ(source.GetLocationInfo(At(c.offset), info), c.found) << std::hex << c.offset;
    if (!c.found) continue;
    EXPECT_EQ(info.UnitName, c.unit) << std::hex << c.offset;
    EXPECT_EQ(info.ProcedureName, c.procedure) << std::hex << c.offset;
    EXPECT_EQ(info.LineNumber, c.line) << std::hex << c.offset;
  }
}

// Copies the fixture to "module" plus the extension in the temporary directory and returns the
// path of a module.exe beside it. That file is never created; the tests rely on the reader finding
// the debug file through the shared stem.
std::string CopyBeside(const test::TempDir& dir, const std::string& fixture, const std::string& extension) {
  std::filesystem::copy_file(std::filesystem::path(REPORT_FIXTURES) / fixture, dir / ("module" + extension));
  return (dir / "module.exe").string();
}

TEST(MapFile, SegmentsPublicsAndLines) {
  test::TempDir dir;
  const auto module = CopyBeside(dir, "sample.map", ".map");
  std::unique_ptr<TZVDebugInfoSource> source;
  ASSERT_TRUE(GetDebugInfoSource(kModule, module, source));
  Check(*source, {{0x210, true, "Unit1", "Unit1.TForm1.Button1Click", 30},
                  {0x21F, true, "Unit1", "Unit1.TForm1.Button1Click", 31},
                  {0x308, true, "Unit1", "Unit1.Helper", 41},
                  {0x100, true, "System", "System.Move", 0},
                  {0x400, false, "", "", 0}});
  TZVLocationInfo info;
  EXPECT_FALSE(source->GetLocationInfo(kModule + 100, info)) << "below the first segment";
  // Besides names and line, a hit fills SourceName and OffsetFromLineNumber, checked here once at
  // 0x220, just past the 0x21F probe inside Button1Click.
  ASSERT_TRUE(source->GetLocationInfo(At(0x220), info));
  EXPECT_EQ(info.SourceName, "Unit1.pas");
  EXPECT_EQ(info.OffsetFromLineNumber, 2);
}

TEST(MapFile, MalformedTextIsIgnored) {
  for (const char* text : {"Line numbers for", "Detailed\n 0001:zz", "Publics by Value\n 0001:00000010",
                           " Start Length Name Class\n 0001:00401000 00000400H"}) {
    // Each text stops right after a section heading or in the middle of an entry (a non-hex
    // address, or a public or segment row without its other columns); the scanner must get through
    // it and still report no unit for 0x10.
    const TZVMapScanner scanner(text);
    EXPECT_EQ(scanner.UnitAt(0x10), "") << text;
  }
}

// --- JCL ---------------------------------------------------------------------------------------

void Value(std::vector<std::uint8_t>& out, std::int32_t v) {
  // Writes v as seven-bit groups, lowest first, with bit 7 set on every byte but the last: 0x100
  // gives 0x80 0x02. A negative value goes through its unsigned 32-bit form, so -3 takes five
  // bytes, as does the end marker 0x7FFFFFFF (FF FF FF FF 07).
  auto u = static_cast<std::uint32_t>(v);
  do {
    std::uint8_t b = u & 0x7F;
    u >>= 7;
    if (u) b |= 0x80;
    out.push_back(b);
  } while (u);
}

// Six-bit packed name.
std::vector<std::uint8_t> Packed(const std::string& name) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  // Six-bit codes: digits 1-10, upper case 11-36, lower case 37-62, any other character 63;
  // PackedNames expects DecodeJclName to read 63 back as '_'.
  auto code = [](char c) -> std::uint32_t {
    if (c >= '0' && c <= '9') return 1 + (c - '0');
    if (c >= 'A' && c <= 'Z') return 11 + (c - 'A');
    if (c >= 'a' && c <= 'z') return 37 + (c - 'a');
    return 63;
  };
  // name + '\0' adds the terminator, coded as 0. Codes fill the buffer from its lowest bit and
  // each full byte is taken off the bottom, so "Ab" (11, 38, 0) gives 0x8B, 0x09 and a last
  // partial byte 0x00.
  for (char c : name + '\0') {
    bits |= (c ? code(c) : 0) << count;
    count += 6;
    while (count >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

std::vector<std::uint8_t> JdbgFile() {
  std::vector<std::uint8_t> words = {0};  // offset 0: empty
  // Appends a name to the words table and returns where it starts; that offset is what the symbol
  // tables store as their value.
  auto word = [&](const std::vector<std::uint8_t>& w) {
    const auto at = static_cast<std::int32_t>(words.size());
    words.insert(words.end(), w.begin(), w.end());
    return at;
  };
  const auto unit = word(Packed("Unit1")), source = word(Packed("Unit1")), click = word(Packed("TForm1.Click"));
  // A name that starts with byte 1 holds plain characters XORed with 0xAA and ends with a zero
  // byte; TablesAndNames expects it back as "Helper_2".
  std::vector<std::uint8_t> plain = {1};
  for (char c : std::string("Helper_2")) plain.push_back(static_cast<std::uint8_t>(c ^ 0xAA));
  plain.push_back(0);
  const auto helper = word(plain);
  // Each row is stored as its difference from the previous row's address and value, both through
  // Value, and the table ends with 0x7FFFFFFF. In the line table (0x110, 22) followed by (0x180,
  // 19) stores 0x70 and -3.
  auto table = [](std::vector<std::pair<std::int32_t, std::int32_t>> rows) {
    std::vector<std::uint8_t> t;
    std::int32_t a = 0, v = 0;
    for (auto [address, value] : rows) {
      Value(t, address - a);
      Value(t, value - v);
      a = address;
      v = value;
    }
    Value(t, 0x7FFFFFFF);
    return t;
  };
  const auto units = table({{0x100, unit}});
  const auto sources = table({{0x100, source}});
  const auto symbols = table({{0x100, click}, {0x180, helper}});
  const auto lines = table({{0x100, 20}, {0x110, 22}, {0x180, 19}, {0x190, 25}});
  // The 34-byte header stays zero until every part is appended, because it carries their offsets:
  // the signature at byte 0, the byte 1 at byte 4 and seven 32-bit offsets from byte 5.
  std::vector<std::uint8_t> file(34, 0);
  std::int32_t offsets[7];
  auto append = [&](const std::vector<std::uint8_t>& part) {
    const auto at = static_cast<std::int32_t>(file.size());
    file.insert(file.end(), part.begin(), part.end());
    return at;
  };
  // Parts follow the header in this order; offsets[4] is the words table that the name values
  // count into.
  offsets[0] = append(units);
  offsets[1] = append(sources);
  offsets[2] = append(symbols);
  offsets[3] = append(lines);
  offsets[4] = append(words);
  offsets[5] = offsets[6] = 0;
  const std::uint32_t signature = 0x4742444A;
  // Signature and offsets are copied in host byte order.
  std::memcpy(file.data(), &signature, 4);
  file[4] = 1;
  std::memcpy(file.data() + 5, offsets, sizeof offsets);
  return file;
}

TEST(JclDebug, TablesAndNames) {
  test::TempDir dir;
  const auto bytes = JdbgFile();
  test::WriteBytes(dir / "module.jdbg", std::string(bytes.begin(), bytes.end()));
  std::unique_ptr<TZVDebugInfoSource> source;
  ASSERT_TRUE(GetDebugInfoSource(kModule, (dir / "module.exe").string(), source));
  // 0x115 and 0x185 fall between line rows and take the row at or below them (0x110 gives 22,
  // 0x180 gives 19); 0x50 lies below the first row at 0x100. The packed "TForm1.Click" returns
  // with '_' because its '.' was coded as 63.
  Check(*source, {{0x100, true, "Unit1", "TForm1_Click", 20},
                  {0x115, true, "Unit1", "TForm1_Click", 22},
                  {0x185, true, "Unit1", "Helper_2", 19},
                  {0x50, false, "", "", 0}});
}

TEST(JclDebug, PackedNames) {
  // An all-zero buffer stops at the first code 0 and gives an empty name; the {2, 1, ...} case
  // expects a leading 2 to come out as '@' before a plain name.
  const std::uint8_t empty[] = {0, 0, 0};
  EXPECT_EQ(DecodeJclName(empty, 3), "");
  const auto packed = Packed("Ab_9z");
  EXPECT_EQ(DecodeJclName(packed.data(), packed.size()), "Ab_9z");
  const std::uint8_t at[] = {2, 1, 'x' ^ 0xAA, 0};
  EXPECT_EQ(DecodeJclName(at, sizeof at), "@x");
}

// A corrupt file of 100,000 at-sign marks decodes to a name of 255 characters, on a thread with
// as little stack as the reporter's own threads get.
TEST(JclDebug, AnEndlessRunOfAtSignsIsCutAt255) {
  // Every byte is 2, the mark that decodes to '@', and no terminator follows.
  const std::vector<std::uint8_t> marks(100000, 2);
  std::string name;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  // pthread_create takes a plain function pointer, so the captureless lambda reaches the input and
  // the output through this struct; it stays alive because pthread_join returns before name is
  // read.
  struct TCall {
    const std::vector<std::uint8_t>* marks;
    std::string* name;
  } call{&marks, &name};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* arg) -> void* {
    auto* c = static_cast<TCall*>(arg);
    *c->name = DecodeJclName(c->marks->data(), c->marks->size());
    return nullptr;
  }, &call), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(name, std::string(255, '@'));
}

// --- TD32 --------------------------------------------------------------------------------------

template <class T>
void Put(std::vector<std::uint8_t>& out, T v) {
  // Appends the raw bytes of v in host byte order.
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

std::vector<std::uint8_t> Td32File() {
  std::vector<std::vector<std::uint8_t>> subs;
  std::vector<std::uint16_t> kinds;
  // names: 1 "Unit1", 2 "TForm1.Click", 3 "Unit1.pas"
  std::vector<std::uint8_t> names;
  // Names subsection: a 32-bit count, then each name as a length byte, its characters and a zero
  // byte, so "Unit1" takes 7 bytes.
  Put<std::uint32_t>(names, 3);
  for (std::string n : {"Unit1", "TForm1.Click", "Unit1.pas"}) {
    names.push_back(static_cast<std::uint8_t>(n.size()));
    names.insert(names.end(), n.begin(), n.end());
    names.push_back(0);
  }
  std::vector<std::uint8_t> module;
  // Module subsection; its segment entry carries the 32-bit values 0x200 and 0x100, and the probes
  // find Unit1 from 0x210 to 0x260 but nothing at 0x300.
  Put<std::uint16_t>(module, 0); Put<std::uint16_t>(module, 0); Put<std::uint16_t>(module, 1); Put<std::uint16_t>(module, 0x5643);
  Put<std::uint32_t>(module, 1);
  Put<std::uint16_t>(module, 1); Put<std::uint16_t>(module, 0); Put<std::uint32_t>(module, 0x200); Put<std::uint32_t>(module, 0x100);
  std::vector<std::uint8_t> symbols;
  // The symbols subsection starts with a 32-bit 1; each record follows as a 16-bit length counting
  // the record's bytes after it, beginning with its 16-bit kind.
  Put<std::uint32_t>(symbols, 1);
  Put<std::uint16_t>(symbols, 2 + 12);  // a label record, which names nothing a location needs
  Put<std::uint16_t>(symbols, 0x209);
  // The label's 12-byte body stays zero.
  symbols.resize(symbols.size() + 12);
  std::vector<std::uint8_t> proc;
  // Procedure record: kind, seven 32-bit fields, two 16-bit and two 32-bit fields; the last, 2, is
  // the index "TForm1.Click" has in the names subsection. The probes expect that name at 0x210 and
  // 0x220 and none at 0x260.
  Put<std::uint16_t>(proc, 0x205);
  for (std::uint32_t v : {0u, 0u, 0u, 0x40u, 0u, 0u, 0x210u}) Put(proc, v);
  Put<std::uint16_t>(proc, 1); Put<std::uint16_t>(proc, 0); Put<std::uint32_t>(proc, 0); Put<std::uint32_t>(proc, 2);
  // proc.size() includes the 2-byte kind, just as the label's length counts 2 + 12.
  Put<std::uint16_t>(symbols, static_cast<std::uint16_t>(proc.size()));
  symbols.insert(symbols.end(), proc.begin(), proc.end());
  // source module: one file, one segment, one line block of three pairs
  std::vector<std::uint8_t> src;
  // Header: one file, one segment, the file entry's offset, the segment's range 0x200 to 0x300 and
  // two 16-bit fields, 20 bytes in all.
  Put<std::uint16_t>(src, 1); Put<std::uint16_t>(src, 1);
  Put<std::uint32_t>(src, 4 + 4 + 8 + 2 + 2);  // the file entry follows the header
  Put<std::uint32_t>(src, 0x200); Put<std::uint32_t>(src, 0x300); Put<std::uint16_t>(src, 1); Put<std::uint16_t>(src, 0);
  // fileAt is 20, the offset the header gives, so the file entry lands where the header points.
  const auto fileAt = src.size();
  Put<std::uint16_t>(src, 1); Put<std::uint16_t>(src, 0);
  // The line block follows the 20-byte file entry: 4 bytes of counts, its own offset, 8 of range
  // and 4 for name index 3, "Unit1.pas".
  Put<std::uint32_t>(src, static_cast<std::uint32_t>(fileAt + 4 + 4 + 8 + 4));
  Put<std::uint32_t>(src, 0x200); Put<std::uint32_t>(src, 0x300); Put<std::uint32_t>(src, 3);
  // Segment 1 with three pairs, stored as all offsets then all line numbers. A probe takes the
  // last offset at or below it, so 0x220 gives 51 (from 0x218) and 0x260 gives 53 (from 0x230).
  Put<std::uint16_t>(src, 1); Put<std::uint16_t>(src, 3);
  for (std::uint32_t o : {0x210u, 0x218u, 0x230u}) Put(src, o);
  for (std::uint16_t l : {50, 51, 53}) Put(src, l);
  subs = {module, symbols, src, names};
  // kinds[i] tags subs[i] in the directory built below.
  kinds = {0x120, 0x125, 0x127, 0x130};
  // The four bytes after the signature take the directory offset, patched in once the subsections
  // are laid out.
  std::vector<std::uint8_t> file = {'F', 'B', '0', '9', 0, 0, 0, 0};
  std::vector<std::uint32_t> offsets;
  for (const auto& s : subs) {
    offsets.push_back(static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), s.begin(), s.end());
  }
  const auto dir = static_cast<std::uint32_t>(file.size());
  std::memcpy(file.data() + 4, &dir, 4);
  // Directory header: its own size 16, the entry size 12, the entry count 4 and two zero fields (2
  // + 2 + 4 + 4 + 4 = 16 bytes); each entry is kind, 1, offset and size, 2 + 2 + 4 + 4 = 12 bytes.
  Put<std::uint16_t>(file, 16); Put<std::uint16_t>(file, 12); Put<std::uint32_t>(file, 4);
  Put<std::uint32_t>(file, 0); Put<std::uint32_t>(file, 0);
  for (std::size_t i = 0; i < subs.size(); ++i) {
    Put<std::uint16_t>(file, kinds[i]); Put<std::uint16_t>(file, 1);
    Put<std::uint32_t>(file, offsets[i]); Put<std::uint32_t>(file, static_cast<std::uint32_t>(subs[i].size()));
  }
  return file;
}

TEST(TD32, ModulesProceduresAndLines) {
  test::TempDir dir;
  const auto bytes = Td32File();
  test::WriteBytes(dir / "module.tds", std::string(bytes.begin(), bytes.end()));
  std::unique_ptr<TZVDebugInfoSource> source;
  ASSERT_TRUE(GetDebugInfoSource(kModule, (dir / "module.exe").string(), source));
  Check(*source, {{0x210, true, "Unit1", "TForm1.Click", 50},
                  {0x220, true, "Unit1", "TForm1.Click", 51},
                  {0x260, true, "Unit1", "", 53},
                  {0x300, false, "", "", 0}});
  TZVLocationInfo info;
  ASSERT_TRUE(source->GetLocationInfo(At(0x230), info));
  EXPECT_EQ(info.SourceName, "Unit1.pas");
  EXPECT_EQ(info.OffsetFromLineNumber, 3);
}

TEST(DebugSources, MapFileWinsOverTd32AndMissingFilesGiveNone) {
  test::TempDir dir;
  const auto bytes = Td32File();
  test::WriteBytes(dir / "module.tds", std::string(bytes.begin(), bytes.end()));
  const auto module = CopyBeside(dir, "sample.map", ".map");
  std::unique_ptr<TZVDebugInfoSource> source;
  ASSERT_TRUE(GetDebugInfoSource(kModule, module, source));
  // With both a map file and a TDS file beside the module, the map reader is the one returned.
  EXPECT_NE(dynamic_cast<TZVDebugInfoMap*>(source.get()), nullptr);
  std::unique_ptr<TZVDebugInfoSource> none;
  // No file named other.* exists in the directory, so no source is made and the output stays null.
  EXPECT_FALSE(GetDebugInfoSource(kModule, (dir / "other.exe").string(), none));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace veldorin::crash
