// The report builder; see EReport.h.
#include "crash/report/EReport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "crash/core/EAddressWidth.h"
#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/InstructionLength.h"
#include "crash/report/EDisAsm.h"
#include "crash/report/ELogItem.h"
#include "crash/report/EModuleRegistry.h"
#include "platform/win/Clock.h"
#include "platform/win/Cp1252.h"

namespace veldorin::crash {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kDigits = static_cast<std::size_t>(AddressDigits);

// The header's sections: title text, then (label text, field bit) per item, in report order.
struct THeaderItem {
  TCustomizedText Text;
  TReportField Bit;
};
struct THeaderSection {
  TCustomizedText Title;
  std::vector<THeaderItem> Items;
  bool ActiveControls = false;
};
// Built once on first call. The vector's order fixes the section numbers HeaderLabel reports, so
// moving a section or item renumbers the general text.
const std::vector<THeaderSection>& HeaderSections() {
  static const std::vector<THeaderSection> sections = {
      {kTextApplicationHeader,
       {{kTextAppStartDate, kFieldStartDate},
        {kTextAppName, kFieldAppName},
        {kTextAppVersion, kFieldAppVersion},
        {kTextAppParameters, kFieldParameters},
        {kTextAppCompilationDate, kFieldCompilationDate},
        {kTextAppUpTime, kFieldUpTime}}},
      {kTextExceptionHeader,
       {{kTextExcDate, kFieldExceptionDate},
        {kTextExcAddress, kFieldExceptionAddress},
        {kTextExcModuleName, kFieldExceptionModuleName},
        {kTextExcModuleVersion, kFieldExceptionModuleVersion},
        {kTextExcType, kFieldExceptionType},
        {kTextExcMessage, kFieldExceptionMessage},
        {kTextExcID, kFieldExceptionID},
        {kTextExcCount, kFieldExceptionCount},
        {kTextExcStatus, kFieldExceptionStatus},
        {kTextExcNote, kFieldExceptionNote}}},
      // Company and Privileges: the report order and the bit order differ.
      {kTextUserHeader,
       {{kTextUserID, kFieldUserID},
        {kTextUserName, kFieldUserName},
        {kTextUserEmail, kFieldUserEmail},
        {kTextUserCompany, kFieldUserCompany},
        {kTextUserPrivileges, kFieldUserPrivileges}}},
      {kTextActiveControlsHeader,
       {{kTextFormClass, kFieldFormClass},
        {kTextFormText, kFieldFormText},
        {kTextControlClass, kFieldControlClass},
        {kTextControlText, kFieldControlText}},
       true},
      {kTextComputerHeader,
       {{kTextComputerName, kFieldComputerName},
        {kTextTotalMemory, kFieldTotalMemory},
        {kTextFreeMemory, kFieldFreeMemory},
        {kTextTotalDisk, kFieldTotalDisk},
        {kTextFreeDisk, kFieldFreeDisk},
        {kTextSystemUpTime, kFieldSystemUpTime},
        {kTextProcessor, kFieldProcessor},
        {kTextDisplayMode, kFieldDisplayMode},
        {kTextDisplayDPI, kFieldDisplayDPI},
        {kTextVideoCard, kFieldVideoCard},
        {kTextPrinter, kFieldPrinter}}},
      {kTextOperatingSystemHeader,
       {{kTextOSType, kFieldOSType},
        {kTextOSBuild, kFieldOSBuild},
        {kTextOSUpdate, kFieldOSUpdate},
        {kTextOSLanguage, kFieldOSLanguage},
        {kTextOSCharset, kFieldOSCharset}}},
      {kTextNetworkHeader,
       {{kTextIPAddress, kFieldIPAddress},
        {kTextSubmask, kFieldSubmask},
        {kTextGateway, kFieldGateway},
        {kTextDNS1, kFieldDNS1},
        {kTextDNS2, kFieldDNS2},
        {kTextDHCP, kFieldDHCP}}},
  };
  return sections;
}

// Uses the given options, or a default TZorvakModuleOptions("") it owns when given null; options_
// then points into own_, so references from operator* live only as long as the holder.
class TOptionsHolder {
 public:
  explicit TOptionsHolder(const TZorvakModuleOptions* options) {
    if (!options) {
      own_ = std::make_unique<TZorvakModuleOptions>("");
      options = own_.get();
    }
    options_ = options;
  }
  const TZorvakModuleOptions& operator*() const { return *options_; }
  const TZorvakModuleOptions* operator->() const { return options_; }

 private:
  std::unique_ptr<TZorvakModuleOptions> own_;
  const TZorvakModuleOptions* options_;
};

// Table widths count characters through win::Utf8Length, not bytes, so non-ASCII cells pad to the
// same columns.
std::size_t Width(std::string_view text) { return win::Utf8Length(text); }

// The first `width` characters.
std::string CutToWidth(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only lead bytes are counted, not 10xxxxxx continuation bytes, so the cut never splits a
    // character. Example: "héllo" with width 2 gives "hé", three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == width) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

// Table cells stay on their row: control characters become blanks. A bar in a name ("operator|",
// a thread named "net|worker") would end the cell early and split the row for every reader of
// the log: it is written as a broken bar.
std::string Cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The replacement is two bytes but one character wide, so Width stays as it was.
    if (c == '|') out += "\xC2\xA6";
    else out += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c;
  }
  return out;
}

