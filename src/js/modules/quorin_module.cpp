// The quorin module: the app learns about and controls itself through `me` — its UUID and
// build id, its granted permissions, its launch arguments, whether the inactivity time-out
// applies, `exit`, and the "unload" event when the API is taken down. Members are gated by
// the app's API version.

#include <cstdint>
#include <cstring>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_steps.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/jcontext/js_value.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_app.h"

namespace zv::js {

namespace {

// The longest name in the table below, "access_user_profile", has 19 characters, so 20 covers
// every row; granted() adds one byte for the terminator.
constexpr uint32_t permission_name_size = 20;
constexpr uint32_t uuid_text_size = 37;
// The port asks for a buffer of at least 20 bytes; the getter passes 21, zeroed beforehand.
constexpr uint32_t build_id_text_size = 20;

// The permission names an app may ask about, by their JavaScript permission id.
constexpr struct {
  // The id is stored with each name because the row number cannot stand in for it: the ids skip 8,
  // so the ninth row, "access_aod", carries 9.
  const char* name;
  uint32_t id;
} permission_names[] = {
    {"access_activity", 0},   {"access_user_profile", 1}, {"access_heart_rate", 2},
    {"access_location", 3},   {"access_internet", 4},     {"run_background", 5},
    {"access_exercise", 6},   {"access_raw_ppg", 7},      {"access_aod", 9},
};

// Null when there is no slot, which callers must test before they read the value. A slot holding
// undefined is a different state: the module is initialised but its object has not been made yet.
JSValue* quorin_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_quorin));
}

// Only the major number counts, with the rest zero: 2 asks whether the app's API version supports
// 2.0.0.
bool quorin_api_at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// A UUID the port cannot supply reads as undefined in the script; nothing is thrown.
JSValue application_id(JSContext* context, JSValueConst, int, JSValueConst*) {
  char text[uuid_text_size + 1] = {};
  if (!Zv_Bramoport_App_GetUuidString(text)) return JS_UNDEFINED;
  return JS_NewString(context, text);
}

JSValue quorin_build_id(JSContext* context, JSValueConst, int, JSValueConst*) {
  char text[build_id_text_size + 1] = {};
  if (!Zv_Bramoport_App_GetBuildId(text)) return JS_UNDEFINED;
  return JS_NewString(context, text);
}

// The first read makes the object and defines it on the app object, hiding this getter.
JSValue permissions(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  // A script can take the getter off the prototype and call it on any value, and only an object
  // can receive the property defined below.
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue made(context, Zv_JsAPI_ConstructHidden(magic("Permissions"), nullptr, 0));
  // Leaving before the define keeps the getter in place, so a later read tries again.
  if (made.is_exception()) return made.release();
  Zv_JsAPI_DefineValue(this_value, magic("permissions"), made.get(), false);
  return made.release();
}

// The port's answer is dropped: the script gets undefined whether or not the exit was accepted.
JSValue exit_app(JSContext*, JSValueConst, int, JSValueConst*) {
  (void)Zv_Bramoport_App_Exit();
  return JS_UNDEFINED;
}

JSValue timeout_enabled(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, Zv_Bramoport_App_GetTimeoutEnabled());
}

JSValue set_timeout_enabled(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  uint8_t enabled = 0;
  const ZvJsArgSpec specs[] = {{&enabled, kzv_js_arg_bool, 0, 0, nullptr}};
  // A failed conversion returns its exception before the port is called, so the time-out setting
  // stays as it was.
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, true); JS_IsException(error)) {
    return error;
  }
  Zv_Bramoport_App_SetTimeoutEnabled(enabled != 0);
  return JS_UNDEFINED;
}

// Each read parses the text afresh, so two reads of the same JSON object give two distinct
// objects. The text {"a":1} yields an object with a = 1, while abc yields the syntax error object,
// taken off the context so that it is no longer pending.
JSValue launch_arguments(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint32_t kind = 0;
  const char* text = Zv_Bramoport_App_GetLaunchArguments(&kind);
  if (kind != 1 || text == nullptr) return JS_UNDEFINED;
  JsValue source(context, JS_NewString(context, text));
  if (source.is_exception()) return source.release();
  JSValue parsed = Zv_JsAPI_JsonParse(source.get());
  // Text that is not JSON is the app's to look at: the parse error is the value, not thrown.
  return JS_IsException(parsed) ? JS_GetException(context) : parsed;
}

