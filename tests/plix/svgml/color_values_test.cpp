/*
 * Checks how color texts become 32-bit words with red in the lowest byte, how such words are
 * printed, and what is reported for a malformed rgb form. Refused texts must leave the caller's
 * variable unchanged. The last test covers the general array parser with plain integers, including
 * its inherit form and its entry count. Messages are collected by a hook scope and compared word
 * for word, so the wording is part of what is tested.
 */
#include "plix/svgml/color_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "plix/model/schema.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

// A start value that no row expects as a result, so any write by a refused text shows.
constexpr uint32_t untouched = 0x12345678;

// Owns a context for the length of a test and destroys it at the end. Copying is deleted because
// two copies would destroy the same context twice. The pointer from get() is only borrowed and
// must not outlive the scope.
class ContextScope {
 public:
  ContextScope() : m_context(glue_create_context(nullptr)) {}
  ~ContextScope() { static_cast<void>(glue_destroy_context(m_context)); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  PlixContext* get() const { return m_context; }

 private:
  PlixContext* m_context;
};

struct ColorCase {
  const char* text;
  int status;
  uint32_t value;  // 0x00BBGGRR when status is 0
};

TEST(ColorValue, FormsParseToBlueGreenRedWords) {
  // After '+' come exactly four hex digits with 5 bits of red, 6 of green and 5 of blue, each
  // widened to 8 bits. "+8410" holds 16, 32 and 16, which become 0x84, 0x82 and 0x84. The word for
  // "futile" has its top byte set, so it differs from every ordinary color, black included.
  const std::vector<ColorCase> cases = {
      {"#ff0000", 0, 0x0000FF},   {"#FF0000", 0, 0x0000FF},   {"#123456", 0, 0x563412},
      {"+F800", 0, 0x0000FF},     {"+07E0", 0, 0x00FF00},     {"+001F", 0, 0xFF0000},
      {"+8410", 0, 0x848284},     {"+ffff", 0, 0xFFFFFF},     {"rgb(255,0,0)", 0, 0x0000FF},
      {"rgb( 1 , 2 ,3 )", 0, 0x030201}, {"cyan", 0, 0xFFFF00}, {"gray", 0, 0x808080},
      {"futile", 0, 0xFF000000},  {"zv-aqua", 0, 0xDEF73B},   {"#F00", 22, 0},
      {"#ff00000", 22, 0},        {"#ff00zz", 22, 0},         {"+F80", 22, 0},
      {"+F800a", 22, 0},          {"rgb(256,0,0)", 22, 0},    {"rgb(-1,0,0)", 22, 0},
      {"rgb(1,2)", 22, 0},        {"rgb(1,2,3,4)", 22, 0},    {"rgb 1,2,3", 22, 0},
      {"rgb(1,2,3", 22, 0},       {"rgb(1,x,3)", 22, 0},      {"Cyan", 22, 0},
      {"cyanx", 22, 0},           {"", 22, 0},
  };
  HookScope hooks;
  ContextScope scope;
  PlixContext* context = scope.get();
  ASSERT_NE(context, nullptr);
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = untouched;
    EXPECT_EQ(parse_color_value(context, c.text, -1, &value, "e"), c.status);
    EXPECT_EQ(value, c.status == 0 ? c.value : untouched);
  }
}

TEST(ColorValue, FormatsAsFirstNameElseHex) {
  // Two names can share a word, as 0xFFFF00 does for cyan and aqua, and then one fixed name is
  // printed. Hex output puts red first again: 0x563412 becomes #123456.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0xFFFF00, "aqua"},  {0x808080, "gray"},    {0x0000FF, "red"},
      {0x563412, "#123456"}, {0xDEF73B, "zv-aqua"}, {0xFF000000, "futile"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    char output[16];
    EXPECT_EQ(format_color_value(nullptr, value, output, sizeof output), 0);
    EXPECT_EQ(std::string(output), text);
  }
  char small[4];
  // A short buffer still receives what fits and a terminating zero: three characters in four
  // bytes.
  EXPECT_EQ(format_color_value(nullptr, 0x563412, small, sizeof small), 132);
  EXPECT_EQ(std::string(small), "#12");
}

TEST(ColorValue, CyanPrintsBackAsAqua) {
  uint32_t value = 0;
  ASSERT_EQ(parse_color_value(nullptr, "cyan", 4, &value, "e"), 0);
  char output[16];
  ASSERT_EQ(format_color_value(nullptr, value, output, sizeof output), 0);
  EXPECT_EQ(std::string(output), "aqua");
}

struct MessageCase {
  const char* text;
  std::string message;
};

TEST(ColorValue, BadRgbFormReportsWhatIsWrong) {
  // The quoted part differs by fault. A wrong count quotes the whole list, a bad entry only that
  // entry without its blanks, and a bracket fault everything after "rgb".
  const std::vector<MessageCase> cases = {
      {"rgb(1,2)", "Error 22 Too few entries in array '1,2' in e"},
      {"rgb(1,2,3,4)", "Error 22 Too many entries in array '1,2,3,4' in e"},
      {"rgb(1, x ,3)", "Error 22 Invalid int value 'x' in e"},
      {"rgb 1,2,3", "Error 22 Missing '(' in value ' 1,2,3' in e"},
      {"rgb(1,2,3", "Error 22 Missing ')' in value '(1,2,3' in e"},
  };
  ContextScope scope;
  PlixContext* context = scope.get();
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Created anew for each row, so the count of one message below applies to this row alone.
    HookScope hooks;
    uint32_t value = untouched;
    EXPECT_EQ(parse_color_value(context, c.text, -1, &value, "e"), 22);
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0].text, c.message);
  }
}

TEST(ValueArray, InheritFillsEverySlotAndCountsAreChecked) {
  ContextScope scope;
  PlixContext* context = scope.get();
  HookScope hooks;
  const PlixValueType* int_type = &value_types()[vt_int];
  int32_t slots[3] = {1, 1, 1};
  uint32_t count = 0;
  // A single "inherit" stands for the whole array: all three slots receive the marker word and the
  // count is the full 3, not 1.
  EXPECT_EQ(parse_value_array(context, int_type, slots, 1, 3, &count, "inherit", -1, "e"), 0);
  EXPECT_EQ(count, 3u);
  for (const int32_t slot : slots) EXPECT_EQ(static_cast<uint32_t>(slot), 0xC0000000u);

  EXPECT_EQ(parse_value_array(context, int_type, slots, 1, 3, &count, " 7,\t-8 ", -1, "e"), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(slots[0], 7);
  EXPECT_EQ(slots[1], -8);
  EXPECT_TRUE(hooks.messages.empty());

  // An empty entry is an error here and is not skipped, unlike in an event set.
  EXPECT_EQ(parse_value_array(context, int_type, slots, 1, 3, &count, "1,,2", -1, "e"), 22);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].text, "Error 22 Invalid int value '' in e");
}

}  // namespace
}  // namespace zv::plix::test
