/*
 * Starts the registry on stores and directory trees in different states and checks what it keeps,
 * corrects or removes. A test usually calls start(), changes keys or files or leaves an operation
 * half done, and calls start() again over the same tree. The text captured in m_banner tells the
 * outcomes apart: emptying the store prints the full banner, and a start that keeps the store
 * prints nothing. The built-in app has id 111 and is installed after every start here, so it is
 * part of each installed count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/appmgr/registry_fixture.h"

namespace zv::appmgr {
namespace {

using Startup = RegistryTree;

constexpr const char* clock_uuid = "000013ff-0000-4000-8000-000000d4e9a2";
constexpr const char* startup_app_uuid = "0a0b0c0d-1e2f-3a4b-5c6d-7e8f9a0b1c2d";

// Rebuilds the progress text byte for byte, carriage returns included, because the tests compare
// it as a whole.
std::string expected_banner() {
  std::string out =
      "\nCongratulations!  Your Rumel has been selected to take part in an exciting\r\nnew "
      "opportunity called _Appmgr_RemoveAllApps().\r\n\nThis may take a few minutes.  Thank "
      "you for your patience.\r\n\n";
  // The percentage is the app id itself, so it runs past 100, and the remark is added from 101 up
  // to 111.
  for (int id = 1; id <= 111; ++id) {
    out += "\rCompletion Percentage:  " + std::to_string(id) + "%";
    if (id > 100) out += " (Rumel always gives 111%)";
  }
  // The 59 blanks overwrite the longest progress line, which has 54 characters, before the closing
  // message is printed on the same terminal line.
  out += "\r" + std::string(59, ' ') + "\r_Appmgr_RemoveAllApps() is complete.\r\n";
  return out;
}

TEST_F(Startup, FirstStartBuildsTheStoreAndInstallsTheBuiltInApp) {
  AppRegistry& registry = start();
  EXPECT_EQ(m_banner, expected_banner());

  const auto stored = key(kzv_appmgr_header_key);
  ASSERT_TRUE(stored.has_value());
  // Checked before the copy below, which reads the size of the header structure from these bytes.
  ASSERT_EQ(stored->size(), 52u);
  ZvAppmgrHeader h{};
  std::memcpy(&h, stored->data(), sizeof h);
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.installed_count, 1);
  EXPECT_EQ(Zvutil_Bitset128_Count(&h.installed), 1u);
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 111), 1);
  EXPECT_EQ(Zvutil_Bitset128_Count(&h.incomplete), 0u);

  char name[31] = {};
  EXPECT_EQ(registry.name(111, name), kzv_ok);
  EXPECT_STREQ(name, "Calyx");
  ZvUuid uuid{};
  EXPECT_EQ(registry.uuid(111, uuid), kzv_ok);
  const ZvUuid clock = uuid_of(clock_uuid);
  EXPECT_TRUE(Zvutil_Uuid_Equal(&uuid, &clock));
  ZvAppVersion version{};
  EXPECT_EQ(registry.version(111, version), kzv_ok);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 33);
  EXPECT_EQ(version.patch, 7);
  uint8_t type = 0, js = 0, built_in = 0;
  EXPECT_EQ(registry.bundle_type(111, type), kzv_ok);
  EXPECT_EQ(type, 17);
  EXPECT_EQ(registry.is_js(111, js), kzv_ok);
  EXPECT_EQ(js, 1);
  EXPECT_EQ(registry.is_built_in(111, built_in), kzv_ok);
  EXPECT_EQ(built_in, 1);
  ZvAppPermissions permissions{};
  // Keys are the app id times 64 plus the property, so the properties of app 111 start at 7104.
  // The permissions record must exist even though no permission is set in it.
  const auto record = key(111 * 64 + kzv_appprop_permissions);
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->size(), sizeof permissions);
  std::memcpy(&permissions, record->data(), sizeof permissions);
  EXPECT_EQ(permissions.format, 1u);
  EXPECT_EQ(Zvutil_Bitset256_Count(&permissions.set), 0u);

  // The built-in app's files come from the read-only resource folder.
  ASSERT_TRUE(exists("apps/111/assets/manifest.json"));
  EXPECT_EQ(read(host("apps/111/assets/manifest.json")),
            read(host("Resources/builtin/111/manifest.json")));
  char path[127] = {};
  EXPECT_EQ(registry.assets_path(111, path), kzv_ok);
  EXPECT_STREQ(path, "/system/apps/112/assets/Resources/calyx/");
}

TEST_F(Startup, SecondStartKeepsTheRegistry) {
  start();
  const Outcome app = install(bundle("a.zip", manifest(startup_app_uuid, "7")));
  ASSERT_EQ(app.status, kzv_ok);
  // Serves as a marker: installing an app clears its cache directory, so this file would vanish if
  // the built-in app were installed again.
  write(host("apps/111/assets/cache/view.cache"), "compiled");

  AppRegistry& again = start();
  EXPECT_EQ(m_banner, "");
  const ZvAppmgrHeader h = header();
  EXPECT_EQ(h.installed_count, 2);
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, app.id), 1);
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 111), 1);
  uint32_t id = 0;
  const ZvUuid uuid = uuid_of(startup_app_uuid);
  EXPECT_EQ(again.local_id_by_uuid(&uuid, &id), kzv_ok);
  EXPECT_EQ(id, app.id);
  // The built-in app was not installed again, so its files stay as they were.
  EXPECT_TRUE(exists("apps/111/assets/cache/view.cache"));
}

TEST_F(Startup, HeaderStatesDecideWhetherTheStoreIsEmptied) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stored;  // empty: no header at all
    bool reset;
  };
  // One bit is set but the count says 9. The registry must correct the count to 1 from the bitset
  // and keep the store.
  ZvAppmgrHeader miscounted{};
  miscounted.version = 5;
  miscounted.installed_count = 9;
  Zvutil_Bitset128_SetBit(&miscounted.installed, 111);
  // Differs from the miscounted header in the version alone. As the wrong count does not empty the
  // store, the reset in that case comes from version 4.
  ZvAppmgrHeader old = miscounted;
  old.version = 4;
  auto bytes = [](const ZvAppmgrHeader& h) {
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    return std::vector<uint8_t>(p, p + sizeof h);
  };
  // The partial header is 50 bytes long where a whole one has 52.
  const Case cases[] = {
      {"no header", {}, true},
      {"a partial header", std::vector<uint8_t>(50, 0), true},
      {"another version", bytes(old), true},
      {"a wrong count", bytes(miscounted), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();  // a first start makes the built-in app's keys
    // The registry is stopped before the header is changed, so the next start is the first to see
    // the altered value.
    stop();
    ZvHandle handle = 0;
    ASSERT_EQ(Zv_Kv_Open(kzv_appmgr_store, &handle), kzv_ok);
    if (c.stored.empty()) {
      ASSERT_EQ(Zv_Kv_Delete(handle, kzv_appmgr_header_key), kzv_ok);
    } else {
      ASSERT_EQ(Zv_Kv_Write(handle, kzv_appmgr_header_key,
                            static_cast<uint16_t>(c.stored.size()), c.stored.data()),
                kzv_ok);
    }
    (void)Zv_Kv_Close(handle);
    start();
    // Works in both directions: the full banner must appear when a reset is expected and must not
    // appear otherwise.
    EXPECT_EQ(m_banner == expected_banner(), c.reset);
    const ZvAppmgrHeader h = header();
    EXPECT_EQ(h.version, 5);
    // All four cases end with the same header, whether the store was rebuilt or just had its count
    // corrected.
    EXPECT_EQ(h.installed_count, 1);
    EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 111), 1);
  }
}

// A run tree made by an older build (its recorded build id 0, only a manifest among the
// assets) gets the face's current files and id.
TEST_F(Startup, BuiltInAppWithAnotherBuildIdIsInstalledAgain) {
  AppRegistry& first = start();
  // The test writes 0 as the recorded id, which counts as another build only if the current one is
  // not 0.
  ASSERT_NE(builtin_app().build_id, 0u);
  ASSERT_EQ(first.write_build_id(111, 0), kzv_ok);
  std::filesystem::remove_all(host("apps/111/assets"));
  std::filesystem::create_directories(host("apps/111/assets"));
  write(host("apps/111/assets/manifest.json"),
        R"({"name":"Calyx","uuid":"000013ff-0000-4000-8000-000000d4e9a2","buildId":"0"})");
  AppRegistry& again = start();
  // Replacing the built-in app must not empty the whole store.
  EXPECT_EQ(m_banner, "");
  uint64_t build = 99;
  EXPECT_EQ(again.build_id(111, build), kzv_ok);
  EXPECT_EQ(build, builtin_app().build_id);
  // The script and the GUI file were deleted above, and the manifest was overwritten with other
  // text, so a match shows that all three were copied again.
  for (const char* file : {"manifest.json", "app/index.js", "resources/index.gui"}) {
    EXPECT_EQ(read(host(std::string("apps/111/assets/") + file)),
              read(host(std::string("Resources/builtin/111/") + file)))
        << file;
  }
  // Installing an app whose bit is already set must not count it twice.
  EXPECT_EQ(header().installed_count, 1);
}

TEST_F(Startup, IncompleteAppsAreRemoved) {
  start();
  const Outcome app = install(bundle("a.zip", manifest(startup_app_uuid, "7")));
  ASSERT_EQ(app.status, kzv_ok);
  // Runs the first step of a removal and nothing after it. The next start has to finish the job:
  // clear the bits, delete the directory and forget the uuid.
  ASSERT_EQ(m_registry->start_app_removal(app.id), kzv_ok);  // then the power went
  AppRegistry& again = start();
  const ZvAppmgrHeader h = header();
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, app.id), 0);
  EXPECT_EQ(Zvutil_Bitset128_Count(&h.incomplete), 0u);
  EXPECT_FALSE(exists("apps/" + std::to_string(app.id)));
  const ZvUuid uuid = uuid_of(startup_app_uuid);
  uint32_t id = 0;
  EXPECT_EQ(again.local_id_by_uuid(&uuid, &id), kzv_appmgr_no_app);
}

TEST_F(Startup, AppWhoseUpgradeWasInterruptedIsNotListed) {
  start();
  const Outcome first = install(bundle("a.zip", manifest(startup_app_uuid, "1")));
  ASSERT_EQ(first.status, kzv_ok);
  write(host("apps/" + std::to_string(first.id) + "/assets/old.js"), "build 1");
  // Build 2 of the same app: its files are part copied when the process is killed.
  ZvAppBundle upgrade{};
  ASSERT_EQ(Zv_AppBundle_Open(bundle("b.zip", manifest(startup_app_uuid, "2")).c_str(), &upgrade), kzv_ok);
  uint32_t id = 0;
  // The lookup goes by uuid, so the new build gets the id the app already has. The steps are
  // called by hand from here on, because install() would carry the update through to its end.
  ASSERT_EQ(m_registry->allocate_local_id(&upgrade, id), kzv_ok);
  ASSERT_EQ(id, first.id);
  ASSERT_EQ(m_registry->begin_install(&upgrade, id), kzv_ok);
  ASSERT_EQ(m_registry->install_to_flash(&upgrade, id), kzv_ok);
  write(host("apps/" + std::to_string(id) + "/assets/new.js"), "build 2, half");
  (void)Zv_AppBundle_Close(&upgrade);
  const ZvAppmgrHeader during = header();
  // Confirms that the interruption falls in the middle of an update; without this mark the restart
  // below would test something else.
  ASSERT_NE(Zvutil_Bitset128_Test(&during.update_pending, id), 0);

  // Started with neither on_error() nor clean() before it, as after a sudden power loss.
  AppRegistry& again = start();
  const ZvAppmgrHeader h = header();
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, id), 0);
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.update_pending, id), 0);
  EXPECT_EQ(Zvutil_Bitset128_Count(&h.incomplete), 0u);
  EXPECT_EQ(h.installed_count, 1);  // the built-in app alone
  // The directory holds files of both builds by now, so the app is removed altogether instead of
  // being taken back to build 1.
  EXPECT_FALSE(exists("apps/" + std::to_string(id)));
  const ZvUuid uuid = uuid_of(startup_app_uuid);
  uint32_t found = 0;
  EXPECT_EQ(again.local_id_by_uuid(&uuid, &found), kzv_appmgr_no_app);
  // The same bundle installs afresh.
  EXPECT_EQ(install(bundle("b.zip", manifest(startup_app_uuid, "2"))).status, kzv_ok);
}

}  // namespace
}  // namespace zv::appmgr
