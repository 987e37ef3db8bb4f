// A small program whose allocator goes through the leak detector, for the tests. Its stored leak
// switches are the desk's (catch off); the tests switch the detector on in a copy of it.
//   leak_demo sizes        prints glibc's view of some blocks and how many carry a header
//   leak_demo leaks        leaves known blocks allocated at its end
//   leak_demo double-free [SIZE]  frees a block (40 bytes unless given) twice
//   leak_demo same-site    leaves 7 blocks of different sizes from one site allocated at its end
//   leak_demo threads      threads whose first allocation happens inside the thread library,
//                          allocating and freeing each other's blocks
//   leak_demo fork         forks 300 times while another thread allocates; tells the children
//                          that did not end within 5 s
//   leak_demo throws       throws and catches on the main thread and on a thread still alive
//                          at the end
//   leak_demo overrun      writes one byte past a block's end, then frees it
//   leak_demo many-leaks   leaves 1,100 blocks of different sizes allocated at its end
//   leak_demo statics      fills statics that their destructors empty at exit, and leaks 3 blocks
//   leak_demo forms        allocates and frees through every form, checking what each gives
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash/component/ExceptionLog.h"
#include "crash/core/EModules.h"
#include "crash/leaks/ELeaks.h"

namespace {

using namespace veldorin;

class TLeakedWidget {
 public:
  virtual ~TLeakedWidget() = default;
  virtual int Value() const { return value_; }

 private:
  int value_ = 7;
  char name_[20] = "widget";
};

// An object that owns a block it allocates while it is made.
class TBufferOwner {
 public:
  __attribute__((noinline)) TBufferOwner() : buffer_(new char[100]) { std::memset(buffer_, 1, 100); }
  virtual ~TBufferOwner() { delete[] buffer_; }

 private:
  char* buffer_;
};

void* volatile g_sink;
volatile int g_frees;

// Filled while the program runs, emptied by their destructors at exit: no leaks.
__attribute__((noinline)) std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}
struct TCache {
  std::vector<std::string*> Items;
  ~TCache() {
    for (std::string* item : Items) delete item;
  }
};
TCache g_cache;

__attribute__((noinline)) void LeakRawBlocks() {
  for (int i = 0; i < 3; ++i) g_sink = std::malloc(24);
}
__attribute__((noinline)) void LeakManyBlocks() {
  for (int i = 0; i < 1100; ++i) g_sink = std::malloc(static_cast<std::size_t>(16 + i));
  g_sink = nullptr;
}
__attribute__((noinline)) void LeakSameSite() {
  for (int i = 0; i < 7; ++i) g_sink = std::malloc(static_cast<std::size_t>(10 + i));
  g_sink = nullptr;
}
__attribute__((noinline)) void LeakWidget() { g_sink = new TLeakedWidget; }
__attribute__((noinline)) void LeakOwner() { g_sink = new TBufferOwner; }
__attribute__((noinline)) void AllocateAndFree() {
  for (int i = 0; i < 10; ++i) {
    std::string text(100 + i, 'x');
    void* block = std::malloc(50);
    std::free(block);
    delete new TLeakedWidget;
  }
}
// Each frees, then does something more, so the free is a call of its own and not a jump.
__attribute__((noinline)) void FreeAgain(void* block) {
  std::free(block);
  g_sink = nullptr;
}
__attribute__((noinline)) void WritePastEnd(char* block, std::size_t size) { block[size] = 1; }
__attribute__((noinline)) void FreeOverrun(void* block) {
  std::free(block);
  g_frees = g_frees + 1;  // not the same code as FreeAgain, which the compiler would fold into one
}

