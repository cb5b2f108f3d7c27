// The i18n module: `gettext` looks a text name up in the app's own translation table for the
// current language; a name the table does not hold comes back as it was given.

#include <cstdint>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_locale.h"
#include "js/util/util_entries.h"

namespace zv::js {

namespace {

JSValue* i18n_module_slot() { return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_i18n)); }

JSValue gettext(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  char* name = nullptr;
  const ZvJsArgSpec specs[] = {{&name, kzv_js_arg_text, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    Zv_Bramoport_Free(name);
    return error;
  }
  // The text is copied into the engine before anything can reload the table.
  const char* text = Zv_Bramoport_I18n_GetText(name);
  JSValue result = JS_NewString(context, text != nullptr ? text : name);
  Zv_Bramoport_Free(name);
  return result;
}

JSValue i18n_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_I18n_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_i18n, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JsValue prototype(api_context(), Zv_JsAPI_DefineHiddenClass(magic("i18nModule"), &i18n_nothing));
  if (JS_IsObject(prototype.get())) {
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("gettext"), &gettext);
  }
}

JSValue Zv_JsApi_I18n_Get(uint32_t) {
  JSValue* slot = i18n_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("i18nModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  return JS_DupValue(api_context(), *slot);
}

void Zv_JsApi_I18n_Deinit(uint32_t) {
  JSValue* slot = i18n_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_i18n);
}
