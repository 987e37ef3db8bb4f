// The module data layout and the registry: versions, the verifier, damaged data, the trailer
// variant, the line-table forms, names, options read by the registry, and our own program and test
// program registering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "crash/core/ECore.h"
#include "crash/core/EOptionsEx.h"
#include "crash/report/EElfFile.h"
#include "crash/report/EEncrypt.h"
#include "crash/report/EModuleData.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/ESourceInfo.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"
#include "tools/TextsFile.h"

// Declared here only so the test can take its address and compare it with the block that
// FindDataBlock returns for tag 0.
extern "C" void _start();

namespace veldorin::crash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One unit "Unit1.cpp" at 0x1000 of 0x100 bytes from line 10: a procedure "TForm.Click" at
// 0x1000, then line 12 at 0x1008, line 11 at 0x1010 (backwards), line 13 at 0x1020.
Bytes SampleDebugData(const std::string& password) {
  TDebugUnitImage unit;
  unit.Name = "Unit1.cpp";
  unit.FirstLine = 10;
  unit.CodeStart = 0x1000;
  unit.CodeSize = 0x100;
  WriteLineEntry(unit.LineTable, {0, 0, true});
  // The names follow the entry that opens the procedure and use the same password the whole data
  // is packed with, so a reader without that password gets them locked.
  WriteDebugName(unit.LineTable, "TForm", "Click", password);
  WriteLineEntry(unit.LineTable, {2, 8, false});
  WriteLineEntry(unit.LineTable, {-1, 8, false});
  WriteLineEntry(unit.LineTable, {2, 0x10, false});
  return PackDebugData({unit}, password);
}

// The field values are markers that the tests read back after loading. Each directory entry is a
// tag, an Rva and a Length, so the second entry has tag 1 at 0x2000 and is 32 bytes long. The
// options bytes are returned unchanged.
Bytes SampleResource(std::uint16_t version, const std::string& password = "") {
  TModuleDataImage image;
  image.DataVersion = version;
  image.LeakSwitches = 0x1E;
  image.SecondSwitch = 1;
  image.Directory = {{0, 0x1234, 16}, {1, 0x2000, 32}};
  image.OptionsStream = {1, 2, 3};
  image.Password = password;
  image.DebugData = SampleDebugData(password);
  return PackModuleData(image);
}

// The default TModuleDataLoad supplies no password callback, which is enough here because the
// sample is packed with the empty password.
TEST(ModuleData, CurrentResourceReadsBack) {
  const auto data = LoadFromResource(SampleResource(6020), {});
  EXPECT_TRUE(data.Valid);
  EXPECT_EQ(data.DataVersion, 6020);
  EXPECT_EQ(data.LeakSwitches, 0x1E);
  EXPECT_EQ(data.SecondSwitch, 1);
  ASSERT_EQ(data.Directory.size(), 2u);
  EXPECT_EQ(data.Directory[1].Rva, 0x2000u);
  EXPECT_EQ(data.OptionsStream, (Bytes{1, 2, 3}));
  EXPECT_TRUE(data.HasDebugData);
}

// The stored form 601 reads back as 6001 and stays valid. Any version above 6020 loads as invalid,
// with neither debug data nor options.
TEST(ModuleData, VersionRules) {
  struct Case {
    std::uint16_t stored;
    std::uint16_t read;
    bool valid;
  } cases[] = {{601, 6001, true}, {6020, 6020, true}, {6021, 6021, false}, {7000, 7000, false}};
  for (const auto& c : cases) {
    auto bytes = SampleResource(6020);
    // The version is a little-endian 16-bit word in bytes 4 and 5, right after the four-byte
    // magic, the same layout the legacy test builds by hand.
    bytes[4] = static_cast<std::uint8_t>(c.stored);
    bytes[5] = static_cast<std::uint8_t>(c.stored >> 8);
    const auto data = LoadFromResource(bytes, {});
    EXPECT_EQ(data.DataVersion, c.read) << c.stored;
    EXPECT_EQ(data.Valid, c.valid) << c.stored;
    EXPECT_EQ(data.HasDebugData, c.valid) << c.stored;
    // Only a valid load reads the fields behind the version. An invalid one stops before the
    // options, so their stream stays empty.
    if (c.valid) EXPECT_EQ(data.LeakSwitches, 0x1E) << "switch bytes of " << c.stored;
    else EXPECT_TRUE(data.OptionsStream.empty());
  }
}

