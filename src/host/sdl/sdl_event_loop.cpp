#include "host/sdl/sdl_event_loop.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/sys/assert.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "base/sys/debug_log.h"
#include "host/sdl/button_driver.h"
#include "host/sdl/frame_reduce.h"
#include "host/sdl/touch_delivery.h"

namespace zv::sdl {

namespace {

// Yields while a pusher the event watch announced finishes adding its event.
constexpr int pushed_event_attempts = 1000;

constexpr uint32_t mouse_buttons_mask = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK;

struct KeyRenumbering {
  SDL_Keycode sdl;
  uint32_t watch;
};

constexpr KeyRenumbering renumbered_keys[] = {
    {SDLK_HOME, 3920}, {SDLK_LEFT, 3921},   {SDLK_UP, 3922},       {SDLK_RIGHT, 3923},
    {SDLK_DOWN, 3924}, {SDLK_PAGEUP, 3925}, {SDLK_PAGEDOWN, 3926}, {SDLK_END, 3927},
};

struct ButtonKey {
  uint32_t key_code;
  uint32_t button;
};

constexpr ButtonKey button_keys[] = {
    {27, 1}, {'x', 1}, {'y', 0}, {4031, 0}, {'z', 2}, {4030, 2},
};

// The termination signals SDL turns into its quit event, with the handlers found before the
// loop's (SDL's own). One loop watches them at a time: the process's one event loop.
constexpr int termination_signals[] = {SIGINT, SIGTERM};
struct sigaction s_previous_handlers[std::size(termination_signals)];
std::atomic<sem_t*> s_signal_wake{nullptr};

// Window pixels to display pixels: truncated toward zero, taken as unsigned 16 bits.
uint16_t to_display(int window_pixels) {
  return static_cast<uint16_t>(window_pixels / static_cast<int>(frame_scale));
}

}  // namespace

uint32_t map_key_code(SDL_Keycode code) {
  if (code >= SDLK_F1 && code <= SDLK_F8) return 4030 + static_cast<uint32_t>(code - SDLK_F1);
  for (const KeyRenumbering& key : renumbered_keys) {
    if (key.sdl == code) return key.watch;
  }
  return static_cast<uint32_t>(code);
}

int32_t button_for_key(uint32_t key_code) {
  for (const ButtonKey& key : button_keys) {
    if (key.key_code == key_code) return static_cast<int32_t>(key.button);
  }
  return -1;
}

uint32_t modifier_bits(uint16_t sdl_modifiers) {
  uint32_t bits = 0;
  if (sdl_modifiers & KMOD_SHIFT) bits |= 1;
  if (sdl_modifiers & KMOD_CTRL) bits |= 2;
  if (sdl_modifiers & KMOD_ALT) bits |= 4;
  return bits;
}

EventLoop::EventLoop(Display& display, FingerCounter counter)
    : m_display(display), m_count_fingers(counter) {
  const char* driver = SDL_GetCurrentVideoDriver();
  m_watch_events = driver != nullptr && std::strcmp(driver, "offscreen") == 0;
  if (m_watch_events) {
    ZV_VERIFY(sem_init(&m_pushed, 0, 0) == 0);
    SDL_AddEventWatch(on_event_pushed, this);
    watch_termination_signals();
  }
}

EventLoop::~EventLoop() {
  if (m_wheel_timer != 0) SDL_RemoveTimer(m_wheel_timer);
  if (m_watch_events) {
    restore_termination_signals();
    SDL_DelEventWatch(on_event_pushed, this);
    (void)sem_destroy(&m_pushed);
  }
}

int EventLoop::on_event_pushed(void* loop, SDL_Event* /*event*/) {
  sem_t* pushed = &static_cast<EventLoop*>(loop)->m_pushed;
  // Up to 1: a count left over only makes the loop look once more.
  int count = 0;
  if (sem_getvalue(pushed, &count) == 0 && count < 1) (void)sem_post(pushed);
  return 0;
}

void EventLoop::on_termination_signal(int signal) {
  const int saved_errno = errno;
  for (size_t i = 0; i < std::size(termination_signals); ++i) {
    if (termination_signals[i] != signal) continue;
    // SDL's handler notes the quit for the next pump and puts itself back as the handler.
    s_previous_handlers[i].sa_handler(signal);
    struct sigaction ours {};
    ours.sa_handler = &EventLoop::on_termination_signal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    (void)sigaction(signal, &ours, nullptr);
  }
  if (sem_t* wake = s_signal_wake.load()) (void)sem_post(wake);
  errno = saved_errno;
}

void EventLoop::watch_termination_signals() {
  sem_t* none = nullptr;
  if (!s_signal_wake.compare_exchange_strong(none, &m_pushed)) return;
  for (size_t i = 0; i < std::size(termination_signals); ++i) {
    struct sigaction& previous = s_previous_handlers[i];
    if (sigaction(termination_signals[i], nullptr, &previous) != 0) continue;
    // Only SDL's handler is chained: a default or ignored signal keeps its way.
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler == SIG_DFL ||
        previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction ours {};
    ours.sa_handler = &EventLoop::on_termination_signal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    (void)sigaction(termination_signals[i], &ours, nullptr);
  }
}

void EventLoop::restore_termination_signals() {
  if (s_signal_wake.load() != &m_pushed) return;
  for (size_t i = 0; i < std::size(termination_signals); ++i) {
    struct sigaction current {};
    if (sigaction(termination_signals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler == &EventLoop::on_termination_signal) {
      (void)sigaction(termination_signals[i], &s_previous_handlers[i], nullptr);
    }
  }
  s_signal_wake.store(nullptr);
}

bool EventLoop::wait_pushed(uint32_t timeout_ms) {
  if (timeout_ms == kzv_wait_forever) {
    // A signal that interrupts the wait has put the semaphore (or is not one of ours): either
    // way the caller looks again.
    return sem_wait(&m_pushed) == 0;
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  return sem_clockwait(&m_pushed, CLOCK_MONOTONIC, &deadline) == 0;
}

bool EventLoop::wait_event(SDL_Event& event, uint32_t timeout_ms) {
  // A termination signal becomes SDL's quit event only when SDL's events are pumped: in SDL's
  // own wait a wait with no time-out still pumps them now and then; on the semaphore the
  // signal wakes the loop.
  const bool forever = timeout_ms == kzv_wait_forever;
  if (!m_watch_events) {
    if (!forever) return SDL_WaitEventTimeout(&event, static_cast<int>(timeout_ms)) != 0;
    while (SDL_WaitEventTimeout(&event, static_cast<int>(signal_pump_ms)) == 0) {
    }
    return true;
  }
  const uint32_t start = Zv_Vos_TimeGetMs();
  // After a put whose event has not reached the queue (its pusher lost the processor between
  // the watch and the queue), the loop looks again after 1, 2, 4 ... ms rather than sleep
  // until the next put; 0 while no such put is outstanding. A put with no event at all (a
  // signal's, or one of two racing pushers') costs a few such looks within a second.
  uint32_t look_again_ms = 0;
  for (;;) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
    const uint32_t waited = Zv_Vos_TimeGetMs() - start;
    if (!forever && waited >= timeout_ms) return false;
    uint32_t wait_ms = forever ? kzv_wait_forever : timeout_ms - waited;
    if (look_again_ms != 0 && (forever || look_again_ms < wait_ms)) wait_ms = look_again_ms;
    if (!wait_pushed(wait_ms)) {
      if (look_again_ms != 0) {
        look_again_ms = look_again_ms * 2 > signal_pump_ms ? 0 : look_again_ms * 2;
      }
      continue;
    }
    // The watch runs just before SDL adds the event to its queue: the pusher is about to.
    for (int attempt = 0; attempt < pushed_event_attempts; ++attempt) {
      if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        return true;
      }
      (void)Zv_Vos_ThreadYield();
    }
    look_again_ms = 1;
  }
}

uint32_t EventLoop::quiet_wait_ms(uint32_t quiet_since) {
  // A quiet wait ends in a tick only where one can matter: while the window manager asks for
  // ticks, and once more before the loop ends after a quit. Otherwise the loop sleeps until an
  // event comes or a wake (ticks asked for, a frame callback, quit) makes it look again.
  const bool tick_due = m_display.quit() || (m_display.hooks().frame.load() != nullptr &&
                                             m_display.frame_tick_enabled());
  if (!tick_due) return kzv_wait_forever;
  const uint32_t quiet = Zv_Vos_TimeGetMs() - quiet_since;
  return quiet >= event_wait_ms ? 0 : event_wait_ms - quiet;
}

ZvStatus EventLoop::run() {
  // Quit set before the loop (a failed GL load) ends it at once; afterwards quit is tested only
  // after a quiet wait, so events that follow a quit are still handled.
  if (m_display.quit()) return kzv_ok;
  // Ticks keep their 33 ms from the last event or tick, also across a wake.
  uint32_t quiet_since = Zv_Vos_TimeGetMs();
  for (;;) {
    SDL_Event event;
    if (!wait_event(event, quiet_wait_ms(quiet_since))) {
      frame_tick(true);
      if (m_display.quit()) return kzv_ok;
      quiet_since = Zv_Vos_TimeGetMs();
      continue;
    }
    if (event.type == SDL_USEREVENT && event.user.code == user_event_loop_wake) continue;
    quiet_since = Zv_Vos_TimeGetMs();
    handle(event, quiet_since);
    frame_tick(false);
  }
}

void EventLoop::handle(const SDL_Event& event, uint32_t now) {
  switch (event.type) {
    case SDL_QUIT:
      m_display.set_quit();
      break;
    case SDL_WINDOWEVENT:
      handle_window(event.window, now);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool pressed = event.type == SDL_KEYDOWN;
      handle_key(pressed ? key_state_press : key_state_release, event.key.keysym.sym,
                 event.key.keysym.mod, pressed);
      break;
    }
    case SDL_MOUSEMOTION:
      if (m_gesture_finger == 0) handle_motion(event.motion, now);
      break;
    case SDL_MOUSEWHEEL:
      if (m_gesture_finger == 0) handle_wheel(event.wheel, now);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (m_gesture_finger == 0) handle_button(event.button, now);
      SDL_CaptureMouse(event.type == SDL_MOUSEBUTTONDOWN ? SDL_TRUE : SDL_FALSE);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      handle_finger(event.tfinger, now);
      break;
    case SDL_USEREVENT:
      if (event.user.code == user_event_wheel_end) end_wheel_gesture(event.user, now);
      break;
    default:
      break;
  }
}

