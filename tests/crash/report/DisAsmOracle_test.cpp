// Differential comparison of TDisAsm with GNU objdump (see DisAsmOracle.h).
#include "tests/crash/report/DisAsmOracle.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "tests/support/ObjdumpOracle.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash::test {
namespace {

// Built once at namespace scope; each is applied only after a cheap substring test shows its text
// can be present.
const std::regex kRe1("^nopcs:");
const std::regex kRe2("\\brepz\\b");
const std::regex kRe3("\\brepnz\\b");
const std::regex kRe4("\\bfwait\\b");
const std::regex kRe5("\\bxlat .*");
// kRe6 removes a run of leading "data16 " and segment words; kRe10 removes the same words anywhere
// before a lowercase letter.
const std::regex kRe6("^((data16|[cdefgs]s) )+");
const std::regex kRe7("\\bxchg +ax,ax$");
const std::regex kRe8("\\bmovabs ");
const std::regex kRe9("\\baddr(16|32) ");
const std::regex kRe10("\\b(data16|[cdefgs]s) (?=[a-z])");
// Keeps a lock or repeat prefix and drops the segment word after it: "lock gs add ..." becomes
// "lock add ...".
const std::regex kRe11("^(lock|repz|repnz|rep|repne) (gs|fs|es|ds|ss|cs) ");
// Drops the d or w letter objdump adds to sgdt, sidt, lgdt and lidt: "sgdtd [eax]" becomes "sgdt
// [eax]".
const std::regex kRe12("^([sl][gi]dt)[dw] ");
// pause, with or without a written rep, is compared as the repeat prefix plus nop.
const std::regex kRe13("^(rep )?pause$");

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower on a negative char is undefined.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Canonical(const std::string& digits) {
  // Leading zeros go but one digit stays: "0000" gives "0x0", "00ff" gives "0xff".
  size_t i = digits.find_first_not_of('0');
  return "0x" + (i == std::string::npos ? std::string("0") : digits.substr(i));
}

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Each rewrite runs only where its text can occur (the checks are cheap, the regexes are not).
std::string Finish(std::string s) {
  // 16-bit forms that objdump marks with a "w" suffix (ours show it by the operands).
  static const std::regex kWord(
      "\\b(push|pop|call|jmp|retf?|iret|enter|leave|fldenv|fnstenv|frstor|fnsave)w\\b");
  static constexpr std::array<const char*, 13> kWordForms = {
      "pushw", "popw", "callw", "jmpw", "retw", "retfw", "iretw", "enterw", "leavew", "fldenvw",
      "fnstenvw", "frstorw", "fnsavew"};
  if (std::any_of(kWordForms.begin(), kWordForms.end(), [&](const char* w) { return Has(s, w); }))
    s = std::regex_replace(s, kWord, "$1");
  // Memory size words: "<size> ptr " goes.
  static const std::set<std::string, std::less<>> kSizes = {"byte", "word", "dword", "fword", "qword",
                                                            "tbyte", "oword", "xmmword", "ymmword", "zmmword"};
  // For each " ptr ", walk back over the lowercase word before it and try every tail of that word
  // against kSizes; a match is erased with " ptr " (5 characters), so "mov dword ptr [eax],0x1"
  // becomes "mov [eax],0x1". The search resumes at the erase point, so a second sized operand is
  // found too.
  for (size_t at = s.find(" ptr "); at != std::string::npos; at = s.find(" ptr ", at + 1)) {
    size_t begin = at;
    while (begin > 0 && std::islower(static_cast<unsigned char>(s[begin - 1]))) --begin;
    for (size_t i = begin; i < at; ++i)
      if (kSizes.count(std::string_view(s).substr(i, at - i))) {
        s.erase(i, at + 5 - i);
        at = i;
        break;
      }
  }
  static const std::regex kSegAbs("\\b([cdefgs]s):(0x[0-9a-f]+)");
  // Runs while blanks and "ds:" are still there: "ds:0x10" becomes "ds:[0x10]" here and "[0x10]"
  // once "ds:" is dropped.
  if (Has(s, "s:0x")) s = std::regex_replace(s, kSegAbs, "$1:[$2]");
  // From here on no blanks remain, so the later patterns see "[eax+ebx*1]" with nothing between
  // the parts.
  std::erase_if(s, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  for (size_t at; (at = s.find("ds:")) != std::string::npos;) s.erase(at, 3);
  static const std::regex kIz("\\+[er]iz(\\*[1248])?");
  // Drops the pseudo index with any scale: "[eax+eiz*4]" becomes "[eax]".
  if (Has(s, "iz")) s = std::regex_replace(s, kIz, "");
  // Index scale 1: "*1" before "]", "+" or "-" goes.
  for (size_t at = s.find("*1"); at != std::string::npos; at = s.find("*1", at))
    if (at + 2 < s.size() && (s[at + 2] == ']' || s[at + 2] == '+' || s[at + 2] == '-')) s.erase(at, 2);
    else at += 2;
  return s;
}

// Every "<lead><hex digits>" becomes 0x + the digits without leading zeros.
std::string Numbers(const std::string& s, const std::string& lead) {
  // Digits must be lowercase hex, so an upper-case letter ends a number, and a lead with no digit
  // after it is passed over one character at a time. With lead "$", "push $0000001f" becomes "push
  // 0x1f".
  std::string out;
  size_t last = 0;
  for (size_t at = s.find(lead); at != std::string::npos; at = s.find(lead, at)) {
    size_t end = at + lead.size();
    while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])) && !std::isupper(static_cast<unsigned char>(s[end]))) ++end;
    if (end == at + lead.size()) {
      ++at;
      continue;
    }
    // Text between numbers is copied unchanged; only the digits after the lead are rewritten.
    out += s.substr(last, at - last) + Canonical(s.substr(at + lead.size(), end - at - lead.size()));
    last = at = end;
  }
  return out + s.substr(last);
}

}  // namespace

