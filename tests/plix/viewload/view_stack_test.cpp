/*
 * Drives the view stack the way links and the application do: following links, opening and loading
 * views, asking them to unload, moving, resetting and aborting them. Tests load small files above
 * the placeholder m_bottom, act on them, and compare the stack with m_log, where the fixture
 * records the events that views and the application receive. The log is cleared just before the
 * step under test so that only that step's events count. Unloading only marks a view as closing or
 * finished; it stays in the stack listing afterwards, which is why closed views still appear in
 * the expected stacks.
 */
#include "plix/viewload/view_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/dispatch/inherited_state.h"
#include "plix/model/byte_order.h"
#include "plix/model/keyword_tables.h"
#include "support/plix/viewload_fixture.h"

namespace zv::plix::test {
namespace {

constexpr const char* plain = "<svg id='root'><rect id='r' width='10' height='10'/></svg>";

// Puts the rect r inside the link 'go', so a click on r has to find its way up to the enclosing
// link. An empty href leaves the attribute out altogether. The text in extra goes into the link's
// start tag as it is and must begin with a space.
std::string link_view(const std::string& target, const std::string& href,
                      const std::string& extra = "") {
  std::string markup = "<svg id='root'><a id='go' target='" + target + "'";
  if (!href.empty()) markup += " href='" + href + "'";
  return markup + extra + "><rect id='r' width='10' height='10'/></a></svg>";
}

class ViewStack : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    for (const char* name : {"a.gui", "b.gui", "c.gui", "m.gui", "next.gui"}) write(name, plain);
  }

  // Frees every view above the placeholder and forgets the log.
  void clear_stack() {
    while (m_bottom->up != nullptr) free_view(m_bottom->up);
    m_log.clear();
  }

  // Builds the stack from the bottom: "a" an ordinary view a.gui, "m*" a main view, "c~" a
  // view that is closing.
  void build(const std::vector<std::string>& shape) {
    for (const std::string& entry : shape) {
      const std::string name = entry.substr(0, entry.find_first_of("*~")) + ".gui";
      svgml* view = load(name, entry.find('*') != std::string::npos ? create_main_view : 0);
      ASSERT_NE(view, nullptr);
      // The bit is set directly instead of through an unload request, so the view counts as
      // closing without any unload or close event.
      if (entry.find('~') != std::string::npos) view->state |= view_closing;
    }
  }

  // Picks the close events out of the log in order. The 10 characters taken off are "close " in
  // front and ".gui" behind, so "close l.gui" gives "l".
  std::vector<std::string> closed() const {
    std::vector<std::string> names;
    for (const std::string& line : m_log) {
      if (line.rfind("close ", 0) == 0) names.push_back(line.substr(6, line.size() - 10));
    }
    return names;
  }

  // The stack's names without ".gui".
  std::vector<std::string> short_stack() const {
    std::vector<std::string> names = stack();
    for (std::string& name : names) name.resize(name.size() - 4);
    return names;
  }

  // Clicks the rect, not the link around it. Code 10 is the event that follows a link without an
  // actuate attribute, and mode 0 follows it without sending an activate event first.
  int click(svgml* view, int32_t code = 10, int mode = 0) {
    return follow_link(view, find_element(view, 0, 0, 0, 0, "r"), code, 5, 5, nullptr, nullptr,
                       mode);
  }
};

