/*
 * Checks how text from markup ends up in a view: cut to a capacity without splitting a UTF-8
 * character, decoded from its references, copied into an element's buffer, or interned as a name.
 * The fixture reads an element's text back straight from its record and collects the console
 * messages that the hooks recorded. Those messages pile up, so a test that has already caused some
 * clears the list before the call it checks.
 */
#include "plix/svgml/text_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/byte_order.h"
#include "plix/svgml/markup_reports.h"

namespace zv::plix::test {
namespace {

class TextValues : public ModelTest {
 protected:
  // Takes the length from the record, not from a terminator, so a wrong stored length shows up in
  // the comparison. The handle must be live, as the record is not checked for null.
  std::string text_of(ElementHandle h) {
    const uint8_t* record = get_handle_element(view, h, nullptr);
    const auto* buffer = reinterpret_cast<const char*>(record + text_buffer_position(record));
    return std::string(buffer, load_u16(record + at_text_length));
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const RecordedMessage& m : hooks.messages) out.push_back(m.text);
    return out;
  }
};

// The capacity includes the terminator. The six bytes of "héllo" need 7; at 5 four bytes are kept,
// and at 3 the second byte would split the é, so "h" alone is left.
struct FitCase {
  std::string text;
  int32_t capacity;
  std::string kept;
  int status;
  std::string message;
};

TEST_F(TextValues, FitKeepsWholeCharactersBelowTheCapacity) {
  const std::vector<FitCase> cases = {
      {"h\xC3\xA9llo", 5, "h\xC3\xA9l", 132,
       "Error 132 Not enough space, string truncated to 'h\xC3\xA9l'"},
      {"h\xC3\xA9llo", 3, "h", 132, "Error 132 Not enough space, string truncated to 'h'"},
      {"h\xC3\xA9llo", 7, "h\xC3\xA9llo", 0, ""},
      {"\xE2\x98\xBA!", 3, "", 132, "Error 132 Not enough space, string truncated to ''"},
      {"a\x80\x80", 4, "a", 22, "Error 22 Bad encoding, string truncated to 'a'"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.text);
    hooks.messages.clear();
    // The run of 'x' after the text shows any write past the capacity.
    std::string buffer = c.text + std::string(16, 'x');
    int32_t length = static_cast<int32_t>(c.text.size());
    EXPECT_EQ(fit_utf8_text(view, buffer.data(), &length, c.capacity, 0), c.status);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), c.kept);
    // The rest of the buffer up to the capacity is zeroed, nothing beyond.
    for (int32_t i = length; i < c.capacity; ++i) EXPECT_EQ(buffer[i], '\0');
    // The byte at the capacity must be untouched: with six bytes and a capacity of 5 it is still
    // the text's 'o', with a capacity of 7 it is one of the 'x'.
    EXPECT_EQ(buffer[c.capacity], c.text.size() > static_cast<size_t>(c.capacity) ? c.text[c.capacity] : 'x');
    EXPECT_EQ(texts(), c.message.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.message});
  }
}

struct DecodeCase {
  const char* text;
  const char* stored;
};

// Unknown, malformed or unterminated references stay as written, while a numeric reference to zero
// or to a surrogate becomes '?'.
TEST_F(TextValues, DecodeTurnsReferencesIntoUtf8) {
  const std::vector<DecodeCase> cases = {
      {"a&amp;b&#x263A;", "a&b\xE2\x98\xBA"},
      {"&bogus;", "&bogus;"},
      {"&#65;&#x41;", "AA"},
      {"&#0;&#xD800;&#xDFFF;", "???"},
      {"&#x4z;", "&#x4z;"},
      {"&amp", "&amp"},
      {"&toolongname;", "&toolongname;"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[32];
    const int32_t length = decode_text_value(view, buffer, sizeof buffer, c.text, -1);
    // A negative length means failure and would turn into a huge size, so it is read as an empty
    // text.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length < 0 ? 0 : length)), c.stored);
    EXPECT_STREQ(buffer, c.stored);
  }
  // Four bytes hold three characters and the terminator; the report quotes the whole source text,
  // not the cut one.
  char small[4];
  hooks.messages.clear();
  EXPECT_EQ(decode_text_value(view, small, sizeof small, "abcdef", -1), 3);
  EXPECT_STREQ(small, "abc");
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "Error 7 Too big string 'abcdef'");
  EXPECT_EQ(decode_text_value(view, nullptr, 4, "a", -1), -1);
}

