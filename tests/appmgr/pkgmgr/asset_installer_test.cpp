/*
 * Runs the asset installer on small bundles built by the fixture and then checks the files on
 * disk, the asset manifest and the returned status. Tests of partial bundles first lay down an
 * earlier install, then call the removal step and the install step in that order, as both act on
 * the same assets folder. Path tests call the name-to-path function directly, and the delete-list
 * test expects the same refusal status for names that leave the folder.
 */
#include "appmgr/pkgmgr/asset_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appmgr/pkgmgr/asset_manifest.h"
#include "host/crypto/crypto.h"
#include "support/appmgr/pkgmgr_fixture.h"

namespace zv::appmgr {
namespace {

constexpr uint32_t app_id = 7;

// A bundle type of the given kind with no steps; kind 16 keeps an asset manifest.
constexpr ZvPkgMgrBundleType of_kind(uint32_t kind) {
  // Value initialisation leaves each step pointer null, so the installer gets just the component
  // type and the kind.
  ZvPkgMgrBundleType type{};
  type.component_type = 4;
  type.bundle_kind = kind;
  return type;
}

constexpr ZvPkgMgrBundleType with_manifest = of_kind(16);

using AssetInstallerTest = PkgMgrFixture;

// Returns an empty list when the manifest can't be opened, so a missing manifest and one without
// entries look alike here. The false argument keeps the open from creating one.
std::vector<std::pair<std::string, std::string>> manifest_entries(uint32_t id) {
  std::vector<std::pair<std::string, std::string>> out;
  ZvAppAssetManifest* manifest = nullptr;
  if (Zvsys_AppAssetManifest_Open(id, &manifest, false) != kzv_ok) return out;
  char name[kzv_asset_manifest_max_name + 1];
  uint8_t hash[kzv_asset_manifest_hash_size];
  // Any status other than kzv_ok ends the loop, a damaged entry as well as the normal end.
  while (Zvsys_AppAssetManifest_ReadNext(manifest, name, hash) == kzv_ok) {
    // The explicit length matters: a hash may contain zero bytes, which would cut a string built
    // from a plain pointer.
    out.emplace_back(name, std::string(reinterpret_cast<char*>(hash), sizeof hash));
  }
  Zvsys_AppAssetManifest_Close(manifest);
  return out;
}

// Gives the raw digest bytes, not hex, to match the second member of each pair from
// manifest_entries().
std::string sha256(const std::string& data) {
  uint8_t digest[kzv_sha256_digest_size] = {};
  EXPECT_EQ(Zvpub_Crypto_Hash_Sha256(data.data(), static_cast<uint32_t>(data.size()), digest),
            kzv_ok);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

TEST_F(AssetInstallerTest, InstallsEveryFileWithItsHashInTheAssetManifest) {
  const std::string big = sample_data(70000);
  // Five entries cover a folder, a backslash in a name, deflated and plain data, and an empty
  // file. The folder entry adds no manifest record, hence four records below, in bundle order:
  // img\logo.png is at index 1 and app.js at index 2.
  open_bundle({{"manifest.json", R"({"name":"a"})", true},
               {"img/", ""},
               {"img\\logo.png", big, true},
               {"app.js", "let x = 1;"},
               {"empty.txt", ""}});
  ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest), kzv_ok);
  EXPECT_EQ(files_under(host("apps/7/assets")),
            (std::vector<std::string>{"app.js", "empty.txt", "img/logo.png", "manifest.json"}));
  EXPECT_EQ(read_file(asset(app_id, "img/logo.png")), big);
  EXPECT_EQ(read_file(asset(app_id, "empty.txt")), "");

  const auto entries = manifest_entries(app_id);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].first, "img\\logo.png");  // the name as the bundle gives it
  EXPECT_EQ(entries[1].second, sha256(big));
  EXPECT_EQ(entries[2].second, sha256("let x = 1;"));
}

TEST_F(AssetInstallerTest, WithoutTheManifestKindNoAssetManifestIsKept) {
  open_bundle({{"app.js", "x"}});
  constexpr ZvPkgMgrBundleType other_kind = of_kind(3);
  ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &other_kind), kzv_ok);
  EXPECT_TRUE(std::filesystem::exists(asset(app_id, "app.js")));
  EXPECT_FALSE(std::filesystem::exists(host("apps/7/assets.manifest")));
}

