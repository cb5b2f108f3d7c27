// Input routing with windows the test lays out and that answer as it says: touch sequences to
// each window's messages (capture, monitor, cancel, clamping, system swipes), button events to
// the windows in top-down order with their captures, and the touch record's merging.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gui/input/input_router.h"

namespace {

using zv::gui::InputRouter;
using zv::gui::WindowManager;

// Window handles. None is 0, because the router reports 0 when no window holds the touch or a
// button.
constexpr int32_t desktop = 1;
constexpr int32_t app = 2;
constexpr int32_t overlay = 3;

// One message as a window received it, reduced to what the tests compare. Touch kinds are 1 for
// down, 4 for move, 2 for up, 32 for a cancelled up and 1024 for a cancel; button events and
// cancels have x and y at 0.
struct Seen {
  int32_t window;
  uint32_t kind;  // touch kind, or the button code
  int32_t x;
  int32_t y;
  bool operator==(const Seen&) const = default;
};

// Lets the test framework print readable entries when two logs differ.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.window << "," << s.kind << "," << s.x << "," << s.y << "}";
}

// A touch message holds x and y as 16-bit values followed by a 32-bit kind at offset 4; other
// messages hold the button code in their first 32 bits. memcpy reads them whatever their alignment
// in the data.
Seen seen_of(int32_t window, const ZvWmMsg& message) {
  int16_t x = 0, y = 0;
  uint32_t word = 0;
  if (message.kind == kzv_wm_msg_touch) {
    std::memcpy(&x, message.data, 2);
    std::memcpy(&y, message.data + 2, 2);
    std::memcpy(&word, message.data + 4, 4);
  } else {
    std::memcpy(&word, message.data, 4);
  }
  return Seen{window, word, x, y};
}

// Windows whose replies the test sets. A reply of 1 takes the event, 2 watches the touch without
// taking it, and 0, which is also the reply of a window not listed, refuses it. Requests and posts
// go into one log, so a test checks the order across both.
class FakeWindows final : public zv::gui::InputWindows {
 public:
  size_t targets(std::array<WindowManager::InputTarget, kzv_wm_max_windows>& out) override {
    size_t n = 0;
    for (const auto& t : shown) out[n++] = t;
    return n;
  }
  ZvWmRect desktop_rect() override { return ZvWmRect{0, 0, 348, 250}; }
  // The message is logged before the window is found to be gone, so the log shows attempts as well
  // as deliveries. A gone window leaves out_value unwritten, and the router must go by the status.
  ZvStatus request(int32_t window, ZvWmMsg& message, uint32_t* out_value) override {
    log.push_back(seen_of(window, message));
    if (gone.count(window) != 0) return kzv_invalid_handle;
    if (out_value != nullptr) *out_value = answers.count(window) != 0 ? answers[window] : 0;
    return kzv_ok;
  }
  ZvStatus post(int32_t window, const ZvWmMsg& message) override {
    log.push_back(seen_of(window, message));
    return kzv_ok;
  }
  bool display_off() override { return off; }
  bool touch_enabled() override { return true; }
  bool touch_pending() override { return false; }
  void clear_touch_pending() override {}
  void wake(uint16_t subtype) override { wakes.push_back(subtype); }
  void mark_time(uint32_t) override {}

  // Top-down order, as the router asks them. The overlay covers just the top 60 rows, so a touch
  // at y = 100 goes past it to the app.
  std::vector<WindowManager::InputTarget> shown{{overlay, {0, 0, 348, 60}},
                                                {app, {0, 0, 348, 250}},
                                                {desktop, {0, 0, 348, 250}}};
  std::map<int32_t, uint32_t> answers{{desktop, 1}, {app, 1}};
  std::map<int32_t, bool> gone;
  std::vector<Seen> log;
  std::vector<uint16_t> wakes;
  bool off = false;
};

struct Swipe {
  uint16_t subtype;
  int32_t x;
  int32_t y;
  bool operator==(const Swipe&) const = default;
};

class FakeServices final : public zv::gui::InputServices {
 public:
  void connect_drivers() override {}
  uint32_t now_ms() override { return 77; }
  void user_touched() override {}
  void button_pressed() override {}
  void touched() override { ++touches; }
  void large_object() override {}
  void quickview() override {}
  void wrist_up() override {}
  void wrist_down() override {}
  void double_tap() override {}
  int32_t switcher_queue() override { return 40; }
  ZvStatus post_swipe(int32_t, uint16_t subtype, int32_t x, int32_t y) override {
    swipes.push_back({subtype, x, y});
    return kzv_ok;
  }
  int touches = 0;
  std::vector<Swipe> swipes;
};

