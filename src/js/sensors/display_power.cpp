// The display module (switching, auto-off, brightness override, poke, always-on accessors and
// change events) and the power module (charger and battery with change events).

#include <algorithm>
#include <array>
#include <cstring>

#include "base/sys/debug_log.h"
#include "host/power/battery.h"
#include "host/power/charger.h"
#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_display.h"
#include "js/port/port.h"
#include "js/sensors/sensor_entries.h"

namespace zv::js {

namespace {

// JavaScript permission id of "access_aod".
constexpr uint32_t permission_aod = 9;

// True when the running app supports API major.minor.0. Version 5 changes the brightness values,
// and 5.1 adds the always-on accessors.
bool display_power_api_at_least(uint16_t major, uint16_t minor = 0) {
  const ZvJsApiVersion version{major, minor, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// ---- Display --------------------------------------------------------------------------------

struct DisplayState {
  JSValue module;
  // Brightness from 0 to 1, used for apps below API 5.0.0 and meaningful only while override_set
  // is not 0.
  double fraction;
  // Index into preset_names, used from API 5.0.0 and likewise meaningful only while override_set
  // is not 0.
  uint8_t preset;
  uint8_t override_set;
  uint8_t aod_active;
  // What the script last asked for. The port may hold false while this is 1, because a clock face
  // also needs the user's setting; see set_aod_allowed.
  uint8_t aod_allowed;
  // The always-on setting as the port reported it in Init.
  uint8_t aod_enabled;
};

// The index is passed to the port as the preset, so the order must match what the port takes:
// "dim" is 0, "normal" 1 and "max" 2.
constexpr std::array<const char*, 3> preset_names = {"dim", "normal", "max"};

DisplayState* display_state() {
  return static_cast<DisplayState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_display));
}

// Goes through Zv_JsApi_Display_IsOn and not straight to the port, so an app in always-on mode
// reads true here even when the port reports the display off.
JSValue get_on(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, Zv_JsApi_Display_IsOn());
}
JSValue set_on(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  // JS_ToBool gives -1 when the conversion throws. Testing for more than 0 makes that case, and a
  // missing argument, count as false.
  Zv_Bramoport_Display_SetOn(argc > 0 && JS_ToBool(context, argv[0]) > 0);
  return JS_UNDEFINED;
}
JSValue get_auto_off(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, Zv_Bramoport_Display_GetAutoOff());
}
JSValue set_auto_off(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  Zv_Bramoport_Display_SetAutoOff(argc > 0 && JS_ToBool(context, argv[0]) > 0);
  return JS_UNDEFINED;
}
JSValue poke(JSContext*, JSValueConst, int, JSValueConst*) {
  Zv_Bramoport_Display_Poke();
  return JS_UNDEFINED;
}

// Gives back the value in the form the app's API version sets it: a number below 5.0.0, a preset
// name from then on, and undefined while no override is in force.
JSValue get_brightness(JSContext* context, JSValueConst, int, JSValueConst*) {
  DisplayState* state = display_state();
  if (state == nullptr || state->override_set == 0) return JS_UNDEFINED;
  if (!display_power_api_at_least(5)) return JS_NewFloat64(context, state->fraction);
  // Guards the array access below; only indices 0 to 2 have a name.
  if (state->preset >= preset_names.size()) {
    return Zv_JsAPI_Error(kzv_js_error, "display brightness value is invalid");
  }
  return JS_NewString(context, preset_names[state->preset]);
}

