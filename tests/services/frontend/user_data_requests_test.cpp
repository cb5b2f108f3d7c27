// The user-data and sensor requests end to end: a raw websocket front end on loopback, the
// control server of this process, and the settings, goals and location of the test.
#include "services/frontend/user_data_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/msg_types.h"
#include "host/activity/activity_counters.h"
#include "host/activity/swim.h"
#include "host/activity/user_profile.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/heart_rate.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_services.h"
#include "support/services/named_queue.h"
#include "services/goals/goals.h"
#include "services/location/location.h"
#include "services/startup/control_hooks.h"
#include "support/services/settings_fixture.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using zv::test::NamedQueue;

// The limit for connecting and for each single read, so a server that never answers fails the test
// instead of hanging it.
constexpr auto s_watchdog = 10s;

// Does nothing when started or stopped, so the only fixes the location service sees are those sent
// by sensor.update.
class NoGps final : public zv::services::GpsReceiver {
 public:
  void start() override {}
  void stop() override {}
};

// A request travels from call() over the socket to the server threads, through the installed hooks
// to m_requests, and from there to the store, the goals, the location or the host state. The tests
// then read those targets directly, without going back through the socket.
class UserDataRequestsTest : public zv::test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(m_server.up());
    m_port = m_server.port();
    m_store.open();
    m_goals.init();
    m_location.init();
    zv::services::fill_user_data_hooks(m_hooks);
    // The table is filled before it is installed, and the client connects last, so no request can
    // arrive before the services behind it are ready.
    Zv_SimControl_SetServices(&m_hooks);
    ASSERT_TRUE(m_client.connect(m_port, "/", s_watchdog));
  }
  void TearDown() override {
    // The hooks are taken out before the goals close, because the server threads are still running
    // here: m_server is destroyed only after TearDown().
    Zv_SimControl_SetServices(nullptr);
    m_goals.close();
    SettingsTest::TearDown();
  }

  // Sends one request and returns the whole answer as text. params is pasted in as raw JSON, so a
  // caller can send any shape of value. When the read times out, the returned "(no answer)"
  // matches no expected answer, and the comparison shows what happened.
  std::string call(const std::string& method, const std::string& params, int id = 1) {
    const std::string request = R"({"jsonrpc":"2.0","method":")" + method +
                                R"(","params":)" + params + R"(,"id":)" + std::to_string(id) +
                                "}";
    EXPECT_TRUE(m_client.send_text(request));
    // The server's own requests (sensor starts and stops) may come first.
    for (;;) {
      const auto text = m_client.read_text(s_watchdog);
      if (!text) return "(no answer)";
      if (text->find(R"("method":"sensor.)") == std::string::npos) return *text;
    }
  }

  // Answers are compared character by character, so the order of the members and the absence of
  // spaces are part of what is tested.
  static std::string null_answer(int id = 1) {
    return R"({"jsonrpc":"2.0","result":null,"id":)" + std::to_string(id) + "}";
  }
  // The message is inserted without escaping, so it must not contain quotes or backslashes.
  static std::string error(int code, const std::string& message, int id = 1) {
    return R"({"jsonrpc":"2.0","error":{"code":)" + std::to_string(code) +
           R"(,"message":")" + message + R"("},"id":)" + std::to_string(id) + "}";
  }

  // The start value is none of the values the tests expect, so a get() that leaves it untouched
  // can't pass for a stored 0 or 1.
  uint32_t setting(uint32_t id) {
    uint32_t value = 0xEEEE;
    EXPECT_EQ(m_store.get(id, &value, 4), kzv_ok);
    return value;
  }

  zv::services::HostActivity m_activity;
  zv::services::Goals m_goals{m_activity, m_store};
  NoGps m_gps;
  zv::services::Location m_location{m_clock, m_gps};
  zv::services::UserDataRequests m_requests{m_store, m_goals, m_location};
  // Declared after m_requests, so the installation is undone before the object it refers to is
  // destroyed.
  zv::services::UserDataRequests::Install m_requests_installed{m_requests};
  zv::simcontrol::Services m_hooks{};
  // Stopped before the services and hooks its threads reach go away.
  zv::test::ControlServerThreads m_server;
  uint16_t m_port = 0;
  zv::test::RawWsPeer m_client;
};

