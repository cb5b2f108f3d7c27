/*
 * Sends and posts events between elements of small SVG views and checks which handler gets them,
 * in what order and with what status. Handlers write "+who:code@element" to a shared log on entry
 * and "-who:code" on exit, so nesting and order can be read from it. Inside a handler, the
 * reactions list or the on_handle callback sends or posts further events, which exercises the
 * queue that the outermost send empties before it returns. Log, reactions, callback, recorded
 * messages and event loop belong to the fixture and are shared by all steps of a test, so a test
 * clears what an earlier step left behind.
 */
#include "plix/dispatch/event_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plix/dispatch_fixture.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"

namespace zv::plix::test {
namespace {

// Each element stands for one routing case: "face" has a widget around it, "deep" has two, "lost"
// has one whose type has no handler, and "plain" has none. The rect in "holder" has no id, which
// matters for what the application is told.
constexpr const char* widgets_markup = R"(<svg id="root">
  <g id="button" type="push-button"><rect id="face" width="10" height="10"/></g>
  <g id="panel" type="my-widget">
    <rect id="tile" width="10" height="10"/>
    <g id="nested" type="other-widget"><rect id="deep" width="5" height="5"/></g>
  </g>
  <g id="unknown" type="never-registered"><rect id="lost" width="5" height="5"/></g>
  <rect id="plain" width="5" height="5"/>
  <g id="holder"><rect width="5" height="5"/></g>
</svg>)";

class EventDispatch : public DispatchTest {
 protected:
  void SetUp() override {
    // The base part runs first because the lines below use the inherited context and read().
    DispatchTest::SetUp();
    ASSERT_EQ(register_handler(context, "my-widget", &widget<1>), 0);
    ASSERT_EQ(register_handler(context, "other-widget", &widget<2>), 0);
    view = read(widgets_markup);
    ASSERT_NE(view, nullptr);
  }

  // The unnamed rect inside "holder".
  ElementOffset unnamed() {
    const ElementOffset holder = at(view, "holder");
    // A child's record starts right behind its parent's own record, whose length is a 16-bit
    // field. A holder at offset 400 with length 24 would give 424 for the rect. This works only
    // for the first child.
    return holder + load_u16(checked_record(view, holder) + at_length);
  }

  int messages_with(const std::string& text) {
    int n = 0;
    // Adds up the occurrences within each message, so repeated reports are counted and not just
    // detected.
    for (const RecordedMessage& m : hooks.messages) n += count_of(m.text, text);
    return n;
  }

