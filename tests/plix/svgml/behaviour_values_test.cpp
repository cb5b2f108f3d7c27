/*
 * Checks the text forms of event sets, triggers, easings, key codes and single events in both
 * directions. The tests are mostly table driven: a row's text is parsed into a variable already
 * holding a marker value, then the status and the stored value are compared. Status 0 means
 * success and 22 a refused text, while 132 reports an output buffer that is too small. Several
 * tests then format the value again, and the printed form may differ from the text that was read.
 * The last test makes its calls through the value type table instead of calling the functions
 * directly.
 */
#include "plix/svgml/behaviour_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "plix/model/schema.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

// Event codes as they are stored in sets and triggers. The expected words below are built from
// these two numbers, so they must match the codes the parser gives the names.
constexpr int32_t click = 10;
constexpr int32_t load = 35;

// Keeps only the text of each recorded message, in the order reported, so that a whole list can be
// compared at once.
std::vector<std::string> texts(const HookScope& hooks) {
  std::vector<std::string> out;
  for (const RecordedMessage& m : hooks.messages) out.push_back(m.text);
  return out;
}

struct EventSetCase {
  const char* text;
  int status;
  std::vector<int32_t> codes;  // ascending, when status is 0
  std::vector<std::string> messages;
};

TEST(BehaviourValue, EventSetsKeepEachCodeOnceInAscendingOrder) {
  // Empty entries between semicolons are skipped, so ";;click;" holds one code and an empty text
  // is a valid empty set. One unknown name fails the whole set, even after a good one.
  const std::vector<EventSetCase> cases = {
      {"click", 0, {click}, {}},
      {"click;click", 0, {click}, {}},
      {"load ; click", 0, {click, load}, {}},
      {"click keydown", 0, {click}, {}},  // reading stops at the second name
      {"", 0, {}, {}},
      {";;click;", 0, {click}, {}},
      {"click;bogus", 22, {}, {"Error 22 Invalid event value 'bogus' in e"}},
      {"click;keydown;keyup;load;unload;focusin",
       22,
       {},
       {"Error 22 Too many events in eventset 'click;keydown;keyup;load;unload;focusin' in e"}},
  };
  for (const EventSetCase& c : cases) {
    SCOPED_TRACE(c.text);
    HookScope hooks;
    // A fresh marker for each row, which shows below whether a refused text wrote to the result.
    uint32_t set = 0xDEADBEEF;
    EXPECT_EQ(parse_eventset_value(nullptr, c.text, -1, &set, "e"), c.status);
    if (c.status == 0) {
      uint32_t expected = 0;
      // Each code takes six bits with the smallest code lowest, so {10, 35} gives 10 | 35 << 6 =
      // 2250. A 32-bit word has room for five whole codes, and the row with six names is refused.
      for (size_t i = 0; i < c.codes.size(); ++i) {
        expected |= static_cast<uint32_t>(c.codes[i]) << (6 * i);
      }
      EXPECT_EQ(set, expected);
    } else {
      EXPECT_EQ(set, 0xDEADBEEF);
    }
    EXPECT_EQ(texts(hooks), c.messages);
  }
}

struct TriggerCase {
  const char* text;
  int status;
  // Packed like an event set, six bits for each code.
  uint32_t events;
  // In milliseconds, while the printed form is in seconds: 500 prints as 0.5.
  uint32_t offset;
  const char* printed;
};

