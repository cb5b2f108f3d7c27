// The JSON reader against the public JSON parsing test suite: every file is read through
// every reader entry point from an exactly sized heap copy (so the address sanitizer sees any
// read past the terminator), and the accepted documents read back the same members as
// RapidJSON.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/cbor_member_reader.h"
#include "base/codec/json_reader.h"
#include "base/codec/json_rpc_session.h"
#include "base/codec/smo.h"
#include "base/util/text_util.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

fs::path suite_directory() {
  return fs::path(zv::test::source_dir()) / ".." / "shared" / "testdata" / "JSONTestSuite" /
         "test_parsing";
}

std::vector<fs::path> suite_files() {
  std::vector<fs::path> files;
  // With an error code the iterator does not throw when the folder cannot be opened; the loop just
  // runs zero times and the list comes back empty.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(suite_directory(), error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  // Directory order is unspecified, so sorting keeps the visiting order the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The file's bytes and a terminator in a block of exactly that size.
struct Text {
  std::unique_ptr<char[]> bytes;
  // Counts the file's bytes without the terminator. It can be larger than strlen of bytes, since a
  // file may contain zero bytes.
  uint32_t length = 0;
};

Text load(const fs::path& path) {
  // Binary mode keeps line endings and control bytes as they are in the file, which the parsers
  // are meant to see unchanged.
  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Text text;
  text.length = static_cast<uint32_t>(content.size());
  text.bytes.reset(new char[content.size() + 1]);
  std::memcpy(text.bytes.get(), content.data(), content.size());
  text.bytes[content.size()] = '\0';
  return text;
}

// A buffer of exactly `size` bytes, so a write past it is seen too.
struct Exact {
  // The bytes are left uninitialised, so nothing may be read from them before a call has written
  // there.
  explicit Exact(uint32_t n) : size(n), bytes(new char[n]) {}
  uint32_t size;
  std::unique_ptr<char[]> bytes;
};

// The file as a stream: at is the next byte to hand out and stays within 0 to length, so the
// unsigned subtraction in fill cannot wrap.
struct Source {
  const char* data;
  uint32_t length;
  uint32_t at;
};

// Hands out the next piece, at most room bytes, and returns 0 once the data is used up. For 100
// bytes and a room of 64 the calls return 64, 36 and then 0. No terminator is added.
int32_t fill(char* destination, uint32_t room, void* context) {
  auto* source = static_cast<Source*>(context);
  const uint32_t n = std::min(room, source->length - source->at);
  std::memcpy(destination, source->data + source->at, n);
  source->at += n;
  return static_cast<int32_t>(n);
}

// Counts the elements through context. The strlen also reads the element up to its terminator, so
// one handed over without it would run past the end of its exactly sized block.
bool visit(const char* element, void* context) {
  ++*static_cast<int*>(context);
  return std::strlen(element) < 1000;
}

// Reads the parameters from inside a session callback, once by terminator and once by length. Null
// params are accepted and leave nothing to read.
int32_t read_params(ZvJsonRpcSession*, const char* params, uint32_t length) {
  if (params == nullptr) return 0;
  char value[16];
  (void)Zvutil_Json_GetValue(params, "x", 0, value, sizeof value);
  (void)Zvutil_Json_GetMember(params, length, "y", 1, value, sizeof value, nullptr);
  return 0;
}

// Every reading entry point over one text.
void read_everything(const Text& text) {
  // The results below are mostly discarded, because many files are malformed and any status is
  // acceptable. What counts is that each call returns and stays within its buffers.
  const char* data = text.bytes.get();
  // The small buffer makes longer values run out of room, while the large one is as big as the
  // whole text with its terminator.
  Exact small(8);
  Exact large(text.length + 1);
  const char* value = nullptr;
  (void)Zvutil_Json_FindValue(data, nullptr, -1, &value);
  for (int32_t index = -1; index < 6; ++index) {
    (void)Zvutil_Json_GetValue(data, nullptr, index, small.bytes.get(), small.size);
    (void)Zvutil_Json_GetValue(data, nullptr, index, large.bytes.get(), large.size);
  }
  // Besides ordinary names these include the empty key, a lone quote and a lone backslash, which
  // are not well-formed as the inside of a JSON string.
  for (const char* key : {"a", "id", "", "jsonrpc", "\"", "\\"}) {
    (void)Zvutil_Json_GetValue(data, key, -1, large.bytes.get(), large.size);
    (void)Zvutil_Json_GetValue(data, key, 1, small.bytes.get(), small.size);
    (void)Zvutil_Json_GetMember(data, text.length, key, 0, large.bytes.get(), large.size, nullptr);
  }
  // Feeds the document's own names back as keys, still in their raw escaped form. The walk ends at
  // the first status other than 0, or after 32 names.
  for (uint32_t n = 0; n < 32; ++n) {
    Exact key(text.length + 1);
    if (Zvutil_Json_GetKeyAt(data, n, key.bytes.get(), key.size) != 0) break;
    (void)Zvutil_Json_GetValue(data, key.bytes.get(), -1, large.bytes.get(), large.size);
    (void)Zvutil_Json_GetValue(data, key.bytes.get(), 2, small.bytes.get(), small.size);
    (void)Zvutil_Json_GetMember(data, text.length, key.bytes.get(), 0, large.bytes.get(),
                                large.size, nullptr);
  }
  (void)Zvutil_Json_GetKeyAt(data, 0, small.bytes.get(), 2);

  // The streamed array walk over the file, through a small window.
  const char* open = static_cast<const char*>(std::memchr(data, '[', text.length));
  // The search just takes the first "[" byte, which may as well sit inside a string; a file
  // without one skips the walk.
  if (open != nullptr) {
    Source source{data, text.length, 0};
    // 64 bytes of data plus one for the terminator, so index got is valid even when the window is
    // full.
    Exact window(65);
    const int32_t got = fill(window.bytes.get(), 64, &source);
    window.bytes[static_cast<size_t>(got)] = '\0';
    const auto offset = static_cast<uint32_t>(open - data);
    // The walk starts one past the bracket, inside the first window, so a bracket at offset 70 is
    // not streamed. The source already stands behind that window, and later fill calls continue
    // from there.
    if (offset < static_cast<uint32_t>(got)) {
      Exact element(24);
      int visited = 0;
      (void)Zvutil_Json_StreamArray(window.bytes.get(), 64, static_cast<uint32_t>(got),
                                    element.bytes.get(), element.size, offset + 1, fill, &source,
                                    visit, &visited);
    }
  }

  // The JSON-RPC session reads any text without harm.
  ZvJsonRpcReader reader{Zvutil_Json_GetMember};
  // Empty braces zero the members first, so a handler not assigned below stays null.
  ZvJsonRpcHandlers handlers{};
  handlers.request = [](ZvJsonRpcSession* s, const char*, const char*, const char* params,
                        uint32_t length, void*) { return read_params(s, params, length); };
  handlers.notification = [](ZvJsonRpcSession* s, const char*, const char* params,
                             uint32_t length, void*) { return read_params(s, params, length); };
  handlers.response = [](ZvJsonRpcSession*, int32_t, const char*, uint32_t, void*) { return 1; };
  handlers.error = [](ZvJsonRpcSession*, const char*, int32_t, const char*, const char*, uint32_t,
                      void*) { return 0; };
  // Both buffers are declared before the session and so are destroyed after it. The single 256
  // passed to Create has to match the size of each.
  Exact work(256);
  Exact params(256);
  zv::codec::JsonRpcSessionPtr session(
      Zvutil_JsonRpc_Create(&handlers, &reader, work.bytes.get(), params.bytes.get(), 256));
  Zvutil_JsonRpc_Parse(session.get(), data, text.length);

  // The same bytes as (almost always malformed) CBOR, without a terminator.
  std::unique_ptr<uint8_t[]> raw(new uint8_t[text.length == 0 ? 1 : text.length]);
  // A separate copy without the zero byte that ends text, so a CBOR read that goes by a terminator
  // instead of the length leaves the block. An empty file still gets one allocated byte but is
  // passed with length 0.
  std::memcpy(raw.get(), data, text.length);
  (void)Zvutil_Cbor_GetMember(reinterpret_cast<const char*>(raw.get()), text.length, "id", 0,
                              large.bytes.get(), large.size, nullptr);
  ZvSmoNode* root = nullptr;
  // The tree is freed only after a successful parse, and while raw still exists.
  if (Zv_Smo_Parse(nullptr, nullptr, ZV_SMO_FORMAT_CBOR, raw.get(), text.length, &root) ==
      ZV_SMO_SUCCESS) {
    Zv_Smo_Free(root);
  }
}

// The suite lives in ../shared/testdata beside the checkout, which CI has and a user's clone
// may not: without it these tests are skipped, naming the folder they looked for.
class JsonTestSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(suite_directory())) {
      GTEST_SKIP() << "the JSON test suite is missing: no folder " << suite_directory()
                   << " (../shared/testdata beside the checkout)";
    }
  }
};

