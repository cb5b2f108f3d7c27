#pragma once
// The Sensor class that every sensor class of the API derives from: the per-object record,
// options, start and stop, the registry of live sensor objects, the dispatch of deliveries to
// the objects of a kind and the batching of samples into "reading" events and readings arrays.
// App thread only.

#include <cstddef>
#include <cstdint>

#include "js/engine/quickjs_extensions.h"
#include "quickjs.h"

enum ZvJsSensorKind : uint32_t {
  kzv_js_sensor_accelerometer = 0,
  kzv_js_sensor_heart_rate = 2,
  kzv_js_sensor_gyroscope = 3,
  kzv_js_sensor_orientation = 4,
  kzv_js_sensor_barometer = 5,
  kzv_js_sensor_body_presence = 6,
  kzv_js_sensor_heart_rate_ppg = 7,
};

struct ZvJsSensor;

// The most arrays a sensor's readings hold (the values and the time stamps).
inline constexpr uint32_t kzv_js_sensor_columns = 5;

struct ZvJsSensorDescriptor {
  uint32_t kind;
  bool (*start)(ZvJsSensor* record);
  void (*stop)(ZvJsSensor* record);
  bool (*read)(ZvJsSensor* record, const void* data);
};

// The base of every sensor record; each class's record starts with it and appends its
// current-reading fields. Allocated zero-filled from the port allocator.
struct ZvJsSensor {
  ZvJsSensor* next;  // registry link
  JSValue object;    // not held: the record lives exactly as long as the object
  uint8_t activated;
  int32_t frequency;
  int32_t batch;
  int32_t filled;
  JSValue readings;  // held; undefined while batch is 0
  // The arrays of the readings as they were made (held with them; none held for a class
  // without arrays or an array the making did not give as asked).
  ZvQjsFloat32Column columns[kzv_js_sensor_columns];
  uint8_t release_pending;
  const ZvJsSensorDescriptor* descriptor;
  // The engine's runtime, which outlives every object: a record is released during the
  // runtime's last collection too, when the app's context may already be gone.
  JSRuntime* runtime;
};

// Class operations of the batching. A store is `fresh` when the readings were made or refilled
// by the same delivery and no script has run since: what the class noted of them then holds.
using ZvJsSensorStore = void (*)(ZvJsSensor* record, const void* first, JSValueConst readings,
                                 int32_t index, int32_t count, bool fresh);
using ZvJsSensorSetCurrent = void (*)(ZvJsSensor* record, const void* sample);
// A new reference to the readings of a new batch: a fresh value, or the record's current one
// refilled when no script could tell the two apart. The delivery stores its first `stored`
// elements before any script runs, so a refill may leave those as they are.
using ZvJsSensorCreateReadings = JSValue (*)(ZvJsSensor* record, int32_t stored);

// Builds the Sensor class (once per app) and the registry; the prototype (new reference) that
// each sensor class's prototype links to.
JSValue Zv_JsApi_Sensor_InitClass();
// Stops every active sensor, drops every readings object and frees the registry.
void Zv_JsApi_Sensor_DeinitClass();
// Reads the optional options argument; the Error to throw, or undefined.
JSValue Zv_JsApi_Sensor_ParseOptions(int argc, JSValueConst* argv, int32_t* frequency,
                                     int32_t* batch);
void Zv_JsApi_Sensor_Init(ZvJsSensor* record, JSValueConst object,
                          const ZvJsSensorDescriptor* descriptor, int32_t frequency,
                          int32_t batch);
void Zv_JsApi_Sensor_Register(ZvJsSensor* record);
// Gives every live object of the kind the delivery (through its class's read).
int32_t Zv_JsApi_Sensor_Dispatch(uint32_t kind, const void* data);
void Zv_JsApi_Sensor_DeliverSamples(ZvJsSensor* record, int32_t count, const void* samples,
                                    size_t stride, ZvJsSensorStore store,
                                    ZvJsSensorSetCurrent set_current,
                                    ZvJsSensorCreateReadings create);
// Property `property` of `object`: a new Float32Array of `batch` NaN elements.
void Zv_JsApi_Sensor_AddReadingsArray(const ZvJsSensor* record, JSValueConst object,
                                      uint16_t property);
// When the record's readings object is held by nothing else and untouched since it was made
// (properties `names`, in order, each the Float32Array of `batch` elements held in the
// record's columns), fills its arrays with NaN again from element `fill_from` on and answers
// true: a new batch may then keep it, and the columns' elements are its arrays'.
bool Zv_JsApi_Sensor_RefillReadings(const ZvJsSensor* record, const JSAtom* names,
                                    uint32_t count, int32_t fill_from);
// Holds the arrays of newly made readings (properties `names`, in order) in the record's
// columns, in place of those it held.
void Zv_JsApi_Sensor_HoldColumns(ZvJsSensor* record, JSValueConst readings, const JSAtom* names,
                                 uint32_t count);
void Zv_JsApi_Sensor_StoreReadings(const void* first_field, size_t stride, uint16_t property,
                                   JSValueConst readings, int32_t index, int32_t count);
// The record of a sensor object (none for any other value).
ZvJsSensor* Zv_JsApi_Sensor_RecordOf(JSValueConst object);
// A new sensor object with the record attached (the prototype from `new.target`'s `this`).
JSValue Zv_JsApi_Sensor_CreateObject(JSValueConst this_value, JSValueConst fallback_prototype,
                                     ZvJsSensor* record);
// Whether another live, active record of the record's kind exists.
bool Zv_JsApi_Sensor_OthersActive(const ZvJsSensor* record);
// Whether any live, active record of the kind exists.
bool Zv_JsApi_Sensor_AnyActive(uint32_t kind);
