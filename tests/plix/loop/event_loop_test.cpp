// The library's event loop run by a fake app framework on a real offscreen display: the
// start, request codes, element timers, frame wake-ups, the pass's resets, the guard for calls
// from outside, closing views and the exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/loop/event_loop.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/tree_queries.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_loader.h"
#include "plix/viewload/view_runtime.h"
#include "plix/viewload/view_stack.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

constexpr const char* main_view =
    "<svg id='root' width='64' height='48' viewport-fill='black'><rect id='r' x='0' y='0' "
    "width='8' height='8'/></svg>";

// The part after the last slash. Without a slash rfind gives npos, which wraps to 0 when 1 is
// added, so the whole path comes back, as for "no widget.defs".
std::string name_of(const svgml* view) {
  const std::string path = view->mem->path;
  return path.substr(path.rfind('/') + 1);
}

// Runs the loop with a frozen clock and records the events as text lines in m_log, which the tests
// then search or compare. The callbacks are plain function pointers without captures, so they
// reach the running test through s_current.
class PlixLoopTest : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    s_current = this;
    // Starts from the hooks already in place and replaces just the input delivery, so the rest of
    // the dispatch keeps its behaviour.
    DispatchHooks hooks = dispatch_hooks();
    hooks.deliver_input = [](svgml* view, ElementOffset, uint32_t, uint32_t, int32_t code,
                             intptr_t, intptr_t, void*, int) -> int {
      s_current->m_log.push_back("input " + std::to_string(code) + " " + name_of(view));
      // The line is logged before the test's own reaction runs, so events that the reaction causes
      // come later in the log.
      if (s_current->m_on_input) s_current->m_on_input(view, code);
      return 0;
    };
    set_dispatch_hooks(hooks);
    // Time moves only when a test changes this value, so due times can be compared exactly.
    m_context->frozen_clock = 10000;
  }
  // The pointer is cleared last because the input hook and app_handler dereference it, and events
  // may still arrive while the harness shuts down.
  void TearDown() override {
    RenderHarness::TearDown();
    s_current = nullptr;
  }

  // Logs code, view name, length, argument and data in this order. The data pointer is printed as
  // an unsigned decimal, so tests can pass small numbers as data and find them again in the line.
  static int app_handler(svgml* view, ElementOffset, void*, uint32_t, uint32_t, int32_t code,
                         intptr_t length, intptr_t argument, void* data) {
    s_current->m_log.push_back("app " + std::to_string(code) + " " + name_of(view) + " " +
                               std::to_string(length) + " " + std::to_string(argument) + " " +
                               std::to_string(reinterpret_cast<uintptr_t>(data)));
    return 0;
  }

  int start_main() {
    write("widgets.defs", "<symbol id='s'><rect/></symbol>");
    write("main.gui", main_view);
    // Kept in a named string so that the pointer from c_str() stays valid throughout the start
    // call.
    const std::string defs = device("widgets.defs");
    return start_paths(defs.c_str(), {device("main.gui")}, app_handler);
  }

  // Runs a function inside the loop, as the app framework does.
  template <typename F>
  int in_loop(F&& f) {
    // The glue takes a captureless callback, so the callable is reached through a static, one for
    // each type F. It points to the caller's object and is valid only during this call; a nested
    // call with the same F would replace it.
    static F* s_f = nullptr;
    s_f = &f;
    return glue().call_in_loop(
        [](PlixContext* context, int64_t time, void*) { return (*s_f)(context, time); }, nullptr);
  }

  // The pointers lead into the glue's own timer table, so use them before anything changes that
  // table.
  std::vector<const PlixGlueTimer*> glue_timers(PlixGlueTimerCallback callback) const {
    std::vector<const PlixGlueTimer*> found;
    for (const PlixGlueTimer& t : m_app.glue.timers) {
      if (t.callback == callback) found.push_back(&t);
    }
    return found;
  }
  PlixLoop& loop() { return *m_context->loop; }
  // Compares whole lines; a line with a different data value or trailing field does not match.
  bool logged(const std::string& line) const {
    return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
  }

  std::vector<std::string> m_log;
  // Optional reaction of a test to an input event, run inside the delivery itself; it lets a test
  // call back into the loop in the middle of a reset.
  std::function<void(svgml*, int32_t)> m_on_input;
  static inline PlixLoopTest* s_current = nullptr;
};

