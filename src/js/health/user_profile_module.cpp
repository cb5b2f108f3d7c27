// The user-profile module: the wearer's age, height, weight, gender, basal metabolic rate,
// resting heart rate and strides as the profile service has them, and the heart-rate zone of
// a rate. Values the service does not have read undefined, and so does everything for an
// app without the access_user_profile permission (the module still loads, with a console
// error).

#include <cstdint>

#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/health/health_entries.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_user.h"

namespace zv::js {

namespace {

// Presents the profile service's values as a JavaScript object: the module holds a User, and the
// User holds a Stride. Init defines the three classes and puts the getters on their prototypes,
// and the first Get constructs the module, whose constructor makes the User, which in turn makes
// the Stride. The objects carry no profile data; an accessor checks the permission and asks the
// service each time it is read. The module object is the only shared state and stays in its slot
// from the first Get to Deinit.
constexpr uint32_t permission_user_profile = 1;

// Gives the place of the cached module object. The value there is undefined until Get has built
// it.
JSValue* user_profile_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_user_profile));
}

bool user_profile_permitted() { return Zv_Bramoport_HasPermission(permission_user_profile); }

// A length or weight in thousandths or tenths of its unit.
template <typename T, bool (*Source)(T*), int Divisor>
JSValue scaled(JSContext* context, JSValueConst, int, JSValueConst*) {
  // The permission comes first in the test, so without it the service is not asked. Converting to
  // double before the division keeps the fraction: a height of 1755 with divisor 1000 gives 1.755,
  // and a weight of 705 with divisor 10 gives 70.5.
  T raw = 0;
  if (!user_profile_permitted() || !Source(&raw)) return JS_UNDEFINED;
  return JS_NewFloat64(context, static_cast<double>(raw) / Divisor);
}

// For values passed on unscaled. T has to be the type the source function writes through its
// pointer.
template <typename T, bool (*Source)(T*)>
JSValue user_profile_whole(JSContext* context, JSValueConst, int, JSValueConst*) {
  T raw = 0;
  if (!user_profile_permitted() || !Source(&raw)) return JS_UNDEFINED;
  return JS_NewUint32(context, raw);
}

JSValue gender(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint32_t code = 0;
  if (!user_profile_permitted() || !Zv_Bramoport_UserProfile_GetGender(&code)) return JS_UNDEFINED;
  // Only code 0 is "male"; each other code reads "female".
  return JS_NewString(context, code == 0 ? "male" : "female");
}

// 1/10,000 kcal per minute to whole kcal per day.
JSValue bmr(JSContext* context, JSValueConst, int, JSValueConst*) {
  uint16_t raw = 0;
  if (!user_profile_permitted() || !Zv_Bramoport_UserProfile_GetBmr(&raw)) return JS_UNDEFINED;
  // A day has 1440 minutes. Multiplying first keeps the precision: 12000 gives 17280000 / 10000 =
  // 1728, while dividing first would give 1440. The largest 16-bit value gives 94370400, which
  // fits in 32 bits.
  return JS_NewUint32(context, static_cast<uint32_t>(raw) * 1440u / 10000u);
}

