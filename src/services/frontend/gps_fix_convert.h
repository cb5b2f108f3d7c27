#pragma once
// The front end's GPS reading in the GPS record's fixed-point fields: degrees to hemisphere,
// whole degrees and Q14 minutes; metres to Q4; metres, degrees and knots to Q7. Values are
// rounded half away from zero to their decimal step first, then split with integer
// divisions that truncate toward zero.

#include <cstdint>

#include "services/location/location.h"

namespace zv::services {

struct Angle {
  uint8_t hemisphere;  // 1 for a negative value
  uint8_t degrees;
  int32_t minutes_q14;
};

// |degrees| at most 180.
Angle angle_from_degrees(double degrees);
// The value to hundredths, then Q4 or Q7; the caller keeps the value within 10^7.
int32_t q4_from_hundredths(double value);
int32_t q7_from_hundredths(double value);

inline constexpr double knots_per_metre_per_second = 1.9438462;

}  // namespace zv::services