std::string NormalizeOurs(const std::string& text) {
  // objdump moves a cs override of a multi-byte nop in front of the mnemonic (dropped there).
  std::string s = Finish(Numbers(Lower(text), "$"));
  return s.rfind("nopcs:", 0) == 0 ? std::regex_replace(s, kRe1, "nop") : s;
}

std::string NormalizeObjdump(const std::string& text) {
  std::string s = Lower(text);
  // The "<symbol>" and "# comment" parts are cut first, so their addresses never reach Numbers.
  s = s.substr(0, s.find(" <"));
  s = s.substr(0, s.find('#'));
  if (s.rfind("{evex} ", 0) == 0) s.erase(0, 7);
  if (Has(s, "repz")) s = std::regex_replace(s, kRe2, "rep");
  if (Has(s, "repnz")) s = std::regex_replace(s, kRe3, "repne");
  if (Has(s, "fwait")) s = std::regex_replace(s, kRe4, "wait");
  static const std::regex kString("\\b(movs|stos|lods|scas|cmps|ins|outs)\\s+.*?(byte|qword|dword|word) ptr.*$");
  std::smatch m;
  // A string instruction with a sized operand becomes mnemonic plus the letter of its first size
  // word; its operands go and any prefix before it stays: "rep stos dword ptr es:[edi],eax"
  // becomes "rep stosd".
  if (Has(s, " ptr") && std::regex_search(s, m, kString)) {
    const std::string w = m[2];
    s = s.substr(0, m.position()) + m[1].str() + (w == "byte" ? "b" : w == "word" ? "w" : w == "dword" ? "d" : "q");
  }
  if (Has(s, "xlat ")) s = std::regex_replace(s, kRe5, "xlat");
  // Prefixes objdump writes as words before the mnemonic (segment, extra 66) and aliases.
  if (s.rfind("data16", 0) == 0 || (s.size() > 2 && s[1] == 's' && s[2] == ' ')) s = std::regex_replace(s, kRe6, "");
  if (Has(s, "xchg")) s = std::regex_replace(s, kRe7, "nop");
  if (Has(s, "movabs ")) s = std::regex_replace(s, kRe8, "mov ");
  if (Has(s, "addr")) s = std::regex_replace(s, kRe9, "");
  if (Has(s, "s ") || Has(s, "data16 ")) s = std::regex_replace(s, kRe10, "");
  if (s.rfind("lock", 0) == 0 || s.rfind("rep", 0) == 0) s = std::regex_replace(s, kRe11, "$1 ");
  if (s.size() > 3 && s[2] == 'd' && s[3] == 't') s = std::regex_replace(s, kRe12, "$1 ");
  if (Has(s, "pause")) s = std::regex_replace(s, kRe13, "rep nop");
  // RIP-relative displacements: objdump writes negative ones as 64-bit unsigned numbers.
  static const std::regex kRip("([re]ip)\\+0x(f[0-9a-f]{15})");
  // Only 16-digit numbers starting with f count as negative, and 0 minus the value gives the size:
  // "rip+0xfffffffffffffff0" becomes "rip-0x10".
  if (Has(s, "ip+0xf") && std::regex_search(s, m, kRip)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s-0x%llx", m[1].str().c_str(), 0ULL - std::stoull(m[2], nullptr, 16));
    s = s.substr(0, m.position()) + buf + s.substr(m.position() + m.length());
  }
  // A SIB byte without base and index: objdump writes the signed displacement after "eiz*1".
  // In 64-bit code (riz) the displacement is sign-extended to 64 bits.
  static const std::regex kNoBase("\\[([er])iz\\*[1248]([+-])0x([0-9a-f]+)\\]");
  // "[eiz*1-0x10]" gives v = 0 - 0x10, cut to 32 bits for eiz, so "[0xfffffff0]"; with riz it
  // stays "[0xfffffffffffffff0]".
  if (Has(s, "iz*") && std::regex_search(s, m, kNoBase)) {
    uint64_t v = std::stoull(m[3], nullptr, 16);
    if (m[2] == "-") v = 0 - v;
    if (m[1] == "e") v &= 0xFFFFFFFF;
    char buf[32];
    std::snprintf(buf, sizeof buf, "[0x%llx]", static_cast<unsigned long long>(v));
    s = s.substr(0, m.position()) + buf + s.substr(m.position() + m.length());
  }
  // Both sides end in Finish, objdump's after its "0x" numbers are made canonical.
  return Finish(Numbers(s, "0x"));
}

