/* The least a program started from this tree can cost: one line printed by a
   C program with only libc, for the start-up benchmarks to measure against. */
#include <stdio.h>

int main(void) {
  puts("zxreel 1.0");
  return 0;
}
