/*
 * Applies JSON-RPC requests for activity counters, goals, the user profile, settings and sensor
 * readings to the services that hold them. The small helpers at the top check a field, send the
 * error answer themselves and hand back an empty value, so the handler returns 0 at once and must
 * not answer again. A null result closes a request that went through. The activity, profile and
 * sensor requests take effect step by step, so a refusal halfway keeps what was stored before it;
 * the settings request collects and checks its values before it writes.
 */
#include "services/frontend/user_data_requests.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/json_reader.h"
#include "base/codec/json_rpc_session.h"
#include "host/activity/activity_counters.h"
#include "host/activity/swim.h"
#include "host/activity/user_profile.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/heart_rate.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_params.h"
#include "services/frontend/gps_fix_convert.h"
#include "services/goals/goals.h"
#include "services/location/location.h"
#include "services/settings/system_settings.h"

namespace zv::services {

namespace {

using simcontrol::Request;

constexpr uint32_t object_field_size = 256;
constexpr uint32_t text_field_size = 32;
constexpr uint32_t reading_size = 256;
constexpr double u16_limit = 65536.0;
constexpr double u32_limit = 4294967296.0;
constexpr double u8_limit = 256.0;
// Timestamps are milliseconds; any value a clock can give lies far inside this.
constexpr double timestamp_limit = 9.2e18;
constexpr double pi = 3.14159265358979323846;

int32_t answer_null(Request& request) {
  static_cast<void>(Zvutil_JsonRpc_SendResult(request.session, request.id, nullptr));
  return 0;
}

// Returns 0 just as answer_null does: the value says that an answer was sent, not that the request
// was accepted, so a handler can return it directly.
int32_t refuse(Request& request, int32_t code, const char* message) {
  static_cast<void>(Zvutil_JsonRpc_SendError(request.session, request.id, code, message, nullptr));
  return 0;
}

int32_t bad_params(Request& request, const char* message) {
  return refuse(request, kzv_jsonrpc_invalid_params, message);
}

int32_t out_of_range(Request& request, const char* key) {
  char message[96];
  std::snprintf(message, sizeof message, "%s field out of range", key);
  return bad_params(request, message);
}

// A number field; on failure the request has been answered.
std::optional<double> number(Request& request, const simcontrol::Fields& text,
                             std::string_view key) {
  std::string error;
  const auto value = simcontrol::read_number(text, key, error);
  if (!value) static_cast<void>(bad_params(request, error.c_str()));
  return value;
}

// A number times `factor`, truncated, when the product lies in [0, limit); otherwise the
// request is answered with the field's range refusal. The range is checked on the product
// before it becomes an integer.
std::optional<uint64_t> scaled(Request& request, const char* text, const char* key,
                               double factor, double limit) {
  const auto value = number(request, text, key);
  if (!value) return std::nullopt;
  const double product = *value * factor;
  // The negated form also refuses NaN, for which both comparisons are false. Casting a double
  // outside the integer's range is undefined, so the test has to stay ahead of the cast. A value
  // of 12.34 with factor 10 gives 123.
  if (!(product >= 0.0 && product < limit)) {
    static_cast<void>(out_of_range(request, key));
    return std::nullopt;
  }
  return static_cast<uint64_t>(product);
}

// The milliseconds timestamp that starts every reading, as a 64-bit integer.
std::optional<int64_t> timestamp_of(Request& request, const simcontrol::Fields& reading) {
  const auto value = number(request, reading, "timestamp");
  if (!value) return std::nullopt;
  // The limit lies just under 2^63 (about 9.223e18), which keeps the cast below defined; NaN fails
  // the comparison and is refused. Negative times pass here, and gps_reading refuses them for
  // itself.
  if (!(std::fabs(*value) < timestamp_limit)) {
    static_cast<void>(out_of_range(request, "timestamp"));
    return std::nullopt;
  }
  return static_cast<int64_t>(*value);
}

struct ActivityNumbers {
  uint64_t distance_mm;
  uint64_t calories;
  uint64_t steps;
  uint64_t elevation_tenths;
  uint64_t active_minutes;
};

// The five numbers of one "useractivity.update" object, in their reading order. `store` runs
// after each number is read, so that an error leaves the earlier ones stored.
template <typename Store>
bool read_activity(Request& request, const char* object, double calories_limit,
                   double wide_limit, Store&& store) {
  // The index given to `store` is the place in this order: 0 distance, 1 calories, 2 steps, 3
  // elevation, 4 active minutes. The switch in store_counter and the goal table in
  // useractivity_update depend on it, so a reordering has to change all three. A distance of 5.25
  // is stored as 5250.
  const auto distance = scaled(request, object, "distance", 1000.0, wide_limit);
  if (!distance) return false;
  store(0, *distance);
  const auto calories = scaled(request, object, "calories", 1.0, calories_limit);
  if (!calories) return false;
  store(1, *calories);
  const auto steps = scaled(request, object, "steps", 1.0, u32_limit);
  if (!steps) return false;
  store(2, *steps);
  const auto elevation = scaled(request, object, "elevationGain", 10.0, wide_limit);
  if (!elevation) return false;
  store(3, *elevation);
  const auto minutes = scaled(request, object, "activeMinutes", 1.0, wide_limit);
  if (!minutes) return false;
  store(4, *minutes);
  return true;
}

// `index` follows read_activity's order, with active minutes taking the default case. `adjusted`
// chooses between the two parallel sets of setters.
void store_counter(bool adjusted, int index, uint64_t value) {
  const uint32_t v32 = static_cast<uint32_t>(value);
  const uint16_t v16 = static_cast<uint16_t>(value);
  ZvStatus status = kzv_ok;
  switch (index) {
    case 0:
      status = adjusted ? Zv_ActivityCounters_SetDistanceAdjusted(v32)
                        : Zv_ActivityCounters_SetDistance(v32);
      break;
    case 1:
      status = adjusted ? Zv_ActivityCounters_SetCaloriesAdjusted(v16)
                        : Zv_ActivityCounters_SetCalories(v16);
      break;
    case 2:
      status = adjusted ? Zv_ActivityCounters_SetStepsAdjusted(v32)
                        : Zv_ActivityCounters_SetSteps(v32);
      break;
    case 3:
      status = adjusted ? Zv_ActivityCounters_SetElevationGainAdjusted(v16)
                        : Zv_ActivityCounters_SetElevationGain(v16);
      break;
    default:
      status = adjusted ? Zv_ActivityCounters_SetActiveMinutesAdjusted(v16)
                        : Zv_ActivityCounters_SetActiveMinutes(v16);
      break;
  }
  // The setters' status is the goals' refresh, which cannot refuse a counter.
  static_cast<void>(status);
}

// The BMR as the calorie conversions divide by it: 0 counts as 1.
uint64_t bmr_divisor(uint16_t bmr) { return bmr == 0 ? 1u : bmr; }

// One row of the "usersettings.update" table.
struct SettingText {
  const char* text;
  uint32_t value;
};
// Rows with the same `id` feed one setting, so usersettings_update makes their values agree. A row
// with two choices leaves the third text null.
struct SettingRow {
  const char* member;
  uint32_t id;
  SettingText texts[3];
};

// Row order matters. "weight" stands before "bodyWeight" so that "us" is already pending when
// "stone" arrives and may_replace lets 2 overwrite 0. The other way round, "weight" would meet a
// pending 2 and be refused as a conflict, because the exception is tied to the name "bodyWeight".
constexpr SettingRow setting_rows[] = {
    {"distance", kzv_system_setting_measurementType, {{"us", 0}, {"metric", 1}, {}}},
    {"temperature", kzv_system_setting_measurementType, {{"F", 0}, {"C", 1}, {}}},
    {"speed", kzv_system_setting_measurementType, {{"us", 0}, {"metric", 1}, {}}},
    {"height", kzv_system_setting_measurementType, {{"us", 0}, {"metric", 1}, {}}},
    {"weight", kzv_system_setting_weightUnits, {{"us", 0}, {"metric", 1}, {}}},
    {"bodyWeight", kzv_system_setting_weightUnits, {{"us", 0}, {"metric", 1}, {"stone", 2}}},
    {"volume", kzv_system_setting_volumeUnits, {{"us", 0}, {"metric", 1}, {}}},
    {"airplaneModeEnabled", kzv_system_setting_airplane_mode, {{"true", 1}, {"false", 0}, {}}},
    {"vibrationEnabled", kzv_system_setting_vibe, {{"true", 1}, {"false", 0}, {}}},
    {"firstDayOfWeek", kzv_system_setting_firstDayOfWeek, {{"0", 0}, {"1", 1}, {}}},
    {"clockDisplay", kzv_system_setting_clockType, {{"12h", 0}, {"24h", 1}, {}}},
};

// A value that was accepted but is not yet written. `name` is the member that first supplied this
// id, kept for the conflict message.
struct PendingSetting {
  char name[32];
  uint32_t id;
  uint16_t size;
  uint64_t value;
};

// "bodyWeight" may turn a pending us into stone and a pending stone into us.
bool may_replace(const char* member, uint64_t pending, uint64_t incoming) {
  if (std::strcmp(member, "bodyWeight") != 0) return false;
  return (incoming == 2 && pending == 0) || (incoming == 0 && pending == 2);
}

// The three motion axes, each within `limit`, as signed 16-bit samples.
struct Axes {
  double x, y, z;
};

// Only reads the numbers. The range checks are left to sensor_reading, since the accelerometer and
// the gyroscope differ in unit and limit. An empty result means that the request has already been
// answered.
std::optional<Axes> read_axes(Request& request, const simcontrol::Fields& reading) {
  Axes axes{};
  double* out[3] = {&axes.x, &axes.y, &axes.z};
  constexpr std::string_view keys[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    const auto value = number(request, reading, keys[i]);
    if (!value) return std::nullopt;
    *out[i] = *value;
  }
  return axes;
}

int32_t enqueue_motion(Request& request, uint32_t sensor, int64_t timestamp, const int16_t (&axes)[3],
                       const char* refusal) {
  ZvSensorBatch batch{};
  batch.count = 1;
  // The batch carries the low 32 bits of the millisecond time: 1,700,000,000,000 becomes
  // 3,487,918,080. The single sample has to bear the same stamp as the batch's newest one.
  batch.newest_timestamp = static_cast<uint32_t>(timestamp);
  batch.samples[0].timestamp = batch.newest_timestamp;
  batch.samples[0].motion.x = axes[0];
  batch.samples[0].motion.y = axes[1];
  batch.samples[0].motion.z = axes[2];
  if (Zv_ServiceSensorHub_EnqueueSamples(sensor, &batch) != kzv_ok) {
    return refuse(request, kzv_jsonrpc_internal_error, refusal);
  }
  return -1;  // not answered: go on with the next reading
}

}  // namespace

// Works through "local", "adjusted" and "goals" in that order. Counters are set while their object
// is being read, so an error in "adjusted" leaves all of "local" in place.
int32_t UserDataRequests::useractivity_update(Request& request) {
  const auto local = simcontrol::read_field(request.params, "local", object_field_size);
  if (!local) return bad_params(request, "Local field missing or too long");
  if (!read_activity(request, local->c_str(), u16_limit, u32_limit,
                     [](int index, uint64_t value) { store_counter(false, index, value); })) {
    return 0;
  }
  const auto adjusted = simcontrol::read_field(request.params, "adjusted", object_field_size);
  if (!adjusted) return bad_params(request, "Adjusted field missing or too long");
  if (!read_activity(request, adjusted->c_str(), u16_limit, u32_limit,
                     [](int index, uint64_t value) { store_counter(true, index, value); })) {
    return 0;
  }
  const auto goals = simcontrol::read_field(request.params, "goals", object_field_size);
  if (!goals) return bad_params(request, "Goals field missing or too long");
  // Unlike the counters, the goals are gathered first and set together below, so a bad goal field
  // leaves every goal as it was.
  uint64_t read[5] = {};
  if (!read_activity(request, goals->c_str(), u16_limit, u32_limit,
                     [&read](int index, uint64_t value) { read[index] = value; })) {
    return 0;
  }
  // Targets in 64 bits: calories × 100,000 exceeds 32 bits above 42,949 kcal.
  const uint64_t calories = read[1] * 100'000u / bmr_divisor(Zv_UserProfile_GetBmr());
  // With a stored rate of 12,500, a goal of 2,500 kcal becomes 250,000,000 / 12,500 = 20,000. A
  // very small rate can push the quotient past 32 bits although the calories themselves were in
  // range, so the result needs its own check before it is narrowed.
  if (calories > std::numeric_limits<uint32_t>::max()) return out_of_range(request, "calories");
  // The table is in goal order (steps, calories, distance, elevation, minutes), which differs from
  // the reading order; hence the shuffled indices. The mask 31 below has the five low bits set,
  // one for each goal.
  const ZvGoalItem items[kzv_goal_count] = {
      {static_cast<uint32_t>(read[2]), 1},
      {static_cast<uint32_t>(calories), 1},
      {static_cast<uint32_t>(read[0]), 1},
      {static_cast<uint32_t>(read[3]), 1},
      {static_cast<uint32_t>(read[4]), 1},
  };
  m_goals.set_goals(items, 31);
  return answer_null(request);
}

int32_t UserDataRequests::primarygoal_update(Request& request) {
  const auto goal = simcontrol::read_field(request.params, "primaryGoal", text_field_size);
  if (!goal) return bad_params(request, "primaryGoal field missing");
  // The position of a name is the goal number handed to set_primary_goal, so this order has to
  // match the goal table in useractivity_update.
  constexpr const char* names[kzv_goal_count] = {"steps", "calories", "distance",
                                                 "elevationGain", "activeMinutes"};
  for (uint32_t index = 0; index < kzv_goal_count; ++index) {
    if (*goal == names[index]) {
      static_cast<void>(m_goals.set_primary_goal(index));
      return answer_null(request);
    }
  }
  return bad_params(request, "Primary Goal invalid value");
}

int32_t UserDataRequests::userprofile_update(Request& request) {
  const char* params = request.params;
  // Has to be read before Zv_UserProfile_SetBmr runs below: the calorie target is rescaled from
  // this rate to the new one. Each profile value is stored as soon as it has been read, so a later
  // refusal keeps the earlier ones.
  const uint16_t old_bmr = Zv_UserProfile_GetBmr();
  const auto age = scaled(request, params, "age", 1.0, u8_limit);
  if (!age) return 0;
  static_cast<void>(Zv_UserProfile_SetAge(static_cast<uint8_t>(*age)));
  const auto height = scaled(request, params, "height", 1000.0, u16_limit);
  if (!height) return 0;
  static_cast<void>(Zv_UserProfile_SetHeight(static_cast<uint16_t>(*height)));
  const auto weight = scaled(request, params, "weight", 10.0, u16_limit);
  if (!weight) return 0;
  static_cast<void>(Zv_UserProfile_SetWeight(static_cast<uint16_t>(*weight)));
  const auto resting = scaled(request, params, "restingHeartRate", 1.0, u8_limit);
  if (!resting) return 0;
  static_cast<void>(Zv_UserProfile_SetRestingHeartRate(static_cast<uint8_t>(*resting)));
  // kcal per day to 1/10,000 kcal per minute. A rate of 0 would leave the calorie goal
  // without a divisor, so it is refused like any value out of range.
  const auto bmr = scaled(request, params, "bmr", 10000.0 / 24.0 / 60.0, u16_limit);
  if (!bmr) return 0;
  // Tests the truncated rate: 0.1 kcal per day is about 0.69 before truncation, passes the range
  // check and becomes 0. The division by *bmr further down relies on this refusal. An ordinary
  // 1,700 kcal per day gives 11,805.
  if (*bmr == 0) return out_of_range(request, "bmr");
  static_cast<void>(Zv_UserProfile_SetBmr(static_cast<uint16_t>(*bmr)));
  const auto walk = scaled(request, params, "walk", 1000.0, u16_limit);
  if (!walk) return 0;
  static_cast<void>(Zv_UserProfile_SetWalkStride(static_cast<uint16_t>(*walk)));
  const auto run = scaled(request, params, "run", 1000.0, u16_limit);
  if (!run) return 0;
  static_cast<void>(Zv_UserProfile_SetRunStride(static_cast<uint16_t>(*run)));

  // The calorie goal keeps its meaning under the new rate (64 bits; a target beyond 32 bits
  // stays at the largest one).
  const uint64_t target = bmr_divisor(old_bmr) * m_goals.target(kzv_goal_calories) / *bmr;
  // Going from a rate of 12,500 to 10,000 turns a target of 20,000 into 25,000, and both stand for
  // 2,500 kcal. The other entries stay zero; the mask below names only the calorie goal.
  ZvGoalItem items[kzv_goal_count] = {};
  items[kzv_goal_calories] = {
      static_cast<uint32_t>(std::min<uint64_t>(target, std::numeric_limits<uint32_t>::max())), 1};
  m_goals.set_goals(items, 1u << kzv_goal_calories);

  const auto gender = simcontrol::read_field(params, "gender", 8);
  if (!gender) return bad_params(request, "Gender field missing or too long");
  if (*gender == "male") {
    static_cast<void>(Zv_UserProfile_SetGender(0));
  } else if (*gender == "female") {
    static_cast<void>(Zv_UserProfile_SetGender(1));
  } else {
    return bad_params(request, "Gender field invalid");
  }

  ZvHeartRateZones zones{};
  const char* found = nullptr;
  // The presence of "fatBurn" alone decides which form the zones take. With it, all three standard
  // keys are required; without it, "custom" and "aboveCustom" are.
  const bool standard = Zvutil_Json_FindValue(params, "fatBurn", -1, &found) == 0;
  const char* keys_standard[3] = {"fatBurn", "cardio", "peak"};
  const char* keys_custom[2] = {"custom", "aboveCustom"};
  // The slots pair with either key list by position. In the custom form "custom" fills `lower` and
  // "aboveCustom" fills `upper`, while `peak` keeps its zero. The zones are stored only after
  // every key has been read, so a bad one leaves the stored zones alone.
  uint8_t* bytes[3] = {&zones.lower, &zones.upper, &zones.peak};
  const int count = standard ? 3 : 2;
  if (!standard) zones.flags |= kzv_hr_zones_custom;
  for (int i = 0; i < count; ++i) {
    const auto value = scaled(request, params, standard ? keys_standard[i] : keys_custom[i], 1.0,
                              u8_limit);
    if (!value) return 0;
    *bytes[i] = static_cast<uint8_t>(*value);
  }
  static_cast<void>(Zv_UserProfile_SetHeartRateZones(&zones));
  return answer_null(request);
}

// Runs in two phases: every table row, the language and the pool length are checked first, and
// only then is anything written. A refusal in the first phase therefore changes no setting.
int32_t UserDataRequests::usersettings_update(Request& request) {
  std::vector<PendingSetting> pending;
  pending.reserve(std::size(setting_rows) + 1);
  char message[128];
  for (const SettingRow& row : setting_rows) {
    const auto text = simcontrol::read_field(request.params, row.member, text_field_size);
    if (!text) {
      std::snprintf(message, sizeof message, "Setting %s value missing or too long", row.member);
      return bad_params(request, message);
    }
    const SettingText* match = nullptr;
    for (const SettingText& candidate : row.texts) {
      // The null test comes first because comparing a string with a null pointer is undefined; it
      // skips the empty third choice of two-way rows.
      if (candidate.text != nullptr && *text == candidate.text) match = &candidate;
    }
    if (match == nullptr) {
      std::snprintf(message, sizeof message, "Setting %s value invalid", row.member);
      return bad_params(request, message);
    }
    PendingSetting* same = nullptr;
    for (PendingSetting& p : pending) {
      if (p.id == row.id) same = &p;
    }
    // The first row of an id creates the entry, and later rows have to repeat its value. With
    // "distance" as "us" and "temperature" as "C", the entry holds 0 and 1 arrives, so the answer
    // is "Setting temperature conflicts with distance".
    if (same == nullptr) {
      PendingSetting added{};
      std::snprintf(added.name, sizeof added.name, "%s", row.member);
      added.id = row.id;
      added.size = 4;
      added.value = match->value;
      pending.push_back(added);
    } else if (same->value == match->value || may_replace(row.member, same->value, match->value)) {
      same->value = match->value;
    } else {
      std::snprintf(message, sizeof message, "Setting %s conflicts with %s", row.member,
                    same->name);
      return bad_params(request, message);
    }
  }

  const auto language = simcontrol::read_field(request.params, "language", 6);
  if (!language) return bad_params(request, "Language missing or too long");
  if (language->size() != 5 || (*language)[2] != '-') {
    return bad_params(request, "Language must be in form xx-yy");
  }
  // The step through unsigned char is needed because tolower is undefined for negative values
  // other than EOF, and a plain char may be negative. The result is 32 bits unsigned, so the shift
  // by 24 below cannot reach a sign bit.
  const auto lower = [&](int i) {
    return static_cast<uint32_t>(std::tolower(static_cast<unsigned char>((*language)[i])));
  };
  PendingSetting locale{};
  std::snprintf(locale.name, sizeof locale.name, "language");
  locale.id = kzv_system_setting_locale;
  locale.size = 4;
  // Packs the four letters with the first in the top byte and leaves out the dash at index 2:
  // "en-US" becomes 0x656E7573.
  locale.value = lower(0) << 24 | lower(1) << 16 | lower(3) << 8 | lower(4);
  pending.push_back(locale);

  const auto pool_text = simcontrol::read_field(request.params, "poolLength", 16);
  if (!pool_text) return bad_params(request, "poolLength missing or too long");
  const auto pool = simcontrol::parse_decimal(*pool_text);
  // The inner range is negated so that NaN is refused as well. 255 itself is allowed, and
  // fractions are dropped at the cast below, so 25.5 is set as 25.
  if (!pool || !(*pool >= 0.0 && *pool <= 255.0)) {
    return bad_params(request, "poolLength field not a valid and in-range number");
  }

  // Writing starts here, with the pool length first, then the settings in table order and the
  // locale last. The first failure ends the request, and the writes before it stand.
  if (Zv_ServiceSwim_SetPoolLength(static_cast<uint16_t>(*pool), 1) != kzv_ok) {
    return kzv_jsonrpc_internal_error;
  }
  for (const PendingSetting& p : pending) {
    const uint32_t value = static_cast<uint32_t>(p.value);
    if (m_settings.put(p.id, &value, p.size) != kzv_ok) return kzv_jsonrpc_internal_error;
  }
  return answer_null(request);
}

// Readings are applied one at a time as the array is walked, so when a later one is refused, those
// before it have already reached their service. An empty array is answered with null like any
// other success.
int32_t UserDataRequests::sensor_update(Request& request) {
  // Read in place when the session indexed the request in its one pass over it.
  const simcontrol::Fields params = simcontrol::request_fields(request);
  const auto sensor = simcontrol::read_field(params, "sensor", text_field_size);
  if (!sensor) return bad_params(request, "Sensor type field missing");
  codec::JsonIndexedValue indexed;
  const codec::JsonFound found = params.find("readings", -1, &indexed);
  if (found.status != kzv_json_ok) return bad_params(request, "Sensor readings field missing");
  constexpr std::string_view known[] = {"gps",           "hrm",       "orientation", "gyroscope",
                                        "accelerometer", "barometer", "bodypresence"};
  bool recognised = false;
  // This check is what lets sensor_reading treat a name it does not compare as "gps". A new sensor
  // needs both an entry in `known` and its own branch there, or its readings would be parsed as
  // positions.
  for (const std::string_view name : known) recognised = recognised || *sensor == name;
  if (!recognised) return bad_params(request, "Unrecognized sensor type");
  simcontrol::ElementCursor readings(found, indexed);
  if (!readings.is_array()) return bad_params(request, "Sensor readings field not an array");

  // One pass over the array: thousands of readings in one request stay linear.
  char copy[reading_size];
  for (;;) {
    simcontrol::Fields reading(nullptr);
    const int32_t status = readings.next(copy, sizeof copy, reading);
    // The walk ends either at the index-past-end status or at a successful step that yields empty
    // text.
    if (status == kzv_json_index_past_end || (status == 0 && reading.text()[0] == '\0')) break;
    // A reading longer than any valid one is the front end's error, like a long field.
    if (status == kzv_json_bad_argument) return bad_params(request, "Sensor reading too long");
    if (status != 0) return kzv_jsonrpc_internal_error;
    const int32_t answered = sensor_reading(request, sensor->c_str(), reading);
    // sensor_reading returns 0 once it has answered and -1 when the walk may go on, so testing for
    // zero or more stops before a second answer could be sent.
    if (answered >= 0) return answered;
  }
  return answer_null(request);
}

// One reading; -1 when it was taken and the walk goes on, else what the request returns.
int32_t UserDataRequests::sensor_reading(Request& request, const char* sensor,
                                         const simcontrol::Fields& reading) {
  // Every reading needs a valid timestamp, including "hrm" and "bodypresence", whose branches do
  // not pass it on.
  const auto timestamp = timestamp_of(request, reading);
  if (!timestamp) return 0;
  const std::string_view name(sensor);

  if (name == "accelerometer" || name == "gyroscope") {
    const auto axes = read_axes(request, reading);
    if (!axes) return 0;
    const double values[3] = {axes->x, axes->y, axes->z};
    int16_t samples[3] = {};
    const bool accelerometer = name == "accelerometer";
    for (int i = 0; i < 3; ++i) {
      if (accelerometer) {
        // The bound keeps the scaled sample inside 16 bits, as 39.2266 maps to 32767. A value of
        // 9.80665 becomes 8191.75 and truncates to 8191. NaN fails the comparison and is refused.
        if (!(std::fabs(values[i]) <= 39.2266)) {
          return bad_params(request, "|x|, |y|, and |z| must be <= 39.2266");
        }
        samples[i] = static_cast<int16_t>(values[i] * 32767.0 / 39.2266);
      } else {
        // Input is in radians per second and is compared in degrees per second, where 2000 maps to
        // 32767. One radian per second, about 57.3 degrees, gives 938.
        if (!(std::fabs(values[i] * 180.0 / pi) <= 2000.0)) {
          return bad_params(request, "|x|, |y|, and |z| must be <= 34.906585");
        }
        samples[i] = static_cast<int16_t>(values[i] * 32767.0 * 180.0 / pi / 2000.0);
      }
    }
    return accelerometer
               ? enqueue_motion(request, kzv_sensor_accelerometer, *timestamp, samples,
                                "Could not enqueue simulated accelerometer reading")
               : enqueue_motion(request, kzv_sensor_gyroscope, *timestamp, samples,
                                "Could not enqueue simulated gyroscope reading");
  }

  if (name == "orientation") {
    int32_t components[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
      const auto text = simcontrol::read_element(reading, "quaternion", i, text_field_size);
      if (!text) {
        return bad_params(request, "quaternion field missing, too long, or too few members");
      }
      const auto value = simcontrol::parse_decimal(*text);
      if (!value) return bad_params(request, "quaternion field not a valid number");
      // Components become Q30 below by the factor 2^30, so 1.0 is stored as 1,073,741,824. A
      // magnitude of 2.0 would give 2^31, one more than int32_t holds; that is why the bound is
      // strict.
      if (!(std::fabs(*value) < 2.0)) {
        return bad_params(request, "quaternion components must have magnitude < 2.0");
      }
      components[i] = static_cast<int32_t>(*value * 1073741824.0);
    }
    ZvSensorBatch batch{};
    batch.count = 1;
    batch.newest_timestamp = static_cast<uint32_t>(*timestamp);
    batch.samples[0].timestamp = batch.newest_timestamp;
    batch.samples[0].quaternion = {components[0], components[1], components[2], components[3]};
    if (Zv_ServiceSensorHub_EnqueueSamples(kzv_sensor_orientation, &batch) != kzv_ok) {
      return refuse(request, kzv_jsonrpc_internal_error,
                    "Could not enqueue simulated orientation reading");
    }
    return -1;
  }

  if (name == "hrm") {
    const auto rate = number(request, reading, "heartRate");
    if (!rate) return 0;
    // Checked before the cast because converting a double outside 0 to 255 to uint8_t is
    // undefined. A fraction is dropped: 72.9 is set as 72.
    if (!(*rate >= 0.0 && *rate < 256.0)) return bad_params(request, "heartRate must be in [0, 256)");
    if (Zv_ServiceHrm_SetHeartRate(static_cast<uint8_t>(*rate)) != kzv_ok) {
      return refuse(request, kzv_jsonrpc_internal_error, "Could not update simulated HRM");
    }
    return -1;
  }

  if (name == "barometer") {
    const auto pressure = number(request, reading, "pressure");
    if (!pressure) return 0;
    // A double holds both ends of the int32_t range exactly, so the comparison is exact and the
    // truncating cast below stays in range.
    if (!(*pressure >= -2147483648.0 && *pressure <= 2147483647.0)) {
      return bad_params(request, "pressure must be in (-2147483647, 2147483647)");
    }
    ZvAltimeterSample sample{};
    sample.timestamp = static_cast<uint32_t>(*timestamp);
    sample.pressure = static_cast<int32_t>(*pressure);
    if (Zv_ServiceAlt_SetSample(&sample) != kzv_ok) {
      return refuse(request, kzv_jsonrpc_internal_error, "Could not update simulated barometer");
    }
    return -1;
  }

  if (name == "bodypresence") {
    const auto present = simcontrol::read_field(reading, "present", 6);
    if (!present) return bad_params(request, "present field missing or too long");
    if (*present != "true" && *present != "false") {
      return bad_params(request, "present must be true or false");
    }
    if (Zv_ServiceOffwrist_SetOnWrist(*present == "true" ? 1 : 0) != kzv_ok) {
      return refuse(request, kzv_jsonrpc_internal_error,
                    "Could not update simulated body presence");
    }
    return -1;
  }

  // What is left is "gps", because sensor_update has already turned away names outside its list.
  // The timestamp goes along in milliseconds.
  return gps_reading(request, reading, static_cast<double>(*timestamp));
}

int32_t UserDataRequests::gps_reading(Request& request, const simcontrol::Fields& reading,
                                      double timestamp) {
  // Each field's range keeps its fixed-point form inside 32 bits.
  struct GpsField {
    const char* key;
    double limit;  // |value| at most
  };
  constexpr GpsField fields[6] = {{"latitude", 90.0},        {"longitude", 180.0},
                                  {"altitude", 1'000'000.0}, {"accuracy", 1'000'000.0},
                                  {"heading", 1'000'000.0},  {"speed", 1'000'000.0}};
  // `values` follows the order of `fields`, and the conversions below pick entries by that
  // position. All six are read and checked before the fix is built, so a refused reading never
  // reaches the location service.
  double values[6] = {};
  for (int i = 0; i < 6; ++i) {
    const auto value = number(request, reading, fields[i].key);
    if (!value) return 0;
    if (!(std::fabs(*value) <= fields[i].limit)) return out_of_range(request, fields[i].key);
    values[i] = *value;
  }
  // The fix carries whole seconds in 32 bits where the motion samples carry milliseconds, so the
  // range is checked after the division: 1,700,000,000,999 ms is stored as 1,700,000,000.
  if (!(timestamp >= 0.0 && timestamp / 1000.0 < u32_limit)) {
    return out_of_range(request, "timestamp");
  }
  ZvGpsFix fix{};
  fix.timestamp = static_cast<uint32_t>(timestamp / 1000.0);
  fix.fix_state = 1;
  const Angle latitude = angle_from_degrees(values[0]);
  const Angle longitude = angle_from_degrees(values[1]);
  fix.latitude_hemisphere = latitude.hemisphere;
  fix.latitude_degrees = latitude.degrees;
  fix.latitude_minutes = latitude.minutes_q14;
  fix.longitude_hemisphere = longitude.hemisphere;
  fix.longitude_degrees = longitude.degrees;
  fix.longitude_minutes = longitude.minutes_q14;
  // An altitude of 12.34 is 1234 hundredths, so Q4 gives 12 * 16 + 34 * 16 / 100 = 197.
  fix.altitude = q4_from_hundredths(values[2]);
  fix.accuracy = q7_from_hundredths(values[3]);
  fix.heading = q7_from_hundredths(values[4]);
  // The speed is converted to knots before it is rounded to hundredths: 3 m/s is 5.83 knots, which
  // in Q7 is 5 * 128 + 83 * 128 / 100 = 746. At the field's limit it is about 1.94 million knots,
  // inside the 10^7 the conversion asks for.
  fix.speed = q7_from_hundredths(values[5] * knots_per_metre_per_second);
  m_location.location_update(fix);
  return -1;
}

}  // namespace zv::services
