#pragma once
// The record of a timed element (animate, animateColor, animateMove, animateTransform, the
// internal animation kinds and audio) as the builder lays it out and the animation engine runs
// it. The animated element is the timed element's parent; byte 20 holds the position of the
// animated value inside the parent's record.
//
// The value slots depend on the kind: from, to, by and the end value (the value left in place
// at the end, and, for "restore", the value recorded when the view was read), each as wide as
// the animated value.

#include <cstdint>

#include "plix/model/byte_order.h"
#include "plix/model/view.h"

namespace zv::plix::timed {

inline constexpr uint32_t at_value_position = 20;  // 0x80000000: no target
inline constexpr uint32_t at_begin_time = 24;      // 64 bits, low word first
inline constexpr uint32_t at_end_time = 32;
inline constexpr uint32_t at_begin_events = 40, at_begin_offset = 44;
inline constexpr uint32_t at_dur = 48;
inline constexpr uint32_t at_end_events = 52, at_end_offset = 56;
inline constexpr uint32_t at_repeat_dur = 60;
inline constexpr uint32_t at_attribute = 64;     // the animated attribute's descriptor
inline constexpr uint32_t at_repeat_count = 68;  // 16 bits
inline constexpr uint32_t at_iteration = 70;     // 16 bits
inline constexpr uint32_t at_fill = 72;
inline constexpr uint32_t at_state = 73;
inline constexpr uint32_t at_event_flags = 74;
inline constexpr uint32_t at_easing = 76;        // four 16-bit control values
inline constexpr uint32_t at_move_last = 88;     // animateMove: the pointer at the last step
inline constexpr uint32_t at_audio_pattern = 80;  // audio: the vibration pattern's name
inline constexpr uint32_t audio_pattern_size = 96;

// 64-bit times: indefinite has the high word 0x80000000 and the low word 0.
inline constexpr int64_t indefinite = INT64_MIN;
inline constexpr int16_t repeat_unset = -32768;
inline constexpr int16_t repeat_indefinite = 0x7FFF;

// Fill keywords.
inline constexpr uint8_t fill_freeze = 111, fill_remove = 112, fill_restore = 113,
                         fill_keep = 114, fill_unset = 128;
// States.
inline constexpr uint8_t state_scheduled = 1, state_active = 2, state_restart = 3,
                         state_finished = 4;
// Event flags.
inline constexpr uint8_t from_taken = 0x1, to_taken = 0x2, no_events = 0x4,
                         text_area_target = 0x8, root_invalidates_view = 0x10;

// Type codes (the low 18 bits of the type word).
inline constexpr uint32_t tc_keyword = 0xD1F, tc_rotate = 0xD24, tc_scale = 0xD25,
                          tc_translate = 0xD26, tc_int = 0xF02, tc_color = 0xF03,
                          tc_move = 0xF04, tc_fixed = 0xF20, tc_shortfixed = 0xF21,
                          tc_length = 0xF22, tc_short = 0xF23, tc_audio = 0x20507;

// How a kind's values are stored: the width of one value (1, 2, 4 or 12 for three words) and
// where from, to, by and the end value lie.
struct ValueSlots {
  uint32_t width;
  uint32_t from;
  uint32_t to;
  uint32_t by;
  uint32_t end;
};

// The slots of a type code; width 0 for a code without values.
constexpr ValueSlots value_slots(uint32_t type_code) {
  switch (type_code) {
    case tc_keyword:
      return {1, 76, 77, 78, 79};
    case tc_shortfixed:
    case tc_short:
      return {2, 84, 86, 88, 90};
    case tc_int:
    case tc_color:
    case tc_fixed:
    case tc_length:
    case tc_rotate:
      return {4, 84, 88, 92, 96};
    case tc_move:
      return {4, 84, 84, 84, 96};
    case tc_scale:
    case tc_translate:
      return {12, 84, 96, 108, 120};
    default:
      return {0, 0, 0, 0, 0};
  }
}

inline int64_t load_time(const uint8_t* record, uint32_t at) {
  return static_cast<int64_t>(uint64_t{load_u32(record + at)} |
                              uint64_t{load_u32(record + at + 4)} << 32);
}
inline void store_time(uint8_t* record, uint32_t at, int64_t time) {
  const auto bits = static_cast<uint64_t>(time);
  store_u32(record + at, static_cast<uint32_t>(bits));
  store_u32(record + at + 4, static_cast<uint32_t>(bits >> 32));
}

}  // namespace zv::plix::timed
