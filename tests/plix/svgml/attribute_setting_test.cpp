/*
 * These tests set attributes from text on elements of a view's store and read back what was
 * stored. Each test appends elements to the fixture's view, sets a value by attribute name, then
 * compares the status code, the record's bits or the typed value, and the messages the hooks
 * recorded. The bits in view->state steer much of this: with view_parsing on, an animation record
 * can change its kind and errors leave messages, while without it the same calls can be refused
 * with a bare code. Tests that depend on parsing therefore set that bit before their first append.
 */
#include "plix/svgml/attribute_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/byte_order.h"
#include "plix/svgml/markup_reports.h"
#include "plix/svgml/styles.h"
#include "plix/svgml/text_values.h"

namespace zv::plix::test {
namespace {

// The low six bits of a type code are the kind that kind() reads: 0x00F02 & 0x3F is 2, the value
// expected wherever an animate element has not been retyped.
constexpr uint32_t type_animate = 0x00F02;
constexpr uint32_t type_animate_transform = 0x00F05;
constexpr uint32_t type_svg = 0x27417;
constexpr uint32_t type_image = 0x2340E;

class AttributeSetting : public ModelTest {
 protected:
  // The length argument is -1 rather than a byte count, so the text has to be zero-terminated.
  int set(ElementHandle h, const char* name, const char* text) {
    return set_attribute_from_text(view, h, attribute_number(name), text, -1);
  }
  // Looks the record up again on every call, so no pointer is held across a set that changes the
  // record's size.
  uint32_t kind(ElementHandle h) {
    return load_u32(get_handle_element(view, h, nullptr)) & 0x3F;
  }
  uint32_t size(ElementHandle h) {
    return load_u16(get_handle_element(view, h, nullptr) + at_length);
  }
  // T must be as wide as the attribute's stored value, since the read is given sizeof(T) and a
  // destination that is too small yields 132. A failed read is reported but does not stop the
  // test.
  template <typename T>
  T value(ElementHandle h, const char* name) {
    T out{};
    EXPECT_EQ(get_element_attribute(view, h, attribute_number(name), 0, &out, sizeof out,
                                    nullptr),
              0);
    return out;
  }
  // Drains the recorded messages, so each call returns just those added since the previous one. A
  // bare call discards whatever the setup left behind.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const RecordedMessage& m : hooks.messages) out.push_back(m.text);
    hooks.messages.clear();
    return out;
  }
};

// A null message means that nothing may be reported. For the refused names, kind and size are
// those of an untouched animate record, 2 and 104.
struct AnimateCase {
  const char* attribute;
  int status;
  uint32_t kind;
  uint32_t size;
  const char* message;
};

// Naming the animated attribute rewrites the animation's record: "opacity" turns kind 2 with 104
// bytes into kind 33 with 96. "value" succeeds yet keeps kind 2, so an unchanged kind alone does
// not mean failure.
TEST_F(AttributeSetting, AnimateTakesTheKindOfTheAnimatedType) {
  const std::vector<AnimateCase> cases = {
      {"fill", 0, 3, 104, nullptr},
      {"opacity", 0, 33, 96, nullptr},
      {"display", 0, 31, 88, nullptr},
      {"layer", 0, 35, 96, nullptr},
      {"font-size", 0, 35, 96, nullptr},
      {"shortcut", 0, 35, 96, nullptr},
      {"value", 0, 2, 104, nullptr},
      {"transform", 22, 2, 104, "Error 22 Cannot animate datatype 'transform' in a"},
      {"bogus", 22, 2, 104, "Error 22 Unknown attribute 'bogus' in a"},
  };
  view->state |= view_parsing;
  const ElementHandle g = append(view, 0, type_g, "g");
  for (const AnimateCase& c : cases) {
    SCOPED_TRACE(c.attribute);
    // A fresh element is needed for each case because attributeName can be set successfully just
    // once.
    const ElementHandle a = append(view, g, type_animate, "a");
    texts();
    EXPECT_EQ(set(a, "attributeName", c.attribute), c.status);
    EXPECT_EQ(kind(a), c.kind);
    EXPECT_EQ(size(a), c.size);
    const std::vector<std::string> expected =
        c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(texts(), expected);
    if (c.status == 0) {
      // The retyped record's from, to and by are unset; a second set is refused.
      EXPECT_EQ(is_attribute_unset(view, a, attribute_number("to")), 1);
      EXPECT_EQ(is_attribute_unset(view, a, attribute_number("from")), 1);
      EXPECT_EQ(set(a, "attributeName", c.attribute), 22);
      ASSERT_EQ(texts().size(), 1u);
    }
  }
}

TEST_F(AttributeSetting, AnimateOfALengthBecomesALengthAnimation) {
  view->state |= view_parsing;
  const ElementHandle svg = append(view, 0, type_svg, "s");
  const ElementHandle a = append(view, svg, type_animate, "a");
  EXPECT_EQ(set(a, "attributeName", "x"), 0);
  EXPECT_EQ(kind(a), 34u);
  EXPECT_EQ(set(a, "to", "10"), 0);
  EXPECT_EQ(value<uint32_t>(a, "to"), 10u);
  // x of a container invalidates the view when it changes.
  EXPECT_EQ(get_handle_element(view, a, nullptr)[74] & 0x10, 0x10);
}

// With neither the parsing nor the preloading bit set, the call returns 16 and the record keeps
// kind 2. The same call on the same element succeeds once the bit is on.
TEST_F(AttributeSetting, KindChangesOnlyWhileReadOrPreloaded) {
  const ElementHandle g = append(view, 0, type_g, "g");
  const ElementHandle a = append(view, g, type_animate, "a");
  EXPECT_EQ(set(a, "attributeName", "fill"), 16);
  EXPECT_EQ(kind(a), 2u);
  EXPECT_TRUE(texts().empty());  // at run time the code alone comes back
  view->state |= 0x8;           // preloading
  EXPECT_EQ(set(a, "attributeName", "fill"), 0);
  EXPECT_EQ(kind(a), 3u);
}

// Here attributeType, not attributeName, retypes the record, from kind 5 to 37. As with
// attributeName, a second set is refused even when it names another transform.
TEST_F(AttributeSetting, AnimateTransformTakesItsParentsTransform) {
  view->state |= view_parsing;
  const ElementHandle g = append(view, 0, type_g, "g");
  const ElementHandle t = append(view, g, type_animate_transform, "t");
  EXPECT_EQ(set(t, "attributeType", "scale"), 0);
  EXPECT_EQ(kind(t), 37u);
  EXPECT_EQ(size(t), 136u);
  EXPECT_EQ(set(t, "attributeType", "rotate"), 22);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Error 22 Duplicate set for attribute 'attributeType' in t"}));
  EXPECT_EQ(set(t, "to", "2"), 0);
  // No line sets attributeName on this element; its descriptor was filled in from the parent
  // group's transform.
  const uint32_t animated = value<uint32_t>(t, "attributeName");
  EXPECT_EQ(descriptor_type(animated), vt_transform);

  const ElementHandle rect = append(view, 0, type_rect, "r");
  const ElementHandle u = append(view, rect, type_animate_transform, "u");
  // Under a rect the type is still accepted, and the missing transform shows up only when a value
  // is set.
  EXPECT_EQ(set(u, "attributeType", "translate"), 0);
  EXPECT_EQ(set(u, "to", "2"), 22);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Error 22 Cannot animate attribute 'transform' in u"}));
  const ElementHandle a = append(view, g, type_animate, "a");
  // The target has to be known before a value can be read, so "to" ahead of attributeName fails.
  EXPECT_EQ(set(a, "to", "2"), 22);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Error 22 Undefined attribute 'attributeName' in a"}));
}

struct TextCase {
  const char* name;
  const char* text;
  int status;
  uint32_t stored;  // the stored bits, when status is 0
  std::vector<std::string> messages;
};

// Separators in a filter list may be commas, spaces or runs of both, and the longer and shorter
// spellings give the same bits. An empty filter stores 0, which differs from "none" at 0xE000.
// Colours keep red in the lowest byte, so rgb(255,0,0) is stored as 0x0000FF. A width of "inherit"
// leaves a message although its status is 0.
TEST_F(AttributeSetting, SpecialAttributesFromText) {
  const std::vector<TextCase> cases = {
      {"filter", "image-dither, subpixel-positioning", 0, 5, {}},
      {"filter", "image-dithering,,  subpixel-position", 0, 5, {}},
      {"filter", "none", 0, 0xE000, {}},
      {"filter", "", 0, 0, {}},
      {"filter", "image-dither blur", 22, 0, {"Error 22 Invalid filter name 'blur' in r",
                                             "Error 22 Invalid filter value 'image-dither blur' in r"}},
      {"width", "inherit", 0, 0x640000, {"Error 0 Invalid value 'inherit' in r"}},
      {"stroke-width", "inherit", 0, 0x40000000, {}},
      {"fill", "rgb(255,0,0)", 0, 0x0000FF, {}},
      {"fill", "none", 0, 0xE0000000, {}},
      {"fill", "#F00", 22, 0, {"Error 22 Invalid color value '#F00' in r"}},
      {"x", "12", 0, 12, {}},
      {"font-size", "inherit", 0, 0xC000, {}},
      {"text-anchor", "none", 0, 0xE0, {}},
  };
  view->state |= view_parsing;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    const std::string name = c.name;
    // Each attribute is tried on an element type that has it: a line for stroke-width, a text for
    // the font attributes, a rect for the rest.
    const uint32_t type = name == "stroke-width"                          ? 0x23410u  // line
                          : name == "font-size" || name == "text-anchor" ? type_text
                                                                          : type_rect;
    const ElementHandle rect = append(view, 0, type, "r");
    texts();
    EXPECT_EQ(set(rect, c.name, c.text), c.status);
    EXPECT_EQ(texts(), c.messages);
    if (c.status != 0) continue;
    PlixAttributeDescriptor d = 0;
    uint32_t stored = 0;
    ASSERT_EQ(get_element_attribute(view, rect, attribute_number(c.name), 0, &stored,
                                    sizeof stored, &d),
              0);
    const uint32_t bytes = value_types()[descriptor_type(d)].size;
    // Keeps just the bytes the value type owns: for two bytes the mask is (1 << 16) - 1 = 0xFFFF.
    // Four-byte values skip this, because shifting a 32-bit one by 32 is undefined.
    if (bytes < 4) stored &= (1u << (8 * bytes)) - 1;
    EXPECT_EQ(stored, c.stored);
  }
}

