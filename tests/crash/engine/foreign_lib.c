// A library without the reporter's data, as a system library is: its functions are known only by
// its dynamic symbol table. Built optimised, as libraries are.
#include <stddef.h>

volatile int foreign_deeper = 1;

// Counts the characters of a text, reading each through a volatile pointer so that the compiler
// does not hand the work to the C library.
__attribute__((noinline)) size_t foreign_measure(const char* text) {
  const volatile char* at = text;
  size_t n = 0;
  while (at[n]) ++n;
  return n;
}

// Recurses without end, with a frame of its own at every depth.
__attribute__((noinline)) int foreign_recurse(int depth) {
  volatile char frame[512];
  frame[depth % 512] = (char)depth;
  return foreign_deeper ? foreign_recurse(depth + 1) + frame[(depth + 1) % 512] : 0;
}

// Calls back into its caller's code.
__attribute__((noinline)) int foreign_call(void (*callback)(void)) {
  volatile int before = 1;
  callback();
  return before + 1;
}
