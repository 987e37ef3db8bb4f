/*
 * Probes the process's own memory without faulting. SafeReadMemory copies through process_vm_readv
 * on its own pid, and the other probes build on it. IsReadableMemory first checks the
 * /proc/self/maps regions. The rest reads the thread's stack bounds and owns a PROT_NONE
 * reservation.
 */
#include "crash/core/EMemory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace veldorin::crash {

bool SafeReadMemory(const void* address, void* out, std::size_t size) {
  // Zero bytes always succeed, a null address always fails, and a short read counts as failure.
  if (size == 0) return true;
  if (address == nullptr) return false;
  iovec local{out, size};
  iovec remote{const_cast<void*>(address), size};
  // process_vm_readv on our own pid reports EFAULT instead of faulting.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

namespace {

// Whether [begin, end) lies in readable regions of /proc/self/maps.
bool MapsSayReadable(std::uintptr_t begin, std::uintptr_t end) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // Walks the maps lines, which the kernel lists in ascending order, moving covered across
  // touching readable regions. E.g. [0x1000,0x3000) over regions 0x0-0x2000 and 0x2000-0x4000
  // reaches 0x4000 and succeeds, while a gap leaves covered short.
  std::uintptr_t covered = begin;
  while (std::getline(maps, line) && covered < end) {
    std::uintptr_t lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &lo, &hi, perms) != 3) continue;
    if (hi <= covered || lo > covered) continue;
    if (perms[0] != 'r') return false;
    covered = hi;
  }
  return covered >= end;
}

}  // namespace

bool IsReadableMemory(const void* address, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  // A range that wraps past the top of the address space is rejected, and size 0 is probed as one
  // byte.
  if (address == nullptr || begin + size < begin) return false;
  if (size == 0) size = 1;
  if (!MapsSayReadable(begin, begin + size)) return false;
  // Guard pages and the like: the regions may say readable while reading still fails.
  char probe[256];
  for (std::size_t at = 0; at < size; at += sizeof probe) {
    const std::size_t n = std::min(sizeof probe, size - at);
    if (!SafeReadMemory(reinterpret_cast<const char*>(address) + at, probe, n)) return false;
  }
  return true;
}

const void* GetJumpTarget(const void* address) {
  unsigned char code[12];
  // Eight bytes cover an unprefixed or bnd-prefixed jmp. The 12-byte reread is needed only behind
  // ENDBR64, where the displacement ends at byte 9 or 10.
  if (!SafeReadMemory(address, code, 8)) return address;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::size_t skip = 0;
  // ENDBR64 (f3 0f 1e fa) opens the stubs of an IBT-enabled PLT.
  if (code[0] == 0xF3 && code[1] == 0x0F && code[2] == 0x1E && code[3] == 0xFA) {
    skip = 4;
    if (!SafeReadMemory(address, code, sizeof code)) return address;
  }
  if (code[skip] == 0xF2) ++skip;  // the "bnd" prefix of MPX-era PLTs
  if (code[skip] != 0xFF || code[skip + 1] != 0x25) return address;
  std::int32_t disp;
  std::memcpy(&disp, code + skip + 2, sizeof disp);
  // In 64-bit mode the operand is RIP-relative: the end of the 6-byte jump plus the displacement.
  const std::uintptr_t slot = at + skip + 6 + static_cast<std::intptr_t>(disp);
  std::uintptr_t target = 0;
  if (!SafeReadMemory(reinterpret_cast<const void*>(slot), &target, sizeof target)) return address;
  return reinterpret_cast<const void*>(target);
}

std::string DumpMemory(const void* address, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char byte;
    // The loop stops at the first unreadable byte, so the result is the readable prefix.
    if (!SafeReadMemory(reinterpret_cast<const char*>(address) + i, &byte, 1)) break;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

std::uintptr_t GetThreadStackBase() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  // The stack grows down from low + size. The result is 0 when the attributes cannot be read.
  return rc == 0 ? reinterpret_cast<std::uintptr_t>(low) + size : 0;
}

TAddressReserve::TAddressReserve(std::size_t size) {
  // Reserves address space without backing memory. On failure Address() stays nullptr and Size()
  // stays 0.
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p != MAP_FAILED) {
    address_ = p;
    size_ = size;
  }
}

TAddressReserve::~TAddressReserve() { Release(); }

void TAddressReserve::Release() {
  // Release can be called more than once, so the destructor after an explicit Release does
  // nothing.
  if (address_) munmap(address_, size_);
  address_ = nullptr;
  size_ = 0;
}

}  // namespace veldorin::crash
