/*
 * Checks what the Zv_AppBundle calls report about an app bundle, from its manifest members,
 * locales and permissions to copying it out and opening a bundle inside it. Most tests hand a
 * manifest to open_with, which writes a real zip under the host tree and opens it by its device
 * path into the shared m_bundle; the getters are then compared with a table of expected statuses
 * and values. Each open_with closes the bundle before it, so a test can run many manifests in
 * turn. Bundles that were never opened are built as local values to check the refusals.
 */
#include "appmgr/bundle/bundle_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appmgr/permissions/permissions.h"
#include "support/base/temp_tree.h"
#include "support/appmgr/zip_fixture.h"

namespace zv::appmgr {
namespace {

// Holds one open bundle per test inside a temporary directory tree. Host paths from host() and
// device paths under /system name the same files, so a test writes with one and opens with the
// other.
class BundleOpsTest : public test::TempTree {
 protected:
  // The bundle is closed before the base class tears down the tree its file lies in. The status is
  // dropped because a test may end with nothing open.
  void TearDown() override {
    (void)Zv_AppBundle_Close(&m_bundle);
    test::TempTree::TearDown();
  }

  // Opens a bundle holding `manifest` (and any further entries) through the device path.
  void open_with(const std::string& manifest, std::vector<Entry> more = {}) {
    (void)Zv_AppBundle_Close(&m_bundle);
    // Closing comes first because the same b.zip is about to be rewritten, and on the first call
    // it acts on the zeroed m_bundle. An existing apps directory is no error here, so repeated
    // calls work.
    std::filesystem::create_directories(host("apps"));
    // The manifest becomes the first entry, ahead of whatever the test adds.
    more.insert(more.begin(), {"manifest.json", manifest, true});
    write_zip(host("apps/b.zip"), more);
    // A failed ASSERT leaves only this helper, not the test that called it; the test would go on
    // with a bundle that is not open.
    ASSERT_EQ(Zv_AppBundle_Open("/system/apps/b.zip", &m_bundle), kzv_ok);
  }

