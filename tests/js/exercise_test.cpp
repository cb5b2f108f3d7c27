// The exercise module on the fake app thread, as an app holding the permissions each test
// grants: the session's state machine and its events, the start's checks and warnings, and
// the simulated statistics on a clock the test moves. The model's arithmetic is checked step
// by step on bare statistics records.

#include <atomic>
#include <string>
#include <vector>

#include "appmgr/permissions/permissions.h"
#include "appmgr/registry/app_registry.h"
#include "base/util/bitset.h"
#include "base/vos/thread.h"
#include "gui/applibs/exercise.h"
#include "js/health/health_entries.h"
#include "js/port/bramoport_exercise.h"
#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Named permissions of the registry.
constexpr uint32_t named_activity = 2;
constexpr uint32_t named_heart_rate = 3;
constexpr uint32_t named_location = 4;
// Without this bit require('exercise') answers undefined; the other permissions merely take away
// statistics or GPS.
constexpr uint32_t named_exercise = 8;

// A multiple of 150 ms: without a heart rate the simulated speed of a run is then 1 m/s.
// The fake app thread has no heart-rate library: the tests' apps go without that permission.
const std::string no_heart_rate =
    "No permission to access heart rate. Heart rate stats will not be available.";

// 3'000'000 is 20'000 × 150. The steps the tests advance by, such as 15'000 or 303'000, are
// multiples of 150 as well, so the speed factor stays the same at later updates. A step that isn't
// would change the expected distances.
constexpr uint64_t exercise_epoch = 3'000'000;
// Atomic because the test moves the time from its own thread while the module reads it on the app
// thread.
std::atomic<uint64_t> s_exercise_now{exercise_epoch};
uint64_t exercise_clock() { return s_exercise_now.load(); }

// Runs scripts against the exercise module with permissions and time under the test's control. A
// test calls grant before the first require, then alternates say, which runs script and returns
// the printed lines, with advance_exercise. The engine lives for the whole test, so script
// variables and the session carry over from one say to the next.
class Exercise : public ApiTest {
 protected:
  void SetUp() override {
    // The time is a static shared by the tests of this process, so it is set back here, before the
    // engine starts, instead of carrying on from the previous test.
    s_exercise_now.store(exercise_epoch);
    js::set_exercise_clock(&exercise_clock);
    start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  }
  void TearDown() override { js::set_exercise_clock(nullptr); }

  // The fake app's process holds exactly these named permissions.
  void grant(std::initializer_list<uint32_t> named) {
    if (!m_registry_started) {
      testing::internal::CaptureStdout();
      const ZvStatus started = m_contexts.appmgr().registry().init();
      (void)testing::internal::GetCapturedStdout();
      // Checked after the capture has ended, since a failed ASSERT returns at once and would
      // otherwise leave standard output captured.
      ASSERT_EQ(started, kzv_ok);
      m_registry_started = true;
    }
    ZvAppNamedPermissions record{};
    Zvsys_Permission_InitNamed(&record);
    for (const uint32_t id : named) Zvutil_Bitset256_SetBit(&record.set, id);
    uint32_t process = 0;
    // The id has to be asked for on the app thread, because that is the process whose permissions
    // the module looks up, not the test's own.
    ASSERT_TRUE(m_app.run([&] { process = Zv_Vos_ProcessGetCurrentId(); }));
    ASSERT_EQ(m_contexts.appmgr().registry().write_named_permissions(process, record), kzv_ok);
  }
  // Heart rate is left out, so tests using this still get the no_heart_rate line at their first
  // require.
  void grant_all() { grant({named_activity, named_location, named_exercise}); }

  static void advance_exercise(uint64_t ms) { s_exercise_now.fetch_add(ms); }

  // The helpers are declared anew on every call, which var and function allow in one global scope;
  // const or let would throw at the second call. Lines the module prints itself, such as warnings,
  // appear in the result together with those of say.
  Lines say(const std::string& body) {
    return without_positions(run(
        "var say = (...v) => console.log(v.map(String).join(' '));\n"
        "function attempt(f) { try { f(); } catch (e) { say(e.name + ': ' + e.message); } }\n" +
        body));
  }

  appmgr::AppRegistry::Install m_registry{m_contexts.appmgr().registry()};
  bool m_registry_started = false;
};

TEST_F(Exercise, WithoutItsPermissionRequireAnswersUndefined) {
  EXPECT_EQ(say("say(require('exercise'));"),
            (Lines{"No permission to access the exercise API", "undefined"}));
}

