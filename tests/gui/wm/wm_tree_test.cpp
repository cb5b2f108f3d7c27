// Windows and their tree, geometry, posting rules, delayed invalidation on a clock the test
// drives, removal, and the slide's positions: the window manager on the test's own thread,
// with real queues and no GUI loop.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/gui/wm_test_support.h"

namespace {

using zv::gui::test::drain;
using zv::gui::test::WmWorld;

constexpr ZvProcessId sys = kzv_app_id_system;
constexpr ZvProcessId app_a = 5;
constexpr ZvProcessId app_b = 6;

// Nothing here runs a message loop, so a test that wants a timer to act advances world.clock and
// then hands the timer's message to process_message itself.
class WmTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    world.open_here();
    for (int i = 0; i < 3; ++i) {
      queues[i] = Zv_Vos_MsgQueueCreate(("wmtq" + std::to_string(i)).c_str(), 40, sizeof(ZvWmMsg));
      ASSERT_GT(queues[i], 0);
    }
    desktop = wm().desktop();
    ASSERT_GT(desktop, 0);
  }
  void TearDown() override {
    // This runs even when SetUp stopped early, so a queue may still be 0 and the result is
    // ignored. The queues go before the fixture's members are destroyed, so the window manager
    // outlives them.
    for (int32_t queue : queues) (void)Zv_Vos_MsgQueueDelete(queue);
  }
  zv::gui::WindowManager& wm() { return world.wm; }
  // The queue argument is an index into queues, not a handle. Parent 0 is replaced by the desktop,
  // so a test that wants create_window to see parent 0 has to call it directly. The result comes
  // back unchecked: a positive handle, or a negative code for a refusal.
  int32_t make(const char* name, ZvWmRect rect, int32_t parent = 0, ZvProcessId owner = sys,
               int queue = 0, bool system = false) {
    return wm().create_window(name, &rect, parent != 0 ? parent : desktop, queues[queue],
                              system, owner);
  }
  // Names in tree pre-order from the desktop.
  std::string order() {
    // The callback captures nothing and so collects into a static string, which lives on across
    // tests and must be emptied first. A space follows each name, which is why the expected
    // strings end in one.
    s_names.clear();
    EXPECT_EQ(wm().for_each_window([](const ZvWmWindow* w) { s_names += std::string(w->name) + " "; }, 1),
              kzv_ok);
    return s_names;
  }
  ZvWmRect screen(int32_t window) {
    ZvWmRect rect{};
    EXPECT_EQ(wm().get_screen_rect(window, &rect, sys), kzv_ok);
    return rect;
  }

  static inline std::string s_names;
  WmWorld world;
  int32_t queues[3] = {};
  int32_t desktop = 0;
};

void expect_rect(const ZvWmRect& r, int x, int y, int w, int h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.w, w);
  EXPECT_EQ(r.h, h);
}

TEST_F(WmTreeTest, RestacksKeepAlwaysOnTopSiblingsAboveOrdinaryOnes) {
  struct Step {
    const char* op;  // "new", "front", "back", "top", "untop"
    // Not read for "new", which appends at the next index whatever the step says.
    int window;      // index into the windows made so far
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* expected;
  };
  // Later names lie higher, and always-on-top siblings form a group above the rest. In the third
  // case w0 w1 w2 becomes w1 w2 w0 when w0 joins the group, then w2 w1 w0, because w1 enters the
  // group at its bottom, under w0.
  const std::vector<Case> cases{
      {"new windows stack upward", {{"new", 0}, {"new", 1}, {"new", 2}}, "Desktop w0 w1 w2 "},
      {"a new window lands below always-on-top",
       {{"new", 0}, {"top", 0}, {"new", 1}, {"new", 2}}, "Desktop w1 w2 w0 "},
      {"becoming always-on-top lands below the others",
       {{"new", 0}, {"new", 1}, {"new", 2}, {"top", 0}, {"top", 1}}, "Desktop w2 w1 w0 "},
      {"back of an always-on-top window stays above ordinary ones",
       {{"new", 0}, {"new", 1}, {"new", 2}, {"top", 1}, {"top", 2}, {"back", 2}},
       "Desktop w0 w2 w1 "},
      {"front of an ordinary window stays below always-on-top",
       {{"new", 0}, {"new", 1}, {"new", 2}, {"top", 2}, {"front", 0}}, "Desktop w1 w0 w2 "},
      {"back and untop", {{"new", 0}, {"new", 1}, {"new", 2}, {"back", 2}, {"top", 1},
                          {"untop", 1}}, "Desktop w2 w0 w1 "},
  };
  // The cases run one after another on this fixture's window manager: each deletes its
  // windows before the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> windows;
    for (const Step& step : c.steps) {
      const std::string op = step.op;
      if (op == "new") {
        const std::string name = "w" + std::to_string(windows.size());
        windows.push_back(make(name.c_str(), {0, 0, 10, 10}));
        ASSERT_GT(windows.back(), 0);
      } else if (op == "front") {
        EXPECT_EQ(wm().restack(windows[step.window], true, sys), kzv_ok);
      } else if (op == "back") {
        EXPECT_EQ(wm().restack(windows[step.window], false, sys), kzv_ok);
      } else {
        EXPECT_EQ(wm().set_always_on_top(windows[step.window], op == "top", sys), kzv_ok);
      }
    }
    EXPECT_EQ(order(), c.expected);
    for (int32_t w : windows) EXPECT_EQ(wm().delete_window(w, sys), kzv_ok);
    // A deleted window stays until it is reaped. The table holds six with the desktop, so three
    // left over would leave room for two, and the next case makes three.
    wm().reap_deleted_windows();
    EXPECT_EQ(order(), "Desktop ");
  }
}