TEST(ModuleData, DamagedDataLoadsNothingAfterTheDamage) {
  const auto good = SampleResource(6020);
  std::vector<std::pair<std::string, Bytes>> cases;
  // Each case must leave both Valid and HasDebugData false, so nothing read before the damage
  // counts as a usable load.
  cases.push_back({"truncated header", Bytes(good.begin(), good.begin() + 10)});
  cases.push_back({"truncated debug data", Bytes(good.begin(), good.end() - 12)});
  auto badOptions = good;
  badOptions[16 + 4 + 18 + 4 + 2] ^= 0xFF;  // inside the deflated options block
  cases.push_back({"corrupt options", badOptions});
  auto hugeDirectory = good;
  // Bytes 16 to 18 belong to the size of the directory. Raising them makes the directory claim
  // more bytes than the resource holds.
  hugeDirectory[16] = 0xFF, hugeDirectory[17] = 0xFF, hugeDirectory[18] = 0xFF;
  cases.push_back({"directory past the end", hugeDirectory});
  for (const auto& [name, bytes] : cases) {
    const auto data = LoadFromResource(bytes, {});
    EXPECT_FALSE(data.Valid) << name;
    EXPECT_FALSE(data.HasDebugData) << name;
  }
  // A bad magic is a different outcome from damage: the data is not Found at all, not merely
  // invalid.
  auto badMagic = good;
  badMagic[0] ^= 1;
  EXPECT_FALSE(LoadFromResource(badMagic, {}).Found);
}

// With IsProgram false, the loader asks again after a wrong answer, numbering the attempts from 0.
// The password that opens the data is kept in data.Password.
TEST(ModuleData, PasswordOpensTheVerifier) {
  const auto bytes = SampleResource(6020, "segredo");
  TModuleDataLoad how;
  how.IsProgram = false;
  std::vector<int> asked;
  how.AskPassword = [&](int attempt) {
    asked.push_back(attempt);
    return attempt == 0 ? std::string("errado") : std::string("segredo");
  };
  auto data = LoadFromResource(bytes, how);
  EXPECT_TRUE(data.Valid);
  EXPECT_EQ(asked, (std::vector<int>{0, 1}));
  EXPECT_EQ(data.Password, "segredo");

  // The same bytes and the same wrong first answer now give an invalid load after a single
  // question.
  how.IsProgram = true;  // the program asks once
  asked.clear();
  data = LoadFromResource(bytes, how);
  EXPECT_FALSE(data.Valid);
  EXPECT_EQ(asked, (std::vector<int>{0}));
}

// A refresh never calls AskPassword, even though the sample is packed with a password, and still
// counts as valid. It yields the options but leaves the debug data unloaded.
TEST(ModuleData, RefreshLoadsOptionsButNoPasswordAndNoDebugData) {
  TModuleDataLoad how;
  how.Refreshing = true;
  bool asked = false;
  how.AskPassword = [&](int) { asked = true; return std::string(); };
  const auto data = LoadFromResource(SampleResource(6020, "x"), how);
  EXPECT_TRUE(data.Valid);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(data.HasDebugData);
  EXPECT_EQ(data.OptionsStream, (Bytes{1, 2, 3}));
}