// Undefined removes the override for each API version. Otherwise apps from 5.0.0 must give a
// preset name and older apps a number. The state is updated together with the port so that
// get_brightness reads back what was set.
JSValue set_brightness(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  DisplayState* state = display_state();
  if (state == nullptr) return JS_UNDEFINED;
  const JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  // A missing argument lands here as well, since it was replaced by undefined above.
  if (JS_IsUndefined(value)) {
    state->override_set = 0;
    Zv_Bramoport_Display_ResetBrightness();
    return JS_UNDEFINED;
  }
  if (display_power_api_at_least(5)) {
    char text[8] = {};
    // Only real strings are converted. Other values skip the comparison and end in the error
    // below, so a number is refused from API 5.0.0 on.
    if (JS_IsString(value)) (void)Zv_JsAPI_ToStringBuffer(value, text, sizeof text);
    for (uint8_t i = 0; i < preset_names.size(); ++i) {
      if (JS_IsString(value) && std::strcmp(text, preset_names[i]) == 0) {
        state->preset = i;
        state->override_set = 1;
        Zv_Bramoport_Display_SetBrightnessPreset(i);
        return JS_UNDEFINED;
      }
    }
    return Zv_JsAPI_Error(kzv_js_error, "display brightness value is invalid");
  }
  // Checked before the conversion, since JS_ToFloat64 would also turn a string such as "0.5" into
  // a number that older apps are not meant to pass.
  if (!JS_IsNumber(value)) {
    char shown[32] = {};
    (void)Zv_JsAPI_ToStringTruncated(value, shown, sizeof shown, true);
    return Zv_JsAPI_Error(kzv_js_type_error,
                          "Cannot set property to '%s': Unexpected type. Expected a %s", shown,
                          "Number or undefined");
  }
  double fraction = 0;
  (void)JS_ToFloat64(context, &fraction, value);
  // Out-of-range numbers are pulled in and not refused: 1.7 sets 1.0 and -0.2 sets 0.0. The
  // clamped value is also what the script reads back.
  fraction = std::clamp(fraction, 0.0, 1.0);
  state->fraction = fraction;
  state->override_set = 1;
  Zv_Bramoport_Display_SetBrightnessFraction(fraction);
  return JS_UNDEFINED;
}

// Active is reported only together with the app's own request: an app that has not allowed
// always-on mode reads false even if the mode was active at start.
JSValue get_aod_active(JSContext* context, JSValueConst, int, JSValueConst*) {
  DisplayState* state = display_state();
  return JS_NewBool(context, state != nullptr && state->aod_active != 0 && state->aod_allowed != 0);
}
JSValue get_aod_allowed(JSContext* context, JSValueConst, int, JSValueConst*) {
  DisplayState* state = display_state();
  return JS_NewBool(context, state != nullptr && state->aod_allowed != 0);
}
// Asked of the port at each read, unlike the other always-on accessors, which answer from the
// state.
JSValue get_aod_available(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, Zv_Bramoport_Display_IsAodAvailable());
}
JSValue get_aod_enabled(JSContext* context, JSValueConst, int, JSValueConst*) {
  DisplayState* state = display_state();
  return JS_NewBool(context, state != nullptr && state->aod_enabled != 0);
}

// Records the app's request, then works out what the port should hold and writes that only if it
// differs.
JSValue set_aod_allowed(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  DisplayState* state = display_state();
  if (state == nullptr) return JS_UNDEFINED;
  const bool allowed = argc > 0 && JS_ToBool(context, argv[0]) > 0;
  // Without the permission nothing is stored or sent to the port. The script gets a console
  // message and no exception, so it runs on.
  if (!Zv_Bramoport_HasPermission(permission_aod)) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_error,
                         "Cannot enable app AOD mode since permission was not granted");
    return JS_UNDEFINED;
  }
  state->aod_allowed = allowed ? 1 : 0;
  // A clock face follows the user's always-on setting.
  const bool write = allowed && !(Zv_Bramoport_IsClockFace() != 0 && state->aod_enabled == 0);
  // Take a clock face that asks for true while the user's setting is off: write is false, so the
  // port keeps false although aod_allowed is now 1. The comparison avoids a needless write, and a
  // poke, when a script sets the same value again.
  if (write != Zv_Bramoport_Display_GetAppAodAllowed()) {
    Zv_Bramoport_Display_SetAppAodAllowed(write);
    Zv_Bramoport_Display_Poke();
  }
  return JS_UNDEFINED;
}

