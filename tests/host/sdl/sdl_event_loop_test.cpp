#include "host/sdl/sdl_event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/vos/time.h"
#include "host/sdl/button_driver.h"

namespace zv::sdl {
namespace {

// What came out of the loop, in order. The hooks are plain functions, so the log is static.
struct Record {
  enum Kind { Touch, Hover, Key, Button, Tick } kind;
  uint32_t a = 0;  // touch kind, hover x, key state, button
  uint32_t b = 0;  // touch x, hover y, key code, pressed
  uint32_t c = 0;  // touch y, key modifiers, pin level at the interrupt
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
  static constexpr const char* names[] = {"touch", "hover", "key", "button", "tick"};
  return out << names[r.kind] << "(" << r.a << ", " << r.b << ", " << r.c << ")";
}

std::vector<Record> s_log;
std::vector<uint32_t> s_times;  // the time of each record
SDL_Window* s_window = nullptr;
// Set by a test to end the loop once a touch of this kind arrives.
uint8_t s_quit_after_touch = 0;

void note(Record record, uint32_t time) {
  s_log.push_back(record);
  s_times.push_back(time);
}

void push_quit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

int32_t on_touch(ZvTouchSample* sample, uint32_t large_object, uint32_t value, uint32_t time) {
  EXPECT_EQ(large_object, 0u);
  EXPECT_EQ(value, 0u);
  const uint8_t kind = sample->flags & kzv_touch_sample_mask;
  note({Record::Touch, kind, sample->x, sample->y}, time);
  if (s_quit_after_touch != 0 && kind == s_quit_after_touch) push_quit();
  return 0;
}

ZvStatus on_hover(uint32_t time, uint16_t x, uint16_t y) {
  note({Record::Hover, x, y, 0}, time);
  return kzv_ok;
}

void on_key(uint32_t state, uint32_t key_code, uint32_t modifiers) {
  note({Record::Key, state, key_code, modifiers}, Zv_Vos_TimeGetMs());
}

void on_button(uint32_t button, uint32_t pressed) {
  note({Record::Button, button, pressed, Zv_DriversButton_ReadPin(button)}, Zv_Vos_TimeGetMs());
}

// Set by a test to end the loop once this many ticks have come.
size_t s_quit_after_ticks = 0;
Display* s_display = nullptr;

void on_frame(uint32_t flags) {
  EXPECT_EQ(flags, 1u);
  note({Record::Tick, 0, 0, 0}, Zv_Vos_TimeGetMs());
  if (s_quit_after_ticks != 0 && s_log.size() == s_quit_after_ticks) s_display->set_quit();
}

int s_fingers = 0;
int count_fingers(SDL_TouchID) { return s_fingers; }

// Events as SDL delivers them.
SDL_Event key(SDL_EventType type, SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}
SDL_Event mouse_button(SDL_EventType type, uint8_t button, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event motion(int x, int y, uint32_t buttons) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.state = buttons;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event window_event(uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.windowID = SDL_GetWindowID(s_window);
  return e;
}
SDL_Event wheel(int x, int y, uint32_t direction) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.direction = direction;
  return e;
}
SDL_Event finger(SDL_EventType type, SDL_FingerID id, float dx, float dy) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = id;
  e.tfinger.dx = dx;
  e.tfinger.dy = dy;
  return e;
}

// Ends a loop that would otherwise wait for ever.
Uint32 watchdog(Uint32, void*) {
  ADD_FAILURE() << "the event loop did not end";
  push_quit();
  return 0;
}

class EventLoopTest : public testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { static_cast<void>(Zv_DriversButton_Init()); }

