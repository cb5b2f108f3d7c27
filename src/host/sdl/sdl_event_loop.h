#pragma once
// The SDL event loop on the main thread: it turns the desktop window's events into the
// watch's input and paces the GUI with frame ticks.
//
// Mouse buttons, drags, the wheel and two-finger touchpad gestures become touches for the
// window manager (window pixels ÷ 4); six keys press the three watch buttons through the
// simulated button driver; every other key and pointer motion with no button held go to the
// key service; closing the window becomes the key code 0xDEAD. While the window manager asks
// for ticks (they are enabled and a frame callback is registered) a frame tick follows every
// event and comes forced whenever 33 ms pass without one; while nothing asks, the loop sleeps
// until the next event, or until enabling ticks, registering the callback or quit wakes it.
//
// Everything runs on the main thread except the wheel gesture's timer, which runs on SDL's
// timer thread and only pushes an event.
//
// SDL cannot block on the offscreen driver's (empty) event source: its timed wait polls every
// millisecond. There, where the only events are the ones pushed into SDL's queue, the loop
// sleeps on a semaphore that an event watch puts for every pushed event, and that a
// termination signal puts too: SDL's own handler only notes the signal for the next pump, so
// the loop is woken to pump, and an idle loop never wakes on a timer of its own.

#include <SDL.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "base/vos/sync.h"
#include "host/sdl/sdl_display.h"

// Runs the process's event loop until quit is set; returns 0.
ZvStatus Zv_ServiceSdl_RunEventLoop();

namespace zv::sdl {

inline constexpr uint32_t event_wait_ms = 33;
// How often a wait with no time-out pumps SDL's events (for the quit of a termination signal)
// where the loop waits in SDL (a window of a display server).
inline constexpr uint32_t signal_pump_ms = 1000;
inline constexpr uint32_t wheel_quiet_ms = 100;
inline constexpr int32_t wheel_step_pixels = 21;
inline constexpr int32_t user_event_wheel_end = 4;
inline constexpr uint32_t key_code_close = 0xDEAD;
inline constexpr uint32_t key_state_press = 9;
inline constexpr uint32_t key_state_release = 65;
inline constexpr uint32_t key_state_close = 0;

// The key code that the watch's software sees for an SDL key code: F1 to F8 and the arrow
// and paging keys are renumbered, every other code stays.
uint32_t map_key_code(SDL_Keycode code);

// The watch button that a mapped key code stands for, or -1.
int32_t button_for_key(uint32_t key_code);

// Shift 1, Ctrl 2, Alt 4.
uint32_t modifier_bits(uint16_t sdl_modifiers);

class EventLoop {
 public:
  // How many fingers a touch device has down (SDL's count by default).
  using FingerCounter = int (*)(SDL_TouchID touch);

  explicit EventLoop(Display& display, FingerCounter counter = SDL_GetNumTouchFingers);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Waits for and handles events until quit is set and a wait times out; returns 0.
  ZvStatus run();

  // The event watch: runs on the pushing thread.
  static int on_event_pushed(void* loop, SDL_Event* event);
  // SIGINT's and SIGTERM's handler while a loop watches events: SDL's, then the loop's wake.
  static void on_termination_signal(int signal);

 private:
  struct Pointer {
    int x;
    int y;
  };

  // The next event within `timeout_ms` (kzv_wait_forever: no time-out); false on a time-out.
  bool wait_event(SDL_Event& event, uint32_t timeout_ms);
  // Offscreen: waits for the semaphore up to `timeout_ms` (kzv_wait_forever: no time-out).
  bool wait_pushed(uint32_t timeout_ms);
  void watch_termination_signals();
  void restore_termination_signals();
  // How long to wait for an event before the forced tick, counted from the last event or tick.
  uint32_t quiet_wait_ms(uint32_t quiet_since);
  void handle(const SDL_Event& event, uint32_t now);
  void handle_window(const SDL_WindowEvent& event, uint32_t now);
  void handle_key(uint32_t state, SDL_Keycode sym, uint16_t sdl_modifiers, bool pressed);
  void deliver_key(uint32_t state, uint32_t key_code, uint32_t modifiers);
  void handle_motion(const SDL_MouseMotionEvent& event, uint32_t now);
  void handle_button(const SDL_MouseButtonEvent& event, uint32_t now);
  void handle_wheel(const SDL_MouseWheelEvent& event, uint32_t now);
  void end_wheel_gesture(const SDL_UserEvent& event, uint32_t now);
  void handle_finger(const SDL_TouchFingerEvent& event, uint32_t now);
  void frame_tick(bool force);
  void hover(uint32_t now, int x, int y);
  void touch(uint8_t kind, int x, int y, uint32_t now);
  void touch_at_offset(uint8_t kind, uint32_t now);
  void add_finger_motion(float dx, float dy);
  Pointer pointer() const;

  static Uint32 wheel_timer_expired(Uint32 interval, void* generation);

  Display& m_display;
  FingerCounter m_count_fingers;
  ZvTouchSample m_sample{};  // the one sample that every touch delivery reuses
  SDL_TimerID m_wheel_timer = 0;
  // A restarted wheel timer whose expiry was already queued must not end the new gesture: the
  // expiry carries the generation it was started for.
  uintptr_t m_wheel_generation = 0;
  int32_t m_offset_x = 0;
  int32_t m_offset_y = 0;
  SDL_FingerID m_gesture_finger = 0;  // 0 while no two-finger gesture runs
  // Offscreen only: put (up to 1) by the event watch for every event pushed, and by a
  // termination signal. A POSIX semaphore: its put is safe in a signal handler.
  bool m_watch_events = false;
  sem_t m_pushed{};
};

}  // namespace zv::sdl
