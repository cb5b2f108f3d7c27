/*
 * Turns binary fixed-point numbers into rounded decimal parts or text, and divides integers with
 * rounding. The converters share one rounding step and differ in their fraction bits and decimal
 * scale. The text path rounds the magnitude and writes the sign itself, so negative halves move
 * away from zero.
 */
#include "base/util/fixed_point.h"

#include "base/sys/assert.h"
#include "base/util/text_util.h"

namespace {

// n = (value * 10^k + 2^(q-1)) / 2^q, split at 10^k.
void split_rounded(uint64_t magnitude, uint32_t q, uint32_t scale, uint32_t* out_integer,
                   uint32_t* out_fraction) {
  // A 32-bit magnitude times at most 10000 stays below 2^46; `q` must be at least 1. In Q4, 25
  // (1.5625) gives (250 + 8) >> 4 = 16, which splits into 1 and 6.
  const uint64_t n = (magnitude * scale + (uint64_t{1} << (q - 1))) >> q;
  if (out_integer != nullptr) *out_integer = static_cast<uint32_t>(n / scale);
  if (out_fraction != nullptr) *out_fraction = static_cast<uint32_t>(n % scale);
}

char* fixed_to_text(int32_t value, uint32_t q, uint32_t scale, uint8_t digits, uint8_t size,
                    char* buffer) {
  ZV_VERIFY(buffer != nullptr && size > 0);
  char* out = buffer;
  uint32_t room = size;
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    ZV_VERIFY(room > 1);
    *out++ = '-';
    --room;
    // Negated in 64 bits because the magnitude of INT32_MIN does not fit in an int32_t.
    magnitude = static_cast<uint64_t>(-static_cast<int64_t>(value));
  }
  uint32_t integer = 0;
  uint32_t fraction = 0;
  split_rounded(magnitude, q, scale, &integer, &fraction);
  char* end = Zvutil_IntToString(integer, out, static_cast<uint8_t>(room), 10, false, false);
  ZV_VERIFY(end != nullptr);
  // For "-0.5000" with size 8, the sign leaves 7 and the integer digit 6, exactly what the next
  // check needs.
  room -= static_cast<uint32_t>(end - out);
  // The point, the digits and the NUL.
  ZV_VERIFY(room >= 2u + digits);
  *end++ = '.';
  --room;
  end = Zvutil_IntToString(fraction, end, static_cast<uint8_t>(digits + 1), 10, false, true);
  ZV_VERIFY(end != nullptr);
  return end;
}

}  // namespace

void Zv_Math_Q4ToDecimal1(uint32_t value, uint32_t* out_integer, uint32_t* out_tenths) {
  split_rounded(value, 4, 10, out_integer, out_tenths);
}

void Zv_Math_Q7ToDecimal2(uint32_t value, uint32_t* out_integer, uint32_t* out_hundredths) {
  split_rounded(value, 7, 100, out_integer, out_hundredths);
}

void Zv_Math_Q14ToDecimal4(uint32_t value, uint32_t* out_integer,
                           uint32_t* out_ten_thousandths) {
  split_rounded(value, 14, 10000, out_integer, out_ten_thousandths);
}

char* Zv_Math_Q14ToText4(int32_t value, uint8_t size, char* buffer) {
  return fixed_to_text(value, 14, 10000, 4, size, buffer);
}

int32_t Zv_Math_DivRound(int32_t a, int32_t b) {
  ZV_VERIFY(b != 0);
  // The sign makes the added half of `b` point the same way as `a`: -7 / 2 becomes (-7 - 1) / 2 =
  // -4.
  const int64_t sign = (a < 0) == (b < 0) ? 1 : -1;
  // 64 bits so that a + b / 2 cannot overflow; the quotient of INT32_MIN / -1 wraps.
  const int64_t quotient = (int64_t{a} + (int64_t{b} / 2) * sign) / b;
  return static_cast<int32_t>(static_cast<uint32_t>(quotient));
}