// The definitions are loaded first and so end up at the bottom of the list, with the main view
// above them. Both get their load event 35, but only the main view is shown and takes input.
TEST_F(PlixLoopTest, StartLoadsTheDefinitionsAndTheMainViewAndPaints) {
  ASSERT_EQ(start_main(), 0);
  svgml* bottom = m_context->view_list;
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(name_of(bottom), "widgets.defs");
  EXPECT_EQ(bottom->creation_flags & 0xFF, 0x4Bu);
  svgml* main = top();
  ASSERT_NE(main, bottom);
  EXPECT_EQ(name_of(main), "main.gui");
  EXPECT_EQ(main->creation_flags & 0xFF, 0x5u);
  EXPECT_EQ(main->down, bottom);
  EXPECT_NE(main->state & view_shown, 0u);
  EXPECT_EQ(loop().input_view, main);
  EXPECT_TRUE(logged("input 35 widgets.defs"));
  EXPECT_TRUE(logged("input 35 main.gui"));
  EXPECT_EQ(m_app.glue.callbacks.paint, loop_on_paint);
  EXPECT_EQ(m_app.glue.callbacks.request, loop_on_request);
  EXPECT_EQ(m_app.glue.callbacks.exit, loop_on_exit);
  EXPECT_NE(graphics(), nullptr);
  EXPECT_NE(display(), nullptr);
  EXPECT_EQ(loop().frame_counter, 1u);  // the first paint
  EXPECT_EQ(loop().flags & 1u, 0u);
  // Until a pointer event arrives, the position holds the lowest int32_t value.
  EXPECT_EQ(loop().pointer_x, static_cast<int32_t>(0x80000000u));
}

// A missing file is reported to the application as event 48 and does not stop the start. With no
// definitions path given, the bottom of the list is still occupied, by a view named "no
// widget.defs", so the main view has something below it.
TEST_F(PlixLoopTest, AViewThatCannotBeReadIsAnErrorEventAndTheStartGoesOn) {
  write("main.gui", main_view);
  ASSERT_EQ(start_paths(nullptr, {device("missing.gui"), device("main.gui")}, app_handler), 0);
  // Matches only the beginning of the line, since the remaining fields are not part of what is
  // checked here.
  EXPECT_TRUE(std::any_of(m_log.begin(), m_log.end(), [](const std::string& line) {
    return line.rfind("app 48 missing.gui", 0) == 0;
  }));
  EXPECT_EQ(name_of(m_context->view_list), "no widget.defs");
  EXPECT_EQ(name_of(top()), "main.gui");
}

// Unlike a missing file, a path that no view can be created for, here because of its control
// character, makes the whole start return 2.
TEST_F(PlixLoopTest, AViewThatCannotBeCreatedEndsTheStart) {
  EXPECT_EQ(start_paths(nullptr, {std::string("bad\x01path.gui")}, app_handler), 2);
  EXPECT_EQ(loop().flags & 1u, 0u);
}

TEST_F(PlixLoopTest, RequestsRefreshRedrawAndSignal) {
  ASSERT_EQ(start_main(), 0);
  // The start has already logged load events; without this, the checks below could match those
  // lines.
  m_log.clear();
  // The start has made repaint requests of its own, so the redraw is measured as one more than
  // this count.
  const size_t repaints = m_wm.requests.size();
  EXPECT_EQ(glue().deliver_request(request_redraw), 0);
  EXPECT_EQ(m_wm.requests.size(), repaints + 1);
  EXPECT_EQ(glue().deliver_request(request_refresh), 0);
  EXPECT_TRUE(logged("input 37 main.gui"));
  m_log.clear();
  EXPECT_EQ(glue().deliver_request(49), 0);
  // Every view gets it, top first, with its position; the definitions view's handler ignores it.
  EXPECT_EQ(m_log, (std::vector<std::string>{"app 49 main.gui 49 0 0"}));
}

