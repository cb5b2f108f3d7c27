// The tile list's classes on a real view and engine. Against a widget of the test's own that
// logs what the binding asks of it: which class each part gets, the errors of the members, the
// option words and alignments they pass, the delegate's calls and the list events. Against the
// system apps' tile list itself: pools, a virtual list filled and scrolled by its delegate, the
// wrappers of its tiles, and a delegate that throws or calls back into its list.

#include <algorithm>
#include <string>
#include <vector>

#include "js/document/element_assoc.h"
#include "js/document/product_widgets.h"
#include "js/document/svg_events.h"
#include "js/runner/widget_types.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/dispatch/widget_types.h"
#include "plix/draw/display.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/svgml/text_values.h"
#include "plix/viewload/view_list.h"
#include "support/js/api_fixture.h"
#include "support/plix/widget_type_names.h"
#include "sysapps/startup/sysapps_startup.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// What every test script starts with: `document`, `$` for an element by id, and `log`.
const std::string script_prelude =
    "var document = require('document');\n"
    "function $(id) { return document.getElementById(id); }\n"
    "function log() {\n"
    "  console.log([].slice.call(arguments).map(String).join(' ')); }\n";

// A static list with an item, a header and a footer; a virtual list with a pool of three
// tiles, each holding a text; an element outside both.
constexpr const char* fixture_view =
    "<svg id='root' width='348' height='250'>"
    "<symbol id='cell'><rect width='4' height='4'/></symbol>"
    "<use id='plain' href='#cell' type='tile-list' x='0' y='0' width='348' height='250'>"
    "<use id='head' href='#cell' type='tile-list-header'/>"
    "<use id='item' href='#cell' type='tile-list-item'><text id='label'>a</text></use>"
    "<use id='other' href='#cell' type='tile-list-item'/>"
    "<use id='foot' href='#cell' type='tile-list-footer'/>"
    "</use>"
    "<use id='virt' href='#cell' type='tile-list' x='0' y='0' width='348' height='250'>"
    "<var id='virtual' value='1'/>"
    "<use id='row0' href='#cell' type='tile-list-item'><g id='box0'><text id='t0'>x</text></g>"
    "</use>"
    "<use id='row1' href='#cell' type='tile-list-item'><text id='t1'>x</text></use>"
    "<use id='row2' href='#cell' type='tile-list-item'><text id='t2'>x</text></use>"
    "</use>"
    "<use id='loose' href='#cell' type='tile-list-item'/>"
    "</svg>";

// The widget's side, as the binding sees it: every call is logged with the ids of the elements
// it names. A virtual list asks for its first three indices; a supplied tile is the pool's
// "row<index>" element.
struct LoggingTiles {
  // Static because the operations table holds plain function pointers with no object to carry
  // state. It outlives a test, so start() clears it; a test that compares one case at a time
  // clears it itself.
  static inline Lines log;
  static inline svgml* view = nullptr;
  // The tiles of the current fill, in the order supply_tile handed them out. get_first_item and
  // get_next_item walk this list, and set_virtual_length empties it before a new fill.
  static inline std::vector<ElementOffset> loaded;
  // -1 outside a fill, so supply_tile then refuses the indices a list can have.
  static inline int32_t asked = -1;  // the index being asked for
  // One length shared by all lists of the view: get_length ignores which list it is asked about.
  // set_virtual_length stores it and start() puts it back to 0.
  static inline int32_t length = 0;
  static inline const char* pool_tile = nullptr;  // what get_pool_tile hands out

  // Keeps the log readable and the string construction valid: 0, the "no element" offset, becomes
  // "-", and an element without an id becomes "?" rather than a null pointer turned into a
  // std::string.
  static std::string id(svgml* v, ElementOffset e) {
    if (e == 0) return "-";
    const char* text = element_id_string(v, e);
    return text != nullptr ? text : "?";
  }
  // find_element reports a miss as 0x80000000, while the operations below use 0 for "no element";
  // the miss is translated here so that the result can be returned to the binding as it is.
  static ElementOffset find(svgml* v, const std::string& name) {
    const ElementOffset at = find_element(v, 0, 0, kplix_find_compare_start, 0, name.c_str());
    return at == 0x80000000u ? 0 : at;
  }
  static void note(const std::string& text) { log.push_back(text); }

