// Memory and code probes of the running process: readability over process_vm_readv and the
// region table of /proc/self/maps, PLT jump-thunk following, the current thread's stack base and
// the dispatcher's address-space reserve. Any thread may call; nothing here faults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace veldorin::crash {

// Copies `size` bytes at `address` into `out` without faulting; false when any byte is unreadable.
bool SafeReadMemory(const void* address, void* out, std::size_t size);
// The range lies in mapped, readable regions and can really be read.
bool IsReadableMemory(const void* address, std::size_t size);
// Follows an x86-64 jump thunk (a PLT stub's "jmp *disp32(%rip)", optionally behind ENDBR64 or
// "bnd", or an absolute "jmp *[abs32]") to the address it leads to; else the address itself.
const void* GetJumpTarget(const void* address);
// Up to `count` readable bytes at `address` as blank-separated hexadecimal pairs.
std::string DumpMemory(const void* address, std::size_t count);
// The top (highest address) of the calling thread's stack.
std::uintptr_t GetThreadStackBase();

// An inaccessible address-space reserve (mmap PROT_NONE) released when the object dies.
class TAddressReserve final {
 public:
  explicit TAddressReserve(std::size_t size);
  ~TAddressReserve();
  TAddressReserve(const TAddressReserve&) = delete;
  TAddressReserve& operator=(const TAddressReserve&) = delete;
  void* Address() const { return address_; }
  std::size_t Size() const { return size_; }
  void Release();

 private:
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace veldorin::crash