// The codes differ in two ways: 1 closes the views above the main one, while 2 and 5 keep them,
// and only 5 marks the reloaded views as coming from the cache.
TEST_F(PlixLoopTest, ReloadRequestsReadTheViewsAgain) {
  struct Case {
    int code;
    bool from_cache;
    bool extra_closed;
  };
  for (const Case c : {Case{1, false, true}, Case{2, false, false}, Case{5, true, false}}) {
    SCOPED_TRACE(c.code);
    // Each code needs a fresh context, so the fixture is torn down and set up again by hand. The
    // framework's own SetUp and TearDown still frame the loop, which keeps the calls paired.
    TearDown();
    SetUp();
    ASSERT_EQ(start_main(), 0);
    write("extra.gui", main_view);
    ASSERT_EQ(in_loop([&](PlixContext*, int64_t) {
                return load_view_relative(top(), nullptr, nullptr, nullptr,
                                          device("extra.gui").c_str(), 0);
              }),
              0);
    ASSERT_EQ(name_of(top()), "extra.gui");
    m_log.clear();
    EXPECT_EQ(glue().deliver_request(c.code), 0);
    EXPECT_TRUE(logged("input 36 main.gui"));
    // The data is 0x80000000, written in decimal by app_handler.
    EXPECT_TRUE(logged("app 34 main.gui 0 0 2147483648"));
    EXPECT_TRUE(logged("input 35 main.gui"));
    EXPECT_EQ(name_of(top()), c.extra_closed ? "main.gui" : "extra.gui");
    EXPECT_EQ((top()->creation_flags & create_from_cache) != 0, c.from_cache);
  }
}

TEST_F(PlixLoopTest, AReloadHookThatTakesTheRequestKeepsTheViews) {
  ASSERT_EQ(start_main(), 0);
  // Static because the hook has no captures. They outlive the test, so the list is emptied before
  // use.
  static std::vector<int> s_asked;
  static int s_answer = 0;
  s_asked.clear();
  ASSERT_EQ(context_set_reload_hook(m_context, [](PlixContext*, int code) {
              s_asked.push_back(code);
              return s_answer;
            }),
            0);
  // The answer 1 comes first: it leaves the views untouched, so the second round starts from the
  // same state and shows that 0 lets the reload through.
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    s_answer = answer;
    m_log.clear();
    EXPECT_EQ(glue().deliver_request(2), 0);
    // Taken: nothing is unloaded nor read; left: the views are read again.
    EXPECT_EQ(logged("input 36 main.gui"), answer == 0);
    EXPECT_EQ(logged("input 35 main.gui"), answer == 0);
  }
  // Only the reloads ask it.
  EXPECT_EQ(glue().deliver_request(request_redraw), 0);
  // Two entries for the two reload requests; the redraw sent just before must not add a third.
  EXPECT_EQ(s_asked, (std::vector<int>{2, 2}));
}

// Each timer gets different data, because setting one again with the same view, element and data
// re-arms it instead of taking another slot. The 257th finds no slot and returns 16.
TEST_F(PlixLoopTest, TwoHundredFiftySixElementTimersAndNoMore) {
  ASSERT_EQ(start_main(), 0);
  svgml* view = top();
  for (uintptr_t i = 0; i < 256; ++i) {
    ASSERT_EQ(set_element_timer(view, view->first, 100, reinterpret_cast<void*>(i)), 0) << i;
  }
  EXPECT_EQ(set_element_timer(view, view->first, 100, reinterpret_cast<void*>(uintptr_t{256})),
            16);
  // One glue timer serves them all.
  EXPECT_EQ(glue_timers(loop_on_element_timer).size(), 1u);
}

