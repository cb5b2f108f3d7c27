/*
 * Pins the exact bytes, return values and refusals of the Zvutil_Json_ functions that append to a
 * terminated text in a caller's buffer. One table of single-member cases is run twice, first with
 * ample room and then at each size up to the exact fit. Later tests chain the calls into one
 * document and play the same steps through JsonAppender, which must agree after each step.
 * Escaping is checked on its raw output, truncated strings are decoded back with the JSON reader,
 * and the log tests parse captured standard output.
 */
#include "base/codec/json_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/codec/json_reader.h"

namespace {

using Writer = std::function<uint32_t(char*, uint32_t)>;

// One call to a writer and the text it must add. The same entry is run at many buffer sizes, so
// write takes only the buffer and its size and fixes the other arguments itself.
struct MemberCase {
  const char* name;
  Writer write;
  const char* expected;  // appended after "{"
};

// The rows go for the edges of each format: INT32_MIN as the longest 32-bit integer, a double cut
// to six significant digits (123456789.0 becomes 1.23457e+08), a null string written as the bare
// word null, and a null key that leaves out the name and colon. A true last argument asks for a
// leading comma, so those rows expect text that starts with one.
std::vector<MemberCase> member_cases() {
  return {
      {"raw", [](char* b, uint32_t s) { return Zvutil_Json_AddRaw(b, s, "r", "[1,2]", false); },
       R"("r":[1,2])"},
      {"raw comma", [](char* b, uint32_t s) { return Zvutil_Json_AddRaw(b, s, "r", "{}", true); },
       R"(,"r":{})"},
      {"int", [](char* b, uint32_t s) { return Zvutil_Json_AddInt(b, s, "i", INT32_MIN, false); },
       R"("i":-2147483648)"},
      {"uint", [](char* b, uint32_t s) { return Zvutil_Json_AddUint(b, s, "u", 4294967295u, true); },
       R"(,"u":4294967295)"},
      {"double", [](char* b, uint32_t s) { return Zvutil_Json_AddDouble(b, s, "d", 0.1, false); },
       R"("d":0.1)"},
      {"double big", [](char* b, uint32_t s) { return Zvutil_Json_AddDouble(b, s, "d", 123456789.0, false); },
       R"("d":1.23457e+08)"},
      {"double small", [](char* b, uint32_t s) { return Zvutil_Json_AddDouble(b, s, "d", 1e-5, false); },
       R"("d":1e-05)"},
      {"double whole", [](char* b, uint32_t s) { return Zvutil_Json_AddDouble(b, s, "d", 100000.0, false); },
       R"("d":100000)"},
      {"bool", [](char* b, uint32_t s) { return Zvutil_Json_AddBool(b, s, "b", false, true); },
       R"(,"b":false)"},
      {"string", [](char* b, uint32_t s) { return Zvutil_Json_AddString(b, s, "s", "a\"b\\\n\x01", false); },
       R"("s":"a\"b\\\n\u0001")"},
      {"string null", [](char* b, uint32_t s) { return Zvutil_Json_AddString(b, s, "s", nullptr, false); },
       R"("s":null)"},
      {"array string", [](char* b, uint32_t s) { return Zvutil_Json_AddArrayString(b, s, "x\ty", true); },
       R"(,"x\ty")"},
      {"escaped", [](char* b, uint32_t s) { return Zvutil_Json_AppendEscaped(b, s, "q\"\xC3\xA9"); },
       R"(q\")" "\xC3\xA9"},
      {"open object", [](char* b, uint32_t s) { return Zvutil_Json_OpenObject(b, s, "o", true); },
       R"(,"o":{)"},
      {"open array", [](char* b, uint32_t s) { return Zvutil_Json_OpenArray(b, s, nullptr, false); },
       "["},
      {"close object", [](char* b, uint32_t s) { return Zvutil_Json_CloseObject(b, s); }, "}"},
      {"close array", [](char* b, uint32_t s) { return Zvutil_Json_CloseArray(b, s); }, "]"},
  };
}

TEST(JsonWriter, EachWriterAppendsItsMember) {
  for (const MemberCase& c : member_cases()) {
    SCOPED_TRACE(c.name);
    char buffer[128] = "{";
    // The return value counts only the characters added, not the "{" already there: "r":[1,2]
    // gives 9.
    EXPECT_EQ(c.write(buffer, sizeof buffer), std::strlen(c.expected));
    EXPECT_EQ(std::string(buffer), std::string("{") + c.expected);
  }
}

// The fit rule: appended only with room for the terminator too; otherwise unchanged and 0.
TEST(JsonWriter, EachWriterKeepsTheTextWhenTheMemberDoesNotFitWithItsTerminator) {
  for (const MemberCase& c : member_cases()) {
    SCOPED_TRACE(c.name);
    // Room for the "{", the member and the terminator. For "r":[1,2] that is 1 + 9 + 1 = 11, so
    // sizes 2 to 10 must refuse and 11 must succeed. The loop starts at 2 because "{" and its
    // terminator already take two bytes.
    const uint32_t needed = 1 + static_cast<uint32_t>(std::strlen(c.expected)) + 1;
    for (uint32_t size = 2; size < needed; ++size) {
      SCOPED_TRACE(size);
      // The '#' filling holds no zero byte, so the only terminator is the one set at index 1, and
      // the heap block is just as large as the size passed.
      std::vector<char> buffer(size, '#');
      buffer[0] = '{';
      buffer[1] = '\0';
      EXPECT_EQ(c.write(buffer.data(), size), 0u);
      EXPECT_STREQ(buffer.data(), "{");
    }
    // One byte more than the last refused size: the member's terminator now falls on the last byte
    // of the buffer.
    std::vector<char> exact(needed, '#');
    exact[0] = '{';
    exact[1] = '\0';
    EXPECT_EQ(c.write(exact.data(), needed), std::strlen(c.expected));
    EXPECT_EQ(std::string(exact.data()), std::string("{") + c.expected);
  }
}

// With no zero byte in the four there is no end to append at, so the writers must stop looking at
// the given size, return 0 and leave the bytes alone. The final comparison passes the length 4
// because the array cannot be read as a C string. AddDouble also refuses a null buffer, unlike the
// open and close calls of the next test.
TEST(JsonWriter, WritersRefuseABufferWithoutTerminator) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(Zvutil_Json_AddInt(buffer, sizeof buffer, nullptr, 1, false), 0u);
  EXPECT_EQ(Zvutil_Json_AddArrayString(buffer, sizeof buffer, "x", false), 0u);
  EXPECT_EQ(Zvutil_Json_CloseObject(buffer, sizeof buffer), 0u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(Zvutil_Json_AddDouble(nullptr, 8, "d", 1.0, false), 0u);
}

// A null buffer turns these calls into a measurement. For the three-letter key the other five
// characters are the comma, two quotes, the colon and the brace; without the comma four remain. A
// null key leaves just the bracket and the optional comma.
TEST(JsonWriter, OpenAndCloseWithNullBufferCountTheirCharacters) {
  EXPECT_EQ(Zvutil_Json_OpenObject(nullptr, 0, "key", true), 3u + 5u);
  EXPECT_EQ(Zvutil_Json_OpenObject(nullptr, 0, "key", false), 3u + 4u);
  EXPECT_EQ(Zvutil_Json_OpenArray(nullptr, 0, nullptr, true), 2u);
  EXPECT_EQ(Zvutil_Json_OpenArray(nullptr, 0, nullptr, false), 1u);
  EXPECT_EQ(Zvutil_Json_CloseObject(nullptr, 0), 1u);
  EXPECT_EQ(Zvutil_Json_CloseArray(nullptr, 0), 1u);
}

// The caller decides where commas go: false for the first entry after an opening bracket, true for
// the later ones. The null key makes AddInt write a bare array element, the 3 at the end of the
// list.
TEST(JsonWriter, BuildsANestedDocument) {
  char buffer[256] = "";
  ASSERT_GT(Zvutil_Json_OpenObject(buffer, sizeof buffer, nullptr, false), 0u);
  ASSERT_GT(Zvutil_Json_AddString(buffer, sizeof buffer, "name", "watch", false), 0u);
  ASSERT_GT(Zvutil_Json_OpenArray(buffer, sizeof buffer, "list", true), 0u);
  ASSERT_GT(Zvutil_Json_AddArrayString(buffer, sizeof buffer, "a", false), 0u);
  ASSERT_GT(Zvutil_Json_AddArrayString(buffer, sizeof buffer, "b", true), 0u);
  ASSERT_GT(Zvutil_Json_AddInt(buffer, sizeof buffer, nullptr, 3, true), 0u);
  ASSERT_GT(Zvutil_Json_CloseArray(buffer, sizeof buffer), 0u);
  ASSERT_GT(Zvutil_Json_CloseObject(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, R"({"name":"watch","list":["a","b",3]})");
}

// The appender keeps its end instead of measuring the text; at every buffer size it must
// write what the calls that measure write, member by member, and fit or refuse alike.
TEST(JsonWriter, AppenderWritesWhatTheMeasuringCallsWrite) {
  // The same append in both forms, with a refusal shown as 0 on one side and false on the other.
  // The lambdas capture nothing, which is what lets them convert to plain function pointers.
  struct Step {
    uint32_t (*measured)(char*, uint32_t);
    bool (*kept)(zv::codec::JsonAppender&);
  };
  const Step steps[] = {
      {[](char* b, uint32_t s) { return Zvutil_Json_OpenObject(b, s, nullptr, false); },
       [](zv::codec::JsonAppender& a) { return a.open_object(nullptr, false); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_AddString(b, s, "s", "a\"\xC3\xA9\x01\xFF", false); },
       [](zv::codec::JsonAppender& a) { return a.string("s", "a\"\xC3\xA9\x01\xFF", false); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_AddString(b, s, "n", nullptr, true); },
       [](zv::codec::JsonAppender& a) { return a.string("n", nullptr, true); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_OpenObject(b, s, "o", true); },
       [](zv::codec::JsonAppender& a) { return a.open_object("o", true); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_AddInt(b, s, "i", INT32_MIN, false); },
       [](zv::codec::JsonAppender& a) { return a.integer("i", INT32_MIN, false); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_AddRaw(b, s, "r", "[1,2]", true); },
       [](zv::codec::JsonAppender& a) { return a.raw("r", "[1,2]", true); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_AddRaw(b, s, "z", nullptr, true); },
       [](zv::codec::JsonAppender& a) { return a.raw("z", nullptr, true); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_CloseObject(b, s); },
       [](zv::codec::JsonAppender& a) { return a.close_object(); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_AddInt(b, s, "j", 7, true); },
       [](zv::codec::JsonAppender& a) { return a.integer("j", 7, true); }},
      {[](char* b, uint32_t s) { return Zvutil_Json_CloseObject(b, s); },
       [](zv::codec::JsonAppender& a) { return a.close_object(); }},
  };
  // A refused step does not end the run, so shorter steps after it are still tried. At size 3 the
  // "{" fits, the members do not, and the first closing brace completes "{}" with its terminator
  // in the last byte. Size 1 has room for a terminator only.
  for (uint32_t size = 1; size <= 72; ++size) {
    SCOPED_TRACE(size);
    std::vector<char> measured(size, '#');
    measured[0] = '\0';
    // Unlike measured, this buffer gets no terminator from the test. The appender has to make it
    // an empty text itself, or the comparison after a refused first step would fail.
    std::vector<char> kept(size, '#');
    zv::codec::JsonAppender appender(kept.data(), size);
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(i);
      const bool fitted = steps[i].measured(measured.data(), size) != 0;
      EXPECT_EQ(steps[i].kept(appender), fitted);
      EXPECT_STREQ(kept.data(), measured.data());
      // The length kept by the appender must be right after refused steps as well as fitted ones,
      // because the next append starts from it.
      EXPECT_EQ(appender.length(), std::strlen(measured.data()));
    }
  }
  // Cut back: the text ends there and appending goes on from it.
  char buffer[32];
  zv::codec::JsonAppender appender(buffer, sizeof buffer);
  ASSERT_TRUE(appender.open_object(nullptr, false));
  // Here before is 1, just after the "{". Adding "a":1 brings the length to 6, the cut takes it
  // back to 1, and "b":2 with the closing brace then ends at 7. The second member passes no comma
  // because the object is empty again after the cut.
  const uint32_t before = appender.length();
  ASSERT_TRUE(appender.integer("a", 1, false));
  appender.cut(before);
  ASSERT_TRUE(appender.integer("b", 2, false));
  ASSERT_TRUE(appender.close_object());
  EXPECT_STREQ(buffer, R"({"b":2})");
  EXPECT_EQ(appender.length(), 7u);
}

// A result below room is the length written, with a terminator behind it; a result equal to room
// means the text did not fit. Quoted abc takes 5 characters, so room 6 gives 5 and a terminator,
// while room 5 also gives 5 but as an overflow. Escapes and replacement characters are written
// whole or left out.
TEST(JsonWriter, EscapeStringTable) {
  struct Case {
    const char* text;
    bool quote;
    uint32_t room;
    std::string expected;  // the characters written
    uint32_t result;
  };
  const Case cases[] = {
      {"a\tb\x01", false, 32, "a\\tb\\u0001", 10},
      // A byte that starts no well-formed UTF-8 character becomes U+FFFD: a peer gets text.
      {"\x1b\x7f\xff", true, 32, "\"\\u001b\x7f\xEF\xBF\xBD\"", 12},
      {"\xFF\xFEn", false, 32, "\xEF\xBF\xBD\xEF\xBF\xBDn", 7},
      {"name cut \xC3", false, 32, "name cut \xEF\xBF\xBD", 12},
      {"\xC3(", false, 32, "\xEF\xBF\xBD(", 4},
      {"\xC0\xAF", false, 32, "\xEF\xBF\xBD\xEF\xBF\xBD", 6},         // overlong
      {"\xED\xA0\x80", false, 32, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 9},  // surrogate
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false, 32, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9},
      {"a\xFF", false, 3, "a", 3},       // the replacement does not fit whole
      {"\b\f\n\r\"\\/", false, 32, "\\b\\f\\n\\r\\\"\\\\/", 13},
      {"abc", true, 5, "\"abc\"", 5},    // no room for the NUL: overflow
      {"abc", true, 6, "\"abc\"", 5},
      {"a\n", false, 2, "a", 2},         // \n does not fit whole
      {"abc", false, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    const uint32_t result = Zvutil_Json_EscapeString(buffer, c.room, c.text, c.quote);
    EXPECT_EQ(result, c.result);
    // Compared by explicit length, since the overflow rows leave no terminator to stop at.
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    // On overflow result equals room, so buffer[result] would lie outside the space the call was
    // given.
    if (result < c.room) {
      EXPECT_EQ(buffer[result], '\0');
    }
  }
}

// Decodes the last JSON string of `text` (from its opening quote) with the reader.
std::string last_string(const std::string& text, size_t from) {
  // An escape takes two or six characters and decodes to fewer bytes, so the source size plus a
  // terminator is enough for the strings passed here.
  std::vector<char> decoded(text.size() + 1);
  const int32_t status = Zvutil_Json_GetValue(text.c_str() + from, nullptr, -1, decoded.data(),
                                              static_cast<uint32_t>(decoded.size()));
  EXPECT_EQ(status, 0) << text;
  return decoded.data();
}

TEST(JsonWriter, TruncatedArrayStringAlwaysClosesAValidString) {
  // Each text puts something that must not be split under the moving cut: backslash pairs, control
  // characters that grow when escaped, and characters of two to four bytes. A cut inside a
  // backslash pair would leave a lone backslash that swallows the closing quote.
  const std::string texts[] = {
      "plain text that is long enough to be cut",
      R"(back\slashes\\and\"quotes"everywhere\)",
      "controls\x01\x02\x1f and tabs\t\t\t",
      "utf8 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 mixed",
  };
  // Bytes that start no character are written as U+FFFD, cut or not.
  for (uint32_t size = 6; size < 40; ++size) {
    SCOPED_TRACE(size);
    std::vector<char> buffer(size, '#');
    buffer[0] = '\0';
    // The literal is split before cd because a hex escape takes in every hex digit that follows,
    // and c and d are such digits.
    ASSERT_GT(Zvutil_Json_AddArrayStringTruncated(buffer.data(), size, "ab\xFF\xC3" "cd\xE2\x82", false),
              0u);
    const std::string written(buffer.data());
    const std::string decoded = last_string(written, 0);
    // Passes when decoded is a prefix of the full replaced text, so a cut may fall between
    // replacement characters but not inside one.
    EXPECT_EQ(std::string("ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd\xEF\xBF\xBD\xEF\xBF\xBD").compare(0, decoded.size(), decoded), 0)
        << decoded;
  }
  for (const std::string& text : texts) {
    // Size 4 is the smallest that can succeed: "[", two quotes and the terminator.
    for (uint32_t size = 4; size < 80; ++size) {
      SCOPED_TRACE(testing::Message() << text << " size " << size);
      std::vector<char> buffer(size, '#');
      std::strcpy(buffer.data(), "[");
      const uint32_t result =
          Zvutil_Json_AddArrayStringTruncated(buffer.data(), size, text.c_str(), false);
      const std::string written(buffer.data());
      ASSERT_LT(written.size(), size);
      ASSERT_GE(written.size(), 3u);
      EXPECT_EQ(written.back(), '"');
      const std::string decoded = last_string(written, 1);
      EXPECT_EQ(text.compare(0, decoded.size(), decoded), 0) << "not a prefix: " << decoded;
      // The two outcomes return different things. The first text has 40 characters, so written
      // whole it returns 42 although the buffer then holds 43; at size 4 just the empty string
      // fits and the result is 3, the full length with the "[". These texts are valid UTF-8, so
      // equal sizes do mean nothing was cut.
      if (decoded.size() == text.size()) {
        EXPECT_EQ(result, written.size() - 1);  // appended whole: the characters appended
      } else {
        EXPECT_EQ(result, written.size());  // cut: the new length
      }
    }
  }
  // Not even "" fits after the text: nothing changes.
  char tiny[3] = "[";
  // The empty string would need 4 bytes here, one more than tiny has.
  EXPECT_EQ(Zvutil_Json_AddArrayStringTruncated(tiny, sizeof tiny, "abc", false), 0u);
  EXPECT_STREQ(tiny, "[");
}

