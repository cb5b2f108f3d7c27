/*
 * Passes a touch sample to the registered callback, loading the pointer once so the null test and
 * the call agree.
 */
#include "host/sdl/touch_delivery.h"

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

}  // namespace zv::sdl
