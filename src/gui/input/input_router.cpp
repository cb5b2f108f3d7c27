/*
 * Records button and touch input on the callers' threads and hands it to the windows later, on the
 * GUI thread. Buttons are kept as event bits per button and touches as at most two entries in one
 * of two records, each kind under its own lock; the GUI thread is woken when input arrives where
 * none waited. route_touches swaps the records and sends the entries on, while route_buttons
 * replays each button's waiting events in cycle order. Window answers are awaited with neither
 * input lock held, so recording goes on while a window is slow.
 */
#include "gui/input/input_router.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/time.h"
#include "gui/support/switcher_link.h"
#include "services/display/display_service.h"
#include "services/idle/app_idle.h"

namespace zv::gui {

namespace {

constexpr uint32_t router_assert_module = 5;
constexpr uint32_t request_timeout_ms = 10'000;
constexpr uint32_t router_lock_timeout_ms = 10'000;
constexpr uint16_t wake_touch = 2;
constexpr uint16_t wake_button = 3;
constexpr uint16_t swipe_moving = 2;
constexpr uint16_t swipe_lifted = 3;
constexpr uint16_t notice_touch_up = 15;
constexpr uint16_t notice_button_capture = 16;

// The top strip in which a downward drag is a system swipe.
constexpr int32_t swipe_left = 52;
// The edges count as inside: a touch-down at x 52 or 295 and y 0 or 25 can still start a swipe.
constexpr int32_t swipe_right = 295;
constexpr int32_t swipe_bottom = 25;
// Up to this many pixels sideways or down the swipe stays undecided; the direction is judged only
// beyond it.
constexpr int32_t swipe_decision = 20;
// The drop must exceed this too, so a straight drag of 21 to 25 pixels leaves the touch a
// candidate for a later sample to decide.
constexpr int32_t swipe_distance = 25;

// The cycle in which one button's events are routed.
constexpr std::array<uint32_t, 4> event_cycle{kzv_wm_button_press, kzv_wm_button_held,
                                             kzv_wm_button_click, kzv_wm_button_release};

uint8_t kind_of(const ZvTouchSample& sample) { return sample.flags & kzv_touch_sample_mask; }
// Five bits give 0 to 31, so a finger number can't equal no_finger (0x80).
uint8_t finger_of(const ZvTouchSample& sample) { return sample.flags & 0x1F; }

// Only the bits under the mask change, so a repaired entry keeps its position and its other flags.
void set_kind(ZvTouchSample& sample, uint8_t kind) {
  sample.flags = static_cast<uint8_t>((sample.flags & ~kzv_touch_sample_mask) | kind);
}

// Without a sample the entry's sample stays zeroed and so has kind 0; route_entry drops such an
// entry after its large-object check.
ZvWmTouchEntry entry_of(const ZvTouchSample* sample, uint8_t large_object, uint16_t value,
                        uint32_t time) {
  ZvWmTouchEntry entry{};
  entry.time = time;
  entry.value = value;
  entry.largeObject = large_object;
  if (sample != nullptr) entry.sample = *sample;
  return entry;
}

// Logs and carries on. The logged place is this helper's own, so `what` is what tells the callers
// apart.
void repaired(const char* what) {
  ASSERT_Log(router_assert_module, 0, __FILE__, __LINE__, what, "false");
}

// Packs x at byte 0, y at 2, the kind at 4 and the time at 8; memcpy makes no demand on alignment.
// Coordinates are narrowed to 16 bits, so callers pass clamped ones or 0.
ZvWmMsg touch_message(uint32_t kind, int32_t x, int32_t y, uint32_t time) {
  ZvWmMsg message{};
  message.kind = kzv_wm_msg_touch;
  const int16_t sx = static_cast<int16_t>(x);
  const int16_t sy = static_cast<int16_t>(y);
  std::memcpy(message.data, &sx, sizeof sx);
  std::memcpy(message.data + 2, &sy, sizeof sy);
  std::memcpy(message.data + 4, &kind, sizeof kind);
  std::memcpy(message.data + 8, &time, sizeof time);
  return message;
}

// Keeps the value within low and low + length - 1: with low 0 and length 100, 130 becomes 99. An
// empty range gives low, because std::clamp is undefined when its upper bound lies below the
// lower.
int32_t clamp_to(int32_t value, int32_t low, int32_t length) {
  if (length <= 0) return low;
  return std::clamp(value, low, low + length - 1);
}

}  // namespace

// The caller must guard `record` and `tracked`; touch_callback does so with the touch lock, which
// route_touches and reset_touch take as well. Down, move, move, up on an empty record leaves
// [down, up], and only the first of the four calls returns true.
bool merge_touch(ZvWmTouchRecord& record, uint8_t& tracked, const ZvTouchSample* sample,
                 uint8_t large_object, uint16_t value, uint32_t time) {
  const ZvWmTouchEntry entry = entry_of(sample, large_object, value, time);
  if (sample == nullptr) {
    // A large-object report alone takes the last place.
    if (large_object == 0) return false;
    if (record.count < 2) {
      record.entries[record.count++] = entry;
      return record.count == 1;
    }
    record.entries[1] = entry;
    return false;
  }
  const uint8_t kind = kind_of(*sample);
  const uint8_t finger = finger_of(*sample);
  // Others are refused only while a finger is tracked: after finger 0 goes down, a down of finger
  // 1 is dropped until finger 0 lifts.
  if (tracked != no_finger && finger != tracked) return false;
  // Tracking follows each accepted sample, even one that the cases below leave out of the record.
  if (kind == kzv_touch_sample_down) tracked = finger;
  if (kind == kzv_touch_sample_up) tracked = no_finger;

  if (record.count == 0) {
    record.entries[0] = entry;
    record.count = 1;
    return true;
  }
  ZvWmTouchEntry& first = record.entries[0];
  const uint8_t first_kind = kind_of(first.sample);
  if (record.count == 1) {
    // A move followed by its up needs no entry of its own, since the up carries the last position.
    if (kind == first_kind ||
        (kind == kzv_touch_sample_up && first_kind == kzv_touch_sample_move)) {
      first = entry;
    } else if (kind == kzv_touch_sample_move && first_kind == kzv_touch_sample_up) {
      // A move after an up has lost its down, so it is stored as one: [up] and a move give [up,
      // down].
      record.entries[1] = entry;
      set_kind(record.entries[1].sample, kzv_touch_sample_down);
      record.count = 2;
      repaired("WM_TouchRecordInsert");
    } else if (kind == kzv_touch_sample_down && first_kind == kzv_touch_sample_move) {
      // Here the up between a move and a new down was lost; the stored move becomes that up, at
      // the move's position.
      set_kind(first.sample, kzv_touch_sample_up);
      record.entries[1] = entry;
      record.count = 2;
      repaired("WM_TouchRecordInsert");
    } else {
      record.entries[1] = entry;
      record.count = 2;
    }
    return false;
  }
  ZvWmTouchEntry& second = record.entries[1];
  const uint8_t second_kind = kind_of(second.sample);
  // A move after [up, down] matches no case here and isn't stored; the down keeps its own
  // position.
  if (kind == second_kind) {
    second = entry;
  } else if (kind == kzv_touch_sample_down) {
    // An unrouted touch gives way to a newer one: [down, up] and another down leave just the new
    // [down].
    if (first_kind == kzv_touch_sample_down) {
      first = entry;
      record.count = 1;
    }
  } else if (kind == kzv_touch_sample_up) {
    if (second_kind == kzv_touch_sample_move) {
      second = entry;
    } else if (second_kind == kzv_touch_sample_down) {
      record.count = 1;  // a touch that came and went between two frames
    }
  }
  return false;
}

// ---- The window manager and the services -----------------------------------------------------

size_t WmInputWindows::targets(std::array<WindowManager::InputTarget, kzv_wm_max_windows>& out) {
  return m_wm.input_targets(out);
}

// Writes the target into the caller's message, so routing passes a fresh copy for each window.
// `out_value` is the reply's first four bytes and is written only on success; callers preset it to
// 0, which means neither taken nor monitor.
ZvStatus WmInputWindows::request(int32_t window, ZvWmMsg& message, uint32_t* out_value) {
  message.target = static_cast<uint32_t>(window);
  ZvWmMsg reply{};
  const ZvStatus status = m_wm.send_message_wait_reply(message, kzv_wm_msg_input_reply, &reply,
                                                       request_timeout_ms, nullptr,
                                                       kzv_app_id_system);
  if (status == kzv_ok && out_value != nullptr) std::memcpy(out_value, reply.data, sizeof *out_value);
  return status;
}

// Addresses a copy, so one message can go to both the monitor and the capture.
ZvStatus WmInputWindows::post(int32_t window, const ZvWmMsg& message) {
  ZvWmMsg addressed = message;
  addressed.target = static_cast<uint32_t>(window);
  return m_wm.post_message(addressed, kzv_app_id_system);
}

bool WmInputWindows::display_off() { return (m_wm.flag_bits() & kzv_wm_flag_display_off) != 0; }

bool WmInputWindows::touch_enabled() {
  return (m_wm.flag_bits() & kzv_wm_flag_touch_enabled) != 0;
}

uint32_t SystemInputServices::now_ms() { return Zv_Vos_TimeGetMs(); }
void SystemInputServices::user_touched() { (void)Zv_ServiceDisplay_UserTouched(); }
void SystemInputServices::button_pressed() { (void)Zvsys_AppIdle_ButtonPress(); }
void SystemInputServices::touched() { (void)Zvsys_AppIdle_TouchEvent(); }
void SystemInputServices::large_object() { (void)Zvsys_AppIdle_LargeObjectDetected(); }
void SystemInputServices::quickview() { (void)Zv_ServiceDisplay_QuickviewPreFlip(); }
void SystemInputServices::wrist_up() { (void)Zvsys_AppIdle_WristUp(); }
void SystemInputServices::wrist_down() { (void)Zvsys_AppIdle_WristDown(); }
void SystemInputServices::double_tap() { (void)Zvsys_AppIdle_DoubleTap(); }

// A failed lookup reads as 0, which routing treats as no queue because it tests for more than 0.
int32_t SystemInputServices::switcher_queue() {
  int32_t queue = 0;
  return Switcher_GetQueue(&queue) == kzv_ok ? queue : 0;
}

ZvStatus SystemInputServices::post_swipe(int32_t queue, uint16_t subtype, int32_t x, int32_t y) {
  const int32_t point[2] = {x, y};
  return Zv_Vos_MsgQueueSend(queue, kzv_msg_swipe, subtype, Zv_Vos_TimeGetMs(), point,
                             sizeof point);
}

// ---- The router -------------------------------------------------------------------------------

InputRouter::InputRouter(InputWindows& windows, InputServices& services)
    : m_windows(windows), m_services(services) {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_button_lock, "WM Button") == kzv_ok);
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_touch_lock, "WM Touch") == kzv_ok);
}