TEST_F(TextValues, ElementTextGrowsOnlyWhileReadAndKeepsTheNeverSetMark) {
  const ElementHandle text = append(view, 0, type_text, "t");
  uint8_t* record = get_handle_element(view, text, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(load_u16(record + at_text_capacity), 1);
  const uint32_t buffer = text_buffer_position(record);
  EXPECT_EQ(buffer, 98u);
  // The mark lies one byte past the empty text's terminator.
  EXPECT_EQ(record[buffer + 1], 1);  // never set

  // At run time the buffer does not grow: the text is cut and reported.
  hooks.messages.clear();
  // A capacity of 4 leaves room for three characters, hence "hel" below. The call still returns 0:
  // the cut is only reported.
  ASSERT_EQ(set_text_capacity(view, text, 4), 0);
  ASSERT_EQ(set_element_text(view, text, "hello", -1, element_id_name(get_handle_element(view, text, nullptr))), 0);
  EXPECT_EQ(text_of(text), "hel");
  ASSERT_FALSE(texts().empty());
  EXPECT_EQ(texts()[0], "Error 132 Too long string 'hello' in t");

  // While the view is read it grows to fit; "__" keeps one underscore.
  view->state |= view_parsing;
  ASSERT_EQ(set_element_text(view, text, "__hello world", -1, 0), 0);
  EXPECT_EQ(text_of(text), "_hello world");
  // Fetched again because the growth may have moved the record. The 13 is twelve characters and a
  // terminator.
  record = get_handle_element(view, text, nullptr);
  EXPECT_EQ(load_u16(record + at_text_capacity), 13);
  EXPECT_EQ(load_u16(record + at_length), 112);  // 98 + 13 rounded up to 8
  view->state &= ~view_parsing;

  // A null text of length 0 empties the element and puts the mark back, so it counts as never set
  // again.
  ASSERT_EQ(set_element_text(view, text, nullptr, 0, 0), 0);
  record = get_handle_element(view, text, nullptr);
  EXPECT_EQ(record[buffer], 0);
  EXPECT_EQ(record[buffer + 1], 1);
  EXPECT_EQ(load_u16(record + at_text_length), 0);

  EXPECT_EQ(set_text_capacity(view, text, 0), 22);
  EXPECT_EQ(set_text_capacity(view, text, 32768), 22);
  const ElementHandle rect = append(view, 0, type_rect, "r");
  EXPECT_EQ(set_element_text(view, rect, "x", -1, 0), 22);
}

TEST_F(TextValues, ShrinkingTheCapacityCutsTheText) {
  const ElementHandle text = append(view, 0, type_text, "t");
  // Reading is switched on so that the buffer first grows to the whole text, which the smaller
  // capacity then cuts.
  view->state |= view_parsing;
  ASSERT_EQ(set_element_text(view, text, "h\xC3\xA9llo", -1, 0), 0);
  hooks.messages.clear();
  ASSERT_EQ(set_text_capacity(view, text, 3), 0);
  EXPECT_EQ(text_of(text), "h");
  ASSERT_FALSE(texts().empty());
  EXPECT_EQ(texts()[0], "Error 0 Too long string 'h\xC3\xA9llo' in t");
  const uint8_t* record = get_handle_element(view, text, nullptr);
  // 98 + 3 is 101, rounded up to 104: the record shrinks along with its buffer.
  EXPECT_EQ(load_u16(record + at_length), 104);
}

TEST_F(TextValues, NamesAreInternedAndPrintedBack) {
  uint16_t name = 0;
  ASSERT_EQ(parse_name_value(view, "panel", -1, &name), 0);
  EXPECT_NE(name, 0);
  uint16_t again = 0;
  ASSERT_EQ(parse_name_value(view, "panel", 5, &again), 0);
  EXPECT_EQ(again, name);
  char out[16];
  ASSERT_EQ(format_name_value(view, name, out, sizeof out), 0);
  EXPECT_STREQ(out, "panel");
  // The empty name is valid and gives 0, which is why a real name must differ from 0.
  EXPECT_EQ(parse_name_value(view, "", 0, &again), 0);
  EXPECT_EQ(again, 0);
  // The explicit length carries the embedded NUL into the call, which refuses it with a status of
  // its own.
  EXPECT_EQ(parse_name_value(view, "ab\0cd", 5, &again), 129);
  EXPECT_EQ(parse_name_value(view, std::string(256, 'n').c_str(), -1, &again), 22);
  EXPECT_EQ(format_name_value(view, name + 1, out, sizeof out), 22);
}

TEST_F(TextValues, FontFamiliesLongerThan31AreRefused) {
  EXPECT_EQ(check_font_family(view, "", 0), 0);
  EXPECT_EQ(check_font_family(view, std::string(31, 'f').c_str(), 0), 0);
  EXPECT_EQ(check_font_family(view, std::string(32, 'f').c_str(), 0), 22);
  // One message after three calls: the two accepted families reported nothing.
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].rfind("Error 22 Too long string '", 0), 0u);
}

}  // namespace
}  // namespace zv::plix::test
