#pragma once
// The gesture record of the swipe-back button, kept in the data area of its "use" element
// ("data-size" 96). Times are ms, velocities pixels per 1024 ms.

#include <cstdint>

#include "plix/model/view.h"

namespace zv::plix {

inline constexpr uint32_t swipe_busy = 0x1, swipe_pressed = 0x2, swipe_candidate = 0x4,
                          swipe_dragging = 0x8, swipe_settling = 0x10, swipe_commit = 0x20;
inline constexpr int16_t swipe_data_size = 96;

#pragma pack(push, 1)
struct SwipeGesture {
  uint32_t flags;
  int16_t rest_unit;    // percent part of the parent's rest position
  int16_t rest_number;  // pixel part
  int64_t press_time;
  int32_t press_x;  // also the drag's anchor
  int32_t press_y;
  int64_t release_time;
  int32_t offset;  // never negative while dragging
  int32_t velocity;
  int64_t sample_time[4];
  int32_t sample_x[4];
  uint32_t sample_index;  // the newest sample
};
#pragma pack(pop)
static_assert(sizeof(SwipeGesture) <= static_cast<size_t>(swipe_data_size));

// The button's gesture record, or null for an element that is not a swipe-back "use" with a
// 96-byte data area. The address is good until the view's store next changes.
SwipeGesture* swipe_gesture(svgml* view, ElementOffset button);

}  // namespace zv::plix
