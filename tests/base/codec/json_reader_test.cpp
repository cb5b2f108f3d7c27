#include "base/codec/json_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct ValueCase {
  const char* text;
  const char* key;
  int32_t index;
  int32_t status;
  std::string copied;  // when status is 0
};

void expect_get_value(const ValueCase& c) {
  SCOPED_TRACE(testing::Message() << c.text << " key " << (c.key ? c.key : "(null)")
                                  << " index " << c.index);
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Zvutil_Json_GetValue(c.text, c.key, c.index, buffer, sizeof buffer), c.status);
  if (c.status == 0) {
    EXPECT_EQ(std::string(buffer), c.copied);
  }
}

TEST(JsonReader, GetValueTable) {
  const ValueCase cases[] = {
      // The string value "b" is not a key: no colon follows it.
      {R"({"a":"b","b":1})", "b", -1, 0, "1"},
      // A key inside a longer key does not count.
      {R"({"abc":1})", "b", -1, kzv_json_key_absent, ""},
      {R"({"xab":1,"ab":2})", "ab", -1, 0, "2"},
      {R"({"a" :  5 })", "a", -1, 0, "5"},
      // Element indexes.
      {R"({"a":5})", "a", 0, 0, "5"},
      // A value that is not an array has no element past 0, so a walk over it ends.
      {R"({"a":5})", "a", 1, kzv_json_index_past_end, ""},
      {R"({"a":"none"})", "a", 1, kzv_json_index_past_end, ""},
      {R"({"a":{"b":[1,2]}})", "a", 1, kzv_json_index_past_end, ""},
      {R"({"a":null})", "a", 7, kzv_json_index_past_end, ""},
      {"true", nullptr, 1, kzv_json_index_past_end, ""},
      {"[1,2]", nullptr, 2, kzv_json_index_past_end, ""},
      {"[1,[2,3]]", nullptr, 1, 0, "[2,3]"},
      {"[]", nullptr, 0, 0, ""},
      {"[1,]", nullptr, 1, 0, ""},
      {R"(["a,]", {"b":"]"}, 3])", nullptr, 2, 0, "3"},
      {R"({"k":[ "x" , "y" ]})", "k", 1, 0, "y"},
      // Strings.
      {R"({"s":"\u00e9"})", "s", -1, 0, "\xC3\xA9"},
      {R"({"s":"\ud83d\ude00"})", "s", -1, 0, "\xF0\x9F\x98\x80"},
      {R"({"s":"\ud83d x"})", "s", -1, kzv_json_malformed, ""},
      {R"({"s":"\ud83d\u0041"})", "s", -1, kzv_json_malformed, ""},
      // A lone low surrogate has no UTF-8 form: the replacement character stands for it.
      {R"({"s":"\udc00"})", "s", -1, 0, "\xEF\xBF\xBD"},
      {R"({"s":"a\udfffb\udc00\udc00"})", "s", -1, 0, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"({"s":"\u00zA"})", "s", -1, 0, "\n"},           // a non-hex digit counts as 0
      {R"({"s":"a\/b\"c\\d\n\t\b\f\r"})", "s", -1, 0, "a/b\"c\\d\n\t\b\f\r"},
      {R"({"s":"\a"})", "s", -1, 0, "a"},
      {"{\"s\":\"\\\x01\"}", "s", -1, kzv_json_malformed, ""},
      {"{\"s\":\"\\\xC3\xA9\"}", "s", -1, kzv_json_malformed, ""},
      {"{\"s\":\"raw \x01 and \xC3\xA9\"}", "s", -1, 0, "raw \x01 and \xC3\xA9"},
      {R"({"s":"open)", "s", -1, kzv_json_malformed, ""},
      // Numbers and words are copied as written.
      {R"({"n":-12})", "n", -1, 0, "-12"},
      {R"({"n":+3})", "n", -1, 0, "+3"},
      {R"({"n":0.25})", "n", -1, 0, "0.25"},
      {R"({"n":1.2.3})", "n", -1, 0, "1.2.3"},
      {R"({"n":1e5})", "n", -1, 0, "1e5"},
      {R"({"n":-1.0e+28})", "n", -1, 0, "-1.0e+28"},
      {R"({"n":2E-7 })", "n", -1, 0, "2E-7"},
      {R"({"n":12x})", "n", -1, kzv_json_malformed, ""},
      {"[true  ,1]", nullptr, 0, 0, "true"},
      {R"({"t":truex})", "t", -1, kzv_json_malformed, ""},
      {R"({"t":null})", "t", -1, 0, "null"},
      // Objects end at their own closing brace: braces inside strings do not count.
      {R"({"o":{"a":"}"},"z":1})", "o", -1, 0, R"({"a":"}"})"},
      {R"({"o":{"a":"\"}"}})", "o", -1, 0, R"({"a":"\"}"})"},
      {R"({"o":{"a":1)", "o", -1, kzv_json_malformed, ""},
      {"", nullptr, -1, kzv_json_malformed, ""},
      {"   ", nullptr, -1, kzv_json_malformed, ""},
      {R"({"a":1})", "b", -1, kzv_json_key_absent, ""},
      {R"({"a":)", "a", -1, kzv_json_malformed, ""},
  };
  for (const ValueCase& c : cases) expect_get_value(c);
}