TEST(BehaviourValue, TriggersAreEventsPlusAnOffset) {
  // Code 2 sorts before code 10, so keydown takes the low six bits whatever order the text uses: 2
  // | 10 << 6 = 642. The names are printed in that order as well.
  const uint32_t keydown_click = 2u | static_cast<uint32_t>(click) << 6;
  // An offset without an event means load, so "2s" and "load+2s" describe the same trigger. Load
  // is left out of the printed form when there is an offset ("load+100ms" prints "0.1") but is
  // printed when the offset is 0, as the text would otherwise be empty. Blanks around the plus
  // sign are refused.
  const std::vector<TriggerCase> cases = {
      {"click", 0, click, 0, "click"},
      {"click;keydown", 0, keydown_click, 0, "keydown;click"},
      {"click+0.5s", 0, click, 500, "click+0.5"},
      {"2s", 0, load, 2000, "2"},
      {"+1s", 0, load, 1000, "1"},
      {"load+100ms", 0, load, 100, "0.1"},
      {"load", 0, load, 0, "load"},
      {"click + 2s", 22, 0, 0, nullptr},
      {"-1s", 22, 0, 0, nullptr},
      {"click+", 22, 0, 0, nullptr},
      {"click+2x", 22, 0, 0, nullptr},
      {"", 22, 0, 0, nullptr},
  };
  HookScope hooks;
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The 7 in the events field must survive a refused text; the offset is not checked in that
    // case.
    TriggerValue trigger{7, 7};
    EXPECT_EQ(parse_trigger_value(nullptr, c.text, -1, &trigger, "e"), c.status);
    if (c.status != 0) {
      EXPECT_EQ(trigger.events, 7u);
      continue;
    }
    EXPECT_EQ(trigger.events, c.events);
    EXPECT_EQ(trigger.offset, c.offset);
    char out[64];
    // The formatter receives one integer-sized value for every type. A trigger does not fit in it,
    // so its address is passed, and the trigger must stay alive during the call.
    ASSERT_EQ(format_trigger_value(nullptr, reinterpret_cast<uintptr_t>(&trigger), out,
                                   sizeof out),
              0);
    EXPECT_STREQ(out, c.printed);
  }
  // The set above relies on keydown being code 2.
  char name[16];
  ASSERT_EQ(format_event_value(nullptr, 2, name, sizeof name), 0);
  EXPECT_STREQ(name, "keydown");
}

struct EasingCase {
  const char* text;
  int status;
  std::array<int16_t, 4> points;
};

TEST(BehaviourValue, EasingNamesAndCubicBezierGiveControlPointsIn256ths) {
  // Fractions are cut, not rounded: 0.1 * 256 = 25.6 is stored as 25. Names are case sensitive,
  // and cubic-bezier needs exactly four numbers, though blanks around them are accepted.
  const std::vector<EasingCase> cases = {
      {"ease", 0, {64, 25, 64, 256}},
      {"ease-in-out", 0, {107, 0, 148, 256}},
      {"linear", 0, {0, 0, 256, 256}},
      {"zv-ease-in-light", 0, {0, 0, 170, 256}},
      {"zv-ease-out-light", 0, {85, 0, 256, 256}},
      {"cubic-bezier(0.5,0,0.5,1)", 0, {128, 0, 128, 256}},
      {"cubic-bezier( 0.25 , 0.1 , 0.25 , 1 )", 0, {64, 25, 64, 256}},
      {"cubic-bezier(0.5,0,0.5)", 22, {}},
      {"cubic-bezier(0.5,0,0.5,1,1)", 22, {}},
      {"cubic-bezier 0.5,0,0.5,1", 22, {}},
      {"bezier", 22, {}},
      {"Ease", 22, {}},
  };
  HookScope hooks;
  for (const EasingCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<int16_t, 4> points = {1, 1, 1, 1};
    EXPECT_EQ(parse_easing(nullptr, c.text, -1, points.data(), "e"), c.status);
    // The second entry point takes four separate pointers and no context or length. It must agree
    // with the first on status and points; its outputs are not checked after a failure.
    std::array<int16_t, 4> widget = {1, 1, 1, 1};
    EXPECT_EQ(parse_easing_value(&widget[0], &widget[1], &widget[2], &widget[3], c.text),
              c.status);
    if (c.status == 0) {
      EXPECT_EQ(points, c.points);
      EXPECT_EQ(widget, c.points);
    } else {
      EXPECT_EQ(points, (std::array<int16_t, 4>{1, 1, 1, 1}));
    }
  }
}

TEST(BehaviourValue, EasingPrintsAsCubicBezierAndReadsBack) {
  HookScope hooks;
  std::array<int16_t, 4> points{};
  ASSERT_EQ(parse_easing(nullptr, "ease", -1, points.data(), "e"), 0);
  char out[64];
  ASSERT_EQ(format_easing_value(nullptr, reinterpret_cast<uintptr_t>(points.data()), out,
                                sizeof out),
            0);
  // The stored 25 is 0.09765625 as a fraction, yet it prints as 0.1. That rounding is what lets
  // the text read back to the same four points.
  EXPECT_STREQ(out, "cubic-bezier(0.25,0.1,0.25,1)");
  std::array<int16_t, 4> again{};
  ASSERT_EQ(parse_easing(nullptr, out, -1, again.data(), "e"), 0);
  EXPECT_EQ(again, points);
  // The full text has 29 characters, so 12 bytes cannot hold it and the call reports 132.
  EXPECT_EQ(format_easing_value(nullptr, reinterpret_cast<uintptr_t>(points.data()), out, 12),
            132);
}

