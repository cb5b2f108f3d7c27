/*
 * Checks the UTF-8 helpers with hand-written byte sequences, valid and malformed. Lengths and
 * decoding come first, since the later functions depend on where a character ends. Truncating,
 * keeping and upper-casing are then tested for never splitting a character and for stopping at
 * bytes that cannot begin one.
 */
#include "plix/i18n/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, LengthsOfLeadBytes) {
  struct Case {
    uint8_t byte;
    uint32_t lead;
    uint32_t character;
  };
  // The two functions differ for ASCII: it is a character of length 1 but has no lead byte, so the
  // lead length is 0. The terminator, continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up
  // give 0 in both.
  const Case cases[] = {{0x00, 0, 0}, {0x41, 0, 1}, {0x7F, 0, 1}, {0x80, 0, 0}, {0xBF, 0, 0},
                        {0xC3, 2, 2}, {0xE2, 3, 3}, {0xF0, 4, 4}, {0xF8, 0, 0}, {0xFF, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Zvapps_Lib_Utf8LeadLength(c.byte), c.lead) << int{c.byte};
    EXPECT_EQ(Zvapps_Lib_Utf8CharLength(c.byte), c.character) << int{c.byte};
  }
}

TEST(Utf8Text, Decode) {
  struct Case {
    const char* text;
    uint32_t code;
    uint32_t count;
  };
  // Overlong forms must be refused although their bits decode: E0 80 AF would give 0x2F and F0 8F
  // BF BF would give 0xFFFF, both small enough for a shorter sequence. Failure is code 0 with
  // count 0, the same as for an empty text.
  const Case cases[] = {
      {"\xC3\xA9", 0xE9, 2},          {"\xC0\xA9", 0, 0},  // overlong
      {"\xC3\x41", 0, 0},             {"A", 0x41, 1},
      {"", 0, 0},                     {"\xE2\x80\xAF", 0x202F, 3},
      {"\xE0\x80\xAF", 0, 0},         {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF0\x8F\xBF\xBF", 0, 0},     {"\xE2\x80", 0, 0},   // cut by the terminator
      {"\x80", 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a call that forgets to write the count is noticed.
    uint32_t count = 99;
    EXPECT_EQ(Zvapps_Lib_Utf8Decode(c.text, &count), c.code) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(Zvapps_Lib_Utf8DecodeChar(c.text), c.code);
  }
  uint32_t count = 99;
  EXPECT_EQ(Zvapps_Lib_Utf8Decode(nullptr, &count), 0u);
  EXPECT_EQ(count, 0u);
}

TEST(Utf8Text, Truncate) {
  const std::string ten = "abcdefghij";
  const std::string threes = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // four euro signs
  struct Case {
    const char* what;
    std::string text;
    uint32_t size;
    int32_t max;
    bool with_flag;
    uint32_t kept;
    bool cut;
  };
  // Passing a flag holds back three bytes of the size, or one character of the maximum, when the
  // text must be cut: size 8 keeps 5, and a maximum of 4 keeps 3. With size 10 the three-byte
  // characters have 7 bytes left and keep 6, as a part of one is not kept. A size below 3 keeps
  // nothing and does not report a cut, whereas size 3 does.
  const Case cases[] = {
      {"ascii to 8 with flag", ten, 8, -1, true, 5, true},
      {"ascii to 8 without flag", ten, 8, -1, false, 8, false},
      {"4 characters, more follow", ten, 100, 4, true, 3, true},
      {"4 characters without flag", ten, 100, 4, false, 4, false},
      {"whole text fits", ten, 100, -1, true, 10, false},
      {"exactly max characters", ten, 100, 10, true, 10, false},
      {"three-byte characters", threes, 10, -1, true, 6, true},
      {"three-byte, no flag", threes, 10, -1, false, 9, false},
      {"size below 3 with flag", ten, 2, -1, true, 0, false},
      {"max 0", ten, 100, 0, false, 0, false},
      {"empty", "", 100, -1, true, 0, false},
      {"target 0", ten, 3, -1, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected value, so a flag the call never sets fails the check.
    bool cut = !c.cut;
    EXPECT_EQ(Zvapps_Lib_Utf8Truncate(c.text.c_str(), c.size, c.max, c.with_flag ? &cut : nullptr),
              c.kept);
    if (c.with_flag) {
      EXPECT_EQ(cut, c.cut);
    }
  }
}

TEST(Utf8Text, KeepChars) {
  struct Case {
    std::string buffer;
    uint32_t n;
    uint32_t result;
    std::string after;
  };
  // The result is a number of bytes, and the bytes after the kept characters are zeroed. Two rows
  // leave the buffer alone: a terminator found early returns the length before it, and an invalid
  // byte returns the whole size. The explicit lengths are needed because the literals contain
  // zeros.
  const Case cases[] = {
      {std::string("Monday\0\0", 8), 2, 2, std::string("Mo\0\0\0\0\0\0", 8)},
      {std::string("\xC3\x85land", 6), 1, 2, std::string("\xC3\x85\0\0\0\0", 6)},
      {std::string("ab\0cd", 5), 4, 2, std::string("ab\0cd", 5)},  // terminator ends it
      {std::string("a\x80xyz", 5), 3, 5, std::string("a\x80xyz", 5)},  // not a character
      {std::string("abc", 3), 0, 0, std::string("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    std::string buffer = c.buffer;
    EXPECT_EQ(Zvapps_Lib_Utf8KeepChars(buffer.data(), static_cast<uint32_t>(buffer.size()), c.n),
              c.result);
    EXPECT_EQ(buffer, c.after);
  }
}

TEST(Utf8Text, UpperCase) {
  // Two-byte letters change by taking 0x20 from the second byte, as C3 A4 becomes C3 84. The sharp
  // s (C3 9F) has no partner here, and the division sign (C3 B7) must be skipped, or it would turn
  // into the multiplication sign.
  std::string text = "az \xC3\xA4\xC3\x9F\xC3\xB7\xC3\xBE!";
  Zvapps_Lib_Utf8ToUpper(text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_EQ(text, "AZ \xC3\x84\xC3\x9F\xC3\xB7\xC3\x9E!");
  std::string first = "\xC3\xA4\xC3\xA4";
  // Changes the first character and leaves the equal one behind it alone.
  Zvapps_Lib_Utf8CharToUpper(first.data());
  EXPECT_EQ(first, "\xC3\x84\xC3\xA4");
  std::string stop = "a\x80z";
  Zvapps_Lib_Utf8ToUpper(stop.data(), 3);
  EXPECT_EQ(stop, "A\x80z");  // stops at a byte that cannot begin a character
  std::string lone = "\xC3";
  Zvapps_Lib_Utf8CharToUpper(lone.data());  // a lead byte before the terminator: unchanged
  EXPECT_EQ(lone, "\xC3");
}

}  // namespace
