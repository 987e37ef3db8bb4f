/*
 * Redirects calls in three ways: by overwriting a routine's first instructions with a jump to a
 * replacement, with a trampoline keeping the displaced ones; by pointing modules' import slots at
 * a replacement; and, through THookedMethodsList, by patching method-table slots. Routine and
 * import records live in one process-wide State behind a recursive mutex, and its arena supplies
 * the trampoline blocks. Once FollowModuleLoads has replaced dlopen, every registration made by
 * HookDllProcedure is applied again to modules loaded later. UnhookAll undoes the import slots,
 * then the method tables, then the routines, each only where it still holds what was written.
 */
#include "crash/core/EHook.h"
#include "crash/core/EThreadPause.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <new>

#include "crash/core/ECodeMemory.h"
#include "crash/core/EImportSlots.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EMemory.h"
#include "crash/core/ETrampoline.h"
#include "crash/core/InstructionLength.h"
#include "crash/core/THookedMethodsList.h"

namespace veldorin::crash {

namespace {

std::string Hex(std::uintptr_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIXPTR, value);
  return buf;
}

std::string NullProcedureText(const std::string& name) {
  return "Cannot hook a null procedure (\"" + name + "\").";
}

std::string HookingText(const std::string& name) {
  return "Cannot hook the procedure \"" + name + "\".";
}

// The trampoline block: a far relay to the replacement first (for a replacement the 5-byte jump
// cannot reach), the trampoline after it.
constexpr std::size_t kTrampolineOffset = 16;

// One patched routine: its entry address, the arena block it owns, and where in that block the
// trampoline starts and how long it is.
struct ProcedureHook {
  std::uintptr_t Address = 0;
  void* Block = nullptr;
  std::uintptr_t Trampoline = 0;
  std::size_t TrampolineSize = 0;
  std::vector<uint8_t> Saved;    // the overwritten bytes (whole instructions)
  std::vector<uint8_t> Written;  // the jump written over them
  std::string Name;
};

// One patched import slot. Saved is what RestoreImport writes back; ModuleBegin and Module tie the
// record to the module loaded at that base under that file name.
struct ImportRecord {
  std::uintptr_t Slot = 0;
  std::uintptr_t Saved = 0;
  std::uintptr_t Replacement = 0;
  std::uintptr_t ModuleBegin = 0;
  std::string Module;
  std::string Procedure;
};

// A procedure to redirect in every module that imports it. An empty Library matches any library.
struct Registration {
  std::string Library;
  std::string Procedure;
  const void* Replacement = nullptr;
};

using DlopenFunction = void*(const char*, int);

struct State {
  std::recursive_mutex lock;
  TCodeArena arena;
  std::vector<ProcedureHook> procedures;
  std::vector<ImportRecord> imports;
  std::vector<Registration> registrations;
  std::vector<std::uintptr_t> leftAlone;  // foreign slots already reported
  bool followLoads = false;
  // The loader's load and unload counts as LoadedElfModules gave them at the last look; the
  // modules are only walked again when either count has moved.
  unsigned long long seenAdds = 0, seenSubs = 0;
  // Set by HookDllProcedure to the dlopen the dynamic linker resolves; LoadAndPatch forwards every
  // call through it.
  const void* realDlopen = nullptr;
};

// The hook lists live until the process ends: code may still run through a trampoline or a
// patched slot after static destructors ran, so the arena holding them is never unmapped behind
// its back.
State& Hooks() {
  alignas(State) static unsigned char storage[sizeof(State)];
  // Placement new into raw static storage gives an object with no destructor to run at exit.
  static State* state = new (storage) State;
  return *state;
}

void Warn(const std::string& text) { ShowInternalWarning(TWarningCode::Hook, text); }

// True when any entry of the module's needed list matches the name as LibraryNameMatches decides.
bool NeededMatches(const TElfModule& m, const std::string& library) {
  for (const std::string& needed : NeededLibraries(m))
    if (LibraryNameMatches(needed, library)) return true;
  return false;
}

// Points the module's matching slots of the registration's procedure at its replacement.
// Returns how many slots lead there now (patched before included).
std::size_t PatchModule(State& s, const TElfModule& m, const Registration& r) {
  std::size_t count = 0;
  const auto replacement = reinterpret_cast<std::uintptr_t>(r.Replacement);
  // Computed at most once per call, and only if an unversioned slot needs it.
  std::optional<bool> neededMatch;
  for (const TImportSlot& slot : FindImportSlots(m, r.Procedure)) {
    if (!r.Library.empty()) {
      bool match;
      // A versioned slot names the file that defines its version, and that file decides the match;
      // an unversioned slot falls back to whether the module needs the library at all.
      if (!slot.VersionFile.empty()) {
        match = LibraryNameMatches(slot.VersionFile, r.Library);
      } else {
        if (!neededMatch) neededMatch = NeededMatches(m, r.Library);
        match = *neededMatch;
      }
      if (!match) continue;
    }
    // A slot already recorded is never written again. It counts only if it already leads to this
    // replacement, so a registration with another replacement leaves it alone.
    const auto recorded = std::find_if(s.imports.begin(), s.imports.end(),
                                       [&](const ImportRecord& i) { return i.Slot == slot.Address; });
    if (recorded != s.imports.end()) {
      if (recorded->Replacement == replacement) ++count;
      continue;
    }
    const std::string where = "The import slot of \"" + r.Procedure + "\" in \"" + m.FileName +
                              "\" at " + Hex(slot.Address);
    std::uintptr_t current = 0;
    if (!SafeReadMemory(reinterpret_cast<const void*>(slot.Address), &current, sizeof current)) {
      Warn(where + " cannot be read.");
      continue;
    }
    // A lazily bound slot still leads to its PLT stub; a bound one to what the dynamic linker
    // resolves. Anything else was put there by someone else: leave it.
    const void* bound = slot.Version.empty()
                            ? dlsym(RTLD_DEFAULT, r.Procedure.c_str())
                            : dlvsym(RTLD_DEFAULT, r.Procedure.c_str(), slot.Version.c_str());
    if (current != reinterpret_cast<std::uintptr_t>(bound) && !IsLazyStub(m, slot, current)) {
      // leftAlone keeps the warning to one per slot across repeated passes, such as the pass after
      // each dlopen.
      if (std::find(s.leftAlone.begin(), s.leftAlone.end(), slot.Address) == s.leftAlone.end()) {
        s.leftAlone.push_back(slot.Address);
        Warn(where + " already leads to " + Hex(current) +
             ", not to the procedure; it is left as it is.");
      }
      continue;
    }
    const std::string failure =
        WriteProtectedMemory(reinterpret_cast<void*>(slot.Address), &replacement, sizeof replacement);
    if (!failure.empty()) {
      Warn(where + " cannot be patched: " + failure);
      continue;
    }
    // The value the slot held just before, a stub or a bound address, is saved for RestoreImport.
    s.imports.push_back({slot.Address, current, replacement, m.Begin, m.FileName, r.Procedure});
    ++count;
  }
  return count;
}

bool StillLoaded(const ImportRecord& r, const std::vector<TElfModule>& modules) {
  return std::any_of(modules.begin(), modules.end(), [&](const TElfModule& m) {
    return m.Begin == r.ModuleBegin && m.FileName == r.Module;
  });
}

// Writes the saved value back. A module unloaded meanwhile has nothing left to restore.
void RestoreImport(const ImportRecord& r, const std::vector<TElfModule>& modules) {
  if (!StillLoaded(r, modules)) return;
  std::uintptr_t current = 0;
  if (!SafeReadMemory(reinterpret_cast<const void*>(r.Slot), &current, sizeof current)) return;
  const std::string where = "The import slot of \"" + r.Procedure + "\" in \"" + r.Module + "\" at " +
                            Hex(r.Slot);
  // A slot that holds anything but the replacement is not touched, so a later patch by other code
  // survives.
  if (current != r.Replacement) {
    Warn(where + " was changed by someone else; it is left as it is.");
    return;
  }
  const std::string failure =
      WriteProtectedMemory(reinterpret_cast<void*>(r.Slot), &r.Saved, sizeof r.Saved);
  if (!failure.empty()) Warn(where + " cannot be restored: " + failure);
}

// Drops the records of modules that were unloaded (or unloaded and loaded again: their slots no
// longer hold our replacement), so that a module loaded again is patched afresh.
void ForgetUnloaded(State& s, const std::vector<TElfModule>& modules) {
  // A record goes when its module is gone, when its slot cannot be read, or when the slot no
  // longer holds the replacement; the next PatchModule then treats the slot as new.
  std::erase_if(s.imports, [&](const ImportRecord& r) {
    if (!StillLoaded(r, modules)) return true;
    std::uintptr_t current = 0;
    return !SafeReadMemory(reinterpret_cast<const void*>(r.Slot), &current, sizeof current) ||
           current != r.Replacement;
  });
}

// Applies every registered hook to the modules loaded since the last look.
void PatchNewModules() {
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  // Until FollowModuleLoads has run, nothing is patched here.
  if (!s.followLoads) return;
  unsigned long long adds = 0, subs = 0;
  const auto modules = LoadedElfModules(&adds, &subs);
  // When both counts are unchanged, the module set is taken as the same and no slot is looked at.
  if (adds == s.seenAdds && subs == s.seenSubs) return;
  // Records are pruned only when the unload count moved. Every registration is then applied to
  // every module, and PatchModule skips the slots already recorded.
  if (subs != s.seenSubs) ForgetUnloaded(s, modules);
  s.seenAdds = adds;
  s.seenSubs = subs;
  for (const Registration& r : s.registrations)
    for (const TElfModule& m : modules) PatchModule(s, m, r);
}

// Set by SetModuleLoadListener and called after each successful load through the dlopen
// replacement. It is atomic because LoadAndPatch reads it without the hook lock.
std::atomic<void (*)()> g_moduleLoadListener{nullptr};

void* LoadAndPatch(const char* file, int mode) {
  // A library's start-up runs with the loader's lock held: no pause in there.
  const TPauseExempt exempt;
  // HookDllProcedure stores realDlopen before any slot leads here, so it is filled by the time a
  // call arrives.
  auto real = reinterpret_cast<DlopenFunction*>(const_cast<void*>(Hooks().realDlopen));
  void* handle = real(file, mode);
  if (handle != nullptr) {
    // Failures become warnings: the caller of dlopen gets its handle and never sees an exception
    // from the patching or the listener.
    try {
      PatchNewModules();
    } catch (const std::exception& e) {
      Warn(std::string("The modules loaded by dlopen could not be hooked: ") + e.what());
    } catch (...) {
      Warn("The modules loaded by dlopen could not be hooked.");
    }
    if (auto listener = g_moduleLoadListener.load()) {
      try {
        listener();
      } catch (...) {
        Warn("A module loaded by dlopen could not be told to the reporter.");
      }
    }
    // Our own symbol look-ups must not leave an error for the caller's dlerror().
    dlerror();
  }
  return handle;
}

// Kept out of line, so __builtin_return_address(0) is the address in the code that called dlopen.
__attribute__((noinline)) void* HookedDlopen(const char* file, int mode) {
  void* handle = LoadAndPatch(file, mode);
  // Back to the caller with no lock held: a thread a report waits to pause can pause here.
  PausePoint(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  return handle;
}

// Makes a detail read as a sentence, with a capital first letter and a final period. "the target
// 0x10 is out of reach" becomes "The target 0x10 is out of reach."; empty text stays empty.
std::string Sentence(std::string text) {
  if (text.empty()) return text;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.back() != '.') text += '.';
  return text;
}

}  // namespace

