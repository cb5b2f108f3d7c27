// The geolocation module: one-shot and watched position requests on the location service's
// position updates, answered from a cached fix when a request's maximum age allows, with one
// time-out timer for the earliest deadline.

#include <cmath>
#include <cstdint>

#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/vos/timers.h"
#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"
#include "js/sensors/sensor_entries.h"
#include "js/sensors/sensors.h"
#include "services/location/location.h"

namespace zv::js {

namespace {

// JavaScript permission id of "access_location".
constexpr uint32_t geolocation_permission_location = 3;

// These values reach scripts as the error's code and through PositionError, and they index the
// messages in error_object. read_position uses 0 for success, so no error may take that value.
constexpr int32_t error_permission = 1;
constexpr int32_t error_unavailable = 2;
constexpr int32_t error_timeout = 3;

// One reading from the location service. Each has_ flag tells whether the field after it was
// supplied; position_object turns a missing one into null and not into 0, which would be a valid
// altitude or speed.
struct Position {
  double accuracy;
  double latitude;
  double longitude;
  uint8_t has_altitude;
  double altitude;
  uint8_t has_heading;
  double heading;
  uint8_t has_speed;
  double speed;
  // Milliseconds, made from the service's fix time in seconds.
  uint64_t timestamp;
};

// One pending call to getCurrentPosition or watchPosition, linked in order of arrival. It owns a
// reference to each of its three values, given back in free_request.
struct Request {
  Request* next;
  uint64_t id;
  JSValue this_value;  // held: the callbacks run with it long after the call
  JSValue success;
  JSValue error;
  // Milliseconds, where 0 means no time limit. Kept beside the deadline because a watch starts a
  // new period after each event.
  uint32_t timeout;
  // Absolute time on the module's clock; rearm and OnTimeout take 0 as no deadline.
  uint64_t deadline;
  uint8_t watch;
};

struct GeoState {
  JSValue exports;
  // The position subscription lasts exactly as long as this list has entries: the first request
  // subscribes and the removal of the last one unsubscribes.
  Request* head;
  uint32_t last_id;
  Position cache;
  // When the cached position was read on the module's clock, not the time of the fix itself. Zero
  // means nothing has been cached yet.
  uint64_t cache_time;
};

// Deadlines and cache ages are all measured with this function, so they stay comparable. It can be
// replaced through set_geolocation_clock.
uint64_t (*s_geolocation_clock)() = &Zv_Bramoport_GetTimeMs;

uint64_t geolocation_now_ms() { return s_geolocation_clock(); }

GeoState* geo_state() {
  return static_cast<GeoState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_geolocation));
}

// ---- Port -----------------------------------------------------------------------------------

void subscribe() {
  if (Zv_ServiceLocation_RegisterPosition(kzv_location_position, 0, 0, Port::the().app_queue(),
                                          nullptr) != 1) {
    // A failure is only logged; the request is still queued, so its time-out can end it.
    Zv_DebugLog_Print(kzv_log_error, "Geolocation subscription failed");
  }
}

void unsubscribe() {
  (void)Zv_ServiceLocation_Unregister(Port::the().app_queue(), kzv_location_position);
}

// Returns 0 or one of the error codes. The permission is checked at each reading, so its loss
// takes effect on requests that are already waiting.
int32_t read_position(Position& out) {
  if (!Zv_Bramoport_HasPermission(geolocation_permission_location)) return error_permission;
  // Filled as a local first, so the caller's position is untouched when an error is returned.
  Position position{};
  uint32_t fix_time = 0;
  if (!Zv_ServiceLocation_GetLatLon(&fix_time, &position.latitude, &position.longitude) ||
      Zv_ServiceLocation_GetAccuracy(&position.accuracy) == 0) {
    return error_unavailable;
  }
  // Altitude, heading and speed are optional, while a missing latitude, longitude or accuracy
  // makes the whole reading unavailable.
  position.has_altitude = Zv_ServiceLocation_GetAltitude(&position.altitude) != 0 ? 1 : 0;
  position.has_heading = Zv_ServiceLocation_GetHeading(&position.heading) != 0 ? 1 : 0;
  position.has_speed = Zv_ServiceLocation_GetSpeed(&position.speed) != 0 ? 1 : 0;
  // Widened before multiplying: 1700000000 seconds times 1000 is far beyond what 32 bits hold.
  position.timestamp = static_cast<uint64_t>(fix_time) * 1000u;
  out = position;
  return 0;
}