  // Zeroed at the start, so the first close in open_with sees a defined value rather than stray
  // memory.
  ZvAppBundle m_bundle{};
};

// Each row gives one manifest and the status of three getters. An empty string counts as absent
// for the name and the icon. A colour longer than seven characters is cut, so "#12345678" is read
// as "#123456". In the damaged manifest the name before the break still answers, while the icon
// and the wipe colour, which would come at or after it, are malformed rather than absent.
TEST_F(BundleOpsTest, ManifestMembersAnswerWithTheirStatuses) {
  struct Case {
    const char* manifest;
    ZvStatus name, icon, wipe;
    const char* icon_text;
    const char* wipe_text;
  };
  const Case cases[] = {
      {R"({"name":"Clock","iconFile":"img/icon.png","wipeColor":"#ff00aa"})", kzv_ok, kzv_ok,
       kzv_ok, "img/icon.png", "#ff00aa"},
      // A "name" nested in "i18n" is not the app's name.
      {R"({"i18n":{"de":{"name":"Uhr"}}})", bundle_member_absent, bundle_member_absent,
       bundle_member_absent, "", ""},
      {R"({"name":"","iconFile":"","wipeColor":"#12345678"})", bundle_member_absent,
       bundle_member_absent, kzv_ok, "", "#123456"},
      // Members before the damage are still read.
      {R"({"name":"x","iconFile":[1,)", kzv_ok, bundle_member_malformed,
       bundle_member_malformed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    open_with(c.manifest);
    char name[kzv_bundle_name_size] = {};
    char icon[kzv_bundle_icon_size] = {};
    char wipe[kzv_bundle_wipe_color_size] = {};
    EXPECT_EQ(Zv_AppBundle_GetName(&m_bundle, name), c.name);
    EXPECT_EQ(Zv_AppBundle_GetIconFile(&m_bundle, icon), c.icon);
    EXPECT_EQ(Zv_AppBundle_GetWipeColor(&m_bundle, wipe), c.wipe);
    // The text is compared only on success; what a failing getter leaves in the buffer is not part
    // of the check.
    if (c.icon == kzv_ok) {
      EXPECT_STREQ(icon, c.icon_text);
    }
    if (c.wipe == kzv_ok) {
      EXPECT_STREQ(wipe, c.wipe_text);
    }
  }
}

// A member the system reads as one JSON type is refused in any other, never turned into text
// ("name":["a","b"] is no name, "buildId":1 no build id), and a manifest that is not UTF-8
// is unreadable: its names would reach the front end and the tools.
TEST_F(BundleOpsTest, ManifestValuesOfAnotherTypeOrNotUtf8AreRefused) {
  struct Case {
    std::string manifest;
    ZvStatus name, build, uuid, icon, permissions;
    // The expected bundle type: 18 when the manifest has no readable "appType", and 0 when the
    // member is there but is a number.
    uint32_t type;
  };
  // A ready-made manifest member, spliced in before the closing brace so that several rows share
  // the same valid uuid.
  const std::string uuid = R"("uuid":"0a1b2c3d-0000-4000-8000-00000000abcd")";
  const ZvStatus ok = kzv_ok, absent = bundle_member_absent, malformed = bundle_member_malformed;
  // Every row spoils one thing and expects the other members to keep their own answers: a list as
  // the name leaves the build id and the uuid readable. The getters of single members report
  // malformed for a wrong type, whereas the permission calls report kzv_error.
  const Case cases[] = {
      {R"({"name":"a","buildId":"7",)" + uuid + "}", ok, ok, ok, absent, ok, 18},
      {R"({"name":["a","b"],"buildId":"7",)" + uuid + "}", malformed, ok, ok, absent, ok, 18},
      {R"({"name":"a","buildId":1,)" + uuid + "}", ok, malformed, ok, absent, ok, 18},
      {R"({"name":"a","buildId":"7","uuid":5})", ok, ok, malformed, absent, ok, 18},
      {R"({"name":"a","iconFile":{"x":1},"appType":5})", ok, absent, absent, malformed, ok, 0},
      // requestedPermissions walked a value that is no array for ever.
      {R"({"name":"a","requestedPermissions":"all"})", ok, absent, absent, absent, kzv_error, 18},
      {R"({"name":"a","requestedPermissions":5})", ok, absent, absent, absent, kzv_error, 18},
      {R"({"name":"a","requestedPermissions":{}})", ok, absent, absent, absent, kzv_error, 18},
      {R"({"name":"a","requestedPermissions":true})", ok, absent, absent, absent, kzv_error, 18},
      {R"({"name":"a","requestedPermissions":null})", ok, absent, absent, absent, kzv_error, 18},
      // Not UTF-8: nothing of it is read (so no permission is asked for either).
      {"{\"name\":\"\xFF\xFE\",\"buildId\":\"7\"}", kzv_error, kzv_error, kzv_error, kzv_error,
       ok, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    open_with(c.manifest);
    char name[kzv_bundle_name_size] = {};
    char icon[kzv_bundle_icon_size] = {};
    uint64_t build = 0;
    ZvUuid id{};
    // Starts at a value no row expects, so a getter that returned kzv_ok without writing would be
    // noticed.
    uint32_t type = 99;
    EXPECT_EQ(Zv_AppBundle_GetName(&m_bundle, name), c.name);
    EXPECT_EQ(Zv_AppBundle_GetBuildId(&m_bundle, &build), c.build);
    EXPECT_EQ(Zv_AppBundle_GetUuid(&m_bundle, &id), c.uuid);
    EXPECT_EQ(Zv_AppBundle_GetIconFile(&m_bundle, icon), c.icon);
    ZvAppNamedPermissions named{};
    ZvAppPermissions system{};
    ZvAppBundleStores stores{};
    // All three calls depend on "requestedPermissions", so one expected status serves them. An
    // absent member is fine and gives kzv_ok; a member that is not an array fails all three.
    EXPECT_EQ(Zv_AppBundle_GetNamedPermissions(&m_bundle, &named), c.permissions);
    EXPECT_EQ(Zv_AppBundle_GetSystemPermissions(&m_bundle, &system), c.permissions);
    EXPECT_EQ(Zv_AppBundle_GetStores(&m_bundle, &stores), c.permissions);
    // The type call succeeds for every row, even for the manifest that is not UTF-8, where it
    // falls back to 18.
    EXPECT_EQ(Zv_AppBundle_GetBundleType(&m_bundle, &type), kzv_ok);
    EXPECT_EQ(type, c.type);
  }
}

// A name is kept to 30 bytes: the cut falls before a character that does not fit whole.
TEST_F(BundleOpsTest, LongNamesAreCutOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string kept;
  };
  const std::string e = "\xC3\xA9";            // 2 bytes
  const std::string euro = "\xE2\x82\xAC";     // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  // The rows sit on both sides of the limit. With 29 letters a 2-byte character would end at byte
  // 31, so it is dropped whole; with 28 it ends at exactly 30 and stays, and the "b" after it
  // goes. The 4-byte character is dropped after 27 letters and kept after 26 in the same way.
  const Case cases[] = {
      {std::string(29, 'a') + e, std::string(29, 'a')},
      {std::string(28, 'a') + e + "b", std::string(28, 'a') + e},
      {std::string(28, 'a') + euro, std::string(28, 'a')},
      {std::string(27, 'a') + smile, std::string(27, 'a')},
      {std::string(26, 'a') + smile + "z", std::string(26, 'a') + smile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept.size());
    // The same name is placed at the top level and under "de", so that GetName and GetDisplayName
    // each have to make the cut on their own source.
    open_with(R"({"name":")" + c.name + R"(","i18n":{"de":{"name":")" + c.name + R"("}}})");
    char name[kzv_bundle_name_size] = {};
    ASSERT_EQ(Zv_AppBundle_GetName(&m_bundle, name), kzv_ok);
    EXPECT_EQ(std::string(name), c.kept);
    char shown[kzv_bundle_name_size] = {};
    // The code spells "dede" in ASCII. Only "de" is listed, so the name is found through the
    // language.
    ASSERT_EQ(Zv_AppBundle_GetDisplayName(&m_bundle, 0x64656465, shown), kzv_ok);
    EXPECT_EQ(std::string(shown), c.kept);
  }
}

TEST_F(BundleOpsTest, DisplayNameFollowsTheLocaleThenTheLanguageThenTheName) {
  open_with(R"({"name":"Timer","i18n":{"en-US":{"name":"Stopwatch"},"de":{"name":"Uhr"},)"
            R"("fr":{"title":"x"}}})");
  struct Case {
    LocaleCode locale;
    const char* name;
  };
  // A code is four ASCII bytes, language then country: 0x656E7573 is "enus" and matches the member
  // "en-US". A locale with no exact member tries its language alone, and one that yields no name
  // ends at the top-level "Timer".
  const Case cases[] = {
      {0x656E7573, "Stopwatch"},  // en_us
      {0x64656465, "Uhr"},        // de_de
      {0x65736573, "Timer"},      // es_es: not listed
      {0x66726672, "Timer"},      // fr_fr: listed without a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[kzv_bundle_name_size] = {};
    ASSERT_EQ(Zv_AppBundle_GetDisplayName(&m_bundle, c.locale, name), kzv_ok);
    EXPECT_STREQ(name, c.name);
  }
}

// Codes come back in manifest order, in lower case, with zero bytes for a missing country: "fr"
// gives 0x66720000 and "DE-at" gives 0x64656174. An entry counts even if its object is empty.
TEST_F(BundleOpsTest, LocalesArePackedFromTheI18nMemberNames) {
  open_with(R"({"name":"a","i18n":{"en-US":{"name":"b"},"fr":{"name":"c"},"DE-at":{}}})");
  uint32_t count = 0;
  ASSERT_EQ(Zv_AppBundle_GetLocaleCount(&m_bundle, &count), kzv_ok);
  ASSERT_EQ(count, 3u);
  uint32_t codes[3] = {};
  ASSERT_EQ(Zv_AppBundle_GetLocales(&m_bundle, 3, codes), kzv_ok);
  EXPECT_EQ(codes[0], 0x656E7573u);
  EXPECT_EQ(codes[1], 0x66720000u);
  EXPECT_EQ(codes[2], 0x64656174u);
  // Room for two codes is refused when there are three locales, instead of being filled with the
  // first two.
  EXPECT_EQ(Zv_AppBundle_GetLocales(&m_bundle, 2, codes), kzv_error);

  struct Case {
    const char* manifest;
    ZvStatus status;
  };
  // A missing "i18n" is reported as absent, while an empty one is a valid answer. A country of
  // three letters does not fit the packed form and fails the count.
  const Case cases[] = {
      {R"({"name":"a"})", bundle_member_absent},
      {R"({"i18n":{"en-USA":{}}})", kzv_error},
      {R"({"i18n":{}})", kzv_ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    open_with(c.manifest);
    EXPECT_EQ(Zv_AppBundle_GetLocaleCount(&m_bundle, &count), c.status);
  }
  open_with(R"({"name":"a"})");
  // With no "i18n" at all this call answers bundle_file_missing, unlike GetLocaleCount, which
  // answers bundle_member_absent for the same manifest.
  EXPECT_EQ(Zv_AppBundle_GetLocales(&m_bundle, 0, codes), bundle_file_missing);
}

TEST_F(BundleOpsTest, FixedAnswersAndKindsWithoutOperations) {
  open_with(R"({"name":"a"})", {{"a.js", "x"}, {"b/", ""}, {"b/c.png", "yy"}});
  // One variable takes three answers in turn. The expected values go 0, 1, 20, 1, so each call has
  // to write its own result to pass.
  uint8_t byte = 0;
  ASSERT_EQ(Zv_AppBundle_IsJs(&m_bundle, &byte), kzv_ok);
  EXPECT_EQ(byte, 1);
  ASSERT_EQ(Zv_AppBundle_GetComponentMask(&m_bundle, &byte), kzv_ok);
  EXPECT_EQ(byte, 20);
  ASSERT_EQ(Zv_AppBundle_SupportsAllLocales(&m_bundle, &byte), kzv_ok);
  EXPECT_EQ(byte, 1);
  // Starts out non-zero to show that the call really clears the numbers; the count below starts at
  // 5 for the same reason. A null list is accepted when asking for the requirements.
  ZvAppBundleVersion version{1, 2, 3, 4};
  ASSERT_EQ(Zv_AppBundle_GetVersion(&m_bundle, &version), kzv_ok);
  EXPECT_EQ(version.major + version.minor + version.patch, 0);
  uint32_t count = 5;
  ASSERT_EQ(Zv_AppBundle_GetApiRequirements(&m_bundle, nullptr, &count), kzv_ok);
  EXPECT_EQ(count, 0u);
  // The directory "b/" is not counted, which leaves the manifest, a.js and b/c.png. Their sizes
  // are 12 bytes for the manifest text plus 1 and 2.
  EXPECT_EQ(Zv_AppBundle_GetEntryCount(&m_bundle), 3u);
  EXPECT_EQ(Zv_AppBundle_GetTotalSize(&m_bundle), 12u + 1 + 2);

  // On a bundle that was never opened, calls with a status answer kzv_error, while the entry count
  // has no status to give and answers 0.
  ZvAppBundle none{};
  EXPECT_EQ(Zv_AppBundle_IsJs(&none, &byte), kzv_error);
  EXPECT_EQ(Zv_AppBundle_GetEntryCount(&none), 0u);
  // A kind without operations has its own status, distinct from that of an unopened bundle. The
  // null arguments below do not matter, since the call ends with that status.
  ZvAppBundle no_ops{};
  no_ops.kind = kzv_app_bundle_no_ops;
  char name[kzv_bundle_name_size] = {};
  EXPECT_EQ(Zv_AppBundle_GetName(&no_ops, name), kzv_bundle_no_operation);
  EXPECT_EQ(Zv_AppBundle_ForEachPartialDelete(&no_ops, nullptr, nullptr),
            kzv_bundle_no_operation);
}

TEST_F(BundleOpsTest, RequestedPermissionsBecomeTheSetsAndTheStores) {
  struct Case {
    const char* permissions;
    std::vector<uint32_t> named;
    bool exercise_store;
  };
  // Each row lists the ids expected from the names. The ten different names of the last row give
  // ten ids, with 7 belonging to none of them, and the repeated names at its end change nothing.
  const Case cases[] = {
      {R"([])", {}, false},
      // Unknown names and names in another case are passed over.
      {R"(["access_activity","Access_Heart_Rate","fly"])", {2}, false},
      {R"(["access_exercise","run_background"])", {6, 8}, true},
      // Only the first 11 recognised names count.
      {R"(["access_user_profile","access_activity","access_heart_rate","access_location",)"
       R"("access_internet","run_background","access_exercise","access_raw_ppg","access_mic",)"
       R"("access_aod","access_user_profile","access_activity","access_exercise"])",
       {1, 2, 3, 4, 5, 6, 8, 9, 10, 11},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permissions);
    open_with(std::string(R"({"name":"a","requestedPermissions":)") + c.permissions + "}");
    ZvAppNamedPermissions named{};
    ASSERT_EQ(Zv_AppBundle_GetNamedPermissions(&m_bundle, &named), kzv_ok);
    std::vector<uint32_t> held;
    // Every id from 1 to 11 is probed in ascending order, so the result compares directly with the
    // sorted list and an id too many fails as well as one too few.
    for (uint32_t id = 1; id <= 11; ++id) {
      if (Zvsys_Permission_HasNamed(&named, id)) held.push_back(id);
    }
    EXPECT_EQ(held, c.named);
    ZvAppPermissions system{};
    ASSERT_EQ(Zv_AppBundle_GetSystemPermissions(&m_bundle, &system), kzv_ok);
    EXPECT_TRUE(Zvsys_Permission_HasSystem(&system, 17));  // granted to every installed app
    // System permission 30 and the single store both hang on "access_exercise"; without that name
    // neither is given.
    EXPECT_EQ(Zvsys_Permission_HasSystem(&system, 30), c.exercise_store);
    ZvAppBundleStores stores{};
    ASSERT_EQ(Zv_AppBundle_GetStores(&m_bundle, &stores), kzv_ok);
    // Asserted before the first store is read, so that the checks below look at an entry the call
    // reported.
    ASSERT_EQ(stores.count, c.exercise_store ? 1u : 0u);
    if (c.exercise_store) {
      EXPECT_EQ(stores.stores[0].store_id, kzv_bundle_exercise_store_id);
      EXPECT_EQ(stores.stores[0].size, 111000u);
    }
  }
}

TEST_F(BundleOpsTest, CopyToFileCopiesTheBundleAndChecksTheCopy) {
  open_with(R"({"name":"a"})", {{"a.js", sample_data(5000), true}});
  const std::vector<uint8_t> original = appmgr::read_file(host("apps/b.zip"));
  // The offset 16 puts the bundle after the first 16 bytes of the target, so the copy is 16 bytes
  // longer than the original. What those leading bytes hold is not checked.
  ASSERT_EQ(Zv_AppBundle_CopyToFile(&m_bundle, "/system/apps/copy.bin", 16, "wb"), kzv_ok);
  const std::vector<uint8_t> copy = appmgr::read_file(host("apps/copy.bin"));
  // Has to hold before std::equal runs, which would otherwise read past the end of a shorter copy.
  ASSERT_EQ(copy.size(), original.size() + 16);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), copy.begin() + 16));

