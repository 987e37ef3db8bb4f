// The call forms a stack walk looks for: a value on a stack is taken as a return address when the
// bytes just before it are a call instruction. Two modes: the 32-bit forms, and the x86-64 forms
// (E8 rel32, and FF /2 with every ModRM, SIB and REX form, FF 15 being RIP-relative there).
// Pure over a memory reader; nothing raises.
#pragma once
#include <cstdint>
#include <optional>

#include "crash/core/EMemoryMap.h"

namespace veldorin::crash {

enum class TCodeMode : std::uint8_t { X86 = 32, X64 = 64 };

inline constexpr TCodeMode kNativeCodeMode = sizeof(void*) == 8 ? TCodeMode::X64 : TCodeMode::X86;

struct TCallSite {
  std::uintptr_t Address = 0;  // the call instruction
  bool Direct = false;         // E8 rel32
  std::uintptr_t Target = 0;   // what a direct call calls
};

// The call instruction that ends right before `returnAddress`, when there is one.
std::optional<TCallSite> FindCallBefore(std::uintptr_t returnAddress, TCodeMode mode, const TMemoryReader& memory);

// Follows a jump thunk ("jmp [pointer]": absolute in 32-bit code; RIP-relative in x86-64 code,
// optionally behind ENDBR64 and "bnd") to where it leads; else the address itself.
std::uintptr_t FollowJumpThunk(std::uintptr_t address, TCodeMode mode, const TMemoryReader& memory);

}  // namespace veldorin::crash
