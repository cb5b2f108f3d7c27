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

// The memory-pressure level after a poll (0 normal, 1 high, 2 critical) from the level before
// and the JS and native heaps' use in percent: high above 85 %, normal again at 79 % or less;
// critical when the use stayed above the critical mark after a collection.
uint32_t next_pressure_level(uint32_t level, uint8_t js_percent, uint8_t native_percent,
                             bool critical_after_collection);

}  // namespace zv::js
