// The database benchmarks run on the test databases and the build's Firebird root, as the tests
// do; the caller's environment wins.
#pragma once
#include <cstdlib>

namespace veldorin::bench {

inline void UsaBancosDeTeste() {
  setenv("FIREBIRD", VELDORIN_BENCH_FBROOT, 0);
  setenv("FIREBIRD_LOCK", VELDORIN_BENCH_FBROOT "/lock", 0);
  setenv("VELDORIN_TEST_DBS", VELDORIN_BENCH_DBS, 0);
}

}  // namespace veldorin::bench
