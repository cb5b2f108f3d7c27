#pragma once
// The engine context's 34 state slots, one per API piece, and slot 17: the app's API version
// and the class namespace, a plain engine object holding the API classes that are not
// globals.
//
// Slot owners: 0 animation frames, 1 quorin, 2 cbor, 3 clock, 4 crypto, 5 device, 7 display,
// 8 document, 9 EventTarget, 10 exercise, 11 file transfer, 12 fs, 13 geolocation,
// 14 haptics, 15 i18n, 16 messaging, 17 version and namespace, 18 jpeg, 20 power,
// 21 promise-job flag, 22 require, 23 resources, 24 scientific, 25 scientific/signal,
// 26 sensor base, 27 element wrappers, 28 system, 29 timers, 30 user activity,
// 31 user profile, 32 user settings, 33 util (6 and 19 are not used).

#include <cstddef>
#include <cstdint>

#include "js/jcontext/jcontext.h"
#include "quickjs.h"

enum ZvJsApiSlot : uint32_t {
  kzv_js_slot_animation_frames = 0,
  kzv_js_slot_quorin = 1,
  kzv_js_slot_cbor = 2,
  kzv_js_slot_clock = 3,
  kzv_js_slot_crypto = 4,
  kzv_js_slot_device = 5,
  kzv_js_slot_display = 7,
  kzv_js_slot_document = 8,
  kzv_js_slot_events = 9,
  kzv_js_slot_exercise = 10,
  kzv_js_slot_file_transfer = 11,
  kzv_js_slot_fs = 12,
  kzv_js_slot_geolocation = 13,
  kzv_js_slot_haptics = 14,
  kzv_js_slot_i18n = 15,
  kzv_js_slot_messaging = 16,
  kzv_js_slot_version = 17,
  kzv_js_slot_jpeg = 18,
  kzv_js_slot_promises = 21,
  kzv_js_slot_power = 20,
  kzv_js_slot_require = 22,
  kzv_js_slot_resources = 23,
  kzv_js_slot_scientific = 24,
  kzv_js_slot_signal = 25,
  kzv_js_slot_sensors = 26,
  kzv_js_slot_element_wrappers = 27,
  kzv_js_slot_system = 28,
  kzv_js_slot_timers = 29,
  kzv_js_slot_user_activity = 30,
  kzv_js_slot_user_profile = 31,
  kzv_js_slot_user_settings = 32,
  kzv_js_slot_util = 33,
};
static_assert(kzv_js_slot_promises == kzv_jcontext_slot_promise);

// Slot 17.
struct ZvJsApiVersionRecord {
  JSValue class_namespace;
  ZvJsApiVersion version;
};

// A zero-filled record from the port allocator stored in the slot; a failed allocation (or a
// slot that does not exist) ends the app: none.
void* Zv_JsAPI_Slot_Alloc(uint32_t slot, size_t size);
void* Zv_JsAPI_Slot_Get(uint32_t slot);
void Zv_JsAPI_Slot_Free(uint32_t slot);

// Slot 17 with the version and a new namespace. A version this runtime does not support
// (newer than its own, or carrying a prerelease) ends the app with a console error: false.
bool Zv_JsAPI_SetVersion(const ZvJsApiVersion* version);
// The app's version, or the all-zero version when slot 17 is not set.
ZvJsApiVersion Zv_JsAPI_GetVersion();
// The class namespace (borrowed); undefined when slot 17 is not set.
JSValueConst Zv_JsAPI_GetClassNamespace();
// Releases the namespace and frees slot 17.
void Zv_JsAPI_ClearVersion();
