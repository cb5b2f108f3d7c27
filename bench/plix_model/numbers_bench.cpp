// parse_fixed_value and parse_length_value over a million texts, against glibc's strtod and
// strtol on the very same texts.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "plix/model/numbers.h"

namespace {

// Each benchmark times whole passes over one shared array of texts, built on first use and then
// only read. A library parser and its C counterpart walk the same offsets in the same order, so
// their times compare directly. The builders and the loops both count to this constant, which
// keeps every index in range.
constexpr size_t text_count = 1'000'000;

// Texts are found by offset, not pointer, because bytes may reallocate while it grows. At most 12
// bytes a text, the offsets stay near 12 million and fit 32 bits.
struct Texts {
  std::string bytes;              // each text followed by a NUL, for strtod and strtol
  std::vector<uint32_t> starts;
  std::vector<int32_t> lengths;
};

// Decimal numbers as markup writes them: "12.5", "-0.375", "320", "1.00001".
const Texts& fixed_texts() {
  // The first call builds the texts; callers make it before their timed loop, so the building is
  // not measured.
  static const Texts* texts = [] {
    auto* t = new Texts;  // lives for the whole run
    // A fixed seed gives the same texts on every run, so results stay comparable.
    std::mt19937 random(1);
    char buffer[32];
    for (size_t i = 0; i < text_count; ++i) {
      const int whole = static_cast<int>(random() % 2000) - 1000;
      const int digits = static_cast<int>(random() % 6);
      int n = std::snprintf(buffer, sizeof buffer, "%d", whole);
      if (digits > 0) {
        // The remainder keeps the fraction within its digit count and the padding restores leading
        // zeros: with 2 digits, 45678 gives ".78" and 40005 gives ".05".
        n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%0*u", digits,
                           static_cast<unsigned>(random() % 100000) % [&] {
                             unsigned p = 1;
                             for (int d = 0; d < digits; ++d) p *= 10;
                             return p;
                           }());
      }
      t->starts.push_back(static_cast<uint32_t>(t->bytes.size()));
      // The length leaves out the NUL.
      t->lengths.push_back(n);
      t->bytes.append(buffer, static_cast<size_t>(n));
      t->bytes.push_back('\0');
    }
    return t;
  }();
  return *texts;
}

// Pixel lengths: "-120", "48", "3000".
const Texts& integer_texts() {
  static const Texts* texts = [] {
    auto* t = new Texts;  // lives for the whole run
    std::mt19937 random(2);
    char buffer[16];
    for (size_t i = 0; i < text_count; ++i) {
      // Values run from -10000 to 9999, at most six characters and the NUL.
      const int n = std::snprintf(buffer, sizeof buffer, "%d",
                                  static_cast<int>(random() % 20000) - 10000);
      t->starts.push_back(static_cast<uint32_t>(t->bytes.size()));
      t->lengths.push_back(n);
      t->bytes.append(buffer, static_cast<size_t>(n));
      t->bytes.push_back('\0');
    }
    return t;
  }();
  return *texts;
}

void BM_parse_fixed_value(benchmark::State& state) {
  const Texts& t = fixed_texts();
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < text_count; ++i) {
      // Results are not checked; starting at zero, a text that leaves v unwritten adds nothing.
      int32_t v = 0;
      (void)parse_fixed_value(nullptr, t.bytes.data() + t.starts[i], t.lengths[i], &v);
      sum += v;
    }
    // Using the sum keeps the compiler from dropping the parsing.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text_count));
}

void BM_strtod(benchmark::State& state) {
  const Texts& t = fixed_texts();
  for (auto _ : state) {
    double sum = 0;
    // No length is passed here: the NUL after each text ends the scan.
    for (size_t i = 0; i < text_count; ++i) sum += std::strtod(t.bytes.data() + t.starts[i], nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text_count));
}

void BM_parse_length_value(benchmark::State& state) {
  const Texts& t = integer_texts();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < text_count; ++i) {
      uint32_t v = 0;
      (void)parse_length_value(nullptr, t.bytes.data() + t.starts[i], t.lengths[i], &v, "x");
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text_count));
}

void BM_strtol(benchmark::State& state) {
  const Texts& t = integer_texts();
  for (auto _ : state) {
    long sum = 0;
    for (size_t i = 0; i < text_count; ++i) sum += std::strtol(t.bytes.data() + t.starts[i], nullptr, 10);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text_count));
}

// One iteration is a million texts, so 1 ms reads as 1 ns per text.
BENCHMARK(BM_parse_fixed_value)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_length_value)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtol)->Unit(benchmark::kMillisecond);

}  // namespace
