/*
 * Checks number formatting and parsing, bounded string copy and search, CSV quoting, UTF-8 coding
 * and the escaping of text for logs. Many tests walk a table of inputs with expected results,
 * where an empty or null expectation can stand for failure. Several buffers are sized to the byte
 * or prefilled, so that a missing terminator or an unwanted write can be noticed. The double
 * parser is compared bit for bit with strtod on plain decimals, and the UTF-8 check is run with a
 * character at many offsets of a long run.
 */
#include "base/util/text_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(TextUtil, MinMaxClampCompareAsTheirTypes) {
  // Read as signed, 0xFFFFFFFF would be -1 and lose to 1.
  EXPECT_EQ(Zvutil_MaxU32(0xFFFFFFFFu, 1u), 0xFFFFFFFFu);
  EXPECT_EQ(Zvutil_MinS32(-1, 1), -1);
  EXPECT_EQ(Zvutil_MaxS32(-1, 1), 1);
  EXPECT_EQ(Zvutil_MinU16(0xFFFF, 2), 2);
  EXPECT_EQ(Zvutil_MaxU16(0xFFFF, 2), 0xFFFF);
  EXPECT_EQ(Zvutil_MinS16(-300, 5), -300);
  EXPECT_EQ(Zvutil_Clamp(-5, 0, 10), 0);
  EXPECT_EQ(Zvutil_Clamp(15, 0, 10), 10);
  EXPECT_EQ(Zvutil_Clamp(7, 0, 10), 7);
  // A NaN makes the comparison false, which returns the second argument.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Zvutil_MaxFloat(nan, 2.0f), 2.0f);
  EXPECT_TRUE(std::isnan(Zvutil_MinFloat(1.0f, nan)));
  EXPECT_EQ(Zvutil_MinFloat(1.0f, 2.0f), 1.0f);
}

TEST(TextUtil, IntToStringTable) {
  struct Case {
    uint32_t value;
    uint8_t size;
    uint8_t base;
    bool is_signed;
    bool zero_pad;
    const char* expected;  // null: the call fails
  };
  // size counts the NUL, so 123 needs 4 bytes and fails with 3. Zero padding fills the buffer: -42
  // in 6 bytes becomes a sign, four digits and the NUL. Taken as unsigned, the same bits are
  // 4294967296 - 42 = 4294967254. Bases 10 and 16 work here, while base 8 fails.
  const Case cases[] = {
      {static_cast<uint32_t>(-42), 6, 10, true, true, "-0042"},
      {static_cast<uint32_t>(-42), 6, 10, true, false, "-42"},
      {static_cast<uint32_t>(-42), 12, 10, false, false, "4294967254"},
      {123, 3, 10, false, false, nullptr},
      {12, 3, 10, false, false, "12"},
      {0xBEEF, 5, 16, false, false, "BEEF"},
      {0xFFFFFFFF, 9, 16, true, false, "FFFFFFFF"},  // hex is always unsigned
      {0, 2, 10, true, false, "0"},
      {7, 4, 10, false, true, "007"},
      {0x80000000u, 12, 10, true, false, "-2147483648"},
      {static_cast<uint32_t>(-12345), 6, 10, true, true, nullptr},  // no byte left for the sign
      {static_cast<uint32_t>(-5), 2, 10, true, false, nullptr},
      {5, 4, 8, false, false, nullptr},
      {5, 1, 10, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " size " << int{c.size} << " base "
                                    << int{c.base});
    // Exactly size bytes, all 'x', so a terminator found later was written by the call.
    std::vector<char> buffer(c.size, 'x');
    char* end = Zvutil_IntToString(c.value, buffer.data(), c.size, c.base, c.is_signed,
                                   c.zero_pad);
    if (c.expected == nullptr) {
      EXPECT_EQ(end, nullptr);
      // A failed call still puts a NUL in the last byte; nothing is asserted about this for size
      // 1.
      if (c.size > 1) {
        EXPECT_EQ(buffer[c.size - 1], '\0');
      }
    } else {
      ASSERT_NE(end, nullptr);
      EXPECT_STREQ(buffer.data(), c.expected);
      // The returned pointer is at the NUL, where further text can be appended.
      EXPECT_EQ(end, buffer.data() + std::strlen(c.expected));
    }
  }
}

