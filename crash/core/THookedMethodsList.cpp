/*
 * Keeps a process-wide, mutex-guarded stack of method-table slots that were overwritten, each
 * record holding the table, the slot index and the pointer the slot held before. PatchSlot checks
 * that the slot lies in a loaded module and can be read, writes the new pointer through the
 * protected-memory writer, and pushes a record. RestoreSlot and RestoreAll write saved pointers
 * back, newest first, and drop their records. Restore is only called while lock_ is already held.
 */
#include "crash/core/THookedMethodsList.h"

#include <cinttypes>
#include <cstdio>

#include "crash/core/ECodeMemory.h"
#include "crash/core/EHookError.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EMemory.h"
#include "crash/core/EModules.h"

namespace veldorin::crash {

namespace {

// Only pointer arithmetic, nothing is read here: for index 3 on a 64-bit build the slot is 24
// bytes past vtable.
const void** SlotAddress(const void* vtable, std::size_t index) {
  return const_cast<const void**>(static_cast<const void* const*>(vtable)) + index;
}

// Builds the lead of every hook error text; snprintf truncates a longer message to the 112-byte
// buffer and keeps it terminated.
std::string SlotName(const void* vtable, std::size_t index, const char* verb = "patch") {
  char buf[112];
  std::snprintf(buf, sizeof buf, "Cannot %s the slot %zu of the method table at 0x%" PRIXPTR ".",
                verb, index, reinterpret_cast<std::uintptr_t>(vtable));
  return buf;
}

}  // namespace

THookedMethodsList& THookedMethodsList::Instance() {
  static THookedMethodsList list;
  return list;
}

const void* THookedMethodsList::PatchSlot(const void* vtable, std::size_t index, const void* value) {
  // Held across the check, the read and the write, so two threads patching the same slot cannot
  // both save the same original.
  std::lock_guard guard(lock_);
  const void** slot = SlotAddress(vtable, index);
  if (vtable == nullptr || ModuleOfAddress(slot) == 0)
    throw EHookingError(SlotName(vtable, index), "the slot is in no loaded module");
  const void* current = nullptr;
  if (!SafeReadMemory(slot, &current, sizeof current))
    throw EHookingError(SlotName(vtable, index), "the slot cannot be read");
  // Patching a slot with the value it already holds writes nothing and adds no record; the newest
  // matching record's saved pointer is returned, so a repeat caller gets the pointer from before
  // its hook rather than the hook itself.
  if (current == value) {
    for (auto r = records_.rbegin(); r != records_.rend(); ++r)
      if (r->Class == vtable && r->Index == index) return r->Saved;
    return current;
  }
  const std::string failure = WriteProtectedMemory(slot, &value, sizeof value);
  if (!failure.empty()) throw EHookingError(SlotName(vtable, index), failure);
  // A record is pushed only after a successful write, so a failed patch leaves the list unchanged.
  records_.push_back({vtable, current, index});
  return current;
}

void THookedMethodsList::Restore(const Record& record) {
  const std::string failure =
      WriteProtectedMemory(SlotAddress(record.Class, record.Index), &record.Saved, sizeof record.Saved);
  // A failed restore only warns; the caller still drops the record.
  if (!failure.empty())
    ShowInternalWarning(TWarningCode::Hook, SlotName(record.Class, record.Index, "restore") + " " + failure);
}

bool THookedMethodsList::RestoreSlot(const void* vtable, std::size_t index) {
  std::lock_guard guard(lock_);
  for (auto r = records_.rbegin(); r != records_.rend(); ++r) {
    if (r->Class != vtable || r->Index != index) continue;
    Restore(*r);
    // std::next(r).base() turns the reverse iterator into the forward iterator of the same
    // element, which erase needs.
    records_.erase(std::next(r).base());
    return true;
  }
  return false;
}

void THookedMethodsList::RestoreAll() {
  std::lock_guard guard(lock_);
  // Popping from the back undoes the newest patch first, so a slot patched twice ends with the
  // value its first patch saved.
  while (!records_.empty()) {
    Restore(records_.back());
    records_.pop_back();
  }
}

std::size_t THookedMethodsList::Count() const {
  std::lock_guard guard(lock_);
  return records_.size();
}

}  // namespace veldorin::crash