TEST(JsonReader, CopyThatDoesNotFitIsCutOrRefused) {
  // A string keeps the terminated prefix that fits.
  char small[4];
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"s":"abcdef"})", "s", -1, small, sizeof small),
            kzv_json_bad_argument);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"s":"abc"})", "s", -1, small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  // An escape that needs more room than is left.
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"s":"ab\u00e9"})", "s", -1, small, sizeof small),
            kzv_json_bad_argument);
  EXPECT_STREQ(small, "ab");
  // Objects, arrays and numbers are written whole or not at all.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"o":[1,2]})", "o", -1, small, sizeof small),
            kzv_json_bad_argument);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"n":1234})", "n", -1, small, sizeof small),
            kzv_json_bad_argument);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"n":123})", "n", -1, small, sizeof small), 0);
  EXPECT_STREQ(small, "123");
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"n":1})", "n", -1, nullptr, 4), kzv_json_bad_argument);
  EXPECT_EQ(Zvutil_Json_GetValue(R"({"n":1})", "n", -1, small, 0), kzv_json_bad_argument);
}

// The scans read whole 16-byte blocks: containers are matched and keys found alike wherever
// the text starts in a block, whatever the bytes around it in the buffer hold.
TEST(JsonReader, ScansGiveTheSameAtEveryAlignment) {
  struct ContainerCase {
    std::string value;
    std::string tail;
    int32_t status;
  };
  const ContainerCase containers[] = {
      {R"({"a":"}"})", R"(,"b":1})", kzv_json_ok},
      {R"({"a":"\"}\\"})", ",1]", kzv_json_ok},
      {R"({"k":"\\\\\\\"]"})", "]", kzv_json_ok},
      {R"([[1,2],{"x":"]"},"[\"",[]])", "]", kzv_json_ok},
      {R"({"a":[{"b":"}}}"}],"c":"\u005d\\"})", "}", kzv_json_ok},
      {"{\"a\":\"\\", "", kzv_json_malformed},  // the text ends after a backslash
      {R"({"a":"open)", "", kzv_json_malformed},
      {R"({"a":{"b":1})", "", kzv_json_malformed},
  };
  // Bytes that would end a scan if it looked before the text's start or past its end.
  const std::string noise = R"("\{}[]"x":9,)";
  alignas(64) char buffer[256];
  for (size_t start = 0; start < 16; ++start) {
    for (const ContainerCase& c : containers) {
      SCOPED_TRACE(testing::Message() << c.value << c.tail << " at " << start);
      for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = noise[i % noise.size()];
      const std::string text = c.value + c.tail;
      std::memcpy(buffer + start, text.c_str(), text.size() + 1);
      char copy[64];
      uint32_t consumed = 0;
      ASSERT_EQ(zv::codec::json_copy_value(buffer + start, copy, sizeof copy, &consumed, nullptr),
                c.status);
      if (c.status == kzv_json_ok) {
        EXPECT_EQ(std::string(copy), c.value);
        EXPECT_EQ(consumed, c.value.size());
      }
    }
    // The first `"x"` is a value, not a key; the noise before the text holds `"x":9`.
    for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = noise[i % noise.size()];
    const std::string text = R"({"ab":"x","x\"":1,"xx":2,"x" : 5})";
    std::memcpy(buffer + start, text.c_str(), text.size() + 1);
    char value[8];
    EXPECT_EQ(Zvutil_Json_GetValue(buffer + start, "x", -1, value, sizeof value), kzv_json_ok);
    EXPECT_EQ(std::string(value), "5") << "at " << start;
    EXPECT_EQ(Zvutil_Json_GetValue(buffer + start, "y", -1, value, sizeof value),
              kzv_json_key_absent);
  }
}