// The hook takes no arguments, so its count lives outside the test and has to be zeroed before
// use.
int s_hook_calls = 0;
void count_hook() { ++s_hook_calls; }

TEST_F(AssetInstallerTest, ProgressHookSeesEachNewMultipleOfFourOnce) {
  std::vector<Entry> entries;
  // With 25 files, one file is worth 4 in a hundred, so each multiple of four can be reached
  // separately. The expected 24 calls stop at 96; 100 brings no call.
  for (int i = 0; i < 25; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  open_bundle(entries);
  reset_install_progress();
  s_hook_calls = 0;
  set_install_progress_hook(count_hook);
  ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest), kzv_ok);
  EXPECT_EQ(s_hook_calls, 24);  // 4, 8, ... 96
  ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest), kzv_ok);
  // No reset happens between the two installs, so the multiples already reported stay used up and
  // the second run adds no calls.
  EXPECT_EQ(s_hook_calls, 24);
  // The hook and the progress are shared state that would carry over into later tests.
  set_install_progress_hook(nullptr);
  reset_install_progress();
}

TEST_F(AssetInstallerTest, CorruptedDeflatedEntryFailsTheCopy) {
  const std::string data = sample_data(40000);
  open_bundle({{"a.js", "ok"}, {"big.bin", data, true}});
  (void)Zv_AppBundle_Close(&m_bundle);
  // The archive is closed before its bytes are changed and opened again afterwards.
  std::vector<uint8_t> bytes = appmgr::read_file(host("apps/up.zip"));
  // A byte in the middle of the deflated data of the second entry.
  const size_t second = find_signature(
      std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), local_signature) + 4;
  // The search skips the first 4 bytes, so it passes the signature of a.js and finds that of
  // big.bin; adding 4 turns the result back into a file offset. From there 30 header bytes and the
  // 7 letters of the name lead to the data, and 2000 more land inside it.
  bytes[second + 30 + 7 + 2000] ^= 0x55;
  appmgr::write_file(host("apps/up.zip"), bytes);
  // Opening must still succeed, which shows that the damage is noticed while the entry is copied
  // out.
  ASSERT_EQ(Zv_AppBundle_Open(m_path.c_str(), &m_bundle), kzv_ok);
  EXPECT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest),
            kzv_error);
}

TEST_F(AssetInstallerTest, AssetPathsStayInsideTheAssetsFolder) {
  struct Case {
    const char* name;
    ZvStatus status;
    const char* path;
  };
  // Accepted names keep their form apart from backslashes, which become slashes; "./" is not
  // folded away. Refused are names that climb with "..", start at a root, carry a drive letter,
  // have an empty part or are empty.
  const Case cases[] = {
      {"img\\a.png", kzv_ok, "/system/apps/7/assets/img/a.png"},
      {"./a.png", kzv_ok, "/system/apps/7/assets/./a.png"},
      {"../a.png", static_cast<ZvStatus>(11), ""},
      {"img/../../a.png", static_cast<ZvStatus>(11), ""},
      {"..\\a.png", static_cast<ZvStatus>(11), ""},
      {"/etc/passwd", static_cast<ZvStatus>(11), ""},
      {"\\a.png", static_cast<ZvStatus>(11), ""},
      {"C:a.png", static_cast<ZvStatus>(11), ""},
      {"img//a.png", static_cast<ZvStatus>(11), ""},
      {"", static_cast<ZvStatus>(11), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Left unset on purpose: the empty path expected after a refusal has to be written by the call
    // itself.
    char path[kzv_asset_path_size];
    EXPECT_EQ(Zvsys_PkgMgr_GetAssetPath(path, c.name, app_id, nullptr), c.status);
    EXPECT_STREQ(path, c.path);
  }
  // A name of 259 bytes is kept whole.
  const std::string longest(259, 'n');
  // The prefix for app 110 is 24 characters, so the full path takes 24 + 259 + 1 = 284 bytes with
  // its terminator.
  char path[kzv_asset_path_size];
  ASSERT_EQ(Zvsys_PkgMgr_GetAssetPath(path, longest.c_str(), 110, nullptr), kzv_ok);
  EXPECT_EQ(std::string(path), "/system/apps/110/assets/" + longest);
}

class PartialBundleTest : public PkgMgrFixture {
 protected:
  // An earlier full install of app 7 with its manifest and a cache folder.
  void install_earlier() {
    open_bundle({{"a/b.txt", "b"}, {"a/c/d.txt", "d"}, {"keep.js", "k"}, {"x.txt", "x"}},
                "full.zip");
    ASSERT_EQ(Zvsys_PkgMgr_RemoveExistingAssets(&m_bundle, app_id, &with_manifest), kzv_ok);
    ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest),
              kzv_ok);
    // Written straight to disk, so the cache file has no record in the asset manifest.
    write_file(asset(app_id, "cache/view.bin"), "compiled");
  }
};

