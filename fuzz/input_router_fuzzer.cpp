// Random touch and button sequences through input routing, with windows that answer from the
// input too (take, watch, decline, or be gone): nothing aborts, every touch's capture and
// monitor are released by its up or by a reset, and the button mask keeps to the buttons
// held.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/input/input_router.h"

namespace {

// Drives an input router with one byte stream that two readers share. The main loop takes an
// operation byte and any coordinates from it, and the stub windows draw their replies from the
// same stream while the router calls them, so a router call can move the loop forward too. A model
// of the held buttons is compared with the router's mask after each operation.
constexpr int32_t desktop = 1;

class FuzzWindows final : public zv::gui::InputWindows {
 public:
  size_t targets(std::array<zv::gui::WindowManager::InputTarget, kzv_wm_max_windows>& out)
      override {
    // The rectangles overlap, so a point such as (50, 50) lies in all three; the desktop's covers
    // the other two.
    out[0] = {3, {0, 0, 348, 60}};
    out[1] = {2, {40, 40, 200, 150}};
    out[2] = {desktop, {0, 0, 348, 250}};
    return 3;
  }
  ZvWmRect desktop_rect() override { return ZvWmRect{0, 0, 348, 250}; }
  ZvStatus request(int32_t window, ZvWmMsg&, uint32_t* out_value) override {
    // The byte is consumed even for the desktop, which never refuses and always answers 1. For
    // another window, 7 gives an invalid handle and 8 gives the answer 2 (8 % 3).
    const uint8_t choice = next();
    if (window != desktop && choice % 7 == 0) return kzv_invalid_handle;
    if (out_value != nullptr) *out_value = window == desktop ? 1 : choice % 3;
    return kzv_ok;
  }
  ZvStatus post(int32_t, const ZvWmMsg&) override { return kzv_ok; }
  bool display_off() override { return off; }
  bool touch_enabled() override { return true; }
  bool touch_pending() override { return false; }
  void clear_touch_pending() override {}
  void wake(uint16_t) override {}
  void mark_time(uint32_t) override {}

  // Yields 0 once the input is used up, so late requests to windows other than the desktop get an
  // invalid handle.
  uint8_t next() { return position < size ? data[position++] : 0; }

  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  bool off = false;
};

class FuzzServices final : public zv::gui::InputServices {
 public:
  void connect_drivers() override {}
  // A constant clock keeps a replay of the same bytes identical.
  uint32_t now_ms() override { return 1; }
  void user_touched() override {}
  void button_pressed() override {}
  void touched() override {}
  void large_object() override {}
  void quickview() override {}
  void wrist_up() override {}
  void wrist_down() override {}
  void double_tap() override {}
  int32_t switcher_queue() override { return 0; }
  ZvStatus post_swipe(int32_t, uint16_t, int32_t, int32_t) override { return kzv_ok; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWindows windows;
  windows.data = data;
  windows.size = size;
  FuzzServices services;
  zv::gui::InputRouter router(windows, services);
  uint16_t held = 0;  // what the mask's held bits must say
  while (windows.position < size) {
    const uint8_t op = windows.next();
    switch (op % 6) {
      case 0:
      case 1: {
        static constexpr uint8_t kinds[] = {kzv_touch_sample_down, kzv_touch_sample_move,
                                            kzv_touch_sample_up, 0};
        // Op 72 gives a move (72 >> 3 = 9, 9 % 4 = 1) with 2 or-ed in from its top three bits.
        // Doubling lets coordinates reach 510, beyond the 348 by 250 desktop.
        const ZvTouchSample sample{0, static_cast<uint8_t>(kinds[(op >> 3) % 4] | (op >> 5)),
                                   static_cast<uint16_t>(windows.next() * 2),
                                   static_cast<uint16_t>(windows.next() * 2)};
        (void)router.touch_callback(&sample, (op & 4) != 0 ? 1 : 0, 0, windows.position);
        break;
      }
      case 2: {
        const uint32_t button = (op >> 3) % 3;
        static constexpr uint32_t events[] = {kzv_wm_button_press, kzv_wm_button_held,
                                              kzv_wm_button_click, kzv_wm_button_release};
        const uint32_t event = events[(op >> 5) % 4];
        (void)router.button_callback(button | event);
        // Button n owns bit n + 1. Op 8 presses button 1 and sets 4; op 104 releases it. Held and
        // click events leave the model alone.
        if (event == kzv_wm_button_press) held |= static_cast<uint16_t>(1u << (1 + button));
        if (event == kzv_wm_button_release) held &= static_cast<uint16_t>(~(1u << (1 + button)));
        break;
      }
      case 3:
        router.route_touches();
        router.route_buttons();
        break;
      case 4:
        router.reset_touch();
        if (router.touch_capture() != 0 || router.touch_monitor() != 0) std::abort();
        break;
      default:
        windows.off = (op & 8) != 0;
        break;
    }
    // Checked before any routing, so the mask has to change within the button callback itself.
    // 0x0E covers the bits of buttons 0 to 2.
    if ((router.button_mask() & 0x0E) != held) std::abort();
  }
  // One last pass must empty the button queue, even with the display off.
  router.route_touches();
  router.route_buttons();
  if (router.buttons_pending()) std::abort();
  router.reset_touch();
  if (router.touch_capture() != 0 || router.touch_monitor() != 0) std::abort();
  return 0;
}