TEST_F(WmTreeTest, ChildrenFollowTheirParentAndAreClippedByIt) {
  const int32_t parent = make("parent", {20, 30, 100, 80});
  const int32_t child = make("child", {90, 70, 40, 40}, parent);
  const int32_t grandchild = make("grand", {5, 5, 10, 10}, child);
  // Positions are relative to the parent and add up down the tree: 20 + 90 = 110 and 30 + 70 = 100
  // for the child, then 5 more each way for the grandchild.
  expect_rect(screen(child), 110, 100, 40, 40);
  expect_rect(screen(grandchild), 115, 105, 10, 10);
  ASSERT_EQ(wm().move_by(parent, 100, 50, sys), kzv_ok);
  expect_rect(screen(parent), 120, 80, 100, 80);
  expect_rect(screen(child), 210, 150, 40, 40);
  expect_rect(screen(grandchild), 215, 155, 10, 10);
  ZvWmRect relative{};
  ASSERT_EQ(wm().get_window_rect(child, &relative, sys), kzv_ok);
  expect_rect(relative, 90, 70, 40, 40);
  // The clip rectangles: the child is cut at its parent's edge (x 220, y 160).
  static ZvWmRect s_clip_child{};
  static ZvWmRect s_clip_grand{};
  (void)wm().for_each_window(
      [](const ZvWmWindow* w) {
        if (std::string(w->name) == "child") s_clip_child = w->data.clipRect;
        if (std::string(w->name) == "grand") s_clip_grand = w->data.clipRect;
      },
      0);
  // The moved parent ends at 220, 160. The child starts at 210, 150, so 10 by 10 of it is left.
  // The grandchild fits whole inside the child's full rectangle, yet is cut to 5 by 5: clipping is
  // inherited from every level above.
  expect_rect(s_clip_child, 210, 150, 10, 10);
  expect_rect(s_clip_grand, 215, 155, 5, 5);
  ASSERT_EQ(wm().move_to(parent, 0, 0, sys), kzv_ok);
  ASSERT_EQ(wm().resize(parent, 348, 250, sys), kzv_ok);
  expect_rect(screen(grandchild), 95, 75, 10, 10);
}

TEST_F(WmTreeTest, TheDesktopCannotBeReadMovedOrDeleted) {
  ZvWmRect rect{1, 2, 3, 4};
  // Reading the desktop answers as an unknown handle does, while setting its rectangle has a
  // different code. Its screen rectangle can still be read, and shows that the refused calls
  // changed nothing.
  EXPECT_EQ(wm().get_window_rect(desktop, &rect, sys), kzv_invalid_handle);
  EXPECT_EQ(wm().set_rect(desktop, &rect, sys), kzv_error);
  EXPECT_EQ(wm().delete_window(desktop, sys), kzv_invalid_handle);
  expect_rect(screen(desktop), 0, 0, 348, 250);
  EXPECT_EQ(wm().get_window_rect(0x4321, &rect, sys), kzv_invalid_handle);
}

