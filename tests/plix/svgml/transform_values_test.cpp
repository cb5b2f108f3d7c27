/*
 * Parses transform attributes into a fixed array of words and prints them back, checking status,
 * messages and stored words. The array has a place for each part: translate in words 0 to 2,
 * rotate in 3 to 6 and scale in 7 to 9. The order and repetition of parts in the markup are
 * therefore lost, and printing goes in array order. Each test makes its own context and destroys
 * it at the end.
 */
#include "plix/svgml/transform_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

struct TransformCase {
  const char* text;
  int status;
  std::string printed;                // when status is 0
  std::vector<std::string> messages;  // console texts, in order
};

// A wrong order or a repeated part is reported but accepted, and the last duplicate wins. Printing
// drops what equals the default: translate(7,0) becomes translate(7), and three equal scales
// become one. Parts may be separated by spaces, by one comma or by nothing; a second comma is
// taken as the start of the next type.
TEST(TransformValue, PartsParseAndPrintBackInTheirOrder) {
  const std::vector<TransformCase> cases = {
      {"rotate(45) translate(10,20)", 0, "translate(10,20) rotate(45)",
       {"Error 0 Invalid transform order 'rotate(45) translate(10,20)' in e"}},
      {"scale(2)", 0, "scale(2)", {}},
      {"scale(2,3)", 0, "scale(2,3,1)", {}},
      {"scale(1.5,1.5,1.5)", 0, "scale(1.5)", {}},
      {"translate(1,2,3)", 0, "translate(1,2,3)", {}},
      {"translate(0,5)", 0, "translate(0,5)", {}},
      {"translate( 7 , 0 )", 0, "translate(7)", {}},
      {"rotate(90,5,6,2)", 0, "rotate(90,5,6,2)", {}},
      {"rotate(90,0,0,1)", 0, "rotate(90)", {}},
      {"  translate(1) , scale(2)rotate(3)  ", 0, "translate(1) rotate(3) scale(2)",
       {"Error 0 Invalid transform order 'translate(1) , scale(2)rotate(3)' in e"}},
      {"translate(1) translate(2)", 0, "translate(2)",
       {"Error 0 Duplicate transform 'translate(1) translate(2)' in e"}},
      {"translate(10)skew(3)", 22, "", {"Error 22 Invalid transform type 'skew' in e"}},
      {"translate(1),,scale(2)", 22, "", {"Error 22 Invalid transform type ',scale' in e"}},
      {"rotate(1,2)", 22, "", {"Error 22 Invalid rotate value '1,2' in e"}},
      {"scale(1,2,3,4)", 22, "",
       {"Error 22 Too many entries in array '1,2,3,4' in e",
        "Error 22 Invalid scale value '1,2,3,4' in e"}},
      {"translate(x)", 22, "",
       {"Error 22 Invalid length value 'x' in e", "Error 22 Invalid translate value 'x' in e"}},
      {"scale(2", 22, "", {"Error 22 Missing ')' in value 'scale(2' in e"}},
      {"scale", 22, "", {"Error 22 Missing '(' in value 'scale' in e"}},
      {" \t", 22, "", {}},
  };
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A new scope for each case keeps its messages apart from those of the case before.
    HookScope hooks;
    uint32_t words[transform_words];
    // A pattern no case produces, so that a refused value can be seen to leave the first word
    // alone.
    for (uint32_t& w : words) w = 0x12345678;
    EXPECT_EQ(parse_transform_value(context, c.text, -1, words, "e"), c.status);
    std::vector<std::string> messages;
    for (const RecordedMessage& m : hooks.messages) messages.push_back(m.text);
    EXPECT_EQ(messages, c.messages);
    if (c.status != 0) {
      EXPECT_EQ(words[0], 0x12345678u);
      continue;
    }
    char printed[96];
    EXPECT_EQ(format_transform_value(context, words, printed, sizeof printed), 0);
    EXPECT_EQ(std::string(printed), c.printed);
  }
  static_cast<void>(glue_destroy_context(context));
}

TEST(TransformValue, WordsOfEachPart) {
  PlixContext* context = glue_create_context(nullptr);
  uint32_t words[transform_words];
  ASSERT_EQ(parse_transform_value(context, "scale(2,3)", -1, words, "e"), 0);
  // Parts that are not given hold 0x80000000 in each of their words. The scale is 16.16 fixed
  // point, with the missing third factor filled in as 1.
  const std::vector<uint32_t> scaled = {0x80000000, 0x80000000, 0x80000000, 0x80000000,
                                        0x80000000, 0x80000000, 0x80000000, 0x20000,
                                        0x30000,    0x10000};
  EXPECT_EQ(std::vector<uint32_t>(words, words + transform_words), scaled);

  ASSERT_EQ(parse_transform_value(context, "rotate(45)", -1, words, "e"), 0);
  // The angle comes first, followed by the default 0, 0, 1 that lets rotate(90,0,0,1) print as
  // rotate(90).
  EXPECT_EQ(words[3], 45u << 16);
  EXPECT_EQ(words[4], 0u);
  EXPECT_EQ(words[5], 0u);
  EXPECT_EQ(words[6], fixed_one);

  // Inheriting marks all ten words, but the translate words carry a different marker from the
  // rotate and scale words.
  ASSERT_EQ(parse_transform_value(context, "inherit", -1, words, "e"), 0);
  const std::vector<uint32_t> inherited = {0x40000000, 0x40000000, 0x40000000, 0xC0000000,
                                           0xC0000000, 0xC0000000, 0xC0000000, 0xC0000000,
                                           0xC0000000, 0xC0000000};
  EXPECT_EQ(std::vector<uint32_t>(words, words + transform_words), inherited);
  static_cast<void>(glue_destroy_context(context));
}

TEST(TransformValue, CutOutputReportsTextCut) {
  PlixContext* context = glue_create_context(nullptr);
  uint32_t words[transform_words];
  ASSERT_EQ(parse_transform_value(context, "translate(10,20) rotate(45)", -1, words, "e"), 0);
  // Room for eleven characters and the terminator, so the cut falls inside the number 10.
  char small[12];
  EXPECT_EQ(format_transform_value(context, words, small, sizeof small), 132);
  EXPECT_EQ(std::string(small), "translate(1");
  static_cast<void>(glue_destroy_context(context));
}

}  // namespace
}  // namespace zv::plix::test
