// The patched slots of virtual-method tables (Itanium C++ ABI layout: an object's first word
// points at its class's first virtual-function entry; slot i is the i-th entry from there). One
// process-wide list under its own lock; any thread may patch or restore.
#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

namespace veldorin::crash {

class THookedMethodsList final {
 public:
  static THookedMethodsList& Instance();

  // Writes `value` into slot `index` of the table `vtable` and returns the value it held. When
  // the slot already holds `value`, nothing is written and the value the latest patch of that
  // slot saved is returned (the slot's value when it never was patched). Throws EHookingError
  // when the table is not in a loaded module or cannot be written; nothing is patched then.
  const void* PatchSlot(const void* vtable, std::size_t index, const void* value);
  // Writes back the value the latest patch of the slot saved and drops that record; false when
  // the slot has no record.
  bool RestoreSlot(const void* vtable, std::size_t index);
  // Restores every patched slot, the latest patch first.
  void RestoreAll();
  std::size_t Count() const;

  THookedMethodsList(const THookedMethodsList&) = delete;
  THookedMethodsList& operator=(const THookedMethodsList&) = delete;

 private:
  THookedMethodsList() = default;
  struct Record {
    const void* Class;
    const void* Saved;
    std::size_t Index;
  };
  void Restore(const Record& record);
  mutable std::mutex lock_;
  std::vector<Record> records_;
};

}  // namespace veldorin::crash
