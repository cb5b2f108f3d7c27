/*
 * Checks the asset manifest both through its calls and byte by byte on disk. The file is a
 * four-byte header followed by records, each made of a two-byte name length, the name without
 * terminator and a 32-byte hash. Most tests fill a manifest through reopened_with() and then
 * compare sizes and offsets worked out from that layout.
 */
#include "appmgr/pkgmgr/asset_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "appmgr/pkgmgr/asset_installer.h"
#include "support/appmgr/pkgmgr_fixture.h"

namespace zv::appmgr {
namespace {

constexpr uint32_t manifest_app_id = 3;

class AssetManifestTest : public PkgMgrFixture {
 protected:
  // The base set-up runs first; the app folder is then added because the manifest is stored beside
  // assets in it.
  void SetUp() override {
    PkgMgrFixture::SetUp();
    std::filesystem::create_directories(host("apps/3/assets"));
  }
  std::string manifest_bytes() { return read_file(host("apps/3/assets.manifest")); }

  static std::array<uint8_t, 32> hash_of(uint8_t byte) {
    std::array<uint8_t, 32> hash{};
    hash.fill(byte);
    return hash;
  }

  // A manifest with the three names, opened afresh (not created by this open).
  ZvAppAssetManifest* reopened_with(std::initializer_list<const char*> names) {
    ZvAppAssetManifest* manifest = nullptr;
    EXPECT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, &manifest, true), kzv_ok);
    // Names get hashes filled with 1, 2, 3 in turn, so a test can tell from one byte which name a
    // hash belongs to.
    uint8_t n = 1;
    for (const char* name : names) {
      EXPECT_EQ(Zvsys_AppAssetManifest_SetEntry(manifest, name, hash_of(n++).data()), kzv_ok);
    }
    Zvsys_AppAssetManifest_Close(manifest);
    manifest = nullptr;
    EXPECT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, &manifest, true), kzv_ok);
    return manifest;
  }
};

TEST_F(AssetManifestTest, OpenStatuses) {
  ZvAppAssetManifest* manifest = nullptr;
  EXPECT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, &manifest, false), kzv_index_out_of_range);
  // The length 4 is given because the literal contains zero bytes. The header says 2 where a good
  // file has 1.
  write_file(host("apps/3/assets.manifest"), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, &manifest, false), kzv_error);
  // The installer replaces a damaged one with an empty manifest.
  ASSERT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, &manifest, true), kzv_ok);
  EXPECT_EQ(manifest->created, 1);
  Zvsys_AppAssetManifest_Close(manifest);
  EXPECT_EQ(manifest_bytes(), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, nullptr, false), kzv_invalid_param);
}

TEST_F(AssetManifestTest, SettingAKnownNameReplacesOnlyItsHash) {
  ZvAppAssetManifest* manifest = reopened_with({"a.js", "img/b.png"});
  const size_t size = manifest_bytes().size();
  // 4 + 38 + 43 = 85 bytes.
  ASSERT_EQ(size, 4u + (2 + 4 + 32) + (2 + 9 + 32));
  ASSERT_EQ(Zvsys_AppAssetManifest_SetEntry(manifest, "img/b.png", hash_of(9).data()), kzv_ok);
  // One character more than a 127-byte name buffer can hold with its terminator. The size check
  // below shows that the refused name left nothing in the file.
  const std::string name_127(127, 'x');
  EXPECT_EQ(Zvsys_AppAssetManifest_SetEntry(manifest, name_127.c_str(), hash_of(1).data()),
            kzv_error);
  Zvsys_AppAssetManifest_Close(manifest);
  const std::string bytes = manifest_bytes();
  ASSERT_EQ(bytes.size(), size);
  EXPECT_EQ(bytes.substr(bytes.size() - 32), std::string(32, '\x09'));
  // Offset 10 is the hash of a.js, past the header, the length and the four letters; it must be
  // untouched.
  EXPECT_EQ(bytes.substr(4 + 2 + 4, 32), std::string(32, '\x01'));
}

TEST_F(AssetManifestTest, PruneDropsEntriesWhoseFileIsGone) {
  write_file(host("apps/3/assets/a.js"), "a");
  write_file(host("apps/3/assets/c.js"), "c");
  ZvAppAssetManifest* manifest = reopened_with({"a.js", "b.js", "c.js"});
  ASSERT_EQ(Zvsys_AppAssetManifest_Prune(manifest, nullptr), kzv_ok);
  char name[127];
  uint8_t hash[32];
  // The record stays open and reads from the start.
  ASSERT_EQ(Zvsys_AppAssetManifest_ReadNext(manifest, name, hash), kzv_ok);
  EXPECT_STREQ(name, "a.js");
  ASSERT_EQ(Zvsys_AppAssetManifest_ReadNext(manifest, name, hash), kzv_ok);
  EXPECT_STREQ(name, "c.js");
  // c.js was the third name, so its hash moved along with it when b.js was dropped.
  EXPECT_EQ(hash[0], 3);
  // kzv_no_app marks the normal end, as opposed to kzv_error for a damaged record.
  EXPECT_EQ(Zvsys_AppAssetManifest_ReadNext(manifest, name, hash), kzv_no_app);
  EXPECT_EQ(Zvsys_AppAssetManifest_ReadNext(manifest, nullptr, hash), kzv_invalid_param);
  Zvsys_AppAssetManifest_Close(manifest);
  EXPECT_EQ(manifest_bytes().size(), 4u + 2 * (2 + 4 + 32));
}

TEST_F(AssetManifestTest, DamagedEntryReadsAsThree) {
  // The header is good, but the record announces 0x7f = 127 name bytes and just three follow.
  // Opening therefore succeeds, and the damage shows when the record is read or pruned.
  write_file(host("apps/3/assets.manifest"), std::string("\x01\0\0\0\x7f\0abc", 9));
  ZvAppAssetManifest* manifest = nullptr;
  ASSERT_EQ(Zvsys_AppAssetManifest_Open(manifest_app_id, &manifest, false), kzv_ok);
  char name[127];
  uint8_t hash[32];
  EXPECT_EQ(Zvsys_AppAssetManifest_ReadNext(manifest, name, hash), kzv_error);
  EXPECT_EQ(Zvsys_AppAssetManifest_Prune(manifest, nullptr), kzv_error);
  Zvsys_AppAssetManifest_Close(manifest);
  EXPECT_EQ(Zvsys_AppAssetManifest_Delete(manifest_app_id), kzv_ok);
  EXPECT_FALSE(std::filesystem::exists(host("apps/3/assets.manifest")));
  // Deleting a manifest that is already gone counts as success.
  EXPECT_EQ(Zvsys_AppAssetManifest_Delete(manifest_app_id), kzv_ok);
}

}  // namespace
}  // namespace zv::appmgr
