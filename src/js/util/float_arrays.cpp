/*
 * Creates typed arrays and methods through the engine's own API, on the context that api_context()
 * returns.
 */
#include "js/util/float_arrays.h"

#include "js/api/api_util.h"
#include "js/jcontext/js_value.h"

namespace zv::js {

// The count goes to the constructor as a JavaScript number, leaving the length check to the
// engine: -1 comes back as its RangeError. The storage belongs to the array, so `out_data` is
// usable only while the array lives.
JSValue new_float32_array(double count, float** out_data) {
  JSContext* context = api_context();
  *out_data = nullptr;
  JsValue global(context, JS_GetGlobalObject(context));
  JsValue type(context, JS_GetPropertyStr(context, global.get(), "Float32Array"));
  JsValue length(context, JS_NewFloat64(context, count));
  JSValueConst args[] = {length.get()};
  JsValue array(context, JS_CallConstructor(context, type.get(), 1, args));
  if (array.is_exception()) return array.release();
  size_t elements = 0;
  // A script can replace the global Float32Array, so the constructed object is checked before its
  // storage is used.
  if (!Zv_JsAPI_Float32ArrayData(array.get(), out_data, &elements)) {
    return JS_ThrowInternalError(context, "Float32Array unavailable");
  }
  return array.release();
}

void define_named_function(JSValueConst object, const char* name, JSCFunction* function) {
  JSContext* context = api_context();
  JSValue native = JS_NewCFunction2(context, function, name, 0, JS_CFUNC_generic, 0);
  // The define call takes over `native` even when it fails, so it is not freed here. With no
  // return value to carry an error, a failure is reported on the spot.
  if (JS_IsException(native) ||
      JS_DefinePropertyValueStr(context, object, name, native, JS_PROP_C_W_E) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
  }
}

}  // namespace zv::js