// Re-arming a timer up to 5 ms later than its armed due time keeps its slot; later, the slot
// is given up (still armed, so its glue timer finds it) and a new one is taken. Either way the
// event comes once.
TEST_F(PlixLoopTest, ReArmingATimerKeepsOrGivesUpItsSlot) {
  ASSERT_EQ(start_main(), 0);
  svgml* view = top();
  // Finds the live slot holding this data. A slot given up has a null view and is skipped, even if
  // its old data is still there; 999 lies outside the table and means none was found.
  const auto slot_of = [&](void* d) {
    for (size_t i = 0; i < loop().element_timers.size(); ++i) {
      if (loop().element_timers[i].view != nullptr && loop().element_timers[i].data == d) return i;
    }
    return size_t{999};
  };
  struct Case {
    uintptr_t data;
    int64_t later;
    bool same_slot;
  };
  // In the first case a timer due at 10100 is set again at 10002, so its due time moves by 2 ms to
  // 10102 and the slot stays. In the second case the move is 6 ms, beyond the 5 ms limit, and
  // another slot is taken.
  for (const Case c : {Case{7, 2, true}, Case{8, 6, false}}) {
    SCOPED_TRACE(c.later);
    void* data = reinterpret_cast<void*>(c.data);
    ASSERT_EQ(set_element_timer(view, application_endpoint, 100, data), 0);
    const size_t first = slot_of(data);
    ASSERT_EQ(loop().element_timers[first].armed, 1u);
    m_context->frozen_clock += c.later;
    ASSERT_EQ(set_element_timer(view, application_endpoint, 100, data), 0);
    const size_t second = slot_of(data);
    EXPECT_EQ(second == first, c.same_slot);
    if (!c.same_slot) {
      EXPECT_EQ(loop().element_timers[first].view, nullptr);
      EXPECT_EQ(loop().element_timers[first].armed, 1u);
    }
    m_log.clear();
    // Far enough to make both the old and the new due time pass, so an abandoned slot that still
    // sent its event would raise the count to 2.
    m_context->frozen_clock += 200;
    EXPECT_EQ(glue().run_timers(), 0);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(),
                         "app 50 main.gui 0 0 " + std::to_string(c.data)),
              1);
    // Once fired, a slot has neither view nor armed mark and can be taken again. A slot left armed
    // here would be lost to later timers.
    for (const PlixElementTimer& t : loop().element_timers) {
      EXPECT_EQ(t.view, nullptr);
      EXPECT_EQ(t.armed, 0u);
    }
  }
}

// Timers reach the element's handler chain with the slot's data, and a timer whose view was
// freed fires without an event.
TEST_F(PlixLoopTest, ATimerToTheApplicationCarriesItsDataAndDiesWithItsView) {
  ASSERT_EQ(start_main(), 0);
  svgml* view = top();
  ASSERT_EQ(set_element_timer(view, application_endpoint, 50,
                              reinterpret_cast<void*>(uintptr_t{42})),
            0);
  m_log.clear();
  m_context->frozen_clock += 50;
  EXPECT_EQ(glue().run_timers(), 0);
  EXPECT_TRUE(logged("app 50 main.gui 0 0 42")) << ::testing::PrintToString(m_log);
  ASSERT_EQ(set_element_timer(view, application_endpoint, 50,
                              reinterpret_cast<void*>(uintptr_t{43})),
            0);
  // Detaches the slot from the view without disarming it. The glue timer still points to work that
  // must find its slot, so the slot becomes free only when that timer fires.
  cancel_view_callbacks(view);
  const auto armed = std::count_if(loop().element_timers.begin(), loop().element_timers.end(),
                                   [](const PlixElementTimer& t) { return t.armed != 0; });
  EXPECT_EQ(armed, 1);  // kept armed until its glue timer fires
  m_log.clear();
  m_context->frozen_clock += 50;
  EXPECT_EQ(glue().run_timers(), 0);
  EXPECT_FALSE(logged("app 50 main.gui 0 0 43"));
  for (const PlixElementTimer& t : loop().element_timers) {
    EXPECT_EQ(t.view, nullptr);
    EXPECT_EQ(t.armed, 0u);
  }
}