std::string FileNameOnly(std::string_view path) {
  // Both '/' and '\' count as separators; without one the whole text is the name.
  const auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder without its trailing separator.
std::string FileFolder(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {};
  // A file in the root keeps its separator: "/ls" gives "/", "/usr/bin/ls" gives "/usr/bin", and
  // "ls" gives "".
  if (slash == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, slash));
}

std::string PriorityClassText(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case 0x40: return "Low";
    case 0x4000: return "Below-Normal";
    case 0x20: return "Normal";
    case 0x8000: return "Above-Normal";
    case 0x80: return "High";
    case 0x100: return "Real-Time";
    default: return "??";
  }
}

// Zero stands for an unread count, for example the thread count of a process whose status had no
// Threads line.
std::string IntToStrOrUnknown(std::uint64_t value) { return value == 0 ? "??" : std::to_string(value); }

// A TDateTime (days since 1899-12-30, the time as the fraction) as "yyyy-mm-dd hh:nn:ss".
std::string FormatFileDate(double date) {
  // floor keeps the time fraction non-negative even for dates before the epoch.
  const double days = std::floor(date);
  long long ms = std::llround((date - days) * 86400000.0);
  win::DateTime when = win::IncDay(win::DateTime{}, static_cast<int>(days));
  // Rounding can reach a full day (e.g. a fraction of 0.9999999999); that rolls over to 00:00:00
  // of the next day. Example: 45000.5 gives day 45000 at 12:00:00.
  if (ms >= 86400000) {
    when = win::IncDay(when, 1);
    ms -= 86400000;
  }
  when.hour = static_cast<int>(ms / 3600000);
  when.minute = static_cast<int>(ms / 60000 % 60);
  when.second = static_cast<int>(ms / 1000 % 60);
  return win::FormatDateTime("yyyy-mm-dd hh:nn:ss", when);
}

bool Read(const TReportSources& sources, std::uint64_t address, void* out, std::size_t size) {
  // Without a ReadMemory function every read fails.
  return sources.ReadMemory && sources.ReadMemory(address, out, size);
}

// A table: title, rule, header row, rule, the rows (already packed), rule and a blank line.
std::string Table(std::string_view title, const std::vector<std::string>& headers,
                  const std::vector<std::size_t>& widths, const std::string& rows) {
  std::size_t sum = 0;
  for (auto w : widths) sum += w;
  // One dash per column character plus one per bar: widths 3 and 4 give 7 + 3 = 10 dashes.
  const std::string rule(sum + widths.size() + 1, '-');
  std::string header = "|";
  for (std::size_t c = 0; c < headers.size(); ++c) header += PadRight(headers[c], widths[c]) + "|";
  std::string out(title);
  out += ":\r\n" + rule + "\r\n" + header + "\r\n" + rule + "\r\n" + rows + rule + "\r\n\r\n";
  return out;
}

}  // namespace

// Line entries always show; procedure and unit entries follow the display switches; ModuleOnly
// entries show only when they have a procedure name; any other kind is hidden.
bool EntryShown(const TZorvakSourceInfo& e, std::uint8_t display) {
  switch (e.Kind) {
    case TSourceInfoKind::Line: return true;
    case TSourceInfoKind::Procedure: return SwitchOn(display, kThreadShowProcedures);
    case TSourceInfoKind::Unit: return SwitchOn(display, kThreadShowUnits);
    // A module without our debug data, named by its functions list.
    case TSourceInfoKind::ModuleOnly: return !e.ProcedureName.empty();
    default: return false;
  }
}

namespace {

// Two passes: the first collects the shown entries' cells and widens the columns to fit, the
// second writes them grouped by thread, each group under a header row that spans the table.
std::string CallStackTable(const TReportSources& sources, const TZorvakModuleOptions& options) {
  std::vector<std::string> headers;
  for (int t = kTextStackAddress; t <= kTextStackLine; ++t) headers.push_back(options.GetCustomizedText(t));
  std::vector<const TZorvakSourceInfo*> shown;
  std::vector<std::vector<std::string>> cells;
  if (sources.CallStack) {
    for (std::size_t i = 0; i < sources.CallStack->Count(); ++i) {
      const TZorvakSourceInfo& e = (*sources.CallStack)[i];
      if (!EntryShown(e, options.ThreadSwitches())) continue;
      shown.push_back(&e);
      std::string line;
      if (e.Line != 0) line = std::to_string(e.Line) + "[" + std::to_string(e.LineOffset) + "]";
      cells.push_back({HexAddress(e.Address), e.Module ? Cell(FileNameOnly(e.Module->FileName)) : std::string(),
                       Cell(e.UnitName), Cell(e.ClassName), Cell(e.ProcedureName), line});
    }
  }
  std::vector<std::size_t> widths;
  for (const auto& h : headers) widths.push_back(Width(h));
  // The address column is at least as wide as a full address.
  widths[0] = std::max(widths[0], kDigits);
  for (const auto& row : cells)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  std::size_t sum = 0;
  for (auto w : widths) sum += w;
  // The 5 extra dashes stand for the inner bars of a six-cell row, so a separator is as wide as a
  // packed row: sum + 7 characters.
  const std::string separator = "|" + std::string(sum + 5, '-') + "|\r\n";

  std::string rows;
  const TZorvakSourceInfo* previous = nullptr;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const TZorvakSourceInfo& e = *shown[i];
    // A group opens at the first entry, on a change of thread id or category, or where StartFlag
    // is 1.
    const bool opens = !previous || e.ThreadId != previous->ThreadId || e.ThreadCategory != previous->ThreadCategory ||
                       e.StartFlag == 1;
    if (opens) {
      if (previous) {
        rows += separator;
        // A group with a non-zero category is set off by a double separator.
        if (e.ThreadCategory != 0) rows += separator;
      }
      // The header is cut to the row, so a long one never runs over the table's edge.
      const std::string header = sources.ThreadHeader ? Cell(sources.ThreadHeader(e)) : std::string();
      // Without a ThreadHeader callback the header row is blank.
      rows += "|" + PadRight(CutToWidth(header, sum + 5), sum + 5) + "|\r\n";
      rows += separator;
    }
    rows += PackTableRow(cells[i], widths);
    previous = &e;
  }
  return Table(options.GetCustomizedText(kTextCallStackHeader), headers, widths, rows);
}