// Puts one Display object on the module as "display", which Zv_JsApi_Display_OnChange later looks
// up by that name, and from API 2.0.0 as the default export as well.
JSValue construct_display_module(JSContext* context, JSValueConst this_value, int,
                                 JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue display(context, Zv_JsAPI_ConstructHidden(magic("Display"), nullptr, 0));
  if (display.is_exception()) return display.release();
  Zv_JsAPI_DefineValue(this_value, magic("display"), display.get(), false);
  if (display_power_api_at_least(2))
    Zv_JsAPI_DefineValue(this_value, magic("default"), display.get(), false);
  return JS_UNDEFINED;
}

JSValue display_power_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Calls the target's handler property when it is a function, then dispatches the event.
void display_power_notify(JSValueConst target, uint16_t handler, uint16_t type) {
  // The target is only borrowed here, so the caller must hold a reference until the listeners have
  // run; the handler property could otherwise drop the last one.
  JSContext* context = api_context();
  JsValue function(context, Zv_JsAPI_GetProp(target, handler));
  if (JS_IsFunction(context, function.get())) {
    JSValueConst args[] = {JS_UNDEFINED};
    Zv_JsAPI_CallAndRelease(function.get(), target, args, 1);
  }
  Zv_JsAPI_Events_Fire(target, type, JS_UNDEFINED);
}

// ---- Power ----------------------------------------------------------------------------------

JSValue* power_slot() { return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_power)); }

// The listener handle is cleared once it is given back, so a reused id is never unregistered.
void power_unregister() {
  // The charger and battery listeners are treated as a pair, and battery_client tells whether the
  // pair is registered. It holds the charger service's handle, while the battery service is told
  // the app's queue.
  ZvBramoportContext* record = Port::the().record();
  if (record == nullptr || record->battery_client <= 0) return;
  const ZvStatus charger = Zv_ServiceCharger_UnregisterListener(record->battery_client);
  // A failure is logged and the rest still runs, so that a charger listener that cannot be removed
  // does not keep the battery listener registered too.
  if (charger != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to unregister for Charger Events [%d]",
                      static_cast<int>(charger));
  }
  const ZvStatus battery = Zv_ServiceBattery_UnregisterListener(Port::the().app_queue());
  if (battery != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to unregister for Battery Percentage Events [%d]",
                      static_cast<int>(battery));
  }
  // Cleared even after a failure. Both Deinit and the module's release hook come here, and
  // whichever is second finds 0 and returns.
  record->battery_client = 0;
}

// Registers the app's queue with both services. Called once the module has been built, so an app
// that never asks for the module gets no power events.
void power_register() {
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (record == nullptr) return;
  const int32_t handle = Zv_ServiceCharger_RegisterListener(port.app_queue(), 3);
  // Handles are positive. Storing 0 on failure makes power_unregister a no-op, and the battery
  // listener is then not registered either.
  if (handle <= 0) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Failed to register for Battery Percentage Events [Invalid Handle]");
    record->battery_client = 0;
    return;
  }
  // Stored before the battery registration, so a failure there still leaves a handle with which
  // the charger listener can be removed.
  record->battery_client = handle;
  const ZvStatus battery = Zv_ServiceBattery_RegisterListener(port.app_queue());
  if (battery != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to register for Battery Percentage Events [%d]",
                      static_cast<int>(battery));
  }
}

// Hook for the end of the module object, passed in through power_info. The pointer is unused
// because the listener handle is in the port's record.
void release_power(void*) { power_unregister(); }
const ZvJsNativeInfo power_info{"PowerModule", &release_power};
// The module has no native data of its own, so the address of this variable is passed as its
// native pointer. The value itself is not used here.
int power_marker = 0;

JSValue get_connected(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, Zv_ServiceCharger_IsConnected() != 0);
}
JSValue get_charge_level(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewInt32(context, Zv_ServiceBattery_GetLevel());
}
JSValue get_charging(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, Zv_ServiceCharger_IsCharging());
}

