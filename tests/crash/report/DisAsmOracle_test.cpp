// Differential comparison of TDisAsm with GNU objdump (see DisAsmOracle.h).
#include "tests/crash/report/DisAsmOracle.h"

#include <cctype>
#include <regex>
#include <set>

#include "tests/support/ObjdumpOracle.h"

namespace veldorin::crash::test {
namespace {

const std::regex kRe1("^nopcs:");
const std::regex kRe2("\\brepz\\b");
const std::regex kRe3("\\brepnz\\b");
const std::regex kRe4("\\bfwait\\b");
const std::regex kRe5("^xlat .*");
const std::regex kRe6("^((data16|[cdefgs]s) )+");
const std::regex kRe7("\\bxchg +ax,ax$");
const std::regex kRe8("^movabs ");
const std::regex kRe9("\\baddr16 ");
const std::regex kRe10("\\b[cdefgs]s (?=[a-z])");
const std::regex kRe11("^(lock|repz|repnz|rep|repne) (gs|fs|es|ds|ss|cs) ");
const std::regex kRe12("^([sl][gi]dt)[dw] ");
const std::regex kRe13("^(rep )?pause$");

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Canonical(const std::string& digits) {
  size_t i = digits.find_first_not_of('0');
  return "0x" + (i == std::string::npos ? std::string("0") : digits.substr(i));
}

std::string Finish(std::string s) {
  // 16-bit forms that objdump marks with a "w" suffix (ours show it by the operands).
  static const std::regex kWord(
      "\\b(push|pop|call|jmp|retf?|iret|enter|leave|fldenv|fnstenv|frstor|fnsave)w\\b");
  s = std::regex_replace(s, kWord, "$1");
  static const std::regex kPtr("(byte|word|dword|fword|qword|tbyte|xmmword|ymmword) ptr ");
  s = std::regex_replace(s, kPtr, "");
  static const std::regex kSegAbs("\\b([cdefgs]s):(0x[0-9a-f]+)");
  s = std::regex_replace(s, kSegAbs, "$1:[$2]");
  static const std::regex kSpace("\\s+");
  s = std::regex_replace(s, kSpace, "");
  static const std::regex kDs("ds:");
  s = std::regex_replace(s, kDs, "");
  static const std::regex kIz("\\+[er]iz\\*1|\\+[er]iz");
  s = std::regex_replace(s, kIz, "");
  static const std::regex kScale1("\\*1([\\]+-])");
  s = std::regex_replace(s, kScale1, "$1");
  return s;
}

std::string Numbers(const std::string& s, const std::regex& re) {
  std::string out;
  auto begin = std::sregex_iterator(s.begin(), s.end(), re);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += s.substr(last, it->position() - last) + Canonical((*it)[1]);
    last = it->position() + it->length();
  }
  return out + s.substr(last);
}

}  // namespace

std::string NormalizeOurs(const std::string& text) {
  static const std::regex kHex("\\$([0-9a-f]+)");
  // objdump moves a cs override of a multi-byte nop in front of the mnemonic (dropped there).
  return std::regex_replace(Finish(Numbers(Lower(text), kHex)), kRe1, "nop");
}