// --- Method-table slots -------------------------------------------------------------------

const void* PatchSlot(const void* vtable, std::size_t index, const void* value) {
  // Method-table patches are kept by THookedMethodsList, not in State; UnhookAll restores them
  // through RestoreAll.
  return THookedMethodsList::Instance().PatchSlot(vtable, index, value);
}

bool RestoreSlot(const void* vtable, std::size_t index) {
  return THookedMethodsList::Instance().RestoreSlot(vtable, index);
}

const void* VTableOf(const void* object) {
  // The object's first pointer-sized word is read as its table pointer; a null object or
  // unreadable memory gives nullptr.
  const void* vtable = nullptr;
  if (object == nullptr || !SafeReadMemory(object, &vtable, sizeof vtable)) return nullptr;
  return vtable;
}

// --- Code writes --------------------------------------------------------------------------

void WriteCode(void* address, const void* bytes, std::size_t count) {
  // WriteProtectedMemory reports failure as text; an empty string means the bytes were written.
  const std::string failure = WriteProtectedMemory(address, bytes, count);
  if (!failure.empty())
    throw EHookingError("Cannot write the code at " + Hex(reinterpret_cast<std::uintptr_t>(address)) +
                            ".",
                        failure);
}

void WriteJump(void* from, const void* to) {
  const auto a = reinterpret_cast<std::uintptr_t>(from), b = reinterpret_cast<std::uintptr_t>(to);
  // rel32 counts from the end of the jump, hence a + kNearJumpSize. A jump at 0x1000 is measured
  // from 0x1005.
  if (!InRel32Reach(a + kNearJumpSize, b))
    throw EHookingError("Cannot write a jump at " + Hex(a) + ".",
                        "the target " + Hex(b) + " is out of reach");
  const std::vector<uint8_t> jump = EncodeJump(a, b);
  WriteCode(from, jump.data(), jump.size());
}