  static int32_t get_length(svgml*, ElementOffset) { return length; }
  // The range is 0 to 2 whatever the length or the scroll position, which is where a script's "3 0
  // 2" for length, first and last comes from. Either out pointer may be null.
  static int get_visible_range(svgml*, ElementOffset, int32_t* first, int32_t* last) {
    if (first != nullptr) *first = 0;
    if (last != nullptr) *last = 2;
    return 0;
  }
  static int redraw(svgml* v, ElementOffset list) {
    note("redraw " + id(v, list));
    return 0;
  }
  // The line reads list, tile, index, alignment, option word: "insert plain other 2 2 65536" is
  // index 2, alignment 2, option word 65536. The numbers are logged raw so that the tests see
  // exactly what the binding passed.
  static int insert_item(svgml* v, ElementOffset list, ElementOffset tile, int32_t index,
                         int32_t alignment, uint32_t flags) {
    note("insert " + id(v, list) + " " + id(v, tile) + " " + std::to_string(index) + " " +
         std::to_string(alignment) + " " + std::to_string(flags));
    return 0;
  }
  static int remove_item(svgml* v, ElementOffset list, ElementOffset tile, uint32_t flags) {
    note("remove " + id(v, list) + " " + id(v, tile) + " " + std::to_string(flags));
    return 0;
  }
  // Logged under the script's name for it, "align", not the name of the operation.
  static int scroll_to_item(svgml* v, ElementOffset list, ElementOffset tile, int32_t alignment,
                            uint32_t flags) {
    note("align " + id(v, list) + " " + id(v, tile) + " " + std::to_string(alignment) + " " +
         std::to_string(flags));
    return 0;
  }
  static int show_item(svgml* v, ElementOffset list, ElementOffset tile, int32_t alignment,
                       uint32_t flags) {
    note("show " + id(v, list) + " " + id(v, tile) + " " + std::to_string(alignment) + " " +
         std::to_string(flags));
    return 0;
  }
  static int hide_item(svgml* v, ElementOffset list, ElementOffset tile, uint32_t flags) {
    note("hide " + id(v, list) + " " + id(v, tile) + " " + std::to_string(flags));
    return 0;
  }
  // The request is logged before it is decided, so a refused one leaves a line too. Only the pool
  // name "rows" can give a tile, and only while a test has set pool_tile; otherwise the answer is
  // 0, which the script sees as null.
  static ElementOffset get_pool_tile(svgml* v, ElementOffset list, const char* pool) {
    note("pool " + id(v, list) + " " + pool);
    return pool_tile != nullptr && std::string(pool) == "rows" ? find(v, pool_tile) : 0;
  }
  // Up through the parents to the nearest "tile-list" element.
  static int get_list_of_element(svgml* v, ElementOffset* out_list, ElementOffset* out_tile,
                                 int32_t* out_index, ElementOffset element) {
    *out_list = 0;
    *out_tile = 0;
    *out_index = static_cast<int32_t>(0x80000000u);
    // Elements carry their widget type as a number, so the name is looked up once in this view
    // before the climb. The element's field is 16 bits wide, hence the narrowing cast in the
    // comparison.
    const int32_t type = get_handler_id(v, "tile-list");
    // Each turn tests the parent, not the element itself, so `at` is the list's direct child when
    // the list is found. Asked about t0, the climb goes t0, box0, row0; row0's parent is virt, so
    // the answer is list virt and tile row0, not the text.
    for (ElementOffset at = element; at != 0x80000000u;) {
      const uint8_t* record = get_element_pointer(v, at);
      if (record == nullptr) return 22;
      const ElementOffset parent = plix::load_u32(record + plix::at_parent);
      if (parent == 0x80000000u) break;
      const uint8_t* up = get_element_pointer(v, parent);
      // The widget number is compared only when the type bits mark the parent as a widget, so
      // another kind of element whose field happens to hold the same number is not taken for a
      // list.
      if ((plix::load_u32(up + plix::at_type) & plix::class_widget) != 0 &&
          plix::load_u16(up + plix::at_widget) == static_cast<uint16_t>(type)) {
        *out_list = parent;
        *out_tile = at;
        *out_index = 0;
        return 0;
      }
      at = parent;
    }
    // Reaching the top without a list is a success with list 0, not an error. That is the case of
    // 'loose', whose members then do nothing; 22 is kept for an offset that has no element.
    return 0;
  }
  // The index reported is 0 even when nothing is loaded; the returned offset 0 is what tells the
  // caller there is no tile.
  static ElementOffset get_first_item(svgml*, ElementOffset, int32_t* first) {
    if (first != nullptr) *first = 0;
    return loaded.empty() ? 0 : loaded.front();
  }
  // Both the last tile and a tile that is not in the list answer 0, which ends a walk. The end
  // check has to come before `it + 1` is formed and read.
  static ElementOffset get_next_item(svgml*, ElementOffset, ElementOffset tile) {
    const auto it = std::find(loaded.begin(), loaded.end(), tile);
    return it == loaded.end() || it + 1 == loaded.end() ? 0 : *(it + 1);
  }
  // Runs the whole fill before it returns: it calls the delegate for indices 0, 1 and 2, or fewer
  // for a shorter list, and the delegate is expected to call back into supply_tile. A length of 2
  // asks for 0 and 1. A null delegate is logged but leaves the former length and tiles in place.
  static int set_virtual_length(svgml* v, ElementOffset list, int32_t new_length, int32_t,
                                ZvJsTileListDelegate delegate, void* data) {
    note("length " + id(v, list) + " " + std::to_string(new_length));
    if (delegate == nullptr) return 22;
    loaded.clear();
    // Stored before the delegate runs, so a script that reads the length from inside the fill gets
    // the new value.
    length = new_length;
    for (int32_t index = 0; index < std::min(new_length, 3); ++index) {
      // Opens the index for supply_tile just for the duration of this call. The delegate's result
      // is dropped, so a failure at one index does not keep the later ones from being asked for.
      asked = index;
      (void)delegate(v, list, index, data);
    }
    asked = -1;
    return 0;
  }
  // Answers a delegate that was asked for `index`: it finds the tile "row<index>", records it and
  // has `configure` fill it in. Any index other than the one being asked for is refused before
  // anything is logged.
  static int supply_tile(svgml* v, ElementOffset list, int32_t index, const char* pool,
                         ZvJsTileListConfigure configure, void* data) {
    if (index != asked) return 22;
    const ElementOffset tile = find(v, "row" + std::to_string(index));
    note("supply " + id(v, list) + " " + std::to_string(index) + " " + pool);
    // Recorded before `configure` runs, so a tile whose configuration fails still counts as
    // loaded, although the caller gets 22.
    loaded.push_back(tile);
    return configure(v, tile, index, data) != 0 ? 22 : 0;
  }