TEST(JsonReader, FindValuePointsIntoTheText) {
  const char* text = R"({"a": [10, 20]})";
  const char* value = nullptr;
  EXPECT_EQ(Zvutil_Json_FindValue(text, "a", 1, &value), 0);
  EXPECT_EQ(value, std::strstr(text, "20"));
  EXPECT_EQ(Zvutil_Json_FindValue(text, "a", -1, nullptr), kzv_json_bad_argument);
  EXPECT_EQ(Zvutil_Json_FindValue(text, nullptr, -1, &value), 0);
  EXPECT_EQ(value, text);
}

// The member reader of JSON-RPC: only the outermost object's members.
TEST(JsonReader, GetMemberReadsOnlyTopLevelMembers) {
  struct Case {
    const char* text;
    const char* key;
    int32_t index;
    int32_t status;
    const char* copied;
  };
  const Case cases[] = {
      {R"({"params":{"id":5},"id":"abc"})", "id", 0, 0, "abc"},
      {R"({"x":{"id":1},"id":2})", "id", 0, 0, "2"},
      {R"({"params":{"id":5}})", "id", 0, kzv_json_key_absent, ""},
      {R"({"a":"\"id\":3","id":4})", "id", 0, 0, "4"},
      {R"({"a":["}",{"id":1}],"id":4})", "id", 0, 0, "4"},
      {"{\n\t\"a\" :\r 1 ,\n \"b\" : [7, 8]\n}", "b", 1, 0, "8"},
      {R"({"b":[7]})", "b", 3, kzv_json_index_past_end, ""},
      {R"({"b":"none"})", "b", 1, kzv_json_index_past_end, ""},
      {R"({"b":[7]})", nullptr, -1, 0, R"({"b":[7]})"},
      {R"([{"id":1}])", "id", 0, kzv_json_key_absent, ""},
      {"7", "id", 0, kzv_json_key_absent, ""},
      {"", "id", 0, kzv_json_malformed, ""},
      {R"({"a" 1,"id":2})", "id", 0, kzv_json_malformed, ""},
      {R"({"a":1 "id":2})", "id", 0, kzv_json_malformed, ""},
      {R"({"a":"x)", "id", 0, kzv_json_malformed, ""},
      {R"({a:1})", "a", 0, kzv_json_malformed, ""},
      {R"({"a":1})", "a", 0, 0, "1"},
      {R"({"a\"b":1})", "a\\\"b", 0, 0, "1"},  // raw key bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " key " << (c.key ? c.key : "(null)"));
    char buffer[64];
    uint32_t length = 12345;
    EXPECT_EQ(Zvutil_Json_GetMember(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.key,
                                    c.index, buffer, sizeof buffer, &length),
              c.status);
    if (c.status == 0) {
      EXPECT_STREQ(buffer, c.copied);
      EXPECT_EQ(length, std::strlen(c.copied));
    }
  }
}

