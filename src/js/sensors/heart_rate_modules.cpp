// The heart-rate and PPG sensor modules: two members of the Sensor family that the app-side
// heart-rate and PPG libraries feed instead of the hub, and their side of the sensor port.

#include <algorithm>
#include <array>
#include <cstring>

#include "base/sys/debug_log.h"
#include "base/vos/time.h"
#include "gui/applibs/heart_rate.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/sensors/sensor_base.h"
#include "js/sensors/sensor_entries.h"
#include "js/sensors/sensor_port.h"

namespace zv::js {

namespace {

// JavaScript permission ids of "access_heart_rate" and "access_raw_ppg".
constexpr uint32_t heart_rate_permission_heart_rate = 2;
constexpr uint32_t permission_raw_ppg = 7;

// Builds the version major.minor.0 and asks whether the running app supports it, so
// heart_rate_api_at_least(4) tests for 4.0.0.
bool heart_rate_api_at_least(uint16_t major, uint16_t minor = 0) {
  const ZvJsApiVersion version{major, minor, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// Confidence is raw-sensor detail: only apps from API 4.0.0 that may read the PPG see it.
bool with_confidence() {
  // The version is tested first, so an older app gets false without a permission lookup. The
  // readings builder, the store function and the class set-up all rely on this one answer, which
  // keeps the arrays and accessors they create and fill in step.
  return heart_rate_api_at_least(4) && Zv_Bramoport_HasPermission(permission_raw_ppg);
}

// Without its permission a sensor of either kind is inert: it starts as far as the script can
// tell but never gets data.
bool inert_start(ZvJsSensor*) { return false; }
// Nothing to undo, because inert_start registers nothing with the port.
void inert_stop(ZvJsSensor*) {}
// Reports the sample as taken although nothing is stored, so a sensor without permission looks the
// same to the dispatcher as one that consumed its data.
bool inert_read(ZvJsSensor*, const void*) { return true; }

// ---- Heart rate ---------------------------------------------------------------------------

struct HeartRateRecord {
  // Must stay the first member: the callbacks receive a ZvJsSensor pointer and cast it back to the
  // whole record.
  ZvJsSensor base;
  float heart_rate;
  float confidence;
  float timestamp;
  // While this is 0 the getters answer null, which lets a script tell "no reading yet" from a
  // measured 0.
  uint8_t has_reading;
};

// One reading as it travels from the library callback through the dispatcher to heart_rate_read.
// The fields are all floats because the store helper is handed a float pointer and a stride.
struct HeartRateSample {
  float heart_rate;
  float confidence;
  float timestamp;
};

bool heart_rate_start(ZvJsSensor*) { return Zv_Bramoport_HeartRate_Start(); }

// One registration feeds every object: it goes with the last running one.
void heart_rate_stop(ZvJsSensor* record) {
  if (!Zv_JsApi_Sensor_OthersActive(record)) Zv_Bramoport_HeartRate_Stop();
}

// Copies count consecutive samples into the arrays of readings from index on, one field at a time.
// The stride steps from a field in one sample to the same field in the next: with three 4-byte
// floats it is 12, so heart rates lie at byte offsets 0, 12 and 24 and timestamps at 8, 20 and 32.
void heart_rate_store(ZvJsSensor*, const void* first, JSValueConst readings, int32_t index,
                      int32_t count, bool) {
  const auto* sample = static_cast<const HeartRateSample*>(first);
  constexpr size_t stride = sizeof(HeartRateSample);
  Zv_JsApi_Sensor_StoreReadings(&sample->heart_rate, stride, magic("heartRate"), readings, index,
                                count);
  // The same condition decides in heart_rate_readings whether a confidence array is created, so
  // the two tests have to stay alike.
  if (with_confidence()) {
    Zv_JsApi_Sensor_StoreReadings(&sample->confidence, stride, magic("confidence"), readings,
                                  index, count);
  }
  Zv_JsApi_Sensor_StoreReadings(&sample->timestamp, stride, magic("timestamp"), readings, index,
                                count);
}

// Keeps the newest sample in the record, where the script's accessors find it. The data arrives
// untyped, so it is copied into a local sample before its fields are used.
void heart_rate_set_current(ZvJsSensor* base, const void* data) {
  auto* record = reinterpret_cast<HeartRateRecord*>(base);
  HeartRateSample sample{};
  std::memcpy(&sample, data, sizeof sample);
  record->heart_rate = sample.heart_rate;
  record->confidence = sample.confidence;
  record->timestamp = sample.timestamp;
  record->has_reading = 1;
}

// Makes the object that holds one batch. The constructor calls it for the first batch, and
// heart_rate_read hands it to the delivery helper as the way to make another. The array names must
// match those heart_rate_store writes to.
JSValue heart_rate_readings(ZvJsSensor* record, int32_t) {
  JSValue readings = JS_NewObject(api_context());
  Zv_JsApi_Sensor_AddReadingsArray(record, readings, magic("heartRate"));
  if (with_confidence()) Zv_JsApi_Sensor_AddReadingsArray(record, readings, magic("confidence"));
  Zv_JsApi_Sensor_AddReadingsArray(record, readings, magic("timestamp"));
  return readings;
}

// Returns false for a sensor that is not activated and leaves its data untouched. Otherwise one
// sample goes to the shared delivery helper, together with the three functions that know this
// sensor's layout: storing into a batch, updating the current values and building a readings
// object.
bool heart_rate_read(ZvJsSensor* record, const void* data) {
  if (record->activated == 0) return false;
  Zv_JsApi_Sensor_DeliverSamples(record, 1, data, sizeof(HeartRateSample), &heart_rate_store,
                                 &heart_rate_set_current, &heart_rate_readings);
  return true;
}

// The active and the inert descriptor carry the same kind, so dispatching and heart_rate_record
// treat both sorts of object alike; they differ only in the functions behind them.
constexpr ZvJsSensorDescriptor heart_rate_descriptor{kzv_js_sensor_heart_rate, &heart_rate_start,
                                                     &heart_rate_stop, &heart_rate_read};
constexpr ZvJsSensorDescriptor heart_rate_inert{kzv_js_sensor_heart_rate, &inert_start,
                                                &inert_stop, &inert_read};

// Getters can be called on any script value, so the kind is checked before the cast. Without that
// check the record of another sensor kind would be read with the wrong layout.
HeartRateRecord* heart_rate_record(JSValueConst object) {
  ZvJsSensor* record = Zv_JsApi_Sensor_RecordOf(object);
  if (record == nullptr || record->descriptor->kind != kzv_js_sensor_heart_rate) return nullptr;
  return reinterpret_cast<HeartRateRecord*>(record);
}

// One getter body for the three float fields, chosen at compile time by member pointer. A foreign
// this value gives undefined, and a sensor without a reading gives null.
template <float HeartRateRecord::* Field>
JSValue heart_rate_get(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  HeartRateRecord* record = heart_rate_record(this_value);
  if (record == nullptr) return JS_UNDEFINED;
  if (record->has_reading == 0) return JS_NULL;
  return JS_NewFloat64(context, record->*Field);
}

// Options are parsed before anything is allocated, so a bad option leaves nothing to release. The
// defaults are a frequency of 1 and no batching.
JSValue heart_rate_construct(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  int32_t frequency = 1;
  int32_t batch = 0;
  JSValue error = Zv_JsApi_Sensor_ParseOptions(argc, argv, &frequency, &batch);
  if (JS_IsException(error)) return error;
  auto* record = static_cast<HeartRateRecord*>(Zv_Bramoport_Malloc(sizeof(HeartRateRecord)));
  if (record == nullptr) return Zv_JsAPI_ErrorOutOfMemory("Couldn't create HeartRateSensor");
  JSValue object = Zv_JsApi_Sensor_CreateObject(this_value, JS_UNDEFINED, &record->base);
  // Until the object exists the record belongs to this function and has to be freed here. From
  // then on it is tied to the object.
  if (JS_IsException(object)) {
    Zv_Bramoport_Free(record);
    return object;
  }
  // The permission is looked up once, at construction, and picks the descriptor. A missing
  // permission is not an error for the script: it gets an object that stays silent.
  const bool permitted = Zv_Bramoport_HasPermission(heart_rate_permission_heart_rate);
  Zv_JsApi_Sensor_Init(&record->base, object, permitted ? &heart_rate_descriptor : &heart_rate_inert,
                       frequency, batch);
  // A readings object exists from the start only for a batching sensor. It is made before
  // registration, so the sensor is complete when it joins the registered ones.
  if (record->base.batch > 0) record->base.readings = heart_rate_readings(&record->base, 0);
  Zv_JsApi_Sensor_Register(&record->base);
  return object;
}

// The module's `default` is the sensor class from API 2.0.0 (always, for the PPG module).
JSValue set_default(JSValueConst module, uint16_t sensor_class) {
  // The class was defined on the module's prototype by the Init function, so it is looked up there
  // and then placed on the module object itself. A this value that is no object is left alone.
  if (JS_IsObject(module)) {
    JSContext* context = api_context();
    JsValue prototype(context, JS_GetPrototype(context, module));
    JsValue value(context, Zv_JsAPI_GetProp(prototype.get(), sensor_class));
    Zv_JsAPI_DefineValue(module, magic("default"), value.get(), false);
  }
  return JS_UNDEFINED;
}

JSValue heart_rate_module_construct(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  // Below API 2.0.0 the module gets no default, and the class is reached by its name
  // HeartRateSensor through the module's prototype.
  if (!heart_rate_api_at_least(2)) return JS_UNDEFINED;
  return set_default(this_value, magic("HeartRateSensor"));
}

// ---- PPG ----------------------------------------------------------------------------------

constexpr std::array<uint16_t, 3> channel_names = {magic("green"), magic("red"), magic("ir")};

struct PpgRecord {
  // First member for the same reason as in HeartRateRecord. The measured values are not kept in
  // this record; they go into the arrays of the batch's readings object.
  ZvJsSensor base;
  uint8_t has_reading;
};

struct PpgEntry {
  float tx;
  float rx;
  uint8_t flags;  // bit 0 invalid, bit 1 discontinuity
};

struct PpgSample {
  float timestamp;
  // The index is the library's channel type and also the position in channel_names, so type 1
  // lands in channels[1] and shows up as red. Changing one order means changing the others.
  PpgEntry channels[3];  // green, red, ir
};

// The flags a channel object of a readings object carries.
struct ChannelFlags {
  uint8_t invalid;
  uint8_t discontinuity;
};

// Frees the flags when their script object goes; they were allocated with the port's allocator, so
// they return to it. channel_info also serves as the mark by which channel_flags recognises such
// an object.
void release_channel(void* native) { Zv_Bramoport_Free(native); }
const ZvJsNativeInfo channel_info{"HeartRatePPGChannel", &release_channel};

// Gives nullptr for a value that was not created with channel_info, so callers have to test the
// result.
ChannelFlags* channel_flags(JSValueConst object) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(object, &native, &channel_info)) return nullptr;
  return static_cast<ChannelFlags*>(native);
}

// Creates a separate native object to carry the flags and gives it the prototype of this, so the
// accessors defined on the channel class work on it. The flags start at zero, and if the object
// can't be created they are freed here.
JSValue channel_construct(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  auto* flags = static_cast<ChannelFlags*>(Zv_Bramoport_Malloc(sizeof(ChannelFlags)));
  if (flags == nullptr) return Zv_JsAPI_ErrorOutOfMemory("Couldn't create HeartRatePPGChannel");
  *flags = ChannelFlags{};
  JsValue prototype(context, JS_IsObject(this_value) ? JS_GetPrototype(context, this_value)
                                                     : JS_UNDEFINED);
  JSValue object = Zv_JsAPI_CreateNativeObject(&channel_info, prototype.get(), flags);
  if (JS_IsException(object)) Zv_Bramoport_Free(flags);
  return object;
}

template <uint8_t ChannelFlags::* Field>
JSValue channel_get(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  ChannelFlags* flags = channel_flags(this_value);
  if (flags == nullptr) return JS_UNDEFINED;
  return JS_NewBool(context, flags->*Field != 0);
}

bool ppg_start(ZvJsSensor*) { return Zv_Bramoport_Ppg_Start(); }

void ppg_stop(ZvJsSensor* record) {
  if (!Zv_JsApi_Sensor_OthersActive(record)) Zv_Bramoport_Ppg_Stop();
}

// The channels are nested objects, so each is fetched by name and gets its own tx and rx values.
// With 12-byte entries after a 4-byte timestamp a sample takes 40 bytes: the red tx values of
// successive samples lie at offsets 16, 56 and 96.
void ppg_store(ZvJsSensor*, const void* first, JSValueConst readings, int32_t index,
               int32_t count, bool) {
  const auto* sample = static_cast<const PpgSample*>(first);
  constexpr size_t stride = sizeof(PpgSample);
  JSContext* context = api_context();
  for (size_t c = 0; c < channel_names.size(); ++c) {
    JsValue channel(context, Zv_JsAPI_GetProp(readings, channel_names[c]));
    Zv_JsApi_Sensor_StoreReadings(&sample->channels[c].tx, stride, magic("tx"), channel.get(),
                                  index, count);
    Zv_JsApi_Sensor_StoreReadings(&sample->channels[c].rx, stride, magic("rx"), channel.get(),
                                  index, count);
  }
  // The time stamps sit on the readings object itself, one array shared by the three channels.
  Zv_JsApi_Sensor_StoreReadings(&sample->timestamp, stride, magic("timestamp"), readings, index,
                                count);
}

// The flags stay set on the readings' channel objects until a new batch replaces them.
void ppg_set_current(ZvJsSensor* base, const void* data) {
  auto* record = reinterpret_cast<PpgRecord*>(base);
  record->has_reading = 1;
  // The flags live on the channel objects, so without a readings object there is nowhere to put
  // them.
  if (!JS_IsObject(base->readings)) return;
  PpgSample sample{};
  std::memcpy(&sample, data, sizeof sample);
  JSContext* context = api_context();
  for (size_t c = 0; c < channel_names.size(); ++c) {
    JsValue channel(context, Zv_JsAPI_GetProp(base->readings, channel_names[c]));
    ChannelFlags* flags = channel_flags(channel.get());
    // A property that does not hold a native channel object is skipped, and the other channels
    // still get their flags.
    if (flags == nullptr) continue;
    // Or-ing makes the flags cover the whole batch: one invalid sample among 25 marks all of it. A
    // flags value of 2 adds nothing to invalid and sets discontinuity, since (2 >> 1) & 1 is 1; a
    // value of 3 sets both.
    flags->invalid |= sample.channels[c].flags & 1u;
    flags->discontinuity |= (sample.channels[c].flags >> 1) & 1u;
  }
}

// Builds a batch of three channel objects plus the time stamps. Constructing new channels is also
// what resets the flags, because each starts with both at zero.
JSValue ppg_readings(ZvJsSensor* record, int32_t) {
  JSContext* context = api_context();
  JSValue readings = JS_NewObject(context);
  for (uint16_t name : channel_names) {
    JSValue channel = Zv_JsAPI_ConstructHidden(magic("HeartRatePPGChannel"), nullptr, 0);
    // The half-built readings object is released and the exception passed on, so a caller has to
    // check the result before storing it.
    if (JS_IsException(channel)) {
      JS_FreeValue(context, readings);
      return channel;
    }
    Zv_JsApi_Sensor_AddReadingsArray(record, channel, magic("rx"));
    Zv_JsApi_Sensor_AddReadingsArray(record, channel, magic("tx"));
    Zv_JsAPI_SetProp(readings, name, channel);
    JS_FreeValue(context, channel);
  }
  Zv_JsApi_Sensor_AddReadingsArray(record, readings, magic("timestamp"));
  return readings;
}

// Works as heart_rate_read does, with the PPG layout and functions. The library callback
// dispatches a set one sample at a time, hence the count of 1.
bool ppg_read(ZvJsSensor* record, const void* data) {
  if (record->activated == 0) return false;
  Zv_JsApi_Sensor_DeliverSamples(record, 1, data, sizeof(PpgSample), &ppg_store, &ppg_set_current,
                                 &ppg_readings);
  return true;
}

constexpr ZvJsSensorDescriptor ppg_descriptor{kzv_js_sensor_heart_rate_ppg, &ppg_start, &ppg_stop,
                                              &ppg_read};
constexpr ZvJsSensorDescriptor ppg_inert{kzv_js_sensor_heart_rate_ppg, &inert_start, &inert_stop,
                                         &inert_read};

JSValue ppg_construct(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv) {
  // The defaults already ask for batches of 25, so an app that gives no options passes the check
  // for 0 below.
  int32_t frequency = 25;
  int32_t batch = 25;
  JSValue error = Zv_JsApi_Sensor_ParseOptions(argc, argv, &frequency, &batch);
  if (JS_IsException(error)) return error;
  // A batch is required because the values reach the script through the readings arrays: the PPG
  // class defines no accessors for a current value.
  if (batch == 0) {
    return Zv_JsAPI_Error(kzv_js_error,
                          "HR PPG expects the sensor batch option to be greater than 0");
  }
  auto* record = static_cast<PpgRecord*>(Zv_Bramoport_Malloc(sizeof(PpgRecord)));
  if (record == nullptr) return Zv_JsAPI_ErrorOutOfMemory("Couldn't create HrmPPGSensor");
  JSValue object = Zv_JsApi_Sensor_CreateObject(this_value, JS_UNDEFINED, &record->base);
  if (JS_IsException(object)) {
    Zv_Bramoport_Free(record);
    return object;
  }
  const bool permitted = Zv_Bramoport_HasPermission(permission_raw_ppg);
  Zv_JsApi_Sensor_Init(&record->base, object, permitted ? &ppg_descriptor : &ppg_inert, frequency,
                       batch);
  Zv_JsApi_Sensor_Register(&record->base);
  if (record->base.batch > 0) {
    JSValue readings = ppg_readings(&record->base, 0);
    // The object already holds the record here, so releasing the object is enough; freeing the
    // record as well would release it twice.
    if (JS_IsException(readings)) {
      JS_FreeValue(context, object);
      return readings;
    }
    record->base.readings = readings;
  }
  return object;
}

JSValue ppg_module_construct(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  return set_default(this_value, magic("HeartRatePPGSensor"));
}

// ---- The libraries' callbacks ------------------------------------------------------------

void prv_on_hrm_msg(const ZvHeartRateReading* reading, void*) {
  // Readings the library marks as not valid stop here, so they neither replace the current values
  // nor take a place in a batch.
  if (reading == nullptr || reading->valid == 0) return;
  const HeartRateSample sample{static_cast<float>(reading->bpm),
                               static_cast<float>(reading->confidence),
                               static_cast<float>(Zv_Vos_TimeGetMs())};
  (void)Zv_JsApi_Sensor_Dispatch(kzv_js_sensor_heart_rate, &sample);
}

// Every sample of a set carries the set's time stamp; a channel the set lacks keeps zeros.
void prv_on_hrm_ppg_msg(const ZvPpgSampleSet* samples, void*) {
  // The library delivers arrays per channel while the sensors take one record per moment, so the
  // loops turn the data round. A set with types 0 and 2 and 25 samples becomes 25 dispatches, each
  // with green and ir filled in and red at zero.
  if (samples == nullptr) return;
  PpgSample sample{};
  sample.timestamp = static_cast<float>(samples->timestamp);
  // The library's channel blocks hold 25 values each: a larger count is not read past them.
  const uint32_t count = std::min<uint32_t>(samples->sample_count, kzv_ppg_samples_per_channel);
  for (uint32_t s = 0; s < count; ++s) {
    for (uint32_t i = 0; i < samples->channel_count; ++i) {
      const ZvPpgChannel& channel = samples->channels[i];
      // The type is used as an index, so it must be below 3. Each pass walks the same channel
      // list, so a bad type is met in the first pass and the set is dropped before any of its
      // samples is dispatched.
      if (!ZV_PORT_ASSERT(channel.type < channel_names.size())) return;
      PpgEntry& entry = sample.channels[channel.type];
      entry.tx = channel.tx[s];
      entry.rx = channel.rx[s];
      // Only the two defined bits are kept. The library gives one flags value per channel, so it
      // is repeated in each sample of the set.
      entry.flags = channel.flags & 3u;
    }
    (void)Zv_JsApi_Sensor_Dispatch(kzv_js_sensor_heart_rate_ppg, &sample);
  }
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// ---- The port's side -------------------------------------------------------------------------

bool Zv_Bramoport_HeartRate_Start() {
  // The library is initialised before the callback is registered, and the flag is set last. A
  // failed first start therefore leaves the flag at 0, and a later stop has nothing to unregister.
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (!ZV_PORT_ASSERT(fields != nullptr)) return false;
  ZvGuiAppContext* app = Zv_Bramoport_GetAppContext();
  if (!ZV_PORT_ASSERT(Zvapps_Lib_HeartRateInit(app) == kzv_ok)) return false;
  if (!ZV_PORT_ASSERT(Zvapps_Lib_HeartRateRegisterWithCallback(app, &prv_on_hrm_msg, nullptr, 0) ==
                      kzv_ok)) {
    return false;
  }
  fields->heart_rate_registered = 1;
  return true;
}

void Zv_Bramoport_HeartRate_Stop() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  // Stopping twice (every running object at the app's end) unregisters once.
  if (fields == nullptr || fields->heart_rate_registered == 0) return;
  // Cleared before the library is called, so a failing unregister is not tried again by the next
  // stop. The callback and the null argument are the same pair that was registered.
  fields->heart_rate_registered = 0;
  (void)ZV_PORT_ASSERT(Zvapps_Lib_HeartRateUnregisterWithCallback(Zv_Bramoport_GetAppContext(),
                                                                  &prv_on_hrm_msg,
                                                                  nullptr) == kzv_ok);
}

bool Zv_Bramoport_Ppg_Start() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (!ZV_PORT_ASSERT(fields != nullptr)) return false;
  // Further sensor objects share the first one's registration, so a repeated start succeeds
  // without calling the library.
  if (fields->ppg_registered != 0) return true;
  ZvGuiAppContext* app = Zv_Bramoport_GetAppContext();
  // The library's block stays for the app's life: a later start finds it there.
  const ZvStatus initialised =
      Zvapps_Lib_PpgInit(app, static_cast<uint16_t>(Zvapps_Lib_PpgGetChannelCount()));
  if (!ZV_PORT_ASSERT(initialised == kzv_ok || initialised == kzv_wrong_state)) return false;
  // The callback goes in before the stream is requested, so it is in place when the first samples
  // arrive.
  if (!ZV_PORT_ASSERT(Zvapps_Lib_PpgRegisterCallback(app, &prv_on_hrm_ppg_msg, nullptr, 0) ==
                      kzv_ok)) {
    return false;
  }
  // A service that refuses the stream (this device has no PPG channels) leaves the sensor
  // without data; the app goes on.
  const ZvStatus registered = Zvapps_Lib_PpgRegister(app);
  // The callback has to be taken back here: ppg_registered is still 0, so Zv_Bramoport_Ppg_Stop
  // would return without doing so.
  if (registered != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to start PPG: %d", static_cast<int>(registered));
    (void)Zvapps_Lib_PpgUnregisterCallback(app, &prv_on_hrm_ppg_msg, nullptr);
    return false;
  }
  fields->ppg_registered = 1;
  return true;
}

void Zv_Bramoport_Ppg_Stop() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (fields == nullptr || fields->ppg_registered == 0) return;
  fields->ppg_registered = 0;
  ZvGuiAppContext* app = Zv_Bramoport_GetAppContext();
  // Goes in the reverse order of the start: the callback is removed first, then the stream is
  // given up.
  if (!ZV_PORT_ASSERT(Zvapps_Lib_PpgUnregisterCallback(app, &prv_on_hrm_ppg_msg, nullptr) ==
                      kzv_ok)) {
    return;
  }
  (void)ZV_PORT_ASSERT(Zvapps_Lib_PpgUnregister(app) == kzv_ok);
}