// Unlike the display module's constructor, this one returns a new object in place of this_value,
// because only a native object can carry the release hook. It takes over the prototype of
// this_value and so still belongs to the PowerModule class.
JSValue construct_power_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  JsValue prototype(context, JS_IsObject(this_value) ? JS_GetPrototype(context, this_value)
                                                     : JS_UNDEFINED);
  JsValue module(context, Zv_JsAPI_CreateNativeObject(&power_info, prototype.get(), &power_marker));
  if (module.is_exception()) return module.release();
  JsValue charger(context, Zv_JsAPI_ConstructHidden(magic("Charger"), nullptr, 0));
  JsValue battery(context, Zv_JsAPI_ConstructHidden(magic("Battery"), nullptr, 0));
  Zv_JsAPI_DefineValue(module.get(), magic("charger"), charger.get(), false);
  Zv_JsAPI_DefineValue(module.get(), magic("battery"), battery.get(), false);
  return module.release();
}

// Sends a change event to one of the module's two objects, chosen by the property name passed as
// member.
void power_notify(uint16_t member) {
  JSValue* slot = power_slot();
  // Before the first Get there is no object that could have a handler or listener, so the event is
  // dropped.
  if (slot == nullptr || JS_IsUndefined(*slot)) return;
  JsValue target(api_context(), Zv_JsAPI_GetProp(*slot, member));
  display_power_notify(target.get(), magic("onchange"), magic("change"));
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// An app that allows always-on mode, with the user's setting on, counts as shown even when the
// port says the display is off. Zv_JsApi_Clock_OnTick asks here too, so its ticks carry on in that
// mode.
bool Zv_JsApi_Display_IsOn() {
  DisplayState* state = display_state();
  if (state != nullptr && state->aod_allowed != 0 && state->aod_enabled != 0) return true;
  return Zv_Bramoport_Display_IsOn();
}

void Zv_JsApi_Display_Init(uint32_t) {
  // Withdraws what an earlier app may have allowed. It comes before the state is filled, so
  // aod_allowed is read after the reset, and before the allocation, so it happens even if that
  // fails.
  Zv_Bramoport_Display_SetAppAodAllowed(false);
  auto* state =
      static_cast<DisplayState*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_display, sizeof(DisplayState)));
  if (state == nullptr) return;
  state->module = JS_UNDEFINED;
  state->aod_active = Zv_Bramoport_Display_IsAodActive() ? 1 : 0;
  state->aod_allowed = Zv_Bramoport_Display_GetAppAodAllowed() ? 1 : 0;
  state->aod_enabled = Zv_Bramoport_Display_IsAodEnabled() ? 1 : 0;
  JSContext* context = api_context();
  JsValue module_prototype(
      context, Zv_JsAPI_DefineHiddenClass(magic("DisplayModule"), &construct_display_module));
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("Display"), &display_power_nothing));
  if (JS_IsObject(prototype.get())) {
    JsValue events(context, Zv_JsAPI_Events_GetPrototype());
    Zv_JsAPI_SetPrototype(prototype.get(), events.get());
    Zv_JsAPI_DefineAccessor(prototype.get(), magic("on"), &get_on, &set_on);
    Zv_JsAPI_DefineAccessor(prototype.get(), magic("autoOff"), &get_auto_off, &set_auto_off);
    Zv_JsAPI_DefineAccessor(prototype.get(), magic("brightnessOverride"), &get_brightness,
                            &set_brightness);
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("poke"), &poke);
    // Apps written for older API versions do not see these properties at all. Passing null as the
    // setter leaves aodAllowed as the one a script can assign.
    if (display_power_api_at_least(5, 1)) {
      Zv_JsAPI_DefineAccessor(prototype.get(), magic("aodActive"), &get_aod_active, nullptr);
      Zv_JsAPI_DefineAccessor(prototype.get(), magic("aodAllowed"), &get_aod_allowed,
                              &set_aod_allowed);
      Zv_JsAPI_DefineAccessor(prototype.get(), magic("aodAvailable"), &get_aod_available,
                              nullptr);
      Zv_JsAPI_DefineAccessor(prototype.get(), magic("aodEnabled"), &get_aod_enabled, nullptr);
    }
  }
  Zv_Bramoport_Display_RegisterEvents();
}