std::string ModulesTable(const TReportSources& sources, const TZorvakModuleOptions& options) {
  std::vector<std::string> headers;
  for (int t = kTextModuleHandle; t <= kTextModulePath; ++t) headers.push_back(options.GetCustomizedText(t));
  std::vector<std::size_t> widths;
  for (const auto& h : headers) widths.push_back(Width(h));
  // Filled with the handle only later, this column starts at full address width.
  widths[0] = std::max(widths[0], kDigits);
  std::vector<std::vector<std::string>> cells;
  if (sources.Modules) {
    for (std::size_t i = 0; i < sources.Modules->Count(); ++i) {
      const TZorvakModuleInfo& m = (*sources.Modules)[i];
      cells.push_back({"", Cell(FileNameOnly(m.FileName)), Cell(m.Description), Cell(m.Version),
                       std::to_string(m.FileSize), FormatFileDate(m.FileDate), Cell(FileFolder(m.FileName))});
    }
  }
  // Column 0 is skipped because its cells are still empty.
  for (const auto& row : cells)
    for (std::size_t c = 1; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  // The handle takes as many digits as its column is wide.
  std::string rows;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    // Row k belongs to module k, one row per module in list order, so the handle is formatted to
    // exactly the column width.
    cells[k][0] = HexAddress((*sources.Modules)[k].Handle, static_cast<int>(widths[0]));
    rows += PackTableRow(cells[k], widths);
  }
  return Table(options.GetCustomizedText(kTextModulesHeader), headers, widths, rows);
}

std::string ProcessesTable(const TReportSources& sources, const TZorvakModuleOptions& options) {
  std::vector<std::string> headers;
  for (int t = kTextProcessID; t <= kTextProcessPath; ++t) headers.push_back(options.GetCustomizedText(t));
  std::vector<std::size_t> widths;
  for (const auto& h : headers) widths.push_back(Width(h));
  std::vector<std::vector<std::string>> cells;
  if (sources.Processes) {
    for (std::size_t i = 0; i < sources.Processes->Count(); ++i) {
      const TZorvakProcessInfo& p = (*sources.Processes)[i];
      // A process without a program file (a kernel thread such as "kworker/0:1") is named by its
      // command name, slashes and all.
      const bool path = p.FileName.starts_with('/');
      cells.push_back({std::to_string(p.ProcessId), Cell(path ? FileNameOnly(p.FileName) : p.FileName),
                       Cell(p.Description), Cell(p.Version), std::to_string(p.MemoryUse),
                       PriorityClassText(p.PriorityClass), IntToStrOrUnknown(p.ThreadCount),
                       Cell(path ? FileFolder(p.FileName) : std::string())});
    }
  }
  for (const auto& row : cells)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  std::string rows;
  for (const auto& row : cells) rows += PackTableRow(row, widths);
  return Table(options.GetCustomizedText(kTextProcessesHeader), headers, widths, rows);
}

// --- the instruction listing ---

// The opcode byte after the legacy prefixes and REX.
std::uint8_t OpcodeByte(const std::uint8_t* code, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = code[i];
    const bool prefix = b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x36 ||
                        b == 0x3E || b == 0x26 || b == 0x64 || b == 0x65 || (b >= 0x40 && b <= 0x4F);
    if (!prefix) return b;
    ++i;
  }
  return 0;
}

std::string JoinedName(const TZorvakSourceInfo& info) {
  std::string unit = info.UnitName;
  // Only the extension after the last dot is dropped; a dot at position 0 is kept.
  if (const auto dot = unit.rfind('.'); dot != std::string::npos && dot > 0) unit.erase(dot);
  std::string name;
  // Non-empty parts are joined with dots. Example: unit "Main.pas", class "TForm1", procedure
  // "Click" give "Main.TForm1.Click".
  for (const std::string* part : {&std::as_const(unit), &info.ClassName, &info.ProcedureName}) {
    if (part->empty()) continue;
    if (!name.empty()) name += '.';
    name += *part;
  }
  return name;
}