// ---- Entry points ----------------------------------------------------------------------------

void Zv_JsApi_HeartRate_Init(uint32_t) {
  // The order matters: the Sensor class comes first because its prototype is linked in below, then
  // the module class, because HeartRateSensor is defined on the module's prototype, where
  // set_default looks for it. A step that yields no object ends the set-up.
  JSContext* context = api_context();
  JsValue sensor_prototype(context, Zv_JsApi_Sensor_InitClass());
  if (!JS_IsObject(sensor_prototype.get())) return;
  JsValue module_prototype(context, Zv_JsAPI_DefineHiddenClass(magic("HeartRateModule"),
                                                               &heart_rate_module_construct));
  if (!JS_IsObject(module_prototype.get())) return;
  // Decided once here, so the table of levels and the confidence accessor are either both present
  // or both absent.
  const bool confidence = with_confidence();
  if (confidence) {
    JsValue levels(context, JS_NewObject(context));
    constexpr std::array<const char*, 5> names = {"invalid", "tentative", "good", "microstill",
                                                  "max"};
    // The position in the list is the level's number: invalid is 0, tentative 1, good 2,
    // microstill 3 and max 4.
    for (size_t i = 0; i < names.size(); ++i) {
      (void)JS_DefinePropertyValueStr(context, levels.get(), names[i],
                                      JS_NewInt32(context, static_cast<int32_t>(i)),
                                      JS_PROP_ENUMERABLE);
    }
    Zv_JsAPI_DefineValue(module_prototype.get(), magic("confidence"), levels.get(), false);
  }
  JsValue prototype(context, Zv_JsAPI_DefineClass(module_prototype.get(),
                                                  magic("HeartRateSensor"),
                                                  &heart_rate_construct));
  if (!JS_IsObject(prototype.get())) return;
  // Puts Sensor's prototype behind this one, so heart-rate objects inherit what the family defines
  // there.
  Zv_JsAPI_SetPrototype(prototype.get(), sensor_prototype.get());
  Zv_JsAPI_DefineAccessor(prototype.get(), magic("heartRate"),
                          &heart_rate_get<&HeartRateRecord::heart_rate>, nullptr);
  if (confidence) {
    Zv_JsAPI_DefineAccessor(prototype.get(), magic("confidence"),
                            &heart_rate_get<&HeartRateRecord::confidence>, nullptr);
  }
  // The null in place of a setter makes this accessor, like the ones above, read-only for the
  // script.
  Zv_JsAPI_DefineAccessor(prototype.get(), magic("timestamp"),
                          &heart_rate_get<&HeartRateRecord::timestamp>, nullptr);
}

