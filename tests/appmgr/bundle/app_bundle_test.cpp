/*
 * Tests AppBundle on small zip files built for each case: opening, the asset walk, the typed
 * manifest members and the partial delete list. Most tests run a table of inputs, opening a new
 * bundle per row and comparing status and value. Together they fix which status stands for a
 * missing file, an absent member, a malformed one and an unsafe path, which callers rely on to
 * tell these apart.
 */
#include "appmgr/bundle/app_bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/appmgr/zip_fixture.h"

namespace zv::appmgr {
namespace {

class AppBundleTest : public ZipFixture {
 protected:
  ZvStatus open_bundle(AppBundle& bundle, const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    // This check does not stop the test: a file that could not be opened is still passed on, and
    // open answers kzv_invalid_param for it. The bundle takes over the file handle.
    EXPECT_NE(file, nullptr);
    return bundle.open(std::move(file), 0, max_bundle_length);
  }
  // A bundle whose manifest is the given text, opened.
  void open_with_manifest(AppBundle& bundle, const std::string& manifest) {
    // The manifest is the second entry, so it has to be found by name. A failed ASSERT leaves only
    // this helper, and the calling test goes on with an unopened bundle.
    ASSERT_EQ(open_bundle(bundle, make_zip({{"app.js", "x", true}, {"manifest.json", manifest, true}})),
              kzv_ok);
  }
};

TEST_F(AppBundleTest, AssetWalkSkipsDirectoriesAndThePartialList) {
  AppBundle bundle;
  ASSERT_EQ(open_bundle(bundle, make_zip({{"manifest.json", "{}", false},
                                          {"img/", "", false},
                                          {".partial.json", "{\"delete\":[]}", false},
                                          {"img/a.png", sample_data(3000), true}})),
            kzv_ok);
  // The count covers one entry more than the two names the walk gives below.
  EXPECT_EQ(bundle.entry_count(), 3u);
  bundle.assets_begin();
  std::vector<std::string> names;
  AssetEntry asset;
  while (bundle.assets_next(asset)) names.push_back(asset.name);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "img/a.png"}));

  // The last asset reads exactly or refuses the range.
  std::vector<uint8_t> out(asset.size);
  // After the loop, asset still describes img/a.png: the call that ends the walk must leave the
  // record alone, since the buffer size and both reads depend on it.
  EXPECT_EQ(bundle.asset_read(asset, 0, out), kzv_ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), sample_data(3000));
  uint8_t one = 0;
  // A start at the very end leaves no byte to give, so even one byte is refused.
  EXPECT_EQ(bundle.asset_read(asset, asset.size, std::span(&one, 1)), kzv_invalid_param);
}

TEST_F(AppBundleTest, OpenAnswersThreeForAnUnreadableDirectoryAndSevenForNoZip) {
  AppBundle bundle;
  // One unsafe entry name fails the whole open; the entry is not just skipped.
  EXPECT_EQ(open_bundle(bundle, make_zip({{"../evil", "x", false}})), kzv_error);
  std::string not_zip = m_dir + "/plain.txt";
  write_file(not_zip, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(open_bundle(bundle, not_zip), bundle_not_a_bundle);
  EXPECT_EQ(bundle.open(nullptr, 0, max_bundle_length), kzv_invalid_param);
}

TEST_F(AppBundleTest, ManifestMembersAreReadWithTheirStatuses) {
  struct Case {
    const char* manifest;
    const char* key;
    ZvStatus status;
    const char* value;
  };
  // The 31-byte buffer holds 30 characters and the terminator, so the long name is cut after
  // "char" and still answers kzv_ok. An empty name counts as absent, while text that ends inside
  // the string is malformed.
  const Case cases[] = {
      {R"({"name":"Demo"})", "name", kzv_ok, "Demo"},
      {R"({"name":"A name longer than thirty characters"})", "name", kzv_ok,
       "A name longer than thirty char"},
      {R"({"name":""})", "name", bundle_member_absent, ""},
      {R"({"other":1})", "name", bundle_member_absent, ""},
      {R"({"name":"Demo)", "name", bundle_member_malformed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    AppBundle bundle;
    open_with_manifest(bundle, c.manifest);
    char buffer[31] = {};
    EXPECT_EQ(bundle.name(buffer), c.status);
    if (c.status == kzv_ok) {
      EXPECT_STREQ(buffer, c.value);
    }
  }
}

TEST_F(AppBundleTest, MissingOrOversizedManifestAnswersAStatus) {
  AppBundle without;
  ASSERT_EQ(open_bundle(without, make_zip({{"app.js", "x", false}})), kzv_ok);
  char buffer[31];
  EXPECT_EQ(without.name(buffer), bundle_file_missing);
  EXPECT_EQ(without.build_id().status(), bundle_file_missing);
  // The bundle type has no status to return, so a bundle without a manifest counts as an app.
  EXPECT_EQ(without.bundle_type(), bundle_type_app);

  std::string exact = R"({"name":"x","pad":")";
  // The 2 leaves room for the closing quote and brace, which brings the text to exactly
  // max_manifest_size.
  exact += std::string(max_manifest_size - exact.size() - 2, 'p') + "\"}";
  ASSERT_EQ(exact.size(), max_manifest_size);
  AppBundle fits;
  open_with_manifest(fits, exact);
  EXPECT_EQ(fits.name(buffer), kzv_ok);

  AppBundle oversized;
  // The added space keeps the JSON valid and makes it one byte too long, so the size alone causes
  // the refusal.
  ASSERT_EQ(open_bundle(oversized, make_zip({{"manifest.json", exact + " ", true}}, "big.zip")), kzv_ok);
  EXPECT_EQ(oversized.name(buffer), kzv_error);
}

