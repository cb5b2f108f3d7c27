#pragma once
// The one way a touch sample reaches the window manager's touch hook: the window's pointer
// (the event loop) and the window manager's injected touches (Zv_WM_InjectTouch) both come
// here.

#include <cstdint>

#include "host/sdl/sdl_display.h"

namespace zv::sdl {

// Hands a sample to the window manager's touch hook with the millisecond time; without a hook
// the touch is dropped with its console line.
void deliver_touch(Hooks& hooks, ZvTouchSample& sample, uint32_t time_ms);

}  // namespace zv::sdl