JSValue Zv_JsApi_HeartRate_Get(uint32_t) {
  // The permission is checked again when a sensor is constructed, and that check decides whether
  // the object gets the working or the inert descriptor.
  if (!Zv_Bramoport_HasPermission(heart_rate_permission_heart_rate))
    Zv_JsAPI_NoPermission("heart rate");
  return Zv_JsAPI_ConstructHidden(magic("HeartRateModule"), nullptr, 0);
}

void Zv_JsApi_HeartRatePpg_Init(uint32_t) {
  JSContext* context = api_context();
  JsValue sensor_prototype(context, Zv_JsApi_Sensor_InitClass());
  if (!JS_IsObject(sensor_prototype.get())) return;
  // ppg_readings constructs channels through this hidden class, so it has to be defined before a
  // PPG sensor is made.
  JsValue channel_prototype(context, Zv_JsAPI_DefineHiddenClass(magic("HeartRatePPGChannel"),
                                                                &channel_construct));
  if (!JS_IsObject(channel_prototype.get())) return;
  // The two flags are accessors on the shared prototype that read the native struct, while tx and
  // rx are arrays added to each channel object.
  Zv_JsAPI_DefineAccessor(channel_prototype.get(), magic("invalid"),
                          &channel_get<&ChannelFlags::invalid>, nullptr);
  Zv_JsAPI_DefineAccessor(channel_prototype.get(), magic("discontinuity"),
                          &channel_get<&ChannelFlags::discontinuity>, nullptr);
  JsValue module_prototype(context, Zv_JsAPI_DefineHiddenClass(magic("HeartRatePPGModule"),
                                                               &ppg_module_construct));
  if (!JS_IsObject(module_prototype.get())) return;
  JsValue prototype(context, Zv_JsAPI_DefineClass(module_prototype.get(),
                                                  magic("HeartRatePPGSensor"), &ppg_construct));
  if (!JS_IsObject(prototype.get())) return;
  Zv_JsAPI_SetPrototype(prototype.get(), sensor_prototype.get());
}

JSValue Zv_JsApi_HeartRatePpg_Get(uint32_t) {
  // As for heart rate, the choice between a working and an inert sensor is made later, in
  // ppg_construct.
  if (!Zv_Bramoport_HasPermission(permission_raw_ppg)) Zv_JsAPI_NoPermission("heart rate ppg");
  return Zv_JsAPI_ConstructHidden(magic("HeartRatePPGModule"), nullptr, 0);
}