// Matches the name exactly, case included, and asks the port by id: "access_internet" becomes a
// query for id 4. A name outside the table answers false instead of throwing.
JSValue granted(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  char name[permission_name_size + 1] = {};
  const ZvJsArgSpec specs[] = {
      {name, kzv_js_arg_text_buffer, 0, permission_name_size, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  for (const auto& permission : permission_names) {
    if (std::strcmp(permission.name, name) == 0) {
      return JS_NewBool(context, Zv_Bramoport_HasPermission(permission.id));
    }
  }
  return JS_FALSE;
}

// Constructor for Quorin and Permissions, whose objects need no set-up of their own: what they
// offer comes from their prototypes.
JSValue quorin_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Runs when Zv_JsAPI_Quorin_Get constructs the module object, which arrives as `this_value`. An
// exception from making `me` is returned, so the construction fails and the require reports it.
JSValue quorin_construct_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue me(context, Zv_JsAPI_ConstructHidden(magic("Quorin"), nullptr, 0));
  if (me.is_exception()) return me.release();
  Zv_JsAPI_DefineValue(this_value, magic("me"), me.get(), false);
  // From API version 2 the same object is also the default export, so both names reach one `me`,
  // with one set of listeners and one cached `permissions`.
  if (quorin_api_at_least(2)) Zv_JsAPI_DefineValue(this_value, magic("default"), me.get(), false);
  return JS_UNDEFINED;
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// Defines the classes only; the module object waits for the first Zv_JsAPI_Quorin_Get. The slot is
// set to undefined at once because Get and Deinit both read that as "not made yet".
void Zv_JsAPI_Quorin_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_quorin, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue module(context,
                 Zv_JsAPI_DefineHiddenClass(magic("QuorinModule"), &quorin_construct_module));
  JsValue quorin(context, Zv_JsAPI_DefineHiddenClass(magic("Quorin"), &quorin_nothing));
  if (JS_IsObject(quorin.get())) {
    // The events prototype sits behind Quorin's own, so `me` inherits the event methods, and
    // Zv_JsAPI_Quorin_Unload can fire "unload" on it.
    JsValue events(context, Zv_JsAPI_Events_GetPrototype());
    Zv_JsAPI_SetPrototype(quorin.get(), events.get());
    const JSValueConst target = quorin.get();
    Zv_JsAPI_DefineAccessor(target, magic("applicationId"), &application_id, nullptr);
    Zv_JsAPI_DefineAccessor(target, magic("buildId"), &quorin_build_id, nullptr);
    Zv_JsAPI_DefineAccessor(target, magic("permissions"), &permissions, nullptr);
    (void)Zv_JsAPI_DefineFunction(target, magic("exit"), &exit_app);
    // The version is tested once, while defining: for an older app the property does not exist at
    // all, rather than existing and refusing.
    if (quorin_api_at_least(2)) {
      Zv_JsAPI_DefineAccessor(target, magic("appTimeoutEnabled"), &timeout_enabled,
                              &set_timeout_enabled);
    }
    if (quorin_api_at_least(4)) {
      Zv_JsAPI_DefineAccessor(target, magic("launchArguments"), &launch_arguments, nullptr);
    }
  }
  JsValue permissions_prototype(context,
                                Zv_JsAPI_DefineHiddenClass(magic("Permissions"), &quorin_nothing));
  if (JS_IsObject(permissions_prototype.get())) {
    (void)Zv_JsAPI_DefineFunction(permissions_prototype.get(), magic("granted"), &granted);
  }
}

// Makes the module object on the first call and hands out the same one afterwards. A failed
// construction is not stored, so the next call tries again.
JSValue Zv_JsAPI_Quorin_Get(uint32_t) {
  JSValue* slot = quorin_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("QuorinModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // The slot keeps its own reference until Deinit; the caller receives a second one and must free
  // it.
  return JS_DupValue(api_context(), *slot);
}

// The value is released before the slot, since its only stored handle lives in the slot's memory.
// If the module was never required, there is no value to free and only the slot goes.
void Zv_JsAPI_Quorin_Deinit(uint32_t) {
  JSValue* slot = quorin_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_quorin);
}

// Has to run before Zv_JsAPI_Quorin_Deinit, while the slot still holds the module object. An app
// that never required the module has no `me`, and nothing is called. Otherwise the `onunload`
// property is called first, if it is a function, and the "unload" event follows in either case.
void Zv_JsAPI_Quorin_Unload() {
  JSValue* slot = quorin_module_slot();
  if (slot == nullptr) return;
  JSContext* context = api_context();
  JsValue me(context, JS_IsObject(*slot) ? Zv_JsAPI_GetProp(*slot, magic("me")) : JS_UNDEFINED);
  if (!JS_IsObject(me.get())) return;
  JsValue handler(context, Zv_JsAPI_GetProp(me.get(), magic("onunload")));
  if (JS_IsFunction(context, handler.get())) {
    JSValueConst args[] = {JS_UNDEFINED};
    Zv_JsAPI_CallAndRelease(handler.get(), me.get(), args, 1);
  }
  Zv_JsAPI_Events_Fire(me.get(), magic("unload"), JS_UNDEFINED);
}