InputRouter::~InputRouter() {
  (void)Zv_Vos_MutexDelete(&m_touch_lock);
  (void)Zv_Vos_MutexDelete(&m_button_lock);
}

void InputRouter::connect() { m_services.connect_drivers(); }

// Splits the code: 0x0A is a press (0x08) of button 2. The services hear of the event before the
// button number is checked.
int InputRouter::button_callback(uint32_t code) {
  m_services.user_touched();
  m_windows.mark_time(6);
  m_services.button_pressed();
  const uint32_t index = code & 3;
  const uint32_t event = code & 0x78;
  if (index >= button_count) {
    ZV_ASSERT_LOG(router_assert_module, "button < 3");
    return 0;
  }
  // Asked before the button lock is taken, just as the wake-up goes out after it is given back:
  // the input locks are leaves, so the window manager isn't called under them.
  const bool display_off = m_windows.display_off();
  bool wake = false;
  {
    vos::VosMutexGuard guard(m_button_lock);
    // m_pending keeps the first waiting event, where routing starts its cycle, and m_events keeps
    // all the waiting ones. A waiting release followed by a press is thus routed release first.
    if (m_pending[index] == 0) {
      // Must be judged before this event is stored, or the entries would not all be zero.
      wake = std::all_of(m_pending.begin(), m_pending.end(), [](uint32_t p) { return p == 0; });
      m_pending[index] = event;
      m_events[index] |= event;
    } else if ((m_events[index] & event) == 0) {
      m_events[index] |= event;
    } else {
      const uint32_t record[1] = {code};
      ASSERT_LogData(router_assert_module, 0, __FILE__, __LINE__, "WM_ButtonCallback", "false",
                     record, sizeof record);
      // A second press or release before the first was routed starts the button's record
      // again; a repeated held or click event changes nothing.
      if (event == kzv_wm_button_press || event == kzv_wm_button_release) {
        m_pending[index] = event;
        m_events[index] = event;
      }
    }
    // Mask bits 1 to 3 are the held buttons, bits 4 to 6 those pressed while the display was off,
    // and bit 0 a press made while one was already held. Button 2 pressed in the dark while button
    // 0 is held (0x02) gives 0x4B.
    const uint16_t held = static_cast<uint16_t>(1u << (1 + index));
    if (event == kzv_wm_button_press) {
      // Tested before the new held bit is set, or a single press would count as a second button.
      if ((m_mask & 0x0E) != 0) m_mask |= 1;
      if (display_off) m_mask |= static_cast<uint16_t>(1u << (4 + index));
      m_mask |= held;
    } else if (event == kzv_wm_button_release) {
      m_mask &= static_cast<uint16_t>(~held);
    }
  }
  if (wake) m_windows.wake(wake_button);
  return 0;
}