// --- Procedure hooks ----------------------------------------------------------------------

const void* HookProcedure(const void* address, const void* replacement, const std::string& name) {
  if (address == nullptr) throw EProcNull(NullProcedureText(name));
  // Hooks are keyed by the address GetJumpTarget returns, not by the address passed in.
  address = GetJumpTarget(address);
  if (replacement == nullptr) throw EHookingError(HookingText(name), "the replacement is null");
  replacement = GetJumpTarget(replacement);
  const auto target = reinterpret_cast<std::uintptr_t>(address);

  State& s = Hooks();
  std::lock_guard guard(s.lock);
  // For a routine hooked already, the existing trampoline comes back and this call's replacement
  // is not used.
  for (const ProcedureHook& h : s.procedures)
    if (h.Address == target) return reinterpret_cast<const void*>(h.Trampoline);

  const auto region = RegionOf(address);
  if (!region) throw EHookingError(HookingText(name), "the address " + Hex(target) + " is not mapped");
  if (!(region->Protection & PROT_EXEC))
    throw EHookingError(HookingText(name), "the address " + Hex(target) + " is not code");
  // At most 64 bytes, fewer when the mapping ends sooner, so the read stays inside the region.
  std::vector<uint8_t> code(std::min<std::uintptr_t>(64, region->End - target));
  if (!SafeReadMemory(address, code.data(), code.size()))
    throw EHookingError(HookingText(name), "the code at " + Hex(target) + " cannot be read");

  // A trampoline within rel32 reach takes a 5-byte jump; with no free gap near the procedure,
  // the 14-byte absolute jump is written instead and the trampoline may lie anywhere.
  void* block = s.arena.AllocateNear(target);
  const bool near = block != nullptr;
  // A distant block still works, but then the routine must give up room for the longer absolute
  // jump.
  if (!near) block = s.arena.AllocateAnywhere();
  if (block == nullptr)
    throw EHookingError(HookingText(name), "no memory for its trampoline could be had");
  const std::size_t minimum = near ? kNearJumpSize : kFarJumpSize;
  // Every refusal after the block was allocated goes through refuse, which returns the block to
  // the arena before the error is thrown.
  auto refuse = [&](const std::string& why) {
    s.arena.Free(block);
    return EHookingError(HookingText(name), why);
  };

  // RoutineLength is asked only about the first minimum bytes; if it reports fewer, the jump would
  // not fit inside the routine.
  const std::size_t routine = RoutineLength(code.data(), std::min(code.size(), minimum), CodeMode::Bits64);
  if (routine < minimum)
    throw refuse("the routine is " + std::to_string(routine) + " bytes long, too short for the " +
                 std::to_string(minimum) + "-byte jump");
  // The symbol's size, when the dynamic symbol table has it, bounds the bytes we may take.
  Dl_info info{};
  void* symbol = nullptr;
  std::size_t symbolSize = 0;
  // Only an exact symbol start yields a size. An address inside a symbol, or one with no dynamic
  // symbol, leaves symbolSize 0 and imposes no bound.
  if (dladdr1(address, &info, &symbol, RTLD_DL_SYMENT) != 0 && symbol != nullptr &&
      info.dli_saddr == address)
    symbolSize = static_cast<const ElfW(Sym)*>(symbol)->st_size;

  const auto blockAddress = reinterpret_cast<std::uintptr_t>(block);
  TTrampolineCode trampoline;
  // The trampoline is built for the address it will run at, kTrampolineOffset bytes into the
  // block.
  const std::string failure = BuildTrampoline(code.data(), code.size(), target,
                                              blockAddress + kTrampolineOffset, minimum, trampoline);
  if (!failure.empty()) throw refuse(failure);
  // CopiedLength covers whole instructions and may exceed the jump. For example, a 7-byte symbol
  // whose first instructions take 8 bytes to cover a 5-byte jump is refused.
  if (symbolSize != 0 && trampoline.CopiedLength > symbolSize)
    throw refuse("the routine is " + std::to_string(symbolSize) + " bytes long, too short for the " +
                 std::to_string(minimum) + "-byte jump");
  if (kTrampolineOffset + trampoline.Bytes.size() > TCodeArena::kBlockSize)
    throw refuse("its trampoline would be too large");

  // The block's layout is the absolute jump to the replacement, then int3 bytes (0xCC) up to
  // offset 16, then the trampoline.
  std::vector<uint8_t> content = EncodeAbsoluteJump(reinterpret_cast<std::uintptr_t>(replacement));
  content.resize(kTrampolineOffset, 0xCC);
  content.insert(content.end(), trampoline.Bytes.begin(), trampoline.Bytes.end());
  std::string written = WriteProtectedMemory(block, content.data(), content.size());
  if (!written.empty()) throw refuse(written);

  const auto to = reinterpret_cast<std::uintptr_t>(replacement);
  ProcedureHook hook;
  hook.Address = target;
  hook.Block = block;
  hook.Trampoline = blockAddress + kTrampolineOffset;
  hook.TrampolineSize = trampoline.Bytes.size();
  hook.Saved.assign(code.begin(), code.begin() + trampoline.CopiedLength);
  hook.Name = name;
  // Straight to the replacement, or, when it lies out of reach of a trampoline block nearby, to
  // the block's absolute jump; a target out of any block's reach takes the absolute form itself.
  const std::uintptr_t jumpTo = near && !InRel32Reach(target + kNearJumpSize, to) ? blockAddress : to;
  hook.Written = EncodeJump(target, jumpTo);
  // A 5-byte jump goes through WriteJump for its reach check; a longer encoding is written as it
  // is.
  if (hook.Written.size() == kNearJumpSize) {
    try {
      WriteJump(const_cast<void*>(address), reinterpret_cast<const void*>(jumpTo));
    } catch (const EHookingError& e) {
      throw refuse(e.Detail());
    }
  } else {
    written = WriteProtectedMemory(const_cast<void*>(address), hook.Written.data(), hook.Written.size());
    if (!written.empty()) throw refuse(written);
  }
  // The hook is recorded only after the routine was patched, so a failure leaves neither a record
  // nor a block behind.
  s.procedures.push_back(std::move(hook));
  return reinterpret_cast<const void*>(s.procedures.back().Trampoline);
}