DiffResult CompareWithObjdump(const std::vector<uint8_t>& code, uint64_t address, CodeMode mode,
                              const std::vector<std::string>& skipText) {
  DiffResult r;
  std::set<std::string> seen;
  const bool x64 = mode == CodeMode::Bits64;
  TDisAsm dis(mode);
  // An objdump line that holds nothing but one prefix word.
  static const std::regex kLonePrefix(
      "^\\s*(lock|rep|repz|repnz|repne|data16|addr16|addr32|data32|cs|ds|es|fs|gs|ss|rex[.a-z]*|fwait)\\s*$");
  const auto lines = veldorin::test::ObjdumpDisassemble(code, x64, address);
  // A listing that walks from the first byte stays on objdump's instruction boundaries.
  {
    // Marks every offset where objdump starts an instruction; TDisAsm then lists from byte 0 by
    // its own lengths, and each position it reaches that is not marked counts as a stray.
    std::vector<bool> starts(code.size() + 1);
    for (const auto& line : lines) starts[line.offset] = true;
    size_t length = 0;
    std::string text;
    for (size_t at = 0; at < code.size(); at += length) {
      dis.DisassembleCode(code.data() + at, code.size() - at, address + at, length, text);
      if (!starts[at]) ++r.walkStrays;
    }
  }
  std::vector<uint64_t> memory;
  // Installed after the walk, so only the per-line decoding below fills memory, cleared before
  // each line.
  dis.OnMemory = [&memory](uint64_t value, std::string&) { memory.push_back(value); };
  for (const auto& line : lines) {
    if (line.text.find("(bad)") != std::string::npos || line.text.find("{bad}") != std::string::npos) continue;
    // A one-byte line of only a prefix word is skipped, except one that reads "nop".
    if (line.length == 1 && line.text != "nop" && std::regex_match(line.text, kLonePrefix)) continue;
    if (line.text.find("rex") != std::string::npos) continue;
    size_t op = line.offset;
    // Steps over legacy prefix bytes to the opcode, stopping before the last byte so code[op]
    // stays in range; a 9B there without "fwait" in objdump's text means objdump folded the wait
    // into the next x87 instruction.
    static constexpr std::string_view kPrefixes = "\x26\x2e\x36\x3e\x64\x65\x66\x67\xf0\xf2\xf3";
    while (op + 1 < code.size() && kPrefixes.find(static_cast<char>(code[op])) != std::string_view::npos) ++op;
    if (code[op] == 0x9B && line.text.find("fwait") == std::string::npos) continue;

    size_t length = 0, total = 0;
    std::string text, joined;
    bool ok = true;
    memory.clear();
    // In 32-bit mode TDisAsm returns lock, rep or repne as a one-byte instruction of its own;
    // decoding goes on and the texts are joined until total reaches objdump's length, so F3 A4
    // gives "rep" and the string move, 2 bytes, one line.
    for (;;) {
      ok = dis.DisassembleCode(code.data() + line.offset + total, code.size() - line.offset - total,
                               address + line.offset + total, length, text);
      total += length;
      if (!joined.empty()) joined += " ";
      joined += text;
      const bool lonePrefix = !x64 && ok && (text == "lock" || text == "rep" || text == "repne");
      if (!lonePrefix || total >= line.length) break;
    }
    // An opcode TDisAsm does not define is listed in unknownReport, up to 100000 lines, and not
    // compared further.
    if (!ok) {
      if (++r.undefined <= 100000) r.unknownReport += line.text + "\n";
      continue;
    }
    ++r.compared;
    bool skip = false;
    for (const auto& s : skipText) skip |= line.text.find(s) != std::string::npos;
    // Names the line by offset and its bytes in hex; buf holds " XX" and the terminator.
    const auto where = [&] {
      std::string s = "offset " + std::to_string(line.offset) + " bytes";
      char buf[4];
      for (size_t i = 0; i < line.length && line.offset + i < code.size(); ++i) {
        std::snprintf(buf, sizeof buf, " %02X", code[line.offset + i]);
        s += buf;
      }
      return s;
    };
    // A length mismatch ends the checks for this line; only the first ten are reported.
    if (total != line.length) {
      if (++r.lengthMismatches <= 10)
        r.report += "length " + where() + ": objdump " + std::to_string(line.length) + " '" +
                    line.text + "', ours " + std::to_string(total) + " '" + joined + "'\n";
      continue;
    }
    // Only lines with an "ip+" operand and objdump's "# 0x" target are checked; TDisAsm must have
    // made exactly one memory callback, with that target, and the report gives the callback's
    // value in decimal.
    if (const size_t at = line.text.find("# 0x"); at != std::string::npos && line.text.find("ip+") != std::string::npos) {
      ++r.ripChecked;
      uint64_t target = std::stoull(line.text.substr(at + 4), nullptr, 16);
      // objdump writes the 32-bit target of an eip-relative operand sign-extended.
      if (line.text.find("[eip") != std::string::npos) target &= 0xFFFFFFFF;
      if (memory.size() != 1 || memory[0] != target) {
        if (++r.ripMismatches <= 10)
          r.report += "rip target " + where() + ": objdump '" + line.text + "', ours '" + joined + "' (" +
                      (memory.empty() ? std::string("no callback") : std::to_string(memory[0])) + ")\n";
      }
    }
    if (skip || joined == line.text) continue;  // the same text needs no normalising
    if (NormalizeOurs(joined) != NormalizeObjdump(line.text)) {
      // Report one mismatch per mnemonic pair, so different faults show.
      const std::string key = NormalizeObjdump(line.text).substr(0, 5) + "|" + joined.substr(0, 5);
      // The key is the first five characters of each normalised text; every mismatch is counted,
      // but the report grows only for the first 300 distinct keys.
      if (++r.textMismatches, seen.size() < 300 && seen.insert(key).second)
        r.report += "text " + where() + ": objdump '" + line.text + "' -> " +
                    NormalizeObjdump(line.text) + ", ours '" + joined + "' -> " +
                    NormalizeOurs(joined) + "\n";
    }
  }
  return r;
}

}  // namespace veldorin::crash::test

