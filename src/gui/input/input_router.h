#pragma once
// Buttons and the touch screen. The drivers' callbacks only record what happened and wake the
// GUI thread; the GUI thread routes the records in its next frame: a button event is offered
// to the shown windows from the top down until one takes it (a press makes that window the
// button's capture), a touch-down to the shown windows under the finger (the capture, and a
// window that asks to watch, the monitor), and moves and the finger-up go to the monitor and
// the capture. A downward drag from the top strip of the screen is reported to the switcher
// as a system swipe (message 109), and the capture then gets the finger-up as a cancel of its
// touch (kind 32).
//
// Threads: button_callback runs on the button service's thread, touch_callback on the main
// thread (the SDL loop, or an injection); both record under their own lock and post a wake-up.
// Routing, resets and cancels run on the GUI thread, which holds "WM" there; routing gives
// "WM Button" back while it waits for a window's answer, so that new button events are
// recorded meanwhile. The record being routed is never the one the touch hook fills.
//
// Lock order: "WM" before "WM Button" and before "WM Touch"; the two input locks are leaves.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/installable.h"
#include "base/status.h"
#include "base/vos/sync.h"
#include "gui/wm/window_manager.h"
#include "gui/wm/wm_neighbours.h"
#include "host/sdl/sdl_display.h"
#include "host/support/touch_kinds.h"

// Button event codes (bits 3..6 of a button code; bits 0..1 the button).
inline constexpr uint32_t kzv_wm_button_press = 0x08;
inline constexpr uint32_t kzv_wm_button_held = 0x10;
inline constexpr uint32_t kzv_wm_button_click = 0x20;
inline constexpr uint32_t kzv_wm_button_release = 0x40;

// The input reply's values.
inline constexpr uint32_t kzv_wm_input_taken = 1;
inline constexpr uint32_t kzv_wm_input_monitor = 2;

// One recorded touch: its sample (kind 0 when the entry carries only a large-object report).
struct ZvWmTouchEntry {
  uint32_t time;
  uint16_t value;
  uint8_t largeObject;
  ZvTouchSample sample;
};

struct ZvWmTouchRecord {
  uint8_t count;
  std::array<ZvWmTouchEntry, 2> entries;
};

namespace zv::gui {

inline constexpr uint8_t no_finger = 0x80;
inline constexpr uint32_t button_count = 3;

// A sample merged into a record: a burst of moves collapses into the last one, impossible
// sequences are repaired, and other fingers than the tracked one are dropped. `tracked` is
// the finger being followed (no_finger when none). True when the record went from empty to
// one entry (the GUI thread must be woken).
bool merge_touch(ZvWmTouchRecord& record, uint8_t& tracked, const ZvTouchSample* sample,
                 uint8_t large_object, uint16_t value, uint32_t time);

// What routing needs of the window manager.
class InputWindows {
 public:
  virtual ~InputWindows() = default;
  // Commits the frame state and lists the shown windows from the top down (the desktop last).
  virtual size_t targets(std::array<WindowManager::InputTarget, kzv_wm_max_windows>& out) = 0;
  virtual ZvWmRect desktop_rect() = 0;
  // Sends the message and waits for the input reply (10 s): 0 with its value, or the failure
  // (7 the window is gone, 256 its queue is full, 257 or 259 no reply in time).
  virtual ZvStatus request(int32_t window, ZvWmMsg& message, uint32_t* out_value) = 0;
  virtual ZvStatus post(int32_t window, const ZvWmMsg& message) = 0;
  virtual bool display_off() = 0;
  virtual bool touch_enabled() = 0;
  virtual bool touch_pending() = 0;
  virtual void clear_touch_pending() = 0;
  virtual void wake(uint16_t subtype) = 0;
  virtual void mark_time(uint32_t mark) = 0;
};

// The services that hear of input, and the switcher that hears of system swipes.
class InputServices {
 public:
  virtual ~InputServices() = default;
  // Connects the touch hook and the button handler (WM_TouchCallback, WM_ButtonCallback).
  virtual void connect_drivers() = 0;
  virtual uint32_t now_ms() = 0;
  virtual void user_touched() = 0;
  virtual void button_pressed() = 0;
  virtual void touched() = 0;
  virtual void large_object() = 0;
  virtual void quickview() = 0;
  virtual void wrist_up() = 0;
  virtual void wrist_down() = 0;
  virtual void double_tap() = 0;
  // The switcher's queue; 0 while it has none.
  virtual int32_t switcher_queue() = 0;
  // Posts the system swipe (109, subtype 2 or 3, value the clock, payload x and y).
  virtual ZvStatus post_swipe(int32_t queue, uint16_t subtype, int32_t x, int32_t y) = 0;
};

// The window manager and the simulator's services.
class WmInputWindows final : public InputWindows {
 public:
  explicit WmInputWindows(WindowManager& wm) : m_wm(wm) {}
  size_t targets(std::array<WindowManager::InputTarget, kzv_wm_max_windows>& out) override;
  ZvWmRect desktop_rect() override { return m_wm.desktop_rect(); }
  ZvStatus request(int32_t window, ZvWmMsg& message, uint32_t* out_value) override;
  ZvStatus post(int32_t window, const ZvWmMsg& message) override;
  bool display_off() override;
  bool touch_enabled() override;
  bool touch_pending() override { return m_wm.touch_pending(); }
  void clear_touch_pending() override { m_wm.clear_touch_pending(); }
  void wake(uint16_t subtype) override { (void)m_wm.wake_gui(subtype); }
  void mark_time(uint32_t mark) override { m_wm.mark_time(mark); }

