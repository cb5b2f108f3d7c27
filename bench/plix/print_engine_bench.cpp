// The library's print engine against the C library's snprintf on the same formats and
// arguments. Target: at most 1.5 times snprintf.

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "plix/lib/print_engine.h"

namespace {

char g_buffer[256];

// The formats the library prints with, one benchmark argument each.
template <typename Print>
void run(benchmark::State& state, Print print) {
  int total = 0;
  switch (state.range(0)) {
    case 0:
      for (auto _ : state) total += print(g_buffer, sizeof g_buffer, "%d", 123456789);
      state.SetLabel("%d");
      break;
    case 1:
      for (auto _ : state) {
        total += print(g_buffer, sizeof g_buffer, "PLIX: %s:%d: Error %d %s '%s' in %s",
                       "main.gui", 42, 22, "Invalid value", "12px", "rect");
      }
      state.SetLabel("error line");
      break;
    case 2:
      for (auto _ : state) total += print(g_buffer, sizeof g_buffer, "%8.3f ms", 16.6667);
      state.SetLabel("%8.3f");
      break;
    case 3:
      for (auto _ : state) {
        total += print(g_buffer, sizeof g_buffer, "%08x %-6u|%lld", 0xBEEFu, 77u, -1234567890123LL);
      }
      state.SetLabel("%08x %-6u %lld");
      break;
    case 4:
      for (auto _ : state) {
        total += print(g_buffer, sizeof g_buffer, "PLIX:   ?%03X,%6u,%6u", 0x123, 4000u, 65000u);
      }
      state.SetLabel("profile line");
      break;
    default:
      break;
  }
  benchmark::DoNotOptimize(total);
  benchmark::DoNotOptimize(g_buffer);
}

// Both through a va_list front end, as the library's callers reach them.
int plix_print(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vprint_to_buffer(buffer, size, format, args);
  va_end(args);
  return length;
}

int libc_print(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return length;
}

void BM_PrintEngine(benchmark::State& state) { run(state, plix_print); }
void BM_Snprintf(benchmark::State& state) { run(state, libc_print); }

BENCHMARK(BM_PrintEngine)->DenseRange(0, 4);
BENCHMARK(BM_Snprintf)->DenseRange(0, 4);

}  // namespace
