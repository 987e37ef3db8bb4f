/*
 * Gives each thread one anonymous mapping that holds a guard page, an alternate signal stack and
 * its TPreparedThread block, published through thread-local pointers so a signal handler finds it
 * without allocating. MakePreparedMemory maps and lays out the memory, AdoptPreparedMemory turns
 * the alternate stack on and publishes the block, and ReleasePreparedThread undoes both.
 * CopyStackSafely reads the thread's own stack through process_vm_readv, which reports an
 * unreadable address as a failed or short read instead of a fault.
 */
#include "crash/core/EPreparedThread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace veldorin::crash {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kAltStackSize = 256 * 1024;  // room for the throw and the report's start
// [guard page][alternate stack][block]: an overflow of the alternate stack hits the guard.
constexpr std::size_t kBlockSize = (sizeof(TPreparedThread) + kPage - 1) / kPage * kPage;
// The block is rounded up to whole pages: a 102,464-byte block takes 26 pages, 106,496 bytes.
constexpr std::size_t kMappingSize = kPage + kAltStackSize + kBlockSize;

// Zero-initialised and without a constructor: reading it never runs code, even in a handler. In
// static TLS, so that a reporter inside a loaded library reads it without the loader's help.
thread_local TPreparedThread* tPrepared __attribute__((tls_model("initial-exec"))) = nullptr;
// Base of the calling thread's mapping, kept so ReleasePreparedThread can unmap it whole.
thread_local void* tMapping = nullptr;

// True only when all `size` bytes arrived; an unmapped source gives a failed or short read, not
// SIGSEGV.
bool ReadOwnMemory(std::uintptr_t from, void* to, std::size_t size) {
  iovec local{to, size};
  iovec remote{reinterpret_cast<void*>(from), size};
  return syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) == static_cast<long>(size);
}

}  // namespace

TPreparedMemory MakePreparedMemory() {
  TPreparedMemory memory;
  void* mapping = mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return memory;
  auto* bytes = static_cast<std::uint8_t*>(mapping);
  // Running past the bottom of the alternate stack now faults instead of writing into other
  // memory.
  mprotect(bytes, kPage, PROT_NONE);
  auto* block = new (bytes + kPage + kAltStackSize) TPreparedThread;
  block->AltStackLow = reinterpret_cast<std::uintptr_t>(bytes + kPage);
  block->AltStackHigh = block->AltStackLow + kAltStackSize;
  memory.Mapping = mapping;
  memory.Block = block;
  return memory;
}

void FreePreparedMemory(const TPreparedMemory& memory) {
  if (memory.Mapping) munmap(memory.Mapping, kMappingSize);
}

bool AdoptPreparedMemory(const TPreparedMemory& memory) {
  // A thread that already has a block keeps it; the caller still owns `memory` and must free it,
  // as PrepareCurrentThread does.
  if (tPrepared || !memory.Block) return false;
  stack_t stack{};
  stack.ss_sp = reinterpret_cast<void*>(memory.Block->AltStackLow);
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) return false;
  memory.Block->ThreadId = static_cast<pid_t>(syscall(SYS_gettid));
  tMapping = memory.Mapping;
  tPrepared = memory.Block;
  return true;
}

void PrepareCurrentThread() {
  if (tPrepared) return;
  const TPreparedMemory memory = MakePreparedMemory();
  if (!memory.Block) return;
  TPreparedThread* block = memory.Block;
  pthread_attr_t attr;
  // Stack bounds are best effort: without them StackLow and StackHigh stay 0 and CopyStackSafely
  // copies without clamping.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      block->StackLow = reinterpret_cast<std::uintptr_t>(low);
      block->StackHigh = block->StackLow + size;
    }
    pthread_attr_destroy(&attr);
  }
  if (!AdoptPreparedMemory(memory)) FreePreparedMemory(memory);
}

void ReleasePreparedThread() {
  if (!tPrepared) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  // The pointer is cleared before the unmap, so PreparedThread never returns a block that is
  // already gone.
  tPrepared = nullptr;
  munmap(tMapping, kMappingSize);
  tMapping = nullptr;
}

TPreparedThread* PreparedThread() { return tPrepared; }

bool CopyStackSafely(std::uintptr_t stackPointer, std::uintptr_t address) {
  TPreparedThread* block = tPrepared;
  if (!block) return false;
  // Reset first, so the new address is never paired with an old object or size.
  block->CopyObject = nullptr;
  block->CopyAddress = address;
  block->CopySize = 0;
  std::uintptr_t start = stackPointer;
  // A stack pointer below StackLow starts the copy at StackLow; one at or above StackHigh leaves
  // nothing to copy.
  if (block->StackHigh != 0) {
    if (start < block->StackLow) start = block->StackLow;
    if (start >= block->StackHigh) start = block->StackHigh;
  }
  const std::uintptr_t end =
      block->StackHigh != 0 ? std::min<std::uintptr_t>(block->StackHigh, start + kPreparedStackCopy)
                            : start + kPreparedStackCopy;
  // Skip what cannot be read at the bottom (the guard, pages the overflow never reached).
  std::uintptr_t at = start;
  while (at < end) {
    // Each chunk ends at the next page boundary: from 0x7000F00 it is 256 bytes, up to 0x7001000.
    const std::size_t chunk = std::min<std::uintptr_t>(kPage - (at & (kPage - 1)), end - at);
    // The first readable chunk ends the scan; when none is readable, `at` reaches `end` and the
    // copy is empty.
    if (ReadOwnMemory(at, block->Copy, chunk)) break;
    at += chunk;
  }
  block->CopyStart = at;
  // One read over page-sized pieces: it stops at the first piece that cannot be read.
  constexpr std::size_t kPieces = kPreparedStackCopy / kPage + 2;
  iovec remote[kPieces];
  std::size_t pieces = 0;
  for (std::uintptr_t from = at; from < end && pieces < kPieces; ++pieces) {
    const std::size_t chunk = std::min<std::uintptr_t>(kPage - (from & (kPage - 1)), end - from);
    remote[pieces] = iovec{reinterpret_cast<void*>(from), chunk};
    from += chunk;
  }
  iovec local{block->Copy, end > at ? end - at : 0};
  // The read stops at the first remote piece that cannot be read and returns the bytes before it,
  // so CopySize counts the readable run from CopyStart; a -1 result becomes 0.
  const long read = pieces ? syscall(SYS_process_vm_readv, getpid(), &local, 1, remote, pieces, 0) : 0;
  const std::size_t copied = read > 0 ? static_cast<std::size_t>(read) : 0;
  block->CopySize = copied;
  return true;
}

}  // namespace veldorin::crash
