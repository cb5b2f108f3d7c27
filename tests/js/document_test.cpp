// The document module and the element wrappers on a real view of the widget library: the
// class tree, one wrapper per element that keeps naming its element while the store moves,
// the lookups and tree walk, and attributes in the library's storage forms.

#include <algorithm>
#include <cstring>

#include "support/js/api_fixture.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "js/document/svg_events.h"
#include "js/jcontext/engine_heap.h"
#include "js/support/engine_settings.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/loop/event_loop.h"
#include "plix/viewload/view_list.h"
#include "plix/svgml/svgml_parser.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Every element kind the classes name, with ids, classes and text.
constexpr const char* fixture_view =
    "<svg id='root' width='348' height='250'>"
    "<rect id='r1' class='box  big' x='10' y='20' width='30' height='40'>"
    "<animate id='an' attributeName='x' from='0' to='10' dur='2s' repeatCount='3' "
    "begin='click'/></rect>"
    "<g id='grp' class='bigger'>"
    "<text id='t1' class='big' text-length='8' text-anchor='middle'>hello</text>"
    "<circle id='c1' cx='5' cy='6' r='7' fill='#ff8000'/>"
    "</g>"
    "<line id='l1' x1='1' y1='2' x2='3' y2='4'/>"
    "<arc id='a1' x='0' y='0' width='50' height='50' arc-width='5' start-angle='10' "
    "sweep-angle='90'/>"
    "<image id='i1' x='1' y='1' width='10' height='10'/>"
    "<textarea id='ta' x='0' y='0' width='100' height='40'>area</textarea>"
    "<svg id='inner' x='0' y='0' width='10' height='10'/>"
    "</svg>";

// Fixture with an engine and a parsed view of fixture_view. Scripts run through script(), while
// direct calls into the widget library go through m_app.run so that they happen on the app thread,
// where the engine uses the same view.
class Document : public ApiTest {
 protected:
  void SetUp() override { start(ZvJsApiVersion{6, 0, 0, {}}); }

  // Kept apart from SetUp so that OldDocument can build the same view under API 1.0. The engine is
  // started first and the context property is set before a view is made. An ASSERT here leaves
  // only this function, not the test that called it.
  void start(ZvJsApiVersion version) {
    start_engine(true, version);
    ASSERT_EQ(context_set_property(m_ui, 13, 128), 0);
    ASSERT_TRUE(m_app.run([&] { m_view = parse(fixture_view, "/mnt/assets/resources/index.gui"); }));
    ASSERT_NE(m_view, nullptr);
  }

  // The engine stops before the views are freed, because its wrappers refer to elements inside
  // them. The handle table goes last, once no view or wrapper is left to use it.
  void TearDown() override {
    stop_engine();
    for (svgml* view : m_views) free_view(view);
    if (PlixHandleTable* t = context_get_handles(m_ui)) (void)free_handle_table(t);
  }