ZvStatus InputRouter::touch_callback(const ZvTouchSample* sample, uint32_t large_object,
                                     uint32_t value, uint32_t time) {
  m_services.user_touched();
  if (!m_windows.touch_enabled()) return kzv_timeout;
  if (m_windows.display_off()) {
    // The screen is dark: a touch only tells the idle policy, which may wake it.
    if (m_wake_on_touch.load() && !m_large_object_suppressed.load()) m_services.touched();
    return kzv_ok;
  }
  bool wake = false;
  {
    vos::VosMutexGuard guard(m_touch_lock);
    // m_touch_id is kept apart from the records and outlives their swap, so a touch that spans
    // several frames keeps its finger.
    wake = merge_touch(m_records[m_record_index], m_touch_id, sample,
                       static_cast<uint8_t>(large_object != 0), static_cast<uint16_t>(value),
                       time);
  }
  if (wake) m_windows.wake(wake_touch);
  return kzv_ok;
}

// Gestures skip the records and locks and are passed on at once. Where one has both a time mark
// and a service call, the mark is set first.
uint32_t InputRouter::inject_gesture(uint32_t type) {
  switch (type) {
    case 1:
      m_windows.mark_time(0);
      return 0;
    case 2:
      m_windows.mark_time(3);
      m_services.quickview();
      return 0;
    case 3:
      m_windows.mark_time(4);
      m_services.wrist_up();
      return 0;
    case 4:
      m_windows.mark_time(5);
      m_services.wrist_down();
      return 0;
    case 5:
      m_services.double_tap();
      return 0;
    default:
      return type;
  }
}

