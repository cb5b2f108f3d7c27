// The clock module (tick events at a chosen granularity, paused while the display is off) and
// the haptics module (the watch's named vibration patterns).

#include <array>
#include <cstring>
#include <ctime>

#include "base/msg_types.h"
#include "base/vos/time.h"
#include "base/vos/timers.h"
#include "host/stubs/sim_stubs.h"
#include "js/api/api_args.h"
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
#include "js/sensors/sensors.h"

namespace zv::js {

namespace {

// ---- Clock ----------------------------------------------------------------------------------

struct ClockState {
  // Undefined until the first Zv_JsApi_Clock_Get builds the module. The slot then owns one
  // reference, which Deinit gives back.
  JSValue module;
  // get_granularity indexes the name table with it unchecked, so it must stay below 4.
  // set_granularity keeps to that by storing only an index it has just matched.
  uint32_t granularity;  // index into granularity_names
  // Zv_JsApi_Clock_OnTick drops a tick whose time is not later than this, so one second is never
  // delivered twice.
  uint32_t last_tick;    // UTC seconds of the last delivered tick
};

// The order is a contract: the index is what ClockState stores, and the constants below name
// positions in this table. OnTick also relies on the coarser units having the higher indices.
constexpr std::array<const char*, 4> granularity_names = {"off", "seconds", "minutes", "hours"};
constexpr uint32_t granularity_off = 0;
constexpr uint32_t granularity_minutes = 2;
constexpr uint32_t granularity_hours = 3;

// True when the running app supports API major.0.0; it decides which shape of module the app sees.
bool clock_haptics_api_at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// The callers take null as the module not being set up and then do nothing, or return undefined to
// the script.
ClockState* clock_state() { return static_cast<ClockState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_clock)); }

// Handle 0 stands for no timer, so a second call does nothing. Setting "off" and Deinit both end
// here.
void clock_stop_timer() {
  ZvBramoportContext* record = Port::the().record();
  if (record == nullptr || record->clock_timer_handle == 0) return;
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerDisable(record->clock_timer_handle) == kzv_ok);
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerDelete(record->clock_timer_handle) == kzv_ok);
  // Without the reset, the next granularity change would enable a timer that has been deleted
  // instead of creating a new one.
  record->clock_timer_handle = 0;
}

// Makes the timer match a granularity index. The timer posts kzv_msg_js_clock_tick to the app's
// queue, so ticks reach the script through the app's message loop and not from the timer itself.
void clock_set_granularity(uint32_t granularity) {
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (!ZV_PORT_ASSERT(record != nullptr)) return;
  // One timer is created on first use and kept in the port's record. A later change, such as
  // "seconds" to "minutes", only enables the same timer again with another unit.
  if (record->clock_timer_handle == 0) {
    ZvTimerId timer = 0;
    if (!ZV_PORT_ASSERT(Zv_Vos_TimerCreate(&timer, port.app_queue(), kzv_msg_js_clock_tick) ==
                        kzv_ok)) {
      return;
    }
    record->clock_timer_handle = timer;
  }
  if (granularity == granularity_off) {
    clock_stop_timer();
    return;
  }
  // Index 2 gives kzv_Min, index 3 gives kzv_Hour, and "seconds" falls through to kzv_Sec. A
  // granularity added to the table needs its own branch here, or it would tick each second.
  const uint32_t code = granularity == granularity_minutes ? kzv_Min
                        : granularity == granularity_hours ? kzv_Hour
                                                           : kzv_Sec;
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerEnableRelClock(record->clock_timer_handle, code) == kzv_ok);
}

// The object that carries the events: the module itself before API 2.0.0, else its `clock`.
JSValue clock_target(ClockState* state) {
  // Both branches hand the caller a reference of its own, hence the duplicate here; OnTick wraps
  // the result in a JsValue that releases it.
  if (!clock_haptics_api_at_least(2)) return JS_DupValue(api_context(), state->module);
  return Zv_JsAPI_GetProp(state->module, magic("clock"));
}

JSValue get_granularity(JSContext* context, JSValueConst, int, JSValueConst*) {
  ClockState* state = clock_state();
  if (state == nullptr) return JS_UNDEFINED;
  return JS_NewString(context, granularity_names[state->granularity]);
}

// Finds the text in granularity_names, stores the index and adjusts the timer. For example,
// "minutes" stores 2 and enables the timer with kzv_Min. Unknown text throws a type error and
// leaves the old granularity and timer as they were.
JSValue set_granularity(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  // Eight characters and the terminator; the longest names, "seconds" and "minutes", need seven.
  char text[9] = {};
  const ZvJsArgSpec specs[] = {{text, kzv_js_arg_text_buffer, 0, 8, nullptr}};
  JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, true);
  if (JS_IsException(error)) return error;
  ClockState* state = clock_state();
  if (state == nullptr) return JS_UNDEFINED;
  for (uint32_t i = 0; i < granularity_names.size(); ++i) {
    if (std::strcmp(text, granularity_names[i]) == 0) {
      state->granularity = i;
      clock_set_granularity(i);
      return JS_UNDEFINED;
    }
  }
  return Zv_JsAPI_Error(kzv_js_type_error, "Cannot set property to '%s'. Invalid value: %s", text,
                        "Unknown tick granularity");
}