  // Feeds the whole markup to the parser as one piece between begin and end, then releases the
  // parser's state. The steps use EXPECT because ASSERT cannot leave a function that returns a
  // value, so a view with a failed parse is still returned.
  svgml* parse(const std::string& markup, const char* path) {
    svgml* v = create_view(m_ui, path, 348, 250, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (v == nullptr) return nullptr;
    // Registered before parsing, so that TearDown frees the view even when a parse step fails.
    m_views.push_back(v);
    EXPECT_EQ(parse_svgml_begin(v), 0);
    EXPECT_EQ(parse_svgml_text(v, static_cast<int32_t>(markup.size()), markup.data()), 0);
    EXPECT_EQ(parse_svgml_end_document(v), 0);
    EXPECT_EQ(parse_svgml_free(v), 0);
    return v;
  }

  // The value's bytes in the element's record, by attribute id.
  std::vector<uint8_t> stored(const char* id, uint16_t attribute) {
    // Stays empty when the element or the attribute is not found: the ASSERTs below leave only the
    // lambda, and the caller's comparison with the expected bytes then fails too.
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(m_app.run([&] {
      // Looked up by id on each call, since an insertion moves the elements behind it and an
      // offset kept from earlier could name another one.
      const ElementOffset at = find_element(m_view, 0, 0, kplix_find_compare_start, 0, id);
      uint8_t* record = get_element_pointer(m_view, at);
      ASSERT_NE(record, nullptr);
      uint32_t value_type = 0;
      const uint32_t position = get_attribute_offset(record, attribute, &value_type);
      // 0x80000000 in place of a position means that the record has no such attribute; using it
      // would read far outside the record.
      ASSERT_NE(position, 0x80000000u);
      const uint32_t size = zv::plix::stored_value_size(attribute | 0x80000000u);
      // Takes the value's own size but at most four bytes. A layer of -3 gives the two bytes FD
      // FF, while a length gives four.
      bytes.assign(record + position, record + position + (size > 4 ? 4 : size));
    }));
    return bytes;
  }

  // Runs the script with `document` required first.
  Lines script(const std::string& body) {
    return run("var document = require('document');\n" + body);
  }

  // The view of fixture_view. It is one of m_views, which is the list that frees it.
  svgml* m_view = nullptr;
  std::vector<svgml*> m_views;
};

// The class name is taken from the prototype's constructor, so it is the nearest class and not one
// further up. console.log prints one line per argument, which is why the four instanceof tests
// give four lines with the same position. A text area is expected to be a TextElement as well.
TEST_F(Document, ClassTreeAndOneWrapperPerElementKind) {
  EXPECT_EQ(script(
                "function name(e) { return Object.getPrototypeOf(e).constructor.name; }\n"
                "console.log(['root','r1','grp','t1','c1'].map(function(i) "
                "{ return name(document.getElementById(i)); }).join());\n"
                "console.log(['l1','a1','i1','ta','inner'].map(function(i) "
                "{ return name(document.getElementById(i)); }).join());\n"
                "var t = document.getElementById('t1');\n"
                "console.log(t instanceof document.TextElement, t instanceof "
                "document.GraphicsElement, t instanceof document.Element, t instanceof "
                "EventTarget);\n"
                "console.log(document.getElementById('ta') instanceof document.TextElement);"),
            (Lines{"app/index.js:3:1> SVGElement,RectElement,GroupElement,TextElement,"
                   "CircleElement",
                   "app/index.js:4:1> LineElement,ArcElement,ImageElement,TextAreaElement,"
                   "SVGElement",
                   "app/index.js:6:1> true", "app/index.js:6:1> true", "app/index.js:6:1> true",
                   "app/index.js:6:1> true", "app/index.js:7:1> true"}));
}

// Wrappers are compared with ===, so a second object for the same element would fail. A missing
// relative, such as the root's parent, reads as undefined, but a lookup that finds nothing gives
// null. The group's lookup stays below the group and does not find r1. The property "mine" is
// still there after a new lookup because that lookup returns the same object.
TEST_F(Document, LookupsAndTreeWalkGiveTheSameWrappers) {
  EXPECT_EQ(script("var g = document.getElementById('grp');\n"
                   "var t = document.getElementById('t1');\n"
                   "console.log(g.firstChild === t, t.parent === g, t.nextSibling.id, "
                   "t.nextSibling.nextSibling);\n"
                   "console.log(g.nextSibling.id, document.getElementById('root').parent, "
                   "document.getElementById('c1').firstChild);\n"
                   "console.log(document.getElementById('root').children.map(function(e) "
                   "{ return e.id; }).join());\n"
                   "console.log(document.getElementById('nothing'), g.getElementById('r1'), "
                   "g.getElementById('c1').id);\n"
                   "t.mine = 5; console.log(document.getElementById('t1').mine);"),
            (Lines{"app/index.js:4:1> true", "app/index.js:4:1> true", "app/index.js:4:1> c1",
                   "app/index.js:4:1> undefined", "app/index.js:5:1> l1",
                   "app/index.js:5:1> undefined", "app/index.js:5:1> undefined",
                   "app/index.js:6:1> r1,grp,l1,a1,i1,ta,inner", "app/index.js:7:1> null",
                   "app/index.js:7:1> null", "app/index.js:7:1> c1", "app/index.js:8:1> 5"}));
}

// Class names are matched by whole words: 'big' finds "box  big" in spite of the two spaces, but
// not the group's "bigger", and 'bi' finds nothing. Results come in document order, and a search
// from the document takes in the root itself, as 'svg' shows.
TEST_F(Document, SearchesByClassWordTagAndType) {
  struct Case {
    const char* call;
    // The ids joined with commas, in the order found. An empty string stands for an empty list,
    // where only the position is printed.
    const char* ids;
  };
  const Case cases[] = {
      {"document.getElementsByClassName('big')", "r1,t1"},
      {"document.getElementsByClassName('box')", "r1"},
      {"document.getElementsByClassName('bi')", ""},
      {"document.getElementsByTagName('text')", "t1"},
      {"document.getElementsByTagName('svg')", "root,inner"},
      {"document.getElementsByTagName('blink')", ""},
      {"document.getElementById('grp').getElementsByClassName('big')", "t1"},
      {"document.getElementById('grp').getElementsByTagName('rect')", ""},
      {"document.getElementsByTypeName('no-such-widget')", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(script(std::string("console.log(") + c.call +
                     ".map(function(e) { return e.id; }).join())"),
              Lines{std::string("app/index.js:2:1> ") + c.ids});
  }
}

// Writes a property from a script, reads it back in the same script, then looks at the bytes in
// the record. The read-back alone would not show a wrong storage form that the getter happens to
// undo.
TEST_F(Document, AttributesAreStoredInTheLibrarysForms) {
  struct Case {
    const char* id;
    const char* property;
    const char* value;
    uint16_t attribute;
    // Little-endian bytes expected in the record. Left empty for the animation's from and to,
    // where only the value read back is checked.
    std::vector<uint8_t> bytes;
    const char* read_back;
  };
  // Some rows worked out: 70000 is 0x11170, whose low 16 bits 0x1170 are 4464. A length of -5 is
  // 0xFFFB with the upper half zero, and an undefined one is the word 0x80000000. A layer's reset
  // marker is 0xC000. 1.5 seconds are 1500 ms, 0x05DC. An indefinite count is stored as 0x7FFF, so
  // writing the number 32767 reads back as 'indefinite' too.
  const Case cases[] = {
      // Lengths keep the low 16 bits, unit flags cleared; halves round away from zero.
      {"r1", "x", "70000", 0x75C, {0x70, 0x11, 0, 0}, "4464"},
      {"r1", "x", "-5", 0x75C, {0xFB, 0xFF, 0, 0}, "-5"},
      {"r1", "y", "2.5", 0x761, {3, 0, 0, 0}, "3"},
      {"r1", "y", "-2.5", 0x761, {0xFD, 0xFF, 0, 0}, "-3"},
      {"r1", "width", "undefined", 0x75A, {0, 0, 0, 0x80}, "undefined"},
      // 16-bit values, and their reset marker.
      {"r1", "layer", "-3", 0x232, {0xFD, 0xFF}, "-3"},
      {"r1", "layer", "undefined", 0x232, {0x00, 0xC0}, "undefined"},
      {"ta", "rows", "3", 0x242, {3, 0}, "3"},
      {"a1", "sweepAngle", "-90", 0x24B, {0xA6, 0xFF}, "-90"},
      {"c1", "r", "12", 0x73D, {12, 0, 0, 0}, "12"},
      // Keywords in their byte.
      {"t1", "textAnchor", "'end'", 0x14E, {72}, "end"},
      {"ta", "displayAlign", "'bottom'", 0x113, {75}, "bottom"},
      {"t1", "textOverflow", "'ellipsis'", 0x152, {83}, "ellipsis"},
      // Times in milliseconds, read back in seconds; the indefinite count.
      {"an", "dur", "1.5", 0xA14, {0xDC, 0x05, 0, 0}, "1.5"},
      {"an", "repeatCount", "'indefinite'", 0x240, {0xFF, 0x7F}, "indefinite"},
      {"an", "repeatCount", "32767", 0x240, {0xFF, 0x7F}, "indefinite"},
      {"an", "repeatCount", "4", 0x240, {4, 0}, "4"},
      // An animation's values in the storage of the attribute it animates (x: a length).
      {"an", "to", "20", 0x20, {}, "20"},
      {"an", "from", "-3.5", 0x20, {}, "-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "." + c.property + " = " + c.value);
    // Builds a body of one line, so the position is 2:1 in every row. The rows share one view and
    // run in order, each overwriting what an earlier row left in the same property.
    EXPECT_EQ(script(std::string("var e = document.getElementById('") + c.id + "'); e." +
                     c.property + " = " + c.value + "; console.log(e." + c.property + ");"),
              Lines{std::string("app/index.js:2:1> ") + c.read_back});
    if (!c.bytes.empty()) {
      EXPECT_EQ(stored(c.id, c.attribute), c.bytes);
    }
  }
}

// The classes that carry a row share its accessor functions: each must still reach the element
// it is read or written through, whatever class made the call.
TEST_F(Document, ClassesSharingAnAttributesAccessorsEachReachTheirOwnElement) {
  // Index n gives each element numbers of its own: ta has n = 3, so x is 103 and width 203. An
  // accessor that reached the wrong element would print another's number. The last line shows that
  // RectElement and ArcElement really have the same getter function, and that its name is plain
  // "x".
  EXPECT_EQ(script("var ids = ['r1', 'a1', 'i1', 'ta', 'inner', 't1'];\n"
                   "var es = ids.map(function(i) { return document.getElementById(i); });\n"
                   "es.forEach(function(e, n) { e.x = 100 + n; e.width = 200 + n; });\n"
                   "es[3].textAnchor = 'end'; es[5].textAnchor = 'start';\n"
                   "console.log(es.map(function(e) { return e.x + '/' + e.width; }).join());\n"
                   "console.log(es[3].textAnchor + ' ' + es[5].textAnchor);\n"
                   "var d = function(e, n) { return Object.getOwnPropertyDescriptor("
                   "Object.getPrototypeOf(e), n); };\n"
                   "console.log(d(es[0], 'x').get === d(es[1], 'x').get, "
                   "d(es[0], 'x').get.name, d(es[0], 'x').set.length);"),
            (Lines{"app/index.js:6:1> 100/200,101/201,102/202,103/203,104/204,105/205",
                   "app/index.js:7:1> end start", "app/index.js:9:1> true",
                   "app/index.js:9:1> x", "app/index.js:9:1> 1"}));
  // The records are checked as well, because a getter and setter that agreed on a wrong element
  // would still print the right numbers.
  EXPECT_EQ(stored("ta", 0x75C), (std::vector<uint8_t>{103, 0, 0, 0}));
  EXPECT_EQ(stored("inner", 0x75C), (std::vector<uint8_t>{104, 0, 0, 0}));
}

// The API is installed into every app's engine at start, whether or not the app uses the
// document: what it takes there is taken from every app's own room in the default heap. With
// one accessor pair per class and row the document's classes alone took about 15 KiB more,
// and an app at the newest version was left too little to decode a 4 KB CBOR message beside
// the one it still held. The widget classes of the tile list and of the product buttons,
// which every app gets, take about 7 KiB between them, and the records the API keeps for the
// app through the port (its state slots among them) about 4 KiB: hence 168 KiB.
TEST_F(Document, TheApiAtStartLeavesTheAppMostOfTheDefaultHeap) {
  // Read on the app thread before any script of this test has run, so the figure covers only what
  // starting the engine has taken.
  size_t used = 0;
  size_t limit = 0;
  ASSERT_TRUE(m_app.run([&] {
    used = engine().heap()->used();
    limit = engine().heap()->limit();
  }));
  // The bound below means something only against the default heap, so a fixture that started the
  // engine with another limit must stop the test here.
  ASSERT_EQ(limit, js::EngineSettings::default_heap_bytes);
  EXPECT_LE(used, 168u * 1024) << "the API's start-up takes " << used << " bytes";
}

TEST_F(Document, AttributeErrorsNameTheValueOrTheMarker) {
  // An inherit marker in a keyword byte is no keyword.
  ASSERT_TRUE(m_app.run([&] {
    // The byte is written straight into the record, because the setter accepts only keywords and
    // could not produce this state.
    const ElementOffset at = find_element(m_view, 0, 0, kplix_find_compare_start, 0, "t1");
    uint8_t* record = get_element_pointer(m_view, at);
    uint32_t value_type = 0;
    record[get_attribute_offset(record, 0x14E, &value_type)] = 0x80;
  }));
  // Each failing statement has its own try, so one error does not hide the next, and the printed
  // line number tells which statement it came from.
  const Lines thrown = script(
      "var t = document.getElementById('t1');\n"
      "try { t.textAnchor; } catch (e) { console.log(e.message); }\n"
      "try { t.textAnchor = 'left'; } catch (e) { console.log(e.message); }\n"
      "try { document.getElementById('c1').r = -1; } catch (e) { console.log(e.name); }\n"
      "try { t.lineIncrement = 'many'; } catch (e) { console.log(e.name); }\n"
      // A text element of the library has no rows, although the class carries the property.
      "try { t.rows = 2; } catch (e) { console.log(e.message); }\n"
      "console.log(t.rows);\n"
      // Seconds that no millisecond count holds.
      "var an = document.getElementById('an');\n"
      "[NaN, 1e300].forEach(function(v) { try { an.dur = v; } catch (e) { console.log(e.message); } });\n"
      "console.log(an.dur);");
  // The marker 0x80 appears as 0xffffff80 because the byte is read as a signed value and widened.
  // The refused duration is named in milliseconds: 1e300 seconds times 1000 is 1e+303. The last
  // line shows that the refused writes left the 2 seconds of the markup. Writing rows on a text
  // element throws, while reading them gives undefined.
  EXPECT_EQ(thrown, (Lines{"app/index.js:3:1> Unexpected value for textAnchor:0xffffff80",
                           "app/index.js:4:1> Cannot set property to 'left'. Invalid value: "
                           "Invalid arg",
                           "app/index.js:5:1> TypeError", "app/index.js:6:1> TypeError",
                           "app/index.js:7:1> Invalid attribute: 0x242 for SVGELEM type: "
                           "0x3502f419",
                           "app/index.js:8:1> undefined",
                           "app/index.js:10:1> Cannot set property to 'NaN'. Invalid value: "
                           "Value out of bounds for native type",
                           "app/index.js:10:1> Cannot set property to '1e+303'. Invalid value: "
                           "Value out of bounds for native type",
                           "app/index.js:11:1> 2"}));
}

// The capacity of 8 comes from text-length in the markup and counts bytes, so 'abcdefghij' is cut
// to 'abcdefgh'. Seven letters and an e with an acute accent take 9 bytes in UTF-8; a cut at 8
// would split the accented letter, so it is dropped whole and 7 characters remain. The warning is
// printed during the assignment and so comes before the script's own line.
TEST_F(Document, TextIsSetAndReadBackCutToItsCapacity) {
  EXPECT_EQ(script("var t = document.getElementById('t1');\n"
                   "console.log(t.text, t.textContent);\n"
                   "t.text = 'bye'; console.log(t.text);\n"
                   "t.textContent = 'abcdefghij'; console.log(t.text);\n"
                   "t.text = 'abcdefg\\u00e9'; console.log(t.text.length);\n"
                   "try { document.getElementById('r1').text = 'x'; } catch (e) "
                   "{ console.log(e.message); }"),
            (Lines{"app/index.js:3:1> hello", "app/index.js:3:1> hello",
                   "app/index.js:4:1> bye",
                   "app/index.js:4:1> New element text larger than buffer! Consider "
                   "increasing text-length to avoid truncation.",
                   "app/index.js:5:1> abcdefgh",
                   "app/index.js:5:1> New element text larger than buffer! Consider "
                   "increasing text-length to avoid truncation.",
                   "app/index.js:6:1> 7",
                   "app/index.js:7:1> text is only available for text(area) elements!"}));
}

TEST_F(Document, WrappersFollowTheirElementsWhenTheStoreMovesAndDieWithTheView) {
  // A wrapper taken before an insertion in front of its element still names it after.
  EXPECT_EQ(script("var l = document.getElementById('l1'); l.x1 = 9; console.log(l.id);"),
            Lines{"app/index.js:2:1> l1"});
  // The insertion is made through the library and not by a script, so the engine is not the one
  // that moves the store. The copy goes into the group, which lies before l1, and pushes l1 to a
  // new offset.
  ASSERT_TRUE(m_app.run([&] {
    zv::plix::MutableScope scope(m_view);
    // Handles are taken for all three elements, since a handle goes on naming its element when the
    // store moves and an offset does not.
    const ElementHandle parent = acquire_element_handle(
        m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, "grp"));
    const ElementHandle source = acquire_element_handle(
        m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, "r1"));
    const ElementHandle after = acquire_element_handle(
        m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, "t1"));
    // A result of 0 means that nothing was inserted; the checks below would then pass without any
    // element having moved.
    ASSERT_NE(insert_element(m_view, after, parent, "copy", m_view, source), 0u);
  }));
  // l1 still has the 9 written before the insertion, and the wrapper can both read and write it at
  // its new place.
  EXPECT_EQ(script("var l = document.getElementById('l1');\n"
                   "console.log(l.id, l.x1, document.getElementById('copy').parent.id);\n"
                   "l.x1 = 11; console.log(document.getElementById('l1').x1);"),
            (Lines{"app/index.js:3:1> l1", "app/index.js:3:1> 9", "app/index.js:3:1> grp",
                   "app/index.js:4:1> 11"}));
  // Reads x1 of l1 by a fresh lookup, to make sure that the write landed in l1's record and not at
  // its former offset.
  EXPECT_EQ(stored("l1", 0x75D), (std::vector<uint8_t>{11, 0, 0, 0}));

