// The system module: the app's memory (the engine heap's figures and a fixed native figure),
// memory pressure watched once a second with hysteresis and told to the app from its queue,
// and launching another app by UUID.

#include <algorithm>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/util/uuid.h"
#include "base/vos/timers.h"
#include "gui/launcher/launcher.h"
#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"
#include "js/sensors/sensor_entries.h"
#include "js/sensors/sensors.h"

namespace zv::js {

namespace {

constexpr uint32_t level_normal = 0;
constexpr uint32_t level_high = 1;
constexpr uint32_t level_critical = 2;
// Indexed by the level constants, so the order here must follow their values.
constexpr const char* level_names[] = {"normal", "high", "critical"};
// Above this share after a collection the heap is critically short.
constexpr uint32_t critical_mark = 95;
// Counted in bytes of the JSON text without its terminator: 127 pass, 128 throw.
constexpr size_t max_arguments = 127;

// Lives in the system slot from Init to Deinit. `module` is a held reference, undefined until the
// first Get; `polls` counts the polls since the level was last set.
struct SystemState {
  JSValue module;
  uint32_t level;
  uint32_t polls;
  uint8_t dispatching;
  // The largest use heap_figures has seen. It is sampled, so a rise and fall between two readings
  // goes unnoticed.
  size_t peak;
};

SystemState* system_state() {
  return static_cast<SystemState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_system));
}

struct HeapFigures {
  size_t total;
  size_t used;
};

// Every reading also raises the recorded peak. Without a heap the total is 1, so the share works
// out as 0 percent.
HeapFigures heap_figures() {
  EngineHeap* heap = Engine::the().heap();
  if (heap == nullptr) return {1, 0};
  HeapFigures figures{heap->limit(), heap->used()};
  if (SystemState* state = system_state(); state != nullptr) {
    state->peak = std::max(state->peak, figures.used);
  }
  return figures;
}

// A whole percent, rounded down: 959 of 1000 gives 95, which does not count as above a mark of 95.
uint8_t percent_of(size_t used, size_t total) {
  if (total == 0) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(used * 100 / total));
}

// Stores the level and restarts the poll count before any script runs, so handlers already read
// the new pressure. A call made while handlers are running stops after that and starts no second
// round of notifications.
void set_pressure(SystemState* state, uint32_t level) {
  state->level = level;
  state->polls = 0;
  if (state->dispatching != 0) return;
  state->dispatching = 1;
  JSContext* context = api_context();
  JsValue memory(context, Zv_JsAPI_GetProp(state->module, magic("memory")));
  JsValue monitor(context, Zv_JsAPI_GetProp(memory.get(), magic("monitor")));
  // The handler property is called first, with the monitor as `this`; listeners added through the
  // events interface follow.
  JsValue handler(context, Zv_JsAPI_GetProp(monitor.get(), magic("onmemorypressurechange")));
  if (JS_IsFunction(context, handler.get())) {
    JSValueConst args[] = {JS_UNDEFINED};
    Zv_JsAPI_CallAndRelease(handler.get(), monitor.get(), args, 1);
  }
  Zv_JsAPI_Events_Fire(monitor.get(), magic("memorypressurechange"), JS_UNDEFINED);
  // Script has run since `state` was fetched, so the slot is read again and the flag cleared only
  // when it still holds the same state.
  if (SystemState* after = system_state(); after == state) state->dispatching = 0;
}

// Field 0 is the total, 1 the use, 2 the peak. The native variant reads no heap and reports a
// total of 1 with use and peak 0.
template <bool Js, int Field>
JSValue memory_figure(JSContext* context, JSValueConst, int, JSValueConst*) {
  if constexpr (!Js) return JS_NewInt32(context, Field == 0 ? 1 : 0);
  // Taken before the peak is read, so the peak returned is never below the current use.
  const HeapFigures figures = heap_figures();
  SystemState* state = system_state();
  const size_t value = Field == 0 ? figures.total
                       : Field == 1 ? figures.used
                                    : (state != nullptr ? state->peak : figures.used);
  return JS_NewFloat64(context, static_cast<double>(value));
}

JSValue get_pressure(JSContext* context, JSValueConst, int, JSValueConst*) {
  SystemState* state = system_state();
  if (state == nullptr || state->level > level_critical) return JS_UNDEFINED;
  return JS_NewString(context, level_names[state->level]);
}