TEST_F(AppBundleTest, BuildIdIsTheWholeUnsignedNumber) {
  struct Case {
    const char* text;
    ZvStatus status;
    uint64_t value;
  };
  // The prefix picks the base: "0x10" is 16 and "017" is octal, 8 + 7 = 15. The largest 64-bit
  // value passes and the next one is refused, not wrapped. The whole text must be digits, so a
  // leading space, a trailing "ab" or a bare "0x" is malformed.
  const Case cases[] = {
      {"\"1234\"", kzv_ok, 1234},
      {"\"0x10\"", kzv_ok, 16},
      {"\"017\"", kzv_ok, 15},
      {"\"18446744073709551615\"", kzv_ok, UINT64_MAX},
      {"\"18446744073709551616\"", bundle_member_malformed, 0},
      // The build id is a text: a JSON number is refused, not converted.
      {"1234", bundle_member_malformed, 0},
      {"18446744073709551615", bundle_member_malformed, 0},
      {"\"12ab\"", bundle_member_malformed, 0},
      {"\"0x\"", bundle_member_malformed, 0},
      {"-1", bundle_member_malformed, 0},
      {"\" 12\"", bundle_member_malformed, 0},
      {"\"123456789012345678901234\"", bundle_member_malformed, 0},
      {"\"\"", bundle_member_absent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AppBundle bundle;
    open_with_manifest(bundle, std::string("{\"buildId\":") + c.text + "}");
    Result<uint64_t> id = bundle.build_id();
    EXPECT_EQ(id.status(), c.status);
    if (c.status == kzv_ok) {
      EXPECT_EQ(id.value_or(0), c.value);
    }
  }
}

TEST_F(AppBundleTest, UuidMustBeInItsDashedForm) {
  struct Case {
    const char* text;
    ZvStatus status;
  };
  // Each refused row breaks one rule: a missing dash, a 37th character, a "g" that is no hex
  // digit, and a digit in place of the first dash, where the length of 36 is still right.
  const Case cases[] = {
      {"000013ff-0000-4000-8000-000000d4e9a2", kzv_ok},
      {"000013ff-0000-4000-8000000000d4e9a2", bundle_member_malformed},  // 35 characters
      {"000013ff-0000-4000-8000-000000d4e9a2a", bundle_member_malformed},
      {"000013ff-0000-4000-8000-000000d4e9ag", bundle_member_malformed},
      {"000013ff00000-4000-8000-000000d4e9a2", bundle_member_malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AppBundle bundle;
    open_with_manifest(bundle, std::string("{\"uuid\":\"") + c.text + "\"}");
    Result<ZvUuid> uuid = bundle.uuid();
    EXPECT_EQ(uuid.status(), c.status);
    if (uuid.ok()) {
      // The bytes follow the order of the text: the first group 000013ff is stored as 00 00 13 ff,
      // with no swapping to the machine's byte order.
      const uint8_t expected[16] = {0x00, 0x00, 0x13, 0xff, 0x00, 0x00, 0x40, 0x00,
                                    0x80, 0x00, 0x00, 0x00, 0x00, 0xd4, 0xe9, 0xa2};
      EXPECT_EQ(std::memcmp(uuid->bytes, expected, 16), 0);
    }
  }
}

TEST_F(AppBundleTest, AppTypeGivesTheBundleType) {
  struct Case {
    const char* manifest;
    uint32_t type;
  };
  // A type that is present but unknown gives 0, whereas a missing or empty one falls back to the
  // app type. Callers can thus tell an unsupported bundle from one that names no type.
  const Case cases[] = {
      {R"({"appType":"app"})", bundle_type_app},
      {R"({"appType":"clockface"})", bundle_type_clockface},
      {R"({"appType":"watchface"})", 0},
      {R"({"name":"x"})", bundle_type_app},
      {R"({"appType":"")", bundle_type_app},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    AppBundle bundle;
    open_with_manifest(bundle, c.manifest);
    EXPECT_EQ(bundle.bundle_type(), c.type);
  }
}

struct Visited {
  std::vector<std::string> paths;
  // Counted from zero; the default is never reached, so nothing is refused.
  size_t refuse_at = SIZE_MAX;  // the visit that answers 18
};

ZvStatus record_path(const char* path, void* user) {
  auto* visited = static_cast<Visited*>(user);
  visited->paths.emplace_back(path);
  // The path is stored before the answer is chosen, so a refused path is in the list too: with
  // refuse_at 1, "a" and "b" are recorded and "c" is not.
  return visited->paths.size() - 1 == visited->refuse_at ? kzv_not_permitted : kzv_ok;
}

TEST_F(AppBundleTest, PartialDeleteListHandsOverSafePathsOnly) {
  // The hundred paths make a list of about 3,200 bytes, to show that a long list arrives complete
  // and in order.
  std::string many = "{\"delete\":[";
  std::vector<std::string> many_paths;
  for (int i = 0; i < 100; ++i) {
    many_paths.push_back("folder/sub/file-number-" + std::to_string(i) + ".txt");
    many += (i ? ",\"" : "\"") + many_paths.back() + "\"";
  }
  many += "]}";
  struct Case {
    std::string list;
    size_t refuse_at;
    ZvStatus status;
    std::vector<std::string> visited;
  };
  // Paths are checked one by one as they are handed over, not all in advance: "a.txt" has already
  // been visited when "../evil" stops the run, so a caller may have acted on part of a list that
  // fails. A visitor's own status ends the run and is returned unchanged. The 127-character path
  // gets kzv_error, not the status of an unsafe path.
  const Case cases[] = {
      {R"({"delete":["a/b.txt","c.txt","img\\x.png"]})", SIZE_MAX, kzv_ok,
       {"a/b.txt", "c.txt", "img\\x.png"}},
      {R"({"delete":[]})", SIZE_MAX, kzv_ok, {}},
      {R"({"delete":["a.txt","../evil","b.txt"]})", SIZE_MAX, bundle_unsupported, {"a.txt"}},
      {R"({"delete":["/etc/passwd"]})", SIZE_MAX, bundle_unsupported, {}},
      {R"({"delete":["C:\\evil"]})", SIZE_MAX, bundle_unsupported, {}},
      {R"({"delete":["a//b"]})", SIZE_MAX, bundle_unsupported, {}},
      {R"({"delete":["a","b","c"]})", 1, kzv_not_permitted, {"a", "b"}},
      {"{\"delete\":[\"" + std::string(127, 'p') + "\"]}", SIZE_MAX, kzv_error, {}},
      {R"({"keep":["a"]})", SIZE_MAX, bundle_member_malformed, {}},
      {R"({"delete":"a"})", SIZE_MAX, bundle_member_malformed, {}},
      {many, SIZE_MAX, kzv_ok, many_paths},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.substr(0, 60));
    AppBundle bundle;
    ASSERT_EQ(open_bundle(bundle, make_zip({{"manifest.json", "{}", false},
                                            {".partial.json", c.list, true}})),
              kzv_ok);
    Visited visited;
    visited.refuse_at = c.refuse_at;
    EXPECT_EQ(bundle.for_each_partial_delete(record_path, &visited), c.status);
    EXPECT_EQ(visited.paths, c.visited);
  }
}

TEST_F(AppBundleTest, OnlyABundleWithAPartialListIsPartial) {
  AppBundle full;
  ASSERT_EQ(open_bundle(full, make_zip({{"manifest.json", "{}", false}})), kzv_ok);
  EXPECT_EQ(full.for_each_partial_delete(nullptr, nullptr), bundle_file_missing);
  AppBundle partial;
  ASSERT_EQ(open_bundle(partial, make_zip({{".partial.json", "{}", false}}, "p.zip")), kzv_ok);
  // Without a visitor the call only tells whether the list exists: "{}" has no "delete" member,
  // which is malformed when a visitor is given, yet it answers kzv_ok here.
  EXPECT_EQ(partial.for_each_partial_delete(nullptr, nullptr), kzv_ok);
}

}  // namespace
}  // namespace zv::appmgr
