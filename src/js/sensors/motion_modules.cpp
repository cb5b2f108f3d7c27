// The motion and environment sensor modules: accelerometer, gyroscope, orientation, barometer
// and body presence, one family on the Sensor base.

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "base/msg_types.h"
#include "base/vos/time.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/sensors/sensor_base.h"
#include "js/sensors/sensor_entries.h"
#include "js/sensors/sensor_port.h"

namespace zv::js {

namespace {

// JavaScript permission id of "access_activity".
constexpr uint32_t motion_permission_activity = 0;

// The enumerators double as row numbers of `families` (families[M]), so their order and the
// table's must match; a member added here needs its row in the same place.
enum Member : int { accelerometer, gyroscope, orientation, barometer, body_presence };

// One record for the family: up to four current values and the time stamp.
struct Record {
  // Must stay the first field: the base code hands back a ZvJsSensor pointer that set_current,
  // create_readings and motion_record_of cast to Record, and it frees the whole record through
  // that pointer.
  ZvJsSensor base;
  float values[4];
  float timestamp;
  // Set by set_current and not cleared afterwards; while it is zero the getters answer null, which
  // tells a missing reading from a value of 0.
  uint8_t has_reading;
  // The readings' property names, the values' and then "timestamp", made once.
  std::array<JSAtom, kzv_js_sensor_columns> names;
};

// The motion sensors come from the hub and are delivered as its samples, converted where they
// are stored; the barometer and body presence as converted samples.
constexpr bool from_hub(Member m) {
  return m == accelerometer || m == gyroscope || m == orientation;
}

template <Member M>
using SampleOf = std::conditional_t<from_hub(M), ZvSensorSample, ZvJsMotionSample>;

struct Family {
  uint32_t kind;
  uint16_t module_class;
  uint16_t sensor_class;
  int32_t capability;  // -1: always created
  uint16_t since_major;
  uint16_t since_minor;
  int32_t frequency;
  int32_t batch;
  const char* out_of_memory;
  uint8_t value_count;
  std::array<uint16_t, 4> value_names;
  ZvJsSensorDescriptor descriptor;
};

template <Member M>
bool start_member(ZvJsSensor* record);
template <Member M>
void stop_member(ZvJsSensor* record);
template <Member M>
bool read_member(ZvJsSensor* record, const void* data);

// In the barometer's row 1 is the capability asked of the port, 4 and 1 the version, then come a
// frequency of 1 and a batch of 0, so without options each sample is reported by itself.
constexpr std::array<Family, 5> families = {{
    {kzv_js_sensor_accelerometer, magic("AccelerometerModule"), magic("Accelerometer"), 0, 4,
     1, 10, 0, "Couldn't create AccelerationSensor", 3,
     {magic("x"), magic("y"), magic("z"), 0},
     {kzv_js_sensor_accelerometer, &start_member<accelerometer>, &stop_member<accelerometer>,
      &read_member<accelerometer>}},
    {kzv_js_sensor_gyroscope, magic("GyroscopeModule"), magic("Gyroscope"), 3, 4, 1, 10, 0,
     "Couldn't create GyroscopeSensor", 3, {magic("x"), magic("y"), magic("z"), 0},
     {kzv_js_sensor_gyroscope, &start_member<gyroscope>, &stop_member<gyroscope>,
      &read_member<gyroscope>}},
    {kzv_js_sensor_orientation, magic("OrientationSensorModule"), magic("OrientationSensor"), 4,
     4, 1, 10, 0, "Couldn't create OrientationSensor", 4,
     {magic("scalar"), magic("i"), magic("j"), magic("k")},
     {kzv_js_sensor_orientation, &start_member<orientation>, &stop_member<orientation>,
      &read_member<orientation>}},
    {kzv_js_sensor_barometer, magic("BarometerModule"), magic("Barometer"), 1, 4, 1, 1, 0,
     "Couldn't create BarometerSensor", 1, {magic("pressure"), 0, 0, 0},
     {kzv_js_sensor_barometer, &start_member<barometer>, &stop_member<barometer>,
      &read_member<barometer>}},
    {kzv_js_sensor_body_presence, magic("BodyPresenceModule"), magic("BodyPresenceSensor"), -1,
     0, 0, 1, 0, "Couldn't create BodyPresenceSensor", 1, {magic("present"), 0, 0, 0},
     {kzv_js_sensor_body_presence, &start_member<body_presence>, &stop_member<body_presence>,
      &read_member<body_presence>}},
}};

// Any member that is not accelerometer or gyroscope comes out as orientation, so this may be asked
// only for members for which from_hub holds.
constexpr uint32_t hub_sensor_of(Member m) {
  return m == accelerometer ? kzv_sensor_accelerometer
         : m == gyroscope   ? kzv_sensor_gyroscope
                            : kzv_sensor_orientation;
}

bool motion_api_at_least(uint16_t major, uint16_t minor = 0) {
  const ZvJsApiVersion version{major, minor, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// Whether the member's classes exist for this app: apps from API 4.1.0 only get the sensors
// the device has.
bool motion_offered(const Family& family) {
  // The order of the tests matters: a capability of -1 never reaches the cast below, where it
  // would turn into a huge unsigned number.
  if (family.capability < 0 || !motion_api_at_least(family.since_major, family.since_minor)) {
    return true;
  }
  return Zv_Bramoport_Sensor_IsPresent(static_cast<uint32_t>(family.capability));
}

// Every start registers with its hub again: the frequency of the last start rules the thinning
// for all objects of the kind.
template <Member M>
bool start_member(ZvJsSensor* record) {
  if constexpr (M == barometer) {
    const bool present = Zv_Bramoport_Sensor_IsPresent(1);
    if (present) (void)Zv_Bramoport_Altimeter_Start(record->frequency);
    return present;
  } else if constexpr (M == body_presence) {
    // Without the activity permission the sensor stays silent.
    if (!Zv_Bramoport_HasPermission(motion_permission_activity)) return false;
    // ReadNow, which needs the registration that Start makes, dispatches the present state at once
    // and to every running object of the kind. An app's onreading handler can therefore run before
    // its onactivate does.
    Zv_Bramoport_BodyPresence_Start();
    Zv_Bramoport_BodyPresence_ReadNow();
    return true;
  } else {
    return Zv_Bramoport_Sensor_HubStart(hub_sensor_of(M), record->frequency);
  }
}

// The hub or service is stopped only when no other object of the kind still runs.
template <Member M>
void stop_member(ZvJsSensor* record) {
  // OthersActive leaves this record out, so it gives the same answer from sensor_base_stop, which
  // has cleared the flag, and from set_options, which stops with the flag still set.
  if (Zv_JsApi_Sensor_OthersActive(record)) return;
  if constexpr (M == barometer) {
    Zv_Bramoport_Altimeter_Stop();
  } else if constexpr (M == body_presence) {
    Zv_Bramoport_BodyPresence_Stop();
  } else {
    Zv_Bramoport_Sensor_HubStop(hub_sensor_of(M));
  }
}

template <Member M>
void converted(const SampleOf<M>& sample, ZvJsMotionSample& out) {
  if constexpr (from_hub(M)) {
    hub_sample_to_si<hub_sensor_of(M)>(sample, out);
  } else {
    out = sample;
  }
}

// Called by DeliverSamples with the sample that ends a batch or the delivery. The getters read
// what is left here, so it must run before the handlers do.
template <Member M>
void set_current(ZvJsSensor* base, const void* data) {
  auto* record = reinterpret_cast<Record*>(base);
  SampleOf<M> sample{};
  std::memcpy(&sample, data, sizeof sample);
  ZvJsMotionSample values{};
  converted<M>(sample, values);
  std::memcpy(record->values, values.values, sizeof record->values);
  record->timestamp = values.timestamp;
  record->has_reading = 1;
}

// Converted samples stored value by value, each straight into its array's elements when
// `direct` and the column has them, otherwise through the readings' property.
template <Member M>
void store_values(const ZvJsSensor* base, const ZvJsMotionSample* sample, JSValueConst readings,
                  int32_t index, int32_t count, bool direct) {
  const Family& family = families[M];
  // Runs one step past the values on purpose: for orientation v = 0 to 3 are scalar, i, j and k,
  // and v = 4 is the time stamp. The same order holds for record->names and base->columns.
  for (uint8_t v = 0; v <= family.value_count; ++v) {
    const bool stamp = v == family.value_count;
    float* column = direct ? base->columns[v].data : nullptr;
    if (column == nullptr) {
      Zv_JsApi_Sensor_StoreReadings(stamp ? &sample->timestamp : &sample->values[v],
                                    sizeof(ZvJsMotionSample),
                                    stamp ? magic("timestamp") : family.value_names[v], readings,
                                    index, count);
    } else if (stamp) {
      for (int32_t i = 0; i < count; ++i) column[index + i] = sample[i].timestamp;
    } else {
      for (int32_t i = 0; i < count; ++i) column[index + i] = sample[i].values[v];
    }
  }
}

template <Member M>
void store(ZvJsSensor* base, const void* first, JSValueConst readings, int32_t index,
           int32_t count, bool fresh) {
  if constexpr (M == body_presence) return;
  const auto* sample = static_cast<const SampleOf<M>*>(first);
  // Every delivery fills a batch's arrays: while they are as the batch found them, straight.
  const bool direct = fresh && index >= 0 && count >= 0 && index + count <= base->batch;
  if constexpr (M == accelerometer || M == gyroscope) {
    // The common case: converted in one pass over the hub's samples into the four arrays.
    const ZvQjsFloat32Column* columns = base->columns;
    if (direct && columns[0].data != nullptr && columns[1].data != nullptr &&
        columns[2].data != nullptr && columns[3].data != nullptr) {
      constexpr int64_t scale = M == accelerometer ? accel_scale : gyro_scale;
      float* const x = columns[0].data + index;
      float* const y = columns[1].data + index;
      float* const z = columns[2].data + index;
      float* const stamps = columns[3].data + index;
      for (int32_t i = 0; i < count; ++i) {
        const __m128 values = motion_to_si3<scale>(sample[i].motion);
        x[i] = _mm_cvtss_f32(values);
        // _mm_cvtss_f32 reads only lane 0: the shuffle with 1 moves lane 1 there for y, and movehl
        // copies the upper two lanes down, which puts lane 2 there for z.
        y[i] = _mm_cvtss_f32(_mm_shuffle_ps(values, values, 1));
        z[i] = _mm_cvtss_f32(_mm_movehl_ps(values, values));
        stamps[i] = static_cast<float>(sample[i].timestamp);
      }
      return;
    }
  }
  if constexpr (from_hub(M)) {
    // A delivery holds at most a hub batch; converted a part at a time all the same.
    std::array<ZvJsMotionSample, kzv_sensor_batch_capacity> values;
    // `done` moves the source and the target index on together, so the parts land one behind the
    // other; `direct` was decided for the whole range and therefore holds for each part.
    for (int32_t done = 0; done < count;) {
      const int32_t part = std::min<int32_t>(count - done, kzv_sensor_batch_capacity);
      for (int32_t i = 0; i < part; ++i) converted<M>(sample[done + i], values[i]);
      store_values<M>(base, values.data(), readings, index + done, part, direct);
      done += part;
    }
  } else {
    store_values<M>(base, sample, readings, index, count, direct);
  }
}

// Returns a reference the caller owns. `stored` counts the samples the caller is about to write
// from index 0; it matters only to the refill, as new arrays start out all NaN.
template <Member M>
JSValue create_readings(ZvJsSensor* base, int32_t stored) {
  if constexpr (M == body_presence) return JS_UNDEFINED;
  const Family& family = families[M];
  auto* record = reinterpret_cast<Record*>(base);
  const uint32_t arrays = family.value_count + 1u;
  // Most deliveries end a batch: an object that no script kept is refilled, not remade.
  if (Zv_JsApi_Sensor_RefillReadings(base, record->names.data(), arrays, stored)) {
    // The caller frees the old readings value and then stores this one. Here both are the same
    // object, so it needs the extra reference to survive.
    return JS_DupValue(api_context(), base->readings);
  }
  JSValue readings = JS_NewObject(api_context());
  for (uint8_t v = 0; v < family.value_count; ++v) {
    Zv_JsApi_Sensor_AddReadingsArray(base, readings, family.value_names[v]);
  }
  Zv_JsApi_Sensor_AddReadingsArray(base, readings, magic("timestamp"));
  // Held after the making, which may have run a script (a replaced Float32Array, a setter).
  Zv_JsApi_Sensor_HoldColumns(base, readings, record->names.data(), arrays);
  return readings;
}

// What a delivery of the hub holds: the samples read once for every object of the kind.
struct Delivery {
  uint32_t count;
  const ZvSensorSample* samples;
};

template <Member M>
bool read_member(ZvJsSensor* record, const void* data) {
  // Dispatch calls every record of the kind, running or not, so stopped objects drop out here.
  // Dispatch does not use the result.
  if (record->activated == 0) return false;
  if constexpr (M == barometer) {
    ZvJsMotionSample sample{};
    (void)Zv_Bramoport_Altimeter_Read(&sample.values[0], &sample.timestamp);
    Zv_JsApi_Sensor_DeliverSamples(record, 1, &sample, sizeof sample, &store<M>, &set_current<M>,
                                   &create_readings<M>);
  } else if constexpr (M == body_presence) {
    // Asked again at each delivery, not only at start; without the permission the sample is
    // dropped and the handlers stay silent.
    if (!Zv_Bramoport_HasPermission(motion_permission_activity)) return true;
    // Two words, first the state as 0 or 1, then the time, in the layout that
    // Zv_JsApi_BodyPresence_OnChange and Zv_Bramoport_BodyPresence_ReadNow build; all three must
    // change together.
    uint32_t raw[2] = {};
    std::memcpy(raw, data, sizeof raw);
    ZvJsMotionSample sample{};
    sample.values[0] = static_cast<float>(raw[0]);
    sample.timestamp = static_cast<float>(raw[1]);
    Zv_JsApi_Sensor_DeliverSamples(record, 1, &sample, sizeof sample, &store<M>, &set_current<M>,
                                   &create_readings<M>);
  } else {
    const auto* delivery = static_cast<const Delivery*>(data);
    if (delivery == nullptr || delivery->count == 0) return true;
    Zv_JsApi_Sensor_DeliverSamples(record, static_cast<int32_t>(delivery->count),
                                   delivery->samples, sizeof(ZvSensorSample), &store<M>,
                                   &set_current<M>,
                                   &create_readings<M>);
  }
  return true;
}

template <Member M>
JSValue construct_sensor(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  const Family& family = families[M];
  int32_t frequency = family.frequency;
  int32_t batch = family.batch;
  if constexpr (M != body_presence) {
    JSValue error = Zv_JsApi_Sensor_ParseOptions(argc, argv, &frequency, &batch);
    if (JS_IsException(error)) return error;
  }
  auto* record = static_cast<Record*>(Zv_Bramoport_Malloc(sizeof(Record)));
  if (record == nullptr) return Zv_JsAPI_ErrorOutOfMemory(family.out_of_memory);
  // The object takes the record as its native pointer. Until that has worked nobody else owns the
  // memory, so the failing path frees it here; afterwards the release callback does.
  JSValue object = Zv_JsApi_Sensor_CreateObject(this_value, JS_UNDEFINED, &record->base);
  if (JS_IsException(object)) {
    Zv_Bramoport_Free(record);
    return object;
  }
  // Init overwrites the whole base, so it has to come before anything that sets the readings or
  // links the record.
  Zv_JsApi_Sensor_Init(&record->base, object, &family.descriptor, frequency, batch);
  record->names = {};
  // For the accelerometer x, y and z take slots 0 to 2 and the time stamp slot 3, the order
  // HoldColumns gives to the columns.
  for (uint8_t v = 0; v < family.value_count; ++v) {
    record->names[v] = magic_atom(family.value_names[v]);
  }
  record->names[family.value_count] = magic_atom(magic("timestamp"));
  // Tests the record's batch, not the local one: Init leaves it 0 for apps below API 3. The first
  // arrays are made here because `filled` starts at 0 and DeliverSamples makes new ones only when
  // a batch is full.
  if (record->base.batch > 0) record->base.readings = create_readings<M>(&record->base, 0);
  Zv_JsApi_Sensor_Register(&record->base);
  return object;
}

Record* motion_record_of(JSValueConst object) {
  return reinterpret_cast<Record*>(Zv_JsApi_Sensor_RecordOf(object));
}

// Getters: undefined on an object that is no sensor, null before the first reading.
template <Member M, int V>
JSValue get_value(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  Record* record = motion_record_of(this_value);
  if (record == nullptr) return JS_UNDEFINED;
  if (record->has_reading == 0) return JS_NULL;
  if constexpr (M == body_presence) return JS_NewBool(context, record->values[0] != 0);
  // Widened from float to double, so a stored 0.1 reads as 0.10000000149011612 in the script.
  return JS_NewFloat64(context, record->values[V]);
}

template <Member M>
JSValue get_timestamp(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  Record* record = motion_record_of(this_value);
  if (record == nullptr) return JS_UNDEFINED;
  if (record->has_reading == 0) return JS_NULL;
  return JS_NewFloat64(context, record->timestamp);
}

JSValue get_quaternion(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  Record* record = motion_record_of(this_value);
  if (record == nullptr) return JS_UNDEFINED;
  if (record->has_reading == 0) return JS_NULL;
  JSValue array = JS_NewArray(context);
  for (uint32_t i = 0; i < 4; ++i) {
    (void)JS_SetPropertyUint32(context, array, i, JS_NewFloat64(context, record->values[i]));
  }
  return array;
}

template <Member M>
JSValue motion_construct_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  // From API 2 on, and for body presence under any version, the module object itself carries the
  // sensor class as `default`; otherwise it is found only through the module's prototype.
  if ((M == body_presence || motion_api_at_least(2)) && JS_IsObject(this_value)) {
    JsValue prototype(context, JS_GetPrototype(context, this_value));
    JsValue sensor_class(context, Zv_JsAPI_GetProp(prototype.get(), families[M].sensor_class));
    Zv_JsAPI_DefineValue(this_value, magic("default"), sensor_class.get(), false);
  }
  return JS_UNDEFINED;
}

template <Member M>
void init_member() {
  const Family& family = families[M];
  JSContext* context = api_context();
  // Asked for before the checks: InitClass creates the registry and the shared prototype on the
  // first call and returns the existing prototype on later ones.
  JsValue sensor_prototype(context, Zv_JsApi_Sensor_InitClass());
  if (!JS_IsObject(sensor_prototype.get()) || !motion_offered(family)) return;
  JsValue module_prototype(
      context, Zv_JsAPI_DefineHiddenClass(family.module_class, &motion_construct_module<M>));
  if (!JS_IsObject(module_prototype.get())) return;
  JsValue prototype(context, Zv_JsAPI_DefineClass(module_prototype.get(), family.sensor_class,
                                                  &construct_sensor<M>));
  if (!JS_IsObject(prototype.get())) return;
  Zv_JsAPI_SetPrototype(prototype.get(), sensor_prototype.get());
  // Orientation shows its current values to scripts only as one array; scalar, i, j and k by name
  // exist in the batch readings alone.
  if constexpr (M == orientation) {
    Zv_JsAPI_DefineAccessor(prototype.get(), magic("quaternion"), &get_quaternion, nullptr);
  } else {
    Zv_JsAPI_DefineAccessor(prototype.get(), family.value_names[0], &get_value<M, 0>, nullptr);
    if constexpr (M == accelerometer || M == gyroscope) {
      Zv_JsAPI_DefineAccessor(prototype.get(), family.value_names[1], &get_value<M, 1>, nullptr);
      Zv_JsAPI_DefineAccessor(prototype.get(), family.value_names[2], &get_value<M, 2>, nullptr);
    }
  }
  Zv_JsAPI_DefineAccessor(prototype.get(), magic("timestamp"), &get_timestamp<M>, nullptr);
}

template <Member M>
JSValue get_member() {
  // init_member made no classes in this case, so scripts get an empty object, in which the sensor
  // class reads as undefined, and can test for it.
  if (!motion_offered(families[M])) return JS_NewObject(api_context());
  return Zv_JsAPI_ConstructHidden(families[M].module_class, nullptr, 0);
}

// HubRead moves the thinning countdown on with each call, so it runs once per message and its
// result is shared by all objects of the kind.
template <Member M>
void deliver_hub() {
  constexpr uint32_t sensor = hub_sensor_of(M);
  // Only the samples the read keeps are written and read: no clearing per delivery.
  std::array<ZvSensorSample, kzv_sensor_batch_capacity> samples;
  const Delivery delivery{Zv_Bramoport_Sensor_HubRead(sensor, samples.data()), samples.data()};
  if (delivery.count > 0) (void)Zv_JsApi_Sensor_Dispatch(families[M].kind, &delivery);
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Accelerometer_Init(uint32_t) { init_member<accelerometer>(); }
JSValue Zv_JsApi_Accelerometer_Get(uint32_t) { return get_member<accelerometer>(); }
void Zv_JsApi_Gyroscope_Init(uint32_t) { init_member<gyroscope>(); }
JSValue Zv_JsApi_Gyroscope_Get(uint32_t) { return get_member<gyroscope>(); }
void Zv_JsApi_Orientation_Init(uint32_t) { init_member<orientation>(); }
JSValue Zv_JsApi_Orientation_Get(uint32_t) { return get_member<orientation>(); }
void Zv_JsApi_Barometer_Init(uint32_t) { init_member<barometer>(); }
JSValue Zv_JsApi_Barometer_Get(uint32_t) { return get_member<barometer>(); }

void Zv_JsApi_BodyPresence_Init(uint32_t) { init_member<body_presence>(); }
JSValue Zv_JsApi_BodyPresence_Get(uint32_t) {
  if (!Zv_Bramoport_HasPermission(motion_permission_activity))
    Zv_JsAPI_NoPermission("body presence");
  return get_member<body_presence>();
}

void Zv_JsApi_Sensors_Deinit(uint32_t) { Zv_JsApi_Sensor_DeinitClass(); }

void Zv_JsApi_Motion_OnData(uint16_t message_type) {
  switch (message_type) {
    case kzv_msg_accel:
      deliver_hub<accelerometer>();
      break;
    case kzv_msg_gyro:
      deliver_hub<gyroscope>();
      break;
    case kzv_msg_orientation:
      deliver_hub<orientation>();
      break;
    default:
      break;
  }
}

void Zv_JsApi_Barometer_OnSample() {
  (void)Zv_JsApi_Sensor_Dispatch(kzv_js_sensor_barometer, nullptr);
}

// The timer's tick brings no sample to the scripts; it only lets the port acknowledge to the
// altimeter service, and OnSample does the dispatch.
void Zv_JsApi_Barometer_OnTimer() { Zv_Bramoport_Altimeter_OnTimer(); }

// Subtype 4 becomes state 1 and every other subtype 0; the time is taken here, when the message is
// handled.
void Zv_JsApi_BodyPresence_OnChange(uint16_t subtype) {
  const uint32_t sample[2] = {subtype == 4 ? 1u : 0u, Zv_Vos_TimeGetMs()};
  (void)Zv_JsApi_Sensor_Dispatch(kzv_js_sensor_body_presence, sample);
}