// Category 0 uses row 0 and category 2 row 1; press, click and release use columns 0, 1 and 2. A
// click in category 2 lands in m_claims[1][1]. Held events and other values are ignored without a
// report.
void InputRouter::set_button_claim(uint8_t value, uint32_t category, uint32_t code) {
  const auto slot = std::find(event_cycle.begin(), event_cycle.end(), code);
  if ((category != 0 && category != 2) || slot == event_cycle.end() ||
      code == kzv_wm_button_held) {
    return;
  }
  const size_t index = code == kzv_wm_button_press ? 0 : code == kzv_wm_button_click ? 1 : 2;
  vos::VosMutexGuard guard(m_button_lock);
  m_claims[category == 0 ? 0 : 1][index] = value;
}

// Mirrors set_button_claim's lookup; a pair that can't hold a claim reads as 0.
uint8_t InputRouter::button_claim(uint32_t category, uint32_t code) {
  if ((category != 0 && category != 2) ||
      (code != kzv_wm_button_press && code != kzv_wm_button_click &&
       code != kzv_wm_button_release)) {
    return 0;
  }
  const size_t index = code == kzv_wm_button_press ? 0 : code == kzv_wm_button_click ? 1 : 2;
  vos::VosMutexGuard guard(m_button_lock);
  return m_claims[category == 0 ? 0 : 1][index];
}