// The one-pass member index answers every look-up as the member search does: the same status
// and the same bytes, for well-formed and broken texts, repeated keys, members past the
// index's capacity and element indexes on arrays, objects and scalars.
TEST(JsonReader, ObjectMembersAnswerAsGetMember) {
  std::string many = "{";
  for (int i = 0; i < 20; ++i) many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += R"("m3":"again","last":[1,2]})";
  const std::string texts[] = {
      R"({"jsonrpc":"2.0","method":"sensor.update","params":{"sensor":"x","readings":[{"x":1}]},"id":17})",
      R"( { "a" : [ 1 , {"b":2} ] , "b" : {"c":[3]} , "s":"q\"}" , "n":null, "t" : true } )",
      R"({"a":1,"a":2})",
      R"({"a":{"b":1},"c":"\u00e9\ud83d\ude00"})",
      R"({"id":[1,2],"x":{}})",
      R"({"a":1 "b":2})",
      R"({"a":1,"b":[1,2)",
      R"({"a":"unterminated)",
      R"({"a":)",
      R"({"a" 1})",
      R"({a:1})",
      R"([1,2,3])",
      R"("text")",
      "",
      "   ",
      "{}",
      R"({"a":1,})",
      R"({"esc\"k":5,"k":6})",
      // Strings that just fit the small buffer, just do not, and hold escapes.
      R"({"a":"abc","b":"abcd","c":"a\\b","s":"","t":"\u0041","n":"a\"b"})",
      many,
  };
  const char* keys[] = {nullptr, "a", "b", "c", "s", "n", "t", "id", "x", "jsonrpc", "method",
                        "params", "k", "esc\\\"k", "m0", "m3", "m15", "m16", "m19", "last",
                        "absent", ""};
  for (const std::string& text : texts) {
    const zv::codec::JsonObjectMembers members(text.c_str());
    const auto length = static_cast<uint32_t>(text.size());
    for (const char* key : keys) {
      for (const int32_t index : {-1, 0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << text << " key " << (key ? key : "(null)") << " index "
                                        << index);
        const zv::codec::JsonFound expected = zv::codec::json_find_member(text.c_str(), key, index);
        const zv::codec::JsonFound found = members.find(key, index);
        EXPECT_EQ(found.status, expected.status);
        EXPECT_EQ(found.value, expected.value);
        for (const uint32_t size : {64u, 4u}) {
          std::string want(size, 'x');
          std::string got(size, 'x');
          uint32_t want_length = 99;
          uint32_t got_length = 99;
          const int32_t want_status = Zvutil_Json_GetMember(text.c_str(), length, key, index,
                                                            want.data(), size, &want_length);
          const int32_t got_status =
              members.get(length, key, index, got.data(), size, &got_length);
          EXPECT_EQ(got_status, want_status) << "size " << size;
          EXPECT_EQ(got, want) << "size " << size;
          EXPECT_EQ(got_length, want_length) << "size " << size;
        }
      }
    }
    // The terminator must sit at the stated length, as for GetMember.
    if (!text.empty()) {
      char buffer[8];
      EXPECT_EQ(members.get(length - 1, "a", -1, buffer, sizeof buffer, nullptr),
                Zvutil_Json_GetMember(text.c_str(), length - 1, "a", -1, buffer, sizeof buffer,
                                      nullptr));
    }
  }
}

TEST(JsonReader, GetMemberKeepsCodeWithBracketsInStringsIntact) {
  const char* text =
      R"j({"jsonrpc":"2.0","method":"eval","params":{"code":"console.log(\"}\")"},"id":9})j";
  char buffer[128];
  uint32_t length = 0;
  ASSERT_EQ(Zvutil_Json_GetMember(text, static_cast<uint32_t>(std::strlen(text)), "params", -1,
                                  buffer, sizeof buffer, &length),
            0);
  EXPECT_STREQ(buffer, R"j({"code":"console.log(\"}\")"})j");
  char code[32];
  ASSERT_EQ(Zvutil_Json_GetMember(buffer, length, "code", 0, code, sizeof code, &length), 0);
  EXPECT_STREQ(code, "console.log(\"}\")");
}