  // Stored on the global object so that the wrapper outlives the script and is still in hand when
  // the view is released.
  EXPECT_EQ(script("globalThis.kept = document.getElementById('t1');"), Lines{});
  // Cuts the wrappers off from the view while the view itself stays in memory until TearDown.
  // Later use must be refused, not reach the old record.
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_view); }));
  // An Element made with new never had an element behind it and gives the same error as one whose
  // view has gone.
  EXPECT_EQ(script("try { kept.text; } catch (e) { console.log(e.message); }\n"
                   "try { new document.Element().id; } catch (e) { console.log(e.message); }"),
            (Lines{"app/index.js:2:1> Tried to operate on a nonexistent element.",
                   "app/index.js:3:1> Tried to operate on a nonexistent element."}));
}

// A model of the tree kept beside the view while random copies are appended and texts set:
// after every step each wrapper still names its own element (its mark in its class, found
// again by that mark as the same object), under the parent the model says, with its text.
TEST_F(Document, RandomAppendsAndTextsKeepEveryWrapperOnItsElement) {
  // Every wrapper keeps a library handle: as many as a running app's table holds.
  ASSERT_TRUE(m_app.run([&] { ASSERT_EQ(set_handle_table_size(m_ui, 1024), 0); }));
  // The generator starts from a fixed seed, so a failing step comes back on the next run. adopt
  // gives a new mark to a wrapper and to everything below it; a copy arrives with its source's
  // class, so without new marks the search by class would find two elements. Text is checked only
  // on elements that the test has written to. The loop ends at the first step with a failure, and
  // the last line guards against a run that did too little to prove anything.
  EXPECT_EQ(script(R"(
var seed = 20261217;
function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return (seed >> 8) % n; }
var model = [], marks = 0, failures = [];
function adopt(w, parent) {
  var rec = {w: w, mark: 'm' + (marks++), parent: parent};
  w.class = rec.mark;
  model.push(rec);
  for (var c = w.firstChild; c; c = c.nextSibling) adopt(c, rec);
  return rec;
}
adopt(document.getElementById('root'), null);
// The library copies no animation on its own.
var originals = model.slice(1).filter(function(r) {
  return !(r.w instanceof document.AnimateElement); });
function fail(step, rec, what) { failures.push(step + ' ' + rec.mark + ' ' + what); }
function check(step) {
  model.forEach(function(rec) {
    if (rec.w.class !== rec.mark) fail(step, rec, 'class ' + rec.w.class);
    var found = document.getElementsByClassName(rec.mark);
    if (found.length !== 1 || found[0] !== rec.w) fail(step, rec, 'found ' + found.length);
    var p = rec.w.parent;
    if (rec.parent ? p !== rec.parent.w : p !== undefined) fail(step, rec, 'parent');
    if (rec.text !== undefined && rec.w.text !== rec.text) fail(step, rec, 'text ' + rec.w.text);
  });
}
var appends = 0, texts = 0;
for (var step = 0; step < 40 && failures.length === 0; step++) {
  if (rnd(2) === 0) {
    var parents = model.filter(function(r) {
      return r.w instanceof document.GroupElement || r.w instanceof document.SVGElement; });
    var parent = parents[rnd(parents.length)];
    var source = originals[rnd(originals.length)];
    // Nor does it copy an element into its own subtree.
    var inside = false;
    for (var up = parent; up; up = up.parent) inside = inside || up === source;
    if (inside) continue;
    adopt(parent.w.appendChild(source.w), parent);
    appends++;
  } else {
    var textual = model.filter(function(r) { return r.w instanceof document.TextElement; });
    var rec = textual[rnd(textual.length)];
    rec.text = 't' + rnd(1000);
    rec.w.text = rec.text;
    texts++;
  }
  check(step);
}
console.log(failures.length ? failures.slice(0, 3).join('; ') : 'model holds');
console.log(appends > 10, texts > 10, model.length > 30);
)"),
            (Lines{"app/index.js:50:1> model holds", "app/index.js:51:1> true",
                   "app/index.js:51:1> true", "app/index.js:51:1> true"}));
  // With the view gone, every wrapper of the model is a nonexistent element.
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_view); }));
  // model is still there from the script above. Reading class must throw for every wrapper, so the
  // number that can still be read is 0.
  EXPECT_EQ(script("console.log(model.filter(function(r) {\n"
                   "  try { r.w.class; return true; } catch (e) { return false; } }).length);"),
            Lines{"app/index.js:3:1> 0"});
}

// Two writes to two elements are expected to ask for two repaints, one for each write and not one
// for the script.
TEST_F(Document, ChangesAskForARepaint) {
  // Counted from here, so that requests made while the fixture started do not matter.
  const size_t before = m_framework.redraws.size();
  EXPECT_EQ(script("document.getElementById('t1').text = 'x';"
                   "document.getElementById('r1').x = 3;"),
            Lines{});
  EXPECT_EQ(m_framework.redraws.size(), before + 2);
}

// The text is kept exactly as written, with both spaces, and split into words only for the search.
// A number is refused and not turned into a string, unlike the text of a use element.
TEST_F(Document, ClassIsWrittenAsANameAndFoundByItsWords) {
  EXPECT_EQ(script("var r = document.getElementById('r1');\n"
                   "r.class = 'tile  big'; console.log(r.class);\n"
                   "console.log(document.getElementsByClassName('tile')[0] === r);\n"
                   "try { r.class = 5; } catch (e) { console.log(e.message); }"),
            (Lines{"app/index.js:3:1> tile  big", "app/index.js:4:1> true",
                   "app/index.js:5:1> Cannot set property to '5': Unexpected type. Expected a "
                   "String"}));
}