// Clears category 0 only; the claims of category 2 stay.
void InputRouter::clear_button_claims() {
  vos::VosMutexGuard guard(m_button_lock);
  m_claims[0] = {};
}

uint16_t InputRouter::button_mask() {
  vos::VosMutexGuard guard(m_button_lock);
  return m_mask;
}

int32_t InputRouter::button_capture(uint32_t button) {
  vos::VosMutexGuard guard(m_button_lock);
  return button < button_count ? m_button_capture[button] : 0;
}

// A button counts as pending until its whole routing loop is done, because route_buttons clears
// m_pending last.
bool InputRouter::buttons_pending() {
  vos::VosMutexGuard guard(m_button_lock);
  return std::any_of(m_pending.begin(), m_pending.end(), [](uint32_t p) { return p != 0; });
}

// ---- Routing (the GUI thread) -------------------------------------------------------------

void InputRouter::route_touches() {
  // Cleared before the record is taken: a mark set from here on survives to the check at the end,
  // which wakes the GUI thread again.
  m_windows.clear_touch_pending();
  ZvWmTouchRecord record{};
  {
    vos::VosMutexGuard guard(m_touch_lock);
    // The copy is routed after the lock is given up. Emptying the slot before the flip means it is
    // clean when the index comes back to it.
    record = m_records[m_record_index];
    m_records[m_record_index] = ZvWmTouchRecord{};
    m_record_index ^= 1;
  }
  for (uint8_t i = 0; i < record.count && i < record.entries.size(); ++i) {
    route_entry(record.entries[i]);
  }
  if (m_windows.touch_pending()) m_windows.wake(wake_touch);
}

// Once a large object is seen with detection on, this and later entries are dropped until
// display_turned_on lifts the suppression. With detection off the flag is ignored and the sample
// is routed as usual.
void InputRouter::route_entry(const ZvWmTouchEntry& entry) {
  if (entry.largeObject != 0 && m_large_object_detection.load()) {
    m_services.large_object();
    m_large_object_suppressed.store(true);
    return;
  }
  if (m_large_object_suppressed.load()) return;
  const uint8_t kind = kind_of(entry.sample);
  if (kind == 0) return;
  // Touches come in display pixels; clamped, so that no app sees a point off the screen.
  const ZvWmRect screen = m_windows.desktop_rect();
  const int32_t x = clamp_to(entry.sample.x, screen.x, screen.w);
  const int32_t y = clamp_to(entry.sample.y, screen.y, screen.h);
  if (kind == kzv_touch_sample_down) {
    m_swipe_sent = false;
    m_swipe_candidate = x >= swipe_left && x <= swipe_right && y >= 0 && y <= swipe_bottom;
    m_swipe_x = x;
    m_swipe_y = y;
    ZvWmMsg down = touch_message(kzv_touch_kind_down, x, y, entry.time);
    (void)update_capture(down, x, y);
  } else {
    const bool up = kind == kzv_touch_sample_up;
    if (m_swipe_candidate) {
      // `down_by` keeps its sign, so an upward drag can't pass the swipe_distance test.
      const int32_t across = std::abs(x - m_swipe_x);
      const int32_t down_by = y - m_swipe_y;
      // From (100, 10), a move to (130, 20) is 30 across and 10 down, which rules the swipe out. A
      // move to (105, 32) is 22 down and stays open; (105, 40) is 30 down and makes it a swipe.
      if (std::abs(down_by) > swipe_decision || across > swipe_decision) {
        if (std::abs(down_by) < across) {
          m_swipe_candidate = false;
        } else if (down_by > swipe_distance) {
          if (const int32_t queue = m_services.switcher_queue(); queue > 0) {
            if (m_services.post_swipe(queue, up ? swipe_lifted : swipe_moving, x, y) != kzv_ok) {
              ZV_ASSERT_LOG(router_assert_module, "kzv_ok == status");
            }
            // Turns this touch's final up into a swipe-up. Without a switcher queue it stays false
            // and the windows get an ordinary up.
            m_swipe_sent = true;
          }
          m_swipe_candidate = false;
        }
      }
    }
    const uint32_t message_kind = !up            ? kzv_touch_kind_move
                                  : m_swipe_sent ? kzv_touch_kind_swipe_up
                                                 : kzv_touch_kind_up;
    const ZvWmMsg message = touch_message(message_kind, x, y, entry.time);
    // Posted without waiting for an answer, unlike the down, whose answer chooses the windows.
    for (const int32_t window : {m_touch_monitor.load(), m_touch_capture.load()}) {
      if (window != 0) (void)m_windows.post(window, message);
    }
    // The windows are forgotten only after the up was posted, or they would miss the end of their
    // touch. A swipe's up sends no touch-up notice.
    if (up) {
      m_swipe_candidate = false;
      m_touch_monitor.store(0);
      m_touch_capture.store(0);
      if (message_kind == kzv_touch_kind_up) {
        if (const int32_t queue = m_notice_queue.load(); queue > 0) {
          (void)Zv_Vos_MsgQueueSend(queue, kzv_msg_wm_button, notice_touch_up, 0, nullptr, 0);
        }
      }
    }
  }
  m_services.touched();
}

