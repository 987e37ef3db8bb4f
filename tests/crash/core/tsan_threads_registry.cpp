// Eight threads register, look up, snapshot, remove and purge the thread registry at once while
// other threads start and end; built with ThreadSanitizer, which reports any data race. Exits 0
// when the registry ends holding exactly the threads still alive.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "crash/core/EThreadsList.h"

using namespace veldorin::crash;

int main() {
  TZorvakThreadsList registry;
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 200; ++round) {
        TThreadRecord self;
        self.ThreadID = CurrentThreadId();
        self.Parameter = static_cast<std::uintptr_t>(w);
        registry.Register(self);
        // A short-lived thread that registers itself and ends without removing its record.
        std::thread([&] {
          TThreadRecord r;
          r.ThreadID = CurrentThreadId();
          registry.Register(r);
        }).join();
        {
          TZorvakThreadsList snapshot(registry);
          for (std::size_t i = 0; i < snapshot.Count(); ++i) (void)snapshot.GetItem(i).Parameter;
        }
        registry.BeginRead();
        if (registry.IndexOfThreadID(CurrentThreadId()) < 0) failed = true;
        registry.EndRead();
        if (round % 10 == 0) registry.PurgeDeadThreads();
        registry.RemoveCurrentThread();
      }
    });
  }
  for (auto& t : workers) t.join();
  registry.PurgeDeadThreads();
  if (failed || registry.Count() != 0) {
    std::fprintf(stderr, "registry wrong: failed=%d count=%zu\n", failed.load(), registry.Count());
    return 1;
  }
  std::puts("thread registry consistent under 8 threads");
  return 0;
}
