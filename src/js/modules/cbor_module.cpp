// The cbor module: encode and decode between script values and CBOR bytes, and Float, which
// makes a number go out as a double even when it is whole.

#include <cstring>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_smo.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

// Turns script values into CBOR bytes and back through one module object kept in the cbor slot.
// Init allocates the slot and defines the hidden class with its functions and the nested Float
// constructor; the first Get constructs the object, later ones share it, and Deinit releases it
// before freeing the slot. During encoding, the hook finds the Float class through that same slot
// object, so Float values are recognised once Get has filled the slot.
JSValue* cbor_module_slot() { return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_cbor)); }

// Writes a Float's number as a double, whatever it is.
bool float_hook(void*, JSValueConst value, uint8_t** cursor, uint32_t* remaining,
                uint32_t* out_status) {
  // Returning false leaves out_status unwritten and the value to the encoder's ordinary handling;
  // true means the number has been handled here.
  if (!JS_IsObject(value)) return false;
  JSValue* slot = cbor_module_slot();
  if (slot == nullptr || JS_IsUndefined(*slot)) return false;
  JSContext* context = api_context();
  JsValue float_class(context, Zv_JsAPI_GetProp(*slot, magic("Float")));
  if (!JS_IsFunction(context, float_class.get()) ||
      !Zv_JsAPI_InstanceOf(value, float_class.get())) {
    return false;
  }
  JsValue number(context, Zv_JsAPI_GetProp(value, magic("value")));
  double as_double = 0;
  // A `value` that is not a number leaves as_double at 0, so 0.0 is written instead of failing the
  // encoding.
  if (JS_IsNumber(number.get())) (void)JS_ToFloat64(context, &as_double, number.get());
  *out_status = Zv_Smo_Serialize_CBOR_Double(cursor, remaining, as_double);
  return true;
}

JSValue encode(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  JSValue value = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&value, kzv_js_arg_any, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  JSValue error = JS_UNDEFINED;
  if (!Zv_JsSmo_EncodeValue(value, &bytes, &length, &error, &float_hook, nullptr)) return error;
  JSValue result = JS_NewArrayBufferCopy(context, bytes, length);
  // The encoder's block is the caller's to free; the array buffer holds a copy, and an exception
  // from making that copy is returned after the free as well.
  Zv_Bramoport_Free(bytes);
  return result;
}

JSValue cbor_decode(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  JSValue value = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&value, kzv_js_arg_any, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  JSValue error = JS_UNDEFINED;
  if (!Zv_JsAPI_GetBufferData(value, &data, &length, &error)) return error;
  // The decoder takes a 32-bit length; without this check a buffer of 4294967297 bytes would be
  // cast to 1 and decoded as a single byte.
  if (length > UINT32_MAX) return Zv_JsAPI_Error(kzv_js_error, "Failed to decode CBOR object");
  JSValue decoded = JS_UNDEFINED;
  if (Zv_JsSmo_DecodeBuffer(Zv_JContext_GetSmoHooks(), data, static_cast<uint32_t>(length),
                            &decoded) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Failed to decode CBOR object");
  }
  return decoded;
}

JSValue float_constructor(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  double number = 0;
  const ZvJsArgSpec specs[] = {{&number, kzv_js_arg_double, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  // Called without an object as `this`, the constructor stores nothing and still returns
  // undefined.
  if (JS_IsObject(this_value)) {
    JSContext* context = api_context();
    JsValue held(context, number_value(context, number));
    Zv_JsAPI_DefineValue(this_value, magic("value"), held.get(), true);
  }
  return JS_UNDEFINED;
}

JSValue cbor_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Cbor_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_cbor, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  // Get constructs from the class registered here, under the same magic string.
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("CborModule"), &cbor_nothing));
  if (!JS_IsObject(prototype.get())) return;
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("encode"), &encode);
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("decode"), &cbor_decode);
  JsValue float_prototype(context,
                          Zv_JsAPI_DefineClass(prototype.get(), magic("Float"), &float_constructor));
}

JSValue Zv_JsApi_Cbor_Get(uint32_t) {
  JSValue* slot = cbor_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  JSContext* context = api_context();
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("CborModule"), nullptr, 0);
    // On failure the slot stays undefined, so the next Get tries again.
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // The caller receives its own reference; the slot keeps one until Deinit.
  return JS_DupValue(context, *slot);
}

void Zv_JsApi_Cbor_Deinit(uint32_t) {
  JSValue* slot = cbor_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_cbor);
}