const void* ProcedureTrampoline(const void* address) {
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  // Looked up by the same address HookProcedure keyed the hook by; returns nullptr when the
  // routine is not hooked.
  const auto target = reinterpret_cast<std::uintptr_t>(GetJumpTarget(address));
  for (const ProcedureHook& h : s.procedures)
    if (h.Address == target) return reinterpret_cast<const void*>(h.Trampoline);
  return nullptr;
}

// --- Import slots -------------------------------------------------------------------------

std::size_t HookImport(ModuleHandle module, const std::string& library, const std::string& procedure,
                       const void* replacement) {
  if (replacement == nullptr) throw EHookingError(HookingText(procedure), "the replacement is null");
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  const auto modules = LoadedElfModules();
  const auto m = std::find_if(modules.begin(), modules.end(), [&](const TElfModule& e) {
    // A handle matches a module's base, or that base rounded down to a 4096-byte page; a handle of
    // 0 never matches.
    return module != 0 && (e.Begin == module || (e.Begin & ~std::uintptr_t{0xFFF}) == module);
  });
  if (m == modules.end())
    throw EHookingError(HookingText(procedure), "no module is loaded at " + Hex(module));
  // No registration is made, so modules loaded later are not patched for this call.
  const std::size_t count = PatchModule(s, *m, {library, procedure, replacement});
  // A count of 0 also results when every matching slot was foreign or could not be written, and
  // each of those has already warned.
  if (count == 0)
    throw EHookingError(HookingText(procedure), "\"" + m->FileName + "\" does not import it");
  return count;
}

