// The user-settings module on the fake app thread: each setting as the settings store and
// the swim service hold it, read again at every access. The user-profile module depends on
// the app's permissions, which only an installed app has: user_modules_blackbox.py runs it
// in the built simulator.

#include <string>
#include <vector>

#include "host/activity/swim.h"
#include "services/settings/system_settings.h"
#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

class UserModules : public ApiTest {
 protected:
  void SetUp() override {
    // The fixture leaves the settings store closed: its reads give the defaults and its
    // writes fail.
    auto& store = services::SystemSettings::the();
    if (!store.is_open()) {
      store.open();
      m_opened = true;
    }
    start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  }
  void TearDown() override {
    // Back to the store's defaults for the tests after this one.
    for (const ZvSystemSettingId id :
         {kzv_system_setting_measurementType, kzv_system_setting_weightUnits,
          kzv_system_setting_volumeUnits, kzv_system_setting_clockType,
          kzv_system_setting_firstDayOfWeek, kzv_system_setting_airplane_mode}) {
      (void)ZvSystemSettings_Put_Primitive(id, 0);
    }
    (void)Zv_ServiceSwim_SetPoolLength(25, 1);
    if (m_opened) services::SystemSettings::the().close();
  }

  bool m_opened = false;

  Lines say(const std::string& body) {
    Lines lines = run("var say = (...v) => console.log(v.map(String).join(' '));\n" + body);
    for (std::string& line : lines) {
      const size_t mark = line.find("> ");
      if (mark != std::string::npos) line = line.substr(mark + 2);
    }
    return lines;
  }
};

TEST_F(UserModules, SettingsReadTheStoreAtEveryAccess) {
  const struct {
    ZvSystemSettingId id;
    int32_t value;
    const char* expression;
    const char* printed;
  } rows[] = {
      {kzv_system_setting_measurementType, 0, "[u.distance, u.speed, u.height, u.temperature]",
       "us,us,us,F"},
      {kzv_system_setting_measurementType, 1, "[u.distance, u.speed, u.height, u.temperature]",
       "metric,metric,metric,C"},
      {kzv_system_setting_weightUnits, 0, "[u.weight, u.bodyWeight]", "us,us"},
      {kzv_system_setting_weightUnits, 1, "[u.weight, u.bodyWeight]", "metric,metric"},
      {kzv_system_setting_weightUnits, 2, "[u.weight, u.bodyWeight]", "metric,stone"},
      {kzv_system_setting_volumeUnits, 0, "u.volume", "us"},
      {kzv_system_setting_volumeUnits, 1, "u.volume", "metric"},
      {kzv_system_setting_clockType, 0, "s.preferences.clockDisplay", "12h"},
      {kzv_system_setting_clockType, 1, "s.preferences.clockDisplay", "24h"},
      {kzv_system_setting_firstDayOfWeek, 1, "s.preferences.firstDayOfWeek", "1"},
      {kzv_system_setting_airplane_mode, 0, "s.device.airplaneModeEnabled", "false"},
      {kzv_system_setting_airplane_mode, 1, "s.device.airplaneModeEnabled", "true"},
  };
  // One module object for the whole test: each row's value shows at the next read.
  ASSERT_EQ(say("var s = require('user-settings'); var u = s.units;"), Lines{});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expression + std::string(" with ") + std::to_string(row.value));
    ASSERT_EQ(ZvSystemSettings_Put_Primitive(row.id, row.value), kzv_ok);
    EXPECT_EQ(say(std::string("say(") + row.expression + ");"), Lines{row.printed});
  }
}

TEST_F(UserModules, SettingsGiveLocaleAndPoolLengthInMetres) {
  EXPECT_EQ(say("var s = require('user-settings');\n"
                "say(s.locale.language, s.exercise.poolLength);"),
            Lines{"en-us 25"});
  ASSERT_EQ(Zv_ServiceSwim_SetPoolLength(25, 0), kzv_ok);
  EXPECT_EQ(say("say(s.exercise.poolLength);"), Lines{"22.85"});
}

TEST_F(UserModules, SettingsAreOneObjectWithFixedSections) {
  EXPECT_EQ(say("var s = require('user-settings'); var units = s.units;\n"
                "s.units = {}; units.distance = 'miles';\n"
                "say(require('user-settings') === s, s.units === units, units.distance,\n"
                "    Object.keys(s).join('/'));"),
            Lines{"true true us units/exercise/locale/device/preferences"});
}

}  // namespace
}  // namespace zv::test
