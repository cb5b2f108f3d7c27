// The user-activity module: today's activity figures (the local counters and the adjusted
// ones), the daily goals and the primary goal, the minute and day history, and the
// "reachgoal" event when the goals service reports a goal met. Every figure needs the
// access_activity permission (the history's heart rates access_heart_rate too); without it
// the figures read undefined and the history cannot be read, while the module still loads
// with a console error.

#include <cstdint>
#include <initializer_list>

#include "base/shims/public_shims.h"
#include "host/activity/user_profile.h"
#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/health/health_entries.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_activity.h"
#include "js/port/port.h"
#include "js/sensors/sensor_port.h"
#include "services/goals/goals.h"

namespace zv::js {

namespace {

// Gives a JavaScript app an object tree whose values are read from the system at each access. Init
// defines the hidden classes, puts the getters on their prototypes and registers with the goals
// service; the first Get builds the module object, whose constructor builds Today (two Activity
// objects) and Goals. That object lives in the module's slot until Deinit, and the goals client id
// lives in the port's record. Init has to run before Get, since the constructors look their
// classes up by name. A met goal comes in through OnGoalReached, which finds the goals object by
// way of the slot.
constexpr uint32_t user_activity_permission_activity = 0;
constexpr uint32_t user_activity_permission_heart_rate = 2;
constexpr uint32_t all_goals = 31;
// The sensor port's presence capability of the barometer.
constexpr uint32_t user_activity_barometer_capability = 1;

// Points at the one JSValue that Init placed in the slot. It is undefined until the first
// successful Get, so callers test both for a null pointer and for an undefined value.
JSValue* module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_user_activity));
}