// ModuleOnly and other kinds give no name to the listing.
bool Named(const TZorvakSourceInfo& info) {
  return info.Kind == TSourceInfoKind::Procedure || info.Kind == TSourceInfoKind::Unit ||
         info.Kind == TSourceInfoKind::Line;
}

// Up to 32 characters of a zero-ended text at the address, when it reads as text.
std::optional<std::string> StringAt(const TReportSources& sources, std::uint64_t address) {
  std::string text;
  for (int i = 0; i < 32; ++i) {
    char c = 0;
    if (!Read(sources, address + static_cast<std::uint64_t>(i), &c, 1)) return std::nullopt;
    // An unreadable byte or an empty text gives nothing.
    if (c == 0) return text.empty() ? std::nullopt : std::optional(text);
    const auto u = static_cast<unsigned char>(c);
    // 64-bit code loads data addresses of every kind; only printable text gets a comment.
    if (u < 32 && c != '\t' && c != '\r' && c != '\n') return std::nullopt;
    if (u == 127) return std::nullopt;
    // Tab, CR and LF are shown as '.' so the comment stays on one line; bytes of 0x80 and above
    // are kept.
    text += u < 32 ? '.' : c;
  }
  // 32 characters with no terminating zero end in "...".
  return text + "...";
}

// The bytes the listing reads: A - 70 .. A + 70, each end moved inwards to the nearest readable
// byte. Bytes inside that cannot be read stay 0.
struct TCodeWindow {
  std::uint64_t Low = 0;   // the first byte
  std::uint64_t High = 0;  // the last byte
  std::vector<std::uint8_t> Bytes;

  // Both assume a lies within Low..High; Room counts both ends.
  const std::uint8_t* At(std::uint64_t a) const { return Bytes.data() + (a - Low); }
  // The bytes from `a` to the window's end.
  std::size_t Room(std::uint64_t a) const { return static_cast<std::size_t>(High - a + 1); }
};

// Nothing when the 4 bytes at the address cannot be read.
std::optional<TCodeWindow> ReadCodeWindow(const TReportSources& sources, std::uint64_t address) {
  std::uint8_t probe[4];
  // Without the probe there is no listing at all.
  if (!Read(sources, address, probe, sizeof probe)) return std::nullopt;
  constexpr std::uint64_t kReach = 70;
  TCodeWindow window;
  // Clamped so an address below 70 never wraps below 0.
  window.Low = address >= kReach ? address - kReach : 0;
  window.High = address + kReach;
  std::uint8_t byte = 0;
  while (window.Low < address && !Read(sources, window.Low, &byte, 1)) ++window.Low;
  while (window.High > address && !Read(sources, window.High, &byte, 1)) --window.High;
  // Example: address 0x1000 with everything readable gives Low 0xFBA, High 0x1046 and 141 bytes.
  window.Bytes.resize(window.High - window.Low + 1);
  // Byte by byte only when the window has holes.
  if (!Read(sources, window.Low, window.Bytes.data(), window.Bytes.size())) {
    std::fill(window.Bytes.begin(), window.Bytes.end(), 0);
    for (std::uint64_t a = window.Low; a <= window.High; ++a) Read(sources, a, &window.Bytes[a - window.Low], 1);
  }
  return window;
}

// The window's instructions as the disassembler reads them, the one decoding the listing shows.
// Each byte is decoded at most once (the start search tries many starts that fall into step with
// each other), and a text no operand called back for is kept: the listing's callbacks would leave
// it as it is, so the listing need not decode it again.
class TWindowDecoding {
 public:
  // One entry per window byte. The callbacks only note that an operand called back; they change no
  // text.
  explicit TWindowDecoding(const TCodeWindow& window) : window_(window), decoded_(window.Bytes.size()) {
    auto called = [this](auto&&...) { calledBack_ = true; };
    disasm_.OnJump = called;
    disasm_.OnCall = called;
    disasm_.OnAddress = called;
    disasm_.OnMemory = called;
    disasm_.OnImmediate = called;
  }
  TWindowDecoding(const TWindowDecoding&) = delete;
  TWindowDecoding& operator=(const TWindowDecoding&) = delete;

  // The byte count of the instruction at `a`; 0 when the disassembler does not know the bytes.
  std::size_t Length(std::uint64_t a) {
    TDecoded& d = decoded_[a - window_.Low];
    // 0xFF marks a byte not yet decoded; each byte is decoded once, whatever start reached it.
    if (d.Length == kNotYet) {
      calledBack_ = false;
      std::size_t length = 0;
      const bool known = disasm_.DisassembleCode(window_.At(a), window_.Room(a), a, length, d.Text);
      // Bytes the disassembler does not know are recorded as length 0.
      d.Length = known ? static_cast<std::uint8_t>(length) : 0;
      d.Plain = !calledBack_;
      // The text is dropped when a callback fired, since the listing's own disassembler adds names
      // and comments to it.
      if (!d.Plain) d.Text.clear();
    }
    return d.Length;
  }