// Every allocation form gives a usable, aligned block of at least the asked size, and every
// block goes back; false at the first that does not.
bool CheckForms() {
  bool ok = true;
  auto check = [&ok](const char* form, void* block, std::size_t size, std::size_t align) {
    const bool good = block && reinterpret_cast<std::uintptr_t>(block) % align == 0 && malloc_usable_size(block) >= size;
    if (!good) std::fprintf(stderr, "bad block from %s\n", form);
    if (block) std::memset(block, 0x5A, size);
    ok = ok && good;
  };
  const auto before = crash::AllocatedBlockCount();
  void* a = std::malloc(40);
  check("malloc", a, 40, 16);
  auto* c = static_cast<unsigned char*>(std::calloc(10, 30));
  check("calloc", c, 300, 16);
  void* r = std::realloc(std::malloc(10), 5000);
  check("realloc grown", r, 5000, 16);
  r = std::realloc(r, 20);
  check("realloc shrunk", r, 20, 16);
  void* p = nullptr;
  ok = ok && posix_memalign(&p, 64, 100) == 0;
  check("posix_memalign", p, 100, 64);
  void* m = memalign(256, 33);
  check("memalign", m, 33, 256);
  void* al = aligned_alloc(4096, 4096);
  check("aligned_alloc", al, 4096, 4096);
  void* v = valloc(10);
  check("valloc", v, 10, 4096);
  auto* n = new int(5);
  check("new", n, sizeof(int), 16);
  auto* na = new double[30];
  check("new[]", na, 30 * sizeof(double), 16);
  struct alignas(128) TWide {
    char bytes[128];
  };
  auto* w = new TWide;
  check("aligned new", w, sizeof(TWide), 128);
  auto* nt = new (std::nothrow) char[70];
  check("nothrow new[]", nt, 70, 16);
  // Blocks large enough to be mapped on their own, aligned beyond a page too.
  void* big = std::malloc(std::size_t{48} << 20);
  check("large malloc", big, std::size_t{48} << 20, 16);
  big = std::realloc(big, 1000);
  check("large realloc shrunk", big, 1000, 16);
  void* bigAligned = aligned_alloc(std::size_t{1} << 21, std::size_t{40} << 20);
  check("large aligned_alloc", bigAligned, std::size_t{40} << 20, std::size_t{1} << 21);
  std::free(big);
  std::free(bigAligned);
  std::free(a);
  std::free(c);
  std::free(r);
  std::free(p);
  std::free(m);
  std::free(al);
  std::free(v);
  delete n;
  delete[] na;
  delete w;
  delete[] nt;
  if (crash::AllocatedBlockCount() != before) {
    std::fprintf(stderr, "blocks left: %llu\n", static_cast<unsigned long long>(crash::AllocatedBlockCount() - before));
    ok = false;
  }
  return ok;
}

// Threads whose first allocation happens inside the thread library, while it holds the thread's
// own lock; they allocate, and free what the others allocated.
bool RunThreads() {
  constexpr int kThreads = 8, kBlocks = 20000;
  const auto before = crash::AllocatedBlockCount();
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) pthread_attr_destroy(&attr);
      for (int i = 0; i < kBlocks; ++i) {
        void* block = std::malloc(static_cast<std::size_t>(8 + i % 2000));
        if (i % 2) std::free(block);
        else made[t].push_back(block);
      }
    });
  for (auto& thread : threads) thread.join();
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (void* block : made[(t + 1) % kThreads]) std::free(block);
      made[(t + 1) % kThreads].clear();
    });
  for (auto& thread : threads) thread.join();
  made.clear();
  made.shrink_to_fit();
  threads.clear();
  threads.shrink_to_fit();
  // The thread library keeps a few blocks of its own with the stacks it caches.
  return crash::AllocatedBlockCount() <= before + 4 * kThreads;
}

// Forks while another thread allocates and frees; each child allocates too, then ends. Returns
// how many children did not end within 5 s (they are killed).
int RunForks() {
  std::atomic<bool> stop{false};
  std::thread allocator([&stop] {
    while (!stop.load(std::memory_order_relaxed)) {
      void* blocks[16];
      for (auto& block : blocks) block = std::malloc(64);
      for (void* block : blocks) std::free(block);
    }
  });
  int hung = 0;
  for (int i = 0; i < 300; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      std::free(std::malloc(100));
      delete new std::string(200, 'x');
      _exit(0);
    }
    if (child < 0) continue;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ++hung;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      usleep(1000);
    }
  }
  stop = true;
  allocator.join();
  return hung;
}

