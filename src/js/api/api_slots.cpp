/*
 * Keeps port-allocated records in the engine context's slots and builds the app's version record
 * on top of that. Zv_JsAPI_SetVersion comes first, as it creates the record that the version and
 * namespace getters read; Zv_JsAPI_ClearVersion gives it back. A slot must be freed before it is
 * filled again.
 */
#include "js/api/api_slots.h"

#include <cstdio>

#include "js/api/api_version.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"

void* Zv_JsAPI_Slot_Alloc(uint32_t slot, size_t size) {
  void** address = Zv_JContext_GetSlotAddress(slot);
  if (!ZV_PORT_ASSERT(address != nullptr)) return nullptr;
  void* record = Zv_Bramoport_Malloc(size);
  if (!ZV_PORT_ASSERT(record != nullptr)) return nullptr;
  // A record left in the slot would be lost: a piece set up twice is a fault of ours.
  if (!ZV_PORT_ASSERT(*address == nullptr)) {
    // The slot keeps its old record; only the new one is given back.
    Zv_Bramoport_Free(record);
    return nullptr;
  }
  *address = record;
  return record;
}

void* Zv_JsAPI_Slot_Get(uint32_t slot) {
  void** address = Zv_JContext_GetSlotAddress(slot);
  return address != nullptr ? *address : nullptr;
}

void Zv_JsAPI_Slot_Free(uint32_t slot) {
  void** address = Zv_JContext_GetSlotAddress(slot);
  if (address == nullptr || *address == nullptr) return;
  Zv_Bramoport_Free(*address);
  *address = nullptr;
}

bool Zv_JsAPI_SetVersion(const ZvJsApiVersion* version) {
  auto* record = static_cast<ZvJsApiVersionRecord*>(
      Zv_JsAPI_Slot_Alloc(kzv_js_slot_version, sizeof(ZvJsApiVersionRecord)));
  if (record == nullptr) return false;
  // Zeroed memory is not an undefined JSValue, so the field is set before an early return can
  // leave the record to the getters.
  record->class_namespace = JS_UNDEFINED;
  const ZvJsApiVersion current = Zv_JsAPI_Version_GetCurrent();
  if (version == nullptr || !Zv_JsAPI_Version_IsSupportedBy(version, &current)) {
    char app_text[kzv_js_api_version_text_size] = "(none)";
    char runtime_text[kzv_js_api_version_text_size];
    if (version != nullptr) Zv_JsAPI_Version_ToString(version, app_text);
    Zv_JsAPI_Version_ToString(&current, runtime_text);
    char cause[128];
    std::snprintf(cause, sizeof cause, "API version %s is not supported by this runtime (%s)",
                  app_text, runtime_text);
    zv::js::Port::the().app_fatal(4, cause);
    // The record stays in the slot after a refusal, with an undefined namespace, and
    // Zv_JsAPI_ClearVersion can still free it.
    return false;
  }
  record->version = *version;
  JSContext* context = jerry_port_get_current_context();
  record->class_namespace = context != nullptr ? JS_NewObject(context) : JS_UNDEFINED;
  // A failed JS_NewObject gives an exception value, not an object, so this one check covers it and
  // an absent context.
  return ZV_PORT_ASSERT(JS_IsObject(record->class_namespace));
}

ZvJsApiVersion Zv_JsAPI_GetVersion() {
  const auto* record = static_cast<ZvJsApiVersionRecord*>(Zv_JsAPI_Slot_Get(kzv_js_slot_version));
  return record != nullptr ? record->version : ZvJsApiVersion{};
}

JSValueConst Zv_JsAPI_GetClassNamespace() {
  const auto* record = static_cast<ZvJsApiVersionRecord*>(Zv_JsAPI_Slot_Get(kzv_js_slot_version));
  return record != nullptr ? record->class_namespace : JS_UNDEFINED;
}

void Zv_JsAPI_ClearVersion() {
  auto* record = static_cast<ZvJsApiVersionRecord*>(Zv_JsAPI_Slot_Get(kzv_js_slot_version));
  if (record == nullptr) return;
  JSContext* context = jerry_port_get_current_context();
  // The namespace goes before the slot: the record holds a counted reference, and freeing its
  // memory alone would leave the object without an owner.
  if (context != nullptr) JS_FreeValue(context, record->class_namespace);
  record->class_namespace = JS_UNDEFINED;
  Zv_JsAPI_Slot_Free(kzv_js_slot_version);
}
