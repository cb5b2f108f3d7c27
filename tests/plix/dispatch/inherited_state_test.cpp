/*
 * Checks how an element's state is worked out from its own attributes and its ancestors', and how
 * focus, command names and overlay links behave on top of that. The shared markup is read into a
 * new view for each test, and tables name elements by id, which is turned into an offset just
 * before the call. Property queries are independent of each other, while the focus steps and the
 * overlay calls each start from the state the previous one left. Effects outside the view are seen
 * through the fixture's log, so it has to be cleared between steps. Failures show as 22, or as
 * no_element where the result is an offset.
 */
#include "plix/dispatch/inherited_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plix/dispatch_fixture.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"

namespace zv::plix::test {
namespace {

// Each group pairs an attribute on a parent with children that inherit it by keyword, leave it
// unset or override it, so that the three can be told apart. The table below relies on the
// nesting: putting another attribute on a group can change the expected result of everything
// inside it.
constexpr const char* properties_markup = R"(<svg id="root">
  <g id="focus-group" focusable="true">
    <text id="text-inherit" focusable="inherit">a</text>
    <text id="text-unset">b</text>
    <g><text id="text-deep-inherit" focusable="inherit">c</text></g>
  </g>
  <g id="hidden-group" visibility="hidden">
    <rect id="under-hidden" width="5" height="5" fill="#ff0000"/>
    <rect id="visible-in-hidden" visibility="visible" width="5" height="5" fill="#ff0000"/>
  </g>
  <g id="no-display" display="none">
    <rect id="in-no-display" visibility="visible" width="5" height="5" fill="#00ff00"/>
  </g>
  <a id="link" href="next.gui"><rect id="in-link" width="5" height="5" fill="#0000ff"/></a>
  <a id="press-link" actuate="mousedown" href="next.gui">
    <rect id="in-press-link" width="5" height="5" fill="#0000ff"/>
  </a>
  <g id="system-group" system-events="all">
    <rect id="system-inherit" system-events="inherit" width="5" height="5"/>
    <rect id="system-unset" width="5" height="5"/>
  </g>
  <g id="script-group" script-events="capturing">
    <rect id="script-inherit" script-events="inherit"/>
  </g>
  <rect id="script-top-inherit" script-events="inherit"/>
  <rect id="plain-red" width="5" height="5" fill="#ff0000"/>
  <rect id="no-pointer" pointer-events="none" width="5" height="5" fill="#ff0000"/>
  <rect id="no-fill" fill="none" width="5" height="5"/>
  <rect id="painted-no-fill" pointer-events="painted" fill="none" width="5" height="5"/>
  <rect id="all-hidden" pointer-events="all" visibility="hidden" width="5" height="5"/>
  <rect id="visible-hidden" pointer-events="visible" visibility="hidden" width="5" height="5"/>
  <rect id="visible-fill" pointer-events="visibleFill" width="5" height="5" fill="#ff0000"/>
  <g id="fill-group" pointer-events="fill">
    <rect id="pointer-inherit" pointer-events="inherit" width="5" height="5" fill="none"/>
    <rect id="pointer-unset-in-group" width="5" height="5" fill="none"/>
  </g>
  <g id="cursor-group" cursor="pointer"><rect id="cursor-child" width="5" height="5"/></g>
  <g id="fill-parent" fill="#123456"><rect id="fill-inherit" fill="inherit"/></g>
</svg>)";

class InheritedState : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    view = read(properties_markup);
    ASSERT_NE(view, nullptr);
  }
  svgml* view = nullptr;
};

enum class Query { Focusable, System, Script, Cursor, Display, Visible, Fill, Pointer, Accepts };

// One query on one element. For Accepts, expected is read as false for 0 and true otherwise; for
// Pointer it is not looked at, since target decides.
struct PropertyCase {
  const char* id;
  Query query;
  int32_t code;           // for Accepts
  int64_t expected;       // a number, or for Pointer the element named by target
  const char* target;     // Pointer: the expected element's id, or null for 0x80000000
};