  // A fresh display and empty logs; table rows start with it.
  void start() {
    m_display.reset();
    s_log.clear();
    s_times.clear();
    s_quit_after_touch = 0;
    s_quit_after_ticks = 0;
    s_fingers = 0;
    static_cast<void>(Zv_DriversButton_Init());
    Zv_DriversButton_SetIrqCallback(on_button);
    m_hooks.touch.store(on_touch);
    m_hooks.hover.store(on_hover);
    m_hooks.key.store(on_key);
    auto display = Display::create({"Velqor Simulator", 348, 250, true}, m_hooks);
    ASSERT_TRUE(display.ok());
    m_display = std::move(*display);
    s_display = m_display.get();
    s_window = m_display->window().handle();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // Pushes the events (and, unless the test ends the loop itself, a quit), then runs the loop
  // until it returns.
  void run(const std::vector<SDL_Event>& events, bool then_quit = true) {
    for (SDL_Event event : events) ASSERT_EQ(SDL_PushEvent(&event), 1);
    if (then_quit) push_quit();
    const SDL_TimerID guard = SDL_AddTimer(10'000, watchdog, nullptr);
    EventLoop loop(*m_display, count_fingers);
    EXPECT_EQ(loop.run(), kzv_ok);
    SDL_RemoveTimer(guard);
  }

  Hooks m_hooks;
  std::unique_ptr<Display> m_display;
};

TEST_F(EventLoopTest, DesktopInputBecomesWatchInput) {
  using R = Record;
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<Record> expected;
  };
  const Case cases[] = {
      {"left click at (403, 101) touches (100, 25)",
       {mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 403, 101),
        mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 403, 101)},
       {{R::Touch, 0x20, 100, 25}, {R::Touch, 0x60, 100, 25}}},
      {"middle button presses too; button 4 does nothing",
       {mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 8, 9),
        mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 8, 9)},
       {{R::Touch, 0x20, 2, 2}}},
      {"motion with the right button held is a touch move",
       {motion(403, 101, SDL_BUTTON_RMASK)},
       {{R::Touch, 0x40, 100, 25}}},
      {"motion with no button held is a hover",
       {motion(1391, 999, 0)},
       {{R::Hover, 347, 249, 0}}},
      {"Escape presses and releases button 1, the pin low while held",
       {key(SDL_KEYDOWN, SDLK_ESCAPE), key(SDL_KEYUP, SDLK_ESCAPE)},
       {{R::Button, 1, 1, 0}, {R::Button, 1, 0, 1}}},
      {"F1 and z are button 2, y and F2 button 0, x button 1",
       {key(SDL_KEYDOWN, SDLK_F1), key(SDL_KEYDOWN, SDLK_y), key(SDL_KEYDOWN, SDLK_F2),
        key(SDL_KEYDOWN, SDLK_x), key(SDL_KEYUP, SDLK_z)},
       {{R::Button, 2, 1, 0}, {R::Button, 0, 1, 0}, {R::Button, 0, 1, 0}, {R::Button, 1, 1, 0},
        {R::Button, 2, 0, 1}}},
      {"Ctrl+Shift+A reaches the key callback with modifiers 3",
       {key(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL | KMOD_RSHIFT),
        key(SDL_KEYUP, SDLK_a, KMOD_RCTRL | KMOD_LSHIFT)},
       {{R::Key, 9, 97, 3}, {R::Key, 65, 97, 3}}},
      {"function, arrow and paging keys are renumbered",
       {key(SDL_KEYDOWN, SDLK_PAGEDOWN), key(SDL_KEYDOWN, SDLK_F3, KMOD_LALT),
        key(SDL_KEYDOWN, SDLK_F8), key(SDL_KEYDOWN, SDLK_HOME), key(SDL_KEYDOWN, SDLK_LEFT),
        key(SDL_KEYDOWN, SDLK_UP), key(SDL_KEYDOWN, SDLK_RIGHT), key(SDL_KEYDOWN, SDLK_DOWN),
        key(SDL_KEYDOWN, SDLK_PAGEUP), key(SDL_KEYUP, SDLK_END)},
       {{R::Key, 9, 3926, 0}, {R::Key, 9, 4032, 4}, {R::Key, 9, 4037, 0}, {R::Key, 9, 3920, 0},
        {R::Key, 9, 3921, 0}, {R::Key, 9, 3922, 0}, {R::Key, 9, 3923, 0}, {R::Key, 9, 3924, 0},
        {R::Key, 9, 3925, 0}, {R::Key, 65, 3927, 0}}},
      {"closing the window is the key 0xDEAD with state 0 and nothing else",
       {window_event(SDL_WINDOWEVENT_CLOSE)},
       {{R::Key, 0, 0xDEAD, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    run(c.events);
    EXPECT_EQ(s_log, c.expected);
  }
}

TEST_F(EventLoopTest, KeysAndTouchesWithNoCallbackAreDroppedWithAMessage) {
  m_hooks.key.store(nullptr);
  m_hooks.touch.store(nullptr);
  m_hooks.hover.store(nullptr);
  testing::internal::CaptureStdout();
  run({key(SDL_KEYDOWN, SDLK_q), mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1),
       motion(5, 5, 0)});
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(output,
            "service key callback NULL, key press ignored\n"
            "touch event cb not registered yet, ignore\n");
  EXPECT_TRUE(s_log.empty());
}

