#pragma once
// The library's loop state: one zeroed record per context, attached with context_set_loop and
// pointing back to its context. Event dispatch owns the posted-event ring, the dispatch
// depth, the registered widget types and the capture (frame) callbacks; the loop's pass,
// its timers and the input handling own the other fields. Everything here belongs to the
// app's thread: nothing locks.

#include <array>
#include <cstdint>

#include "plix/model/view.h"

struct PlixContext;

// The handler of a widget type: (view, source, element whose type runs, time low, time high,
// code, length, argument, data). Length and argument are pointer-wide because some events
// carry an address there (gettext's out length); every other value fits 32 bits.
using WidgetHandler = int (*)(svgml* view, ElementOffset source, ElementOffset element,
                              uint32_t time_low, uint32_t time_high, int32_t code,
                              intptr_t length, intptr_t argument, void* data);
// The application's handler of a view: (view, element, user data, time low, time high, code,
// length, argument, data); element is the event's source (or its target for system events).
using PlixAppHandler = int (*)(svgml* view, ElementOffset element, void* user_data,
                               uint32_t time_low, uint32_t time_high, int32_t code,
                               intptr_t length, intptr_t argument, void* data);
// A view's event hook: (view, source, element, user data, time low, time high, code, length,
// argument, data).
using PlixEventHook = int (*)(svgml* view, ElementOffset source, ElementOffset element,
                              void* user_data, uint32_t time_low, uint32_t time_high,
                              uint16_t code, intptr_t length, intptr_t argument, void* data);

inline constexpr uint32_t kplix_post_ring_slots = 40;
inline constexpr uint32_t kplix_handler_slots = 38;
inline constexpr uint32_t kplix_handler_pool_size = 544;
inline constexpr uint32_t kplix_frame_callback_slots = 10;
inline constexpr uint32_t kplix_element_timer_slots = 256;

// The data word of events that carry none.
inline void* const kplix_data_unset = reinterpret_cast<void*>(uintptr_t{0x80000000u});

struct PlixPostedEvent {
  svgml* view;
  ElementOffset source;
  ElementOffset target;
  uint32_t time_low;
  uint32_t time_high;
  int32_t code;
  intptr_t length;
  intptr_t argument;
  void* data;
};

// A widget type: its name and handler. In the loop's slots the name lies in the loop's name
// pool and stays there after unregistering, which clears only the handler.
struct PlixWidgetType {
  const char* name;
  WidgetHandler handler;
};

struct PlixFrameCallback {
  svgml* view;
  ElementHandle handle;  // a loop handle of the capturing element
  void* data;
  PlixEventHook hook;
  PlixAppHandler handler;
};

struct PlixElementTimer {
  int64_t due;
  svgml* view;  // null: the slot is not owned
  void* data;
  ElementOffset target;
  uint32_t armed;
};

struct PlixTouchSample {
  int64_t time;
  int16_t x;
  int16_t y;
};

namespace zv::plix {
class AssetMonitor;
}

struct PlixLoop {
  PlixContext* context;
  svgml* input_view;
  int64_t pending_wakeup;
  int64_t last_frame;
  int32_t pointer_x;
  int32_t pointer_y;
  int32_t pointer_down;
  uint32_t flags;  // bit 0 inside the loop, bit 1 timing changed, bit 2 views changed
  std::array<PlixTouchSample, 4> touch_history;
  uint32_t touch_index;
  uint32_t dispatch_depth;
  std::array<PlixFrameCallback, kplix_frame_callback_slots> frame_callbacks;
  uint32_t frame_cursor;
  int64_t long_press_deadline;
  uint32_t long_press_timer;
  int16_t press_x;
  int16_t press_y;
  uint32_t held_key;
  int64_t key_press_time;
  uint32_t hold_state;
  uint32_t key_down_code;
  std::array<PlixElementTimer, kplix_element_timer_slots> element_timers;
  uint32_t frame_counter;
  std::array<PlixPostedEvent, kplix_post_ring_slots> posted;
  uint32_t post_write;
  uint32_t post_read;
  std::array<PlixWidgetType, kplix_handler_slots> handlers;
  std::array<char, kplix_handler_pool_size> handler_names;
  // The context's asset monitor while the loop runs (null: nothing is watched).
  zv::plix::AssetMonitor* asset_monitor;
};