TEST(TextUtil, StringCopyIsStrlcpy) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Returns the full source length, not the bytes copied, so a result of at least the buffer size
  // means the text was cut: 6 against 4 here.
  EXPECT_EQ(Zvutil_String_Copy(buffer, "abcdef", sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(Zvutil_String_Copy(buffer, "ab", sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "ab");
  buffer[0] = 'q';
  // With size 0 or a null destination nothing is written, but the length still comes back.
  EXPECT_EQ(Zvutil_String_Copy(buffer, "zz", 0), 2u);
  EXPECT_EQ(buffer[0], 'q');
  EXPECT_EQ(Zvutil_String_Copy(nullptr, "zz", 4), 2u);
}

TEST(TextUtilDeathTest, StringCopyOfNullSourceIsFatal) {
  char buffer[4];
  EXPECT_DEATH((void)Zvutil_String_Copy(buffer, nullptr, sizeof buffer), "source != nullptr");
}

TEST(TextUtil, FindNNeedsThePatternWhollyInsideTheBytes) {
  const char text[] = "hello world";
  struct Case {
    const char* text;
    uint32_t length;
    const char* pattern;
    long expected;  // offset, or -1 for null
  };
  const char with_nul[] = {'a', 'b', '\0', 'c', 'd', '\0'};
  // "world" starts at offset 6 and takes up bytes 6 to 10, so a length of 10 loses its last
  // letter. An embedded NUL ends the search early: "cd" lies inside the 5 bytes and is still not
  // found. An empty pattern matches at the start.
  const Case cases[] = {
      {text, 11, "world", 6}, {text, 10, "world", -1}, {text, 11, "", 0},
      {text, 11, "o", 4},     {text, 3, "hello", -1},  {with_nul, 5, "cd", -1},
      {text, 0, "h", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const char* hit = Zvutil_String_FindN(c.text, c.length, c.pattern);
    if (c.expected < 0) {
      EXPECT_EQ(hit, nullptr);
    } else {
      EXPECT_EQ(hit, c.text + c.expected);
    }
  }
}

TEST(TextUtil, CsvQuoting) {
  EXPECT_TRUE(Zvutil_Csv_NeedsQuoting("a,b"));
  EXPECT_TRUE(Zvutil_Csv_NeedsQuoting("a\nb"));
  EXPECT_TRUE(Zvutil_Csv_NeedsQuoting("a\rb"));
  EXPECT_TRUE(Zvutil_Csv_NeedsQuoting("a\"b"));
  EXPECT_FALSE(Zvutil_Csv_NeedsQuoting("a b"));
  EXPECT_FALSE(Zvutil_Csv_NeedsQuoting(nullptr));
  // Three characters, one more for the doubled quote, two outer quotes and the NUL make 7. Text
  // that needs no quoting counts just its length and the NUL, so "abc" gives 4.
  EXPECT_EQ(Zvutil_Csv_QuotedLength("a\"b"), 7u);
  EXPECT_EQ(Zvutil_Csv_QuotedLength("abc"), 4u);
  EXPECT_EQ(Zvutil_Csv_QuotedLength(nullptr), 0u);

  char buffer[16];
  EXPECT_EQ(Zvutil_Csv_Quote("a\"b", buffer, sizeof buffer), kzv_ok);
  EXPECT_STREQ(buffer, "\"a\"\"b\"");
  // The quoted length is exactly the room needed.
  EXPECT_EQ(Zvutil_Csv_Quote("a\"b", buffer, 7), kzv_ok);
  EXPECT_EQ(Zvutil_Csv_Quote("a\"b", buffer, 6), kzv_buffer_too_small);
  std::memset(buffer, 'x', sizeof buffer);
  // Nothing is copied when quoting is not needed, so the caller has to use the source text itself.
  EXPECT_EQ(Zvutil_Csv_Quote("plain", buffer, sizeof buffer), kzv_not_needed);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(Zvutil_Csv_Quote(nullptr, buffer, sizeof buffer), kzv_invalid_param);
  EXPECT_EQ(Zvutil_Csv_Quote("a,b", buffer, 0), kzv_invalid_param);
}

TEST(TextUtil, Utf8SequenceLengthByLeadByte) {
  // The lead byte alone decides: 0xC0 gives 2 although it can only begin an overlong form, and
  // 0xF8 to 0xFD give the old five- and six-byte lengths. Continuation bytes, 0xFE and 0xFF give
  // 0.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
      {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6},
      {0xFE, 0}, {0xFF, 0},
  };
  for (const auto& [lead, length] : cases) {
    SCOPED_TRACE(int{lead});
    EXPECT_EQ(Zvutil_Utf8_SequenceLength(lead), length);
  }
}

TEST(TextUtil, Utf8EncodeTable) {
  struct Case {
    uint32_t code_point;
    uint8_t size;
    std::string expected;  // empty: returns 0
  };
  // 0x20AC splits into 4, 6 and 6 bits: 0x2, 0x02 and 0x2C, which give E2 82 AC. Four bytes carry
  // 21 bits, so 0x1FFFFF is the largest value encoded and 0x200000 returns 0.
  const Case cases[] = {
      {0xE9, 1, ""},
      {0xE9, 2, "\xC3\xA9"},
      {0x41, 1, "A"},
      {0x7FF, 2, "\xDF\xBF"},
      {0x20AC, 3, "\xE2\x82\xAC"},
      {0x20AC, 2, ""},
      {0xD800, 3, "\xED\xA0\x80"},  // surrogates are not refused
      {0x1F600, 4, "\xF0\x9F\x98\x80"},
      {0x1FFFFF, 4, "\xF7\xBF\xBF\xBF"},
      {0x200000, 4, ""},
      {0x41, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_point);
    char buffer[8] = {};
    const uint8_t written = Zvutil_Utf8_Encode(c.code_point, buffer, c.size);
    // The output's length comes from the return value, not from a terminator.
    EXPECT_EQ(std::string(buffer, written), c.expected);
  }
}

TEST(TextUtil, Utf8DecodeTable) {
  struct Case {
    std::vector<char> bytes;  // exactly sized, NUL last
    uint32_t expected;
  };
  // 0 means both failure and an encoded NUL, so a caller cannot tell them apart. Overlong forms do
  // decode: C1 BF is 1 * 64 + 63 = 0x7F.
  const Case cases[] = {
      {{'\xE2', '\x82', '\xAC', '\0'}, 0x20AC},
      {{'\xE2', '\x41', '\0'}, 0},
      {{'\xE2', '\x82', '\0'}, 0},  // cut by the terminator
      {{'A', '\0'}, 0x41},
      {{'\x80', '\0'}, 0},
      {{'\xC0', '\x80', '\0'}, 0},  // overlong NUL is accepted and decodes to 0
      {{'\xC1', '\xBF', '\0'}, 0x7F},
      {{'\xF0', '\x9F', '\x98', '\x80', '\0'}, 0x1F600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The block ends right after the NUL, so a memory checker can catch a read beyond it.
    const std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Zvutil_Utf8_Decode(exact.get()), c.expected);
  }
  EXPECT_EQ(Zvutil_Utf8_Decode(nullptr), 0u);
}

TEST(TextUtil, ParseDoubleUsesTheWholeText) {
  EXPECT_EQ(zv::util::parse_double("1.5"), 1.5);
  EXPECT_EQ(zv::util::parse_double("-2e3"), -2000.0);
  EXPECT_EQ(zv::util::parse_double(" 7"), 7.0);
  EXPECT_FALSE(zv::util::parse_double("1.5x"));
  EXPECT_FALSE(zv::util::parse_double(""));
  EXPECT_FALSE(zv::util::parse_double("abc"));
  // The literal is split so that the octal escape does not take in the 2. strtod alone would stop
  // at the NUL and read this as 1.
  EXPECT_FALSE(zv::util::parse_double(std::string_view("1\0" "2", 3)));
  EXPECT_EQ(zv::util::parse_double(std::string(100, '1')), 1.1111111111111111e99);
}

// Plain decimals take a quicker way than strtod; the value must be strtod's to the bit, the
// sign of zero included, on hand-picked edges and on random decimals of every length.
TEST(TextUtil, ParseDoubleOfPlainDecimalsIsStrtodToTheBit) {
  // 9007199254740992 is 2^53; the next integer has no double of its own and must round as strtod
  // rounds it.
  std::vector<std::string> texts = {"0",  "-0", "+0.0", "-0.000", "1.", ".5", "-.5",
                                    "9.81", "0.981", "-0.12", "0.1", "0.3", "123456789012345.6",
                                    "9007199254740992", "9007199254740993", "900719925474099.3",
                                    "0.0000000000000000000001", "0.00000000000000000000001",
                                    "1234567890123456789", "00000000000000000001.5", "+7.25"};
  std::mt19937_64 random(30);
  for (int i = 0; i < 20000; ++i) {
    std::string text = (random() % 2) ? "-" : "";
    const int digits = 1 + static_cast<int>(random() % 19);
    // A point equal to digits is never reached in the loop below and leaves an integer without a
    // point.
    const int point = static_cast<int>(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    char* end = nullptr;
    const double expected = zv::util::strtod_c(text.c_str(), &end);
    // The reference counts only if strtod read the whole text.
    ASSERT_EQ(*end, '\0');
    const auto value = zv::util::parse_double(text);
    ASSERT_TRUE(value.has_value());
    // Compares bytes, since == holds between 0.0 and -0.0.
    EXPECT_EQ(std::memcmp(&*value, &expected, sizeof expected), 0) << *value << " " << expected;
  }
  // Not decimals: no value, as strtod reads no number there.
  for (const char* text : {".", "-", "+", "-.", "1..2", "1.2.3", "--1"}) {
    EXPECT_FALSE(zv::util::parse_double(text)) << text;
  }
}

TEST(TextUtil, ParseIntPrefixIsAtoiWithoutOverflow) {
  EXPECT_EQ(zv::util::parse_int_prefix("42abc"), 42);
  EXPECT_EQ(zv::util::parse_int_prefix("  -17"), -17);
  EXPECT_EQ(zv::util::parse_int_prefix("x1"), 0);
  // Numbers out of range stop at the 32-bit limits instead of wrapping.
  EXPECT_EQ(zv::util::parse_int_prefix("99999999999"), INT32_MAX);
  EXPECT_EQ(zv::util::parse_int_prefix("-99999999999"), INT32_MIN);
  EXPECT_EQ(zv::util::parse_int_prefix("-2147483648"), INT32_MIN);
}

}  // namespace

TEST(TextUtil, LoggableTextEscapesControlsAndCutsLongText) {
  struct Case {
    std::string text;
    size_t limit;
    std::string logged;
  };
  const std::string long_text(600, 'a');
  // Some literals are split because a hex escape takes in all hex digits after it: \x9b followed
  // directly by 2 would be one escape. The limit counts input bytes, and text of exactly that
  // length is kept whole without a note.
  const Case cases[] = {
      {"plain text, \"quoted\" and \\ kept", 256, "plain text, \"quoted\" and \\ kept"},
      // A forged log line and a terminal command.
      {"x\r\n[E][00:00:00.000][] forged\x1b[2J", 256,
       "x\\r\\n[E][00:00:00.000][] forged\\x1b[2J"},
      {std::string("a\0b\tc\x7f", 6), 256, "a\\x00b\\tc\\x7f"},
      // U+009B is an 8-bit CSI; other non-ASCII text stays as it is.
      {"\xc2\x9b" "2J \xc3\xa9\xe2\x82\xac", 256, "\\u009b2J \xc3\xa9\xe2\x82\xac"},
      {long_text, 256, std::string(256, 'a') + "... (600 bytes)"},
      {std::string(256, 'b'), 256, std::string(256, 'b')},
      // The cut does not split the euro sign that straddles the limit.
      {"ab\xe2\x82\xac" "cd", 4, "ab... (7 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(zv::util::loggable_text(c.text, c.limit), c.logged);
  }
}

TEST(TextUtil, ValidUtf8Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Stricter than Zvutil_Utf8_Decode, which accepts overlong forms. F4 8F BF BF is U+10FFFF, the
  // last code point, while F4 90 80 80 would be 0x110000.
  const Case cases[] = {
      {"", true},
      {"plain ASCII text, long enough for the eight-byte steps", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true},  // é € 😀 U+10FFFF
      {std::string("nul \0 inside", 12), true},
      {"\xed\xb0\x80", false},                // a lone low surrogate
      {"\xed\xa0\xbd\xed\xb8\x80", false},    // a surrogate pair spelt in UTF-8
      {"\xc0\xaf", false},                    // overlong '/'
      {"\xe0\x80\xaf", false},                // overlong, three bytes
      {"\xf0\x80\x80\xaf", false},            // overlong, four bytes
      {"\xf4\x90\x80\x80", false},            // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"abc\x80", false},                     // a stray continuation byte
      {"abcdefgh\xc3", false},                // cut at the end
      {"\xe2\x82" "A", false},                // cut in the middle
      {"\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(zv::util::is_valid_utf8(c.text), c.valid);
  }
}

// The ASCII runs are stepped over in blocks: a character or a bad byte at any offset, with any
// length of text after it, is still judged.
TEST(TextUtil, ValidUtf8AtEveryOffsetOfALongRun) {
  // Offsets past two blocks of 64 and tails of every kind of step.
  for (size_t at = 0; at < 140; ++at) {
    // With no tail the cut character ends the text; otherwise a 'b' stands where its last byte
    // should be.
    for (const size_t tail : {size_t{0}, size_t{1}, size_t{7}, size_t{20}, size_t{70}}) {
      SCOPED_TRACE(::testing::Message() << "at " << at << " tail " << tail);
      const std::string before(at, 'a');
      const std::string after(tail, 'b');
      EXPECT_TRUE(zv::util::is_valid_utf8(before + "\xe2\x82\xac" + after));
      EXPECT_FALSE(zv::util::is_valid_utf8(before + "\x80" + after));
      EXPECT_FALSE(zv::util::is_valid_utf8(before + "\xe2\x82" + after));
    }
  }
}