// Numbers and booleans are sent as strings too. The units have to agree with each other: C goes
// with metric distance, and stone goes with us weight, so changing one of them alone can cause a
// conflict.
constexpr const char* valid_settings =
    R"({"distance":"metric","temperature":"C","speed":"metric","height":"metric",)"
    R"("weight":"us","bodyWeight":"stone","volume":"metric","airplaneModeEnabled":"true",)"
    R"("vibrationEnabled":"false","firstDayOfWeek":"1","clockDisplay":"24h",)"
    R"("language":"en-US","poolLength":"25"})";

// Replaces the text between the quotes of one member and leaves the rest valid, so a refusal can
// only come from that member. An unknown member returns the settings unchanged.
std::string settings_with(const std::string& member, const std::string& value) {
  std::string params = valid_settings;
  const std::string key = "\"" + member + "\":\"";
  const size_t at = params.find(key);
  if (at == std::string::npos) return params;
  const size_t start = at + key.size();
  params.replace(start, params.find('"', start) - start, value);
  return params;
}

// A member with another after it is removed together with its comma. The member must exist: for a
// name that isn't found, erase() would throw std::out_of_range.
std::string settings_without(const std::string& member) {
  std::string params = valid_settings;
  const size_t at = params.find("\"" + member + "\":");
  const size_t end = params.find(',', at);
  params.erase(at, end == std::string::npos ? params.size() - 1 - at : end + 1 - at);
  return params;
}

constexpr const char* activity_object =
    R"({"distance":"1.5","calories":"2500","steps":"4000","elevationGain":"12.3","activeMinutes":"42"})";

// The three arguments are raw JSON objects, not strings to be quoted, so each part can be made
// incomplete on its own.
std::string activity(const std::string& local, const std::string& adjusted,
                     const std::string& goals) {
  return R"({"local":)" + local + R"(,"adjusted":)" + adjusted + R"(,"goals":)" + goals + "}";
}

// The member must be one of those in the text below, since there is no fallback for a name that
// isn't found.
std::string profile_with(const std::string& member, const std::string& value) {
  std::string params =
      R"({"age":"30","height":"1.8","weight":"75.5","restingHeartRate":"60","bmr":"2000",)"
      R"("walk":"0.75","run":"1.1","gender":"female","fatBurn":"100","cardio":"130","peak":"160"})";
  const std::string key = "\"" + member + "\":\"";
  const size_t at = params.find(key);
  const size_t start = at + key.size();
  params.replace(start, params.find('"', start) - start, value);
  return params;
}

// Wraps the fields in a list of one reading with the timestamp 1000, which the later tests expect
// to find in the stored sample.
std::string reading(const std::string& sensor, const std::string& fields) {
  return R"({"sensor":")" + sensor + R"(","readings":[{"timestamp":"1000",)" + fields + "}]}";
}

