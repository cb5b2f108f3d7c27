#include "plix/render/render_clock.h"

#include "base/vos/time.h"

namespace zv::plix {
namespace {

// Set by tests before they paint; a plain pointer has no destructor to race with threads.
FrameClock s_clock = nullptr;

}  // namespace

void set_frame_clock(FrameClock clock) { s_clock = clock; }

uint32_t frame_clock_ms() { return s_clock != nullptr ? s_clock() : Zv_Vos_TimeGetMs(); }

}  // namespace zv::plix