void EventLoop::handle_window(const SDL_WindowEvent& event, uint32_t /*now*/) {
  switch (event.event) {
    case SDL_WINDOWEVENT_RESIZED:
      m_display.window().fit_to_drawable();
      break;
    case SDL_WINDOWEVENT_CLOSE:
      deliver_key(key_state_close, key_code_close, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      frame_tick(true);
      break;
    default:
      break;
  }
}

void EventLoop::handle_key(uint32_t state, SDL_Keycode sym, uint16_t sdl_modifiers,
                           bool pressed) {
  const uint32_t key_code = map_key_code(sym);
  const int32_t button = button_for_key(key_code);
  if (button >= 0) {
    // Key repeat presses the button again, as a held key does on the desktop.
    Zv_DriversButton_Inject(static_cast<uint32_t>(button), pressed ? 1 : 0);
    return;
  }
  deliver_key(state, key_code, modifier_bits(sdl_modifiers));
}

void EventLoop::deliver_key(uint32_t state, uint32_t key_code, uint32_t modifiers) {
  const ZvServiceSdlKeyCallback callback = m_display.hooks().key.load();
  if (callback == nullptr) {
    sys::raw_print("service key callback NULL, key press ignored\n");
    return;
  }
  callback(state, key_code, modifiers);
}

void EventLoop::handle_motion(const SDL_MouseMotionEvent& event, uint32_t now) {
  if (event.state & mouse_buttons_mask) {
    touch(kzv_touch_sample_move, event.x, event.y, now);
  } else {
    hover(now, event.x, event.y);
  }
}

void EventLoop::handle_button(const SDL_MouseButtonEvent& event, uint32_t now) {
  if (event.button < SDL_BUTTON_LEFT || event.button > SDL_BUTTON_RIGHT) return;
  touch(event.type == SDL_MOUSEBUTTONDOWN ? kzv_touch_sample_down : kzv_touch_sample_up, event.x,
        event.y, now);
}

void EventLoop::handle_wheel(const SDL_MouseWheelEvent& event, uint32_t now) {
  if (m_wheel_timer != 0) {
    SDL_RemoveTimer(m_wheel_timer);
    m_wheel_timer = 0;
  } else {
    const Pointer at = pointer();
    touch(kzv_touch_sample_down, at.x, at.y, now);
  }
  const int32_t step =
      event.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel_step_pixels : wheel_step_pixels;
  m_offset_x += event.x * step;
  m_offset_y += event.y * step;
  touch_at_offset(kzv_touch_sample_move, now);
  ++m_wheel_generation;
  m_wheel_timer = SDL_AddTimer(wheel_quiet_ms, wheel_timer_expired,
                               reinterpret_cast<void*>(m_wheel_generation));
}

Uint32 EventLoop::wheel_timer_expired(Uint32 /*interval*/, void* generation) {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  event.user.code = user_event_wheel_end;
  event.user.data1 = generation;
  SDL_PushEvent(&event);
  return 0;  // one shot
}

void EventLoop::end_wheel_gesture(const SDL_UserEvent& event, uint32_t now) {
  if (m_wheel_timer == 0 || reinterpret_cast<uintptr_t>(event.data1) != m_wheel_generation) {
    return;  // the expiry of a timer that a later wheel step replaced
  }
  touch_at_offset(kzv_touch_sample_up, now);
  const Pointer at = pointer();
  hover(now, at.x, at.y);
  m_offset_x = 0;
  m_offset_y = 0;
  m_wheel_timer = 0;
}

void EventLoop::handle_finger(const SDL_TouchFingerEvent& event, uint32_t now) {
  const int fingers = m_count_fingers(event.touchId);
  const bool starts = event.type == SDL_FINGERDOWN && fingers == 2;
  if (m_gesture_finger == 0) {
    const bool button_held = (SDL_GetMouseState(nullptr, nullptr) & mouse_buttons_mask) != 0;
    if (!starts || button_held) return;
  }
  if (starts) {
    m_gesture_finger = event.fingerId;
    m_offset_x = 0;
    m_offset_y = 0;
    add_finger_motion(event.dx, event.dy);
    touch_at_offset(kzv_touch_sample_down, now);
  } else if (event.type == SDL_FINGERMOTION && event.fingerId == m_gesture_finger) {
    add_finger_motion(event.dx, event.dy);
    touch_at_offset(kzv_touch_sample_move, now);
  } else if (event.type == SDL_FINGERUP &&
             (event.fingerId == m_gesture_finger || fingers <= 1)) {
    m_gesture_finger = 0;
    add_finger_motion(event.dx, event.dy);
    touch_at_offset(kzv_touch_sample_up, now);
  }
}

void EventLoop::add_finger_motion(float dx, float dy) {
  m_offset_x = static_cast<int32_t>(m_offset_x + dx * 1000.0);
  m_offset_y = static_cast<int32_t>(m_offset_y + dy * 700.0);
}

void EventLoop::frame_tick(bool force) {
  const ZvServiceSdlFrameCallback callback = m_display.hooks().frame.load();
  if (callback == nullptr) return;
  if (m_display.frame_tick_enabled() || force) callback(1);
}

void EventLoop::hover(uint32_t now, int x, int y) {
  if (const ZvServiceSdlHoverCallback callback = m_display.hooks().hover.load()) {
    static_cast<void>(callback(now, to_display(x), to_display(y)));
  }
}

void EventLoop::touch(uint8_t kind, int x, int y, uint32_t now) {
  m_sample.flags = static_cast<uint8_t>((m_sample.flags & ~kzv_touch_sample_mask) | kind);
  m_sample.x = to_display(x);
  m_sample.y = to_display(y);
  deliver_touch(m_display.hooks(), m_sample, now);
}

void EventLoop::touch_at_offset(uint8_t kind, uint32_t now) {
  const Pointer at = pointer();
  touch(kind, at.x + m_offset_x, at.y + m_offset_y, now);
}

EventLoop::Pointer EventLoop::pointer() const {
  Pointer at{0, 0};
  SDL_GetMouseState(&at.x, &at.y);
  return at;
}

}  // namespace zv::sdl

ZvStatus Zv_ServiceSdl_RunEventLoop() {
  zv::sdl::Display* display = zv::sdl::Display::installed();
  ZV_VERIFY(display != nullptr);
  zv::sdl::EventLoop loop(*display);
  return loop.run();
}
