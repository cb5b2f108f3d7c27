#pragma once
// Touches injected from outside the window (the control server's "input.touch", the test
// console): handed to the window manager's touch hook exactly as a pointer touch would be.
//
// The window manager owns this call; until the GUI shell is built, this is the part of it
// that the simulator host needs.

#include <cstdint>

#include "host/sdl/sdl_display.h"

inline constexpr uint32_t kzv_inject_touch_down = 1;
inline constexpr uint32_t kzv_inject_touch_up = 2;
inline constexpr uint32_t kzv_inject_touch_move = 4;

// kind 1 down, 2 up, 4 move; x and y in display pixels; the millisecond time. Returns 0.
int32_t Zv_WM_InjectTouch(uint32_t kind, uint16_t x, uint16_t y, uint32_t time_ms);

namespace zv::sdl {

// Hands a sample to the window manager's touch hook with the millisecond time; without a hook
// the touch is dropped with its console line. Pointer touches and injected ones both come here.
void deliver_touch(Hooks& hooks, ZvTouchSample& sample, uint32_t time_ms);

int32_t inject_touch(Hooks& hooks, uint32_t kind, uint16_t x, uint16_t y, uint32_t time_ms);

}  // namespace zv::sdl