TEST_F(InheritedState, PropertiesResolveThroughAncestors) {
  // Rows are independent and may be reordered. Several elements appear under more than one query,
  // as in-no-display does: its own display is inline, yet it is no pointer target because its
  // parent's display is none.
  const std::vector<PropertyCase> cases = {
      {"text-inherit", Query::Focusable, 0, kw_true, nullptr},
      {"text-unset", Query::Focusable, 0, kw_false, nullptr},
      {"text-deep-inherit", Query::Focusable, 0, kw_true, nullptr},
      {"focus-group", Query::Focusable, 0, kw_true, nullptr},
      {"ROOT", Query::Focusable, 0, kw_false, nullptr},
      {"system-inherit", Query::System, 0, kw_all, nullptr},
      {"system-unset", Query::System, 0, kw_none, nullptr},
      {"script-inherit", Query::Script, 0, kw_capturing, nullptr},
      {"script-top-inherit", Query::Script, 0, kw_none, nullptr},
      {"plain-red", Query::Script, 0, kw_none, nullptr},
      {"cursor-child", Query::Cursor, 0, kw_pointer_cursor, nullptr},
      {"plain-red", Query::Cursor, 0, kw_default_cursor, nullptr},
      {"cursor-group", Query::Cursor, 0, kw_pointer_cursor, nullptr},
      {"in-link", Query::Cursor, 0, kw_pointer_cursor, nullptr},
      {"in-press-link", Query::Cursor, 0, kw_default_cursor, nullptr},
      {"in-no-display", Query::Display, 0, kw_inline, nullptr},
      {"no-display", Query::Display, 0, kw_none, nullptr},
      {"under-hidden", Query::Visible, 0, 0, nullptr},
      {"visible-in-hidden", Query::Visible, 0, 1, nullptr},
      {"plain-red", Query::Visible, 0, 1, nullptr},
      {"plain-red", Query::Fill, 0, 0x0000FF, nullptr},
      {"fill-inherit", Query::Fill, 0, 0x563412, nullptr},
      {"ROOT", Query::Fill, 0, 0, nullptr},
      // Pointer targets.
      {"plain-red", Query::Pointer, 0, 0, "plain-red"},
      {"in-link", Query::Pointer, 0, 0, "link"},
      {"in-press-link", Query::Pointer, 0, 0, "in-press-link"},
      {"no-pointer", Query::Pointer, 0, 0, nullptr},
      {"no-fill", Query::Pointer, 0, 0, nullptr},
      {"painted-no-fill", Query::Pointer, 0, 0, nullptr},
      {"all-hidden", Query::Pointer, 0, 0, "all-hidden"},
      {"visible-hidden", Query::Pointer, 0, 0, nullptr},
      {"visible-fill", Query::Pointer, 0, 0, nullptr},
      {"under-hidden", Query::Pointer, 0, 0, nullptr},
      {"in-no-display", Query::Pointer, 0, 0, nullptr},
      {"pointer-inherit", Query::Pointer, 0, 0, "pointer-inherit"},
      {"pointer-unset-in-group", Query::Pointer, 0, 0, "fill-group"},
      {"link", Query::Pointer, 0, 0, nullptr},
      // Which element takes which event.
      {"in-link", Query::Accepts, 10, 0, nullptr},
      {"link", Query::Accepts, 10, 1, nullptr},
      {"press-link", Query::Accepts, 10, 0, nullptr},
      {"plain-red", Query::Accepts, 6, 1, nullptr},
      {"no-pointer", Query::Accepts, 6, 0, nullptr},
      {"text-inherit", Query::Accepts, 4, 1, nullptr},
      {"text-unset", Query::Accepts, 4, 0, nullptr},
      {"system-inherit", Query::Accepts, 17, 1, nullptr},
      {"system-inherit", Query::Accepts, 41, 1, nullptr},
      {"system-unset", Query::Accepts, 35, 0, nullptr},
      {"system-inherit", Query::Accepts, 48, 0, nullptr},
  };
  for (const PropertyCase& c : cases) {
    const ElementOffset offset = at(view, c.id);
    SCOPED_TRACE(std::string(c.id) + " query " + std::to_string(static_cast<int>(c.query)));
    switch (c.query) {
      case Query::Focusable:
        // Focusability passes down only by the keyword: text-unset is false inside a focusable
        // group. The walk goes on past ancestors that say nothing, so text-deep-inherit gets true
        // through a bare g.
        EXPECT_EQ(is_focusable(view, offset), c.expected);
        break;
      case Query::System:
        // The same rule as for focus: system-inherit takes "all" from its group and system-unset
        // in the same group stays at none.
        EXPECT_EQ(accepts_system_events(view, offset), c.expected);
        break;
      case Query::Script:
        // When no ancestor states a value either, as for script-top-inherit, the walk ends in none
        // and not in an error.
        EXPECT_EQ(script_events(view, offset), c.expected);
        break;
      case Query::Cursor:
        // Unlike focus, an unset cursor does come from the parent, as cursor-child shows. Inside a
        // link the answer is the pointer cursor, but not when the link is actuated by mousedown.
        EXPECT_EQ(get_cursor(view, offset), c.expected);
        break;
      case Query::Display:
        // Answers for the element alone, so an inline element below a group with display none
        // still reads as inline. A caller that needs to know whether it is shown must look at the
        // ancestors as well.
        EXPECT_EQ(get_display_mode(view, offset), c.expected);
        break;
      case Query::Visible:
        // An unset visibility follows the parent, and an explicit "visible" wins over a hidden one
        // above it.
        EXPECT_EQ(is_visible(view, offset), c.expected);
        break;
      case Query::Fill:
        // Colours are held with red in the lowest byte, the reverse of the markup's order: #ff0000
        // is 0x0000FF and #123456 is 0x563412. With no fill stated the result is 0, black.
        EXPECT_EQ(get_fill(view, offset), static_cast<uint32_t>(c.expected));
        break;
      case Query::Pointer:
        // The target is often not the element asked about. A rect in a click link yields the link,
        // one in a mousedown link yields itself. With fill="none", pointer-inherit is its own
        // target through the group's "fill" value, while the unset rect beside it gives the group.
        // "all" disregards visibility, "visible" does not.
        EXPECT_EQ(name(view, get_pointer_target(view, offset)),
                  c.target != nullptr ? c.target : "NONE");
        break;
      case Query::Accepts:
        // Acceptance depends on the kind of event: code 10, a click, goes to the link and not to
        // the rect inside it, and not to a mousedown link. Code 4 follows focusability. Codes 17
        // and 41 need system events switched on, and 48 is refused even then.
        EXPECT_EQ(element_accepts_event(view, offset, c.code), c.expected != 0);
        break;
    }
  }
  // Without an element there is nothing that could refuse the event, so it is accepted.
  EXPECT_TRUE(element_accepts_event(view, no_element, 7));
}