// Code 10 is the library's click and code 7 its mouseup. One click from the library becomes two
// script events, mouseup and then click, both with the same screen position.
TEST_F(Document, ATapReachesListenersAsMouseupThenClick) {
  const auto offset_of = [&](const char* id) {
    // Looks the element up anew each time it is called, so the offset is right for the store as it
    // is at that moment.
    return find_element(m_view, 0, 0, kplix_find_compare_start, 0, id);
  };
  // Sends a library click at (10, 20) to the element and gives back the lines that its listeners
  // print.
  const auto tap = [&](const char* id) {
    return lines_of([&] {
      EXPECT_EQ(Zv_JsAPI_SvgEvents_OnElementEvent(m_view, offset_of(id), offset_of(id), 10, 10,
                                                  20, static_cast<int32_t>(0x80000000)),
                0);
    });
  };
  // Untouched elements get nothing.
  EXPECT_EQ(tap("r1"), Lines{});
  // Getting r1 here is what makes its wrapper; the tap before it found none and printed nothing.
  EXPECT_EQ(script("var r = document.getElementById('r1');\n"
                   "function log(e) { console.log(e.type + ' ' + e.screenX + ' ' + e.screenY); }\n"
                   "r.addEventListener('mouseup', log); r.addEventListener('click', log);\n"
                   "r.onclick = function(e) { console.log('onclick ' + e.type); };"),
            Lines{});
  EXPECT_EQ(tap("r1"), (Lines{"app/index.js:3:1> mouseup 10 20", "app/index.js:3:1> click 10 20",
                             "app/index.js:5:1> onclick click"}));
  // The library's own mouseup never reaches scripts.
  EXPECT_EQ(lines_of([&] {
              (void)Zv_JsAPI_SvgEvents_OnElementEvent(m_view, offset_of("r1"), offset_of("r1"),
                                                      7, 1, 2, 0);
            }),
            Lines{});
  // A mouseup listener that unloads the wrappers: the click finds no element and nobody is
  // called on freed state.
  EXPECT_EQ(script("var t = document.getElementById('t1');\n"
                   "t.addEventListener('mouseup', function() { console.log('up'); "
                   "globalThis.unload_now = true; });\n"
                   "t.addEventListener('click', function() { console.log('click'); });"),
            Lines{});
  // Releases the view between two separate dispatches, which stands in for a listener that unloads
  // it in the middle of a tap.
  EXPECT_EQ(lines_of([&] {
              // The listener asks; the view's wrappers go between the two deliveries.
              Zv_JsAPI_SvgEvents_Dispatch(m_view, offset_of("t1"), 7, 0, 0, 0);
              // Must come between the two dispatches: released before the first, 'up' would not be
              // printed, and released after the second, the click would still find its listener.
              Zv_JsAPI_SvgAssoc_ReleaseView(m_view);
              // t1 is still in the view and its offset is valid, but its wrapper and listeners are
              // gone, so nothing is printed.
              Zv_JsAPI_SvgEvents_Dispatch(m_view, offset_of("t1"), 10, 0, 0, 0);
            }),
            Lines{"app/index.js:3:1> up"});
}