// The block is found from the end of the file: its last eight bytes are the block length and the
// magic, each a little-endian 32-bit word. The first two block bytes 0x84 and 0x17 give 0x1784,
// which is 6020.
TEST(ModuleData, TrailerVariant) {
  // version, date, options (three bytes a reader consumes), debug data length and bytes
  Bytes block = {0x84, 0x17, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 2, 0, 0, 0, 0xAB, 0xCD};
  // The block follows a four-byte ELF signature, so it does not start at the beginning of the
  // file.
  Bytes file = {0x7F, 'E', 'L', 'F'};
  file.insert(file.end(), block.begin(), block.end());
  for (std::uint32_t v : {static_cast<std::uint32_t>(block.size()), kModuleDataMagic})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  TModuleDataLoad how;
  // The options reader gets the bytes after the header and the version, and returns how many bytes
  // the options take. Returning 3 makes 7, 8, 9 the options and the next four bytes the debug data
  // length, which is 2, so the debug data is 0xAB, 0xCD.
  how.ReadOptions = [](std::span<const std::uint8_t>, std::uint16_t) { return std::optional<std::size_t>(3); };
  const auto data = LoadFromTrailer(file, how);
  EXPECT_TRUE(data.Valid);
  EXPECT_EQ(data.DataVersion, 6020);
  EXPECT_EQ(data.OptionsStream, (Bytes{7, 8, 9}));
  EXPECT_EQ(data.DebugData, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(TrailerDataVersion(file), 6020);
}

// The cases span line deltas from -32768 to 32767, address deltas up to 65536 and both values of
// ProcedureStart. Each entry must read back exactly with Remaining() at 0, so no form leaves stray
// bytes behind.
TEST(LineTable, EveryFormRoundTrips) {
  const TLineEntry cases[] = {
      {1, 1, false},     {4, 32, false},   {1, 1, true},      {8, 8, true},       {5, 9, false},
      {32, 128, true},   {-1, 3, false},   {-32768, 1, true}, {32767, 4095, false}, {0, 0, true},
      {-2, 0x0FFF, false}, {3, 4096, false}, {100, 65536, true}, {-1, 0xFFF, false},
  };
  for (const auto& c : cases) {
    Bytes bytes;
    WriteLineEntry(bytes, c);
    TByteReader r(bytes);
    TLineEntry e;
    ASSERT_TRUE(ReadLineEntry(r, 6020, e));
    EXPECT_EQ(e.LineDelta, c.LineDelta) << c.LineDelta << "/" << c.AddressDelta;
    EXPECT_EQ(e.AddressDelta, c.AddressDelta) << c.LineDelta << "/" << c.AddressDelta;
    EXPECT_EQ(e.ProcedureStart, c.ProcedureStart);
    EXPECT_EQ(r.Remaining(), 0u);
  }
}

TEST(LineTable, HighPartFFFIsAZeroAddressDelta) {
  // The word is built by hand and stored little-endian. It puts 0xFFF in the high part and 4 above
  // the low four bits. The reader must treat that all-ones high part as no address step at all.
  const std::uint32_t d = (0xFFFu << 16 | 4u) << 4 | 8 | 3;  // line delta 5
  Bytes bytes = {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d >> 16),
                 static_cast<std::uint8_t>(d >> 24)};
  TByteReader r(bytes);
  TLineEntry e;
  ASSERT_TRUE(ReadLineEntry(r, 6020, e));
  EXPECT_EQ(e.AddressDelta, 0u);
  EXPECT_EQ(e.LineDelta, 5);
}

// The fixture compiles an empty C object, adds the resource as its ZVDATA section and registers
// the file at kBase. The password source answers with the same fixed password for every attempt.
class RegisteredSample : public ::testing::Test {
 protected:
  static constexpr std::uintptr_t kBase = 0x10000000;
  void Register(const Bytes& resource, const std::string& password = "") {
    WriteModule(resource);
    registry.SetPasswordSource([password](int) { return password; });
    registry.RegisterModule(kBase, (dir / "module.so").string(), true, 0x10000);
  }
  void WriteModule(const Bytes& resource) {
    test::WriteBytes(dir / "module.zvdata", std::string(resource.begin(), resource.end()));
    // A minimal ELF file that carries the section, made by objcopy from an empty object.
    const auto o = (dir / "module.so").string();
    // This step needs cc and objcopy on the PATH. The resource is written to a file first because
    // objcopy adds a section from a file.
    ASSERT_EQ(std::system(("printf '' | cc -x c -c -o " + o + " - && objcopy --add-section ZVDATA=" +
                           (dir / "module.zvdata").string() + " " + o).c_str()),
              0);
  }
  // Test addresses are given as offsets into the module, so kBase is added before the lookup.
  TZorvakSourceInfo At(std::uintptr_t rva) {
    TZorvakSourceInfo info;
    GetSourceInfo(kBase + rva, 1, info, false, 0, registry);
    return info;
  }
  test::TempDir dir;
  TModuleRegistry registry;
};