TEST(JsonReader, GetMemberNeedsTheTerminatorAtTheStatedLength) {
  const char text[] = R"({"a":1}xx)";
  char buffer[8];
  EXPECT_EQ(Zvutil_Json_GetMember(text, 7, "a", 0, buffer, sizeof buffer, nullptr),
            kzv_json_not_terminated);
  EXPECT_EQ(Zvutil_Json_GetMember(text, 9, "a", 0, buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(Zvutil_Json_GetMember(text, 9, "a", 0, nullptr, 8, nullptr), kzv_json_bad_argument);
}

TEST(JsonReader, GetKeyAtNamesTheOutermostMembers) {
  const char* text = R"({"a":1,"b":{"c":2},"d":[{"e":3}],"f\"g":"h:i"})";
  const char* expected[] = {"a", "b", "d", "f\\\"g"};
  for (uint32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    char buffer[16];
    EXPECT_EQ(Zvutil_Json_GetKeyAt(text, n, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, expected[n]);
  }
  char buffer[4];
  EXPECT_EQ(Zvutil_Json_GetKeyAt(text, 4, buffer, sizeof buffer), kzv_json_index_past_end);
  EXPECT_EQ(Zvutil_Json_GetKeyAt(R"({"abcdef":1})", 0, buffer, sizeof buffer),
            kzv_json_bad_argument);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(Zvutil_Json_GetKeyAt(R"({"a":1})", 0, buffer, 0), kzv_json_bad_argument);
  EXPECT_EQ(Zvutil_Json_GetKeyAt("{:1}", 0, buffer, sizeof buffer), kzv_json_malformed);
  EXPECT_EQ(Zvutil_Json_GetKeyAt(R"(}{"a":1})", 0, buffer, sizeof buffer), kzv_json_malformed);
  EXPECT_EQ(Zvutil_Json_GetKeyAt(R"([{"a":1}])", 0, buffer, sizeof buffer),
            kzv_json_index_past_end);
  EXPECT_EQ(Zvutil_Json_GetKeyAt(R"({"ab)", 0, buffer, sizeof buffer), kzv_json_index_past_end);
}

// A source that hands out a text in pieces of at most `chunk` bytes.
struct Source {
  std::string text;
  size_t at = 0;
  size_t chunk = 1 << 20;
};

int32_t fill_from(char* destination, uint32_t room, void* context) {
  auto* source = static_cast<Source*>(context);
  size_t n = std::min<size_t>({room, source->chunk, source->text.size() - source->at});
  std::memcpy(destination, source->text.data() + source->at, n);
  source->at += n;
  return static_cast<int32_t>(n);
}

struct Visited {
  std::vector<std::string> elements;
  size_t stop_after = SIZE_MAX;
};

bool collect(const char* element, void* context) {
  auto* visited = static_cast<Visited*>(context);
  visited->elements.emplace_back(element);
  return visited->elements.size() < visited->stop_after;
}

// Streams the array that follows the first '[' of `text` through a window of window_size.
int32_t stream(const std::string& text, uint32_t window_size, Visited& visited,
               size_t chunk = 1 << 20) {
  Source source{text, 0, chunk};
  std::vector<char> window(window_size + 1);
  // Read up to the array's opening bracket and find its first element.
  int32_t got = 0;
  while (got == 0 || std::memchr(window.data(), '[', static_cast<size_t>(got)) == nullptr) {
    const int32_t more = fill_from(window.data() + got, (window_size & ~1u) - got, &source);
    if (more <= 0) break;
    got += more;
  }
  window[static_cast<size_t>(got)] = '\0';
  const char* open = std::strchr(window.data(), '[');
  EXPECT_NE(open, nullptr);
  char element[24];
  return Zvutil_Json_StreamArray(window.data(), window_size, static_cast<uint32_t>(got), element,
                                 sizeof element, static_cast<uint32_t>(open + 1 - window.data()),
                                 fill_from, &source, collect, &visited);
}

TEST(JsonReader, StreamArrayWalksAnArrayLongerThanTheWindow) {
  std::string text = R"({"delete": [)";
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back("/p/" + std::to_string(i * 7919));
    text += (i ? ",\n  \"" : "\"") + paths.back() + "\"";
  }
  text += "]}";
  for (uint32_t window : {32u, 33u, 64u, 4096u}) {
    for (size_t chunk : {size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " chunk " << chunk);
      Visited visited;
      EXPECT_EQ(stream(text, window, visited, chunk), 0);
      EXPECT_EQ(visited.elements, paths);
    }
  }
}

TEST(JsonReader, StreamArrayReadsNumbersCutAtTheWindowEndWhole) {
  std::string text = "[";
  std::vector<std::string> numbers;
  for (int i = 0; i < 30; ++i) {
    numbers.push_back(std::to_string(1000003 * i));
    text += (i ? "," : "") + numbers.back();
  }
  text += "]";
  Visited visited;
  EXPECT_EQ(stream(text, 20, visited), 0);
  EXPECT_EQ(visited.elements, numbers);
}

TEST(JsonReader, StreamArrayStopsWhereAsked) {
  Visited visited;
  visited.stop_after = 2;
  EXPECT_EQ(stream(R"(["a","b","c"])", 64, visited), 0);
  EXPECT_EQ(visited.elements, (std::vector<std::string>{"a", "b"}));

  Visited empty;
  EXPECT_EQ(stream("[]", 64, empty), 0);
  EXPECT_TRUE(empty.elements.empty());
}

TEST(JsonReader, StreamArrayFailures) {
  // An element longer than half the window cannot be completed.
  Visited visited;
  EXPECT_EQ(stream(R"(["aaaaaaaaaaaaaaaaaaaaa"])", 16, visited), kzv_json_malformed);
  // The source ends before the array does.
  Visited cut;
  EXPECT_EQ(stream(R"(["a","b")", 64, cut), kzv_json_malformed);
  EXPECT_EQ(cut.elements, (std::vector<std::string>{"a", "b"}));
  // An element larger than the element buffer.
  Visited large;
  EXPECT_EQ(stream(R"(["0123456789012345678901234567"])", 128, large), kzv_json_bad_argument);
}

// The cursor hands out, in one pass, the elements that reading by index gives one by one.
TEST(JsonReader, ArrayCursorGivesEachElementThatIndexingGives) {
  const char* texts[] = {
      "[]",
      "[1,]",
      "[,1]",
      R"( [ "a,]" , {"b":"]"}, [2,[3]], true ,-4.5 ] )",
      R"(["x\"y", "\u00e9"])",
      "[1 x,2]",
      R"(["a" "b",{} {},3])",
      "[1",
      "[[1,2}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    zv::codec::JsonArrayCursor cursor(text);
    EXPECT_TRUE(cursor.is_array());
    for (int32_t index = 0; index < 8; ++index) {
      char by_index[64] = {};
      char by_cursor[64] = {};
      const int32_t expected = Zvutil_Json_GetValue(text, nullptr, index, by_index, sizeof by_index);
      ASSERT_EQ(cursor.next(by_cursor, sizeof by_cursor), expected) << "element " << index;
      if (expected == 0) {
        EXPECT_STREQ(by_cursor, by_index);
      }
    }
  }
}