__attribute__((noinline)) void ThrowAndCatch(const char* text) {
  try {
    throw std::runtime_error(text);
  } catch (const std::exception&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  crash::TExceptionLog reporter;
  std::fprintf(stderr, "base: %lx\n", static_cast<unsigned long>(crash::ProgramModuleHandle()));
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "sizes") {
    for (std::size_t size : {1, 8, 24, 100, 1000, 5000, 100000}) {
      void* block = std::malloc(size);
      std::printf("%zu %zu %zu\n", size, malloc_usable_size(block), reinterpret_cast<std::uintptr_t>(block) % 16);
      g_sink = block;  // kept, so no block is reused
    }
    std::printf("headers %llu\n", static_cast<unsigned long long>(crash::AllocatedBlockCount()));
    std::printf("switches %x\n", crash::LeakSwitches());
    return 0;
  }
  if (scenario == "leaks") {
    AllocateAndFree();
    LeakRawBlocks();
    LeakWidget();
    LeakOwner();
    g_sink = nullptr;  // nothing points at the leaks any more
    std::fprintf(stderr, "leaks left\n");
    return 0;
  }
  if (scenario == "statics") {
    // A function-local static and a global made before main, both filled now and freed by their
    // destructors after main; one real leak beside them.
    for (int i = 0; i < 4; ++i) Names().push_back(std::string(100 + i, 'n'));
    for (int i = 0; i < 3; ++i) g_cache.Items.push_back(new std::string(60 + i, 'c'));
    LeakRawBlocks();
    g_sink = nullptr;
    return 0;
  }
  if (scenario == "many-leaks") {
    LeakManyBlocks();
    return 0;
  }
  if (scenario == "forms") {
    const bool ok = CheckForms();
    std::fprintf(stderr, ok ? "every form checked\n" : "a form failed\n");
    return ok ? 0 : 1;
  }
  if (scenario == "same-site") {
    LeakSameSite();
    return 0;
  }
  if (scenario == "threads") {
    const bool ok = RunThreads();
    std::fprintf(stderr, ok ? "threads done\n" : "blocks left: %llu\n",
                 static_cast<unsigned long long>(crash::AllocatedBlockCount()));
    return ok ? 0 : 1;
  }
  if (scenario == "fork") {
    std::fprintf(stderr, "hung: %d\n", RunForks());
    return 0;
  }
  if (scenario == "throws") {
    ThrowAndCatch("main");
    // Alive until the process ends, with what its throw left in its per-thread state (started
    // without std::thread, whose state the thread would free only when it returns).
    static std::atomic<bool> thrown{false};
    pthread_t worker;
    pthread_create(
        &worker, nullptr,
        [](void*) -> void* {
          ThrowAndCatch("worker");
          thrown = true;
          for (;;) pause();
        },
        nullptr);
    while (!thrown) usleep(1000);
    std::fprintf(stderr, "thrown\n");
    return 0;
  }
  if (scenario == "double-free") {
    void* block = std::malloc(argc > 2 ? std::stoul(argv[2]) : 40);
    g_sink = block;  // the compiler must not see the second free coming
    std::free(block);
    FreeAgain(g_sink);
    std::fprintf(stderr, "program goes on\n");
    return 0;
  }
  if (scenario == "overrun") {
    auto* block = static_cast<char*>(std::malloc(16));
    WritePastEnd(block, 16);
    FreeOverrun(block);
    std::fprintf(stderr, "program goes on\n");
    return 0;
  }
  std::fprintf(stderr, "unknown scenario\n");
  return 2;
}