// The sample's kind bits. They share one flags byte with the finger number, so the two are
// combined with OR and separated again by kzv_touch_sample_mask.
enum Kind : uint8_t {
  Down = kzv_touch_sample_down,
  Move = kzv_touch_sample_move,
  Up = kzv_touch_sample_up
};

struct Touch {
  Kind kind;
  int x;
  int y;
  uint8_t finger = 23;
};

class InputRouterTest : public testing::Test {
 protected:
  // Each touch recorded and routed as its own frame.
  void touch(std::initializer_list<Touch> touches) {
    for (const Touch& t : touches) {
      record(t);
      router.route_touches();
    }
  }
  void record(const Touch& t) {
    const ZvTouchSample sample{0, static_cast<uint8_t>(t.kind | t.finger),
                               static_cast<uint16_t>(t.x), static_cast<uint16_t>(t.y)};
    ASSERT_EQ(router.touch_callback(&sample, 0, 0, 5), kzv_ok);
  }

  FakeWindows windows;
  FakeServices services;
  InputRouter router{windows, services};
};

// The cases share one router, so each sequence ends with an up, and the checks for no capture and
// no monitor at the end show that nothing leaks into the next case. Each sample is routed as its
// own frame, which keeps merging out of the expected logs. In the last case the later point, 40
// across and 50 down from the start, does not turn the drag into a swipe either.
TEST_F(InputRouterTest, TouchSequencesReachTheirWindows) {
  struct Case {
    const char* name;
    std::map<int32_t, uint32_t> answers;
    std::vector<Touch> touches;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"the app under the finger takes it",
       {{app, 1}, {desktop, 1}},
       {{Down, 100, 100}, {Move, 110, 120}, {Up, 110, 130}},
       {{app, 1, 100, 100}, {app, 4, 110, 120}, {app, 2, 110, 130}}},
      {"a window that only watches sees the touch before the capture",
       {{overlay, 2}, {app, 1}},
       {{Down, 10, 10}, {Move, 12, 10}, {Up, 12, 10}},
       {{overlay, 1, 10, 10}, {app, 1, 10, 10}, {overlay, 4, 12, 10}, {app, 4, 12, 10},
        {overlay, 2, 12, 10}, {app, 2, 12, 10}}},
      {"outside the overlay only the app is asked; a down that no app takes goes to the desktop",
       {{overlay, 1}, {app, 0}, {desktop, 1}},
       {{Down, 100, 200}, {Up, 100, 200}},
       {{app, 1, 100, 200}, {desktop, 1, 100, 200}, {desktop, 2, 100, 200}}},
      {"points off the screen are clamped to it",
       {{app, 1}},
       {{Down, 400, 300}, {Up, 500, 1000}},
       {{app, 1, 347, 249}, {app, 2, 347, 249}}},
      {"moves of another finger are ignored",
       {{app, 1}},
       {{Down, 100, 100}, {Move, 150, 150, 4}, {Up, 100, 100}},
       {{app, 1, 100, 100}, {app, 2, 100, 100}}},
      {"a downward drag from the top strip ends as a cancelled up",
       {{app, 1}},
       {{Down, 100, 10}, {Move, 100, 36}, {Up, 100, 40}},
       {{overlay, 1, 100, 10}, {app, 1, 100, 10}, {app, 4, 100, 36}, {app, 32, 100, 40}}},
      {"a mostly sideways drag from the top strip is an ordinary touch",
       {{app, 1}},
       {{Down, 100, 10}, {Move, 140, 36}, {Move, 140, 60}, {Up, 140, 60}},
       {{overlay, 1, 100, 10}, {app, 1, 100, 10}, {app, 4, 140, 36}, {app, 4, 140, 60},
        {app, 2, 140, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows.log.clear();
    windows.answers = c.answers;
    for (const Touch& t : c.touches) touch({t});
    EXPECT_EQ(windows.log, c.expected);
    EXPECT_EQ(router.touch_capture(), 0);
    EXPECT_EQ(router.touch_monitor(), 0);
  }
}

// A swipe has to start in the strip, whose first column is 52 and whose last row is 25, and to
// move down by more than 25 pixels: from y = 10 the row 36 is enough and 35 is not. It is posted
// with subtype 2 when a move crosses that distance and 3 when the up does, at that sample's
// position. The first case moves on to y = 80 without a second swipe.
TEST_F(InputRouterTest, OneSystemSwipePerDragAndOnlyFromTheTopStrip) {
  struct Case {
    std::vector<Touch> touches;
    std::vector<Swipe> swipes;
  };
  const Case cases[] = {
      {{{Down, 100, 10}, {Move, 100, 36}, {Move, 100, 80}, {Up, 100, 90}}, {{2, 100, 36}}},
      {{{Down, 100, 10}, {Up, 100, 40}}, {{3, 100, 40}}},
      {{{Down, 52, 25}, {Move, 52, 51}, {Up, 52, 51}}, {{2, 52, 51}}},
      {{{Down, 100, 10}, {Move, 100, 35}, {Up, 100, 35}}, {}},  // 25 px is not enough
      {{{Down, 51, 10}, {Move, 51, 60}, {Up, 51, 60}}, {}},     // left of the strip
      {{{Down, 296, 10}, {Move, 296, 60}, {Up, 296, 60}}, {}},  // right of it
      {{{Down, 100, 26}, {Move, 100, 80}, {Up, 100, 80}}, {}},  // below it
      {{{Down, 100, 10}, {Move, 130, 36}, {Up, 130, 36}}, {}},  // mostly sideways
  };
  for (const Case& c : cases) {
    services.swipes.clear();
    for (const Touch& t : c.touches) touch({t});
    EXPECT_EQ(services.swipes, c.swipes) << "from " << c.touches[0].x << "," << c.touches[0].y;
  }
}

TEST_F(InputRouterTest, NoTouchReachesAWindowWhileTheDisplayIsOff) {
  windows.off = true;
  touch({{Down, 100, 100}, {Up, 100, 100}});
  EXPECT_TRUE(windows.log.empty());
  EXPECT_TRUE(windows.wakes.empty());
  EXPECT_EQ(services.touches, 2);  // the idle policy hears of each
}

// The overlay watches and the app captures, so both believe a touch is going on and both need the
// cancel, the capture first. The reset also forgets the finger; otherwise its later samples would
// reach windows that were told the touch had ended.
TEST_F(InputRouterTest, DisplayOffCancelsTheTouchOfTheCaptureAndTheMonitor) {
  windows.answers = {{overlay, 2}, {app, 1}};
  touch({{Down, 10, 10}});
  windows.log.clear();
  router.reset_touch();
  EXPECT_EQ(windows.log, (std::vector<Seen>{{app, 1024, 0, 0}, {overlay, 1024, 0, 0}}));
  // The finger's later moves and up reach nobody.
  windows.log.clear();
  touch({{Move, 12, 12}, {Up, 12, 12}});
  EXPECT_TRUE(windows.log.empty());
}

// Watching lasts for one touch. The overlay is asked again at the second down, refuses, and so
// does not see the move that follows.
TEST_F(InputRouterTest, TheMonitorOfOneTouchDoesNotSeeTheNextOne) {
  windows.answers = {{overlay, 2}, {app, 1}};
  touch({{Down, 10, 10}, {Up, 10, 10}});
  windows.answers = {{overlay, 0}, {app, 1}};
  windows.log.clear();
  touch({{Down, 10, 10}, {Move, 20, 10}});
  EXPECT_EQ(windows.log, (std::vector<Seen>{{overlay, 1, 10, 10}, {app, 1, 10, 10},
                                            {app, 4, 20, 10}}));
}

// The desktop would accept the touch, but it is not offered the place of a window that has just
// gone: the capture stays 0, and the up is dropped.
TEST_F(InputRouterTest, AWindowGoneAtTheDownLeavesTheTouchWithoutCapture) {
  windows.gone[app] = true;
  touch({{Down, 100, 100}});
  EXPECT_EQ(router.touch_capture(), 0);
  windows.log.clear();
  touch({{Up, 100, 100}});
  EXPECT_TRUE(windows.log.empty());
}

TEST_F(InputRouterTest, ButtonEventsGoTopDownAndTheReleaseReachesThePressCapture) {
  // The app does not take button 1: the desktop captures the press. The app takes the
  // release, and the desktop, which took the press, hears of it too.
  windows.answers = {{overlay, 0}, {app, 0}, {desktop, 1}};
  ASSERT_EQ(router.button_callback(1 | kzv_wm_button_press), 0);
  router.route_buttons();
  EXPECT_EQ(router.button_capture(1), desktop);
  // Button n is held in bit n + 1, so button 1 gives 4.
  EXPECT_EQ(router.button_mask(), 1u << 2);
  windows.answers = {{overlay, 0}, {app, 1}, {desktop, 1}};
  windows.log.clear();
  ASSERT_EQ(router.button_callback(1 | kzv_wm_button_release), 0);
  router.route_buttons();
  // The code 0x41 is the release flag 0x40 plus button 1. The app takes the release, which ends
  // the top-down round, and the desktop is told separately because it holds the press; without
  // that it would believe the button is still down.
  EXPECT_EQ(windows.log, (std::vector<Seen>{{overlay, 0x41, 0, 0}, {app, 0x41, 0, 0},
                                            {desktop, 0x41, 0, 0}}));
  EXPECT_EQ(router.button_capture(1), 0);
  EXPECT_EQ(router.button_mask(), 0u);
}

TEST_F(InputRouterTest, PressAndReleaseBeforeAFrameAreRoutedInOrderInThatFrame) {
  ASSERT_EQ(router.button_callback(2 | kzv_wm_button_release), 0);
  ASSERT_EQ(router.button_callback(2 | kzv_wm_button_press), 0);
  EXPECT_EQ(windows.wakes, (std::vector<uint16_t>{3}));  // one wake-up for the first event
  windows.answers = {{overlay, 1}};
  router.route_buttons();
  // Routing starts with the first event recorded and follows the cycle.
  EXPECT_EQ(windows.log, (std::vector<Seen>{{overlay, 0x42, 0, 0}, {overlay, 0x0A, 0, 0}}));
  EXPECT_FALSE(router.buttons_pending());
}

TEST_F(InputRouterTest, ButtonMaskTracksHeldButtonsAndChords) {
  windows.answers = {{desktop, 1}};
  ASSERT_EQ(router.button_callback(0 | kzv_wm_button_press), 0);
  ASSERT_EQ(router.button_callback(2 | kzv_wm_button_press), 0);
  // Buttons 0 and 2 set bits 1 and 3, and bit 0 is added while more than one button is held,
  // giving 11. The mask is already up to date here, before route_buttons has run.
  EXPECT_EQ(router.button_mask(), (1u << 1) | (1u << 3) | 1u);
  router.route_buttons();
  ASSERT_EQ(router.button_callback(0 | kzv_wm_button_release), 0);
  ASSERT_EQ(router.button_callback(2 | kzv_wm_button_release), 0);
  router.route_buttons();
  EXPECT_EQ(router.button_mask(), 0u);
}

// The record has room for two entries, so each new sample extends, replaces or restarts what is
// there. Down, move, up keeps the down and overwrites the move, since a window must see both ends
// of a touch. The tracked finger is carried from sample to sample and therefore starts at
// no_finger in each case.
TEST(MergeTouch, SamplesMergeIntoAtMostTwoEntries) {
  struct Case {
    const char* name;
    std::vector<Kind> kinds;
    std::vector<Kind> entries;
  };
  const Case cases[] = {
      {"a burst of moves collapses", {Move, Move, Move}, {Move}},
      {"down then moves keep the down", {Down, Move, Move}, {Down, Move}},
      {"a down then an up between two frames are both kept", {Down, Up}, {Down, Up}},
      {"an up after a down and a move replaces the move", {Down, Move, Up}, {Down, Up}},
      {"a move after an up becomes a down", {Up, Move}, {Up, Down}},
      {"a down after a move ends the move as an up", {Move, Down}, {Up, Down}},
      {"a new down after a down and a move starts over", {Down, Move, Down}, {Down}},
      {"an up replaces the move before it; a down follows", {Move, Up, Down}, {Up, Down}},
      {"down, down keeps the latest", {Down, Down}, {Down}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZvWmTouchRecord record{};
    uint8_t tracked = zv::gui::no_finger;
    for (Kind kind : c.kinds) {
      const ZvTouchSample sample{0, static_cast<uint8_t>(kind | 1), 5, 5};
      (void)zv::gui::merge_touch(record, tracked, &sample, 0, 0, 1);
    }
    std::vector<Kind> got;
    for (uint8_t i = 0; i < record.count; ++i) {
      // Masking strips the finger number 1 that was combined into the flags, leaving the kind to
      // compare.
      got.push_back(static_cast<Kind>(record.entries[i].sample.flags & kzv_touch_sample_mask));
    }
    EXPECT_EQ(got, c.entries);
  }
}

}  // namespace
