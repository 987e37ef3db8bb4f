// The entry point of every GoogleTest program (the test programs link GTest::gtest, not
// gtest_main). Kept in the support library: a program that defines its own main never pulls it in.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