TEST(JsonWriter, LogPrintsOneMemberPerLine) {
  testing::internal::CaptureStdout();
  Zvutil_Json_Log(R"({"a":1,"b":[2,"x,]"]})");
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  // The second pair of brackets may hold anything; the group captures the rest of the line up to
  // its carriage return.
  const std::regex line(R"(\[D\]\[[^\]]*\]\[\] ([^\r]*)\r\n)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    lines.push_back((*it)[1]);
  }
  // Each nesting level indents by one space, and a comma stays on the line of the member it
  // follows. The comma and bracket inside "x,]" must not start a new line, which shows that string
  // contents are skipped.
  EXPECT_EQ(lines, (std::vector<std::string>{"{", " \"a\":1,", " \"b\":[", "  2,", "  \"x,]\"",
                                             " ]", "}"}));
}

TEST(JsonWriter, LogCutsLongRuns) {
  testing::internal::CaptureStdout();
  Zvutil_Json_Log(std::string(450, 'z').c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::regex line(R"(\[D\]\[[^\]]*\]\[\] (z*)\r\n)");
  std::vector<size_t> lengths;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    lengths.push_back((*it)[1].length());
  }
  // A run with no place to break is split after 199 characters, and the pieces add up to the
  // input: 199 + 199 + 52 = 450.
  EXPECT_EQ(lengths, (std::vector<size_t>{199, 199, 52}));
}

}  // namespace