// Counts end below 0x7FFF, or 32767, which is taken by "indefinite", so 40000 is out of range.
TEST_F(AttributeSetting, RepeatCountKeywordsAndRange) {
  const struct {
    const char* text;
    int status;
    uint16_t stored;
  } cases[] = {{"indefinite", 0, 0x7FFF}, {"inherit", 0, 0xC000}, {"3", 0, 3},
               {"40000", 22, 0x8000},      {"-1", 22, 0x8000}};
  const ElementHandle g = append(view, 0, type_g, "g");
  const ElementHandle a = append(view, g, type_animate, "a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The filler value shows that a refused text still writes the destination: it ends as 0x8000,
    // not 0x1234.
    uint16_t parsed = 0x1234;
    EXPECT_EQ(parse_attribute_value(view, a, attribute_number("repeatCount"), c.text, -1,
                                    &parsed, sizeof parsed),
              c.status);
    EXPECT_EQ(parsed, c.stored);
  }
  uint16_t parsed = 0;
  EXPECT_EQ(parse_attribute_value(view, a, attribute_number("repeatCount"), "3", -1, &parsed, 1),
            132);
}

// A text of 95 characters fits and one of 96 does not. The refused set leaves the earlier text in
// place, and a reset makes the value read as a null pointer rather than an empty string.
TEST_F(AttributeSetting, TextSlotsRefuseTextsOfTheirSize) {
  view->state |= view_parsing;
  const ElementHandle image = append(view, 0, type_image, "i");
  const std::string fits(95, 'p');
  EXPECT_EQ(set(image, "href", fits.c_str()), 0);
  EXPECT_EQ(set(image, "href", std::string(96, 'q').c_str()), 132);
  ASSERT_EQ(texts().size(), 1u);
  const char* stored = value<const char*>(image, "href");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored), fits);
  EXPECT_EQ(reset_attribute(view, image, attribute_number("href")), 0);
  EXPECT_EQ(value<const char*>(image, "href"), nullptr);
  EXPECT_EQ(is_attribute_unset(view, image, attribute_number("href")), 1);
  // A reference is pointer-sized: a 4-byte destination is too small on this platform.
  uint32_t narrow = 0;
  EXPECT_EQ(get_element_attribute(view, image, attribute_number("href"), 0, &narrow,
                                  sizeof narrow, nullptr),
            sizeof(void*) > 4 ? 132 : 0);
}