  svgml* view = nullptr;
};

// One row of the order table. A reaction such as {"push-button", 10, nullptr, Act::Post, "tile",
// 20} makes the push-button handler answer code 10 by posting code 20 to "tile". The log holds the
// expected lines in order, ending with "returned".
struct OrderCase {
  const char* name;
  Act first;  // how the test itself delivers the event
  const char* source;
  const char* target;
  int32_t code;
  std::vector<Reaction> reactions;
  std::vector<std::string> log;
};

TEST_F(EventDispatch, OrderOfHandlersAsALog) {
  // In the row on posts made while flushing, the button's handler queues 20 and 21. Both wait
  // until it is done; then 20 runs and its handler queues 22 behind 21, which gives 20, 21, 22.
  // Codes 51 and 58 skip this queue and run inside the posting handler.
  const std::vector<OrderCase> cases = {
      {"a part's event runs its widget", Act::Send, "face", "face", 10, {},
       {"+push-button:10@button", "-push-button:10", "returned"}},
      {"the innermost widget takes the event", Act::Send, "deep", "deep", 10, {},
       {"+other-widget:10@nested", "-other-widget:10", "returned"}},
      {"no widget: a named source reaches the application", Act::Send, "plain", "plain", 10, {},
       {"+app:10@plain", "-app:10", "returned"}},
      {"from the system to an element without widget: the target reaches the application",
       Act::Send, "SYSTEM", "plain", 20, {}, {"+app:20@plain", "-app:20", "returned"}},
      {"from the system to nothing: the application sees the system", Act::Send, "SYSTEM",
       "NONE", 30, {}, {"+app:30@SYSTEM", "-app:30", "returned"}},
      {"to the system: the view's input processing from its first element", Act::Send, "face",
       "SYSTEM", 35, {}, {"input:35@root", "returned"}},
      {"a click posted in a click handler runs after it, before send_event returns", Act::Send,
       "face", "face", 10, {{"push-button", 10, nullptr, Act::Post, "tile", 10}},
       {"+push-button:10@button", "-push-button:10", "+my-widget:10@panel", "-my-widget:10",
        "returned"}},
      {"a click sent in a click handler runs inside it", Act::Send, "face", "face", 10,
       {{"push-button", 10, nullptr, Act::Send, "tile", 10}},
       {"+push-button:10@button", "+my-widget:10@panel", "-my-widget:10", "-push-button:10",
        "returned"}},
      {"posts run in order, posts made while flushing last", Act::Send, "face", "face", 10,
       {{"push-button", 10, nullptr, Act::Post, "tile", 20},
        {"push-button", 10, nullptr, Act::Post, "deep", 21},
        {"my-widget", 20, nullptr, Act::Post, "face", 22}},
       {"+push-button:10@button", "-push-button:10", "+my-widget:20@panel", "-my-widget:20",
        "+other-widget:21@nested", "-other-widget:21", "+push-button:22@button",
        "-push-button:22", "returned"}},
      {"a paint posted during a dispatch runs at once", Act::Send, "face", "face", 10,
       {{"push-button", 10, nullptr, Act::Post, "tile", 51}},
       {"+push-button:10@button", "+my-widget:51@panel", "-my-widget:51", "-push-button:10",
        "returned"}},
      {"a settext posted during a dispatch runs at once", Act::Send, "face", "face", 10,
       {{"push-button", 10, nullptr, Act::Post, "tile", 58}},
       {"+push-button:10@button", "+my-widget:58@panel", "-my-widget:58", "-push-button:10",
        "returned"}},
      {"a post while no dispatch runs is sent at once", Act::Post, "face", "tile", 10, {},
       {"+my-widget:10@panel", "-my-widget:10", "returned"}},
      {"a post from a nested send waits for the outermost send", Act::Send, "face", "face", 10,
       {{"push-button", 10, nullptr, Act::Send, "tile", 11},
        {"my-widget", 11, nullptr, Act::Post, "deep", 12}},
       {"+push-button:10@button", "+my-widget:11@panel", "-my-widget:11", "-push-button:10",
        "+other-widget:12@nested", "-other-widget:12", "returned"}},
      {"a send from a handler first delivers what that handler posted", Act::Send, "face",
       "face", 10,
       {{"push-button", 10, nullptr, Act::Post, "tile", 20},
        {"push-button", 10, nullptr, Act::Send, "deep", 21}},
       {"+push-button:10@button", "+my-widget:20@panel", "-my-widget:20",
        "+other-widget:21@nested", "-other-widget:21", "-push-button:10", "returned"}},
      {"a widget whose name is not registered swallows the event", Act::Send, "lost", "lost", 10,
       {}, {"returned"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    reactions = c.reactions;
    // at() also resolves endpoint names such as SYSTEM and NONE, so rows can mix them with element
    // ids.
    const ElementOffset source = at(view, c.source);
    const ElementOffset target = at(view, c.target);
    const int status = c.first == Act::Send
                           ? send_event(view, source, target, 0, 0, c.code, 0, 0, nullptr)
                           : post_event(view, source, target, 0, 0, c.code, 0, 0, nullptr);
    EXPECT_EQ(status, 0);
    // Added after the call, so a delivery that happened later than the return would not stand
    // before this line.
    log.push_back("returned");
    EXPECT_EQ(log, c.log);
    // The rows share one loop. A depth above zero or a read position behind the write position
    // would mean that this row leaves work for the next one.
    EXPECT_EQ(loop->dispatch_depth, 0u);
    EXPECT_EQ(loop->post_read, loop->post_write);
  }
}

TEST_F(EventDispatch, TheFortiethWaitingPostIsDroppedWith11) {
  on_handle = [&](const std::string& who, svgml* v, ElementOffset element, int32_t code) {
    // The posted events reach my-widget, which calls this callback too. The guard keeps those
    // deliveries from posting more.
    if (who != "push-button" || code != 10) return 0;
    for (int i = 0; i < 40; ++i) {
      // Codes run from 100 to 139. Nothing is delivered while this handler runs, so the posts pile
      // up and the fortieth, code 139, finds no room.
      statuses.push_back(post_event(v, element, at(v, "tile"), 0, 0, 100 + i, 0, 0, nullptr));
    }
    return 0;
  };
  hooks.messages.clear();
  EXPECT_EQ(send(view, "face", "face", 10), 0);
  ASSERT_EQ(statuses.size(), 40u);
  for (int i = 0; i < 39; ++i) EXPECT_EQ(statuses[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(statuses[39], 11);
  EXPECT_EQ(last_reported_code(), 11);
  // The 39 that waited arrive in order once the outer handler is done.
  std::vector<std::string> delivered;
  for (const std::string& line : log) {
    if (line.rfind("+my-widget:", 0) == 0) delivered.push_back(line);
  }
  ASSERT_EQ(delivered.size(), 39u);
  EXPECT_EQ(delivered.front(), "+my-widget:100@panel");
  // The last of the 39 accepted posts has code 100 + 38 = 138.
  EXPECT_EQ(delivered.back(), "+my-widget:138@panel");
  EXPECT_EQ(loop->post_read, loop->post_write);
}

TEST_F(EventDispatch, AViewThatTakesNoInputGetsOnlyErrorAndSignalForTheApplication) {
  view->state &= ~view_takes_input;
  struct Case {
    const char* source;
    const char* target;
    int32_t code;
    bool delivered;
  };
  // The first two rows get through. The others change the code, the source or the target, and each
  // of these changes alone is enough to lose the event.
  const Case cases[] = {
      {"SYSTEM", "APP", 48, true},   {"SYSTEM", "APP", 49, true},
      {"SYSTEM", "APP", 50, false},  {"face", "face", 10, false},
      {"plain", "APP", 48, false},   {"SYSTEM", "plain", 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target + " " + std::to_string(c.code));
    log.clear();
    // A dropped event also returns 0, so the log is the one place where the difference shows.
    EXPECT_EQ(send(view, c.source, c.target, c.code), 0);
    EXPECT_EQ(!log.empty(), c.delivered);
  }
}

TEST_F(EventDispatch, UnnamedElementsNeverReachTheApplication) {
  // The rect has no widget around it, so the application would be next in line, but without an id
  // there is nothing to name and the event ends with status 0.
  EXPECT_EQ(send_event(view, unnamed(), unnamed(), 0, 0, 10, 0, 0, nullptr), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(send_event(view, system_endpoint, unnamed(), 0, 0, 10, 0, 0, nullptr), 0);
  EXPECT_TRUE(log.empty());
  // The target has an id here, yet the application is told the source, "plain".
  EXPECT_EQ(send(view, "plain", "holder", 10), 0);  // named source
  EXPECT_EQ(log.front(), "+app:10@plain");
}

TEST_F(EventDispatch, TheApplicationGetsTheHandlersResult) {
  // Different results for the application and for widgets show that send_event passes back the
  // value of whichever handler ran.
  on_handle = [](const std::string& who, svgml*, ElementOffset, int32_t) {
    return who == "app" ? 77 : 55;
  };
  EXPECT_EQ(send(view, "plain", "plain", 10), 77);
  EXPECT_EQ(send(view, "face", "face", 10), 55);
}

// The handle stands in for the element's offset during the call. Afterwards it resolves to
// no_element, so an application that keeps it cannot reach the element through it.
TEST_F(EventDispatch, WithDebugFlag2TheApplicationGetsAHandleThatDiesAfterTheCall) {
  static_cast<void>(set_debug_flag(context, 2, 1));
  EXPECT_EQ(send(view, "plain", "plain", 10), 0);
  ASSERT_EQ(app_elements.size(), 1u);
  // Recorded by the application handler during the call and looked up only after send has
  // returned.
  const ElementHandle passed = app_elements[0];
  EXPECT_NE(passed, at(view, "plain"));
  EXPECT_EQ(get_handle_offset(view, passed), no_element);
  // Endpoints pass unchanged.
  EXPECT_EQ(send(view, "SYSTEM", "NONE", 30), 0);
  EXPECT_EQ(app_elements.back(), system_endpoint);
}

TEST_F(EventDispatch, OffsetsOutsideTheViewAndAMissingLoopGive22) {
  hooks.messages.clear();
  // Two offsets lie before the first element and three at or past the end. view->end itself is
  // already outside, and 0x7FFFFFFF is the largest positive 32-bit value, where adding to the
  // offset would overflow.
  const ElementOffset outside[] = {0, 2, view->end, view->end + 100, 0x7FFFFFFF};
  for (ElementOffset bad : outside) {
    SCOPED_TRACE(bad);
    // The bad offset is tried as source and as target, since either one alone has to stop the
    // event.
    EXPECT_EQ(send_event(view, bad, at(view, "face"), 0, 0, 10, 0, 0, nullptr), 22);
    EXPECT_EQ(send_event(view, at(view, "face"), bad, 0, 0, 10, 0, 0, nullptr), 22);
    EXPECT_EQ(post_event(view, at(view, "face"), bad, 0, 0, 10, 0, 0, nullptr), 22);
  }
  EXPECT_EQ(send_event(view, no_element, at(view, "face"), 0, 0, 10, 0, 0, nullptr), 22);
  EXPECT_TRUE(hooks.messages.empty());  // refused without a report
  EXPECT_TRUE(log.empty());
  // Without a loop on the context there is no queue or depth to work with, so even valid offsets
  // are refused.
  ASSERT_EQ(context_set_loop(context, nullptr), 0);
  EXPECT_EQ(send(view, "face", "face", 10), 22);
  EXPECT_EQ(post_event(view, at(view, "face"), at(view, "face"), 0, 0, 10, 0, 0, nullptr), 22);
  EXPECT_EQ(flush_event_queue(nullptr), 22);
  EXPECT_EQ(last_reported_code(), 22);
  // Puts the loop back so that the fixture is torn down in the state it was set up in.
  ASSERT_EQ(context_set_loop(context, loop.get()), 0);
}

TEST_F(EventDispatch, AViewInPreloadDropsPosts) {
  view->state |= view_preload;
  // No dispatch is running, so this post would normally be delivered at once. The empty log with
  // status 0 therefore shows that it was dropped, not queued for later.
  EXPECT_EQ(post_event(view, at(view, "face"), at(view, "tile"), 0, 0, 10, 0, 0, nullptr), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(EventDispatch, PostsForAViewFreedWhileTheyWaitAreDropped) {
  svgml* second = read(widgets_markup, "/views/second.gui");
  ASSERT_NE(second, nullptr);
  on_handle = [&](const std::string& who, svgml* v, ElementOffset, int32_t code) {
    // Restricts the callback to the first view's button, so the posts and the freeing happen once.
    if (who != "push-button" || code != 10 || v != view) return 0;
    // A dispatch is running, so both posts wait. The one for the second view is first in the
    // queue, and skipping it must not hold up the one behind it.
    EXPECT_EQ(post_event(second, at(second, "face"), at(second, "tile"), 0, 0, 20, 0, 0, nullptr),
              0);
    EXPECT_EQ(post_event(view, at(view, "face"), at(view, "tile"), 0, 0, 21, 0, 0, nullptr), 0);
    view->up = nullptr;  // unlink and free the second view as the loop would
    // Taken out of the fixture's list before it is freed, so that no pointer to the freed view
    // stays there.
    std::erase(views, second);
    free_view(second);
    return 0;
  };
  EXPECT_EQ(send(view, "face", "face", 10), 0);
  // Code 20 went with its view and leaves no line, while code 21 still arrives.
  EXPECT_EQ(log, (std::vector<std::string>{"+push-button:10@button", "-push-button:10",
                                           "+my-widget:21@panel", "-my-widget:21"}));
}

TEST_F(EventDispatch, ScriptEventsGoToTheEventHookOrTheApplication) {
  svgml* scripted = read(R"(<svg id="root">
    <g id="box" script-events="bubbling"><rect id="inside" script-events="inherit"/></g>
    <g id="typed" type="my-widget" script-events="all"><rect id="part" script-events="inherit"/></g>
  </svg>)", "/views/scripted.gui");
  ASSERT_NE(scripted, nullptr);
  // Without an event hook the element's event goes to the application.
  EXPECT_EQ(send(scripted, "inside", "inside", 10), 0);
  // "inside" inherits script events from "box", and no widget surrounds it.
  EXPECT_EQ(log, (std::vector<std::string>{"+app:10@inside", "-app:10"}));

  // With one, the hook sees it (unset offsets as 0), then the widget's handler runs.
  scripted->mem->event_hook = reinterpret_cast<PlixViewFunction>(
      +[](svgml* v, ElementOffset source, ElementOffset element, void* user_data, uint32_t,
          uint32_t, uint16_t code, intptr_t, intptr_t, void*) -> int {
        // The leading + turns the lambda into a plain function pointer, which rules out captures.
        // The fixture therefore comes in through the user data.
        auto* self = static_cast<DispatchTest*>(user_data);
        self->log.push_back("hook:" + std::to_string(code) + " " + std::to_string(source) + "@" +
                            self->name(v, element) + " depth " +
                            std::to_string(self->loop->dispatch_depth));
        return 0;
      });
  log.clear();
  EXPECT_EQ(send(scripted, "inside", "typed", 10), 0);
  const std::string inside = std::to_string(at(scripted, "inside"));
  // Here the source has script events and the target is a widget, so both run, the hook first. The
  // depth is 2 with a single send because the call to the hook counts as a level of its own.
  EXPECT_EQ(log, (std::vector<std::string>{"hook:10 " + inside + "@typed depth 2",
                                           "+my-widget:10@typed", "-my-widget:10"}));
  // A target with script events takes the event itself, widget or not.
  log.clear();
  // no_element is refused as a source before the hook is called. If it were not, the log compared
  // below would have a second line.
  EXPECT_EQ(send_event(scripted, no_element, at(scripted, "part"), 0, 0, 11, 0, 0, nullptr), 22);
  EXPECT_EQ(send(scripted, "SYSTEM", "part", 11), 0);
  // "part" lies inside a my-widget, yet there is no line from that widget: the hook took the event
  // in its place.
  EXPECT_EQ(log, (std::vector<std::string>{"hook:11 " + std::to_string(system_endpoint) +
                                           "@part depth 2"}));
}

TEST_F(EventDispatch, ATypeRegisteredAfterTheViewLoadedRunsByName) {
  log.clear();
  EXPECT_EQ(send(view, "lost", "lost", 10), 0);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(register_handler(context, "never-registered", &widget<2>), 0);
  EXPECT_EQ(send(view, "lost", "lost", 10), 0);
  // The log shows the name that widget<2> writes, not the type it was registered under; "unknown"
  // is the id of the element.
  EXPECT_EQ(log.front(), "+other-widget:10@unknown");
  ASSERT_EQ(unregister_handler(context, "never-registered"), 0);
  log.clear();
  // The view has already run this handler once, so silence after unregistering shows that the
  // handler is looked up again for each event.
  EXPECT_EQ(send(view, "lost", "lost", 10), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(EventDispatch, CaptureCallbacksTakeTheFirstFreeOfTenSlots) {
  const PlixAppHandler handler = &app_handler;
  // The same view, element, user data and handler are added ten times, and each call takes a slot
  // of its own: duplicates are not merged.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(add_frame_callback(view, at(view, "tile"), this, handler), 0) << i;
  }
  EXPECT_EQ(add_frame_callback(view, at(view, "tile"), this, handler), 22);
  const PlixFrameCallback& first = loop->frame_callbacks[0];
  EXPECT_EQ(first.view, view);
  EXPECT_EQ(first.handler, handler);
  // The slot stores a handle and not the raw offset, so it has to be resolved before it can be
  // compared.
  EXPECT_EQ(get_handle_offset(view, first.handle), at(view, "tile"));

  // Empties a slot in the middle. The next callback has to land at index 3, not at the end.
  loop->frame_callbacks[3] = PlixFrameCallback{};
  const PlixEventHook hook = +[](svgml*, ElementOffset, ElementOffset, void*, uint32_t, uint32_t,
                                 uint16_t, intptr_t, intptr_t, void*) -> int { return 0; };
  EXPECT_EQ(add_frame_hook(view, at(view, "face"), nullptr, hook), 0);
  EXPECT_EQ(loop->frame_callbacks[3].hook, hook);
  // A slot carries either a handler or a hook; the one that was not given stays null.
  EXPECT_EQ(loop->frame_callbacks[3].handler, nullptr);

  hooks.messages.clear();
  EXPECT_EQ(add_frame_callback(nullptr, at(view, "tile"), this, handler), 22);
  EXPECT_EQ(add_frame_callback(view, no_element, this, handler), 22);
  EXPECT_EQ(add_frame_hook(view, at(view, "tile"), this, nullptr), 22);
  EXPECT_EQ(last_reported_code(), 22);
}

int record_trace(svgml* v, ElementOffset source, ElementOffset element, uint32_t, uint32_t,
                 int32_t code, intptr_t, intptr_t, void*) {
  // A plain function has no access to the test, so the fixture is taken from the view's user data.
  auto* self = static_cast<DispatchTest*>(v->mem->user_data);
  self->log.push_back("trace:" + std::to_string(code) + " " + self->name(v, source) + "->" +
                      self->name(v, element));
  return 0;
}

// Logs exactly what record_trace does but has another address, which is what the cases below tell
// apart.
int other_trace(svgml* v, ElementOffset source, ElementOffset element, uint32_t time_low,
                uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  return record_trace(v, source, element, time_low, time_high, code, length, argument, data);
}

TEST_F(EventDispatch, TheLibraryTracerSeesWidgetsAnyTraceHookSeesTheApplication) {
  // Starts from the hooks in place and replaces one of them, so the others go on working.
  DispatchHooks h = dispatch_hooks();
  h.trace_event = &record_trace;
  set_dispatch_hooks(h);
  struct Case {
    WidgetHandler trace_hook;
    const char* target;
    std::vector<std::string> log;
  };
  // Events to the application are traced by whichever hook the view has. Events to a widget are
  // traced when that hook is the same function as the library's trace_event, and the line then
  // names the widget "button", not the part "face".
  const Case cases[] = {
      {&record_trace, "face",
       {"trace:10 plain->button", "+push-button:10@button", "-push-button:10"}},
      {&record_trace, "plain", {"trace:10 plain->APP", "+app:10@plain", "-app:10"}},
      {&other_trace, "face", {"+push-button:10@button", "-push-button:10"}},
      {&other_trace, "plain", {"trace:10 plain->APP", "+app:10@plain", "-app:10"}},
      {nullptr, "plain", {"+app:10@plain", "-app:10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.trace_hook == &record_trace ? " library tracer" : ""));
    view->mem->trace_hook = reinterpret_cast<PlixViewFunction>(c.trace_hook);
    log.clear();
    EXPECT_EQ(send(view, "plain", c.target, 10), 0);
    EXPECT_EQ(log, c.log);
  }
}

// Re-entrant dispatch: a handler that sends to itself again and again.
TEST_F(EventDispatch, DeepReentrantDispatchReportsThenRefusesWithoutACrash) {
  int depth = 0;
  int deepest = 0;
  int first_report = 0;
  int refused_at = 0;
  std::vector<uintptr_t> frames;
  hooks.messages.clear();
  on_handle = [&](const std::string& who, svgml* v, ElementOffset element, int32_t code) {
    if (who != "push-button" || code != 10) return 0;
    ++depth;
    deepest = std::max(deepest, depth);
    // Remembers the first handler level at which the report is already visible. It stays 0 until
    // then, so the value is set once.
    if (first_report == 0 && messages_with("Stack overflow") > 0) first_report = depth;
    if (frames.size() < 4) {
      frames.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    }
    const int status = send_event(v, element, element, 0, 0, 10, 0, 0, nullptr);
    // The send from this level was the one refused, so the level counts handlers that did run.
    if (status == 14 && refused_at == 0) refused_at = depth;
    --depth;
    // Every level passes the refusal on, which is how 14 gets from the innermost send to the
    // outermost one.
    return status;
  };
  EXPECT_EQ(send(view, "face", "face", 10), 14);
  ASSERT_GT(refused_at, 0);
  EXPECT_EQ(deepest, refused_at);  // the refused event ran no handler
  ASSERT_GT(first_report, 0);
  EXPECT_LT(first_report, refused_at);
  EXPECT_GT(messages_with("Error 14 Stack overflow"), 1);  // reported while the nesting went on
  EXPECT_EQ(loop->dispatch_depth, 0u);

  // Both limits count bytes below the outermost dispatch, whatever a level costs in this build.
  ASSERT_EQ(frames.size(), 4u);
  // The stack grows downwards here, so the outer frame has the higher address and the difference
  // is positive. Levels 2 and 3 are used because the first is entered from the test itself and not
  // from a handler.
  const auto per_level = static_cast<int>(frames[1] - frames[2]);
  RecordProperty("stack_bytes_per_level", per_level);
  // Levels are whole numbers while the limit is in bytes, hence the tolerance of two levels. At
  // 500 bytes a level, a first report at level 20 stands for 10000 bytes and may be 1000 away from
  // stack_report_bytes.
  EXPECT_NEAR(first_report * per_level, static_cast<int>(stack_report_bytes), 2 * per_level);
  EXPECT_NEAR(refused_at * per_level, static_cast<int>(stack_refuse_bytes), 2 * per_level);

  // Shallow dispatch afterwards is neither reported nor refused.
  on_handle = nullptr;
  hooks.messages.clear();
  EXPECT_EQ(send(view, "face", "face", 10), 0);
  EXPECT_EQ(messages_with("Stack overflow"), 0);
}

}  // namespace
}  // namespace zv::plix::test
