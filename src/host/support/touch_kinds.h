#pragma once
// The kinds of a touch, one name each along its whole way to a widget: the control server's
// "input.touch" and the test console hand Zv_WM_InjectTouch a kind; the touch driver's sample
// carries it in two bits of its flags; the window manager routes the sample and posts the kind
// in the word at byte 4 of message 13 to a window; the app framework hands the kind to the
// widget library (a touch, its finger-up, a hover or a cancel).
//
// Down, up and move are all a sample can say; the window manager adds the finger-up of a
// system swipe and the cancel of a touch taken away, and the key service the pointer's hover.

#include <cstdint>

enum ZvTouchKind : uint32_t {
  kzv_touch_kind_down = 1,
  kzv_touch_kind_up = 2,
  kzv_touch_kind_move = 4,
  kzv_touch_kind_swipe_up = 32,
  kzv_touch_kind_hover = 512,
  kzv_touch_kind_cancel = 1024,
};

// The sample's kind bits (ZvTouchSample's flags, bits 5 and 6); 0 is no kind.
inline constexpr uint8_t kzv_touch_sample_mask = 0x60;
inline constexpr uint8_t kzv_touch_sample_down = 0x20;
inline constexpr uint8_t kzv_touch_sample_move = 0x40;
inline constexpr uint8_t kzv_touch_sample_up = 0x60;

// The sample bits of a down, up or move; 0 for another kind.
constexpr uint8_t touch_sample_bits(uint32_t kind) {
  switch (kind) {
    case kzv_touch_kind_down:
      return kzv_touch_sample_down;
    case kzv_touch_kind_up:
      return kzv_touch_sample_up;
    case kzv_touch_kind_move:
      return kzv_touch_sample_move;
    default:
      return 0;
  }
}