TEST_F(WmTreeTest, SixWindowsAtMostAndOneForAnApp) {
  // The helper turns parent 0 into the desktop, so this is an ordinary child of it. The next two
  // calls bypass the helper to see -1 for no parent and -7 for an unknown one.
  EXPECT_GT(make("orphan", {0, 0, 5, 5}, 0), 0);
  const ZvWmRect r{0, 0, 5, 5};
  EXPECT_EQ(wm().create_window("noparent", &r, 0, queues[0], false, sys), -1);
  EXPECT_EQ(wm().create_window("badparent", &r, 0x7777, queues[0], false, sys), -7);
  const int32_t mine = make("appwin", r, 0, app_a, 1);
  EXPECT_GT(mine, 0);
  // The same -2 answers an app's second window and a full table. A refused window takes no slot,
  // or sys4 below would not fit.
  EXPECT_EQ(make("appwin2", r, 0, app_a, 1), -2);
  EXPECT_GT(make("other", r, 0, app_b, 2), 0);
  EXPECT_GT(make("sys3", r), 0);
  EXPECT_GT(make("sys4", r), 0);
  // Desktop, orphan, appwin, other, sys3, sys4: the table is full.
  EXPECT_EQ(make("seventh", r), -2);
  // An app finds its own windows and system windows, not another app's.
  EXPECT_TRUE(wm().is_window(mine, app_a));
  EXPECT_FALSE(wm().is_window(mine, app_b));
  EXPECT_TRUE(wm().is_window(desktop, app_b));
}