TEST_F(Document, KeysReachTheDocumentWhichMayPreventThem) {
  EXPECT_EQ(script("function log(e) { console.log(e.type + ' ' + e.key + ' ' +\n"
                   "  (e instanceof EventTarget)); if (e.key === 'down') e.preventDefault(); }\n"
                   "document.addEventListener('keydown', log);\n"
                   "document.onkeyup = log;\n"
                   "document.onkeypress = log;"),
            Lines{});
  struct Case {
    int32_t key;
    uint32_t code;
    bool prevented;
    Lines lines;
  };
  // 4031, 4030 and 27 are up, down and back. 65 has no name, yet it is still delivered with an
  // undefined key. 32 sent to the document delivers nothing.
  const Case cases[] = {
      {4031, 2, false, {"app/index.js:3:1> keydown up false"}},
      {4030, 3, true, {"app/index.js:3:1> keyup down false"}},
      // Bits 12..14 of the code do not change the key's name.
      {0x1000 | 27, 4, false, {"app/index.js:3:1> keypress back false"}},
      {65, 4, false, {"app/index.js:3:1> keypress undefined false"}},
      // The space key stands for no key at all.
      {32, 4, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts as the opposite of what is expected, so a dispatch that never ran cannot pass by
    // chance.
    bool prevented = !c.prevented;
    EXPECT_EQ(lines_of([&] { prevented = Zv_JsAPI_SvgDocument_DispatchKey(c.key, c.code); }),
              c.lines);
    EXPECT_EQ(prevented, c.prevented);
  }
  // The space key of an element is its shortcut, offered to the document.
  EXPECT_EQ(lines_of([&] {
              // The same key 32 that is dropped when sent to the document directly does arrive
              // when it comes as an element's event, with an undefined key.
              const ElementOffset r1 = find_element(m_view, 0, 0, kplix_find_compare_start, 0,
                                                    "r1");
              (void)Zv_JsAPI_SvgEvents_OnElementEvent(m_view, r1, r1, 4, 32, 0, 0);
            }),
            Lines{"app/index.js:3:1> keypress undefined false"});
  // preventDefault of another object is an illegal invocation that does not throw.
  const Lines illegal = script(
      "var p = null; document.onkeypress = function(e) { p = e.preventDefault; };\n");
  // Only installs a handler that keeps the preventDefault function of the next event; it takes the
  // place of log for keypress, so the dispatch that follows prints nothing.
  EXPECT_EQ(illegal, Lines{});
  EXPECT_TRUE(lines_of([&] { (void)Zv_JsAPI_SvgDocument_DispatchKey(27, 4); }).empty());
  // Calls the kept function on a plain object. 'went on' can be printed only if the call did not
  // throw.
  const Lines traced = script("p.call({}); console.log('went on');");
  // front() and back() of an empty list are undefined behaviour, so an empty result has to end the
  // test here.
  ASSERT_FALSE(traced.empty());
  EXPECT_NE(traced.front().find("TypeError: Illegal invocation. 'preventDefault' called on an "
                                "object that does not implement interface Event"),
            std::string::npos)
      << traced.front();
  EXPECT_EQ(traced.back(), "app/index.js:2:1> went on");
}

// Types the library knows go through it (shown by the runner's black-box test); the others
// reach only the script.
TEST_F(Document, SendEventOfATypeTheLibraryDoesNotKnowReachesOnlyTheScript) {
  // Sets up the listeners, the on... handlers and a send helper that prints the error instead of
  // letting it end the script. The handler named just "on" would show up if the type were lost
  // when a handler's name is put together; no case expects it.
  EXPECT_EQ(script("var r = document.getElementById('r1');\n"
                   "function log(e) { console.log(e.type + ' ' + e.screenX + ' ' + e.key); }\n"
                   "['mouseup', 'click', 'select', 'keydown', 'custom', "
                   "'averyveryverylongtype'].forEach(function(t) { r.addEventListener(t, log); });\n"
                   "r.oncustom = function(e) { console.log('oncustom ' + e.detail); };\n"
                   "r.onaveryveryverylongtype = function() { console.log('long handler'); };\n"
                   "r.on = function() { console.log('bare on'); };\n"
                   "function send(e) { try { r.sendEvent(e); } catch (x) { console.log(x.message); } }"),
            Lines{});
  struct Case {
    const char* event;
    Lines lines;
  };
  // An accepted event reaches the listener first and then the handler, and fields it lacks read as
  // undefined. A refused one reaches neither. The fields are checked in turn: with a string for
  // screenX the error names screenX, and with only screenX given it names screenY. The number 5
  // has no type field and fails on that.
  const Case cases[] = {
      {"{type: 'custom', detail: 7}",
       {"app/index.js:3:1> custom undefined undefined", "app/index.js:5:1> oncustom 7"}},
      // The handler's name is the whole type, however long.
      {"{type: 'averyveryverylongtype'}",
       {"app/index.js:3:1> averyveryverylongtype undefined undefined",
        "app/index.js:6:1> long handler"}},
      {"5", {"app/index.js:8:1> Argument at index 0 is invalid: Event type field is not a string"}},
      {"{type: 'click', screenX: '1', screenY: 2}",
       {"app/index.js:8:1> Argument at index 0 is invalid: Event screenX field is not a number"}},
      {"{type: 'click', screenX: 1}",
       {"app/index.js:8:1> Argument at index 0 is invalid: Event screenY field is not a number"}},
      {"{type: 'keydown'}",
       {"app/index.js:8:1> Argument at index 0 is invalid: Event key is not a string"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // send, log and the handlers come from the first script, so the expected positions are their
    // lines there: 3 for log, 5 and 6 for the handlers and 8 for send.
    EXPECT_EQ(script(std::string("send(") + c.event + ");"), c.lines);
  }
}

// appendChild inserts a copy and returns its wrapper; the source stays where it was. After c.x =
// 77, r.x is still 10, so the two records are separate. The group has two children and then three.
// Called on the document, it appends to the root. l1 lies behind the group and is pushed on by the
// first copy, so its values show whether its wrapper kept up.
TEST_F(Document, AppendChildCopiesAndEveryWrapperKeepsItsElement) {
  EXPECT_EQ(script("var g = document.getElementById('grp'), r = document.getElementById('r1');\n"
                   "var l = document.getElementById('l1'), t = document.getElementById('t1');\n"
                   "var c = g.appendChild(r);\n"
                   "console.log(c.parent === g, c instanceof document.RectElement, c !== r, "
                   "c.x, l.x1, t.text);\n"
                   "c.x = 77; l.x1 = 8;\n"
                   "console.log(r.x, c.x, l.x1, document.getElementById('l1') === l, "
                   "g.children.length);\n"
                   "var d = document.appendChild(document.getElementById('c1'));\n"
                   "console.log(d.parent.id, d.r, c.x, t.text, l.x1);\n"
                   "[[], [r, r], [{}]].forEach(function(a) {\n"
                   "  try { g.appendChild.apply(g, a); } catch (e) { console.log(e.message); } "
                   "});"),
            (Lines{"app/index.js:5:1> true", "app/index.js:5:1> true", "app/index.js:5:1> true",
                   "app/index.js:5:1> 10", "app/index.js:5:1> 1", "app/index.js:5:1> hello",
                   "app/index.js:7:1> 10", "app/index.js:7:1> 77", "app/index.js:7:1> 8",
                   "app/index.js:7:1> true", "app/index.js:7:1> 3",
                   "app/index.js:9:1> root", "app/index.js:9:1> 7", "app/index.js:9:1> 77",
                   "app/index.js:9:1> hello", "app/index.js:9:1> 8",
                   "app/index.js:11:1> Method expects only one argument.",
                   "app/index.js:11:1> Method expects only one argument.",
                   "app/index.js:11:1> Argument at index 0 is invalid: Could not find child "
                   "element to append."}));
  // l1's own record, found again by id after both insertions, holds the 8 written through the old
  // wrapper.
  EXPECT_EQ(stored("l1", 0x75D), (std::vector<uint8_t>{8, 0, 0, 0}));
}

// The transform is one object per element, the same on each read, unlike style. An element without
// a transform reads as scale 1, angle 0 and no shift.
TEST_F(Document, GroupTransformPartsAndTheBoundingBox) {
  EXPECT_EQ(script("var g = document.getElementById('grp'), tr = g.groupTransform;\n"
                   "console.log(tr === g.groupTransform, tr.scale.x, tr.rotate.angle, "
                   "tr.translate.y);\n"
                   "function set(part, name, v) {\n"
                   "  try { part[name] = v; console.log(part[name]); }\n"
                   "  catch (e) { console.log(e.message); } }"),
            (Lines{"app/index.js:3:1> true", "app/index.js:3:1> 1", "app/index.js:3:1> 0",
                   "app/index.js:3:1> 0"}));
  // What the setter's function writes: the value read back (line 5), or the error (line 6).
  struct Case {
    const char* part;
    const char* name;
    const char* value;
    const char* line;
  };
  // Angles are brought into one turn: -90 becomes 270 and 720 becomes 0. A shift drops its
  // fraction, so 10.7 gives 10, where the x attribute of an element would round. A string is
  // refused as a scale even when it reads as a number.
  const Case cases[] = {
      {"rotate", "angle", "-90", "5:1> 270"},  {"rotate", "angle", "720", "5:1> 0"},
      {"translate", "x", "10.7", "5:1> 10"},   {"translate", "y", "-3", "5:1> -3"},
      {"scale", "y", "1.5", "5:1> 1.5"},       {"scale", "x", "'2'", "6:1> Argument is not a Number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + "." + c.name + " = " + c.value);
    EXPECT_EQ(script(std::string("set(tr.") + c.part + ", '" + c.name + "', " + c.value + ");"),
              Lines{std::string("app/index.js:") + c.line});
  }
  // The stored forms: translate x and y as lengths, the angle in 16.16 with an axis to turn
  // about, the scale in 16.16.
  ASSERT_TRUE(m_app.run([&] {
    // Sees what the last accepted row of each part left: x is 10, y is -3 kept in the low 16 bits
    // as 0xFFFD, the angle is 0 from the 720, and a y scale of 1.5 is 1.5 * 65536 = 0x18000.
    const uint8_t* g = get_element_pointer(
        m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, "grp"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(zv::plix::load_u32(g + 60), 10u);
    EXPECT_EQ(zv::plix::load_u32(g + 64), 0xFFFDu);
    EXPECT_EQ(zv::plix::load_u32(g + 72), 0u);
    EXPECT_EQ(zv::plix::load_u32(g + 84), 0x10000u);
    EXPECT_EQ(zv::plix::load_u32(g + 92), 0x18000u);
  }));

  // right is x + width, 10 + 30 = 40, and bottom is y + height, 20 + 40 = 60. A DOMRect made by
  // the script starts with zeros.
  EXPECT_EQ(script("var b = document.getElementById('r1').getBBox();\n"
                   "console.log([b.x, b.y, b.width, b.height, b.left, b.right, b.top, "
                   "b.bottom].join(), b instanceof document.DOMRect);\n"
                   "var e = new document.DOMRect(); console.log(e.x, e.right);"),
            (Lines{"app/index.js:3:1> 10,20,30,40,10,40,20,60", "app/index.js:3:1> true",
                   "app/index.js:4:1> 0", "app/index.js:4:1> 0"}));

  // With the view gone, the parts refuse and the element's members throw.
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_view); }));
  // Both objects were kept from the first script. The part and the element refuse with different
  // messages.
  EXPECT_EQ(script("try { tr.translate.x; } catch (e) { console.log(e.message); }\n"
                   "try { g.getBBox(); } catch (e) { console.log(e.message); }"),
            (Lines{"app/index.js:2:1> Improper backing SVG element for transform",
                   "app/index.js:3:1> Tried to operate on a nonexistent element."}));
}

// The click must go to the element that was tapped and not to the offset that was tapped. A
// handler that appends during mouseup changes what lies at that offset before the click is
// delivered.
TEST_F(Document, AClickFollowsItsElementWhenAMouseupListenerMovesIt) {
  const auto tap = [&](const char* id) {
    return lines_of([&] {
      // The offset is taken once, before the event, as the library does not look it up again
      // between mouseup and click.
      const ElementOffset at = find_element(m_view, 0, 0, kplix_find_compare_start, 0, id);
      (void)Zv_JsAPI_SvgEvents_OnElementEvent(m_view, at, at, 10, 1, 2, 0);
    });
  };
  EXPECT_EQ(script("var t = document.getElementById('t1'), c = document.getElementById('c1');\n"
                   "function log(e) { console.log(e.type + ' on ' + this.id); }\n"
                   "t.onclick = log; c.onclick = log;\n"
                   "t.onmouseup = function() {\n"
                   "  document.getElementById('r1').appendChild(document.getElementById('l1')); };"),
            Lines{});
  // The copy lands inside r1, before the group: t1 moves, and its old place is someone else's.
  EXPECT_EQ(tap("t1"), Lines{"app/index.js:3:1> click on t1"});
  // The animation from the markup and the copied line make 2. This proves that the mouseup handler
  // really did move the store.
  EXPECT_EQ(script("console.log(document.getElementById('r1').children.length);"),
            Lines{"app/index.js:2:1> 2"});
}

TEST_F(Document, ImagePathsStayInsideTheAppsAssetsAndTheirField) {
  // set writes through href and reads through image, so the test also shows that both names stand
  // for one field.
  EXPECT_EQ(script("var i = document.getElementById('i1');\n"
                   "function set(v) {\n"
                   "  try { i.href = v; console.log(i.image); } catch (e) { console.log(e.message); } }\n"
                   "set('icons/a.png');"),
            Lines{"app/index.js:4:1> icons/a.png"});
  // 91 letters and ".png" make 95 bytes, the longest path that fits. One letter in front makes 96.
  const std::string longest = std::string(91, 'b') + ".png";
  struct Case {
    std::string value;
    Lines lines;
  };
  const Case cases[] = {
      {"'" + longest + "'", {"app/index.js:4:1> " + longest}},
      // One byte more than the field holds: the old path stays, and the app is told.
      {"'c" + longest + "'",
       {"Image path of 96 bytes does not fit its 95; the image keeps its path",
        "app/index.js:4:1> " + longest}},
      {"'../../../Resources/x.png'",
       {"Image path '../../../Resources/x.png' lies outside the app's assets; the image keeps "
        "its path",
        "app/index.js:4:1> " + longest}},
      {"5", {"app/index.js:4:1> Cannot set property to '5': Unexpected type. Expected a String"}},
  };
  // The rows run in order: once the longest path is set, the refused ones read back that same
  // path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Lines lines = script("set(" + c.value + ");");
    // Warnings carry the position of the script's line in front of their text.
    for (std::string& line : lines) {
      // The search text takes in the end of the position, and erasing up to two characters past
      // the match removes "> " with it. Lines printed by the script do not match and keep their
      // position.
      const size_t at = line.find("> Image path");
      if (at != std::string::npos) line.erase(0, at + 2);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// set reads the field back right after writing it, so each row shows what was really kept. Numbers
// out of range are clamped with a warning, values of a wrong type throw, and a field that the
// element does not have ignores the write and reads undefined.
TEST_F(Document, StyleReadsAndWritesThePresentationFields) {
  EXPECT_EQ(script("function set(id, name, v) {\n"
                   "  var style = document.getElementById(id).style;\n"
                   "  try { style[name] = v; console.log(String(style[name])); }\n"
                   "  catch (e) { console.log(e.message); } }"),
            Lines{});
  struct Case {
    const char* id;
    const char* name;
    const char* value;
    Lines lines;
  };
  // The order of the rows matters: 'block' reads back 'none' only because the row before it set
  // that. Opacity is held between 0 and 1 and a line's stroke width at 32 at most; a negative font
  // size becomes 0 without a warning.
  const Case cases[] = {
      {"r1", "opacity", "0.5", {"app/index.js:4:1> 0.5"}},
      {"r1", "opacity", "1.5", {"Value too large, clamping", "app/index.js:4:1> 1"}},
      {"r1", "opacity", "-1", {"Value too small, clamping", "app/index.js:4:1> 0"}},
      {"r1", "opacity", "undefined",
       {"app/index.js:5:1> Cannot set property to 'undefined': Unexpected type. Expected a "
        "Number"}},
      {"r1", "display", "'none'", {"app/index.js:4:1> none"}},
      // A keyword the field does not know leaves it as it was.
      {"r1", "display", "'block'", {"app/index.js:4:1> none"}},
      {"r1", "fill", "'#ff0000'", {"app/index.js:4:1> #FF0000"}},
      {"r1", "visibility", "'hidden'", {"app/index.js:4:1> hidden"}},
      {"t1", "fontSize", "-4", {"app/index.js:4:1> 0"}},
      {"t1", "fontWeight", "'bold'", {"app/index.js:4:1> bold"}},
      {"t1", "fontFamily", "'Open Sans'", {"app/index.js:4:1> Open Sans"}},
      {"t1", "textDecoration", "'underline'", {"app/index.js:4:1> underline"}},
      // Only lines have a stroke width.
      {"t1", "strokeWidth", "3", {"app/index.js:4:1> undefined"}},
      {"l1", "strokeWidth", "40", {"Value too large, clamping", "app/index.js:4:1> 32"}},
      {"l1", "fontSize", "12", {"app/index.js:4:1> undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "." + c.name + " = " + c.value);
    Lines lines = script(std::string("set('") + c.id + "', '" + c.name + "', " + c.value + ");");
    for (std::string& line : lines) {
      // Clamping warnings carry a position in front of their text; it is cut so that a row needs
      // to state only the text.
      const size_t at = line.find("> Value too");
      if (at != std::string::npos) line.erase(0, at + 2);
    }
    EXPECT_EQ(lines, c.lines);
  }
  // Stored as the view language stores them: red in the low byte.
  ASSERT_TRUE(m_app.run([&] {
    const uint8_t* r1 = get_element_pointer(
        m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, "r1"));
    ASSERT_NE(r1, nullptr);
    // The row '#ff0000' gives 0xFF0000FF: alpha FF in the top byte, then blue 00, green 00 and red
    // FF.
    EXPECT_EQ(zv::plix::load_u32(r1 + 40), 0xFF0000FFu);
  }));
  // A style object kept on its own, without its element's wrapper, must refuse as well once the
  // view is gone.
  EXPECT_EQ(script("globalThis.kept = document.getElementById('r1').style;"), Lines{});
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_view); }));
  EXPECT_EQ(script("try { kept.fill; } catch (e) { console.log(e.message); }"),
            Lines{"app/index.js:2:1> Tried to operate on a nonexistent element."});
}