  // Filled by position, so the order must follow the fields of ZvJsTileListOps. The compiler would
  // not notice some swaps: remove_item and hide_item have the same signature, and so do
  // scroll_to_item and show_item.
  static constexpr ZvJsTileListOps ops = {
      &get_length,         &get_visible_range,   &redraw,         &insert_item,
      &remove_item,        &scroll_to_item,      &show_item,      &hide_item,
      &get_pool_tile,      &get_list_of_element, &get_first_item, &get_next_item,
      &set_virtual_length, &supply_tile,
  };
};

// Stands in as the handler of the four tile list types, which need one registered before the
// view's markup can name them. It does no work of its own, so what the tests hear comes from
// LoggingTiles alone.
int no_widget(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t, intptr_t, intptr_t,
              void*) {
  return -1;
}

// Runs scripts against LoggingTiles: the view has real elements of the tile list types, but their
// behaviour is the logging table's. Tests look at two results, the lines the script printed and
// the lines the table logged.
class TileList : public ApiTest {
 protected:
  void SetUp() override { start(ZvJsApiVersion{6, 0, 0, {}}); }

  // Builds everything for one API version, for SetUp as well as for restart(). The log, the loaded
  // tiles, the length and pool_tile are statics that would otherwise carry over from the test or
  // case before.
  void start(ZvJsApiVersion version) {
    LoggingTiles::log.clear();
    LoggingTiles::loaded.clear();
    LoggingTiles::length = 0;
    LoggingTiles::pool_tile = nullptr;
    Zv_JsAPI_SetTileListOps(&LoggingTiles::ops);
    start_engine(true, version);
    ASSERT_EQ(context_set_property(m_ui, 13, 128), 0);
    // The library's loop keeps the registered widget types; the view names them by id.
    svgml* placeholder = nullptr;
    // A failed ASSERT inside the lambda leaves only the lambda, not start(), so m_view can still
    // be null afterwards; TearDown checks for that.
    ASSERT_TRUE(m_app.run([&] {
      // The loop's set-up hands back a view of its own. The tests need one with known markup, so
      // that view is freed at once and create_view makes theirs.
      ASSERT_EQ(init_event_loop(m_ui, &placeholder), 0);
      free_view(placeholder);
      ASSERT_EQ(context_set_handler_lookup(m_ui, &handler_by_name), 0);
      ASSERT_EQ(context_set_handler_name(m_ui, &handler_name), 0);
      m_view = create_view(m_ui, "/mnt/assets/resources/index.gui", 348, 250, 0, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
      ASSERT_NE(m_view, nullptr);
      // The types are registered before the markup that uses them is parsed, and
      // resolve_widget_type_names runs after the parse, when the elements exist.
      // get_list_of_element depends on the result, since it compares type numbers and not names.
      for (const char* type :
           {"tile-list", "tile-list-item", "tile-list-header", "tile-list-footer"}) {
        ASSERT_EQ(register_widget_handler(m_view, type, &no_widget), 0);
      }
      const std::string markup = fixture_view;
      ASSERT_EQ(parse_svgml_begin(m_view), 0);
      ASSERT_EQ(parse_svgml_text(m_view, static_cast<int32_t>(markup.size()), markup.data()), 0);
      ASSERT_EQ(parse_svgml_end_document(m_view), 0);
      ASSERT_EQ(parse_svgml_free(m_view), 0);
      resolve_widget_type_names(m_view);
      ASSERT_EQ(move_view_to_top(m_view, nullptr), 0);
      m_view->state |= plix::view_takes_input;
    }));
    LoggingTiles::view = m_view;
  }

  // The engine stops first, while the view its scripts work on still exists. The loop is detached
  // from the context before it is destroyed, so the context is not left pointing at it; the
  // explicit destructor and glue_free go together because the memory belongs to the glue's
  // allocator, not to `new`.
  void TearDown() override {
    stop_engine();
    if (m_view != nullptr) free_view(m_view);
    // restart() runs this function in mid-test and the test's end runs it again. Without the
    // reset, a start() that failed before making a new view would have the old one freed twice.
    m_view = nullptr;
    if (PlixLoop* loop = context_get_loop(m_ui)) {
      static_cast<void>(context_set_loop(m_ui, nullptr));
      loop->~PlixLoop();
      static_cast<void>(glue_free(m_ui, loop));
    }
    if (PlixHandleTable* t = context_get_handles(m_ui)) (void)free_handle_table(t);
    Zv_JsAPI_SetTileListOps(nullptr);
  }

  // Changes the API version within a test. TearDown leaves the context alive and still uses m_ui,
  // so the context is destroyed only after it, and the pointer is cleared before start() sets up a
  // new one.
  void restart(ZvJsApiVersion version) {
    TearDown();
    if (m_ui != nullptr) (void)glue_destroy_context(m_ui);
    m_ui = nullptr;
    start(version);
  }

  // The script's lines without their positions, `document` required first.
  Lines script(const std::string& body) {
    return without_positions(run(script_prelude + body));
  }

  // Gives 0 when the view has no element of that id.
  ElementOffset offset_of(const char* id) { return LoggingTiles::find(m_view, id); }

  // Made in start() and owned by the fixture, which frees it in TearDown after the engine has
  // stopped.
  svgml* m_view = nullptr;
};

// The class follows the list around the element, not just the element's own type: row1 and item
// have the same type, but row1 sits in the list marked virtual. Headers and footers share the
// class of items, and an item outside any list gets the static class.
TEST_F(TileList, EachPartGetsTheClassOfItsList) {
  EXPECT_EQ(script("function name(e) { return Object.getPrototypeOf(e).constructor.name; }\n"
                   "log(['plain', 'virt', 'head', 'item', 'foot', 'row1', 'loose']"
                   ".map(function(i) { return name($(i)); }).join());\n"
                   "log($('plain') instanceof document.ContainerElement, "
                   "$('row0') instanceof document.UseElement);"),
            (Lines{"TileList,VirtualTileList,TileListItem,TileListItem,TileListItem,"
                   "VirtualTileListItem,TileListItem",
                   "true true"}));
}

// Also shows that items of a virtual list have neither remove nor insert in these versions, since
// both names are probed and not found. Where hide and show exist they are called as well, to see
// that they reach the widget.
TEST_F(TileList, ItemsOfVirtualListsLoseHideAndShowWithApi4) {
  struct Case {
    ZvJsApiVersion version;
    const char* members;
  };
  const Case cases[] = {
      {{3, 1, 0, {}}, "align,hide,show"},
      {{4, 0, 0, {}}, "align"},
      {{6, 0, 0, {}}, "align"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // The version is fixed when the engine starts, so each case needs a new one. This also clears
    // the log, which the comparison at the end of the case relies on.
    restart(c.version);
    EXPECT_EQ(script("var r = $('row1');\n"
                     "log(['align', 'hide', 'show', 'remove', 'insert'].filter(function(m) "
                     "{ return typeof r[m] === 'function'; }).join());\n"
                     "if (r.hide) { r.hide(); r.show({alignment: 'top'}); }"),
              Lines{c.members});
    // Derived from the expected members: a version with hide must have logged the two calls, one
    // without it nothing at all.
    const bool hides = std::string(c.members).find("hide") != std::string::npos;
    EXPECT_EQ(LoggingTiles::log,
              hides ? (Lines{"hide virt row1 65536", "show virt row1 1 0"}) : Lines{});
  }
}

// The cases pin the order of the checks by giving calls two faults and looking at which one is
// reported. A bad index wins over a wrong `this`, an invalid item wins over a bad alignment, and
// {animate: 1, redraw: 'no'} complains about animate, not redraw.
TEST_F(TileList, MembersCheckArgumentsThenTheirObjectThenTheOptions) {
  struct Case {
    const char* call;
    const char* thrown;
  };
  const Case cases[] = {
      {"document.TileList.prototype.insert.call($('virt'), $('item'), 0)",
       "TypeError: Illegal invocation"},
      {"document.TileListItem.prototype.remove.call($('row1'))", "TypeError: Illegal invocation"},
      {"document.TileListItem.prototype.remove.call($('plain'))", "TypeError: Illegal invocation"},
      {"document.TileList.prototype.obtainTile.call($('item'), 'rows')",
       "TypeError: Illegal invocation"},
      {"document.VirtualTileList.prototype.updateTile.call($('plain'))",
       "TypeError: Illegal invocation"},
      // The arguments are converted before `this` is looked at.
      {"document.TileList.prototype.insert.call($('virt'), $('item'), 'x')",
       "TypeError: Argument at index 1 is not a Number"},
      {"$('plain').insert({}, 0)", "TypeError: Argument at index 0 is invalid: Invalid Item"},
      {"$('plain').insert({}, 0, {alignment: 'left'})",
       "TypeError: Argument at index 0 is invalid: Invalid Item"},
      {"$('plain').insert($('item'), 0, {alignment: 'left'})",
       "Error: options alignment is not one of 'top', 'middle', or 'bottom'"},
      {"$('plain').insert($('item'), 0, {animate: 1})",
       "TypeError: options animate is not a boolean"},
      {"$('plain').insert($('item'), 0, {animate: 1, redraw: 'no'})",
       "TypeError: options redraw is not a boolean"},
      {"$('item').align({animate: false})", "Error: options has no alignment property"},
      {"$('item').align(5)", "Error: options has no alignment property"},
      {"$('item').align({alignment: 3})",
       "Error: options alignment is not one of 'top', 'middle', or 'bottom'"},
      {"$('item').show({alignment: 'top', animate: 'yes'})",
       "TypeError: options animate is not a boolean"},
      // An item in no list does nothing, whatever its options.
      {"$('loose').align({})", "undefined"},
      {"$('loose').remove({animate: 1})", "undefined"},
      {"$('virt').updateTile(1, 2)", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A call that returns normally prints its result, so "undefined" in the table means that
    // nothing was thrown.
    EXPECT_EQ(script(std::string("try { log(") + c.call +
                     "); } catch (e) { log(e.name + ': ' + e.message); }"),
              Lines{c.thrown});
  }
  // None of them reached the widget.
  EXPECT_EQ(LoggingTiles::log, Lines{});
}

// Alignments are 1 for top, 2 for middle and 3 for bottom, with 2 when none is given. For insert
// and show, giving an alignment drops the 65536; remove and hide keep it regardless. So {animate:
// true, redraw: false} on insert gives 65536 + 131072 = 196608, and the remove of 'head' gives
// 65536 + 131072 + 2 = 196610. align passes on only the animation bit, so its redraw option leaves
// 0.
TEST_F(TileList, OptionsBecomeTheWidgetsAlignmentAndOptionWord) {
  struct Case {
    const char* call;
    const char* heard;
  };
  // 2: no animation; 65536: keep the scroll position; 131072: no redraw.
  const Case cases[] = {
      {"$('plain').insert($('other'), 2)", "insert plain other 2 2 65536"},
      {"$('plain').insert($('other'), -1, 7)", "insert plain other -1 2 65536"},
      {"$('plain').insert($('other'), 0, {alignment: 'top', animate: false})",
       "insert plain other 0 1 2"},
      {"$('plain').insert($('other'), 0, {animate: true, redraw: false})",
       "insert plain other 0 2 196608"},
      {"$('item').remove()", "remove plain item 65536"},
      {"$('head').remove({alignment: 'top', animate: false, redraw: false})",
       "remove plain head 196610"},
      {"$('item').align({alignment: 'bottom', redraw: false})", "align plain item 3 0"},
      {"$('foot').align({alignment: 'middle', animate: false})", "align plain foot 2 2"},
      {"$('item').hide({alignment: 'top'})", "hide plain item 65536"},
      {"$('item').show()", "show plain item 2 65536"},
      {"$('item').show({alignment: 'bottom', redraw: false})", "show plain item 3 131072"},
      {"$('plain').redraw()", "redraw plain"},
      {"$('virt').redraw()", "redraw virt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Each case expects exactly one line, so what the previous case logged has to go first.
    LoggingTiles::log.clear();
    EXPECT_EQ(script(std::string("log(") + c.call + ");"), Lines{"undefined"});
    EXPECT_EQ(LoggingTiles::log, Lines{c.heard});
  }
}

// The tile's class comes from the list it sits in, not the list asked: 'plain' is static, yet row2
// arrives as a VirtualTileListItem because it is a child of 'virt'. It is also the same wrapper
// that $('row2') gives, not a second one for the same element.
TEST_F(TileList, ObtainTileWrapsThePoolsTileOrAnswersNull) {
  EXPECT_EQ(script("var l = $('plain');\n"
                   "log(l.obtainTile('rows'), l.obtainTile(''));"),
            (Lines{"null null"}));
  LoggingTiles::pool_tile = "row2";
  EXPECT_EQ(script("var l = $('plain'), a = l.obtainTile('rows');\n"
                   "log(a.id, a === $('row2'), a instanceof document.VirtualTileListItem,"
                   " l.obtainTile('cards'));"),
            (Lines{"row2 true true null"}));
  // Holds the requests of both scripts, as nothing clears the log in between. The second line ends
  // in a space because the pool name asked for was empty.
  EXPECT_EQ(LoggingTiles::log,
            (Lines{"pool plain rows", "pool plain ", "pool plain rows", "pool plain cards"}));
}

// Both delegate functions run with the list as `this`, and configureTile receives the very info
// that getTileInfo returned. Index 1 throws and so reaches no supply, but index 2 is still asked
// for, because this widget ignores the delegate's result; the system apps' list stops there
// instead.
TEST_F(TileList, AVirtualListAsksItsDelegateForEachIndex) {
  EXPECT_EQ(script("var v = $('virt');\n"
                   "v.delegate = {\n"
                   "  getTileInfo: function(i) {\n"
                   "    if (i === 1) throw new Error('no info for ' + i);\n"
                   "    return { type: 'rows', value: 'v' + i, self: this === v };\n"
                   "  },\n"
                   "  configureTile: function(tile, info) {\n"
                   "    log(this === v, tile.id, info.value, info.self);\n"
                   "  }\n"
                   "};\n"
                   "v.length = 3;\n"
                   "log(v.length, v.firstVisibleTile, v.lastVisibleTile);"),
            (Lines{"true row0 v0 true", "true row2 v2 true", "3 0 2"}));
  // The index whose info threw got no tile, and the app heard nothing of it.
  EXPECT_EQ(LoggingTiles::log,
            (Lines{"length virt 3", "supply virt 0 rows", "supply virt 2 rows"}));
}

// Covers no delegate, one function without the other, no info, and info without a type. In each
// case the length still reaches the widget, but no tile is supplied, not even by the first partial
// delegate, whose info names a valid pool.
TEST_F(TileList, ADelegateWithoutItsPartsOrInfoLeavesTheIndicesEmpty) {
  const char* delegates[] = {
      "undefined",
      "{ getTileInfo: function() { return { type: 'rows' }; } }",
      "{ configureTile: function() {} }",
      "{ getTileInfo: function() {}, configureTile: function() { log('no'); } }",
      "{ getTileInfo: function() { return {}; }, configureTile: function() {} }",
  };
  for (const char* delegate : delegates) {
    SCOPED_TRACE(delegate);
    LoggingTiles::log.clear();
    EXPECT_EQ(
        script(std::string("var v = $('virt'); v.delegate = ") + delegate + "; v.length = 2;"),
        Lines{});
    EXPECT_EQ(LoggingTiles::log, Lines{"length virt 2"});
  }
}

// Code 28 becomes listforward and 29 listbackward, with the three numbers passed on as first,
// middle and last. The listener and the on-property are each exercised once. The item is given
// both handlers too, so its silence comes from not being a list, not from having nobody to call.
TEST_F(TileList, ScrollsReachTheListAsListEvents) {
  EXPECT_EQ(script("['plain', 'virt', 'item'].forEach(function(id) {\n"
                   "  var e = $(id);\n"
                   "  e.addEventListener('listforward', function(ev) {\n"
                   "    log(id, ev.type, ev.first, ev.middle, ev.last); });\n"
                   "  e.onlistbackward = function(ev) {\n"
                   "    log(id, ev.type, ev.first, ev.middle, ev.last); };\n"
                   "});"),
            Lines{});
  // The events are sent from outside any script, so the lines are collected around the dispatch
  // and not from a script's run.
  EXPECT_EQ(without_positions(lines_of([&] {
              Zv_JsAPI_SvgEvents_Dispatch(m_view, offset_of("plain"), 28, 4, 6, 9);
              Zv_JsAPI_SvgEvents_Dispatch(m_view, offset_of("virt"), 29, 0, 1, 2);
              // Not a list: no event.
              Zv_JsAPI_SvgEvents_Dispatch(m_view, offset_of("item"), 28, 1, 2, 3);
            })),
            (Lines{"plain listforward 4 6 9", "virt listbackward 0 1 2"}));
}

// Without an operations table, reads fall back to 0, undefined or null and changes are dropped
// without an error. The delegate is not asked either. row0 is wrapped as a plain TileListItem
// here, since there is no operation left to find its list.
TEST_F(TileList, WithoutTheWidgetAListIsEmptyAndChangesNothing) {
  // start() has already installed the table, so it is taken out again before the script touches
  // its first element.
  Zv_JsAPI_SetTileListOps(nullptr);
  EXPECT_EQ(script("var v = $('virt'), p = $('plain');\n"
                   "v.delegate = { getTileInfo: function() { log('asked'); } };\n"
                   "v.length = 4; p.insert($('other'), 0); $('item').remove();\n"
                   "log(v.length, p.length, v.firstVisibleTile, p.obtainTile('rows'), "
                   "Object.getPrototypeOf($('row0')).constructor.name);"),
            (Lines{"0 0 undefined null TileListItem"}));
}

// The system apps' tile list itself, registered and handed in as at start-up, on a view whose
// element events reach the scripts as the runner's do.
int forward_element_event(svgml* view, ElementOffset source, ElementOffset element, void*, uint32_t,
                          uint32_t, uint16_t code, intptr_t length, intptr_t argument, void* data) {
  // The view callback carries its numbers in pointer-sized arguments, the last one even as a
  // pointer; they are narrowed back to the 32-bit values the binding takes.
  return Zv_JsAPI_SvgEvents_OnElementEvent(
      view, source, element, code, static_cast<int32_t>(length), static_cast<int32_t>(argument),
      static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

// The text's id is built from the tile's, "<id>-text", which is how rows_delegate finds it again
// from tile.id. The height of 50 matters to the tests: five such rows fill the 250 of the list.
std::string tile(const std::string& id, const char* type = "tile-list-item") {
  return "<use id='" + id + "' href='#cell' type='" + type +
         "' data-size='128' x='0' y='0' width='348' height='50'>"
         "<svg width='348' height='50'><rect width='348' height='50'/>"
         "<text id='" +
         id + "-text' x='4' y='30' text-length='24'>-</text></svg></use>";
}

// A static list of three items above a pool of two; a virtual list of 50-pixel rows from a pool
// of twelve (a screen and its margin).
std::string widget_view() {
  // Sixteen tiles, rows0 to rows15. The first fill of a long list takes ten, so rows15 is still
  // unused in the pool afterwards; LengthZeroLetsGoOfTheTilesWrappers depends on that.
  std::string rows;
  for (int i = 0; i < 16; ++i) rows += tile("rows" + std::to_string(i));
  return "<svg id='root' width='348' height='250'><symbol id='cell'/>"
         "<use id='plain' href='#cell' type='tile-list' data-size='344' x='0' y='0' width='348' "
         "height='250'>" +
         tile("a") + tile("b") + tile("c") +
         "<use id='spare' href='#cell' type='tile-list-pool' data-size='16'>" + tile("s0") +
         tile("s1") +
         "</use><use id='empty' href='#cell' type='tile-list-pool' data-size='16'/></use>"
         "<use id='virt' href='#cell' type='tile-list' data-size='344' x='0' y='0' width='348' "
         "height='250'>"
         "<var id='virtual' value='1'/>"
         "<use id='rows' href='#cell' type='tile-list-pool' data-size='16'>" +
         rows + "</use></use></svg>";
}

// The same scripts' setting as TileList, but with the system apps' own widget behind the binding,
// so lengths, ranges and events come from a real layout of the markup in widget_view().
class RealTileList : public ApiTest {
 protected:
  // register_js_widgets comes first because the registration fetched further down is one it has
  // handed in. That registration runs on the context before the view is made and the markup
  // parsed, so the types are known when the elements name them.
  void SetUp() override {
    sysapps::register_js_widgets();
    start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
    ASSERT_EQ(context_set_property(m_ui, 13, 128), 0);
    // The list has its element repainted after each layout: a display that is never drawn to
    // and the glue's block of an app record of the test's own take the requests.
    m_hooks.app_glue_state = [](void* record) { return static_cast<PlixGlueState*>(record); };
    ASSERT_EQ(context_set_platform(m_ui, &m_glue_state), 0);
    m_display.context = m_ui;
    ASSERT_EQ(context_set_display(m_ui, &m_display), 0);
    svgml* placeholder = nullptr;
    ASSERT_TRUE(m_app.run([&] {
      ASSERT_EQ(init_event_loop(m_ui, &placeholder), 0);
      free_view(placeholder);
      ASSERT_EQ(context_set_handler_lookup(m_ui, &handler_by_name), 0);
      ASSERT_EQ(context_set_handler_name(m_ui, &handler_name), 0);
      const ZvJsWidgetRegistration registration =
          Zv_JsApp_GetWidgetRegistration(kzv_js_widget_tile_list);
      ASSERT_NE(registration, nullptr);
      ASSERT_EQ(registration(m_ui), 0);
      // Unlike TileList's view, this one is given a callback, so the list's own scroll events
      // travel through forward_element_event to the scripts without a test dispatching them by
      // hand.
      m_view =
          create_view(m_ui, "/mnt/assets/resources/index.gui", 348, 250, 0, nullptr, nullptr,
                      reinterpret_cast<PlixViewFunction>(&forward_element_event), nullptr, nullptr);
      ASSERT_NE(m_view, nullptr);
      const std::string markup = widget_view();
      ASSERT_EQ(parse_svgml_begin(m_view), 0);
      ASSERT_EQ(parse_svgml_text(m_view, static_cast<int32_t>(markup.size()), markup.data()), 0);
      ASSERT_EQ(parse_svgml_end_document(m_view), 0);
      ASSERT_EQ(parse_svgml_free(m_view), 0);
      resolve_widget_type_names(m_view);
      ASSERT_EQ(move_view_to_top(m_view, nullptr), 0);
      m_view->state |= plix::view_takes_input;
      // The load's two phases, as the loop hands them to a view's widgets.
      for (const char* list : {"plain", "virt"}) {
        for (intptr_t phase : {1, 2}) {
          ASSERT_EQ(send_event(m_view, plix::system_endpoint, offset_of(list), 0, 0x80000000u, 35,
                               0, 0, reinterpret_cast<void*>(phase)),
                    0)
              << list;
        }
      }
    }));
  }

  // Besides the engine, view and loop, this takes back what SetUp lent: the display and platform
  // block are members of this fixture, so the context must not keep pointers to them. The
  // operations and the widget registration are global and would otherwise stay in force for the
  // next test.
  void TearDown() override {
    stop_engine();
    if (m_view != nullptr) free_view(m_view);
    if (PlixLoop* loop = context_get_loop(m_ui)) {
      static_cast<void>(context_set_loop(m_ui, nullptr));
      loop->~PlixLoop();
      static_cast<void>(glue_free(m_ui, loop));
    }
    if (PlixHandleTable* t = context_get_handles(m_ui)) (void)free_handle_table(t);
    (void)context_set_display(m_ui, nullptr);
    (void)context_set_platform(m_ui, nullptr);
    Zv_JsAPI_SetTileListOps(nullptr);
    Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tile_list, nullptr);
  }

  Lines script(const std::string& body) {
    return without_positions(run(script_prelude + body));
  }
  // Borrows only the lookup, which works on the view it is given and touches none of LoggingTiles'
  // state.
  ElementOffset offset_of(const char* id) { return LoggingTiles::find(m_view, id); }

  plix::Hooks m_hooks{};
  // Initialised from m_hooks, so it has to be declared after it. SetUp fills in app_glue_state
  // later, on the m_hooks object itself.
  plix::Hooks::Install m_hooks_installed{m_hooks};
  // Doubles as the app record: the context is given its address as the platform, and the
  // app_glue_state hook simply casts that pointer back.
  PlixGlueState m_glue_state{};
  PlixDisplay m_display{};
  svgml* m_view = nullptr;
};

// Tiles waiting in a pool do not count towards the length: the list holds a, b and c plus two
// spares and reports 3, then 4 once s0 is inserted. An empty pool and an unknown pool name both
// give null.
TEST_F(RealTileList, AStaticListTakesTilesFromItsPools) {
  EXPECT_EQ(script("var l = $('plain');\n"
                   "log(Object.getPrototypeOf(l).constructor.name, l.length, "
                   "Object.getPrototypeOf($('b')).constructor.name);\n"
                   "log(l.obtainTile('empty'), l.obtainTile('nowhere'));\n"
                   "var t = l.obtainTile('spare');\n"
                   "log(t.id, Object.getPrototypeOf(t).constructor.name);\n"
                   "l.insert(t, 1, {animate: false});\n"
                   "log(l.length);"),
            (Lines{"TileList 3 TileListItem", "null null", "s0 TileListItem", "4"}));
}

// The delegate every virtual-list test starts from: info of the pool "rows" for each index, its
// text put into the tile.
constexpr const char* rows_delegate =
    "var v = $('virt'), asked = [];\n"
    "v.delegate = {\n"
    "  getTileInfo: function(i) { asked.push(i); return { type: 'rows', index: i }; },\n"
    "  configureTile: function(tile, info) {\n"
    "    tile.getElementById(tile.id + '-text').text = 'Item ' + info.index; }\n"
    "};\n";

// At 50 of 250 each, rows 0 to 4 are visible and 5 to 9 are the margin, so ten indices are asked
// for. Aligning row 5 to the top shows 5 to 9 and moves the margin's end to 14, which asks for 10
// to 14 only. Aligning row 6 to the bottom then shows 2 to 6. The event lines come before the
// script's own because they are delivered during the assignment or the align call.
TEST_F(RealTileList, AVirtualListFillsFromItsDelegateAndScrolls) {
  // A screen of five rows and a margin of five more; each scroll asks only for what comes into
  // the margin, and reports the first, middle and last visible index.
  EXPECT_EQ(
      script(std::string(rows_delegate) +
             "v.addEventListener('listforward', function(e) {\n"
             "  log(e.type, e.first, e.middle, e.last); });\n"
             "v.onlistbackward = function(e) { log(e.type, e.first, e.middle, e.last); };\n"
             "v.length = 1000;\n"
             "log(v.length, v.firstVisibleTile, v.lastVisibleTile, asked.join());\n"
             "log($('rows4-text').text, $('rows4') instanceof document.VirtualTileListItem);\n"
             "asked = [];\n"
             "$('rows5').align({alignment: 'top', animate: false});\n"
             "log(v.firstVisibleTile, v.lastVisibleTile, asked.join());\n"
             "$('rows6').align({alignment: 'bottom', animate: false});\n"
             "log(v.firstVisibleTile, v.lastVisibleTile);"),
      (Lines{"listforward 0 2 4", "1000 0 4 0,1,2,3,4,5,6,7,8,9", "Item 4 true",
             "listforward 5 7 9", "5 9 10,11,12,13,14", "listbackward 2 4 6", "2 6"}));
}

// Rows 0 to 2 are filled before index 3 throws, so the last visible index is 2 although five rows
// would fit. The length stays 1000, and the largest index asked for is 3, which shows the fill
// stopped there.
TEST_F(RealTileList, AThrowingDelegateEndsTheFillSilently) {
  // The index whose info threw stays empty, the rows after it are never asked for, and the
  // error reaches no console.
  EXPECT_EQ(
      script("var v = $('virt'), asked = [];\n"
             "v.delegate = {\n"
             "  getTileInfo: function(i) { asked.push(i);\n"
             "    if (i === 3) throw new Error('no row ' + i);\n"
             "    return { type: 'rows' }; },\n"
             "  configureTile: function(tile) {}\n"
             "};\n"
             "v.length = 1000;\n"
             "log(v.length, v.firstVisibleTile, v.lastVisibleTile, Math.max.apply(null, asked));"),
      Lines{"1000 0 2 3"});
}

// Emptying the list invalidates the wrappers of the tiles it had in use and of the elements inside
// them, but not the elements: a new lookup of rows2 gives a different wrapper, and its text still
// reads "Item 2". rows15 was never handed out, so its old wrapper keeps working.
TEST_F(RealTileList, LengthZeroLetsGoOfTheTilesWrappers) {
  EXPECT_EQ(
      script(std::string(rows_delegate) +
             "v.length = 1000;\n"
             "var tile = $('rows2'), text = $('rows2-text'), spare = $('rows15');\n"
             "v.length = 0;\n"
             "[tile, text].forEach(function(e) {\n"
             "  try { e.id; log('alive'); } catch (x) { log(x.message); } });\n"
             "log(spare.id, v.length, $('rows2') !== tile, $('rows2-text').text);\n"
             "v.length = 3;\n"
             "log(v.length, v.lastVisibleTile, $('rows2-text').text);"),
      (Lines{"Tried to operate on a nonexistent element.",
             "Tried to operate on a nonexistent element.", "rows15 0 true Item 2", "3 2 Item 2"}));
}

// Trace: index 0 logs one line and its tile is readable. Index 1 sets the length to 0, so the tile
// it was just given is gone and reading its id throws. Index 2 is not asked for, and the length
// afterwards is 0, not the 20 whose assignment was still running. The -2147483648 is 0x80000000
// read as a signed number.
TEST_F(RealTileList, ConfigureTileMayReadAndEmptyItsListMidFill) {
  // The list is laid out only once the fill is done: a read from inside it sees no visible
  // range yet. Emptying the list from inside ends the fill; the list takes a new length after.
  EXPECT_EQ(script("var v = $('virt');\n"
                   "v.delegate = {\n"
                   "  getTileInfo: function(i) { return { type: 'rows', index: i }; },\n"
                   "  configureTile: function(tile, info) {\n"
                   "    log(info.index, v.length, v.firstVisibleTile === -2147483648);\n"
                   "    if (info.index === 1) v.length = 0;\n"
                   "    try { tile.id; } catch (e) { log(e.message); } }\n"
                   "};\n"
                   "v.length = 20;\n"
                   "log(v.length);\n"
                   "v.delegate.configureTile = function() {};\n"
                   "v.length = 4;\n"
                   "log(v.length, v.firstVisibleTile, v.lastVisibleTile);"),
            (Lines{"0 20 true", "1 20 true", "Tried to operate on a nonexistent element.", "0",
                   "4 0 3"}));
}

}  // namespace
}  // namespace zv::test