// Views are asked to close from the link's own view downwards. A closing view is passed over, so
// with a and c~ below, _parent closes l and a. _grandparent and _top go no further down than a
// main view: with a, m* and b below, _top closes l, b and m but leaves a. An empty href closes
// without opening, unless the link's view is the only one above the placeholder. _reuse raises an
// open next.gui without a new load, but a closing one does not count and a second is opened.
TEST_F(ViewStack, LinkTargetsCloseAndOpen) {
  const struct {
    std::vector<std::string> shape;  // below the link's view l.gui
    const char* target;
    const char* href;
    std::vector<std::string> closed;  // in the order they are asked to unload
    std::vector<std::string> stack;   // afterwards, bottom up
    bool opened;                      // next.gui was opened (and its load posted)
    bool main_view;                   // ... as a main view
  } cases[] = {
      {{}, "_replace", "next.gui", {"l"}, {"l", "next"}, true, false},
      {{}, "_replace", "", {}, {"l"}, false, false},
      {{"a"}, "_replace", "", {"l"}, {"a", "l"}, false, false},
      {{"a"}, "_parent", "next.gui", {"l", "a"}, {"a", "l", "next"}, true, false},
      {{"a", "b"}, "_parent", "next.gui", {"l", "b"}, {"a", "b", "l", "next"}, true, false},
      {{"a", "b"}, "_grandparent", "next.gui", {"l", "b", "a"}, {"a", "b", "l", "next"}, true,
       false},
      {{"a", "m*"}, "_grandparent", "next.gui", {"l", "m"}, {"a", "m", "l", "next"}, true,
       false},
      {{"a", "c~"}, "_parent", "next.gui", {"l", "a"}, {"a", "c", "l", "next"}, true, false},
      {{"m*", "a"}, "_top", "next.gui", {"l", "a", "m"}, {"m", "a", "l", "next"}, true, true},
      {{"a", "m*", "b"}, "_top", "next.gui", {"l", "b", "m"}, {"a", "m", "b", "l", "next"},
       true, true},
      {{"a"}, "_top", "next.gui", {"l", "a"}, {"a", "l", "next"}, true, true},
      {{}, "_top", "", {}, {"l"}, false, false},
      {{"a"}, "_self", "next.gui", {}, {"a", "l", "next"}, true, false},
      {{"a"}, "_blank", "next.gui", {}, {"a", "l", "next"}, true, true},
      {{"next"}, "_reuse", "next.gui", {}, {"l", "next"}, false, false},
      {{"next"}, "_overlay", "next.gui", {}, {"l", "next"}, false, false},
      {{}, "_reuse", "next.gui", {}, {"l", "next"}, true, false},
      {{"next~"}, "_reuse", "next.gui", {}, {"next", "l", "next"}, true, false},
  };
  for (const auto& c : cases) {
    std::string shape;
    for (const auto& s : c.shape) shape += s + " ";
    SCOPED_TRACE(shape + "| " + c.target + " " + c.href);
    clear_stack();
    build(c.shape);
    write("l.gui", link_view(c.target, c.href));
    svgml* link = load("l.gui");
    ASSERT_NE(link, nullptr);
    // Building the stack must not leave events behind, or a load from the setup could pass for one
    // caused by the click.
    m_log.clear();

    EXPECT_EQ(click(link), 0);
    EXPECT_EQ(closed(), c.closed);
    EXPECT_EQ(short_stack(), c.stack);
    EXPECT_EQ(logged("load next.gui"), c.opened);
    svgml* top = top_view(m_context);
    if (c.opened) {
      EXPECT_EQ(name_of(top), "next.gui");
      EXPECT_EQ((top->creation_flags & create_main_view) != 0, c.main_view);
      // The link element remembers the number of the view it opened; releasing an overlay later
      // depends on this.
      const uint8_t* a = checked_record(link, find_element(link, 0, 0, 0, 0, "go"));
      EXPECT_EQ(load_u32(a + at_link_opened), get_view_number(top));
    }
    // The bottom view never closes and stays the bottom.
    EXPECT_EQ(context_get_view_list(m_context), m_bottom);
    EXPECT_EQ(m_bottom->state & view_closing, 0u);
  }
}

