/*
 * Checks that a trampoline, meaning a moved copy of the first `copied` bytes of some code followed
 * by relay jumps and a jump back, acts like the code it was copied from. DisassembleAt runs
 * objdump on the bytes at a given base address and parses each instruction line. CompareRelocated
 * matches each original instruction to the one at the same offset in the trampoline and compares
 * mnemonics, texts and targets. Where a copied branch lands past the copied bytes, FollowRelay
 * decodes the relay jump there. The result is "" on a match, else a sentence naming the first
 * difference.
 */
#include "tests/crash/core/TrampolineOracle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::test {

std::vector<DisassembledLine> DisassembleAt(const std::vector<uint8_t>& bytes, uint64_t address) {
  TempDir dir;
  WriteBytes(dir / "code.bin", std::string(bytes.begin(), bytes.end()));
  char vma[32];
  std::snprintf(vma, sizeof vma, "0x%llx", static_cast<unsigned long long>(address));
  // Raw binary input, Intel syntax and no raw bytes, so the text after the address's ":\t" starts
  // with the mnemonic.
  const auto result = RunCommand("objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn "
                                 "--adjust-vma=" + std::string(vma) + " " +
                                 ShellQuote((dir / "code.bin").string()));
  std::vector<DisassembledLine> lines;
  std::istringstream in(result.out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(":\t");
    const size_t start = line.find_first_not_of(' ');
    // Header and label lines lack ":\t" or a non-empty address before it, and are skipped.
    if (colon == std::string::npos || start >= colon) continue;
    const std::string hex = line.substr(start, colon - start);
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    DisassembledLine l;
    l.address = std::stoull(hex, nullptr, 16);
    l.text = line.substr(colon + 2);
    l.mnemonic = l.text.substr(0, l.text.find(' '));
    // A "# 0x" annotation holds a resolved memory-operand address and wins over the branch parse
    // below.
    const size_t comment = l.text.find("# 0x");
    const bool branch = l.mnemonic[0] == 'j' || l.mnemonic == "call" || l.mnemonic.rfind("loop", 0) == 0;
    if (comment != std::string::npos) {
      // The substring starts at "0x", and stoull with base 16 stops at the first non-hex
      // character, so "lea rax,[rip+0x10]  # 0x1017" gives 0x1017.
      l.target = std::stoull(l.text.substr(comment + 2), nullptr, 16);
      l.hasTarget = true;
    } else if (branch) {
      // For a direct branch the first "0x" is the target: "jne 0x1020 <.data+0x20>" gives 0x1020.
      // A register branch has no "0x" and gets no target.
      const size_t at = l.text.find("0x");
      if (at != std::string::npos) {
        l.target = std::stoull(l.text.substr(at), nullptr, 16);
        l.hasTarget = true;
      }
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

namespace {

// Where a jump placed in the trampoline's relay area finally goes.
bool FollowRelay(const std::vector<uint8_t>& tramp, uint64_t destination, size_t copied, uint64_t at,
                 uint64_t& to, std::string& why) {
  // Only addresses in the relay area, from destination+copied to the trampoline's end, are
  // followed; any other address is already final.
  if (at < destination + copied || at >= destination + tramp.size()) {
    to = at;
    return true;
  }
  const size_t off = at - destination;
  // 14 bytes hold a 6-byte `jmp [rip+0x0]` and the 8-byte address after it.
  std::vector<uint8_t> relay(tramp.begin() + off, tramp.begin() + std::min(off + 14, tramp.size()));
  const auto lines = DisassembleAt(relay, at);
  if (lines.empty() || lines[0].mnemonic != "jmp" || !lines[0].hasTarget) {
    why = "no relay jump at the branch target";
    return false;
  }
  if (lines[0].text.find("[rip+0x0]") != std::string::npos) {
    // The absolute form: the target is the 64-bit word the operand names.
    const uint64_t literal = lines[0].target - destination;
    if (literal + 8 > tramp.size()) {
      why = "the absolute relay's address lies outside the trampoline";
      return false;
    }
    std::memcpy(&to, tramp.data() + literal, 8);
  } else {
    // A relative relay jump is taken as final; only one hop is followed.
    to = lines[0].target;
  }
  return true;
}

std::string Hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

std::string CompareRelocated(const std::vector<uint8_t>& original, uint64_t source,
                             const std::vector<uint8_t>& trampoline, uint64_t destination,
                             size_t copied) {
  const std::vector<uint8_t> head(original.begin(), original.begin() + copied);
  const auto was = DisassembleAt(head, source);
  auto now = DisassembleAt(trampoline, destination);
  std::string why;
  if (was.empty() || now.empty()) return "objdump decoded nothing";
  for (const auto& o : was) {
    // Each original instruction must start at the same offset in the copy: source 0x1000 and an
    // instruction at 0x1005 expect one at destination+5.
    const uint64_t at = destination + (o.address - source);
    auto t = std::find_if(now.begin(), now.end(), [&](const DisassembledLine& l) { return l.address == at; });
    if (t == now.end()) return "no instruction of the copy at " + Hex(at) + " for '" + o.text + "'";
    if (t->mnemonic != o.mnemonic) return "'" + o.text + "' became '" + t->text + "'";
    if (!o.hasTarget) {
      // With no target, registers and immediates must print identically.
      if (t->text != o.text) return "'" + o.text + "' became '" + t->text + "'";
      continue;
    }
    uint64_t expected = o.target;
    // A branch inside the copied bytes moves with them.
    if (o.mnemonic != "call" && expected >= source && expected < source + copied && o.text.find("# 0x") == std::string::npos)
      expected = destination + (expected - source);
    uint64_t got = t->target;
    // A copied branch may reach its target through a relay. A RIP-relative operand must name the
    // original address directly.
    if (t->text.find("# 0x") == std::string::npos && !FollowRelay(trampoline, destination, copied, got, got, why))
      return why + " for '" + t->text + "'";
    if (got != expected)
      return "'" + o.text + "' at " + Hex(o.address) + " goes to " + Hex(o.target) + " but its copy '" +
             t->text + "' goes to " + Hex(got);
  }
  // Then the jump back.
  uint64_t back = 0;
  // The first byte after the copy is treated as a relay; if the trampoline ends there, `back` is
  // that address itself and fails the next check.
  if (!FollowRelay(trampoline, destination, copied, destination + copied, back, why)) return why + " (jump back)";
  if (back != source + copied) return "the jump back goes to " + Hex(back) + ", not " + Hex(source + copied);
  return "";
}

}  // namespace veldorin::test