  // The text of the instruction at `a` when it has been decoded and no operand called back;
  // nullptr otherwise.
  const std::string* PlainText(std::uint64_t a) const {
    // Addresses outside the window give nullptr.
    if (a < window_.Low || a - window_.Low >= decoded_.size()) return nullptr;
    const TDecoded& d = decoded_[a - window_.Low];
    return d.Length != kNotYet && d.Plain ? &d.Text : nullptr;
  }

 private:
  static constexpr std::uint8_t kNotYet = 0xFF;
  struct TDecoded {
    std::uint8_t Length = kNotYet;
    bool Plain = false;
    std::string Text;
  };
  const TCodeWindow& window_;
  TDisAsm disasm_{CodeMode::Bits64};
  bool calledBack_ = false;
  std::vector<TDecoded> decoded_;
};

// The first start from the window's start whose instruction lengths step exactly onto the
// address, moved on so that at most 10 instructions lie before the address; the address itself
// when no start steps onto it.
std::uint64_t FindListingStart(const TCodeWindow& window, TWindowDecoding& decoding, std::uint64_t address) {
  constexpr std::size_t kBefore = 10;
  // Each start from Low is tried in turn; the first whose steps land exactly on the address wins.
  for (std::uint64_t s = window.Low; s < address; ++s) {
    std::array<std::uint64_t, kBefore> last{};  // where the last steps began, as a ring
    std::size_t count = 0;
    std::uint64_t a = s;
    while (a < address) {
      const std::size_t n = decoding.Length(a);
      // A length of 0 ends this start; the next byte is tried.
      if (n == 0) break;
      last[count++ % kBefore] = a;
      a += n;
    }
    // last keeps the start of the latest 10 steps. Example: 13 steps (0..12) leave steps 10, 11,
    // 12 in slots 0–2 and step 3 in slot 3; last[13 % 10] is step 3, which is exactly 10
    // instructions before the address.
    if (a == address) return count > kBefore ? last[count % kBefore] : s;
  }
  return address;
}

// A disassembler whose callbacks name the code an operand points at, and put the first text an
// operand points at into `comment`.
TDisAsm ListingDisAsm(const TReportSources& sources, std::string& comment) {
  // The callbacks hold sources and comment by reference, so both must outlive the returned
  // disassembler; ListInstructions declares comment before it.
  TDisAsm disasm(CodeMode::Bits64);
  auto name = [&sources](std::uint64_t, std::uint64_t value, std::string& operand) {
    TZorvakSourceInfo info;
    // Operands are named only when SourceInfo finds a procedure, unit or line entry with a
    // non-empty joined name.
    if (!sources.SourceInfo || !sources.SourceInfo(value, info) || !Named(info)) return;
    const std::string joined = JoinedName(info);
    if (joined.empty()) return;
    operand += " " + joined;
    // The line is added only when the target is more than one byte into its line.
    if (info.LineOffset > 1) operand += " (Line=" + std::to_string(info.Line) + ")";
  };
  auto string = [&sources, &comment](std::uint64_t value) {
    // Only the first text wins; ListInstructions clears comment before each instruction.
    if (!comment.empty()) return;
    if (auto s = StringAt(sources, value)) comment = "'" + *s + "'";
  };
  disasm.OnJump = name;
  disasm.OnCall = name;
  disasm.OnAddress = name;
  disasm.OnMemory = [string](std::uint64_t value, std::string&) { string(value); };
  disasm.OnImmediate = [string](int size, std::uint64_t value, std::string&) {
    // Immediates narrower than 4 bytes are never looked up as text.
    if (size >= 4) string(value);
  };
  return disasm;
}

// The headings over the instructions: a new procedure or a new line of source.
class TListingHeadings {
 public:
  // The heading before the instruction at `a` (empty for none); `newName` tells whether the
  // procedure changed there.
  std::string Next(const TReportSources& sources, std::uint64_t a, bool& newName) {
    // Compares against the previous call: a heading appears when the procedure name or the line
    // text changes, with both in one heading when both change. With no named source info it
    // returns "" and leaves the stored state unchanged.
    newName = false;
    TZorvakSourceInfo info;
    if (!sources.SourceInfo || !sources.SourceInfo(a, info) || !Named(info)) return {};
    const std::string joined = JoinedName(info);
    const std::string lineText = "Line=" + std::to_string(info.Line) + " - Offset=" + std::to_string(info.LineOffset);
    newName = joined != previousName_;
    const bool newLine = lineText != previousLine_;
    previousName_ = joined;
    previousLine_ = lineText;
    if (newName && newLine) return joined + " (" + lineText + ")";
    if (newName) return joined;
    if (newLine) return lineText;
    return {};
  }

 private:
  std::string previousName_, previousLine_;
};

// The comment of a listing line stands after this mark until the comments are aligned.
constexpr char kCommentMark = '\x01';

