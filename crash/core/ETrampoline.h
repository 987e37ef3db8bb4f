// The callable copy of a hooked procedure's first instructions (its trampoline), in x86-64 form:
// whole instructions are copied, 32-bit branch and RIP-relative displacements are corrected for
// the copy's new place, short branches that leave the copied bytes go through relay jumps placed
// after the code, and a jump back to the rest of the procedure ends it. Pure functions over bytes
// the caller read; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veldorin::crash {

inline constexpr std::size_t kNearJumpSize = 5;   // E9 rel32
inline constexpr std::size_t kFarJumpSize = 14;   // FF 25 00000000, then the 64-bit address

// Whether a rel32 whose instruction ends at `next` reaches `to`.
bool InRel32Reach(std::uintptr_t next, std::uintptr_t to);

// The jump placed at `from` that leads to `to`: E9 rel32 when it reaches, else the absolute
// form that reaches anywhere and changes no register.
std::vector<uint8_t> EncodeJump(std::uintptr_t from, std::uintptr_t to);
// The absolute form alone (kFarJumpSize bytes), which runs the same from any address.
std::vector<uint8_t> EncodeAbsoluteJump(std::uintptr_t to);

struct TTrampolineCode {
  std::vector<uint8_t> Bytes;    // to be placed at the destination as they are
  std::size_t CopiedLength = 0;  // the source bytes the copy stands for (whole instructions)
};

// Builds the trampoline for the procedure at `source`, whose first `available` bytes are in
// `code`, to run at `destination`: whole instructions covering at least `minimum` bytes, then the
// jump back to source + CopiedLength, then the relays. Returns "" on success, else why the
// procedure cannot be moved (an unknown instruction, a routine that ends inside the first
// `minimum` bytes, a call into the copied bytes, a RIP-relative operand the destination cannot
// reach, a 16-bit branch).
std::string BuildTrampoline(const uint8_t* code, std::size_t available, std::uintptr_t source,
                            std::uintptr_t destination, std::size_t minimum, TTrampolineCode& out);

}  // namespace veldorin::crash