TEST_F(UserDataRequestsTest, EachRefusalIsAnsweredWithItsText) {
  struct Case {
    std::string method;
    std::string params;
    std::string message;
  };
  const std::string good = activity_object;
  // Many values sit just past a limit. A height of 65.536 × 1000 and a weight of 6553.6 × 10 both
  // give 65536, one more than 16 bits hold. bmr is scaled by 10000 / 1440: 9438 gives about 65542,
  // and 0.1 gives less than 1, so both ends are refused. Length is checked before meaning:
  // "nonbinary" and "truely" are too long, while "other" and "maybe" fit but are not known values.
  // For poolLength "1e2" is refused although 100 would be in range.
  const Case cases[] = {
      {"useractivity.update", "{}", "Local field missing or too long"},
      {"useractivity.update", R"({"local":)" + good + "}", "Adjusted field missing or too long"},
      {"useractivity.update", R"({"local":)" + good + R"(,"adjusted":)" + good + "}",
       "Goals field missing or too long"},
      {"useractivity.update", activity(R"({"calories":"1"})", good, good),
       "distance field missing, too long, or too few members"},
      {"useractivity.update", activity(R"({"distance":"x1"})", good, good),
       "distance field not a valid number"},
      {"useractivity.update",
       activity(R"({"distance":"1","calories":"65536","steps":"1","elevationGain":"1","activeMinutes":"1"})",
                good, good),
       "calories field out of range"},
      {"useractivity.update",
       activity(R"({"distance":"-1","calories":"1","steps":"1","elevationGain":"1","activeMinutes":"1"})",
                good, good),
       "distance field out of range"},
      {"primarygoal.update", "{}", "primaryGoal field missing"},
      {"primarygoal.update", R"({"primaryGoal":"floors"})", "Primary Goal invalid value"},
      {"userprofile.update", profile_with("age", "256"), "age field out of range"},
      {"userprofile.update", profile_with("height", "65.536"), "height field out of range"},
      {"userprofile.update", profile_with("weight", "6553.6"), "weight field out of range"},
      {"userprofile.update", profile_with("restingHeartRate", "256"),
       "restingHeartRate field out of range"},
      {"userprofile.update", profile_with("bmr", "0.1"), "bmr field out of range"},
      {"userprofile.update", profile_with("bmr", "9438"), "bmr field out of range"},
      {"userprofile.update", profile_with("walk", "70"), "walk field out of range"},
      {"userprofile.update", profile_with("run", "-0.5"), "run field out of range"},
      {"userprofile.update", profile_with("gender", "nonbinary"), "Gender field missing or too long"},
      {"userprofile.update", profile_with("gender", "other"), "Gender field invalid"},
      {"userprofile.update", profile_with("peak", "256"), "peak field out of range"},
      {"usersettings.update", settings_without("distance"),
       "Setting distance value missing or too long"},
      {"usersettings.update", settings_with("temperature", "K"),
       "Setting temperature value invalid"},
      {"usersettings.update", settings_with("temperature", "F"),
       "Setting temperature conflicts with distance"},
      {"usersettings.update", settings_with("weight", "metric"),
       "Setting bodyWeight conflicts with weight"},
      {"usersettings.update", settings_with("language", "enXUS"),
       "Language must be in form xx-yy"},
      {"usersettings.update", settings_with("language", "en-USA"), "Language missing or too long"},
      {"usersettings.update", settings_without("language"), "Language missing or too long"},
      {"usersettings.update", settings_with("poolLength", "256"),
       "poolLength field not a valid and in-range number"},
      {"usersettings.update", settings_with("poolLength", "1e2"),
       "poolLength field not a valid and in-range number"},
      {"usersettings.update", settings_without("poolLength"), "poolLength missing or too long"},
      {"sensor.update", "{}", "Sensor type field missing"},
      {"sensor.update", R"({"sensor":"hrm"})", "Sensor readings field missing"},
      {"sensor.update", R"({"sensor":"magnetometer","readings":[]})", "Unrecognized sensor type"},
      // Readings that are not an array are refused, and the server goes on answering.
      {"sensor.update",
       R"({"sensor":"hrm","readings":{"timestamp":"1","heartRate":"60"}})",
       "Sensor readings field not an array"},
      {"sensor.update", R"({"sensor":"hrm","readings":"60"})", "Sensor readings field not an array"},
      {"sensor.update", R"({"sensor":"hrm","readings":null})", "Sensor readings field not an array"},
      {"sensor.update", reading("hrm", R"("heartRate":")" + std::string(600, '1') + "\""),
       "Sensor reading too long"},
      {"sensor.update", reading("orientation", R"("quaternion":"1")"),
       "quaternion field missing, too long, or too few members"},
      {"sensor.update", reading("accelerometer", R"("x":"39.3","y":"0","z":"0")"),
       "|x|, |y|, and |z| must be <= 39.2266"},
      {"sensor.update", reading("accelerometer", R"("x":"0","y":"0")"),
       "z field missing, too long, or too few members"},
      {"sensor.update", reading("gyroscope", R"("x":"35","y":"0","z":"0")"),
       "|x|, |y|, and |z| must be <= 34.906585"},
      {"sensor.update", reading("orientation", R"("quaternion":["1","0","2.0","0"])"),
       "quaternion components must have magnitude < 2.0"},
      {"sensor.update", reading("orientation", R"("quaternion":["1","0","0"])"),
       "quaternion field missing, too long, or too few members"},
      {"sensor.update", reading("hrm", R"("heartRate":"256")"), "heartRate must be in [0, 256)"},
      {"sensor.update", reading("barometer", R"("pressure":"2147483648")"),
       "pressure must be in (-2147483647, 2147483647)"},
      {"sensor.update", reading("bodypresence", R"("present":"maybe")"),
       "present must be true or false"},
      {"sensor.update", reading("bodypresence", R"("present":"truely")"),
       "present field missing or too long"},
      {"sensor.update",
       reading("gps", R"("latitude":"91","longitude":"0","altitude":"0","accuracy":"0","heading":"0","speed":"0")"),
       "latitude field out of range"},
      {"sensor.update", R"({"sensor":"hrm","readings":[{"heartRate":"60"}]})",
       "timestamp field missing, too long, or too few members"},
      {"sensor.update",
       R"({"sensor":"hrm","readings":[{"timestamp":"99999999999999999999","heartRate":"60"}]})",
       "timestamp field out of range"},
  };
  int id = 1;
  // All cases share one connection, so each refusal must also leave the server able to answer the
  // next request. A new id for each case keeps a late answer to an earlier one from matching.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    EXPECT_EQ(call(c.method, c.params, id), error(-32602, c.message, id));
    ++id;
  }
}

