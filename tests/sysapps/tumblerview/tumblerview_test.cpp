// The tumblerview in a running loop: items' value texts set by the application, the zeros
// their items get for the view's digit limit, and what the view does without a usable limit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plix/api/public_api.h"
#include "plix/lib/plix_status.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/tumblerview_widget.h"

namespace zv::plix::test {
namespace {

std::string tumbler_item(const std::string& id, const std::string& zeros = "") {
  return "<svg id='" + id +
         "' type='baseview-item' system-events='all' data-size='4' width='64' height='24'>"
         "<text id='leading-zeroes' type='static-text' text-length='8'>" +
         zeros + "</text><text id='value' type='static-text' text-length='16'></text></svg>";
}

// A tumblerview of two items ("a" and "b"); `limit` empty leaves the limit out.
std::string tumbler_view(const std::string& limit, const std::string& zeros_a = "",
                         int data_size = 128) {
  return "<svg id='root' width='64' height='48' system-events='all'>"
         "<svg id='tumbler' type='tumblerview' system-events='all' data-size='" +
         std::to_string(data_size) + "' width='64' height='48'>" +
         (limit.empty() ? "" : "<var id='leading-zero-limit' value='" + limit + "'/>") +
         tumbler_item("a", zeros_a) + tumbler_item("b") + "</svg></svg>";
}

class Tumblerview : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    ASSERT_EQ(tumblerview_widget_register(m_context), 0);
  }
  ElementOffset part(const char* item, const char* name) {
    return find_text_widget(top(), element(item), 2, name);
  }
  // Sets the item's value text as an application would, and lets the notices run.
  void set_digits(const char* item, const std::string& digits) {
    ASSERT_EQ(set_widget_text(top(), part(item, "value"), static_cast<int32_t>(digits.size()),
                              digits.c_str()),
              0);
  }
  std::string text(const char* item, const char* name) {
    char buffer[32] = {};
    int32_t length = 0;
    EXPECT_EQ(get_widget_text(top(), part(item, name), sizeof buffer, &length, buffer), 0);
    return std::string(buffer, static_cast<size_t>(length));
  }
};

TEST_F(Tumblerview, PadsAValueWithTheZerosItLacksOfTheLimit) {
  struct Case {
    const char* limit;
    const char* digits;
    const char* zeros;
  };
  const Case cases[] = {
      {"2", "7", "0"},   {"2", "42", ""},     {"4", "5", "000"},   {"4", "123", "0"},
      {"3", "12", "0"},  {"1", "7", ""},      {"0", "7", ""},      {"5", "7", ""},
      {"-1", "7", ""},   {"", "7", ""},       {"4", "12345", ""},  {"4", "1234567890", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("limit '") + c.limit + "', value '" + c.digits + "'");
    ASSERT_EQ(start_view(tumbler_view(c.limit)), 0);
    set_digits("a", c.digits);
    EXPECT_EQ(text("a", "leading-zeroes"), c.zeros);
    // Only the item whose value changed is padded.
    EXPECT_EQ(text("b", "leading-zeroes"), "");
    TearDown();
    SetUp();
  }
}

TEST_F(Tumblerview, ZerosAreOnlyWrittenWhenSomeAreNeeded) {
  // Zeros set before stay when the value grows to the limit; an emptied value leaves them too.
  ASSERT_EQ(start_view(tumbler_view("2")), 0);
  set_digits("a", "7");
  ASSERT_EQ(text("a", "leading-zeroes"), "0");
  set_digits("a", "42");
  EXPECT_EQ(text("a", "leading-zeroes"), "0");
  EXPECT_EQ(text("a", "value"), "42");
  set_digits("a", "");
  EXPECT_EQ(text("a", "leading-zeroes"), "0");
  // A shorter value after a longer one gets the count it lacks, not what was there.
  TearDown();
  SetUp();
  ASSERT_EQ(start_view(tumbler_view("4")), 0);
  set_digits("a", "5");
  ASSERT_EQ(text("a", "leading-zeroes"), "000");
  set_digits("a", "55");
  EXPECT_EQ(text("a", "leading-zeroes"), "00");
}

TEST_F(Tumblerview, TheApplicationHearsTheValueChangeButTheZerosAreNotPaddedAgain) {
  // Zeros the application writes itself are left alone, whatever their length.
  ASSERT_EQ(start_view(tumbler_view("3")), 0);
  m_events.clear();
  set_digits("a", "9");
  EXPECT_EQ(text("a", "leading-zeroes"), "00");
  // The value's change reaches the application through the items and the tumblerview, and so
  // does the zeros' change that the padding caused.
  EXPECT_EQ(m_events, (Lines{"52@value -2147483648", "52@leading-zeroes -2147483648"}));
  ASSERT_EQ(set_widget_text(top(), part("a", "leading-zeroes"), 1, "x"), 0);
  EXPECT_EQ(text("a", "leading-zeroes"), "x");
}

TEST_F(Tumblerview, AChangeOfTheItemItselfPadsItsValue) {
  // The limit is read at each change: after it grows, the item's own change (a setmode)
  // has the tumblerview read the item's digits again.
  ASSERT_EQ(start_view(tumbler_view("3")), 0);
  set_digits("b", "4");
  ASSERT_EQ(text("b", "leading-zeroes"), "00");
  const int32_t four = 4;
  std::memcpy(checked_record(top(), element("leading-zero-limit")) + 20, &four, sizeof four);
  ASSERT_EQ(set_widget_mode(top(), element("b"), 1, 0), 0);
  EXPECT_EQ(text("b", "leading-zeroes"), "000");
}

TEST_F(Tumblerview, ABaseviewRefusalComesBeforeAnyPadding) {
  // Its data checks are the baseview's: with the wrong data size every event is refused, and
  // the change it was given pads nothing.
  static_cast<void>(start_view(tumbler_view("2", "", 64)));
  ASSERT_NE(top(), nullptr);
  const ElementOffset value = part("a", "value");
  ASSERT_EQ(set_text_content(top(), value, 1, "7"), 0);
  EXPECT_EQ(tumblerview_event(top(), value, element("tumbler"), 0, 0, 52, unset_word, unset_word,
                              nullptr),
            kplix_invalid);
  EXPECT_EQ(text("a", "leading-zeroes"), "");
}

}  // namespace
}  // namespace zv::plix::test