TEST(JsonReader, ArrayCursorOverAValueThatIsNotAnArrayHasNoElements) {
  for (const char* text : {R"({"a":[1]})", R"("[1]")", "5", "null", ""}) {
    SCOPED_TRACE(text);
    zv::codec::JsonArrayCursor cursor(text);
    EXPECT_FALSE(cursor.is_array());
    char buffer[16];
    EXPECT_EQ(cursor.next(buffer, sizeof buffer), kzv_json_malformed);
  }
  // An element that does not fit is passed over like reading it by index.
  zv::codec::JsonArrayCursor cursor(R"(["too long for the buffer", 2])");
  char small[4];
  EXPECT_EQ(cursor.next(small, sizeof small), kzv_json_bad_argument);
  EXPECT_EQ(cursor.next(small, sizeof small), 0);
  EXPECT_STREQ(small, "2");
  EXPECT_EQ(cursor.next(small, sizeof small), kzv_json_index_past_end);
}

}  // namespace

// The key search tries only the quotes its key's first byte follows: at every alignment, for
// keys that are empty, begin with a quote or stand at a block's last byte, it finds what a
// byte-by-byte search finds.
TEST(JsonReader, KeySearchAgreesWithAPlainSearchAtEveryAlignment) {
  const auto plain_search = [](const char* text, const std::string& key) -> const char* {
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p != '"' || std::strncmp(p + 1, key.c_str(), key.size()) != 0 ||
          p[1 + key.size()] != '"') {
        continue;
      }
      const char* after = p + key.size() + 2;
      while (*after == ' ') ++after;
      if (*after == ':') return after + 1;
    }
    return nullptr;
  };
  const std::string text =
      R"({"a":"b","":1,"\"b":2, "bb"  :3,"aaaaaaaaaaaaaa":{"b" :4},"\"":5,"b")";
  alignas(64) char buffer[256];
  for (size_t start = 0; start < 16; ++start) {
    std::memset(buffer, '"', sizeof buffer);  // quotes all around the text
    std::memcpy(buffer + start, text.c_str(), text.size() + 1);
    for (const std::string key : {"a", "b", "", "\"b", "bb", "aaaaaaaaaaaaaa", "\"", "c"}) {
      SCOPED_TRACE(testing::Message() << "key " << key << " at " << start);
      const char* expected = plain_search(buffer + start, key);
      const zv::codec::JsonFound found = zv::codec::json_find_value(buffer + start, key.c_str(), -1);
      if (expected == nullptr) {
        EXPECT_EQ(found.status, kzv_json_key_absent);
      } else {
        ASSERT_EQ(found.status, kzv_json_ok);
        while (*expected == ' ') ++expected;
        EXPECT_EQ(found.value, expected);
      }
    }
  }
}