// A view states its colours without alpha; they are drawn opaque, so they read opaque, and a
// value read and written back leaves the element as it was.
TEST_F(Document, AViewColourReadsOpaqueAlsoAfterItIsWrittenBack) {
  // The fill word of the element's record (red in the low byte).
  const auto fill_word = [&](const char* id) {
    // Stays 0 when the element is missing. Neither check below expects 0, so such a failure cannot
    // pass unseen.
    uint32_t word = 0;
    EXPECT_TRUE(m_app.run([&] {
      const uint8_t* record = get_element_pointer(
          m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, id));
      ASSERT_NE(record, nullptr);
      word = zv::plix::load_u32(record + 40);
    }));
    return word;
  };
  // '#ff8000' as the parser leaves it: red FF in the low byte, green 80 above it, blue 00, and
  // alpha 00 because the view gave none.
  EXPECT_EQ(fill_word("c1"), 0x000080FFu);
  // The colour reads without an alpha part although the stored alpha is 0. Written back, it gets
  // the alpha FF, so the word grows from 0x000080FF to 0xFF0080FF while the text stays the same.
  EXPECT_EQ(script("var s = document.getElementById('c1').style;\n"
                   "console.log(s.fill); s.fill = s.fill; console.log(s.fill);"),
            (Lines{"app/index.js:3:1> #FF8000", "app/index.js:3:1> #FF8000"}));
  // Only the alpha the view left out is filled in.
  EXPECT_EQ(fill_word("c1"), 0xFF0080FFu);
  // A colour with an alpha of its own keeps it.
  EXPECT_EQ(script("var s = document.getElementById('r1').style; s.fill = '#FF000080';\n"
                   "console.log(s.fill);"),
            Lines{"app/index.js:3:1> #FF000080"});
}

