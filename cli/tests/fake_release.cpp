// Stands in for a newer kiv in the update tests: says what it is, whatever it is asked.
#include <cstdio>

int main() {
  std::puts("fake release 0.2.0");
  return 0;
}