 private:
  WindowManager& m_wm;
};

class SystemInputServices final : public InputServices {
 public:
  void connect_drivers() override;
  uint32_t now_ms() override;
  void user_touched() override;
  void button_pressed() override;
  void touched() override;
  void large_object() override;
  void quickview() override;
  void wrist_up() override;
  void wrist_down() override;
  void double_tap() override;
  int32_t switcher_queue() override;
  ZvStatus post_swipe(int32_t queue, uint16_t subtype, int32_t x, int32_t y) override;
};

class InputRouter final : public WmInput, public Installable<InputRouter> {
 public:
  InputRouter(InputWindows& windows, InputServices& services);
  ~InputRouter() override;
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  // Recording, on the drivers' threads.
  // A button event (the button in bits 0..1, the event in bits 3..6): 0.
  int button_callback(uint32_t code) EXCLUDES(m_button_lock);
  // 0; 259 while touches are disabled (nothing recorded).
  ZvStatus touch_callback(const ZvTouchSample* sample, uint32_t large_object, uint32_t value,
                          uint32_t time) EXCLUDES(m_touch_lock);
  // Gestures 1..5 (timing marks and the idle policy's wrist and tap events): 0; another type
  // is returned unchanged.
  uint32_t inject_gesture(uint32_t type);

  // Settings.
  bool set_wake_on_touch(bool on) {
    m_wake_on_touch.store(on);
    return on;
  }
  void set_large_object_detection(bool on) { m_large_object_detection.store(on); }
  int32_t set_notice_queue(int32_t queue) {
    m_notice_queue.store(queue);
    return queue;
  }
  void set_button_claim(uint8_t value, uint32_t category, uint32_t code) EXCLUDES(m_button_lock);
  uint8_t button_claim(uint32_t category, uint32_t code) EXCLUDES(m_button_lock);
  void clear_button_claims() EXCLUDES(m_button_lock);

  // WmInput (the GUI thread).
  void connect() override;
  void route_touches() override EXCLUDES(m_touch_lock);
  void route_buttons() override EXCLUDES(m_button_lock);
  void reset_touch() override EXCLUDES(m_touch_lock);
  void display_turned_on() override { m_large_object_suppressed.store(false); }
  // Forgets the touch's capture (and with `also_monitor` its monitor) and posts each a cancel
  // (kind 1024) with the time.
  void cancel_current(uint32_t time, bool also_monitor);

  // Read by tests, the fuzz target and diagnostics.
  uint16_t button_mask() EXCLUDES(m_button_lock);
  int32_t button_capture(uint32_t button) EXCLUDES(m_button_lock);
  int32_t touch_capture() const { return m_touch_capture.load(); }
  int32_t touch_monitor() const { return m_touch_monitor.load(); }
  bool buttons_pending() EXCLUDES(m_button_lock);

 private:
  void route_entry(const ZvWmTouchEntry& entry);
  ZvStatus update_capture(ZvWmMsg& down, int32_t x, int32_t y);
  void dispatch_button(uint32_t code) REQUIRES(m_button_lock);

  InputWindows& m_windows;
  InputServices& m_services;

  ZvVosMutex m_button_lock{};  // "WM Button"
  std::array<uint32_t, button_count> m_pending GUARDED_BY(m_button_lock){};
  std::array<uint32_t, button_count> m_events GUARDED_BY(m_button_lock){};
  uint16_t m_mask GUARDED_BY(m_button_lock) = 0;
  std::array<int32_t, button_count> m_button_capture GUARDED_BY(m_button_lock){};
  std::array<std::array<uint8_t, 3>, 2> m_claims GUARDED_BY(m_button_lock){};

  ZvVosMutex m_touch_lock{};  // "WM Touch"
  std::array<ZvWmTouchRecord, 2> m_records GUARDED_BY(m_touch_lock){};
  uint8_t m_record_index GUARDED_BY(m_touch_lock) = 0;
  uint8_t m_touch_id GUARDED_BY(m_touch_lock) = no_finger;

  // The GUI thread's alone (routing, reset, cancel); atomic for the readers above.
  std::atomic<int32_t> m_touch_capture{0};
  std::atomic<int32_t> m_touch_monitor{0};
  bool m_swipe_candidate = false;
  bool m_swipe_sent = false;
  int32_t m_swipe_x = 0;
  int32_t m_swipe_y = 0;

  std::atomic<bool> m_wake_on_touch{true};
  std::atomic<bool> m_large_object_detection{false};
  std::atomic<bool> m_large_object_suppressed{false};
  std::atomic<int32_t> m_notice_queue{0};
};

}  // namespace zv::gui
