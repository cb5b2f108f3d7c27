/*
 * Treats a rectangle as a signed 16-bit corner with an unsigned 16-bit size, doing sums in 32 bits
 * and narrowing just the result. Clipping and testing go together: intersect() reports no overlap
 * as a zero width or height, which empty() then detects. The flag helpers work on a window state,
 * whether the live copy or the committed one.
 */
#pragma once
// Rectangle arithmetic and constants shared by the window manager's files.

#include <algorithm>
#include <cstdint>

#include "gui/wm/wm_types.h"

namespace zv::gui::wm {

inline constexpr uint8_t window_handle_type = 3;
inline constexpr uint32_t assert_module = 2;
inline constexpr uint32_t lock_timeout_ms = 10'000;
inline constexpr uint16_t timer_subtype_delayed = 11;
inline constexpr uint16_t timer_subtype_slide = 73;
inline constexpr uint16_t gui_wake = 11;
inline constexpr uint16_t wake_tick = 0;
inline constexpr uint16_t wake_request = 1;
inline constexpr uint16_t wake_touch = 2;
inline constexpr uint16_t wake_button = 3;
inline constexpr uint16_t slide_done_subtype = 11;
inline constexpr uint32_t fill_colour = 255;
inline constexpr uint32_t slide_period_code = 9;  // every 25 ms

inline bool empty(const ZvWmRect& r) { return r.w == 0 || r.h == 0; }

// Only the size is clamped: for x spans 0 to 10 and 20 to 30, left is 20 and right is 10, so w
// becomes 0 while x stays 20. Test the result with empty(), not by its corner.
inline ZvWmRect intersect(const ZvWmRect& a, const ZvWmRect& b) {
  const int32_t left = std::max<int32_t>(a.x, b.x);
  const int32_t top = std::max<int32_t>(a.y, b.y);
  const int32_t right = std::min<int32_t>(a.x + a.w, b.x + b.w);
  const int32_t bottom = std::min<int32_t>(a.y + a.h, b.y + b.h);
  return ZvWmRect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                  static_cast<uint16_t>(right > left ? right - left : 0),
                  static_cast<uint16_t>(bottom > top ? bottom - top : 0)};
}

// Gives the bounding box, which may take in area that neither operand has. Empty operands are
// skipped because their corner would stretch it.
inline ZvWmRect unite(const ZvWmRect& a, const ZvWmRect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  const int32_t left = std::min<int32_t>(a.x, b.x);
  const int32_t top = std::min<int32_t>(a.y, b.y);
  const int32_t right = std::max<int32_t>(a.x + a.w, b.x + b.w);
  const int32_t bottom = std::max<int32_t>(a.y + a.h, b.y + b.h);
  return ZvWmRect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                  static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)};
}

inline ZvWmRect moved(const ZvWmRect& r, int32_t dx, int32_t dy) {
  return ZvWmRect{static_cast<int16_t>(r.x + dx), static_cast<int16_t>(r.y + dy), r.w, r.h};
}

// The far edges are exclusive: with x 10 and w 5, 14 is inside and 15 is not.
inline bool contains(const ZvWmRect& r, int32_t x, int32_t y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

inline bool same(const ZvWmRect& a, const ZvWmRect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

inline ZvGfxRect gfx(const ZvWmRect& r) { return ZvGfxRect{r.x, r.y, r.w, r.h}; }

inline bool has(const ZvWmWindowState& state, uint8_t flag) { return (state.flags & flag) != 0; }
inline void put(ZvWmWindowState& state, uint8_t flag, bool on) {
  state.flags = static_cast<uint8_t>(on ? state.flags | flag : state.flags & ~flag);
}

// Wrap-safe: a is earlier than b.
inline bool earlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace zv::gui::wm