bool user_activity_api_at_least(uint16_t major, uint16_t minor) {
  const ZvJsApiVersion version{major, minor, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

bool permitted() { return Zv_Bramoport_HasPermission(user_activity_permission_activity); }

// Since 4.1.0 an elevation is only shown on a device that can measure it.
bool elevation_shown() {
  // An app below 4.1 passes on the first test and keeps its elevation figure even without a
  // barometer. The sensor port is asked only for apps at 4.1 or later.
  return !user_activity_api_at_least(4, 1) ||
         Zv_Bramoport_Sensor_IsPresent(user_activity_barometer_capability);
}

// ---- Today's figures and the goals ----------------------------------------------------------

enum class Figure { Steps, Distance, Calories, ElevationGain, ActiveMinutes };

// Reads back the flag that construct_activity stored on the object the getter was called on.
// JS_ToBool answers -1 on an exception, so the test for more than 0 treats a failed conversion as
// false, which selects the local figures.
bool adjusted_of(JSValueConst this_value) {
  JsValue adjusted(api_context(), Zv_JsAPI_GetProp(this_value, magic("adjusted")));
  return JS_ToBool(api_context(), adjusted.get()) > 0;
}

// A QuickJS getter is a plain function pointer with no data of its own, so the figure is a
// template argument and each one gets its own function. Whether the local or the adjusted count is
// read depends on the object, not on the function.
template <Figure F>
JSValue today_figure(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  // The permission is tested at each read, before the activity service is asked.
  if (!permitted()) return JS_UNDEFINED;
  const uint8_t adjusted = adjusted_of(this_value) ? 1 : 0;
  switch (F) {
    case Figure::Steps:
      return JS_NewUint32(context, Zvpub_Activity_GetSteps(adjusted));
    case Figure::Distance:
      // Integer division drops the remainder: a raw 5432999 reads as 5432. The distance goal is
      // divided the same way, so the two can be compared.
      return JS_NewUint32(context, Zvpub_Activity_GetDistance(adjusted) / 1000u);
    case Figure::Calories:
      return JS_NewInt32(context, static_cast<int16_t>(Zvpub_Activity_GetCalories(adjusted)));
    case Figure::ElevationGain:
      if (!elevation_shown()) return JS_UNDEFINED;
      return JS_NewUint32(context, Zvpub_Activity_FromTenths(
                                       Zvpub_Activity_GetElevationGain(adjusted)));
    case Figure::ActiveMinutes:
      return JS_NewUint32(context, Zvpub_Activity_GetActiveMinutes(adjusted));
  }
  // Each of the five figures returns inside the switch; this line only gives the function a value
  // after it.
  return JS_UNDEFINED;
}

// The getters of the Goals prototype. They ignore the object they are called on, since a goal has
// no local and adjusted variants, and ask the goals service for the target at each read.
template <Figure F>
JSValue goal_figure(JSContext* context, JSValueConst, int, JSValueConst*) {
  if (!permitted()) return JS_UNDEFINED;
  switch (F) {
    case Figure::Steps:
      return JS_NewUint32(context, Zvsys_Goals_GetTarget(kzv_goal_steps));
    case Figure::Distance:
      return JS_NewUint32(context, Zvsys_Goals_GetTarget(kzv_goal_distance) / 1000u);
    case Figure::Calories:
      // Unlike the other targets, the calorie target goes through the user profile's conversion
      // before the app sees it.
      return JS_NewUint32(context,
                          Zv_UserProfile_BmrToCalories(Zvsys_Goals_GetTarget(kzv_goal_calories)));
    case Figure::ElevationGain:
      if (!elevation_shown()) return JS_UNDEFINED;
      // The target is kept in tenths and cut to whole units: 105 reads as 10.
      return JS_NewUint32(context, static_cast<uint16_t>(
                                       Zvsys_Goals_GetTarget(kzv_goal_elevation_gain) / 10u));
    case Figure::ActiveMinutes:
      return JS_NewUint32(context, Zvsys_Goals_GetTarget(kzv_goal_active_minutes));
  }
  return JS_UNDEFINED;
}

JSValue primary_goal(JSContext* context, JSValueConst, int, JSValueConst*) {
  if (!permitted()) return JS_UNDEFINED;
  // Indexed by the goals service's number, so the order must follow that numbering and not the
  // Figure enum, which has distance before calories. The size follows kzv_goal_count: a goal added
  // there without a name here would leave a null pointer for JS_NewString.
  static constexpr const char* names[kzv_goal_count] = {"steps", "calories", "distance",
                                                        "elevationGain", "activeMinutes"};
  const uint32_t index = Zvsys_Goals_GetPrimaryGoal();
  // An index at or past the count reads undefined, which keeps the lookup inside the table.
  return index < kzv_goal_count ? JS_NewString(context, names[index]) : JS_UNDEFINED;
}

// ---- History --------------------------------------------------------------------------------

void release_record(void* native) { Zv_Bramoport_Free(native); }

// Ties a record object to its native memory: construct_record creates objects with this info, and
// record_field and query ask for the same info before they touch the native pointer. Its release
// function must match the allocator used in construct_record.
constexpr ZvJsNativeInfo record_info{"ActivityHistoryRecord", &release_record};

// -1 stands for "not known" in each field. A new record starts this way, and record_field turns a
// remaining -1 into undefined.
constexpr ZvJsActivityHistoryRecord unknown_record{-1, -1, -1, -1, -1, -1};

// Shared by the failed allocations and by a record object that turns out to have no native part.
JSValue record_out_of_memory() {
  return Zv_JsAPI_Error(kzv_js_range_error, "%s%s", "Out of memory: ",
                        "Couldn't create ActivityHistoryRecord");
}

// Builds a new native object instead of filling in the one it was called on, and returns that. The
// fields start unknown; query fills them in afterwards through the native pointer.
JSValue construct_record(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  auto* record = static_cast<ZvJsActivityHistoryRecord*>(
      Zv_Bramoport_Malloc(sizeof(ZvJsActivityHistoryRecord)));
  if (record == nullptr) return record_out_of_memory();
  *record = unknown_record;
  // The new object takes over the prototype of the original one. Without it the accessors for
  // steps, distance and the rest could not be reached from the record.
  JsValue prototype(context, JS_GetPrototype(context, this_value));
  JSValue object = Zv_JsAPI_CreateNativeObject(&record_info, prototype.get(), record);
  // When creation fails no object owns the record, so it has to be freed here. After a success the
  // release function in record_info is responsible for it.
  if (JS_IsException(object)) release_record(record);
  return object;
}

// The member pointer picks the field, so one template serves all six getters. A getter called on
// some other object finds no native record and answers undefined; a stored 0 is a real value and
// reads as 0.
template <int32_t ZvJsActivityHistoryRecord::*Field>
JSValue record_field(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(this_value, &native, &record_info) || native == nullptr) {
    return JS_UNDEFINED;
  }
  const int32_t value = static_cast<const ZvJsActivityHistoryRecord*>(native)->*Field;
  return value == -1 ? JS_UNDEFINED : JS_NewInt32(context, value);
}

using HistoryReader = bool (*)(ZvJsActivityHistoryRecord*, uint32_t);

// Shared by the minute and the day history, which differ only in maximum and reader. It works out
// the limit, reads that many records into a temporary buffer and copies them into new record
// objects. With no argument, an undefined one, or one without a limit, it reads the maximum.
JSValue query(JSContext* context, int argc, JSValueConst* argv, uint32_t maximum,
              HistoryReader reader) {
  uint32_t limit = maximum;
  if (argc > 0 && !JS_IsUndefined(argv[0])) {
    // Reading a property of null throws, as can a getter of the app's own, so the exception is
    // checked before the value is used.
    JsValue given(context, JS_GetPropertyStr(context, argv[0], "limit"));
    if (given.is_exception()) return given.release();
    if (!JS_IsUndefined(given.get())) {
      JSValueConst values[] = {given.get()};
      const ZvJsArgSpec specs[] = {{&limit, kzv_js_arg_uint32, 0, 0, nullptr}};
      if (JSValue error = Zv_JsAPI_ConvertArgs(1, values, specs, 1, false);
          JS_IsException(error)) {
        return error;
      }
    }
  }
  // A limit of 0 answers an empty array at once, without a zero-sized allocation or a call to the
  // reader.
  if (limit == 0) return JS_NewArray(context);
  // A larger limit is cut to the maximum without an error. This bounds both the allocation below
  // and the count given to the reader.
  if (limit > maximum) limit = maximum;
  // The buffer belongs to this function and is freed by hand, so each way out from here on needs
  // its own Zv_Bramoport_Free.
  auto* read = static_cast<ZvJsActivityHistoryRecord*>(
      Zv_Bramoport_Malloc(sizeof(ZvJsActivityHistoryRecord) * limit));
  if (read == nullptr) return record_out_of_memory();
  if (!reader(read, limit)) {
    Zv_Bramoport_Free(read);
    return Zv_JsAPI_Error(kzv_js_error, "Could not read history");
  }
  // Both permissions are read once, so all records of a query are treated alike. Once the reader
  // has succeeded, a missing permission does not fail the query: its fields are not copied, stay
  // at -1 and read undefined.
  const bool activity = permitted();
  const bool heart_rate = Zv_Bramoport_HasPermission(user_activity_permission_heart_rate);
  JsValue array(context, JS_NewArray(context));
  for (uint32_t index = 0; index < limit && !array.is_exception(); ++index) {
    // Runs construct_record, so the object arrives with a native record whose fields are all
    // unknown.
    JsValue object(context, Zv_JsAPI_ConstructHidden(magic("ActivityHistoryRecord"), nullptr, 0));
    void* native = nullptr;
    if (object.is_exception() ||
        !Zv_JsAPI_HasNativeInfo(object.get(), &native, &record_info) || native == nullptr) {
      Zv_Bramoport_Free(read);
      return object.is_exception() ? object.release() : record_out_of_memory();
    }
    auto* record = static_cast<ZvJsActivityHistoryRecord*>(native);
    const ZvJsActivityHistoryRecord& source = read[index];
    if (activity) {
      record->distance = source.distance;
      record->calories = source.calories;
      record->steps = source.steps;
      record->floors = source.floors;
    }
    if (heart_rate) {
      record->average_heart_rate = source.average_heart_rate;
      record->resting_heart_rate = source.resting_heart_rate;
    }
    // JS_SetPropertyUint32 takes over the reference it is given, also when it fails. release()
    // therefore hands the object away, so that it is not freed a second time at the end of the
    // loop body.
    if (JS_SetPropertyUint32(context, array.get(), index, object.release()) < 0) break;
  }
  Zv_Bramoport_Free(read);
  // If the array could not be created, the loop did not run and this returns the exception.
  return array.release();
}

JSValue query_minutes(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return query(context, argc, argv, kzv_js_minute_history_max,
               &Zv_Bramoport_ActivityHistory_ReadMinutes);
}

JSValue query_days(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return query(context, argc, argv, kzv_js_day_history_max,
               &Zv_Bramoport_ActivityHistory_ReadDays);
}

// Makes the object behind minuteHistory or dayHistory. The maximum shown to the app should be the
// one its query function clamps to; both come from the same constant.
JSValue history(JSContext* context, uint32_t maximum, JSCFunction* reader) {
  JsValue object(context, JS_NewObject(context));
  if (object.is_exception()) return object.release();
  JsValue count(context, JS_NewUint32(context, maximum));
  Zv_JsAPI_DefineValue(object.get(), magic("maxRecordCount"), count.get(), false);
  (void)Zv_JsAPI_DefineFunction(object.get(), magic("query"), reader);
  return object.release();
}

// ---- Classes --------------------------------------------------------------------------------

JSValue construct_activity(JSContext* context, JSValueConst this_value, int argc,
                           JSValueConst* argv) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  // Stays 0 when no argument is given, which is how construct_today asks for the local figures.
  uint8_t adjusted = 0;
  const ZvJsArgSpec specs[] = {{&adjusted, kzv_js_arg_bool, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  // The flag is all that tells one Activity from another: the getters sit on the shared prototype
  // and look it up through adjusted_of.
  Zv_JsAPI_DefineValue(this_value, magic("adjusted"), JS_NewBool(context, adjusted != 0), false);
  return JS_UNDEFINED;
}

// Both Activity objects are made before either is attached, so a failure returns the exception and
// leaves the new object without properties.
JSValue construct_today(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue local(context, Zv_JsAPI_ConstructHidden(magic("Activity"), nullptr, 0));
  if (local.is_exception()) return local.release();
  JSValueConst yes[] = {JS_TRUE};
  JsValue adjusted(context, Zv_JsAPI_ConstructHidden(magic("Activity"), yes, 1));
  if (adjusted.is_exception()) return adjusted.release();
  Zv_JsAPI_DefineValue(this_value, magic("local"), local.get(), false);
  Zv_JsAPI_DefineValue(this_value, magic("adjusted"), adjusted.get(), false);
  return JS_UNDEFINED;
}

// A constructor for a class that needs no properties of its own, because its accessors are all on
// the prototype.
JSValue user_activity_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// What the module offers depends on the app's API version: an app at 4.1 gets today and goals, one
// at 5.0 also the two histories, and one at 5.1 the primary goal as well.
JSValue user_activity_construct_module(JSContext* context, JSValueConst this_value, int,
                                       JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue today(context, Zv_JsAPI_ConstructHidden(magic("Today"), nullptr, 0));
  if (today.is_exception()) return today.release();
  JsValue goals(context, Zv_JsAPI_ConstructHidden(magic("Goals"), nullptr, 0));
  if (goals.is_exception()) return goals.release();
  Zv_JsAPI_DefineValue(this_value, magic("today"), today.get(), false);
  Zv_JsAPI_DefineValue(this_value, magic("goals"), goals.get(), false);
  // Must stay in step with the same version test in Init. The query functions construct
  // ActivityHistoryRecord, which is defined only when that test passes.
  if (user_activity_api_at_least(5, 0)) {
    JsValue minutes(context, history(context, kzv_js_minute_history_max, &query_minutes));
    if (minutes.is_exception()) return minutes.release();
    JsValue days(context, history(context, kzv_js_day_history_max, &query_days));
    if (days.is_exception()) return days.release();
    Zv_JsAPI_DefineValue(this_value, magic("minuteHistory"), minutes.get(), false);
    Zv_JsAPI_DefineValue(this_value, magic("dayHistory"), days.get(), false);
  }
  if (user_activity_api_at_least(5, 1)) {
    Zv_JsAPI_DefineAccessor(this_value, magic("primaryGoal"), &primary_goal, nullptr);
  }
  return JS_UNDEFINED;
}

// A property name, as its magic-string number, with the function that answers it.
struct Accessor {
  uint16_t name;
  JSCFunction* getter;
};

// The null setter leaves the properties without a way to write them.
void define_accessors(JSValueConst prototype, std::initializer_list<Accessor> accessors) {
  for (const Accessor& accessor : accessors) {
    Zv_JsAPI_DefineAccessor(prototype, accessor.name, accessor.getter, nullptr);
  }
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_UserActivity_Init(uint32_t) {
  auto* slot =
      static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_user_activity, sizeof(JSValue)));
  // Without a slot nothing is defined or registered, and the other entries find a null slot
  // pointer.
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue module_prototype(context, Zv_JsAPI_DefineHiddenClass(magic("UserActivityModule"),
                                                               &user_activity_construct_module));
  JsValue today(context, Zv_JsAPI_DefineHiddenClass(magic("Today"), &construct_today));
  JsValue activity(context, Zv_JsAPI_DefineHiddenClass(magic("Activity"), &construct_activity));
  // A class that could not be defined gives no object; its accessors are skipped and the rest of
  // the setup goes on.
  if (JS_IsObject(activity.get())) {
    define_accessors(activity.get(),
                     {{magic("steps"), &today_figure<Figure::Steps>},
                      {magic("distance"), &today_figure<Figure::Distance>},
                      {magic("calories"), &today_figure<Figure::Calories>},
                      {magic("elevationGain"), &today_figure<Figure::ElevationGain>},
                      {magic("activeMinutes"), &today_figure<Figure::ActiveMinutes>}});
  }
  JsValue goals(context, Zv_JsAPI_DefineHiddenClass(magic("Goals"), &user_activity_nothing));
  if (JS_IsObject(goals.get())) {
    // Goals inherits from the events prototype because OnGoalReached fires "reachgoal" on the
    // goals object.
    JsValue events(context, Zv_JsAPI_Events_GetPrototype());
    Zv_JsAPI_SetPrototype(goals.get(), events.get());
    define_accessors(goals.get(),
                     {{magic("steps"), &goal_figure<Figure::Steps>},
                      {magic("distance"), &goal_figure<Figure::Distance>},
                      {magic("calories"), &goal_figure<Figure::Calories>},
                      {magic("elevationGain"), &goal_figure<Figure::ElevationGain>},
                      {magic("activeMinutes"), &goal_figure<Figure::ActiveMinutes>}});
  }
  if (user_activity_api_at_least(5, 0)) {
    JsValue record(context,
                   Zv_JsAPI_DefineHiddenClass(magic("ActivityHistoryRecord"), &construct_record));
    if (JS_IsObject(record.get())) {
      using R = ZvJsActivityHistoryRecord;
      define_accessors(
          record.get(),
          {{magic("steps"), &record_field<&R::steps>},
           {magic("distance"), &record_field<&R::distance>},
           {magic("calories"), &record_field<&R::calories>},
           {magic("floors"), &record_field<&R::floors>},
           {magic("averageHeartRate"), &record_field<&R::average_heart_rate>},
           {magic("restingHeartRate"), &record_field<&R::resting_heart_rate>}});
    }
  }
  Port& port = Port::the();
  if (ZvBramoportContext* record = port.record(); record != nullptr) {
    // The notices go to the app's own queue. The client id is kept in the port's record, because
    // Deinit needs it to unregister.
    record->goals_client = Zvsys_Goals_Register(port.app_queue(), all_goals);
  }
}

// Builds the module at the first call and returns the same object afterwards. A missing permission
// is only reported, on each call, and does not stop the load. If the construction fails the slot
// stays undefined, so the next call tries again.
JSValue Zv_JsApi_UserActivity_Get(uint32_t) {
  JSValue* slot = module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (!permitted()) Zv_JsAPI_NoPermission("user activity");
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("UserActivityModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // The slot keeps its own reference and the caller gets a second one to free.
  return JS_DupValue(api_context(), *slot);
}

void Zv_JsApi_UserActivity_Deinit(uint32_t) {
  if (ZvBramoportContext* record = Port::the().record();
      record != nullptr && record->goals_client > 0) {
    (void)Zvsys_Goals_Unregister(record->goals_client);
    // Set back to 0, which counts as "not registered" above, so that a second call does not
    // unregister the client again.
    record->goals_client = 0;
  }
  JSValue* slot = module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    // The value's reference has to go before the slot's memory does; afterwards nothing would
    // point to the module object any more.
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_user_activity);
}

// Does nothing until the app has required the module. The goals object and its onreachgoal
// property are looked up at each notice, so a handler set or replaced later is the one that runs.
void Zv_JsAPI_UserActivity_OnGoalReached() {
  JSValue* slot = module_slot();
  if (slot == nullptr || JS_IsUndefined(*slot)) return;
  JSContext* context = api_context();
  JsValue goals(context, Zv_JsAPI_GetProp(*slot, magic("goals")));
  if (!JS_IsObject(goals.get())) return;
  JsValue handler(context, Zv_JsAPI_GetProp(goals.get(), magic("onreachgoal")));
  // The handler property runs first, with the goals object as this, and then the event is fired.
  // Without a handler function the event is still fired.
  if (JS_IsFunction(context, handler.get())) {
    JSValueConst args[] = {JS_UNDEFINED};
    Zv_JsAPI_CallAndRelease(handler.get(), goals.get(), args, 1);
  }
  Zv_JsAPI_Events_Fire(goals.get(), magic("reachgoal"), JS_UNDEFINED);
}
