/*
 * Turns decimal readings into fixed-point integers: one rounding to a decimal step, then integer
 * arithmetic only.
 */
#include "services/frontend/gps_fix_convert.h"

#include <cmath>

namespace zv::services {

// 983'040 is 60 minutes times 2^14: -12.5 gives hemisphere 1, 12 degrees and 491,520, which is 30
// minutes.
Angle angle_from_degrees(double degrees) {
  const int64_t scaled = std::llround(degrees * 10'000'000.0);
  const int64_t magnitude = scaled < 0 ? -scaled : scaled;
  return Angle{static_cast<uint8_t>(scaled < 0 ? 1 : 0),
               static_cast<uint8_t>(magnitude / 10'000'000),
               static_cast<int32_t>((magnitude % 10'000'000) * 983'040 / 10'000'000)};
}

int32_t q4_from_hundredths(double value) {
  const int64_t v = std::llround(value * 100.0);
  return static_cast<int32_t>((v / 100) * 16 + ((v % 100) * 16) / 100);
}

int32_t q7_from_hundredths(double value) {
  const int64_t v = std::llround(value * 100.0);
  return static_cast<int32_t>((v / 100) * 128 + ((v % 100) * 128) / 100);
}

}  // namespace zv::services
