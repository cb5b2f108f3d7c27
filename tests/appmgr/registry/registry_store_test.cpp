/*
 * Writes and reads the registry's stored properties one at a time and compares the results with
 * the raw values in the key-value store. A property of an app lies at key id * 64 + property,
 * which is how key() finds it. Most tests use small ids that were never installed, since these
 * calls work on the keys and do not ask for an installed app. To imitate damage, a test opens a
 * second handle on the store, changes or deletes a value, and calls the registry again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/appmgr/registry_fixture.h"

namespace zv::appmgr {
namespace {

// Two letters of language and two of region in ASCII: 0x656E is "en" and 0x7573 is "us". A code
// for a language alone has zeros in its lower half.
constexpr LocaleCode en_us = 0x656E7573;
constexpr LocaleCode en = 0x656E0000;
constexpr LocaleCode fr_fr = 0x66726672;
constexpr LocaleCode de_de = 0x64656465;

class Store : public RegistryTree {
 protected:
  void SetUp() override {
    RegistryTree::SetUp();
    start();
  }
};

TEST_F(Store, TextPropertiesFollowTheTextRule) {
  struct Case {
    ZvAppProperty property;
    std::string text;
    uint32_t limit;
    ZvStatus status;
    size_t stored;  // 0: nothing stored
  };
  // The limit counts characters: 32 pass and 33 are refused with nothing stored. The stored sizes
  // fit the text plus a terminating zero, rounded up to an even number: 7 + 1 = 8, 5 + 1 = 6, and
  // 32 + 1 = 33 becomes 34.
  const Case cases[] = {
      {kzv_appprop_name, std::string(32, 'n'), 32, kzv_ok, 34},
      {kzv_appprop_name, std::string(33, 'n'), 32, kzv_invalid_param, 0},
      {kzv_appprop_wipe_color, "#a0b0c0", 9, kzv_ok, 8},
      {kzv_appprop_icon_file, "i.png", 129, kzv_ok, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZvHandle handle = 0;
    // Clears what the case before left, as the first two share a key: the 34 bytes of the accepted
    // name would otherwise look like a result of the refused one.
    ASSERT_EQ(Zv_Kv_Open(kzv_appmgr_store, &handle), kzv_ok);
    (void)Zv_Kv_Delete(handle, static_cast<uint16_t>(3 * 64 + c.property));
    (void)Zv_Kv_Close(handle);
    EXPECT_EQ(m_registry->write_text(3, c.property, c.text.c_str(), c.limit), c.status);
    const auto value = key(static_cast<uint16_t>(3 * 64 + c.property));
    EXPECT_EQ(value.has_value() ? value->size() : 0u, c.stored);
  }
  // A name stored at its limit reads back as its first 30 characters.
  ASSERT_EQ(m_registry->write_text(3, kzv_appprop_name, std::string(32, 'n').c_str(), 32), kzv_ok);
  ASSERT_EQ(m_registry->write_flag(3, kzv_appprop_built_in, false), kzv_ok);
  // Room for 30 characters and the terminating zero. A longer name is cut to fit, and the call
  // still succeeds.
  char name[31] = {};
  EXPECT_EQ(m_registry->name(3, name), kzv_ok);
  EXPECT_EQ(std::string(name), std::string(30, 'n'));
}

TEST_F(Store, DisplayNamesByLocale) {
  ASSERT_EQ(m_registry->append_display_name(4, en, "Colour"), kzv_ok);
  ASSERT_EQ(m_registry->append_display_name(4, fr_fr, "Couleur"), kzv_ok);
  struct Case {
    LocaleCode wanted;
    const char* shown;
    ZvStatus status;
  };
  // en_us is served by the entry for plain "en", and fr_fr matches exactly. German finds nothing,
  // as names in other languages are no substitute.
  const Case cases[] = {
      {en_us, "Colour", kzv_ok},
      {fr_fr, "Couleur", kzv_ok},
      {de_de, "", kzv_kv_key_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    char shown[31] = {};
    EXPECT_EQ(m_registry->display_name_by_locale(4, c.wanted, shown), c.status);
    EXPECT_STREQ(shown, c.shown);
  }
  EXPECT_EQ(m_registry->append_display_name(4, en, nullptr), kzv_invalid_param);
  // An empty name gives another status than a null one, so callers can tell the two apart.
  EXPECT_EQ(m_registry->append_display_name(4, en, ""), kzv_invalid_handle);
  EXPECT_EQ(m_registry->append_display_name(0, en, "x"), kzv_invalid_param);
}

TEST_F(Store, DisplayNamesThatWouldNotFitLeaveBothKeysUnchanged) {
  const std::string name(30, 'x');
  ZvStatus status = kzv_ok;
  int appended = 0;
  while ((status = m_registry->append_display_name(5, en_us, name.c_str())) == kzv_ok) ++appended;
  EXPECT_EQ(status, kzv_kv_more_data_than_allocated);
  // An entry takes 8 bytes ahead of its text, so a name of 30 characters needs 38. 77 entries fill
  // 2926 bytes exactly and the 78th is refused.
  EXPECT_EQ(appended, 2926 / 38);
  const auto index = key(5 * 64 + kzv_appprop_name_index);
  const auto names = key(5 * 64 + kzv_appprop_names);
  ASSERT_TRUE(index && names);
  // With no byte to spare, even a name of one character is refused, and neither the index nor the
  // names may change.
  EXPECT_EQ(m_registry->append_display_name(5, en_us, "y"), kzv_kv_more_data_than_allocated);
  EXPECT_EQ(key(5 * 64 + kzv_appprop_name_index), index);
  EXPECT_EQ(key(5 * 64 + kzv_appprop_names), names);
}

TEST_F(Store, DamagedDisplayNameRecordsAreRefused) {
  ASSERT_EQ(m_registry->append_display_name(6, en_us, "Fine"), kzv_ok);
  auto names = key(6 * 64 + kzv_appprop_names);
  ASSERT_TRUE(names);
  // One more than the 30 characters a name may have. The length sits 4 bytes into the entry;
  // copying that many plus a zero would overrun the 31-byte buffer of the reader.
  const uint32_t too_long = 31;
  std::memcpy(names->data() + 4, &too_long, 4);
  ZvHandle handle = 0;
  ASSERT_EQ(Zv_Kv_Open(kzv_appmgr_store, &handle), kzv_ok);
  ASSERT_EQ(Zv_Kv_Write(handle, 6 * 64 + kzv_appprop_names, static_cast<uint16_t>(names->size()),
                        names->data()),
            kzv_ok);
  (void)Zv_Kv_Close(handle);
  char shown[31] = {};
  EXPECT_EQ(m_registry->display_name_by_locale(6, en_us, shown), kzv_invalid_handle);
}

TEST_F(Store, AppendingToNamesThatCannotBeReadWritesNothing) {
  ASSERT_EQ(m_registry->append_display_name(6, en_us, "First"), kzv_ok);
  const auto index = key(6 * 64 + kzv_appprop_name_index);
  ZvHandle handle = 0;
  ASSERT_EQ(Zv_Kv_Open(kzv_appmgr_store, &handle), kzv_ok);
  ASSERT_EQ(Zv_Kv_Delete(handle, 6 * 64 + kzv_appprop_names), kzv_ok);
  (void)Zv_Kv_Close(handle);
  // The index still counts an entry, so a missing names key is damage, not an empty list.
  EXPECT_EQ(m_registry->append_display_name(6, fr_fr, "Second"), kzv_kv_key_not_found);
  EXPECT_EQ(key(6 * 64 + kzv_appprop_name_index), index);
  EXPECT_FALSE(key(6 * 64 + kzv_appprop_names).has_value());
}

TEST_F(Store, BuildIdsComeFromTheVersionWhenNoneIsStored) {
  ASSERT_EQ(m_registry->write_version(7, {2, 1, 3}), kzv_ok);
  uint64_t build = 0;
  EXPECT_EQ(m_registry->build_id(7, build), kzv_ok);
  // Built from version 2.1.3 with 16 bits for the patch, the minor number above it and the major
  // number from bit 32 up. The sideloaded flag then sets bit 63.
  EXPECT_EQ(build, 0x0000000200010003u);
  ASSERT_EQ(m_registry->set_sideloaded(7, true), kzv_ok);
  EXPECT_EQ(m_registry->build_id_with_sideloaded_flag(7, build), kzv_ok);
  EXPECT_EQ(build, 0x8000000200010003u);
  // App 8 has neither a build id nor a version to derive one from, while 0 is not a valid app id
  // at all.
  EXPECT_EQ(m_registry->build_id(8, build), kzv_kv_key_not_found);
  EXPECT_EQ(m_registry->build_id(0, build), kzv_invalid_param);
}

TEST_F(Store, ApiRequirementsAreKeptByIndex) {
  ASSERT_EQ(m_registry->write_flag(9, kzv_appprop_built_in, false), kzv_ok);
  ASSERT_EQ(m_registry->set_api_requirement(9, {3, 6, 0, 1}, 0), kzv_ok);
  ASSERT_EQ(m_registry->set_api_requirement(9, {4, 1, 2, 0}, 1), kzv_ok);
  ZvAppApiRequirement got{};
  EXPECT_EQ(m_registry->api_requirement(9, &got, 1), kzv_ok);
  EXPECT_EQ(got.api_id, 4);
  EXPECT_EQ(got.minor, 2);
  // Two entries are stored, so index 2 is within the allowed range but empty. Index 20 lies
  // outside the range and gets a different status.
  EXPECT_EQ(m_registry->api_requirement(9, &got, 2), kzv_invalid_handle);
  EXPECT_EQ(m_registry->api_requirement(9, &got, 20), kzv_invalid_param);
  EXPECT_EQ(m_registry->api_requirement(111, &got, 0), kzv_invalid_param);  // built in
  const auto record = key(9 * 64 + kzv_appprop_api_requirements);
  ASSERT_TRUE(record);
  // The record has its full size with just two entries in use, and its first byte holds their
  // number.
  EXPECT_EQ(record->size(), 164u);
  EXPECT_EQ((*record)[0], 2);
}

TEST_F(Store, SystemProcessesShareOneUuidWithoutTheStore) {
  const ZvUuid system = uuid_of("00000001-0000-4000-8000-000000d4e9a2");
  uint32_t id = 0;
  EXPECT_EQ(m_registry->local_id_by_uuid(&system, &id), kzv_ok);
  EXPECT_EQ(id, 112u);
  ZvUuid got{};
  // The mapping does not go both ways: id 120 yields the shared uuid, but looking that uuid up
  // gives 112.
  EXPECT_EQ(m_registry->uuid(120, got), kzv_ok);
  EXPECT_TRUE(Zvutil_Uuid_Equal(&got, &system));
  const ZvUuid none{};
  EXPECT_EQ(m_registry->local_id_by_uuid(&none, &id), kzv_invalid_handle);
  EXPECT_EQ(m_registry->local_id_by_uuid(nullptr, &id), kzv_invalid_param);
}

TEST_F(Store, ConfigDefaultsToSixAndPersists) {
  ZvAppmgrConfig config = 0;
  EXPECT_EQ(m_registry->config(config), kzv_ok);
  EXPECT_EQ(config, 6);
  EXPECT_EQ(m_registry->set_config(2), kzv_ok);
  // A new start has to read the 2 back from the store instead of returning to the default of 6.
  start();
  EXPECT_EQ(m_registry->config(config), kzv_ok);
  EXPECT_EQ(config, 2);
}

TEST_F(Store, EnumerationListsInstalledApps) {
  std::vector<uint32_t> seen;
  // The lambda captures nothing so that it can be passed as a plain function pointer; the result
  // list travels through the user argument instead. The fixed values inside it hold because the
  // built-in app is the one app installed.
  auto collect = [](const ZvAppmgrAppInfo* info, void* user) -> int32_t {
    auto* out = static_cast<std::vector<uint32_t>*>(user);
    out->push_back(info->local_id);
    EXPECT_STREQ(info->name, "Calyx");
    EXPECT_EQ(info->built_in, 1);
    EXPECT_EQ(info->bundle_type, 17);
    EXPECT_EQ(info->system_permissions.format, 1u);
    return 0;
  };
  EXPECT_EQ(m_registry->for_each_app(collect, &seen), kzv_ok);
  EXPECT_EQ(seen, (std::vector<uint32_t>{111}));
}

}  // namespace
}  // namespace zv::appmgr
