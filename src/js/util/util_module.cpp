// The util module: `interpolateTemplate` (template, value objects...), which fills "{key}"
// from the first value object that has the key with a value other than undefined.

#include <string>
#include <string_view>

#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/util/template_text.h"
#include "js/util/util_entries.h"

namespace zv::js {

namespace {

JSValue* util_module_slot() { return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_util)); }

// Reaches util_lookup through the void* of interpolate_template and lives on the stack of
// Zv_JsApi_Util_Interpolate for one call.
struct Values {
  JSContext* context;
  const JSValueConst* objects;
  int count;
  // The first engine error met (a throwing getter or toString); it ends the call.
  bool failed;
};

// A value as text; false when its conversion threw.
bool append_text(JSContext* context, JSValueConst value, std::string* out) {
  // The length is kept so that text with a NUL character inside is appended whole.
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, value);
  if (text == nullptr) return false;
  out->append(text, length);
  JS_FreeCString(context, text);
  return true;
}

// Objects are tried in argument order: with { a: undefined } and { a: 5 }, "{a}" becomes 5. null
// counts as a value and gives the text null.
bool util_lookup(void* data, std::string_view key, std::string* out) {
  auto* values = static_cast<Values*>(data);
  // interpolate_template ignores the result and goes on to the next key, so after an error this
  // keeps later getters from running.
  if (values->failed) return false;
  JSContext* context = values->context;
  const JSAtom atom = JS_NewAtomLen(context, key.data(), key.size());
  if (atom == JS_ATOM_NULL) {
    values->failed = true;
    return false;
  }
  bool found = false;
  for (int i = 0; i < values->count && !found && !values->failed; ++i) {
    const JSValueConst object = values->objects[i];
    if (!JS_IsObject(object)) continue;
    // A negative answer means the check itself threw; 0 moves on to the next object. Inherited
    // properties count as well.
    const int has = JS_HasProperty(context, object, atom);
    if (has < 0) values->failed = true;
    if (has <= 0) continue;
    JsValue value(context, JS_GetProperty(context, object, atom));
    if (value.is_exception()) {
      values->failed = true;
    } else if (!JS_IsUndefined(value.get())) {
      found = true;
      if (!append_text(context, value.get(), out)) values->failed = true;
    }
  }
  // The loop has no return in it, so the atom is released after an error too.
  JS_FreeAtom(context, atom);
  return found && !values->failed;
}

JSValue interpolate(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 2) return Zv_JsAPI_ErrorNotEnoughArguments();
  if (!JS_IsString(argv[0])) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 0u,
                          "Expected string for template");
  }
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, argv[0]);
  if (text == nullptr) return JS_EXCEPTION;
  // text must stay valid until the result is built, because the scan works on a view of it.
  JSValue result = Zv_JsApi_Util_Interpolate(text, length, argv + 1, argc - 1);
  JS_FreeCString(context, text);
  return result;
}

JSValue util_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Util_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_util, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JsValue prototype(api_context(), Zv_JsAPI_DefineHiddenClass(magic("UtilModule"), &util_nothing));
  if (!JS_IsObject(prototype.get())) return;
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("interpolateTemplate"), &interpolate);
}

JSValue Zv_JsApi_Util_Interpolate(const char* text, size_t length, const JSValueConst* values,
                                  int count) {
  JSContext* context = api_context();
  Values lookups{context, values, count, false};
  const std::string result =
      interpolate_template(std::string_view(text, length), &util_lookup, &lookups);
  // The partly filled text is dropped, and the engine's pending exception goes on to the caller.
  if (lookups.failed) return JS_EXCEPTION;
  return JS_NewStringLen(context, result.data(), result.size());
}

// The object is built on the first call and kept in the slot. A failed construction is not stored,
// so the next call tries again.
JSValue Zv_JsApi_Util_Get(uint32_t) {
  JSValue* slot = util_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("UtilModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  return JS_DupValue(api_context(), *slot);
}

// The slot's reference is released first; undefined means Get has built no object.
void Zv_JsApi_Util_Deinit(uint32_t) {
  JSValue* slot = util_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_util);
}
