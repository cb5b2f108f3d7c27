/*
 * Runs app bundles through install, update, failure and removal, and checks the traces they leave:
 * the header's bitsets and count, the keys of the app, its directory and the announcements a
 * listening client receives. A test builds manifest text, packs it with bundle() and hands it to
 * install(), then reads the header back from the store. The built-in app is present from start(),
 * so the installed count begins at 1 and the first new app gets id 1. Reading the subscriber also
 * empties it, so a comparison covers what was announced since the previous one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/appmgr/registry_fixture.h"

namespace zv::appmgr {
namespace {

constexpr const char* app_uuid = "0a0b0c0d-1e2f-3a4b-5c6d-7e8f9a0b1c2d";
constexpr const char* other_uuid = "11111111-2222-4333-8444-555555555555";

class Install : public RegistryTree {
 protected:
  void SetUp() override {
    RegistryTree::SetUp();
    start();
    // Registered as Listens, so announcements that wait for answers do not wait for this client.
    ASSERT_EQ(m_registry->register_client(m_subscriber.queue(), ClientRole::Listens), kzv_ok);
  }
  void TearDown() override {
    // The registry stops here, while the subscriber's queue still exists: members of the fixture
    // are destroyed after TearDown has run.
    stop();
    RegistryTree::TearDown();
  }

  // Extends the basic manifest, which already supplies the name "Hello", with the optional fields
  // that NewBundleIsRegisteredAndAnnounced reads back one by one.
  std::string full_manifest(const std::string& build) {
    return manifest(app_uuid, build,
                    ",\"appType\":\"clockface\",\"i18n\":{\"en-US\":{\"name\":\"Hello US\"},"
                    "\"fr\":{\"name\":\"Bonjour\"}},\"requestedPermissions\":[\"access_activity\","
                    "\"access_exercise\"],\"iconFile\":\"icon.png\",\"wipeColor\":\"#ff0000\"");
  }

  Subscriber m_subscriber;
};

TEST_F(Install, NewBundleIsRegisteredAndAnnounced) {
  const Outcome app = install(bundle("a.zip", full_manifest("7")));
  ASSERT_EQ(app.status, kzv_ok);
  EXPECT_EQ(app.id, 1u);
  EXPECT_EQ(m_subscriber.subtypes(),
            (std::vector<uint16_t>{kzv_appmgr_msg_install_start, kzv_appmgr_msg_install_pending,
                                   kzv_appmgr_msg_installed}));
  const ZvAppmgrHeader h = header();
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 1), 1);
  // The built-in app and the new one.
  EXPECT_EQ(h.installed_count, 2);
  EXPECT_TRUE(exists("apps/1/bin"));

  AppRegistry& r = *m_registry;
  char text[128] = {};
  EXPECT_EQ(r.name(1, std::span<char, 31>(text, 31)), kzv_ok);
  EXPECT_STREQ(text, "Hello");
  struct NameCase {
    LocaleCode locale;
    const char* shown;
    ZvStatus status;
  };
  // A locale code packs four ASCII letters, so 0x656E7573 reads e, n, u, s. The manifest's "fr"
  // entry has no region and serves fr_fr. For de_de there is no entry in the language, and the
  // call reports that with an empty text instead of falling back to "Hello".
  const NameCase names[] = {
      {0x656E7573, "Hello US", kzv_ok},  // en_us
      {0x66726672, "Bonjour", kzv_ok},   // fr_fr falls back to the language's entry
      {0x64656465, "", kzv_kv_key_not_found},  // de_de
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.shown);
    char shown[31] = {};
    EXPECT_EQ(r.display_name_by_locale(1, c.locale, shown), c.status);
    EXPECT_STREQ(shown, c.shown);
  }
  uint64_t build = 0;
  EXPECT_EQ(r.build_id_with_sideloaded_flag(1, build), kzv_ok);
  // The top bit carries the sideloaded flag and the lower bits keep the build id 7 from the
  // manifest.
  EXPECT_EQ(build, 0x8000000000000007u);  // every bundle counts as sideloaded here
  uint8_t type = 0;
  EXPECT_EQ(r.bundle_type(1, type), kzv_ok);
  EXPECT_EQ(type, 19);
  EXPECT_EQ(r.icon_file(1, std::span<char, 128>(text, 128)), kzv_ok);
  EXPECT_STREQ(text, "icon.png");
  char colour[8] = {};
  EXPECT_EQ(r.wipe_color(1, colour), kzv_ok);
  EXPECT_STREQ(colour, "#ff0000");
  EXPECT_TRUE(r.has_named_permission(1, 2));
  EXPECT_FALSE(r.has_named_permission(1, 3));
  EXPECT_TRUE(r.has_system_permission(1, 24));
  EXPECT_FALSE(r.has_system_permission(1, 11));
  // Id 112 belongs to the system processes and holds permission 11 without having been installed;
  // the same permission was just denied to app 1.
  EXPECT_TRUE(r.has_system_permission(112, 11));

  // Both seams of the base answer from the registry.
  ZvUuid uuid{};
  EXPECT_EQ(Zvutil_Uuid_FromLocalId(1, &uuid), kzv_ok);
  const ZvUuid expected = uuid_of(app_uuid);
  EXPECT_TRUE(Zvutil_Uuid_Equal(&uuid, &expected));
  uint32_t id = 0;
  EXPECT_EQ(Zvutil_Uuid_ToLocalId(&expected, &id), kzv_ok);
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(s_clockfaces.size(), 2u);  // the built-in app, then this one
  EXPECT_TRUE(Zvutil_Uuid_Equal(&s_clockfaces[1], &expected));
}

// The steps run in order on one registry, and each starts from the state the one before it left.
// Build 7 is installed, offered again, replaced by 8 and removed, and build 9 then takes the freed
// id 1. Moving or dropping a step changes what the later ones must announce.
TEST_F(Install, ReinstallUpdateAndRemoval) {
  struct Step {
    const char* what;
    std::string build;  // empty: remove the app
    bool already_installed;
    std::vector<uint16_t> announced;
    bool installed_after;
  };
  // All installs that do work open with 2. A new app continues with 0 and 1, an update with 6 and
  // 7, and a removal sends 3, 4 and 5. Offering the installed build again sends nothing.
  const Step steps[] = {
      {"install", "7", false, {2, 0, 1}, true},
      {"the same build again", "7", true, {}, true},
      {"a newer build", "8", false, {2, 6, 7}, true},
      {"removal", "", false, {3, 4, 5}, false},
      {"install after removal", "9", false, {2, 0, 1}, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Planted before every step, even when the app is not installed, so both a fresh install and
    // an update have a stale file to clear. It survives just the repeated build, where the app's
    // files are left alone.
    write(host("apps/1/assets/cache/main.snapshot"), "old build");
    if (s.build.empty()) {
      EXPECT_EQ(m_registry->remove_app(1), kzv_ok);
    } else {
      const Outcome app = install(bundle("a.zip", full_manifest(s.build)));
      EXPECT_EQ(app.status, kzv_ok);
      EXPECT_EQ(app.already_installed, s.already_installed);
      if (!s.already_installed) {
        EXPECT_EQ(app.id, 1u);
      }
    }
    EXPECT_EQ(m_subscriber.subtypes(), s.announced);
    const ZvAppmgrHeader h = header();
    EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 1), s.installed_after);
    // A finished step leaves no mark in either bitset; a mark left here would make the next start
    // treat the app as interrupted.
    EXPECT_EQ(Zvutil_Bitset128_Count(&h.incomplete), 0u);
    EXPECT_EQ(Zvutil_Bitset128_Count(&h.update_pending), 0u);
    EXPECT_EQ(h.installed_count, s.installed_after ? 2 : 1);
    // Whatever happened to the app, nothing compiled from an older build is left.
    EXPECT_EQ(exists("apps/1/assets/cache/main.snapshot"), s.already_installed);
    if (!s.build.empty() && !s.already_installed) {
      uint64_t build = 0;
      EXPECT_EQ(m_registry->build_id(1, build), kzv_ok);
      EXPECT_EQ(build, std::stoull(s.build));
    }
  }
}

TEST_F(Install, RemovalDeletesEveryKeyAndDirectoryOfTheApp) {
  const Outcome app = install(bundle("a.zip", full_manifest("7")));
  ASSERT_EQ(app.status, kzv_ok);
  write(host("apps/1/assets/main.js"), "code");
  // A key the registry itself never writes still belongs to the app's range.
  ASSERT_EQ(m_registry->write_text(1, static_cast<ZvAppProperty>(40), "stray", 10), kzv_ok);
  (void)m_subscriber.drain();

  ASSERT_EQ(m_registry->remove_app(1), kzv_ok);
  const auto notices = m_subscriber.drain();
  ASSERT_EQ(notices.size(), 3u);
  const ZvUuid expected = uuid_of(app_uuid);
  // The last notice still carries the uuid, id and bundle type, so removal has to read them before
  // it deletes the app's keys.
  for (const auto& n : notices) {
    EXPECT_TRUE(Zvutil_Uuid_Equal(&n.payload.uuid, &expected));
    EXPECT_EQ(n.payload.local_id, 1u);
    EXPECT_EQ(n.payload.bundle_type, 19u);
  }
  // Walks the full range of 64 keys rather than the known properties, which is how the stray key
  // 104 is covered too.
  for (uint16_t property = 0; property < 64; ++property) {
    SCOPED_TRACE(property);
    EXPECT_FALSE(key(static_cast<uint16_t>(64 + property)).has_value());
  }
  EXPECT_FALSE(exists("apps/1"));
  uint32_t id = 0;
  EXPECT_EQ(m_registry->local_id_by_uuid(&expected, &id), kzv_appmgr_no_app);

  // The next app given id 1 inherits nothing.
  const Outcome next = install(bundle("b.zip", manifest(other_uuid, "1")));
  ASSERT_EQ(next.status, kzv_ok);
  EXPECT_EQ(next.id, 1u);
  char text[128] = {};
  // The second manifest names no icon and no translations. A value found here would be a key left
  // behind by the first app.
  EXPECT_EQ(m_registry->icon_file(1, std::span<char, 128>(text, 128)), kzv_kv_key_not_found);
  char shown[31] = {};
  EXPECT_EQ(m_registry->display_name_by_locale(1, 0x656E7573, shown), kzv_kv_key_not_found);
}

TEST_F(Install, FailedRegistrationIsCleanedUp) {
  // A malformed build id passes the id steps and fails at the register step.
  const Outcome app = install(bundle("a.zip", manifest(app_uuid, "12ab")));
  EXPECT_NE(app.status, kzv_ok);
  // Clean-up after the failure goes through the usual removal, so listeners hear the error first
  // and then the same three notices as for an ordinary removal.
  EXPECT_EQ(m_subscriber.subtypes(),
            (std::vector<uint16_t>{kzv_appmgr_msg_install_start, kzv_appmgr_msg_install_pending,
                                   kzv_appmgr_msg_install_error, kzv_appmgr_msg_removal_start,
                                   kzv_appmgr_msg_removal_pending, kzv_appmgr_msg_removed}));
  const ZvAppmgrHeader h = header();
  EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 1), 0);
  EXPECT_EQ(Zvutil_Bitset128_Count(&h.incomplete), 0u);
  EXPECT_EQ(h.installed_count, 1);
  EXPECT_FALSE(exists("apps/1"));
  // The error step let go of both locks: another install goes through.
  EXPECT_EQ(install(bundle("b.zip", manifest(other_uuid, "1"))).status, kzv_ok);
}

// Manifests whose values have another type or that are not UTF-8 are refused: nothing is
// registered, and the next install goes through.
TEST_F(Install, ManifestsWithValuesOfAnotherTypeOrNotUtf8AreRefused) {
  const std::string uuid = std::string(R"("uuid":")") + app_uuid + "\"";
  // Each entry spoils one value and leaves the rest usable: a name that is an array, a build id
  // that is a number, permissions given as a string and as an object, and a name with the bytes
  // 0xFF and 0xFE, which cannot occur in UTF-8.
  const std::string manifests[] = {
      R"({"name":["a","b"],)" + uuid + R"(,"buildId":"1"})",
      R"({"name":"Hello",)" + uuid + R"(,"buildId":1})",
      manifest(app_uuid, "1", R"(,"requestedPermissions":"all")"),
      manifest(app_uuid, "1", R"(,"requestedPermissions":{"a":1})"),
      "{\"name\":\"\xFF\xFE\"," + uuid + R"(,"buildId":"1"})",
  };
  for (const std::string& text : manifests) {
    SCOPED_TRACE(text);
    // Any failure status will do; what matters is that the header and the uuid lookup show no
    // trace of the app.
    EXPECT_NE(install(bundle("a.zip", text)).status, kzv_ok);
    const ZvAppmgrHeader h = header();
    EXPECT_EQ(Zvutil_Bitset128_Test(&h.installed, 1), 0);
    EXPECT_EQ(Zvutil_Bitset128_Count(&h.incomplete), 0u);
    const ZvUuid id = uuid_of(app_uuid);
    uint32_t local = 0;
    EXPECT_EQ(m_registry->local_id_by_uuid(&id, &local), kzv_appmgr_no_app);
  }
  EXPECT_EQ(install(bundle("b.zip", manifest(other_uuid, "1"))).status, kzv_ok);
}

TEST_F(Install, LimitsOfIdsAndStores) {
  // 39 installed apps (the built-in one included) refuse a new app at the begin step.
  ZvAppmgrHeader h = header();
  // Forged in the store while the registry runs, with no restart afterwards: a start recounts the
  // installed bits and would turn 39 back into 1.
  h.installed_count = 39;
  ZvHandle handle = 0;
  ASSERT_EQ(Zv_Kv_Open(kzv_appmgr_store, &handle), kzv_ok);
  ASSERT_EQ(Zv_Kv_Write(handle, kzv_appmgr_header_key, sizeof h, &h), kzv_ok);
  (void)Zv_Kv_Close(handle);
  const Outcome refused = install(bundle("a.zip", manifest(app_uuid, "1")));
  EXPECT_EQ(refused.status, kzv_appmgr_too_many_apps);
  const ZvAppmgrHeader after = header();
  // A refused app must not stay marked as incomplete, since such a mark blocks later installs
  // until clean() has run.
  EXPECT_EQ(Zvutil_Bitset128_Count(&after.incomplete), 0u);
}

TEST_F(Install, AnotherInstallWaitsForTheIncompleteOneToBeCleaned) {
  ZvAppBundle a{};
  ASSERT_EQ(Zv_AppBundle_Open(bundle("a.zip", manifest(app_uuid, "1")).c_str(), &a), kzv_ok);
  // Stops after the begin step, which marks id 1 as incomplete.
  ASSERT_EQ(m_registry->begin_install(&a, 1), kzv_ok);
  // on_error() ends the attempt but leaves the mark in place, so the app is still pending until
  // clean() removes it.
  ASSERT_EQ(m_registry->on_error(1), kzv_ok);
  uint8_t pending = 0;
  EXPECT_EQ(m_registry->has_incomplete_apps(pending), kzv_ok);
  EXPECT_EQ(pending, 1);
  // The refusal comes from the unfinished id 1, although this call asks for id 2.
  EXPECT_EQ(m_registry->begin_install(&a, 2), kzv_appmgr_install_busy);
  EXPECT_EQ(m_registry->on_error(2), kzv_ok);
  EXPECT_EQ(m_registry->clean(), kzv_ok);
  EXPECT_EQ(m_registry->has_incomplete_apps(pending), kzv_ok);
  EXPECT_EQ(pending, 0);
  (void)Zv_AppBundle_Close(&a);
}

}  // namespace
}  // namespace zv::appmgr