std::size_t HookDllProcedure(const std::string& library, const std::string& procedure,
                             const void* replacement, const void** original) {
  if (replacement == nullptr || original == nullptr)
    throw EHookingError(HookingText(procedure), "the replacement or the place for the original is null");
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  // The original comes from the dynamic linker: a lazily bound slot holds only a stub, and the
  // resolver behind it would overwrite the slot again.
  const void* own = dlsym(RTLD_DEFAULT, procedure.c_str());
  if (own == nullptr) throw EHookingError(HookingText(procedure), "no loaded module exports it");
  // One replacement per procedure: the same replacement again goes on, another one is refused
  // before anything changes.
  for (const Registration& r : s.registrations)
    if (r.Procedure == procedure && r.Replacement != replacement)
      throw EHookingError(HookingText(procedure), "it is already hooked by another replacement");
  *original = own;
  auto known = std::find_if(s.registrations.begin(), s.registrations.end(),
                            [&](const Registration& r) { return r.Procedure == procedure; });
  // A repeat call reuses the first registration, its library included.
  if (known == s.registrations.end())
    known = s.registrations.insert(s.registrations.end(), {library, procedure, replacement});
  const Registration registration = *known;
  std::size_t count = 0;
  for (const TElfModule& m : LoadedElfModules()) count += PatchModule(s, m, registration);
  // This throws after the registration was kept and *original was set, so modules loaded later can
  // still be patched.
  if (count == 0)
    throw EHookingError(HookingText(procedure), "no loaded module imports it");
  return count;
}

