/*
 * Checks how text elements obtain their font attributes, letter spacing and parent from the
 * element tree. Each test reads its own view and looks elements up by id, and no query depends on
 * an earlier one. Font attributes come from the nearest ancestor that states them, whereas letter
 * spacing climbs only on request and only to text elements. An element without the attribute gives
 * 22, so a test must keep that apart from a real value.
 */
#include "plix/dispatch/text_attributes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/dispatch_fixture.h"

namespace zv::plix::test {
namespace {

constexpr const char* fonts_markup = R"(<svg id="root" font-size="40">
  <g id="group" font-size="20" font-weight="bold" text-decoration="underline" font-family="Open Sans"
     line-increment="30">
    <text id="inner" font-size="inherit" font-weight="inherit" letter-spacing="inherit">a</text>
    <textArea id="area" letter-spacing="3" writing-mode="rl">
      <text id="spacing-inherit" letter-spacing="inherit">b</text>
    </textArea>
    <text id="rl" writing-mode="rl" font-weight="light" letter-spacing="-2">c</text>
  </g>
  <text id="plain">d</text>
  <rect id="box" width="5" height="5"/>
</svg>)";

constexpr const char* bare_markup = R"(<svg id="root"><text id="t">x</text></svg>)";

class TextAttributes : public DispatchTest {
 protected:
  // Searches from the start of the view by id alone, and hides any inherited helper of the same
  // name within these tests.
  ElementOffset at(svgml* v, const char* id) { return find_element(v, 0, 0, 0, 0, id); }
};

TEST_F(TextAttributes, FontAttributesInheritFromTheNearestAncestorStatingThem) {
  svgml* v = read(fonts_markup);
  ASSERT_NE(v, nullptr);
  struct Case {
    const char* id;
    int32_t size;
    int32_t weight;
    int32_t flags;
    const char* family;
    int32_t line_increment;
  };
  // Flags combine weight, underline and direction. The group's 0x09 is bold with underline; "area"
  // adds 0x10 for its right-to-left writing, and "rl" also swaps bold's 1 for light's 2, giving
  // 0x1A. A line increment stated nowhere is 0x8000, not 0.
  const Case cases[] = {
      {"inner", 20, kw_weight_bold, 0x09, "Open Sans", 30},
      {"rl", 20, kw_weight_light, 0x1A, "Open Sans", 30},
      {"area", 20, kw_weight_bold, 0x19, "Open Sans", 30},
      {"plain", 40, kw_weight_regular, 0, "", 0x8000},
      {"group", 20, kw_weight_bold, 0x09, "Open Sans", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ElementOffset e = at(v, c.id);
    EXPECT_EQ(get_font_size(v, e), c.size);
    EXPECT_EQ(get_font_weight(v, e), c.weight);
    EXPECT_EQ(get_font_flags(v, e), c.flags);
    EXPECT_STREQ(get_font_family(v, e), c.family);
    EXPECT_EQ(get_line_increment(v, e), c.line_increment);
    EXPECT_EQ(get_min_font_size(v, e), 0x8000);
  }
  svgml* bare = read(bare_markup);
  ASSERT_NE(bare, nullptr);
  // With no size on any ancestor the result is the default 32, not the unset marker.
  EXPECT_EQ(get_font_size(bare, at(bare, "t")), 32) << "unset everywhere";
  EXPECT_EQ(get_font_weight(bare, at(bare, "t")), kw_weight_regular);
}

TEST_F(TextAttributes, LetterSpacingIsTheElementsOwnOrATextAncestorsWhenInherited) {
  svgml* v = read(fonts_markup);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(get_letter_spacing(v, at(v, "plain")), 0) << "unset: no ancestor is asked";
  EXPECT_EQ(get_letter_spacing(v, at(v, "rl")), -2);
  EXPECT_EQ(get_letter_spacing(v, at(v, "spacing-inherit")), 3) << "the text area above";
  EXPECT_EQ(get_letter_spacing(v, at(v, "inner")), 0) << "no text-kind ancestor";
  // Keeps messages about the expected failure out of the test output. The group has no letter
  // spacing of its own kind, so it gives 22 and not 0.
  StderrCapture quiet;
  EXPECT_EQ(get_letter_spacing(v, at(v, "group")), 22);
}

TEST_F(TextAttributes, ElementsNotFoundOrWithoutTheFontGroupGive22) {
  svgml* v = read(fonts_markup);
  ASSERT_NE(v, nullptr);
  StderrCapture quiet;
  EXPECT_EQ(get_font_size(v, at(v, "box")), 22);
  EXPECT_EQ(get_font_family(v, at(v, "box")), nullptr);
  EXPECT_EQ(get_font_flags(v, 0x7FFF0), 22);
  EXPECT_EQ(get_element_parent(v, 0x7FFF0), no_element);
  EXPECT_EQ(get_element_parent(v, at(v, "inner")), at(v, "group"));
  // The root's parent is no_element, the same answer as for a bad offset, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(get_element_parent(v, at(v, "root")), no_element);
}

}  // namespace
}  // namespace zv::plix::test