// A method and not an accessor, since it needs the rate as its argument. The service sorts the
// rate into a numbered zone and this function only names it.
JSValue heart_rate_zone(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  uint8_t bpm = 0;
  const ZvJsArgSpec specs[] = {{&bpm, kzv_js_arg_uint8, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  const uint8_t code = Zv_Bramoport_HeartRate_GetZone(bpm);
  // Codes 0 and 5 have no name. The named codes start at 1, hence the "code - 1" below: code 2 is
  // "fat-burn" with the standard zones and "custom" with the wearer's own.
  if (code == 0 || code == 5) return JS_UNDEFINED;
  static constexpr const char* standard[] = {"out-of-range", "fat-burn", "cardio", "peak"};
  // With custom zones there is one range with a below and an above, so codes 3 and 4 share a name.
  // The fourth entry keeps this table as long as the standard one.
  static constexpr const char* custom[] = {"below-custom", "custom", "above-custom",
                                           "above-custom"};
  const char* name = Zv_Bramoport_UserProfile_HasCustomZones() ? custom[code - 1]
                                                                : standard[code - 1];
  return JS_NewString(context, name);
}

JSValue user_profile_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Stride has to be defined by the time this runs. If it cannot be constructed, the exception goes
// back through the module's constructor to Get.
JSValue construct_user(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue stride(context, Zv_JsAPI_ConstructHidden(magic("Stride"), nullptr, 0));
  if (stride.is_exception()) return stride.release();
  Zv_JsAPI_DefineValue(this_value, magic("stride"), stride.get(), false);
  return JS_UNDEFINED;
}

JSValue user_profile_construct_module(JSContext* context, JSValueConst this_value, int,
                                      JSValueConst*) {
  if (!JS_IsObject(this_value)) return JS_UNDEFINED;
  JsValue user(context, Zv_JsAPI_ConstructHidden(magic("User"), nullptr, 0));
  if (user.is_exception()) return user.release();
  Zv_JsAPI_DefineValue(this_value, magic("user"), user.get(), false);
  // From API 2.0 on, "default" is a second name for the same User object, not a copy.
  const ZvJsApiVersion with_default{2, 0, 0, {}};
  if (Zv_JsAPI_Version_IsSupportedByApp(&with_default)) {
    Zv_JsAPI_DefineValue(this_value, magic("default"), user.get(), false);
  }
  return JS_UNDEFINED;
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// The order of the definitions does not matter to the constructors, as none of them runs before
// Get. If the slot cannot be allocated, no class is defined.
void Zv_JsApi_UserProfile_Init(uint32_t) {
  auto* slot =
      static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_user_profile, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue module_prototype(context, Zv_JsAPI_DefineHiddenClass(magic("UserProfileModule"),
                                                               &user_profile_construct_module));
  JsValue stride(context, Zv_JsAPI_DefineHiddenClass(magic("Stride"), &user_profile_nothing));
  if (JS_IsObject(stride.get())) {
    // The stride getters share the scaling of the height: a raw 762 reads as 0.762.
    Zv_JsAPI_DefineAccessor(stride.get(), magic("walk"),
                            &scaled<uint16_t, Zv_Bramoport_UserProfile_GetStrideWalk, 1000>,
                            nullptr);
    Zv_JsAPI_DefineAccessor(stride.get(), magic("run"),
                            &scaled<uint16_t, Zv_Bramoport_UserProfile_GetStrideRun, 1000>,
                            nullptr);
  }
  JsValue user(context, Zv_JsAPI_DefineHiddenClass(magic("User"), &construct_user));
  // Only the User accessors follow, so there is nothing left to do without their prototype.
  if (!JS_IsObject(user.get())) return;
  const JSValueConst target = user.get();
  Zv_JsAPI_DefineAccessor(target, magic("age"),
                          &user_profile_whole<uint8_t, Zv_Bramoport_UserProfile_GetAge>, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("height"),
                          &scaled<uint16_t, Zv_Bramoport_UserProfile_GetHeight, 1000>, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("weight"),
                          &scaled<uint16_t, Zv_Bramoport_UserProfile_GetWeight, 10>, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("gender"), &gender, nullptr);
  Zv_JsAPI_DefineAccessor(target, magic("bmr"), &bmr, nullptr);
  Zv_JsAPI_DefineAccessor(
      target, magic("restingHeartRate"),
      &user_profile_whole<uint8_t, Zv_Bramoport_UserProfile_GetRestingHeartRate>, nullptr);
  (void)Zv_JsAPI_DefineFunction(target, magic("heartRateZone"), &heart_rate_zone);
}

// Reports a missing permission on each call but still returns the module. The object is cached
// only after a successful construction, so a failed one is tried again next time.
JSValue Zv_JsApi_UserProfile_Get(uint32_t) {
  JSValue* slot = user_profile_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (!user_profile_permitted()) Zv_JsAPI_NoPermission("user profile");
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("UserProfileModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // Adds a reference for the caller; the one in the slot is kept for later calls and freed by
  // Deinit.
  return JS_DupValue(api_context(), *slot);
}

// Copes with a module that was never required: the value is then still undefined and only the slot
// is freed. Otherwise the reference is dropped first, while the slot can still be read.
void Zv_JsApi_UserProfile_Deinit(uint32_t) {
  JSValue* slot = user_profile_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_user_profile);
}