TEST_F(Exercise, MissingPermissionsAreWarnedAtTheFirstRequire) {
  grant({named_exercise});
  // The second require returns the same module and repeats no warning. The start succeeds despite
  // the missing permissions, and activeTime is 0 rather than undefined because it depends on none
  // of them.
  EXPECT_EQ(say("var m = require('exercise'); var e = m.exercise;\n"
                "say(m === require('exercise'), m.default === e, e.state, e.type);\n"
                "e.start('walk');\n"
                "say(e.stats.steps, e.stats.distance, e.stats.speed.current, "
                "e.stats.heartRate.max, e.stats.activeTime);"),
            // Standard output keeps 127 bytes of a line.
            (Lines{"No permission to access user activity. The following stats will not be "
                   "available: calories, steps, elevatio",
                   no_heart_rate,
                   "No permission to access location. GPS cannot be used to have more accurate "
                   "stats and position tracking.",
                   "true true stopped undefined",
                   "undefined undefined undefined undefined 0"}));
}

TEST_F(Exercise, TransitionsFireStateChangeOnlyWhenAllowed) {
  grant_all();
  ASSERT_EQ(say("var e = require('exercise').exercise;\n"
                "e.onstatechange = function (a) { say('handler', this === e, a, e.state); };\n"
                "e.addEventListener('statechange', ev => say('listener', ev.type));"),
            Lines{no_heart_rate});
  // The rows share one session and run in order, each starting from the state the one before left,
  // so they can't be reordered or run alone.
  const struct {
    const char* call;
    Lines lines;
  } rows[] = {
      {"e.stop()", {"Error: Invalid exercise state transition"}},
      {"e.pause()", {"Error: Invalid exercise state transition"}},
      {"e.resume()", {"Error: Invalid exercise state transition"}},
      {"e.splitLap()", {"Error: Exercise is stopped"}},
      {"e.start('run')", {"handler true undefined started", "listener statechange"}},
      {"e.start('run')", {"Error: Invalid exercise state transition"}},
      {"e.resume()", {"Error: Invalid exercise state transition"}},
      {"e.pause()", {"handler true undefined paused", "listener statechange"}},
      {"e.pause()", {"Error: Invalid exercise state transition"}},
      {"e.resume()", {"handler true undefined started", "listener statechange"}},
      {"e.stop()", {"handler true undefined stopped", "listener statechange"}},
      {"e.start('yoga')", {"handler true undefined started", "listener statechange"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    // A refused call prints its error and no handler line, which shows that no event fired. On
    // success the handler comes before the listener, gets no argument and already sees the new
    // state.
    EXPECT_EQ(say(std::string("attempt(() => ") + row.call + ");"), row.lines);
  }
  EXPECT_EQ(say("say(e.state, e.type);"), Lines{"started yoga"});
}

TEST_F(Exercise, StartChecksItsNameAndOptions) {
  grant({named_activity, named_exercise});
  ASSERT_EQ(say("var e = require('exercise').exercise;"),
            (Lines{no_heart_rate,
                   "No permission to access location. GPS cannot be used to have more accurate "
                   "stats and position tracking."}));
  // The first two rows expect an undefined type, so they must run before any start. A name of 25
  // characters passes and 26 fails, and a name that is no known type leaves type undefined.
  // Unsupported options on a known type only warn and the session starts anyway, whereas GPS
  // without the location permission throws.
  const struct {
    const char* call;
    Lines lines;
  } rows[] = {
      {"e.start('')",
       {"Error: Invalid exercise name, string empty or longer than 25 characters",
        "stopped undefined"}},
      {"e.start('x'.repeat(26))",
       {"Error: Invalid exercise name, string empty or longer than 25 characters",
        "stopped undefined"}},
      {"e.start('yoga', {gps: true})", {"Exercise type does not support GPS", "started yoga"}},
      {"e.start('walk', {autopause: true})",
       {"Exercise type does not support autopause", "started walk"}},
      {"e.start('walk', {gps: false, autopause: false})", {"started walk"}},
      {"e.start('x'.repeat(25))", {"started undefined"}},
      // Without access_location the start is refused, but the type is already taken.
      {"e.start('run', {gps: true})", {"Error: No permission to access location", "stopped run"}},
      {"e.start('Rowing', {gps: true})",
       {"Error: No permission to access location", "stopped undefined"}},
      {"e.start('swim', {poolLength: 65536})",
       {"Pool length must be between 1 and 65535 metres: using 25", "started swim"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    // Stopping a stopped session throws, so the clean-up between rows asks for the state first.
    EXPECT_EQ(say(std::string("attempt(() => ") +
                  row.call + "); say(e.state, e.type); if (e.state !== 'stopped') e.stop();"),
              row.lines);
  }
}

TEST_F(Exercise, StatisticsCountOnlyRunningTime) {
  grant_all();
  ASSERT_EQ(say("var e = require('exercise').exercise; e.start('run');\n"
                "var s = e.stats, l = e.currentLapStats;\n"
                "function figures(o) { return [o.activeTime, o.distance, o.steps, o.calories,\n"
                "  o.speed.current, o.speed.average, o.pace.current, o.pace.average].join(); }"),
            Lines{no_heart_rate});
  advance_exercise(15'000);
  EXPECT_EQ(say("say(figures(s)); say(figures(l)); e.pause();"),
            (Lines{"15000,15,18,0,1,1,1000,1000", "15000,15,18,0,1,1,1000,1000"}));
  advance_exercise(60'000);
  EXPECT_EQ(say("say(s.activeTime); e.resume();"), Lines{"15000"});
  advance_exercise(30'000);
  // Speed is 1 m/s, and 15 s plus 30 s of running give 45 m; the 60 s pause adds nothing. Steps
  // come at 1.25 a metre and are cut to whole numbers at each update: 18.75 gives 18 and 37.5
  // gives 37, so 55 in all and not the 56 of a single update. The finished lap keeps its maximum
  // speed but has no current one.
  EXPECT_EQ(say("var lap = e.splitLap();\n"
                "say(figures(s), lap.activeTime, lap.distance, lap.speed.current, lap.speed.max,\n"
                "    lap.pace.current, lap.heartRate.max, typeof lap.steps);"),
            (Lines{"45000,45,55,2,1,1,1000,1000 45000 45 undefined 1 undefined undefined number"}));
  // Another require leaves the running session as it is.
  EXPECT_EQ(say("say(require('exercise').exercise === e, e.state, s.distance);"),
            Lines{"true started 45"});
}

TEST_F(Exercise, SwimCountsLengthsOfItsPool) {
  grant_all();
  ASSERT_EQ(say("var e = require('exercise').exercise;\n"
                "e.start('swim', {poolLength: 50}); say('swimLengths' in e.stats);"),
            (Lines{no_heart_rate, "true"}));
  // 0.33 m/s from the epoch's time: 99 m after 303 s, one length of 50 m.
  advance_exercise(303'000);
  EXPECT_EQ(say("say(e.stats.distance, e.stats.swimLengths);"), Lines{"99 1"});
}

TEST_F(Exercise, SwimLengthAndAutoPauseNoticesReachTheSession) {
  grant_all();
  // Before the first require the notices have nowhere to go.
  EXPECT_EQ(lines_of([] {
              Zv_JsAPI_Exercise_OnSwimLength(nullptr);
              Zv_JsAPI_Exercise_OnAutoPause(0);
            }),
            Lines{});
  ASSERT_EQ(say("var e = require('exercise').exercise; e.start('run', {autopause: true});\n"
                "e.onswimlength = n => say('handler', n.lengthStart, n.strokes, n.type);\n"
                "e.addEventListener('swimlength', n => say('listener', n.type));\n"
                "e.addEventListener('statechange', () => say(e.state));"),
            Lines{no_heart_rate});
  // A null notice reaches script as zeros. The handler gets the bare record, whose type is
  // undefined, while the listener gets an event that has one.
  EXPECT_EQ(without_positions(lines_of([] { Zv_JsAPI_Exercise_OnSwimLength(nullptr); })),
            (Lines{"handler 0 0 undefined", "listener swimlength"}));
  EXPECT_EQ(without_positions(lines_of([] { Zv_JsAPI_Exercise_OnAutoPause(0); })),
            Lines{"paused"});
  // A user pause during the automatic one is refused yet keeps the automatic resume away.
  EXPECT_EQ(say("attempt(() => e.pause());"),
            Lines{"Error: Invalid exercise state transition"});
  // Argument 1 asks for the automatic resume. No line means no state change: the session stays
  // paused until the script resumes it.
  EXPECT_EQ(without_positions(lines_of([] { Zv_JsAPI_Exercise_OnAutoPause(1); })), Lines{});
  EXPECT_EQ(say("e.resume();"), Lines{"started"});
  // The script's own resume cleared the hold, so an automatic pause and resume work as a pair
  // again.
  EXPECT_EQ(without_positions(lines_of([] {
              Zv_JsAPI_Exercise_OnAutoPause(0);
              Zv_JsAPI_Exercise_OnAutoPause(1);
            })),
            (Lines{"paused", "started"}));
}

TEST_F(Exercise, TakeDownStopsARunningSession) {
  grant_all();
  ASSERT_EQ(say("var e = require('exercise').exercise; e.start('hiking');\n"
                "e.onstatechange = () => say('now', e.state);"),
            Lines{no_heart_rate});
  // The capture has to begin before the engine stops, as the handler's last line is printed during
  // the stop and say can't be used afterwards.
  testing::internal::CaptureStdout();
  stop_engine();
  EXPECT_EQ(without_positions(console_lines(testing::internal::GetCapturedStdout())),
            Lines{"now stopped"});
}

// The simulated model: a speed from the heart rate (or the previous update's time) and the
// activity's factor, integrated over the running time since the previous update.
TEST(ExerciseModel, UpdatesFollowTheSimulatedSpeed) {
  // The q7 columns hold values times 128: 1 m/s is 128 and 15 m is 1'920. Speed is cut to a whole
  // number for its own column, but distance is taken from the uncut value. The swim row has 12 ×
  // 0.33 × 128 = 506.88, stored as 506, while 100 s of it give 50'688, or 396 m. That makes 495
  // steps at 1.25 a metre and 7 full lengths of 50 m.
  const struct {
    const char* label;
    uint32_t activity;
    uint8_t bpm;  // 0: no valid reading
    uint32_t hr_sum, hr_count;
    uint32_t last_ms, interval_ms, pool_length;
    uint32_t calories, steps, elevation, distance_q7, speed_q7, swim_lengths;
  } rows[] = {
      // 1 m/s: 15 m, 18 steps, 100 bpm assumed for 15 s.
      {"run without reading", kzv_exercise_activity_run, 0, 0, 0, 3'000'000, 15'000, 25,
       0, 18, 0, 1'920, 128, 0},
      // (1 + 75 × 11 / 150) × 2 = 13 m/s for 100 s at an average of 125 bpm.
      {"cycling at 125 bpm", kzv_exercise_activity_cycle, 125, 1'250, 10, 42, 100'000, 25,
       6, 1'625, 1, 166'400, 1'664, 52},
      // 200 bpm gives 12, swimming's factor 0.33 of it; a reading below 50 bpm gives 1.
      {"swim at 200 bpm", kzv_exercise_activity_swim, 200, 0, 0, 7, 100'000, 50,
       5, 495, 0, 50'688, 506, 7},
      {"walk at 40 bpm", kzv_exercise_activity_walk, 40, 0, 0, 7, 10'000, 25,
       0, 6, 0, 640, 64, 0},
      // Without a reading the previous update's time sets the speed: 75 gives 6.5 × 0.1.
      {"other without reading", kzv_exercise_activity_other, 0, 0, 0, 75, 20'000, 25,
       1, 16, 0, 1'664, 83, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ZvExerciseStats stats{};
    // A record that isn't running ignores updates, so this must be set for the rows to show
    // anything.
    stats.running = 1;
    stats.last_ms = row.last_ms;
    stats.totals.hr.bpm = row.bpm;
    stats.totals.hr.valid = row.bpm != 0 ? 1 : 0;
    stats.totals.hr_sum = row.hr_sum;
    stats.totals.hr_count = row.hr_count;
    js::exercise_update(stats, row.activity, row.pool_length, row.last_ms + row.interval_ms);
    EXPECT_EQ(stats.active_time, row.interval_ms);
    EXPECT_EQ(stats.totals.calories, row.calories);
    EXPECT_EQ(stats.totals.steps, row.steps);
    EXPECT_EQ(stats.totals.elevation_gain, row.elevation);
    EXPECT_EQ(stats.totals.distance, row.distance_q7);
    EXPECT_EQ(stats.totals.speed, row.speed_q7);
    // The record starts from zero and is updated once, so the maximum equals the current speed.
    EXPECT_EQ(stats.totals.speed_max, row.speed_q7);
    EXPECT_EQ(stats.totals.swim_lengths, row.swim_lengths);
    // The update moves last_ms up to the time it was given, so the next one starts there and no
    // interval is counted twice.
    EXPECT_EQ(stats.last_ms, row.last_ms + row.interval_ms);
    EXPECT_EQ(stats.totals.distance_time, row.interval_ms);
  }
}

// The zeroed record has running at 0. Even last_ms stays at 100, so whoever sets a record running
// must also set last_ms, or the stopped time would count as active.
TEST(ExerciseModel, AStoppedRecordDoesNotMove) {
  ZvExerciseStats stats{};
  stats.last_ms = 100;
  js::exercise_update(stats, kzv_exercise_activity_run, 25, 50'000);
  EXPECT_EQ(stats.active_time, 0u);
  EXPECT_EQ(stats.totals.distance, 0u);
  EXPECT_EQ(stats.last_ms, 100u);
}

}  // namespace
}  // namespace zv::test