TEST_F(UserDataRequestsTest, SettingsAreWrittenOnlyWhenEveryMemberPasses) {
  // Remembers the value before the refused request. Distance is valid there and stands ahead of
  // the conflicting temperature, so writing members as they are read would show up here or in the
  // announced changes.
  const uint32_t before = setting(kzv_system_setting_measurementType);
  EXPECT_EQ(call("usersettings.update", settings_with("temperature", "F")),
            error(-32602, "Setting temperature conflicts with distance"));
  EXPECT_EQ(setting(kzv_system_setting_measurementType), before);
  EXPECT_TRUE(m_sink.announced.empty()) << "nothing was written";

  EXPECT_EQ(call("usersettings.update", valid_settings, 2), null_answer(2));
  EXPECT_EQ(setting(kzv_system_setting_measurementType), 1u);
  EXPECT_EQ(setting(kzv_system_setting_weightUnits), 2u) << "weight us, bodyWeight stone";
  EXPECT_EQ(setting(kzv_system_setting_volumeUnits), 1u);
  EXPECT_EQ(setting(kzv_system_setting_airplane_mode), 1u);
  EXPECT_EQ(setting(kzv_system_setting_vibe), 0u);
  EXPECT_EQ(setting(kzv_system_setting_firstDayOfWeek), 1u);
  EXPECT_EQ(setting(kzv_system_setting_clockType), 1u);
  // The locale is packed as four ASCII bytes, with the hyphen dropped and the country in lower
  // case: en-US becomes e, n, u, s, or 65 6E 75 73.
  EXPECT_EQ(setting(kzv_system_setting_locale), 0x656E7573u);
  uint8_t pool = 0;
  uint8_t metric = 0;
  // The pool length is read from the swim service and not through setting(). The metric flag comes
  // from the volume, distance or other units of the same request, all of which but the weights are
  // metric here.
  ASSERT_EQ(Zv_ServiceSwim_GetPoolLength(&pool, &metric), kzv_ok);
  EXPECT_EQ(pool, 25);
  EXPECT_EQ(metric, 1);

  // A locale outside the supported ones is refused by the store: an internal error.
  EXPECT_EQ(call("usersettings.update", settings_with("language", "xx-YY"), 3),
            error(-32603, "Internal Error", 3));
}

