// main() of every test program: the environment the tests share, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  // The embedded Firebird engine reads its root folder from FIREBIRD when it loads.
  setenv("FIREBIRD", VELDORIN_TEST_FBROOT, 0);
  setenv("FIREBIRD_LOCK", (std::string(VELDORIN_TEST_FBROOT) + "/lock").c_str(), 0);
  setenv("VELDORIN_SOURCE_DIR", VELDORIN_TEST_SOURCE_DIR, 0);
  setenv("VELDORIN_BINARY_DIR", VELDORIN_TEST_BINARY_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
