/*
 * Turns an injected touch kind into a sample's flag bits and sends it down the callback path.
 */
#include "host/sdl/touch_inject.h"
#include "base/sys/debug_log.h"


namespace zv::sdl {

void deliver_touch(Hooks& hooks, ZvTouchSample& sample, uint32_t time_ms) {
  const ZvServiceSdlTouchCallback callback = hooks.touch.load();
  if (callback == nullptr) {
    sys::raw_print("touch event cb not registered yet, ignore\n");
    return;
  }
  static_cast<void>(callback(&sample, 0, 0, time_ms));
}

int32_t inject_touch(Hooks& hooks, uint32_t kind, uint16_t x, uint16_t y, uint32_t time_ms) {
  uint8_t flags = 0;  // another kind carries no kind bits
  // Kinds are compared as whole values, not bits: 3 matches none and goes out with flags 0.
  if (kind == kzv_inject_touch_down) flags = kzv_touch_down;
  if (kind == kzv_inject_touch_up) flags = kzv_touch_up;
  if (kind == kzv_inject_touch_move) flags = kzv_touch_move;
  ZvTouchSample sample{0, flags, x, y};
  deliver_touch(hooks, sample, time_ms);
  // The delivery reports nothing back, so a dropped touch also gives 0.
  return 0;
}

}  // namespace zv::sdl

int32_t Zv_WM_InjectTouch(uint32_t kind, uint16_t x, uint16_t y, uint32_t time_ms) {
  return zv::sdl::inject_touch(zv::sdl::Hooks::the(), kind, x, y, time_ms);
}