// The instruction lines from `start` with their headings, up to the 10th instruction past the
// address or the first return past it; the lines before the last change of procedure at or
// before the address are left out.
std::vector<std::string> ListInstructions(const TReportSources& sources, const TCodeWindow& window,
                                          TWindowDecoding& decoding, std::uint64_t start, std::uint64_t address) {
  std::vector<std::string> lines;
  std::string comment;
  const TDisAsm disasm = ListingDisAsm(sources, comment);
  TListingHeadings headings;
  std::size_t keepFrom = 0;
  int past = 0;
  // Headings go above instructions: a ";" blank, the heading, then a dash rule as wide as the
  // heading.
  for (std::uint64_t a = start; a <= window.High;) {
    const std::uint8_t* at = window.At(a);
    const std::size_t room = window.Room(a);
    bool newName = false;
    if (const std::string heading = headings.Next(sources, a, newName); !heading.empty()) {
      // keepFrom points at the ";" blank pushed next, so the erase below drops it together with
      // everything before; the front check then removes a leading blank.
      if (newName && a <= address) keepFrom = lines.size();
      if (!lines.empty()) lines.push_back(";");
      lines.push_back("; " + heading);
      lines.push_back("; " + std::string(Width(heading), '-'));
    }
    comment.clear();
    std::size_t length = 0;
    std::string textOf;
    // Reuses the text the start search decoded when no operand called back; otherwise decodes
    // again with callbacks that add names and a text comment.
    if (const std::string* plain = decoding.PlainText(a)) {
      textOf = *plain;
      length = decoding.Length(a);
    } else {
      disasm.DisassembleCode(at, room, a, length, textOf);
    }
    // Bytes the disassembler does not know show as one "db" byte each.
    length = std::max<std::size_t>(length, 1);
    std::string line = HexAddress(a) + "  " + textOf;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (a == address) comment += comment.empty() ? "<-- EXCEPTION" : " <-- EXCEPTION";
    if (!comment.empty()) line += kCommentMark + comment;
    lines.push_back(line);
    if (a > address) {
      ++past;
      // The opcode is looked up only within this instruction's bytes and the window.
      const std::uint8_t op = OpcodeByte(at, std::min(room, length));
      // Stops at the 10th instruction past the address or at an opcode byte in the 0xC2–0xCB
      // range.
      if (past >= 10 || (op >= 0xC2 && op <= 0xCB)) break;
    }
    a += length;
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(keepFrom));
  if (!lines.empty() && lines.front() == ";") lines.erase(lines.begin());
  return lines;
}

// The width of a listing line: mostly plain ASCII, one column a byte; only names and texts from
// the program's data need their characters counted.
std::size_t LineWidth(std::string_view line) {
  for (const char c : line)
    if (static_cast<unsigned char>(c) >= 0x80) return Width(line);
  return line.size();
}

// Comments line up after the longest instruction that stays in the listing.
void AlignComments(std::vector<std::string>& lines) {
  // Heading lines (starting ';') do not widen the comment column.
  std::size_t longest = 0;
  for (const auto& line : lines)
    if (!line.starts_with(";"))
      longest = std::max(longest, LineWidth(std::string_view(line).substr(0, line.find(kCommentMark))));
  for (auto& line : lines) {
    const auto mark = line.find(kCommentMark);
    if (mark == std::string::npos) continue;
    // Example: if the longest instruction is 30 wide, every comment starts at column 32 after ";
    // ".
    line = PadRight(line.substr(0, mark), longest + 2) + "; " + line.substr(mark + 1);
  }
}

}  // namespace

// Each cell is cut and padded to its column; values beyond the widths given are dropped.
std::string PackTableRow(const std::vector<std::string>& values, const std::vector<std::size_t>& widths) {
  std::string row;
  for (std::size_t c = 0; c < values.size() && c < widths.size(); ++c)
    row += "|" + PadRight(CutToWidth(values[c], widths[c]), widths[c]);
  row += "|\r\n";
  return row;
}

std::string TitleWithRule(std::string_view title) {
  // The rule is one longer than the title, so it also covers the colon.
  return std::string(title) + ":\r\n" + std::string(Width(title) + 1, '-') + "\r\n\r\n";
}

std::string FormatStackTitle(const TZorvakModuleOptions& options) {
  // Padded to two address widths plus five, the width of the address and value columns of the
  // stack dump.
  return PadRight(options.GetCustomizedText(kTextStack) + ":", 2 * kDigits + 5);
}

std::string FormatThreadHeader(const TZorvakModuleOptions& options, const TThreadFacts& facts) {
  const int role = facts.Role == TThreadFacts::TRole::Exception ? kTextExceptionThread
                   : facts.Role == TThreadFacts::TRole::Running ? kTextRunningThread
                                                                : kTextCallingThread;
  // A negative thread id is shown as 0.
  std::string text = options.GetCustomizedText(role) + ": " + options.GetCustomizedText(kTextThreadID) + "=" +
                     std::to_string(std::max<std::int64_t>(0, facts.Id)) + "; " +
                     options.GetCustomizedText(kTextThreadPriority) + "=" + facts.Priority;
  if (!facts.ClassName.empty()) text += "; " + options.GetCustomizedText(kTextThreadClass) + "=" + facts.ClassName;
  if (facts.Main) text += "; [" + options.GetCustomizedText(kTextMainThread) + "]";
  if (!facts.Name.empty()) text += " (" + facts.Name + ")";
  return text;
}