// Waits for each window's answer in turn. A monitor doesn't end the search, so the windows below
// it can still take the touch.
ZvStatus InputRouter::update_capture(ZvWmMsg& down, int32_t x, int32_t y) {
  // A new touch chooses its windows afresh.
  m_touch_capture.store(0);
  m_touch_monitor.store(0);
  std::array<WindowManager::InputTarget, kzv_wm_max_windows> targets{};
  const size_t count = m_windows.targets(targets);
  for (size_t i = 0; i < count; ++i) {
    const ZvWmRect& r = targets[i].rect;
    // Right and bottom edges are outside: a window at x 0 with width 100 covers 0 to 99.
    if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) continue;
    ZvWmMsg message = down;
    uint32_t value = 0;
    // A failed request ends the search with no capture, so the lower windows aren't offered this
    // touch. A monitor found earlier stays.
    if (m_windows.request(targets[i].handle, message, &value) != kzv_ok) {
      repaired("WM_UpdateTouchCaptureWindow");
      m_touch_capture.store(0);
      return kzv_timeout;
    }
    if (value == kzv_wm_input_taken) {
      m_touch_capture.store(targets[i].handle);
      return kzv_ok;
    }
    if (value == kzv_wm_input_monitor) {
      if (m_touch_monitor.load() != 0)
        ZV_ASSERT_LOG(router_assert_module, "NULL == ctx.touchMonitorWin");
      m_touch_monitor.store(targets[i].handle);
    }
  }
  return kzv_ok;
}

// Works through one button at a time. dispatch_button gives the lock up, so m_events is read again
// after each call and an event recorded meanwhile can still join this pass.
void InputRouter::route_buttons() {
  vos::VosMutexGuard guard(m_button_lock);
  for (uint32_t index = 0; index < button_count; ++index) {
    uint32_t event = m_pending[index];
    if (event == 0) continue;
    for (;;) {
      dispatch_button(index | event);
      m_events[index] &= ~event;
      if (event == kzv_wm_button_release) {
        // Cleared after the dispatch, so the release message still shows that the press came in
        // the dark.
        m_mask &= static_cast<uint16_t>(~(1u << (4 + index)));
      }
      const auto at = std::find(event_cycle.begin(), event_cycle.end(), event);
      const size_t from = static_cast<size_t>(at - event_cycle.begin());
      uint32_t next = 0;
      // Searches onward from the event just sent and wraps around: after a press with click and
      // release waiting, held is passed over, click goes next, then release.
      for (size_t step = 1; step <= event_cycle.size() && next == 0; ++step) {
        const uint32_t candidate = event_cycle[(from + step) % event_cycle.size()];
        if ((m_events[index] & candidate) != 0) next = candidate;
      }
      if (next == 0) break;
      event = next;
    }
    m_pending[index] = 0;
  }
  // Bit 0 goes only when no held or pressed-in-the-dark bit is left beside it.
  if (m_mask == 1) m_mask = 0;
}

