// The product buttons' element classes on a real view of the widget library, with the system
// apps' real widgets registered and their combo-button operations handed in as at start-up:
// which class each element gets, the combo button's methods reaching the widget's animations,
// and the warnings and errors scripts see.

#include <algorithm>
#include <string>
#include <vector>

#include "js/document/element_assoc.h"
#include "js/document/product_widgets.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/widget_types.h"
#include "plix/lib/plix_context.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/timed_record.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/viewload/view_list.h"
#include "support/js/api_fixture.h"
#include "support/plix/widget_type_names.h"
#include "sysapps/startup/sysapps_startup.h"
#include "sysapps/widgets/combo_button_widget.h"
#include "sysapps/widgets/square_button_toggle_widget.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// A combo button whose own animations start on each of its four events, the square buttons
// and a plain use element.
constexpr const char* buttons_view =
    "<svg id='root' width='348' height='250'>"
    "<symbol id='sym'><rect width='4' height='4'/></symbol>"
    "<use id='combo' href='#sym' type='combo-button' width='60' height='20'>"
    "<animate id='on-expand' attributeName='width' begin='expand' dur='10s' to='80'/>"
    "<animate id='on-collapse' attributeName='width' begin='collapse' dur='10s' to='40'/>"
    "<animate id='on-enable' attributeName='height' begin='enable' dur='10s' to='30'/>"
    "<animate id='on-disable' attributeName='height' begin='disable' dur='10s' to='10'/>"
    "</use>"
    "<use id='square' href='#sym' type='square-button' width='20' height='20'/>"
    "<use id='toggle' href='#sym' type='square-button-toggle' width='20' height='20'/>"
    "<use id='plain' href='#sym' width='20' height='20'/>"
    "</svg>";

