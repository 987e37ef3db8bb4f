// main() of the GoogleTest programs. It lives in the support archive, so the linker takes it
// only into programs that define no main of their own (fuzz and benchmark programs do).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
