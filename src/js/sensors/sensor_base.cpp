// The Sensor base class and the registry of sensor objects.

#include "js/sensors/sensor_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/engine/quickjs_extensions.h"
#include "js/globals/events.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/sensors/sensor_port.h"

namespace zv::js {

namespace {

// Lives in the sensors slot from InitClass to DeinitClass and holds what all sensors share: the
// list of records in order of registration, the dispatch state and the port's handles.
struct Registry {
  ZvJsSensor* head;
  uint8_t dispatching;
  // Says that at least one record carries its own release_pending mark, so that Dispatch need not
  // search the list after every delivery.
  uint8_t release_pending;
  ZvJsSensorPortFields port;
};

Registry* registry() { return static_cast<Registry*>(Zv_JsAPI_Slot_Get(kzv_js_slot_sensors)); }

void sensor_base_release_record(void* native);
// Its address marks an object as a sensor: CreateObject attaches it and RecordOf accepts only
// objects that carry it.
const ZvJsNativeInfo sensor_info{"Sensor", &sensor_base_release_record};

bool sensor_base_api_at_least(uint16_t major, uint16_t minor = 0) {
  const ZvJsApiVersion version{major, minor, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

void release_columns(ZvJsSensor* record, JSRuntime* runtime) {
  for (ZvQjsFloat32Column& column : record->columns) {
    if (runtime != nullptr) zv_qjs_release_float32_column(runtime, &column);
    column = ZvQjsFloat32Column{JS_UNDEFINED, nullptr, nullptr};
  }
}

void free_readings(ZvJsSensor* record) {
  JSRuntime* runtime = record->runtime;
  release_columns(record, runtime);
  if (!JS_IsUndefined(record->readings)) {
    // Freed through the runtime kept at Init, so that no context is needed when the engine
    // collects the object.
    if (runtime != nullptr) JS_FreeValueRT(runtime, record->readings);
    record->readings = JS_UNDEFINED;
  }
}

void unlink(Registry* reg, ZvJsSensor* record) {
  // `link` points at the pointer that leads to the record, so the head needs no special case; a
  // record not in the list changes nothing.
  for (ZvJsSensor** link = &reg->head; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

// A collected sensor that was running is stopped unless others of its kind run, so that its
// hub or service is not left open for nobody.
void finish_release(Registry* reg, ZvJsSensor* record) {
  // Taken out first, so AnyActive counts only the others. Readings and columns must go before the
  // memory they hang on does.
  unlink(reg, record);
  if (record->activated != 0) {
    record->activated = 0;
    if (!Zv_JsApi_Sensor_AnyActive(record->descriptor->kind)) record->descriptor->stop(record);
  }
  free_readings(record);
  Zv_Bramoport_Free(record);
}

void sensor_base_release_record(void* native) {
  auto* record = static_cast<ZvJsSensor*>(native);
  Registry* reg = registry();
  // After DeinitClass the sensors are stopped and the list is gone, so only the record's own
  // values and memory are left to free.
  if (reg == nullptr) {
    free_readings(record);
    Zv_Bramoport_Free(record);
    return;
  }
  // Dispatch may be standing on this record and still needs its `next`, so it is only marked here
  // and released once the walk is over.
  if (reg->dispatching != 0) {
    record->release_pending = 1;
    reg->release_pending = 1;
    return;
  }
  finish_release(reg, record);
}

ZvJsSensor* record_or_error(JSValueConst object, JSValue* error) {
  ZvJsSensor* record = Zv_JsApi_Sensor_RecordOf(object);
  if (record == nullptr) *error = Zv_JsAPI_Error(kzv_js_error, "No internal sensor obj");
  return record;
}

void call_and_fire(ZvJsSensor* record, uint16_t handler, uint16_t type) {
  JSContext* context = api_context();
  JsValue function(context, Zv_JsAPI_GetProp(record->object, handler));
  if (JS_IsFunction(context, function.get())) {
    Zv_JsAPI_CallAndRelease(function.get(), record->object, nullptr, 0);
  }
  Zv_JsAPI_Events_Fire(record->object, type, JS_UNDEFINED);
}

JSValue sensor_constructor(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

JSValue sensor_base_start(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  if (record == nullptr) return error;
  if (record->activated != 0) return JS_UNDEFINED;
  // Set before start runs, because start may deliver a sample at once and the read callbacks drop
  // records that are not activated.
  record->activated = 1;
  (void)record->descriptor->start(record);
  call_and_fire(record, magic("onactivate"), magic("activate"));
  return JS_UNDEFINED;
}

JSValue sensor_base_stop(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  if (record == nullptr) return error;
  if (record->activated != 0) {
    record->activated = 0;
    record->descriptor->stop(record);
  }
  return JS_UNDEFINED;
}

JSValue set_options(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  if (record == nullptr) return error;
  // -1 marks an option as not given; ParseOptions never stores it, as it takes only frequencies
  // above 0 and batches from 0 up.
  int32_t frequency = -1;
  int32_t batch = -1;
  error = Zv_JsApi_Sensor_ParseOptions(argc, argv, &frequency, &batch);
  if (JS_IsException(error)) return error;
  if (frequency == -1) frequency = record->frequency;
  if (batch == -1) batch = record->batch;
  // A restart would drop the hub's settling samples again, so unchanged options leave a running
  // sensor alone.
  if (frequency == record->frequency && batch == record->batch) return JS_UNDEFINED;
  const bool active = record->activated != 0;
  // Stopped under the old options and started under the new; the flag stays set in between, which
  // the motion modules' stop callbacks allow for by leaving the record itself out of their count.
  if (active) record->descriptor->stop(record);
  record->frequency = frequency;
  if (batch == 0) {
    if (record->batch != 0) free_readings(record);
    record->batch = 0;
    record->filled = 0;
  } else {
    // The next sample finds the batch full and makes readings of the new size.
    record->batch = batch;
    // Going from a batch of 10 to 25 sets 25 of 25, whatever had been filled; scripts keep seeing
    // the old arrays until that sample comes.
    record->filled = batch;
  }
  if (active && !record->descriptor->start(record)) {
    return Zv_JsAPI_Error(kzv_js_error, "Sensor start failed");
  }
  return JS_UNDEFINED;
}

JSValue get_activated(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  return record == nullptr ? error : JS_NewBool(api_context(), record->activated != 0);
}

JSValue get_frequency(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  return record == nullptr ? error : JS_NewInt32(api_context(), record->frequency);
}

JSValue get_batch(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  return record == nullptr ? error : JS_NewInt32(api_context(), record->batch);
}

// Undefined while there is no batching. The script gets its own reference, and as long as it holds
// it the next batch goes into new arrays, not these.
JSValue get_readings(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  JSValue error = JS_UNDEFINED;
  ZvJsSensor* record = record_or_error(this_value, &error);
  return record == nullptr ? error : JS_DupValue(context, record->readings);
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

JSValue Zv_JsApi_Sensor_InitClass() {
  JSContext* context = api_context();
  // Each motion module's init comes through here; once the class is in the namespace its prototype
  // is returned and no second registry is made.
  JsValue ns_sensor(context, Zv_JsAPI_GetProp(Zv_JsAPI_GetClassNamespace(), magic("Sensor")));
  if (JS_IsFunction(context, ns_sensor.get())) {
    return Zv_JsAPI_GetProp(ns_sensor.get(), magic("prototype"));
  }
  auto* reg = static_cast<Registry*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_sensors, sizeof(Registry)));
  if (reg == nullptr) return JS_UNDEFINED;
  JSValue prototype = Zv_JsAPI_DefineHiddenClass(magic("Sensor"), &sensor_constructor);
  if (!JS_IsObject(prototype)) return prototype;
  JsValue events(context, Zv_JsAPI_Events_GetPrototype());
  Zv_JsAPI_SetPrototype(prototype, events.get());
  (void)Zv_JsAPI_DefineFunction(prototype, magic("start"), &sensor_base_start);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("stop"), &sensor_base_stop);
  if (sensor_base_api_at_least(5))
    (void)Zv_JsAPI_DefineFunction(prototype, magic("setOptions"), &set_options);
  Zv_JsAPI_DefineAccessor(prototype, magic("activated"), &get_activated, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("frequency"), &get_frequency, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("batch"), &get_batch, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("readings"), &get_readings, nullptr);
  return prototype;
}

void Zv_JsApi_Sensor_DeinitClass() {
  Registry* reg = registry();
  if (reg == nullptr) return;
  // Every kind is stopped once: all records count as stopped while their stops run, then
  // they keep their flag as the app left them.
  for (ZvJsSensor* r = reg->head; r != nullptr; r = r->next) {
    r->release_pending = r->activated;  // borrowed as a mark while no dispatch runs
    r->activated = 0;
  }
  // The stop callbacks need the registry for their port fields, so the slot is freed only at the
  // end. With all flags cleared none of them finds another sensor running, so each really stops
  // its hub.
  for (ZvJsSensor* r = reg->head; r != nullptr; r = r->next) {
    if (r->release_pending != 0) r->descriptor->stop(r);
  }
  for (ZvJsSensor* r = reg->head; r != nullptr; r = r->next) {
    r->activated = r->release_pending;
    r->release_pending = 0;
    free_readings(r);
  }
  // The records stay with their objects, which the engine frees later.
  for (ZvJsSensor* r = reg->head; r != nullptr;) {
    ZvJsSensor* next = r->next;
    // Cut apart because the list's head goes with the slot; from then on each record is freed by
    // itself.
    r->next = nullptr;
    r = next;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_sensors);
}

JSValue Zv_JsApi_Sensor_ParseOptions(int argc, JSValueConst* argv, int32_t* frequency,
                                     int32_t* batch) {
  if (argc < 1 || JS_IsUndefined(argv[0])) return JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue given_frequency(context, Zv_JsAPI_GetProp(argv[0], magic("frequency")));
  if (!JS_IsUndefined(given_frequency.get())) {
    const int32_t value = Zv_JsAPI_ToInt(given_frequency.get());
    if (value <= 0) return Zv_JsAPI_Error(kzv_js_error, "Invalid sensor frequency option");
    *frequency = value;
  }
  JsValue given_batch(context, Zv_JsAPI_GetProp(argv[0], magic("batch")));
  if (!JS_IsUndefined(given_batch.get())) {
    const int32_t value = Zv_JsAPI_ToInt(given_batch.get());
    // 0 is refused for the frequency but allowed here, where it means no batching. The frequency
    // is already written when a bad batch is found, so callers must drop both values on an
    // exception.
    if (value < 0) return Zv_JsAPI_Error(kzv_js_error, "Invalid sensor batch option");
    *batch = value;
  }
  return JS_UNDEFINED;
}

void Zv_JsApi_Sensor_Init(ZvJsSensor* record, JSValueConst object,
                          const ZvJsSensorDescriptor* descriptor, int32_t frequency,
                          int32_t batch) {
  *record = ZvJsSensor{};
  // An all-zero JSValue is the integer 0 in QuickJS, not undefined, so these have to be set after
  // the clearing.
  record->readings = JS_UNDEFINED;
  for (ZvQjsFloat32Column& column : record->columns) column.array = JS_UNDEFINED;
  // Kept without taking a reference: otherwise the record would keep its own object alive and it
  // could never be collected.
  record->object = object;
  record->frequency = frequency;
  record->descriptor = descriptor;
  JSContext* context = api_context();
  record->runtime = context != nullptr ? JS_GetRuntime(context) : nullptr;
  if (sensor_base_api_at_least(3)) record->batch = batch;
}

void Zv_JsApi_Sensor_Register(ZvJsSensor* record) {
  Registry* reg = registry();
  if (!ZV_PORT_ASSERT(reg != nullptr)) return;
  // Added at the end, so Dispatch serves sensors in the order they were registered. A sensor made
  // by a handler during the walk is reached too, and the motion modules' read callback drops it
  // unless it was started.
  ZvJsSensor** link = &reg->head;
  while (*link != nullptr) link = &(*link)->next;
  record->next = nullptr;
  *link = record;
}

int32_t Zv_JsApi_Sensor_Dispatch(uint32_t kind, const void* data) {
  Registry* reg = registry();
  if (reg == nullptr) return 0;
  reg->dispatching = 1;
  for (ZvJsSensor* r = reg->head; r != nullptr; r = r->next) {
    // A record marked for release has lost its object, so no handler may run for it any more.
    if (r->release_pending != 0 || r->descriptor->kind != kind) continue;
    (void)r->descriptor->read(r, data);
    // A read's script may have ended the app and the API with it.
    if (registry() != reg) return 0;
  }
  reg->dispatching = 0;
  if (reg->release_pending != 0) {
    reg->release_pending = 0;
    for (ZvJsSensor* r = reg->head; r != nullptr;) {
      ZvJsSensor* next = r->next;
      if (r->release_pending != 0) finish_release(reg, r);
      r = next;
    }
  }
  return 0;
}

// With a batch of 10, 8 filled and 5 samples, the first 2 are stored at 8 and 9 and the handlers
// run; then new readings are made and the last 3 go to 0 to 2 without a call. With a batch of 0
// the handlers run for every sample.
void Zv_JsApi_Sensor_DeliverSamples(ZvJsSensor* record, int32_t count, const void* samples,
                                    size_t stride, ZvJsSensorStore store,
                                    ZvJsSensorSetCurrent set_current,
                                    ZvJsSensorCreateReadings create) {
  JSContext* context = api_context();
  // The handler a script set is nearly always the object's own plain property: read without
  // the generic lookup, which is left for anything else (a getter, one on a prototype).
  JSValueConst own_handler = JS_UNDEFINED;
  JsValue handler(context, zv_qjs_own_data_property(record->object, magic_atom(magic("onreading")),
                                                    &own_handler) == 1
                               ? JS_DupValue(context, own_handler)
                               : Zv_JsAPI_GetProp(record->object, magic("onreading")));
  const bool has_handler = JS_IsFunction(context, handler.get());
  const bool has_listeners = Zv_JsAPI_Events_HasListeners(record->object, magic("reading"));
  const auto* bytes = static_cast<const uint8_t*>(samples);
  const uint8_t* chunk = bytes;
  int32_t pending = 0;
  // Whether the readings were made or refilled here and no script has run since.
  bool fresh = false;
  // The sample last made current (scripts cannot change the current values).
  const uint8_t* current = nullptr;
  for (int32_t i = 0; i < count;) {
    const uint8_t* sample = bytes + static_cast<size_t>(i) * stride;
    if (record->filled == record->batch) {
      if (record->batch > 0) {
        record->filled = 0;
        // Made before the old value goes: the class may hand the old one back refilled (the
        // columns are the class's to replace). The samples up to the batch's end or the
        // delivery's are stored before any script runs.
        JSValue made = create(record, std::min(record->batch, count - i));
        JS_FreeValue(context, record->readings);
        record->readings = made;
        fresh = true;
      }
      chunk = sample;
    }
    // Taken together: the samples up to the one that ends the batch, all the rest when none
    // can end it here, one at a time without batching. Nothing between them could change
    // what the per-sample steps look at.
    int32_t take = 1;
    if (record->batch > 0) {
      const int32_t needed = record->batch - record->filled - pending;
      take = needed > 0 ? std::min(needed, count - i) : count - i;
    }
    pending += take;
    i += take;
    if (record->filled + pending == record->batch || record->batch == 0) {
      sample = bytes + static_cast<size_t>(i - 1) * stride;
      // Comes before the handlers, so that the values a script reads from the sensor are those of
      // the sample that ended the batch.
      set_current(record, sample);
      current = sample;
      if (!JS_IsUndefined(record->readings)) {
        store(record, chunk, record->readings, record->filled, pending, fresh);
        record->filled += pending;
        pending = 0;
      }
      // A script may detach or replace the arrays, after which the held pointers may no longer be
      // theirs; from here on the stores look them up again.
      if (has_handler || has_listeners) fresh = false;
      if (has_handler) Zv_JsAPI_CallAndRelease(handler.get(), record->object, nullptr, 0);
      if (has_listeners) Zv_JsAPI_Events_Fire(record->object, magic("reading"), JS_UNDEFINED);
    }
  }
  const uint8_t* last = count > 0 ? bytes + static_cast<size_t>(count - 1) * stride : nullptr;
  // The newest sample becomes current even when it ends no batch; if the loop has done so already,
  // the second conversion is spared.
  if (last != nullptr && last != current) set_current(record, last);
  if (pending > 0 && !JS_IsUndefined(record->readings)) {
    store(record, chunk, record->readings, record->filled, pending, fresh);
    record->filled += pending;
  }
}

void Zv_JsApi_Sensor_AddReadingsArray(const ZvJsSensor* record, JSValueConst object,
                                      uint16_t property) {
  JSContext* context = api_context();
  JsValue length(context, JS_NewInt32(context, record->batch));
  JsValue global(context, JS_GetGlobalObject(context));
  JsValue type(context, JS_GetPropertyStr(context, global.get(), "Float32Array"));
  JSValueConst args[] = {length.get()};
  JsValue array(context, JS_CallConstructor(context, type.get(), 1, args));
  if (array.is_exception()) {
    (void)Zv_JsAPI_ReportIfError(array.get());
    return;
  }
  float* data = nullptr;
  size_t elements = 0;
  if (Zv_JsAPI_Float32ArrayData(array.get(), &data, &elements)) {
    // NaN marks elements that have no sample yet: with 3 of 10 stored, 3 to 9 still read as NaN.
    for (size_t i = 0; i < elements; ++i) data[i] = std::nanf("");
  }
  Zv_JsAPI_SetProp(object, property, array.get());
}

bool Zv_JsApi_Sensor_RefillReadings(const ZvJsSensor* record, const JSAtom* names,
                                    uint32_t count, int32_t fill_from) {
  // False sends the class to making a new object; a record with more arrays than there are columns
  // could not be held whole and is never refilled.
  if (record->batch <= 0 || count > kzv_js_sensor_columns) return false;
  JSContext* context = api_context();
  return context != nullptr &&
         zv_qjs_refill_held_float32_record(
             context, record->readings, names, count, static_cast<uint32_t>(record->batch),
             static_cast<uint32_t>(std::max(fill_from, 0)), std::nanf(""), record->columns) != 0;
}

void Zv_JsApi_Sensor_HoldColumns(ZvJsSensor* record, JSValueConst readings, const JSAtom* names,
                                 uint32_t count) {
  JSContext* context = api_context();
  if (context == nullptr) return;
  // The old columns belong to the last readings object and must be let go before they are
  // overwritten. Column i goes with names[i], the order the class's store relies on.
  release_columns(record, JS_GetRuntime(context));
  if (record->batch <= 0) return;
  for (uint32_t i = 0; i < count && i < kzv_js_sensor_columns; ++i) {
    zv_qjs_hold_float32_column(context, readings, names[i], static_cast<uint32_t>(record->batch),
                               &record->columns[i]);
  }
}

void Zv_JsApi_Sensor_StoreReadings(const void* first_field, size_t stride, uint16_t property,
                                   JSValueConst readings, int32_t index, int32_t count) {
  float* data = nullptr;
  size_t elements = 0;
  // Each delivery stores into every array: the plain own property is read without the
  // general lookup.
  if (zv_qjs_own_float32_array(readings, magic_atom(property), &data, &elements) == 0) {
    JSContext* context = api_context();
    JsValue array(context, Zv_JsAPI_GetProp(readings, property));
    if (!Zv_JsAPI_Float32ArrayData(array.get(), &data, &elements)) return;
  }
  const auto* field = static_cast<const uint8_t*>(first_field);
  for (int32_t i = 0; i < count; ++i) {
    // The array may be the script's own and shorter than the batch. From index 8 in an array of
    // 10, 5 samples write 8 and 9 and stop; the cast makes a negative index huge, so that stops
    // too.
    const size_t at = static_cast<size_t>(index + i);
    if (at >= elements) break;
    std::memcpy(&data[at], field + static_cast<size_t>(i) * stride, sizeof(float));
  }
}

ZvJsSensor* Zv_JsApi_Sensor_RecordOf(JSValueConst object) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(object, &native, &sensor_info)) return nullptr;
  return static_cast<ZvJsSensor*>(native);
}

JSValue Zv_JsApi_Sensor_CreateObject(JSValueConst this_value, JSValueConst fallback_prototype,
                                     ZvJsSensor* record) {
  JSContext* context = api_context();
  // The new object takes the prototype of the object being constructed, so it belongs to the class
  // the script called; the fallback serves calls without one.
  JsValue prototype(context, JS_IsObject(this_value) ? JS_GetPrototype(context, this_value)
                                                     : JS_DupValue(context, fallback_prototype));
  return Zv_JsAPI_CreateNativeObject(&sensor_info, prototype.get(), record);
}

bool Zv_JsApi_Sensor_OthersActive(const ZvJsSensor* record) {
  Registry* reg = registry();
  if (reg == nullptr) return false;
  for (ZvJsSensor* r = reg->head; r != nullptr; r = r->next) {
    // A record waiting for release no longer counts as running, so it does not keep the hub open.
    if (r != record && r->activated != 0 && r->release_pending == 0 &&
        r->descriptor->kind == record->descriptor->kind) {
      return true;
    }
  }
  return false;
}

// Counts every listed record, which suits finish_release, as it has unlinked its own before
// asking.
bool Zv_JsApi_Sensor_AnyActive(uint32_t kind) {
  Registry* reg = registry();
  if (reg == nullptr) return false;
  for (ZvJsSensor* r = reg->head; r != nullptr; r = r->next) {
    if (r->activated != 0 && r->release_pending == 0 && r->descriptor->kind == kind) return true;
  }
  return false;
}

// The pointer leads into the registry, so it ends with DeinitClass and must not be kept across
// calls that can run a script.
ZvJsSensorPortFields* Zv_JsApi_Sensor_PortFields() {
  Registry* reg = registry();
  return reg == nullptr ? nullptr : &reg->port;
}