TEST_F(EventLoopTest, WheelStepsMakeOneGestureThatEndsAHundredMillisecondsAfterTheLastStep) {
  using R = Record;
  struct Case {
    const char* name;
    SDL_Event step;
    std::vector<Record> expected;  // after the hover of the pointer's placement
  };
  // Pointer at window (400, 200): display (100, 50).
  const Case cases[] = {
      {"normal direction, vertical wheel: 21, 42 and 63 pixels down",
       wheel(0, 1, SDL_MOUSEWHEEL_NORMAL),
       {{R::Touch, 0x20, 100, 50},
        {R::Touch, 0x40, 100, 55},
        {R::Touch, 0x40, 100, 60},
        {R::Touch, 0x40, 100, 65},
        {R::Touch, 0x60, 100, 65},
        {R::Hover, 100, 50, 0}}},
      {"flipped direction, horizontal wheel: 21, 42 and 63 pixels left",
       wheel(1, 0, SDL_MOUSEWHEEL_FLIPPED),
       {{R::Touch, 0x20, 100, 50},
        {R::Touch, 0x40, 94, 50},
        {R::Touch, 0x40, 89, 50},
        {R::Touch, 0x40, 84, 50},
        {R::Touch, 0x60, 84, 50},
        {R::Hover, 100, 50, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    SDL_WarpMouseInWindow(s_window, 400, 200);  // also queues a motion: a hover
    s_quit_after_touch = kzv_touch_sample_up;
    run({c.step, c.step, c.step}, false);
    std::vector<Record> expected{{R::Hover, 100, 50, 0}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    ASSERT_EQ(s_log, expected);
    const uint32_t quiet = s_times[5] - s_times[4];  // last move to the touch up
    EXPECT_GE(quiet, 95u);
    EXPECT_LT(quiet, 2'000u);
  }
}

TEST_F(EventLoopTest, TwoFingerGestureMovesFromThePointerAndHidesTheMouseMeanwhile) {
  using R = Record;
  SDL_WarpMouseInWindow(s_window, 400, 200);
  s_fingers = 2;
  // Binary fractions, so that the products are exact: 15.625 and 21.875 truncate to 15, 21;
  // then 15 + 125 = 140 and 21 - 43.75 = -22.75, which truncates toward zero to -22.
  run({finger(SDL_FINGERDOWN, 7, 0.015625f, 0.03125f),
       motion(600, 600, 0),                           // ignored during the gesture
       mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1),
       finger(SDL_FINGERMOTION, 8, 0.5f, 0.5f),       // another finger: ignored
       finger(SDL_FINGERMOTION, 7, 0.125f, -0.0625f),
       finger(SDL_FINGERUP, 7, 0.0f, 0.0f),
       motion(8, 8, 0)});
  const std::vector<Record> expected{
      {R::Hover, 100, 50, 0},     // the pointer's placement
      {R::Touch, 0x20, 103, 55},  // (400 + 15) / 4, (200 + 21) / 4
      {R::Touch, 0x40, 135, 44},  // (400 + 140) / 4, (200 - 22) / 4
      {R::Touch, 0x60, 135, 44},
      {R::Hover, 2, 2, 0},
  };
  EXPECT_EQ(s_log, expected);
}

TEST_F(EventLoopTest, AFingerDownNeedsExactlyTwoFingersToStartAGesture) {
  SDL_WarpMouseInWindow(s_window, 400, 200);
  s_fingers = 1;
  run({finger(SDL_FINGERDOWN, 7, 0.0f, 0.0f), finger(SDL_FINGERMOTION, 7, 0.1f, 0.1f)});
  EXPECT_EQ(s_log, (std::vector<Record>{{Record::Hover, 100, 50, 0}}));
}

TEST_F(EventLoopTest, FrameTicksFollowEventsOnlyWhileEnabledAndComeForcedWhenQuiet) {
  using R = Record;
  struct Case {
    const char* name;
    bool enabled;
    std::vector<SDL_Event> events;
    std::vector<Record> expected;  // the loop's quit event comes after the events
  };
  const R tick{R::Tick, 0, 0, 0};
  const R key_q{R::Key, 9, 'q', 0};
  const Case cases[] = {
      {"enabled: a tick after each event and one when quiet", true,
       {key(SDL_KEYDOWN, SDLK_q)}, {key_q, tick, tick, tick}},
      {"disabled: only the tick of the quiet 33 ms", false,
       {key(SDL_KEYDOWN, SDLK_q)}, {key_q, tick}},
      {"disabled: an exposed window forces one", false,
       {window_event(SDL_WINDOWEVENT_EXPOSED)}, {tick, tick}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    m_hooks.frame.store(on_frame);
    m_display->set_frame_tick(c.enabled);
    const auto start = std::chrono::steady_clock::now();
    run(c.events);
    EXPECT_EQ(s_log, c.expected);
    // The loop ends only after a quiet wait of 33 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  }
}

// Called on SDL's timer thread, as the GUI thread would: asks for ticks, or ends the loop.
Uint32 enable_ticks(Uint32, void* display) {
  static_cast<Display*>(display)->set_frame_tick(true);
  return 0;
}
Uint32 quit_loop(Uint32, void* display) {
  static_cast<Display*>(display)->set_quit();
  return 0;
}

// With nothing asking for ticks the loop sleeps until it is told otherwise: no tick comes
// while ticks are disabled, or while no frame callback is registered. Asking for ticks, or
// quitting, wakes it from another thread; the ticks then keep their 33 ms pace.
TEST_F(EventLoopTest, QuietLoopTicksOnlyOnceTicksAreAskedFor) {
  struct Case {
    const char* name;
    bool callback;
    Uint32 (*wake)(Uint32, void*);
    size_t ticks;
  };
  const Case cases[] = {
      // The third tick quits, and the loop ends after it.
      {"ticks asked for after 200 ms", true, enable_ticks, 3},
      {"no callback, quit after 200 ms", false, quit_loop, 0},
      // Only the quit's quiet wait ticks.
      {"ticks disabled, quit after 200 ms", true, quit_loop, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    m_hooks.frame.store(c.callback ? on_frame : nullptr);
    s_quit_after_ticks = 3;
    m_display->set_frame_tick(false);
    const uint32_t began = Zv_Vos_TimeGetMs();
    const SDL_TimerID wake = SDL_AddTimer(200, c.wake, m_display.get());
    run({}, false);
    SDL_RemoveTimer(wake);
    EXPECT_EQ(s_log.size(), c.ticks);
    for (size_t i = 0; i < s_times.size(); ++i) {
      EXPECT_GE(s_times[i] - began, 195u) << "tick " << i << " came before anything asked";
      if (i > 0) {
        EXPECT_GE(s_times[i] - s_times[i - 1], 30u) << "ticks keep their pace";
      }
    }
  }
}

TEST_F(EventLoopTest, ALoopWhoseDisplayIsAlreadyQuittingReturnsAtOnce) {
  m_display->set_quit();
  EventLoop loop(*m_display, count_fingers);
  EXPECT_EQ(loop.run(), kzv_ok);
}

}  // namespace
}  // namespace zv::sdl
