// The exercise module: one exercise session per app, started with a type and options, paused,
// resumed and stopped through one state machine, with live statistics of the session and its
// current lap (in the simulator the lap is the whole session) from the exercise port, and the
// "statechange" and "swimlength" events. Needs access_exercise; without it require answers
// undefined after the console's permission error.

#include <cstdint>
#include <cstring>
#include <iterator>

#include "gui/applibs/exercise.h"
#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/health/health_entries.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_app.h"
#include "js/port/bramoport_exercise.h"
#include "js/sensors/sensor_port.h"

namespace zv::js {

namespace {

constexpr uint32_t permission_activity = 0;
constexpr uint32_t permission_heart_rate = 2;
constexpr uint32_t permission_location = 3;
constexpr uint32_t permission_exercise = 6;
constexpr uint32_t barometer_capability = 1;
// Session::name has one byte more, for the terminator.
constexpr uint32_t name_size = 25;
constexpr uint32_t default_pool_length = 25;

// The values index the name list in state_getter.
enum State : uint32_t { stopped = 0, started = 1, paused = 2 };
// The values index the rows in transition, so both lists must keep the same order.
enum Transition : uint32_t {
  to_stop = 0,
  to_start = 1,
  user_pause = 2,
  auto_pause = 3,
  user_resume = 4,
  auto_resume = 5,
};

// The app's single session, kept in the exercise slot from Init to Deinit. `module` is undefined
// until the first successful Get and holds a reference from then on; the event entry points and
// Deinit take an object there as the sign that the port is initialised. The last three fields are
// the permissions as Init found them, while the statistics classes ask for theirs again when
// constructed.
struct Session {
  JSValue module;
  uint32_t state;
  uint32_t type;
  uint8_t gps;
  uint8_t autopause;
  uint8_t disable_touch;
  uint32_t pool_length;
  char name[name_size + 1];
  // Set by pause, cleared by start and resume; while it is set, an automatic resume from the port
  // is ignored.
  uint8_t paused_by_user;
  uint8_t activity;
  uint8_t heart_rate;
  uint8_t location;
};

// Row number and value agree for the named types, which lets type_getter look a text up by index:
// 18 gives "swim". A new type has to keep that up. The closing row without a text carries the
// custom type, for which start requires a name.
constexpr ZvJsArgEnum type_table[] = {
    {"run", 0},         {"treadmill", 1},     {"hiking", 2},     {"weight", 3},
    {"cycling", 4},     {"elliptical", 5},    {"spinning", 6},   {"yoga", 7},
    {"stair-climber", 8}, {"circuit-training", 9}, {"bootcamp", 10}, {"pilates", 11},
    {"kickboxing", 12}, {"tennis", 13},       {"martial-arts", 14}, {"golf", 15},
    {"walk", 16},       {"workout", 17},      {"swim", 18},      {nullptr, kzv_js_exercise_custom},
};

Session* session() { return static_cast<Session*>(Zv_JsAPI_Slot_Get(kzv_js_slot_exercise)); }

// The types for which start accepts the gps option; with the others a request for it only brings a
// console warning.
bool supports_gps(uint32_t type) {
  return type == kzv_js_exercise_run || type == kzv_js_exercise_hiking ||
         type == kzv_js_exercise_cycling || type == kzv_js_exercise_golf ||
         type == kzv_js_exercise_walk || type == kzv_js_exercise_custom;
}

bool supports_autopause(uint32_t type) {
  return type == kzv_js_exercise_run || type == kzv_js_exercise_cycling;
}

JSValue invalid_transition() {
  return Zv_JsAPI_Error(kzv_js_error, "Invalid exercise state transition");
}

// The `Exercise` instance of the module object (a new reference), or undefined.
JSValue exercise_object(const Session& s) {
  if (!JS_IsObject(s.module)) return JS_UNDEFINED;
  return Zv_JsAPI_GetProp(s.module, magic("exercise"));
}

// Calls the instance's handler property when it is a function (what it throws is reported,
// not passed on), then dispatches the event.
void notify(JSValueConst target, uint16_t handler_id, uint16_t event_id, JSValueConst argument) {
  // Looked up at each event, so a handler assigned or replaced during the session counts from the
  // next one. It runs before the listeners, with the Exercise instance as `this`.
  JSContext* context = api_context();
  JsValue handler(context, Zv_JsAPI_GetProp(target, handler_id));
  if (JS_IsFunction(context, handler.get())) {
    JSValueConst args[] = {argument};
    Zv_JsAPI_CallAndRelease(handler.get(), target, args, 1);
  }
  Zv_JsAPI_Events_Fire(target, event_id, argument);
}

// The only place that changes the state after Init. The row for `kind` names the states it may
// start from, the same one twice when there is only one: to_stop accepts started or paused,
// user_pause only started. A refused change returns the error before the port is called, so port
// and state stay in step.
JSValue transition(Session& s, Transition kind) {
  struct Row {
    State from_a;
    State from_b;
    State to;
  };
  static constexpr Row rows[] = {
      {started, paused, stopped},   {stopped, stopped, started}, {started, started, paused},
      {started, started, paused},   {paused, paused, started},   {paused, paused, started},
  };
  const Row& row = rows[kind];
  if (s.state != row.from_a && s.state != row.from_b) return invalid_transition();
  switch (kind) {
    case to_stop:
      Zv_Bramoport_Exercise_Stop();
      break;
    case to_start:
      Zv_Bramoport_Exercise_Start();
      break;
    case user_pause:
    case auto_pause:
      Zv_Bramoport_Exercise_Pause(kind == auto_pause);
      break;
    case user_resume:
    case auto_resume:
      Zv_Bramoport_Exercise_Resume(kind == auto_resume);
      break;
  }
  // Set before the event, so a handler that reads `state` sees the new one and may itself call
  // pause, resume or stop. Nothing in the session is written after the notice, so such a nested
  // change is not overwritten.
  s.state = row.to;
  JsValue target(api_context(), exercise_object(s));
  if (JS_IsObject(target.get())) {
    notify(target.get(), magic("onstatechange"), magic("statechange"), JS_UNDEFINED);
  }
  return JS_UNDEFINED;
}

// ---- Statistics -----------------------------------------------------------------------------

using ExerciseReader = bool (*)(uint32_t*);

// A JSCFunction carries no data of its own, so the port's reader is a template argument and each
// figure gets its own getter. A reader that answers false gives undefined.
template <ExerciseReader Read>
JSValue whole(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint32_t value = 0;
  if (!Read(&value)) return JS_UNDEFINED;
  return JS_NewUint32(context, value);
}

// Thousandths of m/s as m/s.
template <ExerciseReader Read>
JSValue speed(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint32_t milli = 0;
  if (!Read(&milli)) return JS_UNDEFINED;
  // A reading of 2500 gives 2.5.
  return JS_NewFloat64(context, milli / 1000.0);
}

// Seconds per kilometre at that speed, truncated; 0 at speed 0.
template <ExerciseReader Read>
JSValue pace(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint32_t milli = 0;
  if (!Read(&milli)) return JS_UNDEFINED;
  // Without this case the division gives infinity, whose conversion to uint32_t is undefined
  // behaviour.
  if (milli == 0) return JS_NewUint32(context, 0);
  // A reading of 3000 is 3 m/s, so a kilometre takes 333.33 seconds, answered as 333.
  return JS_NewUint32(context, static_cast<uint32_t>(1000.0 / (milli / 1000.0)));
}

bool has(uint32_t permission) { return Zv_Bramoport_HasPermission(permission); }

// Elevation needs the barometer as well as the activity permission; the other activity figures
// need only the permission.
bool elevation_available() {
  return has(permission_activity) && Zv_Bramoport_Sensor_IsPresent(barometer_capability);
}

// A member that the engine's table does not name ("max"): defined by its text.
void define_member(JSContext* context, JSValueConst object, const char* name, JSCFunction* getter) {
  const JSAtom atom = JS_NewAtom(context, name);
  if (atom == JS_ATOM_NULL) return;
  // Without a getter the member still exists, enumerable and undefined, so scripts find the same
  // members whatever the permissions.
  if (getter != nullptr) {
    // The function's reference passes to JS_DefinePropertyGetSet, which frees it. The atom remains
    // this function's to free.
    JSValue function = JS_NewCFunction2(context, getter, name, 0, JS_CFUNC_generic, 0);
    (void)JS_DefinePropertyGetSet(context, object, atom, function, JS_UNDEFINED,
                                  JS_PROP_ENUMERABLE);
  } else {
    (void)JS_DefinePropertyValue(context, object, atom, JS_UNDEFINED, JS_PROP_ENUMERABLE);
  }
  JS_FreeAtom(context, atom);
}

// Builds the value of speed, pace or heartRate. A null getter, whether passed in or caused by
// `available` being false, ends as an undefined member: pace is given no max getter, so its max
// reads undefined even with the permission.
JSValue group(JSContext* context, JSCFunction* current, JSCFunction* max, JSCFunction* average,
              bool available) {
  JsValue object(context, JS_NewObject(context));
  if (object.is_exception()) return object.release();
  define_member(context, object.get(), "current", available ? current : nullptr);
  define_member(context, object.get(), "max", available ? max : nullptr);
  define_member(context, object.get(), "average", available ? average : nullptr);
  return object.release();
}

void define_figure(JSValueConst object, uint16_t id, JSCFunction* getter, bool available) {
  if (available) {
    Zv_JsAPI_DefineAccessor(object, id, getter, nullptr);
  } else {
    Zv_JsAPI_DefineValue(object, id, JS_UNDEFINED, false);
  }
}

// Both statistics classes read the same figures: the simulated lap is the whole session.
JSValue construct_stats(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  // Asked once, at construction: the permission decides whether a figure becomes a getter or a
  // fixed undefined, and the object keeps that choice. The getters read the port at each access,
  // so one object can serve the whole session and later ones.
  const bool activity = has(permission_activity);
  const bool heart_rate = has(permission_heart_rate);
  define_figure(this_value, magic("activeTime"), &whole<Zv_Bramoport_Exercise_GetActiveTime>,
                true);
  define_figure(this_value, magic("calories"), &whole<Zv_Bramoport_Exercise_GetCalories>,
                activity);
  define_figure(this_value, magic("steps"), &whole<Zv_Bramoport_Exercise_GetSteps>, activity);
  define_figure(this_value, magic("distance"), &whole<Zv_Bramoport_Exercise_GetDistance>,
                activity);
  define_figure(this_value, magic("elevationGain"),
                &whole<Zv_Bramoport_Exercise_GetElevationGain>, elevation_available());
  const struct {
    uint16_t id;
    JSCFunction* current;
    JSCFunction* max;
    JSCFunction* average;
    bool available;
  } groups[] = {
      {magic("speed"), &speed<Zv_Bramoport_Exercise_GetSpeed>,
       &speed<Zv_Bramoport_Exercise_GetMaxSpeed>, &speed<Zv_Bramoport_Exercise_GetAverageSpeed>,
       activity},
      {magic("pace"), &pace<Zv_Bramoport_Exercise_GetSpeed>, nullptr,
       &pace<Zv_Bramoport_Exercise_GetAverageSpeed>, activity},
      {magic("heartRate"), &whole<Zv_Bramoport_Exercise_GetHeartRate>,
       &whole<Zv_Bramoport_Exercise_GetMaxHeartRate>,
       &whole<Zv_Bramoport_Exercise_GetAverageHeartRate>, heart_rate},
  };
  for (const auto& g : groups) {
    JsValue object(context, group(context, g.current, g.max, g.average, g.available));
    if (object.is_exception()) return object.release();
    Zv_JsAPI_DefineValue(this_value, g.id, object.get(), false);
  }
  return JS_UNDEFINED;
}

// ---- The Exercise object --------------------------------------------------------------------

JSValue state_getter(JSContext* context, JSValueConst, int, JSValueConst*) {
  const Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;
  static constexpr const char* names[] = {"stopped", "started", "paused"};
  return JS_NewString(context, names[s->state]);
}

JSValue type_getter(JSContext* context, JSValueConst, int, JSValueConst*) {
  const Session* s = session();
  // The custom type has no text in the table, so it answers undefined, as does a value above it,
  // which would index past the rows.
  if (s == nullptr || s->type >= kzv_js_exercise_custom) return JS_UNDEFINED;
  return JS_NewString(context, type_table[s->type].text);
}

// The options' member; false when reading it threw (the exception is in `out`).
bool exercise_option(JSContext* context, JSValueConst options, const char* name, JsValue* out) {
  *out = JsValue(context, JS_GetPropertyStr(context, options, name));
  return !out->is_exception();
}

// Checks the arguments, fills in the session, creates the statistics objects if needed, then sets
// up the port and hands over to transition. The port calls come after the last early return, so a
// refused start makes none, though the session may by then hold the new type and options.
JSValue start(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv) {
  Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;
  // Tested before a field is written, so a call during a session cannot alter its settings.
  if (s->state != stopped) return invalid_transition();
  uint8_t type = 0;
  JSValue options = JS_UNDEFINED;
  // The first argument is converted twice: here as a type, below as text, since a custom exercise
  // passes its name in the same place.
  const ZvJsArgSpec specs[] = {{&type, kzv_js_arg_enum, 0, 0, type_table},
                               {&options, kzv_js_arg_any, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 2, false); JS_IsException(error)) {
    return error;
  }
  std::memset(s->name, 0, sizeof s->name);
  const ZvJsArgSpec name_spec[] = {{s->name, kzv_js_arg_text_buffer, 0, name_size, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, name_spec, 1, false);
      JS_IsException(error)) {
    return error;
  }
  if (type == kzv_js_exercise_custom && s->name[0] == '\0') {
    return Zv_JsAPI_Error(kzv_js_error,
                          "Invalid exercise name, string empty or longer than 25 characters");
  }
  s->type = type;
  // Swimming disables touch unless the disableTouch option says otherwise; the other types leave
  // it on by default.
  s->disable_touch = type == kzv_js_exercise_swim ? 1 : 0;
  s->gps = 0;
  s->autopause = 0;
  s->pool_length = default_pool_length;
  s->paused_by_user = 0;
  if (JS_IsObject(options)) {
    JsValue value;
    if (!exercise_option(context, options, "gps", &value)) return value.release();
    if (!JS_IsUndefined(value.get())) {
      // JS_ToBool answers -1 on an exception, which this comparison counts as false.
      const bool wanted = JS_ToBool(context, value.get()) > 0;
      if (supports_gps(type)) {
        s->gps = wanted ? 1 : 0;
      } else if (wanted) {
        // Only a request for true is worth a warning: a yoga session started with gps false
        // already has what it asks for.
        Zv_JsAPI_ConsoleLine(kzv_js_console_warn, "Exercise type does not support GPS");
      }
    }
    if (!exercise_option(context, options, "autopause", &value)) return value.release();
    if (!JS_IsUndefined(value.get())) {
      const bool wanted = JS_ToBool(context, value.get()) > 0;
      if (supports_autopause(type)) {
        s->autopause = wanted ? 1 : 0;
      } else if (wanted) {
        Zv_JsAPI_ConsoleLine(kzv_js_console_warn, "Exercise type does not support autopause");
      }
    }
    if (!exercise_option(context, options, "disableTouch", &value)) return value.release();
    if (!JS_IsUndefined(value.get())) s->disable_touch = JS_ToBool(context, value.get()) > 0;
    if (!exercise_option(context, options, "poolLength", &value)) return value.release();
    // The option is read for every type but kept only for swimming; the others stay at the
    // default.
    if (!JS_IsUndefined(value.get()) && type == kzv_js_exercise_swim) {
      s->pool_length = Zv_JsAPI_ToDelay(value.get());
    }
  }
  // The port keeps the pool length in 16 bits and divides by it at every update.
  if (type == kzv_js_exercise_swim && static_cast<uint16_t>(s->pool_length) == 0) {
    // A poolLength of 65536 ends up here, as its low 16 bits are 0.
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn,
                         "Pool length must be between 1 and 65535 metres: using 25");
    s->pool_length = default_pool_length;
  }
  // Tested after the options, because location matters only when GPS is both supported by the type
  // and asked for.
  if (s->gps != 0 && s->location == 0) {
    return Zv_JsAPI_Error(kzv_js_error, "No permission to access location");
  }
  JsValue date(context, Zv_JsAPI_CreateDate(nullptr));
  if (date.is_exception()) return date.release();
  Zv_JsAPI_SetProp(this_value, magic("startDate"), date.get());
  JsValue stats(context, Zv_JsAPI_GetProp(this_value, magic("stats")));
  // Made by the first start and reused by later ones; its getters read the port, so it holds no
  // figures of the previous session.
  if (JS_IsUndefined(stats.get())) {
    stats = JsValue(context, Zv_JsAPI_ConstructHidden(magic("ExerciseStats"), nullptr, 0));
    if (stats.is_exception()) return stats.release();
    Zv_JsAPI_SetProp(this_value, magic("stats"), stats.get());
  }
  // Only a swim adds swimLengths, and the member then stays on the object for later sessions of
  // other types.
  if (type == kzv_js_exercise_swim && JS_IsObject(stats.get())) {
    JsValue lengths(context, Zv_JsAPI_GetProp(stats.get(), magic("swimLengths")));
    if (JS_IsUndefined(lengths.get())) {
      Zv_JsAPI_DefineAccessor(stats.get(), magic("swimLengths"),
                              &whole<Zv_Bramoport_Exercise_GetSwimLengths>, nullptr);
    }
  }
  JsValue lap(context, Zv_JsAPI_GetProp(this_value, magic("currentLapStats")));
  if (JS_IsUndefined(lap.get())) {
    lap = JsValue(context, Zv_JsAPI_ConstructHidden(magic("ExerciseLapStats"), nullptr, 0));
    if (lap.is_exception()) return lap.release();
    Zv_JsAPI_SetProp(this_value, magic("currentLapStats"), lap.get());
  }
  // The port is configured before transition starts it, and transition comes last because it runs
  // the app's statechange handler, which must find the session fully set up.
  Zv_Bramoport_App_SetTimeoutEnabled(false);
  Zv_Bramoport_Exercise_Configure(type, s->pool_length);
  Zv_Bramoport_Exercise_SetAutoPause(s->autopause != 0);
  (void)Zv_Bramoport_Exercise_SetTouchDisabled(s->disable_touch != 0);
  return transition(*s, to_start);
}

// The port's settings go back before the transition, whose handler may call start: resetting them
// afterwards would undo what the new session has just set. They are also reset when the transition
// then refuses because the session is already stopped.
JSValue stop(JSContext*, JSValueConst, int, JSValueConst*) {
  Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;
  Zv_Bramoport_App_SetTimeoutEnabled(true);
  Zv_Bramoport_Exercise_SetAutoPause(false);
  if (s->disable_touch != 0) (void)Zv_Bramoport_Exercise_SetTouchDisabled(false);
  return transition(*s, to_stop);
}

JSValue pause(JSContext*, JSValueConst, int, JSValueConst*) {
  Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;
  // A session paused by the port becomes a user pause here: the flag is set and autopause is
  // switched off, so an automatic resume no longer continues it. The call still answers the
  // transition error, since user_pause starts from started only.
  if (s->state == started || (s->state == paused && s->paused_by_user == 0)) {
    s->paused_by_user = 1;
    if (s->autopause != 0) Zv_Bramoport_Exercise_SetAutoPause(false);
  }
  return transition(*s, user_pause);
}

JSValue resume(JSContext*, JSValueConst, int, JSValueConst*) {
  Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;
  // Cleared so that automatic resumes count again. Autopause returns to what start chose, as pause
  // may have switched it off. A session paused by the port can be resumed this way too.
  s->paused_by_user = 0;
  Zv_Bramoport_Exercise_SetAutoPause(s->autopause != 0);
  return transition(*s, user_resume);
}

// A number of the reader, or undefined.
template <typename Make>
void snapshot_member(JSContext* context, JSValueConst object, const char* name, bool available,
                     Make make) {
  // `make` runs only when the figure is available. JS_SetPropertyStr takes the value over, so it
  // is not freed here.
  JSValue value = available ? make(context) : JS_UNDEFINED;
  (void)JS_SetPropertyStr(context, object, name, value);
}

// The statistics getters ignore `this` and their arguments, so they can be called as plain
// functions.
JSValue read_now(JSContext* context, JSCFunction* getter) {
  return getter(context, JS_UNDEFINED, 0, nullptr);
}

// Answers a plain object with the figures copied at this moment, unlike the live getters of the
// statistics classes. It works while started or paused, and an unavailable figure is present as
// undefined.
JSValue split_lap(JSContext* context, JSValueConst, int, JSValueConst*) {
  Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;
  if (s->state == stopped) return Zv_JsAPI_Error(kzv_js_error, "Exercise is stopped");
  const bool activity = has(permission_activity);
  const bool heart_rate = has(permission_heart_rate);
  JsValue lap(context, JS_NewObject(context));
  if (lap.is_exception()) return lap.release();
  const JSValueConst object = lap.get();
  // Wraps a getter in the one-argument form snapshot_member expects, so the port is read only once
  // availability is known.
  auto reader = [](JSCFunction* getter) {
    return [getter](JSContext* c) { return read_now(c, getter); };
  };
  snapshot_member(context, object, "activeTime", true,
                  reader(&whole<Zv_Bramoport_Exercise_GetActiveTime>));
  snapshot_member(context, object, "calories", activity,
                  reader(&whole<Zv_Bramoport_Exercise_GetCalories>));
  snapshot_member(context, object, "steps", activity,
                  reader(&whole<Zv_Bramoport_Exercise_GetSteps>));
  snapshot_member(context, object, "distance", activity,
                  reader(&whole<Zv_Bramoport_Exercise_GetDistance>));
  snapshot_member(context, object, "elevationGain", elevation_available(),
                  reader(&whole<Zv_Bramoport_Exercise_GetElevationGain>));
  const struct {
    const char* name;
    JSCFunction* max;
    JSCFunction* average;
    bool available;
  } groups[] = {
      {"speed", &speed<Zv_Bramoport_Exercise_GetMaxSpeed>,
       &speed<Zv_Bramoport_Exercise_GetAverageSpeed>, activity},
      {"pace", nullptr, &pace<Zv_Bramoport_Exercise_GetAverageSpeed>, activity},
      {"heartRate", &whole<Zv_Bramoport_Exercise_GetMaxHeartRate>,
       &whole<Zv_Bramoport_Exercise_GetAverageHeartRate>, heart_rate},
  };
  for (const auto& g : groups) {
    JsValue member(context, JS_NewObject(context));
    if (member.is_exception()) return member.release();
    (void)JS_SetPropertyStr(context, member.get(), "current", JS_UNDEFINED);
    // Left out altogether where there is no getter: pace gets only current and average here,
    // whereas group gives it an undefined max.
    if (g.max != nullptr) {
      snapshot_member(context, member.get(), "max", g.available, reader(g.max));
    }
    snapshot_member(context, member.get(), "average", g.available, reader(g.average));
    (void)JS_SetPropertyStr(context, object, g.name, member.release());
  }
  // Comes last, so the figures above are read before the port splits the lap, and a failure to
  // create an object returns without splitting.
  Zv_Bramoport_Exercise_SplitLap();
  return lap.release();
}

// The constructor of Exercise. The accessors and functions are defined on the class by Init, so an
// instance needs no members of its own at this point.
JSValue nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Both names lead to the same Exercise instance; `default` is the name under which an ES module
// exports its main value. exercise_object reads the instance back from here when an event is sent.
JSValue construct_module(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue exercise(context, Zv_JsAPI_ConstructHidden(magic("Exercise"), nullptr, 0));
  if (exercise.is_exception()) return exercise.release();
  Zv_JsAPI_DefineValue(this_value, magic("exercise"), exercise.get(), false);
  Zv_JsAPI_DefineValue(this_value, magic("default"), exercise.get(), false);
  return JS_UNDEFINED;
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// Without the permission no slot is taken, so session() stays null and Get, Deinit and the event
// entry points return at once.
void Zv_JsApi_Exercise_Init(uint32_t) {
  if (!Zv_Bramoport_HasPermission(permission_exercise)) {
    Zv_JsAPI_NoPermission("exercise");
    return;
  }
  auto* s = static_cast<Session*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_exercise, sizeof(Session)));
  if (s == nullptr) return;
  // Written out because in QuickJS a JSValue of zero bytes is the integer 0, while Get tests for
  // undefined.
  s->module = JS_UNDEFINED;
  s->state = stopped;
  s->type = kzv_js_exercise_none;
  s->pool_length = default_pool_length;
  s->activity = Zv_Bramoport_HasPermission(permission_activity) ? 1 : 0;
  s->heart_rate = Zv_Bramoport_HasPermission(permission_heart_rate) ? 1 : 0;
  s->location = Zv_Bramoport_HasPermission(permission_location) ? 1 : 0;
  // A missing permission of these three only brings a warning: the module still loads and the
  // activity or heart rate figures read undefined. For location the refusal comes in start, once
  // GPS is asked for.
  if (s->activity == 0) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn,
                         "No permission to access user activity. The following stats will not "
                         "be available: calories, steps, elevation, distance, speed and pace.");
  }
  if (s->heart_rate == 0) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn,
                         "No permission to access heart rate. Heart rate stats will not be "
                         "available.");
  }
  if (s->location == 0) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn,
                         "No permission to access location. GPS cannot be used to have more "
                         "accurate stats and position tracking.");
  }
  JSContext* context = api_context();
  // These calls register constructors by name and make no instance. ConstructHidden does that
  // later: the module and its Exercise at the first Get, the statistics at the first start. Both
  // statistics classes share one constructor.
  JsValue module(context, Zv_JsAPI_DefineHiddenClass(magic("ExerciseModule"), &construct_module));
  JsValue stats(context, Zv_JsAPI_DefineHiddenClass(magic("ExerciseStats"), &construct_stats));
  JsValue lap(context, Zv_JsAPI_DefineHiddenClass(magic("ExerciseLapStats"), &construct_stats));
  JsValue exercise(context, Zv_JsAPI_DefineHiddenClass(magic("Exercise"), &nothing));
  if (!JS_IsObject(exercise.get())) return;
  // Puts the event functions within reach of the Exercise instance, so an app can add listeners as
  // well as set a handler property; notify serves both.
  JsValue events(context, Zv_JsAPI_Events_GetPrototype());
  Zv_JsAPI_SetPrototype(exercise.get(), events.get());
  Zv_JsAPI_DefineAccessor(exercise.get(), magic("state"), &state_getter, nullptr);
  Zv_JsAPI_DefineAccessor(exercise.get(), magic("type"), &type_getter, nullptr);
  (void)Zv_JsAPI_DefineFunction(exercise.get(), magic("start"), &start);
  (void)Zv_JsAPI_DefineFunction(exercise.get(), magic("stop"), &stop);
  (void)Zv_JsAPI_DefineFunction(exercise.get(), magic("pause"), &pause);
  (void)Zv_JsAPI_DefineFunction(exercise.get(), magic("resume"), &resume);
  (void)Zv_JsAPI_DefineFunction(exercise.get(), magic("splitLap"), &split_lap);
}