// A handle below 1 means the timer could not be created. This and arm_timer then do nothing, and
// requests run without time-outs.
void disarm_timer() {
  ZvBramoportContext* record = Port::the().record();
  if (record == nullptr || record->geolocation_timeout_handle < 1) return;
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerDisable(record->geolocation_timeout_handle) == kzv_ok);
}

void arm_timer(uint32_t ms) {
  ZvBramoportContext* record = Port::the().record();
  if (record == nullptr || record->geolocation_timeout_handle < 1) return;
  (void)ZV_PORT_ASSERT(Zv_Vos_TimerEnableRelNow(record->geolocation_timeout_handle, ms) ==
                       kzv_ok);
}

// ---- Requests -------------------------------------------------------------------------------

JSValue number_or_null(JSContext* context, bool has, double value) {
  return has ? JS_NewFloat64(context, value) : JS_NULL;
}

// Builds the object passed to success callbacks, with the readings under coords and the timestamp
// beside them. The caller owns the result.
JSValue position_object(const Position& position) {
  JSContext* context = api_context();
  JsValue coords(context, JS_NewObject(context));
  // Takes over the value it is given and releases it after the property is set, so new values can
  // be passed in directly.
  const auto set = [&](JSValueConst object, uint16_t id, JSValue value) {
    JsValue held(context, value);
    Zv_JsAPI_SetProp(object, id, held.get());
  };
  set(coords.get(), magic("accuracy"), JS_NewFloat64(context, position.accuracy));
  set(coords.get(), magic("latitude"), JS_NewFloat64(context, position.latitude));
  set(coords.get(), magic("longitude"), JS_NewFloat64(context, position.longitude));
  set(coords.get(), magic("altitude"),
      number_or_null(context, position.has_altitude != 0, position.altitude));
  set(coords.get(), magic("altitudeAccuracy"), JS_NULL);
  set(coords.get(), magic("heading"),
      number_or_null(context, position.has_heading != 0, position.heading));
  set(coords.get(), magic("speed"), number_or_null(context, position.has_speed != 0, position.speed));
  JSValue result = JS_NewObject(context);
  Zv_JsAPI_SetProp(result, magic("coords"), coords.get());
  set(result, magic("timestamp"), JS_NewFloat64(context, static_cast<double>(position.timestamp)));
  return result;
}

// The code is used as an index without a check, so it must be one of the error constants: 3 gives
// "Timeout".
JSValue error_object(int32_t code) {
  static constexpr const char* messages[] = {"", "Permission Denied", "Position Unavailable",
                                             "Timeout"};
  JSContext* context = api_context();
  JSValue result = JS_NewObject(context);
  JsValue code_value(context, JS_NewInt32(context, code));
  JsValue message(context, JS_NewString(context, messages[code]));
  Zv_JsAPI_SetProp(result, magic("code"), code_value.get());
  Zv_JsAPI_SetProp(result, magic("message"), message.get());
  return result;
}

// Takes ownership of the argument, which callers create in the call itself; the function and
// this_value are only borrowed.
void call_with(JSValueConst function, JSValueConst this_value, JSValue argument) {
  JsValue held(api_context(), argument);
  JSValueConst args[] = {held.get()};
  Zv_JsAPI_CallAndRelease(function, this_value, args, 1);
}

// The error callback is called only when it is a function.
void report_error(const Request& request, int32_t code) {
  if (!JS_IsFunction(api_context(), request.error)) return;
  call_with(request.error, request.this_value, error_object(code));
}

// Gives back the three references and the memory. The request must already be off the list, or the
// whole list must be going, as in Deinit.
void free_request(Request* request) {
  JSContext* context = api_context();
  JS_FreeValue(context, request->this_value);
  JS_FreeValue(context, request->success);
  JS_FreeValue(context, request->error);
  Zv_Bramoport_Free(request);
}

// Unlinks and frees; the subscription goes with the last request.
void remove_request(GeoState* state, Request* request) {
  // Walks the links and not the nodes, so removing the head needs no special case.
  for (Request** link = &state->head; *link != nullptr; link = &(*link)->next) {
    if (*link == request) {
      *link = request->next;
      break;
    }
  }
  free_request(request);
  if (state->head == nullptr) unsubscribe();
}