TEST_F(ViewStack, OnlyTheActuatingEventFollowsALink) {
  write("l.gui", link_view("_self", "next.gui", " actuate='mousedown'"));
  svgml* link = load("l.gui");
  ASSERT_NE(link, nullptr);
  // An event that does not match actuate is no error: the result is 0 and the stack stays as it
  // was.
  EXPECT_EQ(click(link, 10), 0);
  EXPECT_EQ(stack(), std::vector<std::string>{"l.gui"});
  EXPECT_EQ(click(link, event_code("mousedown")), 0);
  EXPECT_EQ(stack(), (std::vector<std::string>{"l.gui", "next.gui"}));

  // A view that does not take input follows nothing.
  link->state &= ~view_takes_input;
  m_log.clear();
  EXPECT_EQ(click(link, event_code("mousedown")), 0);
  EXPECT_TRUE(m_log.empty());
}

// Mousedown opens the overlay and mouseup on the same link closes it, with unload before close.
// Another event code, such as click, leaves it open. A release with nothing open is harmless and
// returns 0.
TEST_F(ViewStack, AnOverlayOpenedOnMousedownClosesOnMouseupOfTheSameLink) {
  write("l.gui", link_view("_overlay", "next.gui", " actuate='mousedown'"));
  svgml* link = load("l.gui");
  ASSERT_NE(link, nullptr);
  const ElementOffset a = find_element(link, 0, 0, 0, 0, "go");
  EXPECT_EQ(release_link_view(link, a, event_code("mouseup")), 0);  // nothing open yet
  m_log.clear();
  EXPECT_EQ(click(link, event_code("mousedown")), 0);
  EXPECT_EQ(m_log, std::vector<std::string>{"load next.gui"});
  m_log.clear();
  EXPECT_EQ(release_link_view(link, a, event_code("click")), 0);
  EXPECT_TRUE(m_log.empty());
  EXPECT_EQ(release_link_view(link, a, event_code("mouseup")), 0);
  EXPECT_EQ(m_log, (std::vector<std::string>{"unload next.gui", "close next.gui"}));
  // The link forgot the overlay: a second mouseup closes nothing.
  m_log.clear();
  EXPECT_EQ(release_link_view(link, a, event_code("mouseup")), 0);
  EXPECT_TRUE(m_log.empty());
}

TEST_F(ViewStack, ActivationAndTheActivatePassAlongTheLink) {
  ViewRenderHooks hooks = view_render_hooks();
  // Fixed bounds make the expected activation point computable. The other hooks keep their current
  // values because the struct was copied from the active set.
  hooks.element_bounds = [](svgml*, ElementOffset, int32_t* left, int32_t* top, int32_t* width,
                            int32_t* height) -> int {
    *left = 10;
    *top = 20;
    *width = 30;
    *height = 40;
    return 0;
  };
  set_view_render_hooks(hooks);
  write("l.gui", link_view("_self", "next.gui"));
  svgml* link = load("l.gui");
  ASSERT_NE(link, nullptr);
  m_log.clear();
  // Marks both coordinates as not given, so the activation point becomes the centre of the bounds:
  // 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40.
  const int32_t unset = static_cast<int32_t>(0x80000000);
  EXPECT_EQ(follow_link(link, find_element(link, 0, 0, 0, 0, "r"), 10, unset, unset, nullptr,
                        nullptr, 1),
            0);
  EXPECT_EQ(link->mem->activation_x, 25);
  EXPECT_EQ(link->mem->activation_y, 40);
  ASSERT_GE(m_log.size(), 2u);
  // The activate bubbles to the application (no widget takes it), the load reaches the view.
  EXPECT_EQ(m_log.front(), "app activate l.gui go");
  EXPECT_EQ(m_log.back(), "load next.gui");

  // Without mode 1 nothing is activated.
  m_log.clear();
  EXPECT_EQ(click(link), 0);
  EXPECT_FALSE(logged("app activate l.gui go"));
}