namespace veldorin::crash::test {

std::vector<uint8_t> OpcodeMapCases(CodeMode mode) {
  const bool x64 = mode == CodeMode::Bits64;
  using Bytes = std::vector<uint8_t>;
  // ModRM forms by class; the reg field is filled in.
  const std::vector<Bytes> modrm = {{0xC1}, {0x00}, {0x45}, {0x84, 0x90}, {0x05}, {0x04, 0x24},
                                    {0x04, 0x25}, {0x44, 0x8D}};
  std::vector<uint8_t> out;
  // Writes head, the ModRM byte with reg in bits 3-5, any SIB byte, then eight nops. The forms
  // carry no displacement bytes (0x45 needs one, 0x05 four), so displacements and immediates are
  // read from the nops; eight cover a 32-bit displacement plus a 32-bit immediate.
  auto add = [&](const Bytes& head, int reg, const Bytes& m) {
    out.insert(out.end(), head.begin(), head.end());
    out.push_back(static_cast<uint8_t>(m[0] | (reg << 3)));
    out.insert(out.end(), m.begin() + 1, m.end());
    out.insert(out.end(), 8, 0x90);
  };
  // Prefix bytes are never taken as the first opcode byte; in 64-bit mode these include REX
  // 0x40-0x4F and the leads C4, C5 and 62, which get their own loops below, while in 32-bit mode
  // those three stay ordinary opcodes.
  const auto isPrefix = [x64](int op) {
    return op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0x64 || op == 0x65 ||
           op == 0x66 || op == 0x67 || op == 0xF0 || op == 0xF2 || op == 0xF3 || (x64 && (op & 0xF0) == 0x40) ||
           (x64 && (op == 0xC4 || op == 0xC5 || op == 0x62));
  };
  std::vector<Bytes> prefixes = {{}, {0x66}, {0x67}};
  // 64-bit sets: operand size, both repeats, address size, REX with W, with W, R and B, with X,
  // and pairs of a legacy prefix with REX.
  if (x64) prefixes = {{}, {0x66}, {0xF2}, {0xF3}, {0x67}, {0x48}, {0x4D}, {0x42}, {0x66, 0x48}, {0xF3, 0x48}, {0xF2, 0x4C}};
  for (const Bytes& prefix : prefixes) {
    // Every reg field with every class, except under the REX prefixes: there one class per reg.
    const bool all = prefix.empty() || (prefix.size() == 1 && (prefix[0] & 0xF0) != 0x40);
    auto forms = [&](const Bytes& head) {
      for (int reg = 0; reg < 8; ++reg)
        for (size_t m = 0; m < modrm.size(); ++m)
          if (all || static_cast<int>(m) == reg || m == 0) add(head, reg, modrm[m]);
    };
    for (int op = 0; op < 256; ++op) {
      if (isPrefix(op)) continue;
      Bytes head = prefix;
      head.push_back(static_cast<uint8_t>(op));
      // Only 0F leads to a second opcode byte, and of those only 0F 38 and 0F 3A to a third.
      if (op != 0x0F) {
        forms(head);
        continue;
      }
      for (int second = 0; second < 256; ++second) {
        Bytes two = head;
        two.push_back(static_cast<uint8_t>(second));
        if (second != 0x38 && second != 0x3A) {
          forms(two);
          continue;
        }
        for (int third = 0; third < 256; ++third) {
          Bytes three = two;
          three.push_back(static_cast<uint8_t>(third));
          // Third-byte maps get one form per class, the class index used as reg, eight per opcode.
          for (size_t m = 0; m < modrm.size(); ++m) add(three, static_cast<int>(m), modrm[m]);
        }
      }
    }
  }
  if (x64) {
    // VEX: three-byte form for maps 1-3 with each pp, L and W, the vvvv register unused (1111)
    // or used, and extension bits set on some; the two-byte form for map 1.
    const std::vector<Bytes> vexModrm = {{0xC1}, {0x00}, {0x44, 0x8D}, {0x05}};
    for (int map = 1; map <= 3; ++map)
      for (int op = 0; op < 256; ++op)
        for (int w = 0; w < 2; ++w)
          for (int l = 0; l < 2; ++l)
            for (int pp = 0; pp < 4; ++pp)
              for (int v = 0; v < 2; ++v) {
                // With v set, the inverted R and B bits are cleared (0x40) and vvvv is 0101
                // instead of the unused 1111; reg m + 2v moves the classes from regs 0-3 to regs
                // 2-5.
                const uint8_t b1 = static_cast<uint8_t>((v ? 0x40 : 0xE0) | map);
                const uint8_t b2 = static_cast<uint8_t>((w << 7) | ((v ? 0x5 : 0xF) << 3) | (l << 2) | pp);
                for (size_t m = 0; m < vexModrm.size(); ++m)
                  add({0xC4, b1, b2, static_cast<uint8_t>(op)}, static_cast<int>(m + 2 * v), vexModrm[m]);
              }
    // Two-byte VEX: 0x70 clears the inverted R bit and sets vvvv to 1110; only the register form,
    // with reg 3.
    for (int op = 0; op < 256; ++op)
      for (int l = 0; l < 2; ++l)
        for (int pp = 0; pp < 4; ++pp)
          add({0xC5, static_cast<uint8_t>(0x70 | (l << 2) | pp), static_cast<uint8_t>(op)}, 3, vexModrm[0]);
    // EVEX: maps 1-3 with each pp, W and vector length; per ModRM class another mix of opmask,
    // zeroing, broadcast or rounding, and the fifth register bits (R', V', X).
    for (int map = 1; map <= 3; ++map)
      for (int op = 0; op < 256; ++op)
        for (int w = 0; w < 2; ++w)
          for (int ll = 0; ll < 3; ++ll)
            for (int pp = 0; pp < 4; ++pp)
              for (int m = 0; m < 4; ++m) {
                // m picks the ModRM class and the extra bits: 0xE0 clears inverted R' (m 1), 0xB0
                // clears inverted X (m 3); p1 holds W, vvvv (0101 only at m 2), the fixed bit 2
                // and pp; p2 holds z (m 1), L'L from ll 0-2, b, V' (cleared only at m 3) and
                // opmask m at m 1 and 2.
                const uint8_t p0 = static_cast<uint8_t>((m == 1 ? 0xE0 : m == 3 ? 0xB0 : 0xF0) | map);
                const uint8_t p1 = static_cast<uint8_t>((w << 7) | ((m == 2 ? 0x5 : 0xF) << 3) | 4 | pp);
                // On the register class (m 0, only with W) b selects rounding; on the memory class
                // of m 2 it selects broadcast.
                const bool b = (m == 2) || (m == 0 && w);
                const uint8_t p2 = static_cast<uint8_t>((m == 1 ? 0x80 : 0) | (ll << 5) | (b ? 0x10 : 0) |
                                                        (m == 3 ? 0 : 0x08) | (m == 1 || m == 2 ? m : 0));
                add({0x62, p0, p1, p2, static_cast<uint8_t>(op)}, m + 1, vexModrm[m]);
              }
  }
  // Every x87 escape D8-DF with every register ModRM C0-FF, 8 × 64 two-byte instructions with no
  // nops between, as these forms take no displacement or immediate.
  for (int op = 0xD8; op <= 0xDF; ++op)
    for (int m = 0xC0; m <= 0xFF; ++m) {
      out.push_back(static_cast<uint8_t>(op));
      out.push_back(static_cast<uint8_t>(m));
    }
  return out;
}

}  // namespace veldorin::crash::test

