/*
 * Reads SVGML files into views and checks the outcome, from path checks and creation flags through
 * parsing, sizing and stack placement to the compiled cache. A test writes markup through the
 * fixture, reads it with m_bottom or another view as the reference, then inspects the returned
 * view, the stack and the messages that the hooks collected. Views that are not freed stay on the
 * stack, where later reads of the same test can refer to them or be placed around them.
 */
#include "plix/viewload/view_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/model/byte_order.h"
#include "plix/model/numbers.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/view/memory_reports.h"
#include "support/plix/viewload_fixture.h"

namespace zv::plix::test {
namespace {

constexpr const char* one_root = "<svg id='root'><rect id='r' x='1'/></svg>";

class ViewLoader : public ViewFixture {
 protected:
  // Without a reference the view is read relative to m_bottom. The size 348 by 250 is what
  // percentages on the root are taken from. A refused read gives null and leaves its reason in the
  // hooks' messages.
  svgml* read(const std::string& name, uint32_t flags, svgml* reference = nullptr) {
    return read_svgml(reference != nullptr ? reference : m_bottom, m_context,
                      device(name).c_str(), 348, 250, flags, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  }
  // Returns the raw 32-bit word stored for an attribute of the root, so a test sees whether a
  // length was kept as a percentage or rewritten, by comparing it with make_length.
  uint32_t root_word(svgml* view, const char* attribute) {
    uint8_t* root = checked_record(view, view->first);
    const uint32_t at = get_attribute_offset(
        root, lookup_attribute_code(attribute, std::strlen(attribute)), nullptr);
    return load_u32(root + at);
  }
};

TEST_F(ViewLoader, FlagCombinations) {
  write("menu.defs", "<svg id='button'><rect id='r'/></svg>");
  write("main.gui", one_root);
  const struct {
    const char* file;
    uint32_t flags;
    uint32_t created;     // the view's creation flags when it opens
    const char* message;  // else the report
  } cases[] = {
      {"menu.defs", 0, create_definitions | create_read_only, nullptr},
      {"menu.defs", create_main_view, create_main_view, nullptr},
      {"main.gui", 0, 0, nullptr},
      {"main.gui", create_read_only, create_read_only, nullptr},
      {"menu.defs", create_definitions | create_main_view, 0,
       "Invalid flag combination, cannot be both definition file and main view, "},
      {"main.gui", create_definitions, 0,
       "Invalid flag combination, definitions must be read-only, "},
      {"main.gui", create_main_view | create_read_only, 0,
       "Invalid flag combination, main view cannot be read-only, "},
      {"menu.defs#button", create_definitions | create_read_only, 0,
       "Invalid path, cannot load just one element from a definition file"},
      {"main.gui", 0x100, 0, "Invalid flag"},
      {"main.gui", 0x2000000, 0, "Invalid flag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.flags));
    m_hooks.messages.clear();
    svgml* view = read(c.file, c.flags);
    if (c.message == nullptr) {
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->creation_flags, c.created);
      EXPECT_GT(view->end, view->first);
      // The refused cases expect an empty stack, so a view that did open has to go before the next
      // round.
      free_view(view);
    } else {
      EXPECT_EQ(view, nullptr);
      EXPECT_TRUE(reported(std::string("Error 22 ") + c.message));
      EXPECT_EQ(stack(), std::vector<std::string>{});
    }
  }
}

TEST_F(ViewLoader, HashPathTakesTheElementFromTheNearestDefinitionViewBelow) {
  write("lower.defs", "<svg id='button' x='1'/><svg id='only-lower' x='3'/>");
  write("upper.defs", "<svg id='button' x='2'/>");
  svgml* lower = read("lower.defs", 0);
  svgml* upper = read("upper.defs", 0);
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  write("main.gui", one_root);
  svgml* main = read("main.gui", 0);
  ASSERT_NE(main, nullptr);

  const struct {
    const char* path;
    const char* defs;
    uint32_t x;
  } cases[] = {
      {"#button", "upper.defs", make_length(2, 0, false)},
      {"#only-lower", "lower.defs", make_length(3, 0, false)},
      {"lower.defs#button", "lower.defs", make_length(1, 0, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    svgml* view = read_svgml(main, m_context, c.path, 348, 250, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    // The new view's path is the definition view's full path plus the id, even when the request
    // was only '#button'.
    EXPECT_EQ(std::string(view->mem->path), device(c.defs) + "#" + (std::strchr(c.path, '#') + 1));
    EXPECT_STREQ(element_id_string(view, view->first), std::strchr(c.path, '#') + 1);
    EXPECT_EQ(root_word(view, "x"), c.x);
    free_view(view);
  }

  m_hooks.messages.clear();
  // An id without a file fails as a definition file that was not found; with upper.defs named, the
  // file is found and only the element is reported.
  EXPECT_EQ(read_svgml(main, m_context, "#absent", 348, 250, 0, nullptr, nullptr, nullptr,
                       nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(reported("Could not find the specified definition file '#absent'"));
  m_hooks.messages.clear();
  EXPECT_EQ(read_svgml(main, m_context, "upper.defs#absent", 348, 250, 0, nullptr, nullptr,
                       nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(reported("Could not find referred element 'absent'"));
}

// Each refusal must report its specific reason as well as the general line with the full path, and
// must leave the stack as it was.
TEST_F(ViewLoader, RefusedContentLeavesNoView) {
  const struct {
    const char* file;
    const char* markup;  // null: no file
    const char* message;
  } cases[] = {
      {"g.gui", "<g id='group'/>", "Error 22 Invalid element (<svg> or <use> element required) 'group'"},
      {"two.gui", "<svg id='a'/><svg id='b'/>",
       "Invalid file, only definition files may have multiple top-level elements"},
      {"missing.gui", nullptr, "Error 22 Invalid path '/system/apps/clock/missing.gui'"},
      {"empty.gui", "", "Error 22 Invalid path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    m_hooks.messages.clear();
    if (c.markup != nullptr) write(c.file, c.markup);
    EXPECT_EQ(read(c.file, 0), nullptr);
    EXPECT_TRUE(reported(c.message));
    EXPECT_TRUE(reported("Failed to read SVGML '" + device(c.file) + "'"));
    EXPECT_EQ(stack(), std::vector<std::string>{});
  }
  // Two top-level elements are what a definition file holds.
  write("two.defs", "<svg id='a'/><svg id='b'/>");
  svgml* defs = read("two.defs", 0);
  ASSERT_NE(defs, nullptr);
  // The search is limited to top-level elements, so finding b shows that the second svg was kept
  // beside the first.
  EXPECT_NE(find_element(defs, 0, 0, kplix_find_top_only, 0, "b"), no_element);
}

// Percentages are taken from the view size passed to the read: half of 348 is 174, half of 250 is
// 125, and a side without an attribute gets the full size. The result goes into mem and is also
// written back to the root as a plain length, replacing the percentage.
TEST_F(ViewLoader, RootSizeFollowsTheViewSize) {
  const struct {
    const char* attributes;
    int32_t width;
    int32_t height;
  } cases[] = {
      {"width='50%'", 174, 250},
      {"width='100%' height='10'", 348, 10},
      {"height='50%'", 348, 125},
      {"", 348, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    write("sized.gui", std::string("<svg id='s' ") + c.attributes + "/>");
    svgml* view = read("sized.gui", 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mem->width, c.width);
    EXPECT_EQ(view->mem->height, c.height);
    EXPECT_EQ(root_word(view, "width"), make_length(c.width, 0, false));
    EXPECT_EQ(root_word(view, "height"), make_length(c.height, 0, false));
    free_view(view);
  }
}

// The computed width of 174 goes into mem as usual, but the root record is not rewritten, so its
// word still holds 50 percent. A width of 100% passes without the warning.
TEST_F(ViewLoader, ReadOnlyViewKeepsItsRootAndWarnsAboutASize) {
  write("ro.gui", "<svg id='s' width='50%'/>");
  svgml* view = read("ro.gui", create_read_only);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(reported("Read-only svgml must not contain width or height"));
  EXPECT_EQ(view->mem->width, 174);
  EXPECT_EQ(root_word(view, "width"), make_length(0, 50, false));
  m_hooks.messages.clear();
  write("ro100.gui", "<svg id='s' width='100%'/>");
  ASSERT_NE(read("ro100.gui", create_read_only), nullptr);
  EXPECT_FALSE(reported("Read-only svgml"));
}

// Null, empty, control characters and bytes outside ASCII are refused with 22. A path that starts
// with '#' needs a view to search from and so fails on a null view, while a plain file name passes
// without one.
TEST_F(ViewLoader, PathsAreCheckedAndResolved) {
  const struct {
    svgml* view;
    const char* path;
  } refused[] = {{m_bottom, nullptr}, {m_bottom, ""}, {m_bottom, "a\x01.gui"},
                 {m_bottom, "\xC3\xA4.gui"}, {nullptr, "#id"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
    m_hooks.messages.clear();
    EXPECT_EQ(check_path(c.view, c.path), 22);
    EXPECT_TRUE(reported("Invalid path"));
  }
  EXPECT_EQ(check_path(nullptr, "a.gui"), 0);

  write("sub/a.gui", one_root);
  write("sub/b.gui", one_root);
  svgml* a = read("sub/a.gui", 0);
  ASSERT_NE(a, nullptr);
  // With a as the reference, a bare name is resolved against a's directory.
  svgml* b = read_svgml(a, m_context, "b.gui", 348, 250, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(b->mem->path), device("sub/b.gui"));
  EXPECT_EQ(find_view_by_path(m_bottom, device("sub/b.gui").c_str()), b);
  // The lookup goes by the stored full path, so the bare name finds nothing although the view is
  // open.
  EXPECT_EQ(find_view_by_path(m_bottom, "b.gui"), nullptr);
}

// Reading one file twice makes two views, the later on top. The third read asks for the place
// above a and lands between them: a, c, b from the bottom up.
TEST_F(ViewLoader, NewViewsGoOnTopOrRightAboveTheReference) {
  write("a.gui", one_root);
  svgml* a = read("a.gui", 0);
  svgml* b = read("a.gui", 0);
  svgml* c = read("a.gui", create_above_reference, a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->up, c);
  EXPECT_EQ(c->up, b);
  EXPECT_EQ(top_view(m_context), b);
}

// While a parser is attached, load_view_bytes returns 16 and must not replace the content or drop
// the parser. The parse then takes the rest of its text and ends with end_document before free.
// The id 'half' shows that the streamed markup was kept, not the p.gui on disk.
TEST_F(ViewLoader, AViewBeingParsedIsLeftToItsParse) {
  write("p.gui", one_root);
  svgml* view = read("p.gui", create_deferred);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(parse_svgml_begin(view), 0);
  ASSERT_EQ(parse_svgml_text(view, -1, "<svg id='half'>"), 0);
  EXPECT_EQ(load_view_bytes(view, 0), 16);
  // The parse goes on where it was.
  ASSERT_NE(view->mem->parser, nullptr);
  ASSERT_EQ(parse_svgml_text(view, -1, "</svg>"), 0);
  ASSERT_EQ(parse_svgml_end_document(view), 0);
  ASSERT_EQ(parse_svgml_free(view), 0);
  EXPECT_STREQ(element_id_string(view, view->first), "half");
}

// No such file is written, so success shows that a deferred read does not need one. With end equal
// to first the view holds no elements, yet it already has its place on the stack.
TEST_F(ViewLoader, DeferredViewIsCreatedEmpty) {
  svgml* view = read("not-yet.gui", create_deferred);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->end, view->first);
  EXPECT_EQ(top_view(m_context), view);
}

TEST_F(ViewLoader, WidgetTypeNamesBecomeHandlerIds) {
  // The lookup must be set before the read, because loading is what turns type names into ids. It
  // returns 0 for a name it does not know.
  m_context->handler_lookup = [](svgml*, const char* name, void*) -> int {
    return std::strcmp(name, "push-button") == 0 ? 0xFF1C : 0;
  };
  write("w.gui", "<svg id='s'><g id='b' type='push-button'/><g id='u' type='my-own'/></svg>");
  svgml* view = read("w.gui", 0);
  ASSERT_NE(view, nullptr);
  const uint8_t* known = get_element(view, find_element(view, 0, 0, 0, 0, "b"), 0);
  const uint8_t* unknown = get_element(view, find_element(view, 0, 0, 0, 0, "u"), 0);
  ASSERT_NE(known, nullptr);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(load_u16(known + at_widget), 0xFF1C);
  // An unknown name stays a name, resolved again when an event reaches it.
  EXPECT_STREQ(get_name_string(view, load_u16(unknown + at_widget)), "my-own");
}

TEST_F(ViewLoader, ElementHandlersComeFromTheWidgetType) {
  const WidgetHandler mine = [](svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t,
                                int32_t, intptr_t, intptr_t, void*) { return 5; };
  // Registered before the load, unlike 'later' in the same file. Handlers are compared by pointer,
  // so the value that mine returns does not matter.
  ASSERT_EQ(register_handler(m_context, "my-type", mine), 0);
  write("h.gui", "<svg id='s'><g id='m' type='my-type'/><g id='late' type='later'/></svg>");
  svgml* view = read("h.gui", 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(get_element_handler(view, find_element(view, 0, 0, 0, 0, "m")), mine);
  // A type registered after the load still runs: its name is resolved when asked for.
  ASSERT_EQ(register_handler(m_context, "later", mine), 0);
  EXPECT_EQ(get_element_handler(view, find_element(view, 0, 0, 0, 0, "late")), mine);
  // No type: the default widget's handler.
  EXPECT_EQ(get_element_handler(view, view->first),
            builtin_widget_handler(static_cast<uint32_t>(builtin_widget_index("default-widget"))));
  EXPECT_EQ(get_element_handler(view, view->end), nullptr);
}

TEST_F(ViewLoader, ElementAccessChecksRangeAndType) {
  write("e.gui", "<svg id='s' class='big'><rect id='r'/></svg>");
  svgml* view = read("e.gui", 0);
  ASSERT_NE(view, nullptr);
  const ElementOffset rect = find_element(view, 0, 0, 0, 0, "r");
  // The last argument is a type word that the record must match. With 0 the type is not compared
  // but the range still is, so view->end and offset 0 both give null.
  EXPECT_NE(get_element(view, rect, 0x23413), nullptr);
  EXPECT_EQ(get_element(view, rect, type_word_svg), nullptr);
  EXPECT_EQ(get_element(view, view->end, 0), nullptr);
  EXPECT_EQ(get_element(view, 0, 0), nullptr);
  EXPECT_STREQ(get_element_class(view, view->first), "big");
  EXPECT_STREQ(get_element_class(view, rect), "");
}

// A function passed as the last argument makes the load print its memory report to stderr. The
// capture has to exist before the read to catch it.
TEST_F(ViewLoader, TraceHookPrintsTheMemoryReport) {
  write("t.gui", one_root);
  StderrCapture capture;
  svgml* view = read_svgml(m_bottom, m_context, device("t.gui").c_str(), 348, 250, 0, nullptr,
                           nullptr, nullptr, nullptr, reinterpret_cast<PlixViewFunction>(+[] {}));
  ASSERT_NE(view, nullptr);
  EXPECT_NE(capture.text().find("Element offsets"), std::string::npos);
}

TEST_F(ViewLoader, ParseWritesTheCompiledFileAndTheCacheFlagReadsIt) {
  write("c.gui", one_root);
  svgml* parsed = read("c.gui", 0);
  ASSERT_NE(parsed, nullptr);
  // The cache name is the device path with slashes turned into dashes, between '#' and '.cache',
  // so /system/apps/clock/c.gui becomes #system-apps-clock-c.gui.cache.
  const std::string cache = m_root + "/apps/clock/assets/cache/#system-apps-clock-c.gui.cache";
  ASSERT_TRUE(std::filesystem::exists(cache));
  // The markup goes; only the compiled file can still give the view.
  write("c.gui", "<svg id='other'/>");
  // The call returns the flag's previous value, hence 0 here and 1 when it is cleared below. With
  // flag 10 set, the compiled file is used although the markup has changed, so the id is still
  // 'root'.
  ASSERT_EQ(set_debug_flag(m_context, 10, 1), 0);
  svgml* cached = read("c.gui", create_from_cache);
  ASSERT_NE(cached, nullptr);
  EXPECT_STREQ(element_id_string(cached, cached->first), "root");
  ASSERT_EQ(set_debug_flag(m_context, 10, 0), 1);
  // With flag 10 cleared, create_from_cache alone does not bring back the outdated compiled file,
  // and the new markup is parsed.
  svgml* reparsed = read("c.gui", create_from_cache);
  ASSERT_NE(reparsed, nullptr);
  EXPECT_STREQ(element_id_string(reparsed, reparsed->first), "other");
}

}  // namespace
}  // namespace zv::plix::test