// Builds the module object of API 2.0.0 and later: one Clock object under both "clock" and
// "default", so that named and default imports share the same handler, listeners and granularity.
JSValue construct_clock_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue clock(context, Zv_JsAPI_ConstructHidden(magic("Clock"), nullptr, 0));
  if (clock.is_exception()) return clock.release();
  Zv_JsAPI_DefineValue(this_value, magic("clock"), clock.get(), false);
  Zv_JsAPI_DefineValue(this_value, magic("default"), clock.get(), false);
  return JS_UNDEFINED;
}

// Constructor for classes whose instances need no set-up, since their behaviour is all on the
// prototype.
JSValue clock_haptics_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// ---- Haptics --------------------------------------------------------------------------------

struct Pattern {
  const char* name;
  uint32_t service_pattern;
};

// The service's numbers are not the table positions: "bump" is at position 9 but plays pattern 11.
// Look a pattern up by name and use its service_pattern, never its index.
constexpr std::array<Pattern, 10> patterns = {{
    {"celebration-short", 0},
    {"celebration-long", 1},
    {"ring", 2},
    {"alert", 3},
    {"nudge", 4},
    {"nudge-max", 5},
    {"ping", 6},
    {"confirmation", 7},
    {"confirmation-max", 8},
    {"bump", 11},
}};

// Points into the slot, so the value can be both read and replaced through it.
JSValue* haptics_slot() { return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_haptics)); }

// An unknown name is the script's error and throws. A known name that the service does not play
// gives false instead, so a script can tell the two apart.
JSValue vibration_start(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  // Room for 32 characters and the terminator, the same limit that vibration_pattern compares up
  // to.
  char text[33] = {};
  const ZvJsArgSpec specs[] = {{text, kzv_js_arg_text_buffer, 0, 32, nullptr}};
  JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false);
  if (JS_IsException(error)) return error;
  const int32_t pattern = vibration_pattern(text);
  if (pattern < 0) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "Unknown vibration pattern");
  }
  return JS_NewBool(context, Zv_ServiceVibra_Play(static_cast<uint32_t>(pattern)) == kzv_ok);
}

bool vibration_stop_service() {
  const ZvStatus stopped = Zv_ServiceVibra_Stop();
  // Status 15 counts as stopped too, so the script gets true for it as it does for kzv_ok.
  return stopped == kzv_ok || stopped == 15;
}

JSValue vibration_stop(JSContext* context, JSValueConst, int, JSValueConst*) {
  return JS_NewBool(context, vibration_stop_service());
}

// The vibration object is exported by name for each API version, and as the default export as well
// from 2.0.0.
JSValue construct_haptics_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue vibration(context, Zv_JsAPI_ConstructHidden(magic("Vibration"), nullptr, 0));
  if (vibration.is_exception()) return vibration.release();
  Zv_JsAPI_DefineValue(this_value, magic("vibration"), vibration.get(), false);
  if (clock_haptics_api_at_least(2))
    Zv_JsAPI_DefineValue(this_value, magic("default"), vibration.get(), false);
  return JS_UNDEFINED;
}

}  // namespace

// Returns the service's number for a name, or -1 when it is not in the table. Since 0 is a real
// pattern ("celebration-short"), callers must test for a negative result and not for zero.
int32_t vibration_pattern(const char* name) {
  for (const Pattern& pattern : patterns) {
    if (std::strncmp(name, pattern.name, 32) == 0) return static_cast<int32_t>(pattern.service_pattern);
  }
  return -1;
}

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Clock_Init(uint32_t) {
  auto* state = static_cast<ClockState*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_clock, sizeof(ClockState)));
  if (state == nullptr) return;
  // Must be set before anything can call Get or OnTick, as both take undefined to mean that no
  // module has been built.
  state->module = JS_UNDEFINED;
  JSContext* context = api_context();
  // Nothing more is added to this prototype; the wrapper is there to release the returned
  // reference at the end of the function.
  JsValue module_prototype(context,
                           Zv_JsAPI_DefineHiddenClass(magic("ClockModule"), &construct_clock_module));
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("Clock"), &clock_haptics_nothing));
  if (JS_IsObject(prototype.get())) {
    JsValue events(context, Zv_JsAPI_Events_GetPrototype());
    // Clock objects inherit the event methods this way, which is how a script can listen for
    // "tick".
    Zv_JsAPI_SetPrototype(prototype.get(), events.get());
    Zv_JsAPI_DefineAccessor(prototype.get(), magic("granularity"), &get_granularity,
                            &set_granularity);
  }
  Zv_Bramoport_Display_RegisterEvents();
}