TEST_F(UserDataRequestsTest, ActivityGoesToTheCountersAndTargetsToTheGoals) {
  const std::string goals =
      R"({"distance":"50","calories":"50000","steps":"12000","elevationGain":"30","activeMinutes":"45"})";
  // The profile has to come first, because the calorie target is worked out from the stored bmr:
  // 2592 × 10000 / 1440 is 18000.
  ASSERT_EQ(call("userprofile.update", profile_with("bmr", "2592")), null_answer());  // 18000
  EXPECT_EQ(call("useractivity.update", activity(activity_object, activity_object, goals), 2),
            null_answer(2));
  // The units change on the way: a distance of 1.5 is stored as 1500 and an elevation gain of 12.3
  // as 123, while steps, calories and minutes stay as sent. local and adjusted carry the same
  // object, so the expected numbers are the same for index 0 and 1.
  EXPECT_EQ(Zv_ActivityCounters_GetSteps(0), 4000u);
  EXPECT_EQ(Zv_ActivityCounters_GetDistance(1), 1500u);
  EXPECT_EQ(Zv_ActivityCounters_GetCalories(0), 2500);
  EXPECT_EQ(Zv_ActivityCounters_GetElevationGain(1), 123);
  EXPECT_EQ(Zv_ActivityCounters_GetActiveMinutes(0), 42);
  EXPECT_EQ(m_goals.target(kzv_goal_steps), 12000u);
  // Targets use the same scales as the counters: 50 becomes 50000 here, and the elevation gain of
  // 30 becomes 300 below.
  EXPECT_EQ(m_goals.target(kzv_goal_distance), 50000u);
  // 50,000 kcal × 100,000 is beyond 32 bits; the target is taken in 64.
  EXPECT_EQ(m_goals.target(kzv_goal_calories), 50000ull * 100000 / 18000);
  EXPECT_EQ(m_goals.target(kzv_goal_elevation_gain), 300u);
  EXPECT_EQ(m_goals.target(kzv_goal_active_minutes), 45u);
  // Sending targets turns on all five goals, which is what makes the later check of the steps goal
  // meaningful: it was on, and choosing another primary goal turned it off.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_NE(m_goals.state(i), kzv_goal_off) << i;

  EXPECT_EQ(call("primarygoal.update", R"({"primaryGoal":"elevationGain"})", 3), null_answer(3));
  EXPECT_EQ(m_goals.primary_goal(), kzv_goal_elevation_gain);
  EXPECT_EQ(m_goals.state(kzv_goal_steps), kzv_goal_off);
}

TEST_F(UserDataRequestsTest, ProfileIsStoredAndTheCalorieGoalKeepsItsMeaning) {
  ASSERT_EQ(call("userprofile.update", profile_with("bmr", "1440")), null_answer());  // 10000
  ZvGoalItem items[kzv_goal_count] = {};
  items[kzv_goal_calories] = {30000, 1};
  // The mask has only the calorie bit set, so the other entries of items, all zero, are not meant
  // to be applied.
  m_goals.set_goals(items, 1u << kzv_goal_calories);
  ASSERT_EQ(call("userprofile.update", profile_with("bmr", "2880"), 2), null_answer(2));  // 20000
  // The target is relative to the bmr. When the bmr doubles from 10000 to 20000, 30000 × 10000 /
  // 20000 leaves 15000, which stands for the same number of calories.
  EXPECT_EQ(m_goals.target(kzv_goal_calories), 15000u);
  EXPECT_EQ(Zv_UserProfile_GetBmr(), 20000);
  EXPECT_EQ(Zv_UserProfile_GetAge(), 30);
  // Height and strides are stored in thousandths and weight in tenths: 1.8 becomes 1800, 0.75
  // becomes 750 and 75.5 becomes 755.
  EXPECT_EQ(Zv_UserProfile_GetHeight(), 1800);
  EXPECT_EQ(Zv_UserProfile_GetWeight(), 755);
  EXPECT_EQ(Zv_UserProfile_GetRestingHeartRate(), 60);
  EXPECT_EQ(Zv_UserProfile_GetWalkStride(), 750);
  EXPECT_EQ(Zv_UserProfile_GetRunStride(), 1100);
  EXPECT_EQ(Zv_UserProfile_GetGender(), 1u);

  // A refused field stops the request; what came before it stays stored.
  EXPECT_EQ(call("userprofile.update", profile_with("weight", "7000"), 3),
            error(-32602, "weight field out of range", 3));
  // 7000 × 10 is 70000, too large for 16 bits. The weight must still be the earlier one and not a
  // truncated 4464.
  EXPECT_EQ(Zv_UserProfile_GetWeight(), 755);
}

