// The user-settings module: the user's units, pool length, locale, airplane mode, clock
// display and first day of the week, each read from its setting at every access (nothing is
// cached, so a change shows at the next read). A setting that cannot be read answers
// undefined.

#include <cstdint>
#include <initializer_list>

#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/health/health_entries.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_user.h"

namespace zv::js {

namespace {

// Shows the user's settings to an app as five section objects under one module object. Init
// defines a class for each section and puts its getters on the prototype, and the first Get
// constructs the module, whose constructor makes one object per section. The sections hold no
// values: a getter calls its settings function and converts the result to a JavaScript value. The
// module object is kept in the slot this function looks up, from the first Get until Deinit, and
// no permission is checked on the way.
JSValue* user_settings_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_user_settings));
}

// A unit code named from a table of three (a code past the table reads undefined).
template <bool (*Source)(uint8_t*), const char* Zero, const char* One, const char* Two>
JSValue unit(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint8_t code = 0;
  if (!Source(&code)) return JS_UNDEFINED;
  const char* names[] = {Zero, One, Two};
  // A setting with only two units passes a null third name, so code 2 reads undefined there. The
  // range test has to come first, as it keeps the index inside the table.
  if (code > 2 || names[code] == nullptr) return JS_UNDEFINED;
  return JS_NewString(context, names[code]);
}

// Named arrays and not literals, because a string literal cannot be a template argument, while an
// array with static storage can.
constexpr char us[] = "us";
constexpr char metric[] = "metric";
constexpr char stone[] = "stone";
constexpr char celsius[] = "C";
constexpr char fahrenheit[] = "F";

// Size is the whole buffer with the closing zero, so 6 leaves room for five characters such as
// "en-US". The source function is not told the size: whoever adds a text setting must choose a
// Size that holds the longest text the function writes.
template <size_t Size, bool (*Source)(char*)>
JSValue text(JSContext* context, JSValueConst, int, JSValueConst*) {
  // Zero-filled, so the text is terminated even where the source writes fewer characters than fit.
  char value[Size] = {};
  if (!Source(value)) return JS_UNDEFINED;
  return JS_NewString(context, value);
}

// The length is passed on as the settings function gives it, whatever distance unit the user has
// chosen.
JSValue pool_length(JSContext* context, JSValueConst, int, JSValueConst*) {
  double metres = 0;
  if (!Zv_Bramoport_Settings_GetPoolLength(&metres)) return JS_UNDEFINED;
  return JS_NewFloat64(context, metres);
}

JSValue airplane_mode(JSContext* context, JSValueConst, int, JSValueConst*) {
  bool enabled = false;
  if (!Zv_Bramoport_Settings_GetAirplaneMode(&enabled)) return JS_UNDEFINED;
  return JS_NewBool(context, enabled);
}

// The day's number reaches the app unchanged, with no name and no range check.
JSValue first_day_of_week(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint8_t day = 0;
  if (!Zv_Bramoport_Settings_GetFirstDayOfWeek(&day)) return JS_UNDEFINED;
  return JS_NewUint32(context, day);
}

// The section classes share this constructor, since their objects have nothing beyond the
// prototype's getters.
JSValue user_settings_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// The five sections: the property of the module and the class of its object.
constexpr uint16_t sections[][2] = {{magic("units"), magic("UnitSettings")},
                                    {magic("exercise"), magic("ExerciseSettings")},
                                    {magic("locale"), magic("LocaleSettings")},
                                    {magic("device"), magic("DeviceSettings")},
                                    {magic("preferences"), magic("PreferencesSettings")}};

// Each class in the sections table must have been defined by Init, and a new section needs both a
// row there and a define_section call. A section that cannot be made ends the loop with its
// exception, and Get then caches nothing.
JSValue user_settings_construct_module(JSContext* context, JSValueConst this_value, int,
                                       JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  for (const auto& section : sections) {
    JsValue made(context, Zv_JsAPI_ConstructHidden(section[1], nullptr, 0));
    if (made.is_exception()) return made.release();
    Zv_JsAPI_DefineValue(this_value, section[0], made.get(), false);
  }
  return JS_UNDEFINED;
}

// One getter of a section: the magic-string number of the property and the function that answers
// it.
struct UserSettingsAccessor {
  uint16_t name;
  JSCFunction* getter;
};

// Defines the class and fills its prototype in one step. If the definition fails, that section is
// left without getters and the others are still set up.
void define_section(uint16_t class_name, std::initializer_list<UserSettingsAccessor> accessors) {
  JsValue prototype(api_context(), Zv_JsAPI_DefineHiddenClass(class_name, &user_settings_nothing));
  if (!JS_IsObject(prototype.get())) return;
  for (const UserSettingsAccessor& accessor : accessors) {
    Zv_JsAPI_DefineAccessor(prototype.get(), accessor.name, accessor.getter, nullptr);
  }
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_UserSettings_Init(uint32_t) {
  auto* slot =
      static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_user_settings, sizeof(JSValue)));
  // With no slot there is no place for the module object, so the classes are not defined either.
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JsValue module_prototype(
      api_context(),
      Zv_JsAPI_DefineHiddenClass(magic("UserSettings"), &user_settings_construct_module));
  // Distance, speed and height follow the same setting, so one getter serves all three and they
  // cannot disagree.
  JSCFunction* distance = &unit<Zv_Bramoport_Settings_GetDistanceUnit, us, metric, nullptr>;
  // Weight and bodyWeight read one setting but name code 2 differently: a user who chose it sees
  // "metric" for weight and "stone" for bodyWeight. Codes 0 and 1 read "us" and "metric" in both.
  define_section(
      magic("UnitSettings"),
      {{magic("distance"), distance},
       {magic("speed"), distance},
       {magic("height"), distance},
       {magic("temperature"),
        &unit<Zv_Bramoport_Settings_GetTemperatureUnit, celsius, fahrenheit, nullptr>},
       {magic("weight"), &unit<Zv_Bramoport_Settings_GetWeightUnit, us, metric, metric>},
       {magic("bodyWeight"), &unit<Zv_Bramoport_Settings_GetWeightUnit, us, metric, stone>},
       {magic("volume"), &unit<Zv_Bramoport_Settings_GetVolumeUnit, us, metric, nullptr>}});
  define_section(magic("ExerciseSettings"), {{magic("poolLength"), &pool_length}});
  define_section(magic("LocaleSettings"),
                 {{magic("language"), &text<6, Zv_Bramoport_Settings_GetLocale>}});
  define_section(magic("DeviceSettings"), {{magic("airplaneModeEnabled"), &airplane_mode}});
  // The clock display gets a buffer of 4, which is three characters and the closing zero.
  define_section(magic("PreferencesSettings"),
                 {{magic("clockDisplay"), &text<4, Zv_Bramoport_Settings_GetClockDisplay>},
                  {magic("firstDayOfWeek"), &first_day_of_week}});
}

// The construction happens once, yet the app still sees changed settings, because the cached
// object holds only sections with getters. An exception is returned without being stored, which
// leaves the next call free to try again.
JSValue Zv_JsApi_UserSettings_Get(uint32_t) {
  JSValue* slot = user_settings_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("UserSettings"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // The caller receives a reference of its own, so freeing it does not affect the cached object.
  return JS_DupValue(api_context(), *slot);
}

void Zv_JsApi_UserSettings_Deinit(uint32_t) {
  JSValue* slot = user_settings_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    // Drops the slot's reference only; the object lives on while a script still holds one.
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_user_settings);
}
