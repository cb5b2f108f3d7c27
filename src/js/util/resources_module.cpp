// The resources module of apps below API 6.0.0: `getResource` ("text", name, options) looks the
// name up in the app's own translation table and, when the options carry an
// `interpolationContext`, fills the text's "{key}" places from it as `interpolateTemplate`
// does. Any other type, and a name the table does not hold, give null.

#include <cstdint>
#include <cstring>
#include <string>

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

constexpr uint32_t type_size = 5;

JSValue* resources_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_resources));
}

// The text filled from the context: an array gives its elements in order, anything else is
// the one value object.
JSValue interpolated(JSContext* context, const std::string& text, JSValueConst values) {
  const char* chars = text.data();
  const size_t length = text.size();
  if (!JS_IsArray(context, values)) return Zv_JsApi_Util_Interpolate(chars, length, &values, 1);
  uint32_t count = 0;
  JSValue* elements = Zv_JsAPI_ArrayToValues(values, &count);
  JSValue result = Zv_JsApi_Util_Interpolate(chars, length, elements, static_cast<int>(count));
  Zv_JsAPI_FreeValues(elements, count);
  return result;
}

JSValue get_resource(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  char type[type_size + 1] = {};
  char* name = nullptr;
  JSValue options = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{type, kzv_js_arg_text_buffer, 0, type_size, nullptr},
                               {&name, kzv_js_arg_text, 0, 0, nullptr},
                               {&options, kzv_js_arg_any, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 3, false); JS_IsException(error)) {
    Zv_Bramoport_Free(name);
    return error;
  }
  const char* text = std::strcmp(type, "text") == 0 ? Zv_Bramoport_I18n_GetText(name) : nullptr;
  Zv_Bramoport_Free(name);
  if (text == nullptr) return JS_NULL;
  // The table's text is copied before any script runs: a getter of the options could change
  // the language, which reloads the table.
  const std::string kept = text;
  if (argc >= 3 && JS_IsObject(options)) {
    JsValue values(context, JS_GetPropertyStr(context, options, "interpolationContext"));
    if (values.is_exception()) return values.release();
    if (!JS_IsUndefined(values.get())) return interpolated(context, kept, values.get());
  }
  return JS_NewStringLen(context, kept.data(), kept.size());
}

JSValue resources_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Resources_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_resources, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JsValue prototype(api_context(),
                    Zv_JsAPI_DefineHiddenClass(magic("ResourcesModule"), &resources_nothing));
  if (JS_IsObject(prototype.get())) {
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("getResource"), &get_resource);
  }
}

JSValue Zv_JsApi_Resources_Get(uint32_t) {
  JSValue* slot = resources_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("ResourcesModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  return JS_DupValue(api_context(), *slot);
}

void Zv_JsApi_Resources_Deinit(uint32_t) {
  JSValue* slot = resources_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_resources);
}