// Containers are stepped over in blocks, strings found from their quotes where a block holds
// no backslash: on random texts, at every alignment, the value's end is where a byte-by-byte
// bracket match puts it.
TEST(JsonReader, ContainerEndsAgreeWithAPlainBracketMatch) {
  const auto plain_end = [](const char* p) -> const char* {
    const char open = *p;
    const char close = open == '{' ? '}' : ']';
    int depth = 0;
    bool in_string = false;
    for (;; ++p) {
      const char c = *p;
      if (c == '\0') return nullptr;
      if (in_string) {
        if (c == '\\') {
          if (*++p == '\0') return nullptr;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == open) {
        ++depth;
      } else if (c == close && --depth == 0) {
        return p + 1;
      }
    }
  };
  const char* pieces[] = {"{", "}", "[", "]", "\"", "\\", "\\\"", "\"}\"", "\"]\"", "a", ",",
                          ":", "\"abcdefghijklmnopq\"", "        "};
  std::mt19937 random(30);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  alignas(64) char buffer[512];
  for (int i = 0; i < 4000; ++i) {
    std::string text = i % 2 ? "{" : "[";
    for (int n = 0; n < 24; ++n) text += pieces[pick(random)];
    const size_t start = static_cast<size_t>(i) % 16;
    std::memset(buffer, '"', sizeof buffer);
    std::memcpy(buffer + start, text.c_str(), text.size() + 1);
    SCOPED_TRACE(testing::Message() << text << " at " << start);
    const char* expected = plain_end(buffer + start);
    char copy[512];
    uint32_t consumed = 0;
    const int32_t status =
        zv::codec::json_copy_value(buffer + start, copy, sizeof copy, &consumed, nullptr);
    if (expected == nullptr) {
      EXPECT_EQ(status, kzv_json_malformed);
    } else {
      ASSERT_EQ(status, kzv_json_ok);
      EXPECT_EQ(buffer + start + consumed, expected);
    }
  }
}

// Random texts near JSON: values built from names, strings and words that resemble each
// other, odd whitespace, escapes, and then bytes cut or changed. Many are plain enough to be
// indexed; the others must be refused rather than misread.
std::string random_json_text(std::mt19937& random) {
  const char* names[] = {"a", "b", "ab", "id", "x", ""};
  // Now and then a longer name of a key's length differing in one byte: at the start, within
  // and at the end of the words names are compared by.
  const char* long_names[] = {"abcd", "abce", "xbcd", "sensXr", "Xensor", "sensor",
                              "timestamp", "timestamq", "Timestamp", "abcdefghijklmnopq",
                              "abcdefghXjklmnopq", "abcdefghiXklmnopq", "abcdefghijklmnopX"};
  const char* strings[] = {"a", "x", ":", "a\" : 1", "}", "ab", "id", "{\"x"};
  // Rare, as each makes the whole text one the index refuses.
  const char* rare[] = {"\\u0041", "\\\"", "\v", "\f"};
  const char* words[] = {"1", "-2.5", "true", "null", "1e5", "+3", "12x", "abc", "0.981"};
  const char* spaces[] = {"", "", "", " ", "\t", "\n", "\r"};
  const auto pick = [&random](const auto& list) {
    return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)];
  };
  std::string text;
  const auto space = [&]() {
    text += std::uniform_int_distribution<int>(0, 200)(random) == 0 ? pick(rare) : pick(spaces);
  };
  const std::function<void(int)> value = [&](int depth) {
    space();
    const int kind = std::uniform_int_distribution<int>(0, depth > 3 ? 1 : 3)(random);
    if (kind == 0) {
      text += pick(words);
    } else if (kind == 1) {
      text += std::string("\"") + pick(strings) + "\"";
    } else {
      const bool object = kind == 2;
      text += object ? "{" : "[";
      const int count = std::uniform_int_distribution<int>(0, 4)(random);
      for (int i = 0; i < count; ++i) {
        if (i != 0) text += ",";
        if (object) {
          space();
          const bool long_name = std::uniform_int_distribution<int>(0, 4)(random) == 0;
          text += std::string("\"") + (long_name ? pick(long_names) : pick(names)) + "\"";
          space();
          text += ":";
        }
        value(depth + 1);
      }
      space();
      text += object ? "}" : "]";
    }
    space();
  };
  value(0);
  // Now and then a byte changed to one that matters to the structure.
  if (std::uniform_int_distribution<int>(0, 3)(random) == 0 && !text.empty()) {
    const char bytes[] = {'{', '}', '[', ']', ',', ':', '"', ' ', 'a'};
    text[std::uniform_int_distribution<size_t>(0, text.size() - 1)(random)] = pick(bytes);
  }
  return text;
}