namespace veldorin::crash::test {

std::vector<uint8_t> AssembledForms(const std::vector<uint8_t>& code, CodeMode mode, size_t& lines) {
  const bool x64 = mode == CodeMode::Bits64;
  std::set<std::string> texts;
  // Lines objdump marks bad, REX lines, lines with '?' and lone prefix lines are never handed to
  // as.
  static const std::regex kOmit("\\(bad\\)|\\{bad\\}|\\brex|\\?|^\\s*(lock|rep|repz|repnz|data16|addr16|addr32|[cdefgs]s|fwait)\\s*$");
  for (const auto& line : veldorin::test::ObjdumpDisassemble(code, x64)) {
    // Comment and symbol are cut first, so identical instructions give identical texts.
    std::string t = line.text.substr(0, line.text.find('#'));
    t = t.substr(0, t.find(" <"));
    // Relative targets become the instruction itself, so every one is within reach.
    static const std::regex kBranch("^((?:\\w+ +)*(?:j\\w+|call\\w*|loop\\w*|xbegin\\w*) +)0x[0-9a-f]+\\s*$");
    // "jne 0x401234" becomes "jne ."; '.' is the assembler's current location, so the target is in
    // reach of any branch encoding.
    if (t.find("0x") != std::string::npos) t = std::regex_replace(t, kBranch, "$1.");
    // The set drops repeats and sorts the texts.
    texts.insert(t);
  }
  std::vector<std::string> source;
  for (const auto& t : texts)
    if (!std::regex_search(t, kOmit)) source.push_back(t);
  veldorin::test::TempDir dir;
  const auto s = dir / "forms.s", o = dir / "forms.o", errors = dir / "errors.txt";
  // Lines that as refuses (objdump spellings it does not read back) are dropped, then again.
  for (int round = 0; round < 6; ++round) {
    std::string text = std::string(".intel_syntax noprefix\n") + (x64 ? ".code64\n" : ".code32\n");
    for (const auto& l : source) text += l + "\n";
    veldorin::test::WriteBytes(s, text);
    const std::string cmd = std::string("as ") + (x64 ? "--64" : "--32") + " -o " + o.string() + " " +
                            s.string() + " 2> " + errors.string();
    if (std::system(cmd.c_str()) == 0) break;
    std::set<size_t> bad;
    std::ifstream err(errors);
    // as reports errors as "file:N: Error", so N = 5 names source[2].
    static const std::regex kLine(":(\\d+): Error");
    for (std::string e; std::getline(err, e);) {
      std::smatch m;
      if (std::regex_search(e, m, kLine)) bad.insert(std::stoul(m[1]) - 3);  // after the two directives
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < source.size(); ++i)
      if (!bad.count(i)) kept.push_back(source[i]);
    // If no reported line matched a source line, another round cannot change anything and no bytes
    // are returned.
    if (kept.size() == source.size()) return {};
    source = std::move(kept);
  }
  lines = source.size();
  // The bytes come from the .text section of the object written in the last round.
  return veldorin::test::ReadElfSection(o.string(), ".text").bytes;
}

}  // namespace veldorin::crash::test
