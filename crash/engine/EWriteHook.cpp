#include "crash/engine/EWriteHook.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crash/core/EHook.h"
#include "crash/core/EThreadPause.h"

namespace veldorin::crash {
namespace {

using TWrite = ssize_t(int, const void*, size_t);
TWrite* g_realWrite = nullptr;

// The copy lives in pages mapped once at start-up: the hook runs wherever write runs, in signal
// handlers too, so it neither allocates nor waits.
char* g_page = nullptr;
std::size_t g_pageSize = 0;
std::atomic<bool> g_copying{false};
std::atomic_flag g_pageLock = ATOMIC_FLAG_INIT;
std::atomic<pid_t> g_ownPageThread{0};

// A bounded try: a write interrupted inside the copy (by a signal whose handler writes) skips
// its copy rather than waiting for itself.
bool TryLockPage() {
  for (int i = 0; i < 10000; ++i) {
    if (!g_pageLock.test_and_set(std::memory_order_acquire)) return true;
  }
  return false;
}
void UnlockPage() { g_pageLock.clear(std::memory_order_release); }

void CopyToPage(const void* buffer, std::size_t count) {
  // Never paused holding the page: the report reads it while other threads are paused.
  const TPauseExempt exempt;
  if (!TryLockPage()) return;
  const std::size_t room = kLastHTMLPageLimit - g_pageSize;
  const std::size_t taken = count < room ? count : room;
  std::memcpy(g_page + g_pageSize, buffer, taken);
  g_pageSize += taken;
  UnlockPage();
}

ssize_t WriteHook(int fd, const void* buffer, size_t count) {
  if (fd == STDOUT_FILENO && count > 0 && buffer && g_copying.load(std::memory_order_acquire)) {
    const int error = errno;
    if (g_ownPageThread.load(std::memory_order_relaxed) != static_cast<pid_t>(::gettid())) CopyToPage(buffer, count);
    errno = error;
  }
  return g_realWrite(fd, buffer, count);
}

}  // namespace

bool InstallWriteHook() {
  if (std::getenv("REQUEST_METHOD") == nullptr || g_realWrite) return false;
  void* page = ::mmap(nullptr, kLastHTMLPageLimit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  if (page == MAP_FAILED) return false;
  g_page = static_cast<char*>(page);
  bool hooked = false;
  InstallHookGuarded([&] {
    g_realWrite = HookProcedure(&::write, &WriteHook, "write");
    hooked = true;
  });
  if (!hooked) {
    ::munmap(page, kLastHTMLPageLimit);
    g_page = nullptr;
    return false;
  }
  g_copying.store(true, std::memory_order_release);
  return true;
}

std::string LastHTMLPage() {
  if (!g_page) return {};
  std::string text;
  while (!TryLockPage()) {
  }
  text.assign(g_page, g_pageSize);
  UnlockPage();
  return text;
}

bool LastHTMLPageCaptured() {
  if (!g_page) return false;
  while (!TryLockPage()) {
  }
  const bool captured = g_pageSize > 0;
  UnlockPage();
  return captured;
}

TOwnPageWrite::TOwnPageWrite() { g_ownPageThread.store(static_cast<pid_t>(::gettid()), std::memory_order_relaxed); }
TOwnPageWrite::~TOwnPageWrite() { g_ownPageThread.store(0, std::memory_order_relaxed); }

}  // namespace veldorin::crash