  EXPECT_EQ(Zv_AppBundle_CopyToFile(&m_bundle, "/system/no/such/dir/copy.bin", 0, "wb"),
            kzv_bundle_target_unopened);
  ZvAppBundle none{};
  EXPECT_EQ(Zv_AppBundle_CopyToFile(&none, "/system/apps/copy.bin", 0, "wb"), kzv_invalid_param);
}

TEST_F(BundleOpsTest, EmbeddedBundlesNeedAComponentOfKindOneAtAnOffset) {
  open_with(R"({"name":"a"})");
  struct Case {
    const char* what;
    ZvAppBundleComponent component;
    ZvStatus status;
  };
  // The component values are kind, offset and size. The limit itself is 0x8000000 bytes, so
  // 0x8000001 is one byte over. Offset 1 passes these checks but points one byte into the outer
  // zip's first header, where no signature starts.
  const Case cases[] = {
      {"kind 2", {2, 16, 100}, kzv_error},
      {"offset 0", {1, 0, 100}, kzv_error},
      {"over 128 MiB", {1, 16, 0x8000001}, kzv_invalid_param},
      // What lies at the offset is no local file header.
      {"inside the outer bundle", {1, 1, 100}, bundle_not_a_bundle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZvAppBundle inner{};
    EXPECT_EQ(Zv_AppBundle_OpenEmbedded(&m_bundle, &c.component, &inner), c.status);
    // A refused open leaves the inner bundle unopened, so the caller has nothing to close.
    EXPECT_EQ(inner.kind, kzv_app_bundle_none);
  }
  // The component is acceptable this time; the refusal comes from an outer bundle that claims to
  // be a zip but has no path to reopen.
  ZvAppBundle no_path{};
  no_path.kind = kzv_app_bundle_zip;
  ZvAppBundle inner{};
  const ZvAppBundleComponent component{1, 16, 100};
  EXPECT_EQ(Zv_AppBundle_OpenEmbedded(&no_path, &component, &inner), kzv_invalid_param);
}

}  // namespace
}  // namespace zv::appmgr
