// The handled test and its result cache, with the C++ run-time as the oracle: one routine throws
// at the same place and stack depth on two paths, one that catches and one that does not; a cached
// answer of the first must never be taken for the second, and the first's answer is taken from the
// cache when the same caller throws again.
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

#include "crash/core/EHandledCache.h"
#include "crash/core/EHandledTest.h"

namespace veldorin::crash {
namespace {

struct TTestError {};

struct TAnswer {
  bool Handled = false;
  THandlerSearch Found;
};
TAnswer g_answer;

// Asks the test as the raise hook does: from a call the throwing routine makes where it throws,
// with that call's return address and the stack pointer there.
__attribute__((noinline)) void AskAtTheThrow() {
  TTestError object;
  std::uint8_t kind = 0;
  g_answer = {};
  g_answer.Handled = IsHandledException(&typeid(TTestError), &object,
                                        reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), false, kind,
                                        &g_answer.Found, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
}

__attribute__((noinline)) void Throw() {
  AskAtTheThrow();
  throw TTestError{};
}

// The same frame either catches the exception or lets it pass to its caller.
__attribute__((noinline)) bool Route(bool catchHere) {
  if (catchHere) {
    try {
      Throw();
    } catch (const TTestError&) {
      return true;
    }
  }
  Throw();
  return false;
}

__attribute__((noinline)) bool CaughtInRoute(bool catchHere) {
  try {
    return Route(catchHere);
  } catch (const TTestError&) {
    return false;
  }
}

bool InRoute(const THandlerSearch& found) { return found.RoutineStart == reinterpret_cast<std::uintptr_t>(&Route); }

TEST(HandledTest, ACachedAnswerServesOnlyTheSameCallerAtTheSameDepth) {
  HandledResultCache().Clear();
  ASSERT_TRUE(CaughtInRoute(true));
  EXPECT_TRUE(g_answer.Handled);
  EXPECT_TRUE(InRoute(g_answer.Found));
  const std::size_t kept = HandledResultCache().Count();
  EXPECT_EQ(kept, 1u);

  // Same throw, same depth, another caller: the answer is searched anew and names the real handler.
  ASSERT_FALSE(CaughtInRoute(false));
  EXPECT_TRUE(g_answer.Handled);
  EXPECT_FALSE(InRoute(g_answer.Found));
  EXPECT_EQ(g_answer.Found.RoutineStart, reinterpret_cast<std::uintptr_t>(&CaughtInRoute));

  // The first caller again: the cache answers, the same as the search did.
  const std::size_t before = HandledResultCache().Count();
  ASSERT_TRUE(CaughtInRoute(true));
  EXPECT_TRUE(g_answer.Handled);
  EXPECT_TRUE(InRoute(g_answer.Found));
  EXPECT_EQ(HandledResultCache().Count(), before);
}

}  // namespace
}  // namespace veldorin::crash