std::string BuildGeneralSection(const TReportSources& sources) {
  TOptionsHolder options(sources.Options);
  const TReportFields fields = options->ReportFields();
  TLogItem log(0);
  for (const THeaderSection& section : HeaderSections()) {
    log.AddSection(options->GetCustomizedText(section.Title));
    for (const THeaderItem& item : section.Items) {
      std::string value = sources.Fields[static_cast<std::size_t>(item.Bit)];
      // Count, status and note are fixed as "1", "New" and empty, whatever the sources hold.
      if (item.Bit == kFieldExceptionCount) value = "1";
      if (item.Bit == kFieldExceptionStatus) value = "New";
      if (item.Bit == kFieldExceptionNote) value.clear();
      // Hidden items are still handed to the log; an active-controls item also needs
      // ActiveControlsShown.
      const bool visible = ReportFieldOn(fields, item.Bit) && (!section.ActiveControls || sources.ActiveControlsShown);
      log.AddItem(options->GetCustomizedText(item.Text), value, visible);
    }
  }
  return ReportBanner() + "\r\n\r\n" + log.Render();
}

std::string ReportBanner() { return std::string("ZorvakLog ") + kReporterVersion; }

std::string HeaderLabel(TReportField field) {
  const std::vector<THeaderSection>& sections = HeaderSections();
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (std::size_t i = 0; i < sections[s].Items.size(); ++i)
      if (sections[s].Items[i].Bit == field) return std::to_string(s + 1) + "." + std::to_string(i + 1);
  return {};
}

TCustomizedText HeaderText(TReportField field) {
  for (const THeaderSection& section : HeaderSections())
    for (const THeaderItem& item : section.Items)
      if (item.Bit == field) return item.Text;
  // HeaderText only accepts fields that appear in HeaderSections; any other field throws.
  throw std::invalid_argument("no header line shows field " + std::to_string(field));
}

std::string FormatMemoryDump(const TReportSources& sources) {
  constexpr std::size_t kLines = 16, kWord = sizeof(std::uint64_t);
  std::uint8_t stack[kLines * kWord];
  std::uint8_t memory[kLines * 16];
  // If either read fails there is no dump at all.
  if (!Read(sources, sources.StackPointer, stack, sizeof stack) ||
      !Read(sources, sources.ExceptionAddress, memory, sizeof memory))
    return {};
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t k = 0; k < kLines; ++k) {
    std::uint64_t word = 0;
    // Bytes are read little-endian: byte 0 becomes the lowest. Example: 01 02 00… gives 0x0201.
    for (std::size_t b = kWord; b-- > 0;) word = word << 8 | stack[k * kWord + b];
    out += HexAddress(sources.StackPointer + k * kWord) + ": " + HexAddress(word) + "   " +
           HexAddress(sources.ExceptionAddress + k * 16) + ": ";
    std::string chars;
    for (std::size_t b = 0; b < 16; ++b) {
      const std::uint8_t v = memory[k * 16 + b];
      out += kHex[v >> 4];
      out += kHex[v & 15];
      out += ' ';
      // The ASCII column shows printable bytes as they are and any other byte as '.'.
      chars += v >= 32 && v <= 126 ? static_cast<char>(v) : '.';
    }
    out += " " + chars + "\r\n";
  }
  return out;
}

std::string BuildCPUText(const TReportSources& sources) {
  TOptionsHolder options(sources.Options);
  using R = TReportRegisters;
  auto value = [&](int r) {
    if (!sources.Context) return PadRight("????", kDigits);
    return HexAddress(sources.Context->Values[static_cast<std::size_t>(r)]);
  };
  auto label = [](int r) { return PadRight(std::string(R::Names[static_cast<std::size_t>(r)]) + ":", 5); };
  // The rule spans the two label-and-value columns of a register row.
  std::string out = options->GetCustomizedText(kTextRegisters) + ":\r\n" + std::string(2 * kDigits + 13, '-') + "\r\n";
  for (const auto& [left, right] : R::Pairs)
    out += label(left) + value(left) + "   " + label(right) + value(right) + "\r\n";
  out += "\r\n" + FormatStackTitle(*options) + options->GetCustomizedText(kTextMemoryDump) + ":\r\n" +
         std::string(2 * kDigits + 2, '-') + "   " + std::string(kDigits + 67, '-') + "\r\n";
  out += FormatMemoryDump(sources);
  return out;
}

void BuildAssemblerText(const TReportSources& sources, std::uint64_t address, std::string& title, std::string& text) {
  TOptionsHolder options(sources.Options);
  const std::string titleText = options->GetCustomizedText(kTextAssemblerHeader);
  text.clear();
  std::vector<std::string> lines;
  // An unreadable exception address leaves the text empty and only the title with a rule.
  if (const auto window = ReadCodeWindow(sources, address)) {
    TWindowDecoding decoding(*window);
    const std::uint64_t start = FindListingStart(*window, decoding, address);
    lines = ListInstructions(sources, *window, decoding, start, address);
    AlignComments(lines);
  }
  std::size_t widest = Width(titleText) + 1;
  for (const auto& line : lines) {
    widest = std::max(widest, LineWidth(line));
    text += line;
    text += kCrLf;
  }
  // The rule is as wide as the widest line, and at least as wide as the title and its colon.
  title = titleText + ":\r\n" + std::string(widest, '-');
}

namespace {
// Per thread, the last step BuildBugReport reached. If building throws midway it stays at that
// step for ReportReportBuildStep readers; it is kBuildStepFinished only after a complete build.
thread_local int tBuildStep = 0;
}  // namespace

