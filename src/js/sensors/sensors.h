#pragma once
// Helpers of the sensor and device-state modules that their tests reach.

#include <cstdint>

namespace zv::js {

// The vibration service's pattern for a pattern name (compared case-sensitively on at most
// 32 bytes); -1 for a name that is none.
int32_t vibration_pattern(const char* name);

}  // namespace zv::js