// Sets the single timer for the nearest deadline and must run after each change to the list or to
// a deadline. With now at 10000 and deadlines of 12000 and 10500, it waits 500 ms.
void rearm(GeoState* state) {
  disarm_timer();
  uint64_t earliest = 0;
  for (Request* r = state->head; r != nullptr; r = r->next) {
    if (r->deadline != 0 && (earliest == 0 || r->deadline < earliest)) earliest = r->deadline;
  }
  if (earliest == 0) return;
  const uint64_t now = geolocation_now_ms();
  // A deadline already reached gets a wait of 1 ms, so it is still handled through the timer
  // message and not from within the caller.
  const uint64_t wait = earliest > now ? earliest - now : 1;
  // Longer waits are capped at what the timer takes. If it then fires early, OnTimeout finds
  // nothing due and arms it again.
  arm_timer(static_cast<uint32_t>(std::min<uint64_t>(wait, UINT32_MAX)));
}

// Tells whether the cached position satisfies the maximumAge option. Without options or without
// that field the age is 0, and a new position is needed.
bool cache_fresh(const GeoState* state, JSValueConst options) {
  if (!JS_IsObject(options) || state->cache_time == 0) return false;
  JSContext* context = api_context();
  JsValue age(context, Zv_JsAPI_GetProp(options, magic("maximumAge")));
  double m = 0;
  if (!JS_IsUndefined(age.get())) (void)JS_ToFloat64(context, &m, age.get());
  uint64_t cut_off = 0;
  // An age beyond the 32-bit range (Infinity) or NaN takes any cached fix.
  if (std::isfinite(m) && m > INT32_MIN && m < INT32_MAX) {
    // Fractions are cut off, so an age of 0.5 ms becomes 0 and does not accept the cache.
    const auto whole = static_cast<int64_t>(std::trunc(m));
    if (whole <= 0) return false;
    const uint64_t now = geolocation_now_ms();
    // With now at 100000 and an age of 60000 the cut-off is 40000: a position cached at 50000 is
    // fresh, one cached at 40000 is not. An age reaching back past the clock's start gives 0 and
    // not an unsigned wrap-around.
    cut_off = now > static_cast<uint64_t>(whole) ? now - static_cast<uint64_t>(whole) : 0;
  }
  return state->cache_time > cut_off;
}

// Shared path of both script functions. It may answer at once from the cache, and it queues a
// request for a watch or when the cache did not serve.
JSValue position_request(JSValueConst this_value, int argc, JSValueConst* argv, bool watch) {
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  GeoState* state = geo_state();
  if (state == nullptr) return JS_UNDEFINED;
  JSContext* context = api_context();
  const JSValueConst success = argv[0];
  JSValueConst error = argc > 1 ? argv[1] : JS_UNDEFINED;
  JSValueConst options = argc > 2 ? argv[2] : JS_UNDEFINED;
  // Allows the error callback to be left out: in a call with a success function and an options
  // object, the second argument is taken as the options.
  if (JS_IsUndefined(options) && !JS_IsFunction(context, error)) {
    options = error;
    error = JS_UNDEFINED;
  }
  if (cache_fresh(state, options)) {
    if (JS_IsFunction(context, success)) {
      call_with(success, this_value, position_object(state->cache));
    }
    // A one-shot request is finished by the cached position and never subscribes. A watch goes on
    // to be queued for later updates.
    if (!watch) return JS_UNDEFINED;
  }
  auto* request = static_cast<Request*>(Zv_Bramoport_Malloc(sizeof(Request)));
  if (request == nullptr) {
    return Zv_JsAPI_ErrorOutOfMemory("Couldn't register geolocation callback to get current position");
  }
  // Incremented first, so the first id is 1.
  request->id = ++state->last_id;
  // The arguments are borrowed for this call only, while the callbacks come later from the message
  // handlers; each value therefore needs its own reference.
  request->this_value = JS_DupValue(context, this_value);
  request->success = JS_DupValue(context, success);
  request->error = JS_DupValue(context, error);
  request->watch = watch ? 1 : 0;
  if (JS_IsObject(options)) {
    JsValue timeout(context, Zv_JsAPI_GetProp(options, magic("timeout")));
    const int32_t ms = Zv_JsAPI_ToInt(timeout.get());
    // Only a positive time-out sets a deadline: 5000 ms at time 20000 gives 25000.
    if (ms > 0) {
      request->timeout = static_cast<uint32_t>(ms);
      request->deadline = geolocation_now_ms() + request->timeout;
    }
  }
  // Read before the request is linked, as the list is never empty afterwards. Later requests share
  // the subscription that the first one made.
  const bool was_empty = state->head == nullptr;
  if (was_empty) subscribe();
  Request** link = &state->head;
  while (*link != nullptr) link = &(*link)->next;
  *link = request;
  // The new deadline may be earlier than the one the timer is waiting for.
  rearm(state);
  // The id is what clearWatch takes; a one-shot call returns undefined.
  return watch ? JS_NewFloat64(context, static_cast<double>(request->id)) : JS_UNDEFINED;
}

