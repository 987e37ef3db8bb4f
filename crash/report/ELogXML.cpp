// The XML export; see ELogXML.h.
#include "crash/report/ELogXML.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "crash/core/EAddressWidth.h"
#include "crash/core/EBase64.h"
#include "crash/core/ECore.h"
#include "crash/core/ETexts.h"
#include "crash/report/EEncrypt.h"
#include "crash/report/EReport.h"
#include "crash/report/EXMLItem.h"

namespace veldorin::crash {
namespace {

constexpr std::size_t kDigits = static_cast<std::size_t>(AddressDigits);

// What the document may still take, counted in bytes of its text as elements are made: a log
// is input from disk, and a crafted one must not make the export build more than it writes.
class TBudget {
 public:
  explicit TBudget(std::size_t bytes) : left_(bytes) {}
  // Counts an element once its attributes are set; the room for its indent and line end is a
  // generous guess, so the count stays above what is written.
  void Take(const TXMLItem& item) {
    const std::size_t size = item.Attributes.size() + item.Value.size() + 2 * item.Name.size() + 32;
    used_ += size;
    left_ = size < left_ ? left_ - size : 0;
  }
  bool Spent() const { return left_ == 0; }
  std::size_t Used() const { return used_; }

 private:
  std::size_t left_;
  std::size_t used_ = 0;
};

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find("\r\n", start);
    if (at == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

std::string_view Column(std::string_view line, std::size_t from, std::size_t count) {
  if (from >= line.size()) return {};
  return line.substr(from, count);
}

bool IsRule(std::string_view line) {
  return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c == '-'; });
}

bool IsTitle(std::string_view line) {
  if (line.empty() || line[0] == ' ') return false;
  return line.find(':') == line.size() - 1;
}

// "6.0.21" against "6.0": major, then minor.
bool VersionAtLeast(std::string_view version, int major, int minor) {
  const int vMajor = std::atoi(std::string(version).c_str());
  const auto dot = version.find('.');
  const int vMinor = dot == std::string_view::npos ? 0 : std::atoi(std::string(version.substr(dot + 1)).c_str());
  return vMajor != major ? vMajor > major : vMinor >= minor;
}

// The cells of a table row "|a|b|", trimmed.
std::vector<std::string> Cells(std::string_view row) {
  std::vector<std::string> cells;
  if (row.size() < 2 || row.front() != '|' || row.back() != '|') return cells;
  row = row.substr(1, row.size() - 2);
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = row.find('|', start);
    cells.push_back(Trim(row.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) return cells;
    start = bar + 1;
  }
}

// A table starting at its rule: the header row, the rule, the rows up to the closing rule.
struct TTable {
  std::vector<std::string_view> Rows;
  std::size_t End = 0;  // the line after the closing rule
};
bool ReadTable(const std::vector<std::string_view>& lines, std::size_t rule, TTable& table) {
  if (rule + 2 >= lines.size() || !IsRule(lines[rule]) || !lines[rule + 1].starts_with("|") ||
      !IsRule(lines[rule + 2]))
    return false;
  std::size_t i = rule + 3;
  while (i < lines.size() && lines[i].starts_with("|")) table.Rows.push_back(lines[i++]);
  table.End = i < lines.size() && IsRule(lines[i]) ? i + 1 : i;
  return true;
}

// --- locked names ---

bool Readable(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string Decipher(std::string_view cell, const TCipher& cipher) {
  std::string bytes = Base64DecodeStr(cell);
  cipher.DecryptBuffer(bytes.data(), bytes.data(), bytes.size());
  return bytes;
}

// Unit "?" + type letter + Base64; class and procedure "?" + Base64 or empty.
void DecipherNames(std::string& unit, std::string& cls, std::string& proc, const std::string& password) {
  if (password.empty() || unit.size() < 2 || unit[0] != '?') return;
  const TCipher cipher(password);
  const char type = unit[1];
  auto strip = [](const std::string& cell) { return std::string_view(cell).substr(cell.starts_with("?") ? 1 : 0); };
  std::string newUnit = Decipher(std::string_view(unit).substr(2), cipher);
  std::string newClass = cls.empty() ? std::string() : Decipher(strip(cls), cipher);
  std::string newProc = proc.empty() ? std::string() : Decipher(strip(proc), cipher);
  if (newUnit.find('.') == std::string::npos) newUnit += type == 'p' ? ".pas" : ".cpp";
  if (const auto dot = newProc.rfind('.'); dot != std::string::npos && newClass.empty()) {
    newClass = newProc.substr(0, dot);
    newProc.erase(0, dot + 1);
  }
  // A wrong password gives bytes that are no names: the stored cells stay.
  if (!Readable(newUnit) || !Readable(newClass) || !Readable(newProc)) return;
  unit = newUnit;
  cls = newClass;
  proc = newProc;
}

// --- parts ---

void General(TXMLItem& general, const std::vector<std::string_view>& lines, std::size_t end, TBudget& budget) {
  TXMLItem* group = nullptr;
  int counter = 0;
  for (std::size_t i = 2; i < end && !budget.Spent(); ++i) {
    const std::string_view line = lines[i];
    if (IsTitle(line)) {
      group = &general.AddChild("Group");
      ++counter;
      std::string id = std::to_string(counter);
      // The section's number is that of its items.
      if (i + 2 < end && lines[i + 2].starts_with("  ")) {
        const std::string_view item = lines[i + 2].substr(2);
        const auto dot = item.find('.');
        if (dot != std::string_view::npos && dot > 0) id = std::string(item.substr(0, dot));
      }
      group->AddAttribute("ID", id);
      group->AddAttribute("Label", line.substr(0, line.size() - 1));
      budget.Take(*group);
      continue;
    }
    if (!group || !line.starts_with("  ") || line.starts_with("   ")) continue;
    const std::string_view rest = line.substr(2);
    const auto blank = rest.find(' ');
    const auto colon = line.find(": ");
    if (blank == std::string_view::npos || colon == std::string_view::npos) continue;
    std::string raw(line.substr(colon + 2));
    while (i + 1 < end && lines[i + 1].starts_with("   ")) raw += "\r\n" + std::string(lines[++i]);
    TXMLItem& item = group->AddChild("Line");
    item.AddAttribute("ID", rest.substr(0, blank));
    item.AddAttribute("Label", Trim(line.substr(2 + blank + 1, colon - (2 + blank + 1))));
    item.AddAttribute("Value", FieldValueOf(raw));
    budget.Take(item);
  }
}

// "Exception Thread: ID=4711; Priority=0; Class=TSendThread; [Main]"
void ThreadAttributes(TXMLItem& thread, std::string_view header) {
  std::vector<std::string> parts;
  const auto colon = header.find(':');
  std::string_view rest = colon == std::string_view::npos ? header : header.substr(colon + 1);
  bool main = false;
  for (;;) {
    const auto semi = rest.find(';');
    std::string part = Trim(rest.substr(0, semi));
    if (part.starts_with("[") && part.ends_with("]"))
      main = true;
    else if (const auto eq = part.find('='); eq != std::string::npos)
      parts.push_back(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  if (parts.size() > 0) thread.AddAttribute("ID", parts[0]);
  if (parts.size() > 1) thread.AddAttribute("Priority", parts[1]);
  if (parts.size() > 2) thread.AddAttribute("Class", parts[2]);
  thread.AddAttribute("MainThread", main ? "True" : "False");
}

// A block header's kind: the text before its colon.
bool IsCallingHeader(std::string_view header) {
  const auto colon = header.find(':');
  return colon != std::string_view::npos &&
         Trim(header.substr(0, colon)) == DefaultCustomizedTexts()[kTextCallingThread];
}

// Each block is an element of the stack; a calling-thread block (the stack of the thread that
// started the block's thread) belongs to the block before it, one level down and never deeper,
// whatever a log holds. The report writes separator rows before every block, so a calling block
// is known by its header's kind, or, as older logs wrote it, by a header right after entry rows.
void CallStack(TXMLItem& stack, const TTable& table, bool blocks, const std::string& password, TBudget& budget) {
  TXMLItem* current = blocks ? nullptr : &stack.AddChild("ExceptionThread");
  TXMLItem* block = current;  // the element of the last block that is no calling block
  int opened = 0;
  enum { Start, Separator, Header, Entry } previous = Start;
  for (std::string_view row : table.Rows) {
    if (budget.Spent()) return;
    const std::vector<std::string> cells = Cells(row);
    if (cells.size() == 1) {
      if (IsRule(cells[0]) && !cells[0].empty()) {
        previous = Separator;
        continue;
      }
      if (!blocks) continue;
      if (block && (previous == Entry || IsCallingHeader(cells[0]))) {
        current = &block->AddChild("CallingThread");
      } else {
        current = block = &stack.AddChild(opened == 0 ? "ExceptionThread" : "RunningThread");
        ++opened;
      }
      ThreadAttributes(*current, cells[0]);
      budget.Take(*current);
      previous = Header;
      continue;
    }
    if (cells.size() != 6) continue;
    if (!current) {
      current = block = &stack.AddChild("ExceptionThread");
      ++opened;
    }
    std::string unit = cells[2], cls = cells[3], proc = cells[4];
    DecipherNames(unit, cls, proc, password);
    if (proc.starts_with("@")) proc[0] = '_';
    std::string number = cells[5], offset;
    if (const auto open = number.find('['); open != std::string::npos) {
      const auto close = number.find(']', open);
      offset = number.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      number.erase(open);
    }
    TXMLItem& line = current->AddChild("Line");
    line.AddAttribute("Address", cells[0]);
    line.AddAttribute("Module", cells[1]);
    line.AddAttribute("Unit", unit);
    line.AddAttribute("Class", cls);
    line.AddAttribute("Procedure", proc);
    line.AddAttribute("Number", number);
    line.AddAttribute("Offset", offset);
    budget.Take(line);
    previous = Entry;
  }
}

void Rows(TXMLItem& parent, const char* name, const std::vector<std::string_view>& block,
          const std::vector<const char*>& columns, std::size_t optional, TBudget& budget) {
  for (std::size_t i = 0; i + 1 < block.size(); ++i) {
    TTable table;
    if (!ReadTable(block, i, table)) continue;
    for (std::string_view row : table.Rows) {
      if (budget.Spent()) return;
      const std::vector<std::string> cells = Cells(row);
      const bool short_ = optional < columns.size() && cells.size() == columns.size() - 1;
      if (cells.size() != columns.size() && !short_) continue;
      TXMLItem& item = parent.AddChild(name);
      for (std::size_t c = 0, k = 0; c < columns.size(); ++c) {
        if (short_ && c == optional) continue;
        item.AddAttribute(columns[c], cells[k++]);
      }
      budget.Take(item);
    }
    return;
  }
}

void Assembler(TXMLItem& assembler, const std::vector<std::string_view>& block, TBudget& budget) {
  for (std::size_t i = 2; i < block.size() && !budget.Spent(); ++i) {
    const std::string_view line = block[i];
    TXMLItem& item = assembler.AddChild("Line");
    if (line.starts_with(";")) {
      item.AddAttribute("Comment", Trim(line.substr(1)));
      budget.Take(item);
      continue;
    }
    const auto semi = line.find(';');
    item.AddAttribute("Address", Column(line, 0, kDigits));
    item.AddAttribute("Command", Trim(Column(line, kDigits + 2, semi == std::string_view::npos
                                                                     ? std::string_view::npos
                                                                     : semi - std::min(semi, kDigits + 2))));
    if (semi != std::string_view::npos) item.AddAttribute("Comment", Trim(line.substr(semi + 1)));
    budget.Take(item);
  }
}

void CPU(TXMLItem& cpu, const std::vector<std::string_view>& registers, const std::vector<std::string_view>& dump,
         TBudget& budget) {
  std::vector<std::pair<std::string, std::string>> values;
  auto take = [&](std::string_view line, std::size_t at) {
    std::string name = Trim(Column(line, at, 5));
    if (name.ends_with(":")) name.pop_back();
    const std::string value = Trim(Column(line, at + 5, kDigits));
    // Only the report's own register names become attribute names.
    const bool known = std::find_if(TReportRegisters::Names.begin(), TReportRegisters::Names.end(),
                                    [&](const char* n) { return name == n; }) != TReportRegisters::Names.end();
    if (known && !value.empty() && !value.starts_with("?")) values.emplace_back(name, value);
  };
  bool found = false;
  for (std::size_t i = 2; i < registers.size() && !budget.Spent(); ++i) {
    found = found || registers[i].starts_with("RAX:");
    take(registers[i], 0);
    take(registers[i], kDigits + 8);
  }
  if (!found) return;
  TXMLItem& regs = cpu.AddChild("Registers");
  for (const auto& [name, value] : values) regs.AddAttribute(name, value);
  budget.Take(regs);
  TXMLItem& stack = cpu.AddChild("Stack");
  TXMLItem& memory = cpu.AddChild("MemoryDump");
  for (std::size_t i = 2; i < dump.size() && !budget.Spent(); ++i) {
    const std::string_view line = dump[i];
    TXMLItem& s = stack.AddChild("Line");
    s.AddAttribute("Address", Column(line, 0, kDigits));
    s.AddAttribute("Value", Column(line, kDigits + 2, kDigits));
    TXMLItem& m = memory.AddChild("Line");
    m.AddAttribute("Address", Column(line, 2 * kDigits + 5, kDigits));
    m.AddAttribute("Bytes", Column(line, 3 * kDigits + 7, 47));
    m.AddAttribute("Chars", Column(line, 3 * kDigits + 56, 16));
    budget.Take(s);
    budget.Take(m);
  }
}

std::unique_ptr<TXMLItem> BuildLog(std::string_view entry, const std::string& password, TBudget& budget) {
  const std::vector<std::string_view> lines = SplitLines(entry);
  const std::string version(Column(lines[0], 10, std::string_view::npos));
  auto log = std::make_unique<TXMLItem>("Log");
  log->AddAttribute("Version", version);
  const bool v5 = VersionAtLeast(version, 5, 0), v6 = VersionAtLeast(version, 6, 0);

  // The call-stack table is the first rule followed by a row.
  std::size_t first = lines.size();
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    if (IsRule(lines[i]) && lines[i + 1].starts_with("|")) {
      first = i;
      break;
    }
  const std::size_t headerEnd = first < lines.size() ? first - 1 : lines.size();
  General(log->AddChild("General"), lines, headerEnd, budget);

  TXMLItem& stack = log->AddChild("CallStack");
  TTable table;
  std::vector<std::vector<std::string_view>> blocks;
  if (first < lines.size() && ReadTable(lines, first, table)) {
    CallStack(stack, table, v5, password, budget);
    // The parts after the call stack, one per group of lines between blank lines.
    for (std::size_t i = table.End; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      blocks.emplace_back();
      while (i < lines.size() && !lines[i].empty()) blocks.back().push_back(lines[i++]);
    }
  }
  auto block = [&](std::size_t n) { return n < blocks.size() ? blocks[n] : std::vector<std::string_view>(); };
  TXMLItem& modules = log->AddChild("Modules");
  Rows(modules, "Module", block(0), {"Handle", "Name", "Description", "Version", "Size", "Modified", "Path"}, 5, budget);
  if (v6) {
    Rows(log->AddChild("Processes"), "Process", block(1),
         {"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"}, 99, budget);
    Assembler(log->AddChild("Assembler"), block(2), budget);
  }
  CPU(log->AddChild("CPU"), block(v6 ? 3 : 1), block(v6 ? 4 : 2), budget);
  if (!v5) log->AddChild("HoToReproduce").AddAttribute("Text", "");
  return log;
}

}  // namespace

std::string LogEntryToXML(std::string_view entry, const std::string& password) {
  TBudget budget(kMaxXMLDocBytes);
  return BuildLog(entry, password, budget)->AsText();
}

std::string LogToXML(const TLogFile& log, int index) {
  if (index < 0 || index >= log.GetCount()) return {};
  return LogEntryToXML(log.Entries()[static_cast<std::size_t>(index)], log.Password);
}

std::string LogsToXMLDoc(const TLogFile& log) {
  TXMLItem doc("Doc");
  // The newest reports are taken while the document stays within its bound; a report that does
  // not fit whole is left out, unless it is the newest one, which is then cut where the bound
  // ends (a log of many tiny pieces, or one crafted piece, would grow a hundredfold as XML).
  std::vector<std::unique_ptr<TXMLItem>> kept;
  std::size_t size = 0;
  for (auto entry = log.Entries().rbegin(); entry != log.Entries().rend() && size < kMaxXMLDocBytes; ++entry) {
    TBudget budget(kMaxXMLDocBytes - size);
    auto item = BuildLog(*entry, log.Password, budget);
    if (budget.Spent() && !kept.empty()) break;
    size += budget.Used() + 256;  // and the log's frame of parts
    kept.push_back(std::move(item));
    if (budget.Spent()) break;
  }
  for (auto item = kept.rbegin(); item != kept.rend(); ++item) doc.Children.Add(std::move(*item));
  if (doc.Children.Count() == 0) return "<Doc>\r\n</Doc>\r\n";
  return doc.AsText();
}

}  // namespace veldorin::crash