// Turns the optional second argument into JSON and passes it to the launcher as a single string.
// An invalid UUID and a refused launch end in the same error; a stringify exception is passed on
// as it is.
JSValue launch_app(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  // Room for the 36 characters of a textual UUID and the terminator.
  char uuid_text[37] = {};
  JSValue args = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{uuid_text, kzv_js_arg_text_buffer, 0, 36, nullptr},
                               {&args, kzv_js_arg_any, 1, 0, nullptr}};
  JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 2, false);
  if (JS_IsException(error)) return error;
  JSContext* context = api_context();
  char* json = nullptr;
  if (!JS_IsUndefined(args)) {
    JsValue text(context, Zv_JsAPI_JsonStringify(args));
    if (text.is_exception()) return text.release();
    json = Zv_JsAPI_StringDup(text.get(), nullptr);
    if (json != nullptr && std::strlen(json) > max_arguments) {
      Zv_Bramoport_Free(json);
      return Zv_JsAPI_Error(kzv_js_error, "Arguments are too large");
    }
  }
  ZvUuid uuid{};
  bool launched = Zvutil_Uuid_FromString(uuid_text, &uuid) == 1;
  if (launched) {
    // The vector only points at `json`, so the text is freed after the launcher has returned.
    const char* vector[] = {json, nullptr};
    const ZvStatus status =
        Zv_Gui_Launcher_LaunchAppFromApp(&uuid, JS_IsUndefined(args) ? nullptr : vector, false);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to launch app: %d", static_cast<int>(status));
      launched = false;
    }
  }
  Zv_Bramoport_Free(json);
  if (!launched) {
    return Zv_JsAPI_Error(kzv_js_error, "Unable to launch app with uuid: \"%s\"", uuid_text);
  }
  return JS_UNDEFINED;
}

// Constructor of the classes whose instances need no values of their own.
JSValue system_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

JSValue construct_memory(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JSContext* context = api_context();
  // Pairs of property name and class name. The classes are constructed by name, so Init must have
  // defined them first.
  const uint16_t members[][2] = {{magic("js"), magic("JSMemory")},
                                 {magic("native"), magic("NativeMemory")},
                                 {magic("monitor"), magic("MemoryPressureMonitor")}};
  for (const auto& member : members) {
    JsValue made(context, Zv_JsAPI_ConstructHidden(member[1], nullptr, 0));
    Zv_JsAPI_DefineValue(this_value, member[0], made.get(), false);
  }
  return JS_UNDEFINED;
}

JSValue construct_system(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue memory(api_context(), Zv_JsAPI_ConstructHidden(magic("Memory"), nullptr, 0));
  Zv_JsAPI_DefineValue(this_value, magic("memory"), memory.get(), false);
  return JS_UNDEFINED;
}

// A handle below 1 means no timer. Zeroing it at the end makes a second call do nothing.
void stop_poll() {
  ZvBramoportContext* record = Port::the().record();
  if (record == nullptr || record->memory_pressure_timer_handle < 1) return;
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerDisable(record->memory_pressure_timer_handle) == kzv_ok);
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerDelete(record->memory_pressure_timer_handle) == kzv_ok);
  record->memory_pressure_timer_handle = 0;
}

void start_poll() {
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (!ZV_PORT_ASSERT(record != nullptr)) return;
  ZvTimerId timer = 0;
  if (!ZV_PORT_ASSERT(Zv_Vos_TimerCreate(&timer, port.app_queue(),
                                         kzv_msg_poll_memory_pressure) == kzv_ok)) {
    return;
  }
  // Stored before the timer is enabled, so stop_poll can find and delete it even when enabling
  // fails.
  record->memory_pressure_timer_handle = timer;
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerEnableRelClock(timer, kzv_Sec) == kzv_ok);
}

bool system_api_at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

}  // namespace