JSValue Zv_JsApi_Clock_Get(uint32_t) {
  ClockState* state = clock_state();
  if (!ZV_PORT_ASSERT(state != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(state->module)) {
    // Before API 2.0.0 the module is the Clock object itself; from then on it is a ClockModule
    // that carries one. clock_target makes the same choice, and the two must stay in step.
    JSValue made = Zv_JsAPI_ConstructHidden(
        clock_haptics_api_at_least(2) ? magic("ClockModule") : magic("Clock"), nullptr, 0);
    // The slot stays undefined after a failure, so the next Get tries again.
    if (JS_IsException(made)) return made;
    state->module = made;
  }
  return JS_DupValue(api_context(), state->module);
}

void Zv_JsApi_Clock_Deinit(uint32_t) {
  // The timer goes first so that it posts no further ticks while the module is taken down.
  clock_stop_timer();
  Zv_Bramoport_Display_UnregisterEvents();
  ClockState* state = clock_state();
  // The reference must be given back before the slot that stores it is freed.
  if (state != nullptr) JS_FreeValue(api_context(), state->module);
  Zv_JsAPI_Slot_Free(kzv_js_slot_clock);
}

// Delivers one tick, first to the ontick property and then to the "tick" listeners, both with the
// same event object.
void Zv_JsApi_Clock_OnTick(uint32_t now, bool resumed) {
  ClockState* state = clock_state();
  if (state == nullptr || JS_IsUndefined(state->module) || state->granularity == granularity_off) {
    return;
  }
  // A resumed tick passes this test even when the display does not count as on.
  if (!resumed && !Zv_JsApi_Display_IsOn()) return;
  if (now <= state->last_tick) return;
  state->last_tick = now;
  std::tm calendar{};
  int32_t year = 0;
  int32_t month = 0;
  Zv_Vos_TimeGetLocalDate(&year, &month, &calendar.tm_mday, &calendar.tm_hour, &calendar.tm_min,
                          &calendar.tm_sec);
  // std::tm counts years from 1900 and months from 0, so March 2021 becomes 121 and 2.
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  // Rounds the date down to the chosen unit: 10:42:37 becomes 10:42:00 for "minutes" and 10:00:00
  // for "hours". The comparison relies on "hours" having a higher index than "minutes".
  if (state->granularity >= granularity_minutes) calendar.tm_sec = 0;
  if (state->granularity == granularity_hours) calendar.tm_min = 0;
  JSContext* context = api_context();
  JsValue date(context, Zv_JsAPI_CreateDate(&calendar));
  JsValue event(context, JS_NewObject(context));
  Zv_JsAPI_SetProp(event.get(), magic("date"), date.get());
  // Holding the target keeps it alive through the script's handler; from here on the state is not
  // read again.
  JsValue target(context, clock_target(state));
  JsValue handler(context, Zv_JsAPI_GetProp(target.get(), magic("ontick")));
  if (JS_IsFunction(context, handler.get())) {
    JSValueConst args[] = {event.get()};
    Zv_JsAPI_CallAndRelease(handler.get(), target.get(), args, 1);
  }
  if (Zv_JsAPI_Events_HasListeners(target.get(), magic("tick"))) {
    Zv_JsAPI_Events_Fire(target.get(), magic("tick"), event.get());
  }
}

void Zv_JsApi_Haptics_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_haptics, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue module_prototype(
      context, Zv_JsAPI_DefineHiddenClass(magic("HapticsModule"), &construct_haptics_module));
  JsValue prototype(context,
                    Zv_JsAPI_DefineHiddenClass(magic("Vibration"), &clock_haptics_nothing));
  if (!JS_IsObject(prototype.get())) return;
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("start"), &vibration_start);
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("stop"), &vibration_stop);
}

JSValue Zv_JsApi_Haptics_Get(uint32_t) {
  JSValue* slot = haptics_slot();
  // Init must have run and its allocation succeeded, or there is no slot to build the module in.
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("HapticsModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  return JS_DupValue(api_context(), *slot);
}

// Playback is stopped after the slot is gone, so a vibration does not outlast the app that started
// it.
void Zv_JsApi_Haptics_Deinit(uint32_t) {
  JSValue* slot = haptics_slot();
  if (slot != nullptr) JS_FreeValue(api_context(), *slot);
  Zv_JsAPI_Slot_Free(kzv_js_slot_haptics);
  (void)vibration_stop_service();
}
