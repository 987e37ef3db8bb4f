// The hooking unit: changes running code in three ways and undoes all of them at shut-down.
//  - method-table slots: PatchSlot / RestoreSlot (Itanium C++ ABI tables);
//  - procedure hooks: the first bytes of a procedure become a jump to a replacement, and a
//    trampoline keeps the overwritten instructions callable (HookProcedure);
//  - import slots: the GOT entries through which modules call or take the address of a
//    procedure lead to a replacement (HookImport, HookDllProcedure), also in modules loaded
//    later once FollowModuleLoads has hooked dlopen.
// Every patch is recorded; UnhookAll (the unit's shut-down step) writes every patched byte back,
// the latest patch first. Procedure hooks and import hooks are meant to be installed at start-up
// and removed at shut-down; the lists are locked, so a module loaded on any thread is patched
// safely meanwhile. Each hook is best installed through InstallHookGuarded, so one that cannot be
// installed becomes an internal warning and leaves the others working.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "crash/core/EHookError.h"
#include "crash/core/EModules.h"

namespace veldorin::crash {

// --- Method-table slots -------------------------------------------------------------------

// See THookedMethodsList: returns the slot's previous value.
const void* PatchSlot(const void* vtable, std::size_t index, const void* value);
bool RestoreSlot(const void* vtable, std::size_t index);
// The method table of a polymorphic object (its first word).
const void* VTableOf(const void* object);
// The slot a virtual member function occupies in its class's table; nullopt for a non-virtual one.
template <class Method>
  requires std::is_member_function_pointer_v<Method>
std::optional<std::size_t> VirtualSlotIndex(Method method) {
  // Itanium ABI: a pointer to a virtual member holds 1 + the slot's byte offset in its first word.
  static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &method, sizeof words);
  if ((words[0] & 1) == 0) return std::nullopt;
  return static_cast<std::size_t>(words[0] - 1) / sizeof(void*);
}

// --- Code writes --------------------------------------------------------------------------

// Writes bytes over code (or any mapped memory): the pages are made writable, written, given back
// their protection and dropped from the instruction cache. Throws EHookingError naming the
// address and why when that fails; nothing is written then.
void WriteCode(void* address, const void* bytes, std::size_t count);
// Writes a near jump at `from`: E9 and the 32-bit displacement from the jump's end
// (from + kNearJumpSize) to `to`; throws EHookingError when `to` is out of its reach.
void WriteJump(void* from, const void* to);

// --- Procedure hooks ----------------------------------------------------------------------

// Makes `address` jump to `replacement` and returns the trampoline through which the replaced
// procedure can still be called. Both addresses are first followed through jump thunks. When the
// procedure is already hooked, its existing trampoline is returned and nothing is written.
// Throws EProcNull "Cannot hook a null procedure ("NAME")." for a null address, EHookingError
// "Cannot hook the procedure "NAME"." (Detail() says why) for an unmapped or non-code address,
// a routine too short for the jump or instructions that cannot be moved; nothing is patched then.
const void* HookProcedure(const void* address, const void* replacement, const std::string& name);
template <class F>
  requires std::is_function_v<F>
F* HookProcedure(F* address, F* replacement, const std::string& name) {
  return reinterpret_cast<F*>(const_cast<void*>(HookProcedure(
      reinterpret_cast<const void*>(address), reinterpret_cast<const void*>(replacement), name)));
}
// The trampoline of a hooked procedure; nullptr when it is not hooked.
const void* ProcedureTrampoline(const void* address);

// --- Import slots -------------------------------------------------------------------------

// Points every import slot (JUMP_SLOT and GLOB_DAT relocation) of `procedure` in one module at
// `replacement`; the slot must come from `library` (the file its symbol version names, else one
// of the module's needed libraries; "" accepts any). Returns the number of slots that lead to the
// replacement. Slots that someone else already changed, or that cannot be written, are left as
// they are and reported as internal warnings. Throws EHookingError when the module is not loaded
// or no slot was patched.
std::size_t HookImport(ModuleHandle module, const std::string& library, const std::string& procedure,
                       const void* replacement);

// HookImport over every loaded module, and, with FollowModuleLoads, over every module loaded
// later. The procedure's own address (what the dynamic linker binds it to, never a lazy slot's
// resolver stub) is stored in *original before any slot leads to the replacement, so the
// replacement can always call it. Returns the number of slots patched; throws EHookingError when
// no module exports the procedure, or when none imports it yet (the hook stays registered for
// modules loaded later).
std::size_t HookDllProcedure(const std::string& library, const std::string& procedure,
                             const void* replacement, const void** original);
template <class F>
  requires std::is_function_v<F>
std::size_t HookDllProcedure(const std::string& library, const std::string& procedure,
                             F* replacement, F** original) {
  return HookDllProcedure(library, procedure, reinterpret_cast<const void*>(replacement),
                          static_cast<const void**>(static_cast<void*>(original)));
}
// Writes back every slot of the procedure's hook and forgets it; false when it was not hooked.
bool UnhookDllProcedure(const std::string& procedure);

// Hooks dlopen in every module, so that each module it loads (and their dependencies) gets every
// hook HookDllProcedure registered. Throws EHookingError when no module imports dlopen.
void FollowModuleLoads();
// Called after each dlopen that FollowModuleLoads sees succeed; nullptr for none.
void SetModuleLoadListener(void (*listener)());

// One patched import slot.
struct TImportPatch {
  std::string Module;      // file name
  std::string Procedure;
  std::uintptr_t Slot = 0;
  std::uintptr_t Saved = 0;  // what the slot held before
};
std::vector<TImportPatch> ImportPatches();

// --- Guard and shut-down ------------------------------------------------------------------

// Runs one hook's installation; a failure becomes an internal warning (the message, then why)
// and false, so the other hooks and the start-up go on.
bool InstallHookGuarded(const std::function<void()>& install);

// The unit's shut-down: the import slots are written back, then the method-table slots, then
// the procedures' first bytes, each list from its latest patch to its first; trampolines are
// freed. A patched place that someone else changed since is left alone with an internal warning.
void UnhookAll();

}  // namespace veldorin::crash