// The gap between the thresholds prevents flapping: from normal, 86 gives high, 82 then stays high
// and 79 returns to normal. Critical is left on the JS share alone: 90 stays critical, 85 drops to
// high, 79 goes straight to normal.
uint32_t next_pressure_level(uint32_t level, uint8_t js_percent, uint8_t native_percent,
                             bool critical_after_collection) {
  if (critical_after_collection) return level_critical;
  if (level == level_normal && (js_percent > 85 || native_percent > 85)) return level_high;
  if (level == level_high && js_percent <= 79 && native_percent <= 79) return level_normal;
  if (level == level_critical) {
    if (js_percent <= 79) return level_normal;
    if (js_percent <= 89) return level_high;
  }
  return level;
}

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_System_Init(uint32_t) {
  auto* state =
      static_cast<SystemState*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_system, sizeof(SystemState)));
  if (state == nullptr) return;
  // A zero-filled JSValue is the integer 0 in QuickJS, not undefined, and Get tests for undefined
  // to know that nothing has been made yet.
  state->module = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue system(context, Zv_JsAPI_DefineHiddenClass(magic("System"), &construct_system));
  // Apps built for an API older than 4 do not get the function at all.
  if (JS_IsObject(system.get()) && system_api_at_least(4)) {
    (void)Zv_JsAPI_DefineFunction(system.get(), magic("launchApp"), &launch_app);
  }
  JsValue memory(context, Zv_JsAPI_DefineHiddenClass(magic("Memory"), &construct_memory));
  JsValue js(context, Zv_JsAPI_DefineHiddenClass(magic("JSMemory"), &system_nothing));
  JsValue native(context, Zv_JsAPI_DefineHiddenClass(magic("NativeMemory"), &system_nothing));
  if (JS_IsObject(js.get()) && JS_IsObject(native.get())) {
    Zv_JsAPI_DefineAccessor(js.get(), magic("total"), &memory_figure<true, 0>, nullptr);
    Zv_JsAPI_DefineAccessor(js.get(), magic("used"), &memory_figure<true, 1>, nullptr);
    Zv_JsAPI_DefineAccessor(js.get(), magic("peak"), &memory_figure<true, 2>, nullptr);
    Zv_JsAPI_DefineAccessor(native.get(), magic("total"), &memory_figure<false, 0>, nullptr);
    Zv_JsAPI_DefineAccessor(native.get(), magic("used"), &memory_figure<false, 1>, nullptr);
    Zv_JsAPI_DefineAccessor(native.get(), magic("peak"), &memory_figure<false, 2>, nullptr);
  }
  JsValue monitor(context,
                  Zv_JsAPI_DefineHiddenClass(magic("MemoryPressureMonitor"), &system_nothing));
  if (JS_IsObject(monitor.get())) {
    // Linking to the events prototype gives the monitor the listener interface that set_pressure's
    // event relies on.
    JsValue events(context, Zv_JsAPI_Events_GetPrototype());
    Zv_JsAPI_SetPrototype(monitor.get(), events.get());
    Zv_JsAPI_DefineAccessor(monitor.get(), magic("pressure"), &get_pressure, nullptr);
  }
}

// Builds the module on first use and starts polling only then. A failed construction leaves
// `module` undefined, so the next call tries again. The caller gets its own reference; the state
// keeps one until Deinit.
JSValue Zv_JsApi_System_Get(uint32_t) {
  SystemState* state = system_state();
  if (!ZV_PORT_ASSERT(state != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(state->module)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("System"), nullptr, 0);
    if (JS_IsException(made)) return made;
    state->module = made;
    start_poll();
  }
  return JS_DupValue(api_context(), state->module);
}

void Zv_JsApi_System_Deinit(uint32_t) {
  SystemState* state = system_state();
  // The timer is started only once a module exists, so without one there is nothing to stop or
  // release.
  if (state != nullptr && !JS_IsUndefined(state->module)) {
    stop_poll();
    JS_FreeValue(api_context(), state->module);
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_system);
}

void Zv_JsApi_System_PollMemoryPressure() {
  SystemState* state = system_state();
  if (state == nullptr || JS_IsUndefined(state->module)) return;
  // The first two polls after the start or after a level was set are skipped. The third and later
  // ones measure, until set_pressure resets the count.
  if (++state->polls <= 2) return;

  HeapFigures figures = heap_figures();
  bool critical = false;
  if (percent_of(figures.used, figures.total) > critical_mark) {
    // Critical only when a collection cannot bring the use under the mark.
    JS_RunGC(JS_GetRuntime(api_context()));
    // Measured again, so both the critical test and the next level use what is left after the
    // collection.
    figures = heap_figures();
    critical = percent_of(figures.used, figures.total) > critical_mark;
  }
  // The native share is passed as 0 because the native figures are constant.
  const uint32_t next =
      next_pressure_level(state->level, percent_of(figures.used, figures.total), 0, critical);
  // A heap that stays critical is announced again although the level is the same, at every third
  // poll because set_pressure restarts the count.
  if (next != state->level || critical) set_pressure(state, next);
}