// Looks at the prototypes, so classes that the fixture has no element for, such as UseElement, can
// be checked too.
TEST_F(Document, StyleBelongsToTheClassesWithPresentationFields) {
  struct Case {
    const char* name;
    const char* style;  // own: on the class itself; inherited: from its parent; none
  };
  const Case cases[] = {
      {"Element", "none"},           {"GraphicsElement", "none"},
      {"AnimateElement", "none"},    {"ArcElement", "own"},
      {"GradientArcElement", "none"}, {"CircleElement", "own"},
      {"GroupElement", "own"},       {"ImageElement", "own"},
      {"LineElement", "own"},        {"RectElement", "own"},
      {"GradientRectElement", "none"}, {"TextElement", "own"},
      {"TextAreaElement", "own"},    {"SVGElement", "own"},
      {"UseElement", "own"},         {"ContainerElement", "own"},
      {"SymbolElement", "none"},     {"DOMRect", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The own property is asked for first, since 'in' is true for own and inherited ones alike.
    EXPECT_EQ(script(std::string("var p = document.") + c.name + ".prototype;\n" +
                     "console.log(Object.getOwnPropertyDescriptor(p, 'style') ? 'own' : "
                     "('style' in p ? 'inherited' : 'none'));"),
              Lines{std::string("app/index.js:3:1> ") + c.style});
  }
  // An element of a class without it has no style object at all; one with it gets a new
  // object on each read, acting on the same element.
  EXPECT_EQ(script("console.log(document.getElementById('an').style);\n"
                   "var r = document.getElementById('r1');\n"
                   "var a = r.style, b = r.style; a.visibility = 'hidden';\n"
                   "console.log(a === b, b.visibility);"),
            (Lines{"app/index.js:2:1> undefined", "app/index.js:5:1> false",
                   "app/index.js:5:1> hidden"}));
}

// A widget of the test's own behind a use element: it answers the widget events and logs the
// ones that set something.
struct ProbeWidget {
  // The members are static because a widget is registered as a plain function that gets no object
  // of its own. They therefore last from one test to the next, and UseWidget::SetUp has to clear
  // them.
  static inline std::vector<std::string> log;
  // 0x80000000 is the preset for no value. Scripts see it as undefined when they read value, but
  // as the number -2147483648 when they read mode.
  static inline int32_t value = static_cast<int32_t>(0x80000000u);
  static inline int32_t mode = static_cast<int32_t>(0x80000000u);
  static inline std::string text;
  // The code tells which event came in and how data is to be read: the codes that set a number
  // carry it in the pointer itself, while those that ask for one pass an address to write the
  // answer to. Only the setters are logged, so reads from a script leave the log as it was.
  static int handle(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t code,
                    intptr_t length, intptr_t argument, void* data) {
    // Worked out for every event but meaningful only for codes 55, 56 and 62; for the others data
    // is a real address and word goes unused.
    const auto word = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    switch (code) {
      case 55: log.push_back("state " + std::to_string(word)); return 0;
      case 56: value = word; log.push_back("value " + std::to_string(word)); return 0;
      case 57: *static_cast<int32_t*>(data) = value; return 0;
      case 58:
        // Copied by length and not up to a terminator, and kept, because the caller's buffer is
        // not the widget's to hold on to.
        text.assign(static_cast<const char*>(data), static_cast<size_t>(length));
        log.push_back("text " + text);
        return 0;
      case 59: {
        // length is the size of the whole buffer, so one byte is held back for the terminator:
        // 'hello' into 4 bytes gives 'hel'. The number of bytes copied, without the terminator,
        // goes back through argument.
        const size_t n = std::min(text.size(), static_cast<size_t>(length) - 1);
        std::memcpy(data, text.data(), n);
        static_cast<char*>(data)[n] = '\0';
        *reinterpret_cast<int32_t*>(argument) = static_cast<int32_t>(n);
        return 0;
      }
      case 60: log.push_back(std::string("image ") + static_cast<const char*>(data)); return 0;
      case 62: mode = word; log.push_back("mode " + std::to_string(word)); return 0;
      case 63: *static_cast<int32_t*>(data) = mode; return 0;
      // Codes that the probe does not know are answered with -1, where handled ones give 0.
      default: return -1;
    }
  }
};

// Adds a second view with use elements to the one from Document. Scripts can reach both: u1 and gr
// are in the second, r1 and the animation in the first.
class UseWidget : public Document {
 protected:
  void SetUp() override {
    // Comes first, since it makes the engine, the context and m_view that the steps below use.
    Document::SetUp();
    ProbeWidget::log.clear();
    ProbeWidget::value = ProbeWidget::mode = static_cast<int32_t>(0x80000000u);
    ProbeWidget::text.clear();
    // The library's loop keeps the registered widget types; names resolve through it.
    svgml* placeholder = nullptr;
    ASSERT_TRUE(m_app.run([&] {
      // The types are kept in the loop, so it has to exist before register_widget_handler is
      // called. It also makes a view of its own, which is not needed here and is freed at once.
      ASSERT_EQ(init_event_loop(m_ui, &placeholder), 0);
      free_view(placeholder);
      ASSERT_EQ(context_set_handler_lookup(m_ui, &handler_by_name), 0);
      ASSERT_EQ(context_set_handler_name(m_ui, &handler_name), 0);
    }));
    // Registered before the second view is parsed, so that type='probe' in its markup finds the
    // handler by name.
    ASSERT_EQ(register_widget_handler(m_view, "probe", &ProbeWidget::handle), 0);
    ASSERT_TRUE(m_app.run([&] {
      m_widgets = parse("<svg id='wroot' width='348' height='250'>"
                        "<symbol id='sym'><rect width='4' height='4'/></symbol>"
                        "<use id='u1' href='#sym' type='probe' x='0' y='0' width='40' "
                        "height='20'/>"
                        "<use id='u2' href='#sym' x='0' y='0' width='40' height='20'/>"
                        "<gradientRect id='gr' x='0' y='0' width='40' height='20'/>"
                        "</svg>",
                        "/mnt/assets/resources/panel.gui");
      ASSERT_NE(m_widgets, nullptr);
      ASSERT_EQ(move_view_to_top(m_widgets, nullptr), 0);
      // As the loop marks a shown view: its elements take events.
      m_widgets->state |= zv::plix::view_takes_input;
    }));
  }
  // The views are freed first and the loop afterwards. The loop is taken off the context before it
  // is destroyed, so the context never points at a dead one. Its destructor is called by hand
  // because the memory goes back through glue_free and not delete.
  void TearDown() override {
    Document::TearDown();
    // The loop record made for the widget types; its views went with the fixture's.
    if (PlixLoop* loop = context_get_loop(m_ui)) {
      static_cast<void>(context_set_loop(m_ui, nullptr));
      loop->~PlixLoop();
      static_cast<void>(glue_free(m_ui, loop));
    }
  }
  svgml* m_widgets = nullptr;
};

// The text 12 is turned into a string and 1.6 is rounded to 2 before the widget sees them. After
// u.state = 'collapsed' the state still reads undefined: setting it only tells the widget, and the
// element learns its state from what the widget reports.
TEST_F(UseWidget, PropertiesTalkToTheWidgetThroughItsEvents) {
  const Lines lines = script(
      "var u = document.getElementById('u1');\n"
      "console.log(u instanceof document.UseElement, u.value, u.mode, JSON.stringify(u.text), "
      "u.type, document.getElementsByTypeName('probe')[0] === u);\n"
      "u.text = 12; u.value = 1.6; u.mode = -3; u.image = 'icons/x.png';\n"
      "console.log(u.text, u.value, u.mode);\n"
      "u.state = 'collapsed'; u.state = 'folded'; u.state = 3; console.log(u.state);\n"
      "try { u.value = 'x'; } catch (e) { console.log(e.message); }\n"
      "try { u.highlight; } catch (e) { console.log(e.message); }\n"
      "u.highlight = false;");
  // Checked first, because the slice of twelve lines and lines[12] below need all thirteen.
  ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 12),
            (Lines{"app/index.js:3:1> true", "app/index.js:3:1> undefined",
                   "app/index.js:3:1> -2147483648", "app/index.js:3:1> \"\"",
                   "app/index.js:3:1> probe", "app/index.js:3:1> true",
                   "app/index.js:5:1> 12", "app/index.js:5:1> 2", "app/index.js:5:1> -3",
                   "app/index.js:6:1> undefined",
                   "app/index.js:7:1> Cannot set property to 'x': Unexpected type. Expected a "
                   "Number",
                   "app/index.js:8:1> Not implemented"}));
  // The message for highlight is searched and not compared whole; it matters only that it names
  // the property.
  EXPECT_NE(lines[12].find(".highlight = true"), std::string::npos) << lines[12];
  // The widget heard every setter; the refused names and values sent nothing.
  EXPECT_EQ(ProbeWidget::log, (Lines{"text 12", "value 2", "mode -3", "image icons/x.png",
                                     "state 25", "state 23"}));
  // The state reads back once the widget reports it to its element.
  EXPECT_EQ(lines_of([&] {
              // Plays the widget's part and reports state 25 to its own element, the number that
              // 'collapsed' was sent as.
              const ElementOffset u1 =
                  find_element(m_widgets, 0, 0, kplix_find_compare_start, 0, "u1");
              Zv_JsAPI_SvgEvents_Dispatch(m_widgets, u1, 55, 0, 0, 25);
            }),
            Lines{});
  EXPECT_EQ(script("console.log(document.getElementById('u1').state);"),
            Lines{"app/index.js:2:1> collapsed"});
  // A use element without a widget answers with the preset results.
  EXPECT_EQ(script("var w = document.getElementById('u2');\n"
                   "console.log(JSON.stringify(w.text), w.value, w.mode);"),
            (Lines{"app/index.js:3:1> \"\"", "app/index.js:3:1> undefined",
                   "app/index.js:3:1> -2147483648"}));
  EXPECT_EQ(script("globalThis.kept = document.getElementById('u1');"), Lines{});
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_widgets); }));
  // Each property is tried on its own, as a setter that skipped the check would talk to a widget
  // whose element is gone.
  EXPECT_EQ(script("['text', 'value', 'state', 'highlight'].forEach(function(p) {\n"
                   "  try { kept[p] = 1; } catch (e) { console.log(p + ': ' + e.message); } });"),
            (Lines{"app/index.js:3:1> text: Tried to operate on a nonexistent element.",
                   "app/index.js:3:1> value: Tried to operate on a nonexistent element.",
                   "app/index.js:3:1> state: Tried to operate on a nonexistent element.",
                   "app/index.js:3:1> highlight: Tried to operate on a nonexistent element."}));
}

// The byte holds overflow and not clipping, so the sense is turned round: clipChildren false is
// stored as 1 and true as 0. A refused value must leave the 0 of the row before it. set cuts the
// error to 22 characters after "Expected a ", just the length of "inherited clipChildren".
TEST_F(UseWidget, ClipChildrenWritesTheContainersOverflow) {
  // No wrapper of a plain use element is a ContainerElement: the accessor is taken from its
  // prototype, as the widget classes below it inherit it.
  EXPECT_EQ(script("var clip = Object.getOwnPropertyDescriptor(document.ContainerElement."
                   "prototype, 'clipChildren');\n"
                   "function set(id, v) { var e = document.getElementById(id);\n"
                   "  try { clip.set.call(e, v); console.log(clip.get.call(e)); }\n"
                   "  catch (x) { console.log(x.message.split('Expected a ')[1].slice(0, 22)); } }"),
            Lines{});
  struct Case {
    const char* id;
    const char* value;
    std::string line;
    int overflow;  // the byte afterwards, -1: not looked at
  };
  const Case cases[] = {
      {"u1", "false", "4:1> false", 1},
      {"u1", "true", "4:1> true", 0},
      {"u1", "undefined", "5:1> inherited clipChildren", 0},
      {"u1", "0", "5:1> boolean expected", 0},
      // Not a container: nothing is written and nothing read.
      {"r1", "true", "4:1> undefined", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " = " + c.value);
    EXPECT_EQ(script(std::string("set('") + c.id + "', " + c.value + ");"),
              Lines{"app/index.js:" + c.line});
    // r1 belongs to the other view, so looking for it in m_widgets would find no record.
    if (c.overflow < 0) continue;
    ASSERT_TRUE(m_app.run([&] {
      const uint8_t* record = get_element_pointer(
          m_widgets, find_element(m_widgets, 0, 0, kplix_find_compare_start, 0, c.id));
      ASSERT_NE(record, nullptr);
      // Byte 59 of the record is the container's overflow field.
      EXPECT_EQ(record[59], c.overflow);
    }));
  }
}