TEST_F(InheritedState, OffsetsOutsideTheViewGive22) {
  // Eight bytes past the end of the view, so no element can start there. Note that 22 is not zero:
  // a caller that uses is_visible or is_focusable as a plain condition would take the error for a
  // yes.
  const ElementOffset bad = view->end + 8;
  EXPECT_EQ(is_focusable(view, bad), 22);
  EXPECT_EQ(accepts_system_events(view, bad), 22);
  EXPECT_EQ(script_events(view, bad), 22);
  EXPECT_EQ(get_cursor(view, bad), 22);
  EXPECT_EQ(get_display_mode(view, bad), 22);
  EXPECT_EQ(is_visible(view, bad), 22);
  EXPECT_EQ(get_pointer_target(view, bad), no_element);
  EXPECT_EQ(set_focus_element(view, bad, 1, 0, 0, 0, nullptr), 22);
  EXPECT_EQ(release_link_view(view, bad, 7), 22);
  EXPECT_EQ(last_reported_code(), 22);
  // A link is not drawable: it has no visibility of its own.
  EXPECT_EQ(is_visible(view, at(view, "link")), 22);
}

// In the log, 18 is focus gained and 19 focus lost. The animate argument governs only the gain:
// the third step passes 0 and still logs animate:19 for the element that loses focus, but no
// animate:18.
TEST_F(InheritedState, FocusMovesWithFocusOutBeforeFocusIn) {
  struct Step {
    const char* id;
    int focus;
    int animate;
    std::vector<std::string> log;
    const char* focused;
  };
  // Row order matters, since each step begins with the focus the one before it left. The last row
  // names no element and so removes the focus from whichever element has it.
  const std::vector<Step> steps = {
      {"text-inherit", 1, 1, {"+app:18@text-inherit", "-app:18", "animate:18@text-inherit"},
       "text-inherit"},
      {"text-inherit", 1, 1, {}, "text-inherit"},  // already focused: nothing
      {"text-deep-inherit", 1, 0,
       {"+app:19@text-inherit", "-app:19", "animate:19@text-inherit", "+app:18@text-deep-inherit",
        "-app:18"},
       "text-deep-inherit"},
      {"text-unset", 1, 1,  // not focusable: the old focus is lost, nothing gains it
       {"+app:19@text-deep-inherit", "-app:19", "animate:19@text-deep-inherit"}, "NONE"},
      {"focus-group", 1, 0, {"+app:18@focus-group", "-app:18"}, "focus-group"},
      {"text-inherit", 0, 0, {}, "focus-group"},  // removing another element's focus: nothing
      {"NONE", 0, 0, {"+app:19@focus-group", "-app:19", "animate:19@focus-group"}, "NONE"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.id) + (s.focus != 0 ? " focus" : " unfocus"));
    log.clear();
    EXPECT_EQ(set_focus_element(view, at(view, s.id), s.focus, s.animate, 0, 0, nullptr), 0);
    EXPECT_EQ(log, s.log);
    // Slot 0 of the input state holds the focused element's offset. It is checked apart from the
    // log because two rows log nothing and must leave it alone.
    EXPECT_EQ(name(view, view->mem->input_state[0]), s.focused);
  }
}