// Builds a real view from buttons_view for each test and drives it from scripts. A test calls the
// button methods through script() or run(), then asks begun() which of the combo's animations
// started, so it sees the effect in the view's own records and not just in what the script
// printed.
class ButtonClasses : public ApiTest {
 protected:
  void SetUp() override {
    // Comes before the engine starts, so that the combo button's operations are already handed in
    // when scripts first use them.
    zv::sysapps::register_js_widgets();
    start_engine(true, api(6));
    ASSERT_EQ(context_set_property(m_ui, 13, 128), 0);
    // The library's loop keeps the registered widget types; names resolve through it.
    svgml* placeholder = nullptr;
    // A failed ASSERT_ in here leaves the lambda only, and m_view may then still be null.
    // GoogleTest skips the test body after a fatal failure in SetUp but still calls TearDown,
    // which therefore checks its pointers.
    ASSERT_TRUE(m_app.run([&] {
      ASSERT_EQ(init_event_loop(m_ui, &placeholder), 0);
      // The loop's start-up hands back a view of its own that these tests do not use; m_view is
      // created separately below.
      free_view(placeholder);
      ASSERT_EQ(context_set_handler_lookup(m_ui, &handler_by_name), 0);
      ASSERT_EQ(context_set_handler_name(m_ui, &handler_name), 0);
      ASSERT_EQ(combo_button_widget_register(m_ui), 0);
      ASSERT_EQ(square_button_toggle_widget_register(m_ui), 0);
      // The size matches the width and height of the root element in the markup.
      m_view = create_view(m_ui, "/mnt/assets/resources/index.gui", 348, 250, 0, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
      ASSERT_NE(m_view, nullptr);
      const std::string markup = buttons_view;
      // The parser is fed in steps: begin, the text with its length, end of document, free. The
      // whole markup goes in as one piece.
      ASSERT_EQ(parse_svgml_begin(m_view), 0);
      ASSERT_EQ(parse_svgml_text(m_view, static_cast<int32_t>(markup.size()), markup.data()), 0);
      ASSERT_EQ(parse_svgml_end_document(m_view), 0);
      ASSERT_EQ(parse_svgml_free(m_view), 0);
      // Has to follow the parsing, as the elements whose type names it resolves come from the
      // markup.
      test::resolve_widget_type_names(m_view);
      // As the loader marks a view with timed elements, whose animations events then begin.
      m_view->state |= zv::plix::view_animated;
      ASSERT_EQ(move_view_to_top(m_view, nullptr), 0);
    }));
  }
  // Undoes SetUp from the top down: the engine stops while the view its elements stand for still
  // exists, then the view, the handle table and the loop go. The pointers are checked because
  // SetUp may have ended early.
  void TearDown() override {
    stop_engine();
    if (m_view != nullptr) free_view(m_view);
    if (PlixHandleTable* t = context_get_handles(m_ui)) (void)free_handle_table(t);
    if (PlixLoop* loop = context_get_loop(m_ui)) {
      // Detached first, so that the context does not keep a pointer to a loop that is being
      // destroyed.
      static_cast<void>(context_set_loop(m_ui, nullptr));
      // The destructor is called by hand because the memory goes back through glue_free and not
      // through delete.
      loop->~PlixLoop();
      static_cast<void>(glue_free(m_ui, loop));
    }
  }

  // The added first line moves the body down by one, so positions are stripped from the result; a
  // test that checks positions calls run() itself. It is a var because a test may call this twice
  // on the same globals, where a second let would be an error.
  Lines script(const std::string& body) {
    return without_positions(run("var document = require('document');\n" + body));
  }
  // Whether the combo's animation of that id has begun: it has a begin time.
  bool begun(const char* id) {
    // Stays false if the lambda stops early. An unknown id still fails the test there, so a
    // mistyped name cannot pass as an animation that has not begun.
    bool has_begun = false;
    EXPECT_TRUE(m_app.run([&] {
      // The record is looked up afresh by id on each call, and no pointer into the view is kept
      // between scripts.
      const uint8_t* r = get_element_pointer(m_view, find_element(m_view, 0, 0, 0, 0, id));
      ASSERT_NE(r, nullptr);
      // The word four bytes into the begin time holds 0x80000000 as long as none is set.
      has_begun = zv::plix::load_u32(r + zv::plix::timed::at_begin_time + 4) != 0x80000000u;
    }));
    return has_begun;
  }

  // Owned by the fixture: created in SetUp, freed in TearDown.
  svgml* m_view = nullptr;
};

// join() makes the four names one argument and so one line, while the instanceof results print one
// line each: 1 + 3 + 2 lines. The toggle is also a SquareButton and a ContainerElement, but the
// plain square button is not a ToggleButton.
TEST_F(ButtonClasses, EachButtonTypeGetsItsClass) {
  EXPECT_EQ(script("function name(e) { return Object.getPrototypeOf(e).constructor.name; }\n"
                   "console.log(['combo', 'square', 'toggle', 'plain'].map(function(i) {\n"
                   "  return name(document.getElementById(i)); }).join());\n"
                   "var t = document.getElementById('toggle');\n"
                   "console.log(t instanceof document.ToggleButton, "
                   "t instanceof document.SquareButton, t instanceof document.ContainerElement);\n"
                   "var s = document.getElementById('square');\n"
                   "console.log(s instanceof document.ToggleButton, "
                   "document.getElementById('combo') instanceof document.ContainerElement);"),
            (Lines{"ComboButton,SquareButton,ToggleButton,UseElement", "true", "true", "true",
                   "false", "true"}));
}

// show() begins the expand animation and hide() the collapse one; enable() and disable() begin
// those of their own names. The checks after the first script also show that the opposite two were
// left alone.
TEST_F(ButtonClasses, TheComboButtonsMethodsPlayTheWidgetsAnimations) {
  EXPECT_EQ(script("var c = document.getElementById('combo');\n"
                   "console.log(c.show(), c.disable());"),
            (Lines{"undefined", "undefined"}));
  EXPECT_TRUE(begun("on-expand"));
  EXPECT_TRUE(begun("on-disable"));
  EXPECT_FALSE(begun("on-collapse"));
  EXPECT_FALSE(begun("on-enable"));
  EXPECT_EQ(script("var c = document.getElementById('combo'); c.hide(); c.enable();"), Lines{});
  EXPECT_TRUE(begun("on-collapse"));
  EXPECT_TRUE(begun("on-enable"));
}

// disable(1, 2) passes two arguments but prints one warning, so the warning is per call and not
// per argument.
TEST_F(ButtonClasses, OptionsAreWarnedAboutOnceAndTheAnimationStillRuns) {
  const Lines lines =
      run("var document = require('document');\n"
          "document.getElementById('combo').show({ animate: false });\n"
          "document.getElementById('combo').disable(1, 2);");
  // Stops the test here on a wrong count, since the lines are indexed below.
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "app/index.js:2:1> ComboButtonShowHideOptions NYI");
  EXPECT_EQ(lines[1], "app/index.js:3:1> ComboButtonEnableDisableOptions NYI");
  EXPECT_TRUE(begun("on-expand"));
  EXPECT_TRUE(begun("on-disable"));
}

// The method is borrowed from the combo and called on other objects. Three receivers give a name
// and a message each, six lines. The last call adds two more, and their order shows that the
// options are warned about before the receiver is checked.
TEST_F(ButtonClasses, OnAnythingButAComboButtonTheMethodsAreIllegal) {
  EXPECT_EQ(
      script("var enable = document.getElementById('combo').enable;\n"
             "[document.getElementById('square'), {}, document.getElementById('plain')]\n"
             "  .forEach(function(o) {\n"
             "    try { enable.call(o); } catch (e) { console.log(e.name, e.message); }\n"
             "  });\n"
             "try { enable.call({}, { fast: true }); } catch (e) { console.log(e.message); }"),
      (Lines{"TypeError", "Illegal invocation", "TypeError", "Illegal invocation", "TypeError",
             "Illegal invocation", "ComboButtonEnableDisableOptions NYI", "Illegal invocation"}));
  // None of the borrowed calls may have reached the real combo button.
  EXPECT_FALSE(begun("on-enable"));
}

TEST_F(ButtonClasses, AComboButtonWhoseElementWentAwayIsIllegal) {
  // Kept on the global object so that the next script still holds the element after its view is
  // released.
  EXPECT_EQ(script("globalThis.kept = document.getElementById('combo');"), Lines{});
  // Cuts the tie between the script's elements and the view without freeing the view, so begun()
  // can still read the animation's record below.
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_view); }));
  EXPECT_EQ(script("try { kept.show(); } catch (e) { console.log(e.message); }"),
            Lines{"Illegal invocation"});
  EXPECT_FALSE(begun("on-expand"));
}

}  // namespace
}  // namespace zv::test