// gradient and its colors give a new object on each read, but they write to the same element,
// which is why the objects in these rows can be fetched again and again.
TEST_F(UseWidget, GradientObjectsWriteTheElementsGradientAttributes) {
  EXPECT_EQ(script("var e = document.getElementById('gr'), g = e.gradient;\n"
                   "function set(o, name, v) {\n"
                   "  try { o[name] = v; console.log(String(o[name])); }\n"
                   "  catch (x) { console.log(x.message); } }\n"
                   "console.log(g !== e.gradient, g.colors !== g.colors, "
                   "e instanceof document.GradientRectElement);"),
            (Lines{"app/index.js:6:1> true", "app/index.js:6:1> true", "app/index.js:6:1> true"}));
  struct Case {
    const char* object;
    const char* name;
    const char* value;
    const char* read_back;
    uint16_t attribute;
    std::vector<uint8_t> bytes;
  };
  // '#ff0000' is stored as the bytes FF 00 00 FF, the word 0xFF0000FF, and that is 4278190335 when
  // read as a number. Opacities are held between 0 and 1 and stored in steps of 1/256: 1.5 becomes
  // 1 and is stored as 0x0100, and 0.5 is 128, 0x0080.
  const Case cases[] = {
      {"g", "type", "'bilinear'", "bilinear", 297, {67}},
      {"g", "type", "'linear'", "linear", 297, {66}},
      // Any other text is no type: the writer's marker, read back as the empty string.
      {"g", "type", "'conic'", "", 297, {0x00}},
      {"g", "x1", "-5", "-5", 1834, {0xFB, 0xFF, 0, 0}},
      {"g", "y2", "7", "7", 1837, {7, 0, 0, 0}},
      // Colours keep red in the low byte and read back as the stored word.
      {"g.colors", "c2", "'#ff0000'", "4278190335", 1314, {0xFF, 0, 0, 0xFF}},
      {"g.opacity", "o2", "1.5", "1", 4646, {0x00, 0x01}},
      {"g.opacity", "o2", "-0.2", "0", 4646, {0x00, 0x00}},
      {"g.opacity", "o3", "0.5", "0.5", 4647, {0x80, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + "." + c.name + " = " + c.value);
    EXPECT_EQ(script(std::string("set(") + c.object + ", '" + c.name + "', " + c.value + ");"),
              Lines{std::string("app/index.js:4:1> ") + c.read_back});
    ASSERT_TRUE(m_app.run([&] {
      uint8_t* record = get_element_pointer(
          m_widgets, find_element(m_widgets, 0, 0, kplix_find_compare_start, 0, "gr"));
      ASSERT_NE(record, nullptr);
      uint32_t value_type = 0;
      const uint32_t at = get_attribute_offset(record, c.attribute, &value_type);
      ASSERT_NE(at, 0x80000000u);
      // Compares as many bytes as the row lists, so one check serves the one-byte type, the
      // two-byte opacity and the four-byte lengths and colours.
      EXPECT_EQ(std::vector<uint8_t>(record + at, record + at + c.bytes.size()), c.bytes);
    }));
  }
  // Kept after the view went: the typed accessors refuse, the others give nothing.
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_widgets); }));
  // g was kept from the first script. g.opacity is still handed out after the release; it is the
  // write to its o1 that throws.
  EXPECT_EQ(script("set(g, 'type', 'radial'); set(g.opacity, 'o1', 0.5); set(g, 'x1', 1);"),
            (Lines{"app/index.js:5:1> Tried to operate on a nonexistent element.",
                   "app/index.js:5:1> Tried to operate on a nonexistent element.",
                   "app/index.js:5:1> Tried to operate on a nonexistent element."}));
}

// On a view of a library loop, whose calls only run there.
TEST_F(UseWidget, AnimateBeginsTheAnimationsOfAnEvent) {
  // As the loop marks a view with timed elements.
  ASSERT_TRUE(m_app.run([&] { m_view->state |= zv::plix::view_animated; }));
  // go is called without an object in front of it, so the function itself has to remember its
  // element. The animation in r1 begins on 'click': 'select', no name at all and an unknown name
  // leave x at the 10 of the markup, and 'click' starts it, after which x reads the 0 it runs
  // from.
  EXPECT_EQ(script("var r = document.getElementById('r1'), go = r.animate;\n"
                   "console.log(typeof go, go !== r.animate, r.x);\n"
                   "go('select'); go(); go('nothing'); console.log(r.x);\n"
                   "go('click'); console.log(r.x);"),
            (Lines{"app/index.js:3:1> function", "app/index.js:3:1> true",
                   "app/index.js:3:1> 10", "app/index.js:4:1> 10", "app/index.js:5:1> 0"}));
  // Assigning to animate does not replace the method; it prints a message that names the old way
  // of use.
  const Lines deprecated = script("document.getElementById('r1').animate = true;");
  ASSERT_EQ(deprecated.size(), 1u);
  EXPECT_NE(deprecated[0].find(".animate = true"), std::string::npos) << deprecated[0];
  ASSERT_TRUE(m_app.run([&] { Zv_JsAPI_SvgAssoc_ReleaseView(m_view); }));
  // go outlives the view, so it has to check its element on each call and not only when it is read
  // from the wrapper.
  EXPECT_EQ(script("try { go('click'); } catch (e) { console.log(e.message); }"),
            Lines{"app/index.js:2:1> Tried to operate on a nonexistent element."});
}

// Code 33 is beforeload. It is sent to an element but is delivered to the document alone: r1 has a
// handler of its own, and that must stay silent.
TEST_F(Document, BeforeloadGoesToTheDocumentAndTheDocumentAsksForAReset) {
  // This first script does nothing but require the document, so the flag checked next can come
  // only from loading the module.
  EXPECT_EQ(script("console.log(typeof document);"), Lines{"app/index.js:2:1> object"});
  EXPECT_NE(m_view->state & zv::plix::view_reset_requested, 0u);
  EXPECT_EQ(script("var r = document.getElementById('r1');\n"
                   "r.onbeforeload = function() { console.log('element heard it'); };\n"
                   "document.addEventListener('beforeload', function(e) "
                   "{ console.log('listener ' + e.type); });\n"
                   "document.onbeforeload = function(e) { console.log('handler ' + e.type); };"),
            Lines{});
  const auto preload_from = [&](const char* id) {
    return lines_of([&] {
      Zv_JsAPI_SvgEvents_Dispatch(
          m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, id), 33, 0, 0, 0);
    });
  };
  // The listener added with addEventListener runs before the on... handler.
  const Lines heard{"app/index.js:4:1> listener beforeload", "app/index.js:5:1> handler beforeload"};
  // From the root, which scripts never touched, and from a wrapped element alike.
  EXPECT_EQ(preload_from("root"), heard);
  EXPECT_EQ(preload_from("r1"), heard);
}

// Runs the same view under API 1.0. SetUp is replaced and not extended, so the engine starts once,
// at the old version; TearDown is shared.
class OldDocument : public Document {
 protected:
  void SetUp() override { start(ZvJsApiVersion{1, 0, 0, {}}); }
};

// At 1.0 a text area is wrapped as a plain TextElement, yet x, which is 0 in the markup, can still
// be read from it. Writing class has no effect and throws nothing, so the class of the markup is
// read back.
TEST_F(OldDocument, ApiOneHasNoTextAreaClassAndNoChildren) {
  EXPECT_EQ(script("var ta = document.getElementById('ta');\n"
                   "console.log(document.TextAreaElement, "
                   "Object.getPrototypeOf(ta) === document.TextElement.prototype, ta.x, "
                   "document.getElementById('root').children);\n"
                   "var r = document.getElementById('r1'); r.class = 'other'; "
                   "console.log(r.class);"),
            (Lines{"app/index.js:3:1> undefined", "app/index.js:3:1> true",
                   "app/index.js:3:1> 0", "app/index.js:3:1> undefined",
                   "app/index.js:4:1> box  big"}));
}

// There is no TextAreaElement at this version to carry style, so it must come from the TextElement
// prototype that the wrapper has.
TEST_F(OldDocument, TextAreaElementsOfOldAppsStillHaveAStyle) {
  EXPECT_EQ(script("var s = document.getElementById('ta').style; s.fontSize = 12;\n"
                   "console.log(s.fontSize);"),
            Lines{"app/index.js:3:1> 12"});
}

// 4294901760 is 0xFFFF0000: alpha on top, then red. The record keeps red in the low byte, so the
// getter reorders the colour and does not hand out the stored word.
TEST_F(OldDocument, FillReadsAsANumberBeforeSix) {
  EXPECT_EQ(script("var s = document.getElementById('r1').style; s.fill = '#ff0000';\n"
                   "console.log(s.fill, s.strokeWidth);"),
            (Lines{"app/index.js:3:1> 4294901760", "app/index.js:3:1> undefined"}));
}

// '#ff8000' reads as 4294934528, which is 0xFFFF8000. The alpha that the view left out is filled
// in here as well.
TEST_F(OldDocument, AViewColourReadsAsAnOpaqueNumberBeforeSix) {
  EXPECT_EQ(script("console.log(document.getElementById('c1').style.fill);"),
            Lines{"app/index.js:2:1> 4294934528"});
}

// Members of later versions are absent and not merely refused, so an app can test for them; both
// the document and an element are looked at.
TEST_F(OldDocument, ApiOneHasNoViewReplacingNorAppending) {
  EXPECT_EQ(script("console.log(document.replaceSync, document.location, document.appendChild, "
                   "document.getElementById('grp').appendChild);"),
            (Lines{"app/index.js:2:1> undefined", "app/index.js:2:1> undefined",
                   "app/index.js:2:1> undefined", "app/index.js:2:1> undefined"}));
}

// Under 1.0 the document hears of beforeload only through an element that has a wrapper. The
// script fetches r1 and leaves the root alone, so the same event prints nothing from the root and
// one line from r1. Loading the module does not set the reset flag either, unlike at 6.0.
TEST_F(OldDocument, BeforeloadReachesOlderAppsOnlyFromTouchedElementsAndNoResetIsAsked) {
  EXPECT_EQ(script("document.onbeforeload = function(e) { console.log(e.type); };\n"
                   "document.getElementById('r1');"),
            Lines{});
  EXPECT_EQ(m_view->state & zv::plix::view_reset_requested, 0u);
  const auto preload_from = [&](const char* id) {
    return lines_of([&] {
      Zv_JsAPI_SvgEvents_Dispatch(
          m_view, find_element(m_view, 0, 0, kplix_find_compare_start, 0, id), 33, 0, 0, 0);
    });
  };
  EXPECT_EQ(preload_from("root"), Lines{});
  EXPECT_EQ(preload_from("r1"), Lines{"app/index.js:2:1> beforeload"});
}

}  // namespace
}  // namespace zv::test
