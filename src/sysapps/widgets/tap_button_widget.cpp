/*
 * Filters events in front of the push-button behaviour so that a drag does not count as a press.
 * The press position and a moved flag live in the element's data area; moves compare against that
 * position and set the flag, and a later click or activate is swallowed while it is set.
 * Everything else goes on to the push button.
 */
#include "sysapps/widgets/tap_button_widget.h"

#include <cstdlib>

#include "base/sys/debug_log.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/widgets/buttons.h"
#include "sysapps/widgets/button_records.h"

namespace {

using namespace zv::sysapps;
using namespace zv::sysapps::buttons;
using zv::plix::load_u32;
using zv::plix::store_u32;

constexpr int16_t tap_data_size = 24;
constexpr uint32_t at_moved = 0, at_press_x = 8, at_press_y = 16;
// The limit is exclusive and applies to each axis alone: a move of (20, 20) is still a tap, (21,
// 0) is a drag.
constexpr int32_t tap_distance = 20;

}  // namespace

int tap_button_widget_register(PlixContext* context) {
  const int status = register_handler(context, "tap-button", tap_button_widget);
  return status == 0 ? 0 : glue_error(status);
}

int tap_button_widget(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data) {
  const uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  // A smaller (or larger) data area is never written.
  uint8_t* tap = data_area(view, target, tap_data_size);
  // Only loading fails on a wrong data size; later events without a usable area skip the tracking
  // and act as on a plain push button.
  if (load_pass(code, data, 1) && tap == nullptr) {
    Zv_DebugLog_Print(kzv_log_error, "tap_button_widget: expected data size %d, have %d",
                      tap_data_size, static_cast<int16_t>(zv::plix::load_u16(r + at_data_size)));
    return glue_error(kplix_invalid);
  }
  if (tap != nullptr) {
    const auto x = static_cast<int32_t>(length);
    const auto y = static_cast<int32_t>(argument);
    if (code == ev_mousedown) {
      tap[at_moved] = 0;
      store_u32(tap + at_press_x, static_cast<uint32_t>(x));
      store_u32(tap + at_press_y, static_cast<uint32_t>(y));
    } else if (code == ev_mousemove && tap[at_moved] == 0) {
      const auto dx = x - static_cast<int32_t>(load_u32(tap + at_press_x));
      const auto dy = y - static_cast<int32_t>(load_u32(tap + at_press_y));
      // The flag is only ever set here, so moving back to the press point does not turn a drag
      // into a tap again.
      if (std::abs(dx) > tap_distance || std::abs(dy) > tap_distance) tap[at_moved] = 1;
    } else if ((code == ev_click || code == ev_activate) && tap[at_moved] != 0) {
      return 0;
    }
  }
  return push_button_event(view, source, target, time_low, time_high, code, length, argument, data);
}