bool UnhookDllProcedure(const std::string& procedure) {
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  const auto dropped = std::erase_if(
      s.registrations, [&](const Registration& r) { return r.Procedure == procedure; });
  const auto modules = LoadedElfModules();
  bool any = dropped != 0;
  // Slots are restored newest first; the records then go whether or not each restore wrote
  // anything.
  for (auto r = s.imports.rbegin(); r != s.imports.rend(); ++r)
    if (r->Procedure == procedure) {
      RestoreImport(*r, modules);
      any = true;
    }
  std::erase_if(s.imports, [&](const ImportRecord& r) { return r.Procedure == procedure; });
  // True when a registration or a patched slot was found for the name.
  return any;
}

void SetModuleLoadListener(void (*listener)()) { g_moduleLoadListener = listener; }

void FollowModuleLoads() {
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  // The counts are taken only on the first call, so the modules loaded now are not treated as new;
  // HookDllProcedure below patches them itself.
  if (!s.followLoads) {
    s.followLoads = true;
    LoadedElfModules(&s.seenAdds, &s.seenSubs);
  }
  // Every module importing dlopen, whatever library it names, is pointed at HookedDlopen, and
  // realDlopen receives the real one.
  HookDllProcedure("", "dlopen", reinterpret_cast<const void*>(&HookedDlopen), &s.realDlopen);
}

std::vector<TImportPatch> ImportPatches() {
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  std::vector<TImportPatch> patches;
  // Returns copies, so the caller can read them after the lock is released.
  for (const ImportRecord& r : s.imports) patches.push_back({r.Module, r.Procedure, r.Slot, r.Saved});
  return patches;
}

// --- Guard and shut-down ------------------------------------------------------------------

bool InstallHookGuarded(const std::function<void()>& install) {
  // Hook errors and standard exceptions become a warning and a false result; any other exception
  // passes through.
  try {
    install();
    return true;
  } catch (const EHookError& e) {
    Warn(e.Detail().empty() ? e.what() : std::string(e.what()) + " " + Sentence(e.Detail()));
  } catch (const std::exception& e) {
    Warn(e.what());
  }
  return false;
}

void UnhookAll() {
  State& s = Hooks();
  std::lock_guard guard(s.lock);
  // Following stops and the registrations go first, so a later dlopen patches nothing.
  s.followLoads = false;
  s.registrations.clear();
  s.leftAlone.clear();
  const auto modules = LoadedElfModules();
  for (auto r = s.imports.rbegin(); r != s.imports.rend(); ++r) RestoreImport(*r, modules);
  s.imports.clear();

  THookedMethodsList::Instance().RestoreAll();

  // Routines are restored newest first. Each routine's current bytes are compared with Written
  // before Saved is put back.
  for (auto h = s.procedures.rbegin(); h != s.procedures.rend(); ++h) {
    std::vector<uint8_t> current(h->Written.size());
    const std::string where = "The procedure \"" + h->Name + "\" at " + Hex(h->Address);
    if (!SafeReadMemory(reinterpret_cast<const void*>(h->Address), current.data(), current.size()) ||
        current != h->Written) {
      Warn(where + " was changed by someone else; it is left as it is.");
      continue;  // its trampoline stays: the new code may still lead through it
    }
    const std::string failure =
        WriteProtectedMemory(reinterpret_cast<void*>(h->Address), h->Saved.data(), h->Saved.size());
    if (!failure.empty()) {
      Warn(where + " cannot be restored: " + failure);
      continue;
    }
    // The block is freed only once the routine no longer jumps into it.
    s.arena.Free(h->Block);
  }
  // All records go, including routines left patched, whose blocks stay allocated.
  s.procedures.clear();
}

}  // namespace veldorin::crash
