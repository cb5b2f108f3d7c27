// The idle benchmark's reference: a program that sleeps a second at a time and does nothing
// else, until it is ended. Its share of a core is the least any program woken once a second
// costs on this machine.
#include <time.h>

int main() {
  timespec second{1, 0};
  for (;;) clock_nanosleep(CLOCK_MONOTONIC, 0, &second, nullptr);
}