TEST_F(AttributeSetting, LayoutSizesAreFixedOnceLoaded) {
  view->state |= view_parsing;
  const ElementHandle svg = append(view, 0, type_svg, "s");
  EXPECT_EQ(set(svg, "data-size", "16"), 0);
  const ElementHandle text = append(view, 0, type_text, "t");
  EXPECT_EQ(set(text, "text-length", "9"), 0);
  EXPECT_EQ(load_u16(get_handle_element(view, text, nullptr) + at_text_capacity), 10);
  view->state &= ~view_parsing;
  // Even the value already stored is refused with 16 once parsing is over.
  EXPECT_EQ(set(svg, "data-size", "16"), 16);
  // The capacity was fixed at 10 by a length of 9, one more than the length. A length of 10 would
  // need 11, while 9 still fits and a negative one is invalid.
  EXPECT_EQ(set(text, "text-length", "10"), 132);
  EXPECT_EQ(set(text, "text-length", "9"), 0);
  EXPECT_EQ(set(text, "text-length", "-2"), 22);
}

// The class is set on the group, but the rule ".big text" styles the text inside it, so the change
// has to reach descendants. Moving to a class without a rule makes font-size unset again.
TEST_F(AttributeSetting, ClassSetAtRunTimeRestylesTheSubtree) {
  const ElementHandle g = append(view, 0, type_g, "g");
  const ElementHandle text = append(view, g, type_text, "t");
  const ElementHandle style = begin_style_rule(view, 0, ".big text", -1);
  ASSERT_NE(style, 0u);
  ASSERT_EQ(add_style_declaration(view, style, "font-size"), 0);
  ASSERT_EQ(set_style_declaration_value(view, style, "40"), 0);
  // The rule is linked by hand: it becomes the last style and its next field ends the list.
  view->mem->last_style = get_handle_offset(view, style);
  store_u32(get_handle_element(view, style, nullptr) + style_at_next, no_element);

  EXPECT_EQ(set(g, "class", "big"), 0);
  EXPECT_EQ(value<int16_t>(text, "font-size"), 40);
  EXPECT_EQ(set(g, "class", "small"), 0);
  EXPECT_EQ(is_attribute_unset(view, text, attribute_number("font-size")), 1);
  // A value from the markup is not taken back by a restyle.
  EXPECT_EQ(set(text, "font-size", "12"), 0);
  EXPECT_EQ(set(g, "class", "big"), 0);
  EXPECT_EQ(value<int16_t>(text, "font-size"), 12);
}

