// The device module: one read-only Device (`me`, and `default` from API 2.0.0) whose
// accessors ask the port each time; an accessor whose source fails answers undefined.

#include <cstdint>
#include <ctime>

#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_device.h"
#include "js/util/util_entries.h"
#include "plix/lib/plixlib.h"

namespace zv::js {

namespace {

// The slot holds one reference to the module object, or undefined until the first Get builds it.
JSValue* device_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_device));
}

// Makes one accessor function per port source. The source receives only the pointer, so Size must
// cover the longest text it writes plus the terminator: 3 leaves room for a two-character model
// id.
template <size_t Size, bool (*Source)(char*)>
JSValue device_text_of(JSContext* context, JSValueConst, int, JSValueConst*) {
  char text[Size] = {};
  if (!Source(text)) return JS_UNDEFINED;
  return JS_NewString(context, text);
}

// The port gives seconds, but the date is created from broken-down fields, hence the step through
// plixlib_gmtime. Failure of either gives undefined.
JSValue last_sync_time(JSContext*, JSValueConst, int, JSValueConst*) {
  uint32_t seconds = 0;
  if (!Zv_Bramoport_Device_GetLastSyncTime(&seconds)) return JS_UNDEFINED;
  struct tm fields {};
  if (plixlib_gmtime(static_cast<int32_t>(seconds), &fields) == nullptr) return JS_UNDEFINED;
  return Zv_JsAPI_CreateDate(&fields);
}

// The screen size is read once, while the Device is being built, and stored as plain values; the
// prototype's accessors ask the port on each read instead.
JSValue construct_device(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue screen(context, JS_NewObject(context));
  if (screen.is_exception()) return screen.release();
  JsValue width(context, JS_NewUint32(context, Zv_Bramoport_Device_GetScreenWidth()));
  JsValue height(context, JS_NewUint32(context, Zv_Bramoport_Device_GetScreenHeight()));
  Zv_JsAPI_DefineValue(screen.get(), magic("width"), width.get(), false);
  Zv_JsAPI_DefineValue(screen.get(), magic("height"), height.get(), false);
  Zv_JsAPI_DefineValue(this_value, magic("screen"), screen.get(), false);
  return JS_UNDEFINED;
}

// Runs when Get first constructs the module, and builds the Device in turn. An exception from that
// is handed back, so Get stores nothing.
JSValue device_construct_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue device(context, Zv_JsAPI_ConstructHidden(magic("Device"), nullptr, 0));
  if (device.is_exception()) return device.release();
  Zv_JsAPI_DefineValue(this_value, magic("me"), device.get(), false);
  // Both names hold the same object, so a script that compares `me` with `default` finds them
  // equal.
  const ZvJsApiVersion with_default{2, 0, 0, {}};
  if (Zv_JsAPI_Version_IsSupportedByApp(&with_default)) {
    Zv_JsAPI_DefineValue(this_value, magic("default"), device.get(), false);
  }
  return JS_UNDEFINED;
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// Only registers the two classes and marks the slot undefined; no object is made until Get asks
// for one. The classes must exist by then, because Get constructs the module by name and that
// constructs the Device.
void Zv_JsApi_Device_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_device, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue module_prototype(
      context, Zv_JsAPI_DefineHiddenClass(magic("DeviceModule"), &device_construct_module));
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("Device"), &construct_device));
  // Without a prototype there is nothing to hang the accessors on; the slot stays allocated for
  // Get and Deinit.
  if (!JS_IsObject(prototype.get())) return;
  const JSValueConst target = prototype.get();
  Zv_JsAPI_DefineAccessor(target, magic("lastSyncTime"), &last_sync_time, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("firmwareVersion"),
                          &device_text_of<24, Zv_Bramoport_Device_GetFirmwareVersion>, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("modelId"),
                          &device_text_of<3, Zv_Bramoport_Device_GetModelId>, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("type"), &device_text_of<8, Zv_Bramoport_Device_GetType>,
                          nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("modelName"),
                          &device_text_of<12, Zv_Bramoport_Device_GetModelName>, nullptr);
  // For an app below API 4.0.0 the property is not defined at all, so it is absent rather than
  // present with an undefined value.
  const ZvJsApiVersion with_color{4, 0, 0, {}};
  if (Zv_JsAPI_Version_IsSupportedByApp(&with_color)) {
    Zv_JsAPI_DefineAccessor(target, magic("bodyColor"),
                            &device_text_of<16, Zv_Bramoport_Device_GetBodyColor>, nullptr);
  }
}

// Builds the module on first use and returns the same object afterwards. The slot keeps its own
// reference and the caller gets a duplicate to free. After a failed construction the slot is still
// undefined, so the next call tries again.
JSValue Zv_JsApi_Device_Get(uint32_t) {
  JSValue* slot = device_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("DeviceModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  return JS_DupValue(api_context(), *slot);
}

// Releases the slot's reference before the slot, since the value is stored in the slot's memory.
// The null test covers an Init that could not allocate it.
void Zv_JsApi_Device_Deinit(uint32_t) {
  JSValue* slot = device_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_device);
}