// The next test accepts any non-empty folder, so this minimum is what notices a suite that was
// copied only in part.
TEST_F(JsonTestSuite, TheSuiteIsPresent) { EXPECT_GT(suite_files().size(), 300u); }

TEST_F(JsonTestSuite, EveryFileIsReadWithinItsBytes) {
  const std::vector<fs::path> files = suite_files();
  ASSERT_FALSE(files.empty()) << "no files in " << suite_directory();
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    // There is no expectation on the outcome here; the file name in the trace tells which input
    // was being read if a check fails inside.
    read_everything(load(path));
  }
}

// The raw member name as JSON text decoded, e.g. `a\"b` to `a"b`.
std::string decode_name(const std::string& raw) {
  // The quotes turn the raw name into a complete JSON string, so the reader's own unescaping can
  // be used on it.
  const std::string quoted = "\"" + raw + "\"";
  std::vector<char> out(quoted.size() + 8);
  uint32_t copied = 0;
  EXPECT_EQ(zv::codec::json_copy_value(quoted.c_str(), out.data(),
                                       static_cast<uint32_t>(out.size()), nullptr, &copied),
            0);
  return std::string(out.data(), copied);
}

// Takes the reader's output as text: decoded characters for a string, the literal for a number,
// true, false or null, and JSON text for an object or array. That last kind is parsed again and
// compared as a tree, so spacing does not matter.
void expect_same_value(const std::string& ours, const rapidjson::Value& reference) {
  if (reference.IsString()) {
    EXPECT_EQ(ours, std::string(reference.GetString(), reference.GetStringLength()));
  } else if (reference.IsNumber()) {
    const std::optional<double> number = zv::util::parse_double(ours);
    ASSERT_TRUE(number.has_value()) << ours;
    // Exact equality of doubles is reasonable because the reference was parsed with the full
    // precision flag, which rounds correctly.
    EXPECT_EQ(*number, reference.GetDouble()) << ours;
  } else if (reference.IsBool()) {
    EXPECT_EQ(ours, reference.GetBool() ? "true" : "false");
  } else if (reference.IsNull()) {
    EXPECT_EQ(ours, "null");
  } else {
    rapidjson::Document copy;
    copy.Parse<rapidjson::kParseFullPrecisionFlag>(ours.c_str(), ours.size());
    ASSERT_FALSE(copy.HasParseError()) << ours;
    EXPECT_TRUE(copy == reference) << ours;
  }
}

