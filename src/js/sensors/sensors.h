#pragma once
// Helpers of the sensor and device-state modules that their tests reach.

#include <cstdint>

namespace zv::js {

// The vibration service's pattern for a pattern name (compared case-sensitively on at most
// 32 bytes); -1 for a name that is none.
int32_t vibration_pattern(const char* name);

// The clock (milliseconds since 1970) of geolocation's deadlines and cached fixes; none puts
// back the port's clock. Tests move a clock of their own.
void set_geolocation_clock(uint64_t (*clock)());

}  // namespace zv::js