JSValue Zv_JsApi_Display_Get(uint32_t) {
  DisplayState* state = display_state();
  if (!ZV_PORT_ASSERT(state != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(state->module)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("DisplayModule"), nullptr, 0);
    // The slot is left undefined after a failure, so a later Get builds the module afresh.
    if (JS_IsException(made)) return made;
    state->module = made;
  }
  return JS_DupValue(api_context(), state->module);
}

void Zv_JsApi_Display_Deinit(uint32_t) {
  Zv_Bramoport_Display_UnregisterEvents();
  DisplayState* state = display_state();
  // Gives back the slot's reference while the slot still exists; references held by scripts are
  // separate.
  if (state != nullptr) JS_FreeValue(api_context(), state->module);
  Zv_JsAPI_Slot_Free(kzv_js_slot_display);
}

void Zv_JsApi_Display_OnChange() {
  DisplayState* state = display_state();
  if (state == nullptr || JS_IsUndefined(state->module)) return;
  // The handler and listeners are on the Display object and not on the module, so that object is
  // fetched and held for the length of the call.
  JsValue display(api_context(), Zv_JsAPI_GetProp(state->module, magic("display")));
  display_power_notify(display.get(), magic("onchange"), magic("change"));
}

// Defines the classes only. The service listeners wait for the first Zv_JsApi_Power_Get.
void Zv_JsApi_Power_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_power, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue module_prototype(
      context, Zv_JsAPI_DefineHiddenClass(magic("PowerModule"), &construct_power_module));
  // One events prototype serves both classes, but each object has its own listeners, so a battery
  // change does not reach the charger's.
  JsValue events(context, Zv_JsAPI_Events_GetPrototype());
  JsValue charger(context, Zv_JsAPI_DefineHiddenClass(magic("Charger"), &display_power_nothing));
  if (JS_IsObject(charger.get())) {
    Zv_JsAPI_SetPrototype(charger.get(), events.get());
    Zv_JsAPI_DefineAccessor(charger.get(), magic("connected"), &get_connected, nullptr);
    // Same getter as "connected", so the two properties always agree.
    Zv_JsAPI_DefineAccessor(charger.get(), magic("powerIsGood"), &get_connected, nullptr);
  }
  JsValue battery(context, Zv_JsAPI_DefineHiddenClass(magic("Battery"), &display_power_nothing));
  if (JS_IsObject(battery.get())) {
    Zv_JsAPI_SetPrototype(battery.get(), events.get());
    Zv_JsAPI_DefineAccessor(battery.get(), magic("chargeLevel"), &get_charge_level, nullptr);
    Zv_JsAPI_DefineAccessor(battery.get(), magic("charging"), &get_charging, nullptr);
  }
}

JSValue Zv_JsApi_Power_Get(uint32_t) {
  JSValue* slot = power_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("PowerModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
    // Comes after the slot is filled, since power_notify drops events while it is undefined. The
    // outcome is not passed on: without listeners the properties still work, but no change events
    // arrive.
    power_register();
  }
  return JS_DupValue(api_context(), *slot);
}

void Zv_JsApi_Power_Deinit(uint32_t) {
  // Removing the listeners first means no new events are asked for while the module goes. If
  // freeing the module then runs release_power, it finds the handle already 0.
  power_unregister();
  JSValue* slot = power_slot();
  if (slot != nullptr) JS_FreeValue(api_context(), *slot);
  Zv_JsAPI_Slot_Free(kzv_js_slot_power);
}

void Zv_JsApi_Power_OnChargerChange() { power_notify(magic("charger")); }
void Zv_JsApi_Power_OnBatteryChange() { power_notify(magic("battery")); }