JSValue Zv_JsApi_Exercise_Get(uint32_t) {
  Session* s = session();
  if (s == nullptr) return JS_UNDEFINED;  // no permission
  if (JS_IsUndefined(s->module)) {
    // The port is initialised by the first Get, not by Init, so an app that never requires the
    // module leaves it alone. After a failure `module` is still undefined, and the next Get tries
    // again.
    if (!Zv_Bramoport_Exercise_Init(s->activity != 0, s->heart_rate != 0, s->location != 0)) {
      return JS_UNDEFINED;
    }
    JSValue made = Zv_JsAPI_ConstructHidden(magic("ExerciseModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    s->module = made;
  }
  // The caller gets a reference of its own; the session keeps the one that Deinit frees.
  return JS_DupValue(api_context(), s->module);
}

void Zv_JsApi_Exercise_Deinit(uint32_t) {
  Session* s = session();
  if (s == nullptr) return;
  if (JS_IsObject(s->module)) {
    // Done while the module is still held and the port still initialised: transition stops the
    // port and finds the Exercise instance through the module to send a last statechange.
    if (s->state != stopped) (void)transition(*s, to_stop);
    JS_FreeValue(api_context(), s->module);
    s->module = JS_UNDEFINED;
    Zv_Bramoport_Exercise_Deinit();
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_exercise);
}

void Zv_JsAPI_Exercise_OnLocation() {
  const Session* s = session();
  // No module object means that Get has not set up the port, so there is nothing to update.
  if (s == nullptr || !JS_IsObject(s->module)) return;
  Zv_Bramoport_Exercise_Update();
}

void Zv_JsAPI_Exercise_OnAutoPause(uint8_t resume_session) {
  Session* s = session();
  // Ignores the port's notice when the session was started without autopause or for a type that
  // does not support it.
  if (s == nullptr || !JS_IsObject(s->module) || s->autopause == 0) return;
  // 0 asks for a pause, another value for a resume. A pause made by the user wins: after pause()
  // an automatic resume does nothing until resume() clears the flag.
  if (resume_session == 0) {
    (void)transition(*s, auto_pause);
  } else if (s->paused_by_user == 0) {
    (void)transition(*s, auto_resume);
  }
}

void Zv_JsAPI_Exercise_OnSwimLength(const void*) {
  Session* s = session();
  if (s == nullptr || !JS_IsObject(s->module)) return;
  // Comes before the event, so a handler that reads the statistics gets them as they stand after
  // the update.
  Zv_Bramoport_Exercise_Update();
  JSContext* context = api_context();
  JsValue target(context, exercise_object(*s));
  if (!JS_IsObject(target.get())) return;
  // The simulated notice carries no stroke data: the numbers are 0 and the stroke unknown.
  JsValue notice(context, JS_NewObject(context));
  // When the notice object cannot be made, the event is dropped; the update above has still taken
  // place.
  if (notice.is_exception()) return;
  Zv_JsAPI_SetProp(notice.get(), magic("lengthStart"), JS_NewUint32(context, 0));
  Zv_JsAPI_SetProp(notice.get(), magic("lengthDuration"), JS_NewUint32(context, 0));
  Zv_JsAPI_SetProp(notice.get(), magic("strokes"), JS_NewUint32(context, 0));
  JsValue stroke(context, JS_NewString(context, "unknown"));
  Zv_JsAPI_SetProp(notice.get(), magic("dominantStroke"), stroke.get());
  notify(target.get(), magic("onswimlength"), magic("swimlength"), notice.get());
}