// Frames are asked for only while a shown view has a next animation time, on a 10 ms grid
// anchored at the last frame.
TEST_F(PlixLoopTest, WakeUpsFollowTheTenMsGridOnlyWhileSomethingAnimates) {
  // Static for the captureless seam below, and cleared because it outlives the test.
  static std::vector<int64_t> s_advanced;
  s_advanced.clear();
  LoopSeams seams{};
  seams.advance_animations = [](svgml* view, int64_t time) {
    s_advanced.push_back(time);
    // Only the first advance asks for another step, 3 ms on.
    if (s_advanced.size() == 1) view->mem->next_animation_time = time + 3;
    return 0;
  };
  set_loop_seams(seams);
  ASSERT_EQ(start_main(), 0);
  EXPECT_TRUE(glue_timers(loop_on_frame_timer).empty());
  svgml* view = top();
  struct Case {
    int64_t next;
    int64_t now;
    int64_t last_frame;
    int64_t expected;  // 0: no wake-up
  };
  // With the last frame at 9990, the time 10004 is more than 10 ms away and is used as it is. With
  // the last frame at 9995, the time 10001 is too soon and waits until 10005. If the clock already
  // shows 10013, that point has passed too, and the wake-up goes to the next one, 10015.
  const Case cases[] = {
      {0, 10000, 0, 0},
      {10004, 10000, 9990, 10004},
      {10001, 10000, 9995, 10005},
      {10001, 10013, 9995, 10015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    // Clears what the previous case scheduled; otherwise its timer or pending wake-up would be
    // counted for this one.
    m_app.glue.timers = {};
    loop().pending_wakeup = 0;
    loop().last_frame = c.last_frame;
    m_context->frozen_clock = c.now;
    view->mem->next_animation_time = c.next;
    // The function does nothing: the wake-up is worked out by the pass around it.
    ASSERT_EQ(in_loop([](PlixContext*, int64_t) { return 0; }), 0);
    EXPECT_EQ(loop().pending_wakeup, c.expected);
    const auto timers = glue_timers(loop_on_frame_timer);
    ASSERT_EQ(timers.size(), c.expected != 0 ? 1u : 0u);
    if (c.expected != 0) {
      EXPECT_EQ(timers[0]->argument, static_cast<uint64_t>(c.expected));
      EXPECT_EQ(timers[0]->due, c.expected);
    }
  }
  // A frame at 10015 advances the view, whose next step 3 ms later waits for the grid.
  m_context->frozen_clock = 10015;
  EXPECT_EQ(glue().run_timers(), 0);
  // A size of 1 also proves that neither the start nor the passes above advanced an animation.
  ASSERT_EQ(s_advanced.size(), 1u);
  EXPECT_EQ(loop().last_frame, 10015);
  // The hook asked for 10018, but the frame at 10015 allows the next one only 10 ms later.
  EXPECT_EQ(loop().pending_wakeup, 10025);
}

// The same call gives 13 with a logged message outside the loop and 0 inside it. A null view gives
// 22.
TEST_F(PlixLoopTest, CallsFromOutsideTheLoopAreReported) {
  ASSERT_EQ(start_main(), 0);
  EXPECT_EQ(check_in_loop(top(), "load_view"), 13);
  bool reported = false;
  for (const auto& m : m_hooks.messages) {
    reported = reported ||
               m.text.find("Invalid call from outside PLIX event loop to load_view") !=
                   std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(in_loop([&](PlixContext*, int64_t) { return check_in_loop(top(), "load_view"); }), 0);
  EXPECT_EQ(check_in_loop(nullptr, "load_view"), 22);
}

// A handler that asks for a reset of its view while the reset runs: the error line once, the
// view reset once.
TEST_F(PlixLoopTest, ANestedResetIsRefusedOnce) {
  ASSERT_EQ(start_main(), 0);
  // Event 35 is delivered while the view is being reset, so the request made here is the nested
  // one.
  m_on_input = [](svgml* view, int32_t code) {
    if (code == 35) static_cast<void>(request_view_reset(view));
  };
  m_log.clear();
  // Keeps the expected error line out of the test output; the check itself reads the harness's
  // message list.
  StderrCapture capture;
  ASSERT_EQ(in_loop([&](PlixContext*, int64_t) {
              static_cast<void>(request_view_reset(top()));
              return 0;
            }),
            0);
  static_cast<void>(capture.text());
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "input 36 main.gui"), 1);
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "input 35 main.gui"), 1);
  int reports = 0;
  for (const auto& m : m_hooks.messages) {
    if (m.text.find("Erroneous request for nested view reset") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 1);
  // With the mark gone, the refused request leaves nothing behind that would start another reset.
  EXPECT_EQ(top()->state & view_reset_requested, 0u);
}

