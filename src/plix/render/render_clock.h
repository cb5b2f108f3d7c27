#pragma once
// The clock that times frame statistics: the system millisecond clock, not a context's frozen
// one. A test installs its own to see the statistics of a frame of known length.

#include <cstdint>

namespace zv::plix {

using FrameClock = uint32_t (*)();

// The system clock for null.
void set_frame_clock(FrameClock clock);
uint32_t frame_clock_ms();

}  // namespace zv::plix