TEST_F(WmTreeTest, PostingRulesFollowOwnersAndTheEnabledFlag) {
  const ZvWmRect r{0, 0, 5, 5};
  const int32_t of_a = make("a", r, 0, app_a, 0);
  const int32_t of_b = make("b", r, 0, app_b, 1);
  const int32_t of_system = make("s", r, 0, sys, 2, true);
  const int32_t disabled = make("off", r, 0, sys, 2, true);
  ASSERT_EQ(wm().set_enabled(disabled, false, sys), kzv_ok);
  // Emptied once the windows are set up, so that a case counts its own message and nothing
  // earlier.
  for (int32_t queue : queues) (void)drain(queue);
  struct Case {
    const char* name;
    ZvProcessId sender;
    int32_t target;
    uint32_t kind;
    ZvStatus expected;
    int32_t queue;  // where it arrives, or -1
  };
  const Case cases[] = {
      {"an app to its own window", app_a, of_a, kzv_wm_msg_focus, kzv_ok, 0},
      {"an app to a system window", app_a, of_system, kzv_wm_msg_focus, kzv_ok, 2},
      {"the system to an app's window", sys, of_b, kzv_wm_msg_focus, kzv_ok, 1},
      {"an app to another app's window", app_b, of_a, kzv_wm_msg_focus, kzv_access_denied, -1},
      {"to a disabled window", sys, disabled, kzv_wm_msg_focus, kzv_wrong_state, -1},
      {"close to a disabled window", sys, disabled, kzv_wm_msg_close, kzv_ok, 2},
      {"to no window", sys, 0x5555, kzv_wm_msg_focus, kzv_invalid_handle, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZvWmMsg message{c.kind, static_cast<uint32_t>(c.target), 0, {}, 0};
    EXPECT_EQ(wm().post_message(message, c.sender), c.expected);
    // Every queue is checked, not just the expected one. With -1 no index matches, so all three
    // must be empty after a refusal. Draining also clears them for the next case.
    for (int i = 0; i < 3; ++i) {
      const auto got = drain(queues[i]);
      EXPECT_EQ(got.size(), i == c.queue ? 1u : 0u);
      if (i == c.queue && !got.empty()) {
        EXPECT_EQ(got[0].kind, c.kind);
      }
    }
  }
}

TEST_F(WmTreeTest, DefaultRepliesEchoTheRequestsSequence) {
  const int32_t gui = world.thread.queue();
  (void)drain(gui);
  struct Case {
    uint32_t kind;
    uint32_t touch_kind;
    bool replied;
    uint32_t reply_kind;
  };
  // A touch is told apart by its second data word: kind 1 is answered, kind 4 is not. The call
  // returns kzv_ok either way, so the queue alone shows whether a reply was sent.
  const Case cases[] = {{kzv_wm_msg_draw, 0, true, kzv_wm_msg_draw_done},
                        {kzv_wm_msg_prepaint, 0, true, kzv_wm_msg_prepaint_done},
                        {kzv_wm_msg_touch, 1, true, kzv_wm_msg_input_reply},
                        {kzv_wm_msg_touch, 4, false, 0},
                        {kzv_wm_msg_button, 0, true, kzv_wm_msg_input_reply},
                        {kzv_wm_msg_focus, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The second field is the window the message is for, as in the posting test, so the reply has
    // the two windows exchanged: 0x31 becomes its source and the desktop its target. The copied
    // sequence lets a reply be matched to its request.
    ZvWmMsg request{c.kind, 0x31, static_cast<uint32_t>(desktop), {}, 0xABCD};
    std::memcpy(request.data + 4, &c.touch_kind, 4);
    EXPECT_EQ(wm().ack_message(request), kzv_ok);
    const auto got = drain(gui);
    ASSERT_EQ(got.size(), c.replied ? 1u : 0u);
    if (!c.replied) continue;
    EXPECT_EQ(got[0].kind, c.reply_kind);
    EXPECT_EQ(got[0].source, 0x31u);
    EXPECT_EQ(got[0].target, static_cast<uint32_t>(desktop));
    EXPECT_EQ(got[0].sequence, 0xABCDu);
    EXPECT_EQ(zv::gui::test::word(got[0], 0), 0u);
  }
  const ZvWmMsg button{kzv_wm_msg_button, 0x31, 0, {}, 7};
  EXPECT_EQ(wm().reply_input(button, 2), kzv_ok);
  const auto got = drain(gui);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(zv::gui::test::word(got[0], 0), 2u);
  EXPECT_EQ(got[0].sequence, 7u);
}

TEST_F(WmTreeTest, DelayedInvalidationsMergeWithin15MsAndHold20) {
  struct Case {
    uint32_t second_after_ms;  // the same window and rectangle again, this much later
    int distinct_accepted;     // further distinct invalidations before the 2
  };
  // Twenty entries fit. Both calls ask for 100 ms, so their due times are as far apart as the
  // calls. Up to 15 ms apart they merge into one entry and leave room for 19; at 16 ms they stay
  // two and leave room for 18.
  for (const Case c : {Case{0, 19}, Case{10, 19}, Case{15, 19}, Case{16, 18}}) {
    SCOPED_TRACE(c.second_after_ms);
    const int32_t window = make("d", {0, 0, 100, 100});
    ASSERT_TRUE(wm().set_visible(window, true, sys) == kzv_ok);
    const ZvWmRect same{1, 1, 4, 4};
    ASSERT_EQ(wm().invalidate_window(window, &same, 100, sys), kzv_ok);
    // No timer message is delivered in this test, so moving the clock carries out no entry and the
    // table keeps its count.
    world.clock.advance(c.second_after_ms);
    ASSERT_EQ(wm().invalidate_window(window, &same, 100, sys), kzv_ok);
    for (int i = 0; i < c.distinct_accepted; ++i) {
      // The x values run from 10 to 28 at most, so none of these merges with another or with the
      // rectangles at 1 and 90. The cast is needed because braces reject narrowing from int.
      const ZvWmRect r{static_cast<int16_t>(10 + i), 0, 1, 1};
      ASSERT_EQ(wm().invalidate_window(window, &r, 200, sys), kzv_ok) << i;
    }
    const ZvWmRect last{90, 90, 1, 1};
    EXPECT_EQ(wm().invalidate_window(window, &last, 200, sys), kzv_no_mem);
    // Removing the window frees its entries.
    ASSERT_EQ(wm().delete_window(window, sys), kzv_ok);
    // The cases share one window manager, so entries left behind would have the next case start
    // with a full table.
    wm().reap_deleted_windows();
    world.clock.advance(1000);
  }
}

TEST_F(WmTreeTest, ADelayedInvalidationMakesItsWindowDirtyWhenDue) {
  const int32_t window = make("d", {10, 10, 100, 100});
  ASSERT_EQ(wm().set_visible(window, true, sys), kzv_ok);
  uint8_t dirty = 0;
  const ZvWmRect r{0, 0, 5, 5};
  const ZvWmRect later{0, 0, 6, 6};
  ASSERT_EQ(wm().invalidate_window(window, &later, 80, sys), kzv_ok);
  // The later one was queued first, so this call has to bring the timer forward from 80 ms to 50.
  ASSERT_EQ(wm().invalidate_window(window, &r, 50, sys), kzv_ok);
  // The timer is armed for the earliest entry.
  EXPECT_TRUE(world.delayed_timer.armed.load());
  EXPECT_EQ(world.delayed_timer.last_once_ms.load(), 50u);
  world.clock.advance(49);
  // One millisecond early nothing is due, and the timer is set again for the 1 ms that is left. At
  // 50 ms the first entry is carried out and the timer is set for the other, 80 - 50 = 30 ms away.
  EXPECT_EQ(world.wm.process_message(kzv_msg_timer, 11, 0, nullptr), kzv_ok);
  EXPECT_EQ(world.delayed_timer.last_once_ms.load(), 1u);
  world.clock.advance(1);
  EXPECT_EQ(world.wm.process_message(kzv_msg_timer, 11, 0, nullptr), kzv_ok);
  EXPECT_EQ(world.delayed_timer.last_once_ms.load(), 30u);
  ASSERT_EQ(wm().is_dirty(window, &dirty, sys), kzv_ok);
  EXPECT_EQ(dirty, 1);
  world.clock.advance(30);
  EXPECT_EQ(world.wm.process_message(kzv_msg_timer, 11, 0, nullptr), kzv_ok);
  EXPECT_FALSE(world.delayed_timer.armed.load());
}

TEST_F(WmTreeTest, AnInvalidationPostsOneFrameRequestOnlyToAnEmptyGuiQueue) {
  const int32_t gui = world.thread.queue();
  const int32_t window = make("inv", {0, 0, 50, 50});
  ASSERT_EQ(wm().set_visible(window, true, sys), kzv_ok);
  ZvVosQueueMsg in{};
  while (zv::vos::receive(gui, 0, in) == kzv_ok) {
  }
  const ZvWmRect r{0, 0, 5, 5};
  ASSERT_EQ(wm().invalidate_window(window, &r, 0, sys), kzv_ok);
  // The first request is still waiting, so the queue is not empty and this call adds nothing to
  // it.
  ASSERT_EQ(wm().invalidate_window(window, nullptr, 0, sys), kzv_ok);
  ASSERT_EQ(zv::vos::receive(gui, 0, in), kzv_ok);
  EXPECT_EQ(in.type, 11);
  EXPECT_EQ(in.subtype, 1);
  EXPECT_EQ(zv::vos::receive(gui, 0, in), kzv_queue_empty);
}

TEST_F(WmTreeTest, FocusChangesAreToldAndKeptOnlyWhenTheyChange) {
  const int32_t window = make("focus", {0, 0, 5, 5}, 0, sys, 1);
  (void)drain(queues[1]);
  ASSERT_EQ(wm().set_focus_state(window, 2, sys), kzv_ok);
  ASSERT_EQ(wm().set_focus_state(window, 2, sys), kzv_ok);
  const auto got = drain(queues[1]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, kzv_wm_msg_focus);
  EXPECT_EQ(zv::gui::test::word(got[0], 0), 2u);
  // A disabled window cannot be told, so its state stays.
  ASSERT_EQ(wm().set_enabled(window, false, sys), kzv_ok);
  EXPECT_EQ(wm().set_focus_state(window, 1, sys), kzv_wrong_state);
  ASSERT_EQ(wm().set_enabled(window, true, sys), kzv_ok);
  // This is a change only if the refused call left the state at 2. Had it stored 1, nothing would
  // be sent now and the count below would be 0.
  ASSERT_EQ(wm().set_focus_state(window, 1, sys), kzv_ok);
  EXPECT_EQ(drain(queues[1]).size(), 1u);
}

TEST_F(WmTreeTest, UserDataHoldsAWholePointer) {
  const int32_t window = make("data", {0, 0, 5, 5});
  int anything = 0;
  // A store that kept 32 bits would lose the upper half of this address; the assertion below makes
  // sure there is something in that half to lose.
  const auto pointer = reinterpret_cast<uintptr_t>(&anything);
  ASSERT_GT(pointer, uintptr_t{0xFFFFFFFFu});  // above 32 bits on this platform
  ASSERT_EQ(wm().set_user_data(window, pointer, sys), kzv_ok);
  uintptr_t back = 0;
  ASSERT_EQ(wm().get_user_data(window, &back, sys), kzv_ok);
  EXPECT_EQ(back, pointer);
}

TEST_F(WmTreeTest, TimingMarksStartAMeasurementAndKeepTheFirstTimeOfEachEvent) {
  uint32_t marks[14] = {};
  wm().mark_time(0);
  wm().mark_time(3);  // a wake request copies the gesture's mark into mark 1
  // With false the marks stay for later reads. With true, as below, they are handed out once more
  // and then cleared, which is why the read after that finds zeros.
  wm().read_timing_marks(marks, false);
  EXPECT_NE(marks[0], 0u);
  EXPECT_EQ(marks[1], marks[0]);
  EXPECT_NE(marks[3], 0u);
  const uint32_t first = marks[3];
  wm().mark_time(3);
  wm().read_timing_marks(marks, true);
  EXPECT_EQ(marks[3], first);
  wm().read_timing_marks(marks, false);
  for (uint32_t mark : marks) EXPECT_EQ(mark, 0u);
  // A button press with no measurement under way starts one: the earlier marks go.
  wm().mark_time(9);
  wm().mark_time(6);
  wm().read_timing_marks(marks, false);
  EXPECT_EQ(marks[9], 0u);
  EXPECT_NE(marks[6], 0u);
}

TEST_F(WmTreeTest, ADeletedWindowIsStillAWindowUntilReapedThenItsOwnerHearsClose) {
  const int32_t window = make("gone", {0, 0, 10, 10}, 0, sys, 1);
  (void)drain(queues[1]);
  // Deleting leaves the handle valid and the owner's queue silent. The reap is what takes the
  // window out of the tree and posts close to the queue the window was made with.
  ASSERT_EQ(wm().delete_window(window, sys), kzv_ok);
  EXPECT_TRUE(wm().is_window(window, sys));
  EXPECT_TRUE(drain(queues[1]).empty());
  wm().reap_deleted_windows();
  EXPECT_FALSE(wm().is_window(window, sys));
  const auto got = drain(queues[1]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, kzv_wm_msg_close);
  EXPECT_EQ(order(), "Desktop ");
}

// The easing curve solved independently (Newton's method in double): y at time fraction t.
double expected_y(double t) {
  // x and y form a cubic Bezier curve in u with control points (0.5, 0) and (0.2, 1), hence 3 *
  // 0.5 = 1.5 and 3 * 0.2 = 0.6. The loop finds the u whose x is t. For t = 0.5 that is about
  // 0.67, where y is about 0.75: half the time covers three quarters of the way.
  const auto x = [](double u) { return 1.5 * u * (1 - u) * (1 - u) + 0.6 * u * u * (1 - u) + u * u * u; };
  // The derivative of x, which is above zero for every u, so the loop cannot divide by zero and
  // there is a single root to find.
  const auto dx = [](double u) {
    return 1.5 * (1 - u) * (1 - u) - 3.0 * u * (1 - u) + 1.2 * u * (1 - u) - 0.6 * u * u + 3 * u * u;
  };
  double u = t;
  for (int i = 0; i < 50; ++i) u -= (x(u) - t) / dx(u);
  return 3 * u * u * (1 - u) + u * u * u;
}

TEST_F(WmTreeTest, ASlideOf500MsGoesDownInAboutTwentyEasedStepsThenNotifies) {
  const int32_t window = make("slide", {0, 0, 348, 250}, 0, sys, 1);
  ASSERT_EQ(wm().slide_window(window, 500, sys), kzv_ok);
  EXPECT_EQ(world.slide_timer.last_period_code.load(), 9u);
  // A second slide while one runs is ignored.
  EXPECT_EQ(wm().slide_window(window, 100, sys), kzv_ok);
  (void)drain(queues[1]);
  std::vector<int> ys;
  // The limit of 40 ends the loop even if the timer stays armed; the slide itself takes 500 / 25 =
  // 20 steps.
  for (int step = 1; step <= 40 && world.slide_timer.armed.load(); ++step) {
    world.clock.advance(25);
    EXPECT_EQ(world.wm.process_message(kzv_msg_timer, 73, 0, nullptr), kzv_ok);
    const int y = screen(window).y;
    ys.push_back(y);
    const double t = step * 25 / 500.0;
    // The last step, t = 1, is left out of the curve check and must be exactly 250 below. The
    // others may be one pixel off, since the expected value is rounded down from a floating-point
    // solution.
    if (t <= 0.9999) {
      EXPECT_NEAR(y, std::floor(expected_y(t) * 250), 1.0) << "step " << step;
    }
  }
  ASSERT_EQ(ys.size(), 20u);
  EXPECT_EQ(ys.back(), 250);
  // Slowly at first, fastest in the middle.
  EXPECT_LT(ys[0], 5);
  // Index k stands for the move from ys[k] to ys[k + 1], and on a tie the earlier move stays.
  int fastest = 0;
  for (size_t i = 1; i < ys.size(); ++i) {
    if (ys[i] - ys[i - 1] > ys[fastest + 1] - ys[fastest]) fastest = static_cast<int>(i - 1);
  }
  EXPECT_GE(fastest, 5);
  EXPECT_LE(fastest, 14);
  ZvVosQueueMsg notice{};
  bool finished = false;
  // The whole queue is searched, because the notice need not be the first message in it.
  while (zv::vos::receive(queues[1], 0, notice) == kzv_ok) {
    finished = finished || (notice.type == kzv_msg_wm && notice.subtype == 11 &&
                            notice.payload_length == 0);
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(wm().slide_window(0, 500, sys), kzv_invalid_param);
  // The first slide has to be over for this to show: while one runs, a further call is ignored and
  // returns kzv_ok.
  world.slide_timer.refuse_start = true;
  EXPECT_EQ(wm().slide_window(window, 500, sys), kzv_error);
}

TEST_F(WmTreeTest, SurfacesAlphaAndBlendRules) {
  const int32_t window = make("surf", {0, 0, 100, 50});
  EXPECT_EQ(wm().set_alpha(window, 128, sys), kzv_invalid_param);  // no surface
  // The window is 100 by 50, so this surface is too narrow. The one called odd is large enough and
  // is refused for its third argument, and 999 is no surface at all.
  const int32_t small = world.accel.add_surface(50, 50, 0x40);
  const int32_t opaque = world.accel.add_surface(100, 50, 0x10);
  const int32_t alpha = world.accel.add_surface(128, 64, 0x40);
  const int32_t odd = world.accel.add_surface(128, 64, 0x06);
  EXPECT_EQ(wm().set_surface(window, small, sys), kzv_invalid_param);
  EXPECT_EQ(wm().set_surface(window, odd, sys), kzv_invalid_param);
  EXPECT_EQ(wm().set_surface(window, 999, sys), kzv_invalid_param);
  // 9 is neither of the two answers, so a getter that wrote nothing would be noticed.
  uint8_t blend = 9;
  ASSERT_EQ(wm().set_surface(window, opaque, sys), kzv_ok);
  ASSERT_EQ(wm().get_blend(window, &blend, sys), kzv_ok);
  EXPECT_EQ(blend, 0);
  // Blending follows the surface: attaching this one turns it on, where the one before turned it
  // off, and set_blend may not turn it off again while it is attached.
  ASSERT_EQ(wm().set_surface(window, alpha, sys), kzv_ok);
  ASSERT_EQ(wm().get_blend(window, &blend, sys), kzv_ok);
  EXPECT_EQ(blend, 1);
  EXPECT_EQ(wm().set_blend(window, false, sys), kzv_invalid_param);
  EXPECT_EQ(wm().set_alpha(window, 128, sys), kzv_ok);
  EXPECT_EQ(wm().get_surface(window, sys), alpha);
  // Growing past the surface is refused.
  const ZvWmRect big{0, 0, 200, 50};
  EXPECT_EQ(wm().set_rect(window, &big, sys), kzv_invalid_param);
  // Detaching the surface also puts alpha back from 128 to 255.
  ASSERT_EQ(wm().set_surface(window, 0, sys), kzv_ok);
  uint8_t a = 0;
  ASSERT_EQ(wm().get_alpha(window, &a, sys), kzv_ok);
  EXPECT_EQ(a, 255);
  EXPECT_EQ(wm().get_surface(0x999, sys), -7);
}

}  // namespace