TEST_F(PlixLoopTest, ClosingViewsArePurgedFromTheTop) {
  ASSERT_EQ(start_main(), 0);
  write("a.gui", main_view);
  write("b.gui", main_view);
  // Each view is loaded on top of the current one, which gives the order b, a, main, definitions
  // from the top down.
  for (const char* name : {"a.gui", "b.gui"}) {
    ASSERT_EQ(in_loop([&](PlixContext*, int64_t) {
                return load_view_relative(top(), nullptr, nullptr, nullptr,
                                          device(name).c_str(), 0);
              }),
              0);
  }
  ASSERT_EQ(name_of(top()), "b.gui");
  // Only marks the two upper views; the purge removes them from the top and stops at the first
  // view without the mark, which it returns.
  top()->state |= view_closing;
  top()->down->state |= view_closing;
  svgml* left = purge_overlay_views(m_context);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(name_of(left), "main.gui");
  EXPECT_EQ(top(), left);
  EXPECT_EQ(purge_overlay_views(nullptr), nullptr);
  // close_finished_views answers the focus view.
  top()->state |= view_closing;
  svgml* focus = close_finished_views(m_context);
  // Closing the main view leaves just the definitions, so there is no view to give the focus to,
  // although the list is not empty.
  EXPECT_EQ(focus, nullptr);  // the definitions view is not shown
  EXPECT_EQ(name_of(top()), "widgets.defs");
}

// The asset monitor is stopped before anything of the context is freed.
TEST_F(PlixLoopTest, TheExitStopsTheMonitorFirst) {
  // Static because the seams have no captures, and reset below since they keep their values
  // between runs.
  static int s_started = 0;
  static bool s_parts_alive_at_stop = false;
  s_started = 0;
  s_parts_alive_at_stop = false;
  LoopSeams seams{};
  seams.monitor_start = [](PlixContext*) {
    ++s_started;
    return 0;
  };
  seams.monitor_stop = [](PlixContext* context) {
    // Read at the moment of the stop: the four parts must still exist then, and after the exit the
    // same pointers are null.
    s_parts_alive_at_stop = context->loop != nullptr && context->cache != nullptr &&
                            context->view_list != nullptr && context->graphics != nullptr;
  };
  set_loop_seams(seams);
  ASSERT_EQ(start_main(), 0);
  EXPECT_EQ(s_started, 1);
  {
    // The exit frees graphics objects, so the GL context is held for exactly this call and given
    // back before the context is destroyed.
    sdl::GlContextGuard gl(host_display());
    EXPECT_EQ(glue_exit(m_context, 0), 0);
  }
  // The exit was run by hand, and TearDown still follows; clearing this and later m_context tells
  // it that there is nothing left to end.
  m_started = false;
  EXPECT_TRUE(s_parts_alive_at_stop);
  EXPECT_EQ(m_context->loop, nullptr);
  EXPECT_EQ(m_context->view_list, nullptr);
  EXPECT_EQ(m_context->graphics, nullptr);
  EXPECT_EQ(m_context->display, nullptr);
  EXPECT_EQ(m_context->cache, nullptr);
  EXPECT_EQ(glue_destroy_context(m_context), 0);
  m_context = nullptr;
}

TEST_F(PlixLoopTest, TheLibrarysOwnTablesWatchResourcesWhileTheLoopRuns) {
  // The harness registered the library's own tables: with a source and target named, the
  // loop's start brings up the context's monitor and its exit joins it.
  const std::string source = m_root + "/watched";
  const std::string target = m_root + "/copies";
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(target);
  // The start reads both variables, so they must be set before it.
  ASSERT_EQ(setenv("RESOURCES_DIRECTORY", source.c_str(), 1), 0);
  ASSERT_EQ(setenv("RESOURCES_TARGET", target.c_str(), 1), 0);
  const int started = start_main();
  // Removed before the result is checked: a failing ASSERT returns at once and would otherwise
  // leave the variables set for later tests.
  unsetenv("RESOURCES_DIRECTORY");
  unsetenv("RESOURCES_TARGET");
  ASSERT_EQ(started, 0);
  ASSERT_NE(m_context->loop, nullptr);
  EXPECT_NE(m_context->loop->asset_monitor, nullptr);
  {
    sdl::GlContextGuard gl(host_display());
    EXPECT_EQ(glue_exit(m_context, 0), 0);
  }
  m_started = false;
  EXPECT_EQ(m_context->loop, nullptr);
  EXPECT_EQ(glue_destroy_context(m_context), 0);
  m_context = nullptr;
}

}  // namespace
}  // namespace zv::plix::test