TEST_F(AttributeSetting, DescriptorsNamesAndFormatting) {
  const ElementHandle rect = append(view, 0, type_rect, "r");
  EXPECT_EQ(attribute_descriptor_by_name(view, rect, "bogus"), 0u);
  const PlixAttributeDescriptor fill = attribute_descriptor_by_name(view, rect, "fill");
  EXPECT_EQ(descriptor_position(fill), 40u);
  EXPECT_STREQ(attribute_descriptor_name(view, rect, fill), "fill");
  EXPECT_EQ(element_type_by_name("textArea", 8), element_type_by_name("textarea", 8));
  EXPECT_EQ(element_type_by_name("bogus", 5), 0x80000000u);
  // With red in the lowest byte, 0xFFFF00 is full green and blue, hence the name "aqua".
  const uint32_t cyan = 0xFFFF00;
  char out[32];
  ASSERT_EQ(format_attribute_value(view, rect, fill, &cyan, out, sizeof out), 0);
  EXPECT_STREQ(out, "aqua");
  // A container with a widget type knows "value-synonym".
  const ElementHandle svg = append(view, 0, type_svg, "s");
  EXPECT_EQ(attribute_descriptor_by_name(view, svg, "value-synonym"), 0u);
  // The widget type is written straight into the record; the same lookup gave 0 just before.
  store_u16(get_handle_element(view, svg, nullptr) + at_widget, 0xFF01);
  const PlixAttributeDescriptor synonym = attribute_descriptor_by_name(view, svg, "value-synonym");
  EXPECT_EQ(descriptor_number(synonym), 255u);
  EXPECT_STREQ(attribute_descriptor_name(view, svg, synonym), "value-synonym");
}

}  // namespace
}  // namespace zv::plix::test