std::string NormalizeObjdump(const std::string& text) {
  std::string s = Lower(text);
  s = s.substr(0, s.find(" <"));
  s = s.substr(0, s.find('#'));
  s = std::regex_replace(s, kRe2, "rep");
  s = std::regex_replace(s, kRe3, "repne");
  s = std::regex_replace(s, kRe4, "wait");
  static const std::regex kString("\\b(movs|stos|lods|scas|cmps|ins|outs)\\s+.*?(byte|qword|dword|word) ptr.*$");
  std::smatch m;
  if (std::regex_search(s, m, kString)) {
    const std::string w = m[2];
    s = s.substr(0, m.position()) + m[1].str() + (w == "byte" ? "b" : w == "word" ? "w" : w == "dword" ? "d" : "q");
  }
  s = std::regex_replace(s, kRe5, "xlat");
  // Prefixes objdump writes as words before the mnemonic (segment, extra 66) and aliases.
  s = std::regex_replace(s, kRe6, "");
  s = std::regex_replace(s, kRe7, "nop");
  s = std::regex_replace(s, kRe8, "mov ");
  s = std::regex_replace(s, kRe9, "");
  s = std::regex_replace(s, kRe10, "");
  s = std::regex_replace(s, kRe11, "$1 ");
  s = std::regex_replace(s, kRe12, "$1 ");
  s = std::regex_replace(s, kRe13, "rep nop");
  // RIP-relative displacements: objdump writes negative ones as 64-bit unsigned numbers.
  static const std::regex kRip("rip\\+0x(f[0-9a-f]{15})");
  if (std::regex_search(s, m, kRip)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "rip-0x%llx", 0ULL - std::stoull(m[1], nullptr, 16));
    s = s.substr(0, m.position()) + buf + s.substr(m.position() + m.length());
  }
  // A SIB byte without base and index: objdump writes the signed displacement after "eiz*1".
  static const std::regex kNoBase("\\[eiz\\*1([+-])0x([0-9a-f]+)\\]");
  if (std::regex_search(s, m, kNoBase)) {
    uint32_t v = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
    if (m[1] == "-") v = 0u - v;
    char buf[16];
    std::snprintf(buf, sizeof buf, "[0x%x]", v);
    s = s.substr(0, m.position()) + buf + s.substr(m.position() + m.length());
  }
  static const std::regex kHex("0x([0-9a-f]+)");
  return Finish(Numbers(s, kHex));
}

DiffResult CompareWithObjdump(const std::vector<uint8_t>& code, uint64_t address, CodeMode mode,
                              const std::vector<std::string>& skipText) {
  DiffResult r;
  std::set<std::string> seen;
  const bool x64 = mode == CodeMode::Bits64;
  TDisAsm dis(mode);
  static const std::regex kLonePrefix(
      "^\\s*(lock|rep|repz|repnz|repne|data16|addr16|addr32|data32|cs|ds|es|fs|gs|ss|rex[.a-z]*|fwait)\\s*$");
  for (const auto& line : veldorin::test::ObjdumpDisassemble(code, x64)) {
    if (line.text.find("(bad)") != std::string::npos) continue;
    if (std::regex_match(line.text, kLonePrefix) && line.length == 1) continue;
    if (line.text.find("rex") != std::string::npos) continue;
    size_t op = line.offset;
    while (op + 1 < code.size() && std::string("\x26\x2e\x36\x3e\x64\x65\x66\x67\xf0\xf2\xf3")
                                           .find(static_cast<char>(code[op])) != std::string::npos)
      ++op;
    if (code[op] == 0x9B && line.text.find("fwait") == std::string::npos) continue;

    size_t length = 0, total = 0;
    std::string text, joined;
    bool ok = true;
    for (;;) {
      ok = dis.DisassembleCode(code.data() + line.offset + total, code.size() - line.offset - total,
                               address + line.offset + total, length, text);
      total += length;
      if (!joined.empty()) joined += " ";
      joined += text;
      const bool lonePrefix = !x64 && ok && (text == "lock" || text == "rep" || text == "repne");
      if (!lonePrefix || total >= line.length) break;
    }
    if (!ok) continue;
    ++r.compared;
    bool skip = false;
    for (const auto& s : skipText) skip |= line.text.find(s) != std::string::npos;
    const auto where = [&] {
      std::string s = "offset " + std::to_string(line.offset) + " bytes";
      char buf[4];
      for (size_t i = 0; i < line.length && line.offset + i < code.size(); ++i) {
        std::snprintf(buf, sizeof buf, " %02X", code[line.offset + i]);
        s += buf;
      }
      return s;
    };
    if (total != line.length) {
      if (++r.lengthMismatches <= 10)
        r.report += "length " + where() + ": objdump " + std::to_string(line.length) + " '" +
                    line.text + "', ours " + std::to_string(total) + " '" + joined + "'\n";
      continue;
    }
    if (skip) continue;
    if (NormalizeOurs(joined) != NormalizeObjdump(line.text)) {
      // Report one mismatch per mnemonic pair, so different faults show.
      const std::string key = NormalizeObjdump(line.text).substr(0, 5) + "|" + joined.substr(0, 5);
      if (++r.textMismatches <= 400 && seen.insert(key).second)
        r.report += "text " + where() + ": objdump '" + line.text + "' -> " +
                    NormalizeObjdump(line.text) + ", ours '" + joined + "' -> " +
                    NormalizeOurs(joined) + "\n";
    }
  }
  return r;
}

}  // namespace veldorin::crash::test