// The closing requests go out before the target is read, and a failed read does not take them
// back. The click returns the read's status 22, l and a have had their close events, and no view
// for missing.gui stays on the stack.
TEST_F(ViewStack, ALinkWhoseHrefFailsLeavesTheClosedViewsClosing) {
  build({"a"});
  write("l.gui", link_view("_parent", "missing.gui"));
  svgml* link = load("l.gui");
  ASSERT_NE(link, nullptr);
  m_log.clear();
  EXPECT_EQ(click(link), 22);
  EXPECT_EQ(closed(), (std::vector<std::string>{"l", "a"}));
  EXPECT_TRUE(reported("Failed to read SVGML '" + device("missing.gui") + "'"));
  EXPECT_EQ(stack(), (std::vector<std::string>{"a.gui", "l.gui"}));
}

TEST_F(ViewStack, UnloadRequests) {
  svgml* a = load("a.gui");
  ASSERT_NE(a, nullptr);
  // The accepted flag comes last because it puts a into the closing state, after which a request
  // returns 0 without doing anything. Its events are also the ones still in the log after the
  // loop. 0x80001 shows that an accepted bit does not excuse a refused one beside it.
  const struct {
    uint32_t flags;
    int status;
  } cases[] = {{0x1, 22}, {0x80001, 22}, {0x40, 22}, {0x80000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    m_log.clear();
    EXPECT_EQ(request_unload_view(a, c.flags), c.status);
    EXPECT_EQ(m_log.empty(), c.status != 0);
  }
  EXPECT_EQ(m_log, (std::vector<std::string>{"unload a.gui", "close a.gui"}));
  EXPECT_NE(a->state & view_closing, 0u);

  // A closing view: nothing more happens.
  m_log.clear();
  EXPECT_EQ(request_unload_view(a, 0), 0);
  EXPECT_TRUE(m_log.empty());

  // Flags 0, as the popups unload with, are accepted.
  svgml* b = load("b.gui");
  EXPECT_EQ(request_unload_view(b, 0), 0);
  EXPECT_NE(b->state & view_closing, 0u);

  // A view opened as one that cannot be unloaded stays.
  svgml* fixed = open_view_fixed(m_bottom, nullptr, nullptr, device("c.gui").c_str(), 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_NE(fixed->creation_flags & create_no_unload, 0u);
  // The refusal has its own status, 9, and leaves the state untouched, so the view is not half
  // closed.
  EXPECT_EQ(request_unload_view(fixed, 0), 9);
  EXPECT_EQ(fixed->state & view_closing, 0u);
  EXPECT_EQ(open_view_fixed(m_bottom, nullptr, nullptr, device("c.gui").c_str(), 0x80), nullptr);

  // A deferred view that never loaded is finished without an unload event.
  svgml* deferred = load("m.gui", create_deferred);
  ASSERT_NE(deferred, nullptr);
  m_log.clear();
  EXPECT_EQ(request_unload_view(deferred, 0), 0);
  EXPECT_TRUE(m_log.empty());
  EXPECT_NE(deferred->state & view_finished, 0u);
  EXPECT_EQ(deferred->creation_flags & create_deferred, 0u);
}

TEST_F(ViewStack, WithoutACloseTransitionAnUnloadedViewIsFinished) {
  // With no hooks set there is no transition to wait for, so the request marks the view closing
  // and finished in one step.
  set_view_render_hooks(ViewRenderHooks{});
  svgml* a = load("a.gui");
  ASSERT_EQ(request_unload_view(a, 0), 0);
  EXPECT_EQ(a->state & (view_closing | view_finished), view_closing | view_finished);
}

TEST_F(ViewStack, ReadFailuresReachTheApplication) {
  // A failed file: reported with the view below, the error carries code, report and 1.
  const PlixViewFunction app = m_bottom->mem->handler;
  // Opening succeeds even though the file does not exist, since open_view only makes the view; the
  // failure appears when read_view loads it. The 5 passed there comes back in the application's
  // error event.
  svgml* view = open_view(m_bottom, m_context, device("missing.gui").c_str(), 348, 250, 0,
                          nullptr, app, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(read_view(view, 5), 22);
  EXPECT_EQ(m_log, std::vector<std::string>{"app error missing.gui SYSTEM 22 5 1"});
  EXPECT_TRUE(reported("Failed to read SVGML '" + device("missing.gui") + "'"));

  // A load event that fails: error with 2.
  m_log.clear();
  // The fixture's load handler now returns 3, which read_view passes on as its own result.
  m_load_result = 3;
  svgml* a = open_view(m_bottom, m_context, device("a.gui").c_str(), 348, 250, 0, nullptr, app,
                       nullptr, nullptr, nullptr);
  EXPECT_EQ(read_view(a, 5), 3);
  EXPECT_EQ(m_log, (std::vector<std::string>{"load a.gui", "app error a.gui SYSTEM 3 5 2"}));

  // The relative load marks what it could not read as finished, without telling the app.
  m_log.clear();
  m_load_result = 0;
  // The view remains on top of the stack, marked finished, although the call returns 22.
  EXPECT_EQ(load_view_relative(m_bottom, nullptr, nullptr, nullptr,
                               device("missing.gui").c_str(), 0),
            22);
  EXPECT_NE(top_view(m_context)->state & view_finished, 0u);
  EXPECT_TRUE(m_log.empty());
}

// A view loaded relative to m_bottom takes over its user data, handler and activation point. The
// handler here is only compared as a pointer.
TEST_F(ViewStack, RelativeLoadTakesItsDefaultsFromTheView) {
  int user = 7;
  const auto handler = reinterpret_cast<PlixViewFunction>(+[] {});
  m_bottom->mem->user_data = &user;
  m_bottom->mem->handler = handler;
  m_bottom->mem->activation_x = 12;
  m_bottom->mem->activation_y = 34;
  svgml* a = load("a.gui");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mem->user_data, &user);
  EXPECT_EQ(a->mem->handler, handler);
  EXPECT_EQ(a->mem->activation_x, 12);
  EXPECT_EQ(a->mem->activation_y, 34);
  // Each of these flags is refused before a view is made, as is an empty path, so a.gui stays the
  // only view above the placeholder.
  for (const uint32_t refused : {0x80u, 0x10u, 0x200000u, 0x100u}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(load_view_relative(m_bottom, nullptr, nullptr, nullptr, device("b.gui").c_str(),
                                 refused),
              22);
  }
  EXPECT_EQ(load_view_relative(m_bottom, nullptr, nullptr, nullptr, "", 0), 22);
  EXPECT_EQ(stack(), std::vector<std::string>{"a.gui"});
}

// Starting from a, b, c, raising a gives b, c, a. Moving c above a then gives b, a, c, and
// repeating that move must succeed without changing the order.
TEST_F(ViewStack, MovingViews) {
  build({"a", "b", "c"});
  svgml* a = view_named("a.gui");
  svgml* c = view_named("c.gui");
  ASSERT_EQ(move_view_to_top(a, nullptr), 0);
  EXPECT_EQ(stack(), (std::vector<std::string>{"b.gui", "c.gui", "a.gui"}));
  ASSERT_EQ(move_view_above(c, a), 0);
  EXPECT_EQ(stack(), (std::vector<std::string>{"b.gui", "a.gui", "c.gui"}));
  ASSERT_EQ(move_view_above(c, a), 0);  // already there
  EXPECT_EQ(stack(), (std::vector<std::string>{"b.gui", "a.gui", "c.gui"}));
  EXPECT_EQ(move_view_above(nullptr, a), 22);
  // Moving the bottom view hands the bottom to the view above it.
  ASSERT_EQ(move_view_to_top(m_bottom, nullptr), 0);
  EXPECT_EQ(name_of(context_get_view_list(m_context)), "b.gui");
  EXPECT_EQ(top_view(m_context), m_bottom);
}

// From the top, m is hidden and skipped, so the focus search ends at c, the highest shown view,
// although c takes no input. The top input view is b for the same reason, and a lies beneath it.
// The reload passes c without an event, reaches b and stops there because b is opaque, so a is not
// reloaded.
TEST_F(ViewStack, FocusAndReloadWalkTheShownViewsDownToAnOpaqueOne) {
  build({"a", "b", "c", "m"});
  view_named("b.gui")->state |= view_opaque;
  view_named("c.gui")->state &= ~view_takes_input;
  view_named("m.gui")->state &= ~view_shown;
  EXPECT_EQ(name_of(find_focus_view(m_bottom)), "c.gui");
  EXPECT_FALSE(is_top_input_view(view_named("a.gui")));
  EXPECT_TRUE(is_top_input_view(view_named("b.gui")));
  m_log.clear();
  EXPECT_EQ(reload_all_views(m_bottom, 0, 0), 0);
  EXPECT_EQ(m_log, std::vector<std::string>{"reload b.gui"});
}

TEST_F(ViewStack, ResetAndAbort) {
  svgml* a = load("a.gui");
  EXPECT_EQ(request_view_reset(a), a);
  EXPECT_NE(a->state & view_reset_requested, 0u);
  svgml* b = load("b.gui");
  b->state |= view_closing;
  // The call still returns the view when it is closing, but the request bit is not set.
  EXPECT_EQ(request_view_reset(b)->state & view_reset_requested, 0u);
  // The loop forgets the view's capture callbacks and element timers, not the others'.
  ASSERT_EQ(add_frame_callback(a, a->first, nullptr, +[](svgml*, ElementOffset, void*, uint32_t,
                                                         uint32_t, int32_t, intptr_t, intptr_t,
                                                         void*) { return 0; }),
            0);
  // One timer belongs to a and one to b, so the test can tell clearing by view from clearing the
  // whole table.
  m_loop->element_timers[3].view = a;
  m_loop->element_timers[4].view = b;
  // Aborting empties the view, marks it finished and returns null. Entries in the loop that point
  // at a have to go with it, since they would otherwise call into a view without content.
  EXPECT_EQ(abort_view(a), nullptr);
  EXPECT_NE(a->state & view_finished, 0u);
  EXPECT_EQ(a->end, a->first);
  EXPECT_EQ(m_loop->frame_callbacks[0].handler, nullptr);
  EXPECT_EQ(m_loop->frame_callbacks[0].view, nullptr);
  EXPECT_EQ(m_loop->element_timers[3].view, nullptr);
  EXPECT_EQ(m_loop->element_timers[4].view, b);
}

// The decision rests on the element's type name: another widget type is rejected, and so is the
// root, which has no type at all.
TEST_F(ViewStack, ScrollIndicatorsByTheirTypeName) {
  write("s.gui",
        "<svg id='s'><g id='p' type='scroll-indicator-pages'/><g id='b' type='push-button'/>"
        "</svg>");
  svgml* view = load("s.gui");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(is_scroll_indicator(view, find_element(view, 0, 0, 0, 0, "p")));
  EXPECT_FALSE(is_scroll_indicator(view, find_element(view, 0, 0, 0, 0, "b")));
  EXPECT_FALSE(is_scroll_indicator(view, view->first));
}

TEST_F(ViewStack, PositionValuesReachTheApplication) {
  write("s.gui", "<svg id='s'><g id='target'/></svg>");
  svgml* view = load("s.gui");
  ASSERT_NE(view, nullptr);
  m_log.clear();
  EXPECT_EQ(send_position_value(view, system_endpoint, find_element(view, 0, 0, 0, 0, "target"),
                                0, 0, 1, 2, 3, 9),
            0);
  EXPECT_EQ(m_log, std::vector<std::string>{"app 56 s.gui target"});
  // The three position values 1, 2, 3 arrive at the end of the record in their order, while the 9
  // passed last is stored as its second entry.
  EXPECT_EQ(m_value_record, (std::vector<int32_t>{1, 9, 0x10010, 1, 2, 3}));
}

}  // namespace
}  // namespace zv::plix::test