TEST_F(InheritedState, CommandNamesAreExact) {
  const struct {
    const char* name;
    int id;
  } cases[] = {{"exit-command", 1},   {"home-command", 2},   {"back-command", 3},
               {"ok-command", 4},     {"cancel-command", 5}, {"select-command", 6},
               {"OK-COMMAND", 0},     {"ok-command2", 0},    {"button", 0}};
  // Set before the loop, which adds names to the view that its markup does not contain.
  view->state |= view_mutable;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Case and full length both count, so OK-COMMAND and ok-command2 give 0, the answer for a name
    // that is no command.
    EXPECT_EQ(command_id_by_name(view, add_name_string(view, c.name)), c.id);
  }
  EXPECT_EQ(command_id_by_name(view, 0), 0);
}

TEST_F(InheritedState, AnOverlayOpenedOnMousedownClosesOnMouseup) {
  svgml* links = read(R"(<svg id="root">
    <a id="overlay" actuate="mousedown" target="_overlay" href="menu.gui"><rect/></a>
    <a id="plain-link" actuate="mousedown" href="menu.gui"><rect/></a>
  </svg>)", "/views/links.gui");
  svgml* menu = read(R"(<svg id="menu"/>)", "/views/menu.gui");
  ASSERT_NE(links, nullptr);
  ASSERT_NE(menu, nullptr);
  uint8_t* overlay = checked_record(links, at(links, "overlay"));
  uint8_t* plain = checked_record(links, at(links, "plain-link"));
  // Puts the menu's view number where a link's record keeps the view it has opened, so both links
  // look open although nothing was loaded through them.
  store_u32(overlay + 36, get_view_number(menu));
  store_u32(plain + 36, get_view_number(menu));

  EXPECT_EQ(release_link_view(links, at(links, "overlay"), 10), 0);  // not the paired event
  EXPECT_EQ(release_link_view(links, at(links, "plain-link"), 7), 0);  // not an overlay
  EXPECT_TRUE(log.empty());
  // A view that takes no input releases nothing. The call still returns 0, so only the log shows
  // whether something was unloaded.
  links->state &= ~view_takes_input;
  EXPECT_EQ(release_link_view(links, at(links, "overlay"), 7), 0);
  EXPECT_TRUE(log.empty());
  links->state |= view_takes_input;
  EXPECT_EQ(release_link_view(links, at(links, "overlay"), 7), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"unload:/views/menu.gui/0"}));
  // The stored number is cleared with the unload; if it stayed, the repeated call below would
  // unload the menu a second time.
  EXPECT_EQ(load_u32(overlay + 36), 0u);
  log.clear();
  EXPECT_EQ(release_link_view(links, at(links, "overlay"), 7), 0);  // already released
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zv::plix::test