struct KeyCase {
  const char* text;
  int status;
  uint16_t code;
  // Null where the row does not check the printed form.
  const char* printed;
};

TEST(BehaviourValue, KeyCodesFromHexLettersAndNames) {
  // After '#' come at most four hex digits, which fill the 16-bit code, and no digits at all gives
  // 0. Without '#', a text must be a single character or a known name, so "ab" fails.
  const std::vector<KeyCase> cases = {
      {"a", 0, 0x61, "a"},       {"7", 0, 0x37, "7"},           {"#1b", 0, 0x1B, nullptr},
      {"#", 0, 0, nullptr},      {"#ffff", 0, 0xFFFF, nullptr}, {"ctrl+a", 0, 0x2001, "ctrl+a"},
      {"#12345", 22, 0, nullptr}, {"#1g", 22, 0, nullptr},      {"ab", 22, 0, nullptr},
      {"*", 22, 0, nullptr},     {"Ctrl+a", 22, 0, nullptr},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t code = 0x4242;
    EXPECT_EQ(parse_keycode_value(nullptr, c.text, -1, &code, "e"), c.status);
    EXPECT_EQ(code, c.status == 0 ? c.code : 0x4242);
    if (c.printed != nullptr) {
      char out[32];
      ASSERT_EQ(format_keycode_value(nullptr, code, out, sizeof out), 0);
      EXPECT_STREQ(out, c.printed);
    }
  }
  char out[32];
  // A code with neither a character nor a name is printed as lowercase hex after '#'.
  ASSERT_EQ(format_keycode_value(nullptr, 0x7FF, out, sizeof out), 0);
  EXPECT_STREQ(out, "#7ff");
}

TEST(BehaviourValue, SingleEventsByNameAndCode) {
  uint32_t code = 0;
  EXPECT_EQ(parse_event_value(nullptr, "click", -1, &code, "e"), 0);
  EXPECT_EQ(code, static_cast<uint32_t>(click));
  EXPECT_EQ(parse_event_value(nullptr, "click ", -1, &code, "e"), 22);
  // With a length of 5 only "click" is read, so the trailing 's' does no harm. A length of -1
  // means the text runs to its terminating zero.
  EXPECT_EQ(parse_event_value(nullptr, "clicks", 5, &code, "e"), 0);
  char out[16];
  ASSERT_EQ(format_event_value(nullptr, 11, out, sizeof out), 0);
  EXPECT_STREQ(out, "longpress");
  // Code 13 has no name to print, so it comes out as two uppercase hex digits.
  ASSERT_EQ(format_event_value(nullptr, 13, out, sizeof out), 0);
  EXPECT_STREQ(out, "0x0D");
}

// Every type with operations parses "inherit"-free texts the same through the table.
TEST(BehaviourValue, TableCarriesTheOperations) {
  const PlixValueType* types = value_types();
  for (uint32_t t : {vt_event, vt_color, vt_eventset, vt_keycode, vt_translate, vt_rotate,
                     vt_scale, vt_transform, vt_easing, vt_trigger}) {
    SCOPED_TRACE(t);
    EXPECT_NE(types[t].parse, nullptr);
    EXPECT_NE(types[t].format, nullptr);
  }
  HookScope hooks;
  uint32_t color = 0;
  ASSERT_EQ(types[vt_color].parse(nullptr, "cyan", -1, &color, "e"), 0);
  char out[32];
  ASSERT_EQ(types[vt_color].format(nullptr, color, out, sizeof out), 0);
  EXPECT_STREQ(out, "aqua");
  uint32_t words[10];
  // The wrong order is reported but does not fail the call: the status is 0, and the parts are
  // stored as if translate had come first. The printed text below shows the corrected order.
  ASSERT_EQ(types[vt_transform].parse(nullptr, "rotate(45) translate(10,20)", -1, words, "e"), 0);
  char printed[64];
  ASSERT_EQ(types[vt_transform].format(nullptr, reinterpret_cast<uintptr_t>(words), printed,
                                       sizeof printed),
            0);
  EXPECT_STREQ(printed, "translate(10,20) rotate(45)");
  ASSERT_FALSE(hooks.messages.empty());
  // Being the first message also shows that the color calls before it reported nothing.
  EXPECT_NE(hooks.messages[0].text.find("Invalid transform order"), std::string::npos);
}

}  // namespace
}  // namespace zv::plix::test
