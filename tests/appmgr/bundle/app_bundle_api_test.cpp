/*
 * Tests the C interface to app bundles on real zip files placed in a temporary tree and opened by
 * device path. One test follows a bundle through open, walk, piecewise read and close; the others
 * check what a failed open leaves in the caller's record and how a kind without operations
 * answers.
 */
#include "appmgr/bundle/app_bundle_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/base/temp_tree.h"
#include "support/appmgr/zip_fixture.h"

namespace zv::appmgr {
namespace {

class AppBundleApiTest : public test::TempTree {
 protected:
  // A bundle under the read-only apps folder, by its device path.
  const char* place(const std::vector<Entry>& entries) {
    // The archive name is fixed, so a test has one bundle file at a time and a second call
    // replaces the first.
    std::filesystem::create_directories(host("apps"));
    write_zip(host("apps/b.zip"), entries);
    return "/system/apps/b.zip";
  }
};

TEST_F(AppBundleApiTest, OpenWalkReadAndCloseThroughTheDeviceFileSystem) {
  const std::string data = sample_data(20000);
  const char* path = place({{"manifest.json", "{}", false},
                            {"img/", "", false},
                            {".partial.json", "{\"delete\":[]}", false},
                            {"img\\logo.png", data, true}});
  ZvAppBundle bundle{};
  ASSERT_EQ(Zv_AppBundle_Open(path, &bundle), kzv_ok);
  EXPECT_EQ(bundle.kind, kzv_app_bundle_zip);
  // Four entries go in, the count is 3 and the walk below hands out 2, so the count must not be
  // used as the number of assets.
  EXPECT_EQ(Zv_AppBundle_GetEntryCount(&bundle), 3u);

  Zv_AppBundle_AssetsBegin(&bundle);
  ZvAppAssetEntry asset{};
  ASSERT_EQ(Zv_AppBundle_AssetsNext(&bundle, &asset), 1);
  EXPECT_STREQ(asset.name, "manifest.json");
  ASSERT_EQ(Zv_AppBundle_AssetsNext(&bundle, &asset), 1);
  // The backslash is kept as stored, not turned into a slash: 3 + 1 + 8 characters make the 12
  // checked next.
  EXPECT_STREQ(asset.name, "img\\logo.png");
  EXPECT_EQ(asset.name_length, 12u);
  EXPECT_EQ(asset.size, data.size());
  std::string back(data.size(), '\0');
  // 20000 bytes take five reads: four of 4096 and a last one of 3616, each starting where the one
  // before ended.
  for (uint32_t at = 0; at < data.size(); at += 4096) {
    uint32_t piece = std::min<uint32_t>(4096, static_cast<uint32_t>(data.size()) - at);
    ASSERT_EQ(Zv_AppBundle_AssetRead(&bundle, &asset, at, piece, back.data() + at), kzv_ok);
  }
  EXPECT_EQ(back, data);
  // Offset 1 plus 20000 bytes ends one byte past the asset, and the read is refused instead of
  // shortened.
  EXPECT_EQ(Zv_AppBundle_AssetRead(&bundle, &asset, 1, static_cast<uint32_t>(data.size()),
                                   back.data()),
            kzv_invalid_param);
  EXPECT_EQ(Zv_AppBundle_AssetsNext(&bundle, &asset), 0);
  Zv_AppBundle_AssetsEnd(&bundle);

  EXPECT_EQ(Zv_AppBundle_Close(&bundle), kzv_ok);
  EXPECT_EQ(bundle.kind, kzv_app_bundle_none);
  EXPECT_EQ(Zv_AppBundle_AssetsNext(&bundle, &asset), 0);
}

TEST_F(AppBundleApiTest, OpenFailuresLeaveTheRecordEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file at all
    uint32_t offset;
    ZvStatus status;
  };
  // This archive only supplies the bytes of the unsafe-name case; the loop then rewrites the same
  // path for each case.
  const char* path = place({{"../evil.js", "x", false}});
  const std::vector<uint8_t> hostile = appmgr::read_file(host("apps/b.zip"));
  const std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
  const Case cases[] = {
      {"no file", {}, 0, kzv_error},
      {"offset at the end", plain, 5, kzv_error},
      {"no zip", plain, 0, bundle_not_a_bundle},
      {"unsafe entry name", hostile, 0, kzv_error},
      {"cut to its first local header", {hostile.begin(), hostile.begin() + 12}, 0, kzv_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the removal the "no file" case would find the archive placed above.
    std::filesystem::remove(host("apps/b.zip"));
    if (!c.bytes.empty()) appmgr::write_file(host("apps/b.zip"), c.bytes);
    ZvAppBundle bundle{};
    EXPECT_EQ(Zv_AppBundle_OpenRange(path, c.offset, 1000, &bundle), c.status);
    EXPECT_EQ(bundle.kind, kzv_app_bundle_none);
    EXPECT_EQ(bundle.zip, nullptr);
  }
  ZvAppBundle bundle{};
  // The length is one more than 128 MiB. The 12-byte file of the last case is still there and gave
  // kzv_error, so the different status shows that the argument itself is refused.
  EXPECT_EQ(Zv_AppBundle_OpenRange(path, 0, 0x8000001, &bundle), kzv_invalid_param);
  EXPECT_EQ(Zv_AppBundle_Open(nullptr, &bundle), kzv_invalid_param);
}

TEST_F(AppBundleApiTest, AKindWithoutOperationsAnswersThirteen) {
  ZvAppBundle bundle{};
  // The kind is set by hand, with no open. A read reports the lack of operations, while the walk
  // simply ends, as it does for an empty bundle.
  bundle.kind = kzv_app_bundle_no_ops;
  ZvAppAssetEntry asset{};
  uint8_t byte = 0;
  EXPECT_EQ(Zv_AppBundle_AssetRead(&bundle, &asset, 0, 1, &byte), kzv_not_needed);
  EXPECT_EQ(Zv_AppBundle_AssetsNext(&bundle, &asset), 0);
}

}  // namespace
}  // namespace zv::appmgr