TEST_F(RegisteredSample, LinesProceduresAndBoundaries) {
  Register(SampleResource(6020));
  struct Case {
    std::uintptr_t rva;
    int line;
  } cases[] = {{0x1000, 10}, {0x1007, 10}, {0x1008, 12}, {0x100F, 12}, {0x1010, 11}, {0x1020, 13}, {0x10FF, 13}};
  for (const auto& c : cases) {
    const auto info = At(c.rva);
    EXPECT_EQ(info.Kind, TSourceInfoKind::Line) << std::hex << c.rva;
    EXPECT_EQ(info.Line, c.line) << std::hex << c.rva;
    EXPECT_EQ(info.UnitName, "Unit1.cpp");
    EXPECT_EQ(info.ClassName, "TForm");
    EXPECT_EQ(info.ProcedureName, "Click");
  }
  EXPECT_EQ(At(0x1100).Kind, TSourceInfoKind::ModuleOnly);
  EXPECT_EQ(At(0x0FFF).Kind, TSourceInfoKind::ModuleOnly);
}

// A wrong password leaves DataValid false, so even an address inside the unit resolves to the
// module only.
TEST_F(RegisteredSample, WrongPasswordShowsLockedNames) {
  Register(SampleResource(6020, "segredo"), "errado");
  EXPECT_FALSE(registry.GetModuleInfoByHandle(kBase)->DataValid);
  // Locked data is not loaded as debug data, so the lookup knows the module only.
  EXPECT_EQ(At(0x1008).Kind, TSourceInfoKind::ModuleOnly);
}

// Too new a version still registers the module, so the lookup is not null, but it registers
// without debug data or options.
TEST_F(RegisteredSample, TooNewVersionRegistersWithoutDebugData) {
  auto bytes = SampleResource(6020);
  bytes[4] = 6021 & 0xFF;
  bytes[5] = 6021 >> 8;
  Register(bytes);
  const auto* module = registry.GetModuleInfoByHandle(kBase);
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(module->DataValid);
  EXPECT_FALSE(module->DebugData.has_value());
  EXPECT_TRUE(module->OptionsStream.empty());
}

// Returns the exact bytes that SaveToStream writes, which is the form the registry keeps in
// OptionsStream.
Bytes SavedOptions(const TZorvakModuleOptions& options) {
  std::ostringstream out;
  options.SaveToStream(out);
  const std::string bytes = out.str();
  return Bytes(bytes.begin(), bytes.end());
}

