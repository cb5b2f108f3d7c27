// The UTF-8 walkers of the text glue and line fitting over arbitrary bytes: each reads only
// the bytes of its range (the input is copied to a buffer of exactly its size, so a read past
// it is caught), never reports more bytes than it was given, and never loops. A metrics
// source made from the input's first bytes stands for a font.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plix/i18n/line_fit.h"
#include "plix/i18n/text_measure.h"
#include "plix/i18n/utf8_text.h"

namespace {

class FuzzMetrics final : public zv::plix::GlyphMetricsSource {
 public:
  explicit FuzzMetrics(uint8_t seed) : m_seed(seed) {}
  int32_t kerning(uint32_t first, uint32_t second) override {
    return static_cast<int32_t>((first ^ second ^ m_seed) % 5) - 2;
  }
  bool glyph_metrics(uint32_t c, int32_t* advance, int32_t* left, int32_t* width) override {
    *advance = static_cast<int32_t>((c * 7 + m_seed) % 23);
    *left = static_cast<int32_t>(c % 5) - 1;
    *width = static_cast<int32_t>((c + m_seed) % 19);
    return (c & 0x40) == 0;
  }

 private:
  uint8_t m_seed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  const uint8_t seed = data[0];
  const int32_t max_width = data[1] * 4;
  const uint32_t locale = (data[2] & 1) != 0 ? 0x64656465u : (data[2] & 2) != 0 ? 0x6B6F6B72u
                                                                                  : 0x656E7573u;
  const size_t length = size - 3;
  std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(data[3 + i]);

  FuzzMetrics metrics(seed);
  static_cast<void>(zv::plix::measure_text(metrics, text.get(), length, seed % 4, seed % 3));
  const zv::plix::TextFit fit =
      zv::plix::fit_text(metrics, text.get(), length, seed % 4, max_width);
  if (fit.bytes < 0 || static_cast<size_t>(fit.bytes) > length) __builtin_trap();

  int32_t end = -1, fitted = -1, hyphen = 0;
  static_cast<void>(zv::plix::line_fit(metrics, max_width, seed % 3, locale, text.get(), length,
                                       &end, &fitted, &hyphen));
  if (end < 0 || fitted < 0 || static_cast<size_t>(end) > length ||
      static_cast<size_t>(fitted) > length) {
    __builtin_trap();
  }
  const int32_t hard = zv::plix::hard_break_offset(text.get(), static_cast<int32_t>(length));
  if (hard < 0 || static_cast<size_t>(hard) > length) __builtin_trap();

  // Walking the whole text sequence by sequence ends inside it.
  size_t at = 0;
  while (at < length) {
    uint32_t bytes = 0;
    if (zv::plix::utf8_next(text.get() + at, length - at, &bytes) == 0) break;
    if (bytes == 0 || bytes > 4) __builtin_trap();
    at += bytes;
  }
  if (at > length) __builtin_trap();
  return 0;
}