int ReportBuildStep() { return tBuildStep; }

TReportTexts BuildBugReport(const TReportSources& sources) {
  tBuildStep = kBuildStepStarted;
  TOptionsHolder options(sources.Options);
  // The copy carries the resolved options, so helpers building their own TOptionsHolder from it
  // share this object; options must outlive with.
  TReportSources with = sources;
  with.Options = &*options;
  TReportTexts r;
  tBuildStep = kBuildStepGeneralSections;
  r.ReportHeaderText = BuildGeneralSection(with);
  tBuildStep = kBuildStepGeneralSectionsDone;
  const std::uint8_t logSwitches = options->LogSwitches();
  if (SwitchOn(logSwitches, kLogAssemblerCPU)) {
    tBuildStep = kBuildStepAssembler;
    BuildAssemblerText(with, sources.ExceptionAddress, r.ReportAssemblerTitle, r.ReportAssemblerText);
    tBuildStep = kBuildStepCPU;
    r.ReportCPUText = BuildCPUText(with);
  } else {
    // With the switch off, only the titles and rules of the assembler and register sections
    // appear.
    const std::string title = options->GetCustomizedText(kTextAssemblerHeader);
    r.ReportAssemblerTitle = title + ":\r\n" + std::string(Width(title) + 1, '-');
    r.ReportCPUText = TitleWithRule(options->GetCustomizedText(kTextRegisters));
  }
  tBuildStep = kBuildStepCallStack;
  std::string tables = CallStackTable(with, *options);
  if (SwitchOn(logSwitches, kLogModulesProcesses)) {
    tBuildStep = kBuildStepModules;
    tables += ModulesTable(with, *options);
    tBuildStep = kBuildStepProcesses;
    tables += ProcessesTable(with, *options);
  } else {
    // With the switch off, the modules and processes sections keep only their titled rules.
    tables += TitleWithRule(options->GetCustomizedText(kTextModulesHeader)) +
               TitleWithRule(options->GetCustomizedText(kTextProcessesHeader));
  }
  // The "\r\n" after the header text is what InsertSection counts on when it puts new sections
  // straight after it.
  r.ReportText = r.ReportHeaderText + "\r\n" + tables + r.ReportAssemblerTitle + "\r\n" + r.ReportAssemblerText +
                 "\r\n" + r.ReportCPUText;
  // The copy is refreshed every time sections are inserted.
  r.ReportTextCopy = r.ReportText;
  tBuildStep = kBuildStepFinished;
  return r;
}

namespace {

// The highest section number among the general text's items ("  s.i Label: value").
int LastSectionOf(std::string_view header) {
  int last = 0;
  for (std::string_view line : SplitCrLfLines(header)) {
    // Only item lines indented by two spaces and starting with a digit count.
    if (!line.starts_with("  ") || line.size() < 3 || line[2] < '0' || line[2] > '9') continue;
    int section = 0;
    std::size_t at = 2;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') section = section * 10 + (line[at++] - '0');
    // Digits must be followed by '.': "  12.3 Label: x" gives 12.
    if (at < line.size() && line[at] == '.') last = std::max(last, section);
  }
  return last;
}

void InsertSection(TReportTexts& texts, const TLogItem& item) {
  const std::string section = item.Render();
  // Clamped in case ReportText is shorter than the header plus its line break.
  const std::size_t at = std::min(texts.ReportHeaderText.size() + 2, texts.ReportText.size());
  texts.ReportText.insert(at, section + "\r\n");
  // The header text grows too, so the next LastSectionOf call sees this section.
  texts.ReportHeaderText += "\r\n" + section;
  texts.ReportTextCopy = texts.ReportText;
}

std::mutex& DialogMessageLock() {
  static std::mutex lock;
  return lock;
}
std::string& DialogMessageText() {
  static std::string text;
  return text;
}

}  // namespace

void AddReportSection(TReportTexts& texts, std::string_view title, std::string_view text) {
  // An empty text adds nothing.
  if (text.empty()) return;
  // The item is started from the highest section number already present.
  TLogItem item(LastSectionOf(texts.ReportHeaderText));
  item.AddSection(title);
  item.AddItem(title, text);
  InsertSection(texts, item);
}

void AddReportSectionFromList(TReportTexts& texts, std::string_view title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  TLogItem item(LastSectionOf(texts.ReportHeaderText));
  item.AddSection(title);
  for (const std::string& line : lines) {
    const auto equals = line.find('=');
    // A line is split at its first '='. Example: "Key = a=b" gives "Key" and "a=b"; a line without
    // '=' becomes a label with an empty value.
    if (equals == std::string::npos) item.AddItem(Trim(line), "");
    else item.AddItem(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }
  InsertSection(texts, item);
}

void SetDialogMessage(const std::string& text) {
  // Message access is serialized through one function-local mutex.
  std::lock_guard guard(DialogMessageLock());
  DialogMessageText() = text;
}

std::string DialogMessage(const std::string& exceptionMessage) {
  std::lock_guard guard(DialogMessageLock());
  // An empty stored message falls back to the exception's own message.
  return DialogMessageText().empty() ? exceptionMessage : DialogMessageText();
}

}  // namespace veldorin::crash