// Writes v in little-endian order, the order every length and magic word in these layouts uses.
void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Below 500 the options are not length-prefixed: only the options reader finds where the debug
// data starts.
TEST_F(RegisteredSample, LegacyResourceFindsTheDebugDataBehindTheOptions) {
  // The options are written by an external script in the form of version 460, so this test needs
  // python3 and the script from the source tree.
  const auto written = test::RunCommand(
      "/usr/bin/python3 " + test::ShellQuote((test::SourceDir() / "tests/crash/core/options_writer.py").string()) +
      " 460 " + test::ShellQuote((dir / "options").string()));
  ASSERT_EQ(written.exitCode, 0);
  const std::string options = test::ReadBytes(dir / "options");
  Bytes rest(options.begin(), options.end());
  const Bytes debug = SampleDebugData("");
  PutU32(rest, static_cast<std::uint32_t>(debug.size()));
  rest.insert(rest.end(), debug.begin(), debug.end());
  // Here the header is the old magic, the version 460 and eight zero bytes. After it comes one
  // compressed block holding the options, the debug data length and the debug data.
  Bytes resource;
  PutU32(resource, kModuleDataMagicOld);
  resource.insert(resource.end(), {460 & 0xFF, 460 >> 8, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes packed = ZCompress(rest);
  resource.insert(resource.end(), packed.begin(), packed.end());
  Register(resource);
  const auto* module = registry.GetModuleInfoByHandle(kBase);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->DataVersion, 460);
  EXPECT_EQ(module->Options->SMTPHost(), "smtp.example.org");
  // Equal sizes show that the options reader stopped exactly at the debug data length word.
  EXPECT_EQ(module->OptionsStream.size(), options.size());
  EXPECT_EQ(module->DebugData, debug);
}

// No ZVDATA section is added here. The registry must find the data from the trailer at the end of
// the file alone.
TEST(ModuleRegistry, TrailerFindsTheDebugDataBehindTheOptions) {
  test::TempDir dir;
  const auto file = (dir / "module.so").string();
  ASSERT_EQ(std::system(("printf '' | cc -x c -c -o " + file + " -").c_str()), 0);
  TZorvakModuleOptions stored("");
  stored.SetSMTPHost("smtp.example.org");
  const Bytes debug = SampleDebugData("");
  Bytes block = {6020 & 0xFF, 6020 >> 8, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes options = SavedOptions(stored);
  block.insert(block.end(), options.begin(), options.end());
  PutU32(block, static_cast<std::uint32_t>(debug.size()));
  block.insert(block.end(), debug.begin(), debug.end());
  std::string tail(block.begin(), block.end());
  Bytes end;
  PutU32(end, static_cast<std::uint32_t>(block.size()));
  PutU32(end, kModuleDataMagic);
  tail.append(end.begin(), end.end());
  // The block, its length and the magic are appended after the object's own bytes, so the file
  // keeps its ELF content and ends with the trailer.
  test::WriteBytes(dir / "module.so", test::ReadBytes(dir / "module.so") + tail);
  TModuleRegistry registry;
  registry.RegisterModule(0x10000000, file, true, 0x10000);
  const auto* module = registry.GetModuleInfoByHandle(0x10000000);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->DataValid);
  EXPECT_EQ(module->Options->SMTPHost(), "smtp.example.org");
  EXPECT_EQ(module->OptionsStream, options);
  EXPECT_EQ(module->DebugData, debug);
}

// The description is the name before ".so". A version needs at least two numbers after ".so" and
// is padded to four parts, so 2.1 becomes 2.1.0.0. A link is read through to the file it names.
TEST(ModuleRegistry, DescriptionAndVersionFromTheSharedObjectName) {
  test::TempDir dir;
  for (const char* name : {"libsample.so.1.20.3", "libsample.so", "sample", "libabi.so.6", "libtwo.so.2.1"})
    test::WriteBytes(dir / name, "");
  std::filesystem::create_symlink("libsample.so.1.20.3", dir / "libsample.so.1");
  using Pair = std::pair<std::string, std::string>;
  const struct {
    const char* Name;
    Pair Expected;
  } cases[] = {
      {"libsample.so.1.20.3", {"libsample", "1.20.3.0"}},
      {"libsample.so.1", {"libsample", "1.20.3.0"}},  // the soname's link: the file it names
      {"libsample.so", {"libsample", ""}},
      {"sample", {"sample", ""}},
      // The soname's interface number alone is no version (glibc 2.36 is "libc.so.6").
      {"libabi.so.6", {"libabi", ""}},
      {"libtwo.so.2.1", {"libtwo", "2.1.0.0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleDescriptionAndVersion((dir / c.Name).string()), c.Expected) << c.Name;
  // The same rule is checked against the C library actually loaded into this process, when one
  // named libc.so.6 is found.
  for (const auto& m : LoadedModules())
    if (std::filesystem::path(m.FileName).filename() == "libc.so.6") {
      EXPECT_EQ(ModuleDescriptionAndVersion(m.FileName).second, "") << m.FileName;
    }
}

// Below the current layout, a name is a length byte followed by each character XORed with
// kOldNameScrambleByte.
TEST(DebugNames, OldVersionsScrambleWithOneByte) {
  TZorvakModuleInfo module;
  module.DataVersion = 400;
  Bytes bytes = {3, 'A' ^ kOldNameScrambleByte, 'B' ^ kOldNameScrambleByte, 'C' ^ kOldNameScrambleByte};
  TByteReader r(bytes);
  std::string name;
  ASSERT_TRUE(ReadDebugName(r, module, name));
  EXPECT_EQ(name, "ABC");
}

// With DataValid false, the raw name bytes are shown as Base64 after a "?": "abc" becomes "?YWJj".
TEST(DebugNames, LockedNamesShowAsBase64) {
  TZorvakModuleInfo module;
  module.DataVersion = 6020;
  module.DataValid = false;
  Bytes bytes = {3, 'a', 'b', 'c'};
  TByteReader r(bytes);
  std::string name;
  ASSERT_TRUE(ReadDebugName(r, module, name));
  EXPECT_EQ(name, "?YWJj");
}

// Registers the built program itself at 0x400000 with a size of 2^28 bytes.
// HasCurrentModuleData(0) is false because nothing is registered at handle 0.
TEST(OwnBinaries, ProgramRegistersAsValidWithTheEmptyPassword) {
  TModuleRegistry registry;
  registry.RegisterModule(0x400000, VELDORIN_PROGRAM, true, 1 << 28);
  const auto* module = registry.GetModuleInfoByHandle(0x400000);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->DataValid);
  EXPECT_EQ(module->DataVersion, 6020);
  EXPECT_TRUE(module->DebugData.has_value());
  EXPECT_FALSE(module->OptionsStream.empty());
  EXPECT_EQ(module->ModuleType, TModuleType::Executable);
  EXPECT_EQ(module->Description, "VELDORIN - Zephrano");
  EXPECT_TRUE(HasCurrentModuleData(0) == false);  // no module at handle 0
  EXPECT_EQ(FileDataVersion(VELDORIN_PROGRAM), 6020);
}

// The defaults, but for the texts the desk's clerks read in Portuguese.
TEST(OwnBinaries, ProgramOptionsAreTheDefaultsWithTheClerksTexts) {
  TModuleRegistry registry;
  registry.RegisterModule(0x400000, VELDORIN_PROGRAM, true, 1 << 28);
  const auto* module = registry.GetModuleInfoByHandle(0x400000);
  ASSERT_NE(module, nullptr);
  TZorvakModuleOptionsEx fresh("");
  std::string error;
  ASSERT_TRUE(tools::ReadTextsFile((test::SourceDir() / "app/TextosRelator.txt").string(), fresh, error)) << error;
  EXPECT_TRUE(module->Options->Data() == fresh.Data());
  EXPECT_EQ(module->Options->ExceptionsFilters().Count(), 0u);
  EXPECT_EQ(module->OptionsStream, SavedOptions(fresh));
}

// The program's directory names all ten routines: those the program defines at their symbols
// (nm; _init and _fini, which carry no size, by their sections' sizes from readelf), those it
// imports from the C++ run-time library at its call stubs (objdump's "name@plt"), and the
// personality routine, which it reaches through a data pointer only, by the reporter's own reading
// of the exception tables (nm -C).
TEST(OwnBinaries, TheDirectoryNamesTheTenRoutines) {
  // The section is read straight from the file, so the directory is compared without going through
  // the registry.
  const auto resource = ReadElfSection(VELDORIN_PROGRAM, kModuleDataSection);
  ASSERT_TRUE(resource);
  const std::vector<TDataBlock> directory = ReadDataDirectory(*resource);
  const std::string program = test::ShellQuote(VELDORIN_PROGRAM);
  // The "0" prefix lets stoull accept an empty field, but such a field, or any trailing text,
  // returns ~0ull so a failed command never matches a real address. Traced: "1a" parses "01a",
  // uses 3 characters, equal to 2 plus 1, and gives 0x1a.
  auto hex = [](const std::string& text) {
    std::size_t used = 0;
    const unsigned long long value = text.empty() ? 0 : std::stoull("0" + text, &used, 16);
    return used == text.size() + 1 ? value : ~0ull;
  };
  auto run = [](const std::string& command) { return Trim(test::RunCommand(command).out); };
  enum TWhere { Defined, Stub, Reporter };
  struct TCase {
    std::uint8_t Tag;
    const char* Routine;
    TWhere Where;
  };
  const TCase cases[] = {{0, "_start", Defined},
                         {1, "main", Defined},
                         {11, "_init", Defined},
                         {12, "_fini", Defined},
                         {13, "__cxa_throw", Stub},
                         {14, "__cxa_begin_catch", Stub},
                         {15, "__cxa_end_catch", Stub},
                         {16, "__cxa_rethrow", Stub},
                         {17, "veldorin::crash::FindExceptionHandler(", Reporter},
                         {18, "_Unwind_Resume", Stub}};
  // Beside the routines, the runs of the reporter's own code, which the lookup hides.
  const auto routines = std::count_if(directory.begin(), directory.end(),
                                      [](const TDataBlock& b) { return b.Tag != kReporterCodeTag; });
  // Exactly ten entries carry a tag other than kReporterCodeTag. The directory must also hold at
  // least one run with that tag.
  ASSERT_EQ(static_cast<std::size_t>(routines), std::size(cases));
  EXPECT_GT(directory.size(), std::size(cases));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Routine);
    const auto block = std::find_if(directory.begin(), directory.end(), [&](const TDataBlock& b) { return b.Tag == c.Tag; });
    ASSERT_NE(block, directory.end());
    std::uint64_t address, size;
    if (c.Where == Stub) {
      // The address is taken from objdump's "name@plt" label line, and each stub is counted as 16
      // bytes long.
      address = hex(run("objdump -d -j .plt -j .plt.sec " + program + " 2>/dev/null | sed -n 's/^\\([0-9a-f]*\\) <" + c.Routine + "@plt>:$/\\1/p'"));
      size = 16;
    } else {
      const std::string symbol =
          c.Where == Reporter
              ? run("nm -C --defined-only -S " + program + " | grep -F ' " + c.Routine + "' | cut -d' ' -f1,2")
              : run("nm --defined-only -S " + program + " | awk '$NF == \"" + c.Routine + "\" {print $1, $2}'");
      // The command prints "address size". With no space in the output, the size is taken as 0.
      address = hex(symbol.substr(0, symbol.find(' ')));
      size = symbol.find(' ') == std::string::npos ? 0 : hex(symbol.substr(symbol.find(' ') + 1));
      // _init and _fini have no symbol size, so their lengths come from the size column that
      // readelf prints for .init and .fini.
      if (c.Tag == 11 || c.Tag == 12)
        size = hex(run("readelf -SW " + program + " | awk '$2 == \"" + std::string(c.Tag == 11 ? ".init" : ".fini") +
                       "\" {print $6}'"));
    }
    EXPECT_EQ(block->Rva, address);
    EXPECT_EQ(block->Length, size);
  }
}

// noinline and the empty asm keep this a separate routine at its own address, so a lookup at that
// address lands in this test's unit.
[[gnu::noinline]] int MarkerProcedure(int x) {
  asm volatile("");
  return x * 3 + 1;
}

TEST(OwnBinaries, RunningTestProgramFindsItsBlocksAndLines) {
  EXPECT_EQ(MarkerProcedure(1), 4);
  TModuleRegistry registry;
  // AddModuleByHandle returns false for a handle that is not a loaded module, such as 0x1234, and
  // for the vdso.
  ASSERT_TRUE(registry.AddModuleByHandle(ProgramModuleHandle()));
  const auto* module = registry.GetModuleInfoByHandle(ProgramModuleHandle());
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->DataValid);
  EXPECT_TRUE(HasCurrentModuleData(ProgramModuleHandle()));
  // Tag 0 is _start, which is matched against the address of the declaration above. An unknown tag
  // such as 99 gives 0.
  EXPECT_EQ(FindDataBlock(0), reinterpret_cast<std::uintptr_t>(&_start));
  EXPECT_EQ(FindDataBlock(99), 0u);
  TZorvakSourceInfo info;
  GetSourceInfo(reinterpret_cast<std::uintptr_t>(&MarkerProcedure), 1, info, false, 0, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::Line);
  EXPECT_EQ(info.UnitName, "ModuleData_test.cpp");
  EXPECT_EQ(info.ClassName, "veldorin::crash::(anonymous namespace)");
  EXPECT_EQ(info.ProcedureName, "MarkerProcedure");
  // The reporter's own units stay hidden.
  GetSourceInfo(reinterpret_cast<std::uintptr_t>(&NormalizeDataVersion), 1, info, false, 0, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::ModuleOnly);
  EXPECT_TRUE(info.ProcedureName.empty());
  EXPECT_FALSE(registry.AddModuleByHandle(0x1234));
  for (const auto& m : LoadedModules())
    if (m.FileName == "linux-vdso.so.1") {
      EXPECT_FALSE(registry.AddModuleByHandle(m.Handle));
    }
}

}  // namespace
}  // namespace veldorin::crash