// Every read of an indexed value against the text search over a copy of the value: the
// first `"key":` at any depth, then the element asked for; and each element of an array
// where reading it by index finds it.
void expect_index_reads_as_search(const zv::codec::JsonIndexedValue& value, int& compared) {
  const std::string copy(value.value(), value.size());
  SCOPED_TRACE(copy);
  const std::string_view keys[] = {"a", "b", "ab", "id", "x", "zz", "", " a", ":",
                                   "a\":1", "\"", std::string_view("a\0b", 3), "}",
                                   "abcd", "sensor", "timestamp", "abcdefghijklmnopq"};
  for (const std::string_view key : keys) {
    for (int32_t index = -1; index <= 2; ++index) {
      SCOPED_TRACE(testing::Message() << "key [" << key << "] index " << index);
      zv::codec::JsonIndexedValue found_value;
      const zv::codec::JsonFound fast = value.find(key, index, &found_value);
      const zv::codec::JsonFound slow = zv::codec::json_find_value(copy.c_str(), key, index);
      ASSERT_EQ(fast.status, slow.status);
      if (slow.status != kzv_json_ok) continue;
      EXPECT_EQ(fast.value - value.value(), slow.value - copy.c_str());
      if (index == -1 && found_value.valid()) {
        EXPECT_EQ(found_value.value(), fast.value);
      }
      ++compared;
    }
  }
  int32_t element = 0;
  for (auto child = value.first_child(); child.valid(); child = child.next_sibling(), ++element) {
    if (*value.value() == '[') {
      const zv::codec::JsonFound slow = zv::codec::json_find_value(copy.c_str(), nullptr, element);
      ASSERT_EQ(slow.status, kzv_json_ok);
      EXPECT_EQ(child.value() - value.value(), slow.value - copy.c_str());
    }
    expect_index_reads_as_search(child, compared);
  }
  if (*value.value() == '[' && element != 0) {
    EXPECT_EQ(zv::codec::json_find_value(copy.c_str(), nullptr, element).status,
              kzv_json_index_past_end);
  }
}

TEST(JsonIndex, ReadsAsTheTextSearchOnRandomTextsAndTheirCuts) {
  std::mt19937 random(3030);
  zv::codec::JsonIndex index(256);
  int indexed = 0;
  int compared = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = random_json_text(random);
    for (size_t cut = text.size(); cut + 1 > 0; --cut) {
      const std::string prefix = text.substr(0, cut);
      if (!index.build(prefix.c_str(), static_cast<uint32_t>(prefix.size()))) continue;
      ++indexed;
      SCOPED_TRACE(prefix);
      expect_index_reads_as_search(index.root(), compared);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  // The table reaches the reads, not only the refusals.
  EXPECT_GT(indexed, 3000) << compared;
  EXPECT_GT(compared, 5000) << indexed;
}

TEST(JsonIndex, RefusesWhatItCannotReadAsTheSearchDoes) {
  zv::codec::JsonIndex index(4);
  const char* refused[] = {
      "",                          // no value
      R"({"a":"\u0041"})",         // an escape
      "{\"a\":\v1}",               // whitespace JSON does not have, which the search skips
      R"({"a":1}x)",               // something after the value
      R"({"a":1,})",               // a comma before the end
      R"({"a" 1})",                // no colon
      R"([1 2])",                  // no comma
      R"({"a":[1}})",              // brackets crossed
      R"({"a":"open})",            // a string left open
      R"([1,2,3,4])",              // more values than room (the array and four elements)
  };
  for (const char* text : refused) {
    EXPECT_FALSE(index.build(text, static_cast<uint32_t>(std::strlen(text)))) << text;
    EXPECT_FALSE(index.root().valid()) << text;
  }
  // A NUL inside the text ends it before its length.
  EXPECT_FALSE(index.build("[1]\0", 4));
  EXPECT_TRUE(index.build(R"( {"a" : [1,2]} )", 15));
  EXPECT_EQ(index.root().first_child().name(), "a");
}