TEST_F(PartialBundleTest, DeletesTheListedFilesTheirEmptiedFoldersAndTheCache) {
  install_earlier();
  // The presence of .partial.json makes this an update on top of the old files. Deleting both
  // listed files empties a/c and then a, so both folders must go. The list itself is not installed
  // as an asset.
  open_bundle({{".partial.json", R"({"delete":["a/b.txt","a/c/d.txt"]})"},
               {"new.js", "n"}});
  ASSERT_EQ(Zvsys_PkgMgr_RemoveExistingAssets(&m_bundle, app_id, &with_manifest), kzv_ok);
  ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest), kzv_ok);
  EXPECT_EQ(files_under(host("apps/7/assets")),
            (std::vector<std::string>{"keep.js", "new.js", "x.txt"}));
  EXPECT_FALSE(std::filesystem::exists(asset(app_id, "a")));
  EXPECT_FALSE(std::filesystem::exists(asset(app_id, "cache")));
  // The manifest keeps the files still there, pruned of the deleted ones, plus the new one.
  std::vector<std::string> names;
  for (const auto& entry : manifest_entries(app_id)) names.push_back(entry.first);
  // Surviving records keep their earlier order and the new file is appended, so this order is not
  // alphabetical.
  EXPECT_EQ(names, (std::vector<std::string>{"keep.js", "x.txt", "new.js"}));
}

TEST_F(PartialBundleTest, FullBundleReplacesEveryEarlierAsset) {
  install_earlier();
  // Without .partial.json the bundle counts as complete, and the removal step clears old files and
  // old records alike.
  open_bundle({{"only.js", "o"}});
  ASSERT_EQ(Zvsys_PkgMgr_RemoveExistingAssets(&m_bundle, app_id, &with_manifest), kzv_ok);
  ASSERT_EQ(Zvsys_PkgMgr_InstallAssetsFromBundle(&m_bundle, app_id, 1, &with_manifest), kzv_ok);
  EXPECT_EQ(files_under(host("apps/7/assets")), (std::vector<std::string>{"only.js"}));
  EXPECT_EQ(manifest_entries(app_id).size(), 1u);
}

TEST_F(PartialBundleTest, DeleteListLeavingTheAssetsFolderFailsAndDeletesNothingOutside) {
  struct Case {
    const char* list;
    ZvStatus status;
  };
  // The first four names break the path rules and share status 11. A valid name with no file
  // behind it has its own status, and so does a list without the "delete" key.
  const Case cases[] = {
      {R"({"delete":["../../victim.txt"]})", static_cast<ZvStatus>(11)},
      {R"({"delete":["/system/apps/victim.txt"]})", static_cast<ZvStatus>(11)},
      {R"({"delete":["a//b.txt"]})", static_cast<ZvStatus>(11)},
      {R"({"delete":["C:\\victim.txt"]})", static_cast<ZvStatus>(11)},
      {R"({"delete":["gone.txt"]})", kzv_asset_delete_failed},
      {R"({"nothing":[]})", static_cast<ZvStatus>(3106)},
  };
  install_earlier();
  // Two levels above apps/7/assets, exactly where "../../victim.txt" would point.
  write_file(host("apps/victim.txt"), "precious");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    open_bundle({{".partial.json", c.list}, {"new.js", "n"}});
    EXPECT_EQ(Zvsys_PkgMgr_RemoveExistingAssets(&m_bundle, app_id, &with_manifest), c.status);
    EXPECT_EQ(read_file(host("apps/victim.txt")), "precious");
    // As each failed removal leaves the earlier assets in place, one install serves all the cases.
    EXPECT_TRUE(std::filesystem::exists(asset(app_id, "keep.js")));
  }
}

}  // namespace
}  // namespace zv::appmgr