TEST_F(UserDataRequestsTest, MotionReadingsReachTheSensorHubAsSamples) {
  NamedQueue client("fehub");
  struct Case {
    uint32_t sensor;
    std::string request;
    int32_t expected[4];
  };
  // The largest acceleration accepted, 39.2266, maps to 32767, and -9.81, about a quarter of it,
  // to -8194. For the gyroscope 1.0 rad/s is 57.296 degrees/s, and of a full scale of 2000 that is
  // about 938.7, cut to 938. Quaternion parts are scaled by 2^30, so 1 gives 1073741824; at 2.0
  // the result would no longer fit in an int32_t, which matches the limit in the refusal test.
  const Case cases[] = {
      {kzv_sensor_accelerometer,
       reading("accelerometer", R"("x":"39.2266","y":"0","z":"-9.81")"), {32767, 0, -8194, 0}},
      {kzv_sensor_gyroscope, reading("gyroscope", R"("x":"1.0","y":"-34.906585","z":"0")"),
       {938, -32766, 0, 0}},  // 34.906585 rad/s is just under 2000 degrees/s
      {kzv_sensor_orientation, reading("orientation", R"("quaternion":["1","0","-0.5","0"])"),
       {1073741824, 0, -536870912, 0}},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ZvHandle handle = 0;
    // The sensor is opened for this queue and started before the reading is sent, because the test
    // expects the data-ready message to arrive there.
    ASSERT_EQ(Zv_ServiceSensorHub_Open(c.sensor, client.handle(), kzv_app_id_system, 50, &handle),
              kzv_ok);
    ASSERT_EQ(Zv_ServiceSensorHub_Start(c.sensor), kzv_ok);
    EXPECT_EQ(call("sensor.update", c.request, id), null_answer(id));
    // Exactly one message is expected for one reading. Draining also leaves the queue empty for
    // the next sensor.
    const auto messages = client.drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].subtype, kzv_sensor_event_data_ready);
    ZvSensorBatch batch{};
    ASSERT_EQ(Zv_ServiceSensorHub_ReadBatch(c.sensor, &batch), kzv_ok);
    ASSERT_EQ(batch.count, 1);
    EXPECT_EQ(batch.newest_timestamp, 1000u);
    EXPECT_EQ(batch.samples[0].timestamp, 1000u);
    // Orientation samples are read as a quaternion and the others as x, y and z. Of the quaternion
    // only the two parts that aren't zero in the request are compared.
    if (c.sensor == kzv_sensor_orientation) {
      EXPECT_EQ(batch.samples[0].quaternion.w, c.expected[0]);
      EXPECT_EQ(batch.samples[0].quaternion.y, c.expected[2]);
    } else {
      EXPECT_EQ(batch.samples[0].motion.x, c.expected[0]);
      EXPECT_EQ(batch.samples[0].motion.y, c.expected[1]);
      EXPECT_EQ(batch.samples[0].motion.z, c.expected[2]);
    }
    // Each case closes the handle it opened, so no sensor of an earlier case can add messages to
    // the shared queue.
    ASSERT_EQ(Zv_ServiceSensorHub_Stop(c.sensor), kzv_ok);
    ASSERT_EQ(Zv_ServiceSensorHub_Close(c.sensor, kzv_app_id_system, handle), kzv_ok);
    ++id;
  }
}

// Nothing reads the buffer while the request runs, so it fills up. Readings are stored one at a
// time and are not rolled back: the request ends in an error, yet what fitted remains readable.
TEST_F(UserDataRequestsTest, AFullSensorBufferRefusesTheReadingAndKeepsTheEarlierOnes) {
  std::string readings;
  // The timestamps run from 0 to 14. Fourteen readings fit, 0 to 13, and the one with timestamp 14
  // is refused, which the count and the newest timestamp below confirm.
  for (int i = 0; i < 15; ++i) {
    readings += (i ? "," : "") + std::string(R"({"timestamp":")") + std::to_string(i) +
                R"(","x":"1","y":"1","z":"1"})";
  }
  EXPECT_EQ(call("sensor.update", R"({"sensor":"accelerometer","readings":[)" + readings + "]}"),
            error(-32603, "Could not enqueue simulated accelerometer reading"));
  ZvSensorBatch batch{};
  ASSERT_EQ(Zv_ServiceSensorHub_ReadBatch(kzv_sensor_accelerometer, &batch), kzv_ok);
  EXPECT_EQ(batch.count, 14);
  EXPECT_EQ(batch.newest_timestamp, 13u);
}