JSValue get_current_position(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  return position_request(this_value, argc, argv, false);
}

JSValue watch_position(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  return position_request(this_value, argc, argv, true);
}

JSValue clear_watch(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  int32_t id = 0;
  const ZvJsArgSpec specs[] = {{&id, kzv_js_arg_int32, 0, 0, nullptr}};
  JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false);
  if (JS_IsException(error)) return error;
  GeoState* state = geo_state();
  if (state == nullptr) return JS_UNDEFINED;
  for (Request* r = state->head; r != nullptr; r = r->next) {
    // Ids come from a 32-bit counter, so a negative argument, sign-extended to 64 bits, matches
    // none of them. An unknown id is ignored without an error.
    if (r->id == static_cast<uint64_t>(static_cast<int64_t>(id))) {
      remove_request(state, r);
      // The request is freed at this point, so the loop must not go on to read its next link.
      break;
    }
  }
  // The removed request may have been the one the timer was set for.
  rearm(state);
  return JS_UNDEFINED;
}

// Creates the time-out timer with the module, and only if the port's record has none yet. It posts
// kzv_msg_js_geolocation_timeout to the app's queue.
JSValue geolocation_construct_module(JSContext*, JSValueConst, int, JSValueConst*) {
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (record != nullptr && record->geolocation_timeout_handle <= 0) {
    ZvTimerId timer = 0;
    if (Zv_Vos_TimerCreate(&timer, port.app_queue(), kzv_msg_js_geolocation_timeout) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Geolocation timer create failed");
      // Stored as 0, which the timer functions take as no timer; the module itself still works.
      timer = 0;
    }
    record->geolocation_timeout_handle = timer;
  }
  return JS_UNDEFINED;
}

bool geolocation_api_at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

}  // namespace

// Replaces the time source, and null restores the port's clock. Deadlines and cache times already
// stored are not converted.
void set_geolocation_clock(uint64_t (*clock)()) {
  s_geolocation_clock = clock != nullptr ? clock : &Zv_Bramoport_GetTimeMs;
}

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Geolocation_Init(uint32_t) {
  auto* state =
      static_cast<GeoState*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_geolocation, sizeof(GeoState)));
  if (state == nullptr) return;
  state->exports = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("GeolocationModule"),
                                                        &geolocation_construct_module));
  if (!JS_IsObject(prototype.get())) return;
  JsValue geolocation(context, JS_NewObject(context));
  (void)Zv_JsAPI_DefineFunction(geolocation.get(), magic("getCurrentPosition"),
                                &get_current_position);
  (void)Zv_JsAPI_DefineFunction(geolocation.get(), magic("watchPosition"), &watch_position);
  (void)Zv_JsAPI_DefineFunction(geolocation.get(), magic("clearWatch"), &clear_watch);
  // The functions are on an object that the class prototype carries, so the module instance needs
  // nothing of its own and its constructor only sees to the timer.
  Zv_JsAPI_DefineValue(prototype.get(), magic("geolocation"), geolocation.get(), false);
  if (geolocation_api_at_least(2))
    Zv_JsAPI_DefineValue(prototype.get(), magic("default"), geolocation.get(), false);
  JsValue constants(context, JS_NewObject(context));
  (void)JS_SetPropertyStr(context, constants.get(), "PERMISSION_DENIED",
                          JS_NewInt32(context, error_permission));
  (void)JS_SetPropertyStr(context, constants.get(), "POSITION_UNAVAILABLE",
                          JS_NewInt32(context, error_unavailable));
  JsValue timeout(context, JS_NewInt32(context, error_timeout));
  Zv_JsAPI_SetProp(constants.get(), magic("TIMEOUT"), timeout.get());
  Zv_JsAPI_DefineValue(prototype.get(), magic("PositionError"), constants.get(), false);
}

