// The user-activity module on the fake app thread, where the app holds no permissions: the
// module's shape by API version, what it gives without access_activity, the goal-met
// notice, and the history readers of the port against the simulated history service. The
// figures an app with the permission reads are in user_modules_blackbox.py.

#include <cstring>
#include <string>
#include <vector>

#include "appmgr/registry/app_registry.h"
#include "host/activity/user_profile.h"
#include "js/health/health_entries.h"
#include "js/port/bramoport_activity.h"
#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

class UserActivity : public ApiTest {
 protected:
  void SetUp() override { start_engine(true, ZvJsApiVersion{6, 0, 0, {}}); }

  // A registry that knows no app: the fake app thread holds no permission.
  appmgr::AppRegistry::Install m_registry{m_contexts.appmgr().registry()};

  Lines say(const std::string& body) {
    return without_positions(
        run("var say = (...v) => console.log(v.map(String).join(' '));\n" + body));
  }
};

TEST_F(UserActivity, HistoriesFromApi5AndPrimaryGoalFrom51) {
  const struct {
    ZvJsApiVersion version;
    const char* present;
  } rows[] = {
      {{4, 1, 0, {}}, "false false false"},
      {{5, 0, 0, {}}, "true true false"},
      {{5, 1, 0, {}}, "true true true"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.present);
    restart_engine(row.version);
    const Lines lines = say(
        "var a = require('user-activity');\n"
        "say('minuteHistory' in a, 'dayHistory' in a, 'primaryGoal' in a);");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), row.present);
  }
}

TEST_F(UserActivity, WithoutPermissionFiguresAreUndefinedAndHistoryUnreadable) {
  EXPECT_EQ(say("var a = require('user-activity'); var t = a.today;\n"
                "say(t.local.adjusted, t.adjusted.adjusted, t.local.steps, t.adjusted.distance,\n"
                "    t.local.calories, t.local.elevationGain, t.local.activeMinutes,\n"
                "    a.goals.steps, a.goals.calories, a.primaryGoal,\n"
                "    a.minuteHistory.maxRecordCount, a.dayHistory.maxRecordCount,\n"
                "    a.dayHistory.query({limit: 0}).length);\n"
                "for (const q of [() => a.dayHistory.query(), () => a.minuteHistory.query({}),\n"
                "                 () => a.minuteHistory.query({limit: -1})]) {\n"
                "  try { q(); say('no error'); } catch (e) { say(e.name, e.message); }\n"
                "}"),
            (Lines{"No permission to access the user activity API",
                   "false true undefined undefined undefined undefined undefined undefined "
                   "undefined undefined 60 6 0",
                   "Error Could not read history", "Error Could not read history",
                   "TypeError Invalid argument: Value out of bounds for native type"}));
}

TEST_F(UserActivity, GoalReachedCallsTheHandlerThenTheListenersOnce) {
  // Before the module is required a goal-met notice has nowhere to go.
  EXPECT_EQ(lines_of([] { Zv_JsAPI_UserActivity_OnGoalReached(); }), Lines{});
  ASSERT_EQ(say("var g = require('user-activity').goals;\n"
                "g.onreachgoal = function (e) { say('handler', this === g, e); };\n"
                "g.addEventListener('reachgoal', e => say('listener', e.type));"),
            Lines{"No permission to access the user activity API"});
  EXPECT_EQ(without_positions(lines_of([] { Zv_JsAPI_UserActivity_OnGoalReached(); })),
            (Lines{"handler true undefined", "listener reachgoal"}));
}

// The simulated history service keeps six days; calories are in basal-metabolic units,
// converted with the wearer's BMR (10,000: a tenth of the value).
TEST_F(UserActivity, HistoryDaysComeFromTheDailySeriesMinutesAreEmpty) {
  const uint16_t saved_bmr = Zv_UserProfile_GetBmr();
  ASSERT_EQ(Zv_UserProfile_SetBmr(10000), kzv_ok);
  // distance, calories, steps, floors, average and resting heart rate
  const ZvJsActivityHistoryRecord days[] = {
      {1000, 150, 1000, 0, -1, 50},   {1500, 165, 1500, 100, -1, 55},
      {2000, 180, 2000, 200, -1, 60}, {2500, 195, 2500, 300, -1, 65},
      {3000, 210, 3000, 400, -1, 70}, {3500, 225, 3500, 500, -1, 75},
  };
  for (const uint32_t count : {6u, 2u, 10u}) {
    SCOPED_TRACE(count);
    ZvJsActivityHistoryRecord read[10];
    std::memset(read, 0x55, sizeof read);
    ASSERT_TRUE(js::read_day_history(read, count));
    for (uint32_t j = 0; j < 10; ++j) {
      SCOPED_TRACE(j);
      if (j < count && j < 6) {
        EXPECT_EQ(std::memcmp(&read[j], &days[j], sizeof days[j]), 0)
            << read[j].distance << " " << read[j].calories << " " << read[j].steps << " "
            << read[j].floors << " " << read[j].average_heart_rate << " "
            << read[j].resting_heart_rate;
      } else {
        EXPECT_EQ(read[j].steps, 0x55555555) << "written past the records asked for";
      }
    }
  }
  (void)Zv_UserProfile_SetBmr(saved_bmr);

  ZvJsActivityHistoryRecord minutes[kzv_js_minute_history_max];
  std::memset(minutes, 0x55, sizeof minutes);
  ASSERT_TRUE(js::read_minute_history(minutes, kzv_js_minute_history_max));
  for (const ZvJsActivityHistoryRecord& record : minutes) {
    const ZvJsActivityHistoryRecord unknown{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(std::memcmp(&record, &unknown, sizeof record), 0);
  }
}

}  // namespace
}  // namespace zv::test