TEST_F(UserDataRequestsTest, BodyReadingsAndAnEmptyListAreStored) {
  // An empty list is a valid request with nothing to store, unlike a missing list or one that
  // isn't an array.
  EXPECT_EQ(call("sensor.update", R"({"sensor":"hrm","readings":[]})"), null_answer());
  EXPECT_EQ(call("sensor.update", reading("hrm", R"("heartRate":"72.9")"), 2), null_answer(2));
  // Fractions are cut off, not rounded: 72.9 is stored as 72.
  EXPECT_EQ(Zv_ServiceHrm_GetHeartRate(), 72);
  EXPECT_EQ(call("sensor.update", reading("barometer", R"("pressure":"-101325.7")"), 3),
            null_answer(3));
  ZvAltimeterSample sample{};
  ASSERT_EQ(Zv_ServiceAlt_GetSample(0, &sample), kzv_ok);
  // Truncation goes toward zero for negative values as well: -101325.7 becomes -101325, where
  // rounding down would give -101326.
  EXPECT_EQ(sample.pressure, -101325);
  EXPECT_EQ(sample.timestamp, 1000u);
  EXPECT_EQ(call("sensor.update", reading("bodypresence", R"("present":"false")"), 4),
            null_answer(4));
  // Starts at 9, so the expected 0 must have been written by the call.
  uint8_t on_wrist = 9;
  ASSERT_EQ(Zv_ServiceOffwrist_IsOnWrist(&on_wrist), kzv_ok);
  EXPECT_EQ(on_wrist, 0);
}

TEST_F(UserDataRequestsTest, GpsReadingBecomesTheLocationFix) {
  NamedQueue queue("fegps");
  // Registered before any reading has arrived, and without a place for a position. The same call
  // after the reading passes one and gets the new fix.
  ASSERT_EQ(m_location.register_position(3, 0, 0, queue.handle(), nullptr), 1u);
  EXPECT_EQ(call("sensor.update",
                 R"({"sensor":"gps","readings":[{"timestamp":"1700000000123","latitude":"-33.8688",)"
                 R"("longitude":"151.2093","altitude":"-12.5","accuracy":"5.5","heading":"270",)"
                 R"("speed":"10"}]})"),
            null_answer());
  ZvLocationPosition position{};
  ASSERT_EQ(m_location.register_position(3, 0, 0, queue.handle(), &position), 1u);
  EXPECT_EQ(position.latitude_hemisphere, 1);
  EXPECT_EQ(position.latitude_degrees, 33);
  // The 0.8688 of a degree as Q14 minutes: 0.8688 × 60 × 16384, cut to a whole number.
  EXPECT_EQ(position.latitude_minutes, 854065);
  EXPECT_EQ(position.longitude_hemisphere, 0);
  EXPECT_EQ(position.longitude_degrees, 151);
  uint32_t timestamp = 0;
  double latitude = 0;
  ASSERT_TRUE(m_location.lat_lon(&timestamp, &latitude, nullptr));
  // The reading gives milliseconds and the fix keeps whole seconds, so the final 123 is dropped.
  EXPECT_EQ(timestamp, 1700000000u);
  // Latitude, like speed below, is compared with a tolerance, while altitude and heading must come
  // back exactly as sent.
  EXPECT_NEAR(latitude, -33.8688, 1e-4);
  double altitude = 0;
  double heading = 0;
  double speed = 0;
  EXPECT_EQ(m_location.altitude(&altitude), 1);
  EXPECT_DOUBLE_EQ(altitude, -12.5);
  EXPECT_EQ(m_location.heading(&heading), 1);
  EXPECT_DOUBLE_EQ(heading, 270.0);
  EXPECT_EQ(m_location.speed(&speed), 1);
  EXPECT_NEAR(speed, 10.0, 0.01);
}

}  // namespace