// A missing permission is reported here but does not stop the module from being handed out;
// requests meet the check again in read_position.
JSValue Zv_JsApi_Geolocation_Get(uint32_t) {
  if (!Zv_Bramoport_HasPermission(geolocation_permission_location))
    Zv_JsAPI_NoPermission("location");
  GeoState* state = geo_state();
  if (!ZV_PORT_ASSERT(state != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(state->exports)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("GeolocationModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    state->exports = made;
  }
  return JS_DupValue(api_context(), state->exports);
}

void Zv_JsApi_Geolocation_Deinit(uint32_t) {
  GeoState* state = geo_state();
  if (state != nullptr) {
    JS_FreeValue(api_context(), state->exports);
    // Noted before the list is emptied, because the subscription exists only if there were
    // requests. They are freed directly and not through remove_request, so there is one
    // unsubscribe at the end.
    const bool subscribed = state->head != nullptr;
    for (Request* r = state->head; r != nullptr;) {
      Request* next = r->next;
      free_request(r);
      r = next;
    }
    state->head = nullptr;
    if (subscribed) unsubscribe();
  }
  ZvBramoportContext* record = Port::the().record();
  if (record != nullptr && record->geolocation_timeout_handle > 0) {
    (void)ZV_PORT_ASSERT(Zv_Vos_TimerDelete(record->geolocation_timeout_handle) == kzv_ok);
    // Lets the next module's constructor create a new timer.
    record->geolocation_timeout_handle = 0;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_geolocation);
}

// Answers the waiting requests after a position update. Each takes its own reading, and a good one
// also refreshes the cache.
void Zv_JsApi_Geolocation_OnPosition() {
  GeoState* state = geo_state();
  if (state == nullptr || JS_IsUndefined(state->exports)) return;
  const uint64_t now = geolocation_now_ms();
  for (Request* r = state->head; r != nullptr;) {
    Request* next = r->next;
    Position position{};
    const int32_t read = read_position(position);
    if (read == 0) {
      state->cache = position;
      state->cache_time = geolocation_now_ms();
      if (JS_IsFunction(api_context(), r->success)) {
        call_with(r->success, r->this_value, position_object(position));
      }
    } else if (r->timeout == 0) {
      // Only requests without a time-out hear of a failed reading. For the others the error comes
      // from OnTimeout, if no position arrives by then.
      report_error(*r, read);
    }
    // A call may have ended the app and the module with it.
    if (geo_state() != state) return;
    if (r->watch != 0) {
      // The watch's period starts again from this event: a time-out of 5000 at time 20000 moves
      // the deadline to 25000.
      if (r->timeout != 0) r->deadline = now + r->timeout;
    } else if (read == 0 || r->timeout == 0) {
      // A timed one-shot request waits for a position or its deadline.
      remove_request(state, r);
    }
    r = next;
  }
  // Deadlines have moved and requests may have gone, so the timer is set anew.
  rearm(state);
}

// Ends or renews the requests whose deadline has passed. One timer serves them all, so several can
// be due at the same message.
void Zv_JsApi_Geolocation_OnTimeout() {
  GeoState* state = geo_state();
  if (state == nullptr || JS_IsUndefined(state->exports)) return;
  const uint64_t now = geolocation_now_ms();
  for (Request* r = state->head; r != nullptr;) {
    Request* next = r->next;
    // Requests without a deadline are passed over, and one due exactly now counts as timed out.
    if (r->deadline != 0 && r->deadline <= now) {
      report_error(*r, error_timeout);
      // The error callback is script code and can end the app, which frees the state and its
      // requests; nothing of them may be touched after that.
      if (geo_state() != state) return;
      if (r->watch != 0) {
        // A watch outlives its time-out: it reports the error and waits for another full period,
        // while a one-shot request is removed.
        r->deadline = now + r->timeout;
      } else {
        remove_request(state, r);
      }
    }
    r = next;
  }
  rearm(state);
}