// Enters and leaves with the button lock held exactly once, but gives it up in between. What the
// message needs is therefore copied first, and the shared state is changed only after the lock is
// back.
void InputRouter::dispatch_button(uint32_t code) {
  const uint32_t index = code & 3;
  const uint32_t event = code & 0x78;
  ZvWmMsg message{};
  message.kind = kzv_wm_msg_button;
  const uint32_t mask = m_mask;
  std::memcpy(message.data, &code, sizeof code);
  std::memcpy(message.data + 4, &mask, sizeof mask);
  const int32_t capture = m_button_capture[index];
  int32_t taker = 0;
  // The windows answer while new button events are recorded.
  ZV_VERIFY(Zv_Vos_MutexReleaseAll(&m_button_lock) == 1);
  std::array<WindowManager::InputTarget, kzv_wm_max_windows> targets{};
  const size_t count = m_windows.targets(targets);
  bool capture_answered = false;
  for (size_t i = 0; i < count && taker == 0; ++i) {
    ZvWmMsg offer = message;
    uint32_t value = 0;
    // An unanswered request only skips this window; the next one is still asked.
    if (m_windows.request(targets[i].handle, offer, &value) != kzv_ok) {
      repaired("WM_DispatchButton");
      continue;
    }
    if (targets[i].handle == capture) capture_answered = true;
    if (value == kzv_wm_input_taken) taker = targets[i].handle;
  }
  // The window that took the press hears the button's later events even when it is hidden or
  // another window took them; its answer no longer matters.
  if (capture != 0 && !capture_answered) {
    ZvWmMsg offer = message;
    if (m_windows.request(capture, offer, nullptr) != kzv_ok) {
      ZV_ASSERT_LOG(router_assert_module, "(kzv_ok == status)");
    }
  }
  ZV_VERIFY(Zv_Vos_MutexRetake(&m_button_lock, router_lock_timeout_ms, 1) == kzv_ok);
  if (event == kzv_wm_button_press && taker != 0) {
    m_button_capture[index] = taker;
    if (const int32_t queue = m_notice_queue.load(); queue > 0) {
      (void)Zv_Vos_MsgQueueSend(queue, kzv_msg_wm_button, notice_button_capture, 0, nullptr, 0);
    }
  }
  // Cleared after the offers, so the capture still gets the release.
  if (event == kzv_wm_button_release) m_button_capture[index] = 0;
}

// Waiting samples and the tracked finger go first; the cancels are posted once the touch lock is
// given back.
void InputRouter::reset_touch() {
  {
    vos::VosMutexGuard guard(m_touch_lock);
    m_records = {};
    m_record_index = 0;
    m_touch_id = no_finger;
  }
  cancel_current(m_services.now_ms(), true);
}

void InputRouter::cancel_current(uint32_t time, bool also_monitor) {
  const ZvWmMsg cancel = touch_message(kzv_touch_kind_cancel, 0, 0, time);
  // The exchange takes the handle and clears it in one step, so a second cancel finds nothing to
  // post to.
  const int32_t capture = m_touch_capture.exchange(0);
  if (capture != 0 && m_windows.post(capture, cancel) != kzv_ok) {
    ZV_ASSERT_LOG(router_assert_module, "kzv_ok == status");
  }
  if (!also_monitor) return;
  const int32_t monitor = m_touch_monitor.exchange(0);
  if (monitor != 0 && m_windows.post(monitor, cancel) != kzv_ok) {
    ZV_ASSERT_LOG(router_assert_module, "kzv_ok == status");
  }
}

}  // namespace zv::gui