// Visits each accepted ("y_") file of the suite whose document `wanted` takes, with RapidJSON's
// reading of it: the number visited.
template <typename Visit>
int for_each_accepted(bool (rapidjson::Value::*wanted)() const, Visit&& visit) {
  // Counts only the files handed to visit. Callers check it against a minimum, as otherwise a
  // filter that matched nothing would pass without testing anything.
  int visited = 0;
  for (const fs::path& path : suite_files()) {
    const std::string name = path.filename().string();
    if (name.rfind("y_", 0) != 0) continue;
    SCOPED_TRACE(name);
    const Text text = load(path);
    rapidjson::Document reference;
    reference.Parse<rapidjson::kParseFullPrecisionFlag>(text.bytes.get(), text.length);
    // A refusal by the reference parser is reported as a failure, but the remaining files are
    // still visited.
    if (reference.HasParseError()) {
      ADD_FAILURE() << "RapidJSON refuses an accepted file";
      continue;
    }
    if (!(reference.*wanted)()) continue;
    ++visited;
    visit(text, reference);
  }
  return visited;
}

TEST_F(JsonTestSuite, AcceptedObjectsReadTheSameMembersAsRapidJson) {
  const auto read_members = [](const Text& text, const rapidjson::Document& reference) {
    uint32_t n = 0;
    // Declared outside the loop so that, after the past-the-end status stops it, n is the number
    // of names the reader found and can be compared with the reference count.
    for (;; ++n) {
      Exact raw(text.length + 1);
      const int32_t status = Zvutil_Json_GetKeyAt(text.bytes.get(), n, raw.bytes.get(), raw.size);
      if (status == kzv_json_index_past_end) break;
      ASSERT_EQ(status, 0);
      // Must come before the indexing below, which would run past the members if the reader
      // reported too many names.
      ASSERT_LT(n, reference.MemberCount());
      const std::string key = decode_name(raw.bytes.get());
      const auto& member = reference.MemberBegin()[n];
      EXPECT_EQ(key, std::string(member.name.GetString(), member.name.GetStringLength()));
      // The first member of that name, as RapidJSON finds it.
      const auto found =
          reference.FindMember(rapidjson::Value(key.data(), static_cast<rapidjson::SizeType>(key.size())));
      ASSERT_NE(found, reference.MemberEnd());
      Exact value(text.length + 1);
      uint32_t length = 0;
      // The lookup takes the raw name, while RapidJSON is asked with the decoded one. With
      // {"a":1,"a":2} both rounds look up the first a and expect 1, so the value is compared with
      // found and not with member n.
      ASSERT_EQ(Zvutil_Json_GetMember(text.bytes.get(), text.length, raw.bytes.get(), -1,
                                      value.bytes.get(), value.size, &length),
                0);
      expect_same_value(std::string(value.bytes.get(), length), found->value);
    }
    EXPECT_EQ(n, reference.MemberCount());
  };
  EXPECT_GT(for_each_accepted(&rapidjson::Value::IsObject, read_members), 10);
}

TEST_F(JsonTestSuite, AcceptedArraysReadTheSameElementsAsRapidJson) {
  const auto read_elements = [](const Text& text, const rapidjson::Document& reference) {
    for (rapidjson::SizeType i = 0; i < reference.Size(); ++i) {
      SCOPED_TRACE(i);
      const zv::codec::JsonFound found =
          zv::codec::json_find_value(text.bytes.get(), nullptr, static_cast<int32_t>(i));
      // Stops before found.value is used when the lookup did not succeed.
      ASSERT_EQ(found.status, 0);
      Exact value(text.length + 1);
      uint32_t length = 0;
      ASSERT_EQ(zv::codec::json_copy_value(found.value, value.bytes.get(), value.size, nullptr,
                                           &length),
                0);
      expect_same_value(std::string(value.bytes.get(), length), reference[i]);
    }
    // An index beyond the elements must give its own status: for an array of three the probe asks
    // for index 4.
    EXPECT_EQ(zv::codec::json_find_value(text.bytes.get(), nullptr,
                                         static_cast<int32_t>(reference.Size()) + 1)
                  .status,
              kzv_json_index_past_end);
  };
  EXPECT_GT(for_each_accepted(&rapidjson::Value::IsArray, read_elements), 50);
}

}  // namespace
