/*
 * Converts script values to plain C data and back, and builds properties, classes, promises,
 * native objects and errors on QuickJS. Work runs in the context that the port reports as current,
 * and names travel as magic-string ids turned into atoms. Class definitions route construction
 * through one trampoline, which finds the native constructor in ApiCore by index. Temporaries sit
 * in JsValue, which frees them on early returns, and release() hands a reference on. Failures take
 * one of three ways: dropped with a plain fallback result, reported through
 * Zv_JsAPI_ReportIfError, or left pending as JS_EXCEPTION for the caller.
 */
#include "js/api/api_util.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "js/api/api_core.h"
#include "js/api/api_slots.h"
#include "js/api/magic_strings.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/error_positions.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/support/text_cut.h"

namespace zv::js {

JSContext* api_context() { return jerry_port_get_current_context(); }

namespace {

// Counts the terminator too, so a formatted message holds at most 99 bytes of text.
constexpr size_t error_text_bytes = 100;

// Drops a pending exception that a helper does not hand on (a conversion's).
void api_util_drop_exception(JSContext* context) {
  // JS_GetException both clears the pending slot and gives its reference to the caller. The
  // wrapper frees that reference at the end of the scope. Without this step the old error would
  // stay pending and could be taken for the failure of a later call.
  JsValue dropped(context, JS_GetException(context));
}

// A value's text as UTF-8, or empty when the conversion throws (the exception is dropped).
class ValueText {
 public:
  // Converting an object may run its script-defined toString, so this can execute script code and
  // can throw. The length is kept beside the pointer because a script string may contain zero
  // bytes.
  ValueText(JSContext* context, JSValueConst value) : m_context(context) {
    if (context == nullptr) return;
    m_text = JS_ToCStringLen(context, &m_length, value);
    if (m_text == nullptr) {
      m_length = 0;
      api_util_drop_exception(context);
    }
  }
  ~ValueText() {
    if (m_text != nullptr) JS_FreeCString(m_context, m_text);
  }
  // The destructor frees the engine's string, so a copy would free it twice.
  ValueText(const ValueText&) = delete;
  ValueText& operator=(const ValueText&) = delete;

  bool ok() const { return m_text != nullptr; }
  std::string_view view() const { return m_text != nullptr ? std::string_view(m_text, m_length) : std::string_view(); }

 private:
  JSContext* m_context;
  const char* m_text = nullptr;
  size_t m_length = 0;
};

// A string parsed with an automatic base; `refuse_minus`: a '-' anywhere gives 0.
uint32_t parse_loose(JSContext* context, JSValueConst value, bool refuse_minus) {
  // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "12abc" gives 12, as
  // strtoull stops at the first character it can't use. With `refuse_minus`, "5-3" gives 0 instead
  // of 5.
  const ValueText text(context, value);
  if (!text.ok()) return 0;
  const std::string digits(text.view());
  if (refuse_minus && digits.find('-') != std::string::npos) return 0;
  const unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, 0);
  // A negative text counts down from 2^32 (as a 32-bit conversion does); a large one stops at
  // the largest value.
  const size_t first = digits.find_first_not_of(" \t\n\v\f\r");
  // strtoull negates in its own wider type, so "-1" comes back as all ones, and keeping the low 32
  // bits gives 4294967295. This test must come before the saturating return below, which would
  // turn "-2" into 4294967295 instead of 4294967294.
  if (first != std::string::npos && digits[first] == '-') return static_cast<uint32_t>(parsed);
  return parsed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(parsed);
}

JsValue global_object(JSContext* context) { return JsValue(context, JS_GetGlobalObject(context)); }

// The object, or the global object for undefined (a new reference).
JsValue target_object(JSContext* context, JSValueConst object) {
  // Undefined is the API's way to say "the global object". Both paths yield an owned reference, so
  // the caller's JsValue can free it without knowing which was taken.
  if (JS_IsUndefined(object)) return global_object(context);
  return JsValue(context, JS_DupValue(context, object));
}

bool has_own(JSContext* context, JSValueConst object, JSAtom atom) {
  // With a null descriptor the engine only tests for presence: 1, 0, or negative when it threw,
  // which a proxy can cause. A throw is dropped and counts as "not there". Inherited properties
  // don't count.
  const int found = JS_GetOwnProperty(context, nullptr, object, atom);
  if (found < 0) api_util_drop_exception(context);
  return found > 0;
}

// The wrapper of every native constructor: with `new` it makes the object of the class (its
// prototype from new.target) and hands it to the constructor as `this`.
JSValue construct_trampoline(JSContext* context, JSValueConst new_target, int argc,
                             JSValueConst* argv, int index) {
  // `index` is the function's magic number, set in define_class_on. An index is used because the
  // magic field is a small integer and can't hold a function pointer.
  JSCFunction* constructor = ApiCore::the().constructor(index);
  if (constructor == nullptr) return JS_UNDEFINED;
  if (JS_IsUndefined(new_target)) return constructor(context, JS_UNDEFINED, argc, argv);
  // Read from new.target and not from the constructor itself, so that a script class extending a
  // native one gets instances with its own prototype. The read can run a getter and therefore
  // throw.
  JsValue prototype(context, JS_GetProperty(context, new_target, magic_atom(magic("prototype"))));
  if (prototype.is_exception()) return prototype.release();
  // A script may have replaced `prototype` with a primitive; the instance then falls back to an
  // ordinary object.
  JsValue object(context, JS_IsObject(prototype.get())
                              ? JS_NewObjectProto(context, prototype.get())
                              : JS_NewObject(context));
  if (object.is_exception()) return object.release();
  JsValue result(context, constructor(context, object.get(), argc, argv));
  // Follows the rule of script constructors: an object returned by the constructor replaces the
  // new one, while undefined or a primitive such as 5 is discarded and the prepared object is the
  // result.
  if (result.is_exception() || JS_IsObject(result.get())) return result.release();
  return object.release();
}

JsValue new_native_function(JSContext* context, uint16_t id, JSCFunction* function, int length) {
  // The id's text becomes the function's `name`, and `length` is the argument count that scripts
  // read from it.
  return JsValue(context, JS_NewCFunction2(context, function, Zv_JsAPI_MagicString_GetText(id),
                                           length, JS_CFUNC_generic, 0));
}

JsValue class_namespace(JSContext* context) {
  // The namespace value is borrowed, so it is duplicated before a JsValue may own it. An empty
  // JsValue tells the callers that there is no namespace, and they return undefined.
  const JSValueConst space = Zv_JsAPI_GetClassNamespace();
  if (!ZV_PORT_ASSERT(JS_IsObject(space))) return JsValue();
  return JsValue(context, JS_DupValue(context, space));
}

// Builds the class in two stages: find or make the constructor, then link a fresh prototype to it
// in both directions. Calling it again for the same id keeps the first constructor and ignores the
// new `constructor` argument, yet replaces the prototype. Objects made before that keep the old
// prototype and don't see methods added to the new one.
JsValue define_class_on(JSContext* context, JSValueConst object, uint16_t id,
                        JSCFunction* constructor) {
  const JSAtom atom = magic_atom(id);
  if (atom == JS_ATOM_NULL) return JsValue();
  JsValue function;
  // Only an own property counts, so a name inherited from Object.prototype is not mistaken for an
  // existing class. An own property that is no function is replaced below.
  if (has_own(context, object, atom)) {
    function = JsValue(context, JS_GetProperty(context, object, atom));
  }
  if (!JS_IsFunction(context, function.get())) {
    // The union converts the trampoline's magic-taking signature to the generic pointer that
    // JS_NewCFunction2 expects. The constructor_or_func kind allows calls with and without `new`;
    // without it, new_target arrives as undefined.
    JSCFunctionType wrapped{};
    wrapped.constructor_magic = construct_trampoline;
    function = JsValue(context, JS_NewCFunction2(context, wrapped.generic,
                                                 Zv_JsAPI_MagicString_GetText(id), 0,
                                                 JS_CFUNC_constructor_or_func_magic,
                                                 ApiCore::the().constructor_index(constructor)));
    // JS_DefinePropertyValue consumes the value it is given even when it fails. Passing a
    // duplicate keeps `function` valid for the prototype links below.
    if (function.is_exception() ||
        JS_DefinePropertyValue(context, object, atom, JS_DupValue(context, function.get()),
                               JS_PROP_C_W_E) < 0) {
      (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
      return JsValue();
    }
  }
  // Neither link is enumerable, so for-in over an instance does not list `constructor`. The
  // `prototype` property stays writable, which is what lets a repeated definition replace it.
  JsValue prototype(context, JS_NewObject(context));
  if (prototype.is_exception() ||
      JS_DefinePropertyValue(context, prototype.get(), magic_atom(magic("constructor")),
                             JS_DupValue(context, function.get()),
                             JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0 ||
      JS_DefinePropertyValue(context, function.get(), magic_atom(magic("prototype")),
                             JS_DupValue(context, prototype.get()), JS_PROP_WRITABLE) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return JsValue();
  }
  return prototype;
}

JSValue construct_from(JSContext* context, JSValueConst holder, uint16_t id, JSValueConst* args,
                       int count) {
  // A missing class reads as undefined, and constructing undefined throws a TypeError. The error
  // is left pending for the caller and is not reported here.
  JsValue constructor(context, Zv_JsAPI_GetProp(holder, id));
  return JS_CallConstructor(context, constructor.get(), count, args);
}

}  // namespace

}  // namespace zv::js

using zv::js::api_context;
using zv::js::JsValue;
using zv::js::magic;
using zv::js::magic_atom;

// Values ------------------------------------------------------------------------------------

uint32_t Zv_JsAPI_ToUint32Loose(JSValueConst value) {
  JSContext* context = api_context();
  // Numbers wrap while strings saturate: the number 5000000000 gives 705032704, but the string
  // "5000000000" gives 4294967295. The number -1 gives 4294967295.
  if (JS_IsNumber(value)) {
    uint32_t number = 0;
    // ToUint32: truncated toward zero, taken modulo 2^32 (NaN and infinities give 0).
    if (JS_ToUint32(context, &number, value) < 0) return 0;
    return number;
  }
  if (JS_IsString(value)) return zv::js::parse_loose(context, value, false);
  return 0;
}

uint32_t Zv_JsAPI_ToDelay(JSValueConst value) {
  JSContext* context = api_context();
  if (JS_IsNumber(value)) {
    double number = 0;
    // The negated comparison also catches NaN, for which `number <= 0` would be false. A fraction
    // such as 0.5 passes the test and truncates to 0.
    if (JS_ToFloat64(context, &number, value) < 0 || !(number > 0)) return 0;
    // The limit is tested before the cast because converting a double outside the target range is
    // undefined behaviour in C++. Infinity ends up here as the largest value.
    return number >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(number);
  }
  // Refusing '-' keeps a text like "-1" from wrapping round to the longest possible delay.
  if (JS_IsString(value)) return zv::js::parse_loose(context, value, true);
  return 0;
}

int32_t Zv_JsAPI_ToInt(JSValueConst value) {
  double number = 0;
  if (!JS_IsNumber(value) || JS_ToFloat64(api_context(), &number, value) < 0 ||
      std::isnan(number)) {
    return 0;
  }
  // 2.5 becomes 3 and -2.5 becomes -3, unlike script's Math.round, which gives -2 for the latter.
  // The range tests that follow must precede the cast, which is undefined for values that don't
  // fit.
  const double rounded = std::round(number);  // halves away from zero
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

char* Zv_JsAPI_StringDup(JSValueConst value, JSValue* out_error) {
  JSContext* context = api_context();
  // No error is set here, so a null result with `out_error` untouched means "not a string", while
  // a null result with it set means that the copy failed.
  if (!JS_IsString(value) || context == nullptr) return nullptr;
  const zv::js::ValueText text(context, value);
  // One extra byte for the terminator, so an empty string still gets an allocation and is told
  // apart from a failure.
  char* copy = text.ok() ? static_cast<char*>(Zv_Bramoport_Malloc(text.view().size() + 1))
                         : nullptr;
  if (copy == nullptr) {
    if (out_error != nullptr) *out_error = Zv_JsAPI_ErrorOutOfMemory("string copy");
    return nullptr;
  }
  std::memcpy(copy, text.view().data(), text.view().size());
  copy[text.view().size()] = '\0';
  return copy;
}

size_t Zv_JsAPI_ToStringBuffer(JSValueConst value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Clearing first means that a failed conversion or a text that is too long leaves an empty
  // string, not old contents. Nothing is cut: "abcd" fits a size of 5, while a size of 4 gives 0
  // and an empty buffer.
  std::memset(buffer, 0, size);
  const zv::js::ValueText text(api_context(), value);
  if (!text.ok() || text.view().size() + 1 > size) return 0;
  std::memcpy(buffer, text.view().data(), text.view().size());
  return text.view().size();
}

size_t Zv_JsAPI_ToStringTruncated(JSValueConst value, char* buffer, size_t size, bool ellipsis) {
  if (buffer == nullptr || size == 0) return 0;
  const zv::js::ValueText text(api_context(), value);
  const std::string_view view = text.view();
  size_t kept = view.size();
  const char* tail = "";
  // Equal counts as too long because the terminator needs a byte. With size 8 and "abcdefghij",
  // the ellipsis form keeps 4 bytes, adds 3 dots and returns 7; the plain form keeps 7 bytes.
  if (view.size() >= size) {
    if (ellipsis && size >= 4) {
      kept = zv::js::utf8_prefix_length(view, size - 4);
      tail = "...";
    } else if (ellipsis) {
      // Three dots and a terminator need 4 bytes, so a smaller buffer gets an empty string.
      kept = 0;
    } else {
      kept = zv::js::utf8_prefix_length(view, size - 1);
    }
  }
  std::memcpy(buffer, view.data(), kept);
  const size_t tail_length = std::strlen(tail);
  // Copies the tail together with its terminator, so the buffer is terminated also when the tail
  // is empty.
  std::memcpy(buffer + kept, tail, tail_length + 1);
  return kept + tail_length;
}

JSValue* Zv_JsAPI_ArrayToValues(JSValueConst array, uint32_t* out_count) {
  JSContext* context = api_context();
  // Set before the first early return, so a null result always comes with a count of 0.
  if (out_count != nullptr) *out_count = 0;
  if (context == nullptr || JS_IsArray(context, array) <= 0) return nullptr;
  JsValue length_value(context, JS_GetProperty(context, array, magic_atom(magic("length"))));
  uint32_t length = 0;
  if (JS_ToUint32(context, &length, length_value.get()) < 0 || length == 0) return nullptr;
  auto* values = static_cast<JSValue*>(Zv_Bramoport_Malloc(sizeof(JSValue) * length));
  if (values == nullptr) return nullptr;
  for (uint32_t i = 0; i < length; ++i) {
    values[i] = JS_GetPropertyUint32(context, array, i);
    // An element whose getter throws becomes undefined, so the array keeps its length and indexes
    // and Zv_JsAPI_FreeValues can release each slot.
    if (JS_IsException(values[i])) {
      zv::js::api_util_drop_exception(context);
      values[i] = JS_UNDEFINED;
    }
  }
  if (out_count != nullptr) *out_count = length;
  return values;
}

void Zv_JsAPI_FreeValues(JSValue* values, uint32_t count) {
  if (values == nullptr) return;
  JSContext* context = api_context();
  // `count` must be the one that Zv_JsAPI_ArrayToValues gave: a smaller one leaks references, a
  // larger one reads past the array.
  for (uint32_t i = 0; i < count; ++i) JS_FreeValue(context, values[i]);
  Zv_Bramoport_Free(values);
}

JSValue Zv_JsAPI_CreateDate(const struct tm* time) {
  JSContext* context = api_context();
  // Looked up on the global object at each call, so a script that replaces `Date` changes what is
  // made here.
  JsValue date_class(context, Zv_JsAPI_GetProp(JS_UNDEFINED, magic("Date")));
  if (!JS_IsFunction(context, date_class.get())) return JS_UNDEFINED;
  if (time == nullptr) return JS_CallConstructor(context, date_class.get(), 0, nullptr);
  // Script years are full while tm_year counts from 1900, so 124 becomes 2024. Months start at 0
  // on both sides and pass unchanged. The arguments are plain integers that hold no reference, so
  // none is freed.
  JSValueConst args[] = {JS_NewInt32(context, time->tm_year + 1900),
                         JS_NewInt32(context, time->tm_mon), JS_NewInt32(context, time->tm_mday),
                         JS_NewInt32(context, time->tm_hour), JS_NewInt32(context, time->tm_min),
                         JS_NewInt32(context, time->tm_sec)};
  return JS_CallConstructor(context, date_class.get(), 6, args);
}

namespace {

JSValue call_json(uint16_t method, JSValueConst value) {
  JSContext* context = api_context();
  JsValue json(context, Zv_JsAPI_GetProp(JS_UNDEFINED, magic("JSON")));
  JsValue function(context, Zv_JsAPI_GetProp(json.get(), method));
  JSValueConst args[] = {value};
  // What the JSON method throws, such as a SyntaxError for bad text, stays pending and
  // JS_EXCEPTION is returned; the caller must hand it on or report it.
  return JS_Call(context, function.get(), json.get(), 1, args);
}

}  // namespace

JSValue Zv_JsAPI_JsonParse(JSValueConst value) { return call_json(magic("parse"), value); }

JSValue Zv_JsAPI_JsonStringify(JSValueConst value) {
  return call_json(magic("stringify"), value);
}

bool Zv_JsAPI_InstanceOf(JSValueConst value, JSValueConst constructor) {
  JSContext* context = api_context();
  // The test itself can throw, for example when `constructor` is not callable; that counts as "no
  // instance".
  const int result = JS_IsInstanceOf(context, value, constructor);
  if (result < 0) zv::js::api_util_drop_exception(context);
  return result > 0;
}

bool Zv_JsAPI_ArraySplice(JSValueConst array, uint32_t index, uint32_t count) {
  JSContext* context = api_context();
  if (!JS_IsObject(array)) return false;
  // Uses the `splice` that the object itself offers, so a script's override takes effect, and an
  // object without one makes the call throw and gives false. The array of removed elements is
  // freed with `result`.
  JsValue splice(context, JS_GetProperty(context, array, magic_atom(magic("splice"))));
  JSValueConst args[] = {JS_NewUint32(context, index), JS_NewUint32(context, count)};
  JsValue result(context, JS_Call(context, splice.get(), array, 2, args));
  if (result.is_exception()) {
    zv::js::api_util_drop_exception(context);
    return false;
  }
  return true;
}

bool Zv_JsAPI_GetBufferData(JSValueConst value, uint8_t** out_data, size_t* out_length,
                            JSValue* out_error) {
  uint8_t* data = nullptr;
  size_t length = 0;
  // On failure `out_data` and `out_length` are left as they were, so the caller must check the
  // result before reading them.
  if (zv_qjs_buffer_bytes(value, &data, &length) == 0) {
    if (out_error != nullptr) {
      *out_error = Zv_JsAPI_Error(kzv_js_type_error, "Value is not an ArrayBuffer or ArrayBufferView");
    }
    return false;
  }
  if (out_data != nullptr) *out_data = data;
  if (out_length != nullptr) *out_length = length;
  return true;
}

uint8_t* Zv_JsAPI_TypedArrayData(JSValueConst value) {
  JSContext* context = api_context();
  size_t offset = 0;
  size_t length = 0;
  size_t element_size = 0;
  // Called only as a type check: it throws for anything but a typed array, including a bare
  // ArrayBuffer, which zv_qjs_buffer_bytes alone would accept. It returns a new reference to the
  // buffer, which the wrapper frees. The offset and lengths it fills in are not used.
  JsValue buffer(context, JS_GetTypedArrayBuffer(context, value, &offset, &length, &element_size));
  uint8_t* data = nullptr;
  size_t bytes = 0;
  if (buffer.is_exception()) zv::js::api_util_drop_exception(context);
  if (!ZV_PORT_ASSERT(!buffer.is_exception() && zv_qjs_buffer_bytes(value, &data, &bytes) != 0)) {
    return nullptr;
  }
  return data;
}

bool Zv_JsAPI_Float32ArrayData(JSValueConst value, float** out_data, size_t* out_count) {
  float* data = nullptr;
  size_t count = 0;
  const bool found = zv_qjs_float32_array(value, &data, &count) != 0;
  // Unlike Zv_JsAPI_GetBufferData, this writes the outputs on failure too, as null and 0.
  if (out_data != nullptr) *out_data = found ? data : nullptr;
  if (out_count != nullptr) *out_count = found ? count : 0;
  return found;
}

JSValue Zv_JsAPI_CreateHoldingObject(JSValueConst prototype, JSAtom key, JSValueConst held) {
  JSContext* context = api_context();
  JSValue object = JS_NewObjectProto(context, prototype);
  if (JS_IsException(object)) return object;
  // Flags of 0 make the property read-only and fixed as well as hidden from enumeration. The
  // duplicate reference keeps `held` alive as long as this object lives.
  if (JS_DefinePropertyValue(context, object, key, JS_DupValue(context, held), 0) < 0) {
    JS_FreeValue(context, object);
    return JS_EXCEPTION;
  }
  return object;
}

JSValue Zv_JsAPI_CreateNativeObject(const ZvJsNativeInfo* info, JSValueConst prototype,
                                    void* native) {
  JSContext* context = api_context();
  // Each kind of native object has its own engine class, looked up by its info pointer. An id of 0
  // means that no class could be had, and is raised as out of memory.
  const JSClassID class_id = zv::js::ApiCore::the().native_class(info);
  if (context == nullptr || class_id == 0) return JS_ThrowOutOfMemory(context);
  JSValue object = JS_IsObject(prototype) ? JS_NewObjectProtoClass(context, prototype, class_id)
                                          : JS_NewObjectClass(context, static_cast<int>(class_id));
  // The pointer is attached only to an object that was really made. When JS_EXCEPTION is returned,
  // `native` still belongs to the caller, who must release it.
  if (!JS_IsException(object)) JS_SetOpaque(object, native);
  return object;
}

bool Zv_JsAPI_HasNativeInfo(JSValueConst object, void** out_native, const ZvJsNativeInfo* info) {
  const JSClassID class_id = zv_qjs_class_id(object);
  // Kinds are compared by the address of their info, so two infos with equal contents are still
  // different kinds. The check comes before JS_GetOpaque, so a pointer of another kind is never
  // handed out.
  if (class_id == 0 || info == nullptr ||
      zv::js::ApiCore::the().native_info(class_id) != info) {
    return false;
  }
  void* native = JS_GetOpaque(object, class_id);
  // An object whose pointer was cleared, or that was created with a null one, answers as if it
  // were not of this kind.
  if (native == nullptr) return false;
  if (out_native != nullptr) *out_native = native;
  return true;
}

void Zv_JsAPI_ClearNativeInfo(JSValueConst object, const ZvJsNativeInfo* info) {
  // The kind is checked first, so that a wrong `info` can't wipe the pointer of some other kind of
  // object.
  if (Zv_JsAPI_HasNativeInfo(object, nullptr, info)) JS_SetOpaque(object, nullptr);
}

// Promises ----------------------------------------------------------------------------------

JSValue Zv_JsAPI_CreatePromise() {
  JSContext* context = api_context();
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(context, functions);
  if (!JS_IsException(promise)) {
    // The resolving functions are not kept: Zv_JsAPI_SettlePromise makes a new pair from the
    // promise itself, so callers store just the promise. On failure the array holds nothing to
    // free.
    JS_FreeValue(context, functions[0]);
    JS_FreeValue(context, functions[1]);
  }
  return promise;
}

bool Zv_JsAPI_SettlePromise(JSValueConst promise, JSValueConst value, bool resolve) {
  JSContext* context = api_context();
  if (context == nullptr) return false;
  JSValue functions[2];
  const int made = zv_qjs_promise_resolvers(context, promise, functions);
  // Zero is a refusal without an error, while a negative result has left one pending, which must
  // be dropped. In both cases `functions` must not be read.
  if (made <= 0) {
    if (made < 0) zv::js::api_util_drop_exception(context);
    return false;
  }
  // Both functions are owned here although only one gets called; the wrappers free the pair on
  // each way out.
  JsValue resolver(context, functions[0]);
  JsValue rejecter(context, functions[1]);
  JSValueConst args[] = {value};
  // Through the engine context: settling queues the promise's jobs, which message 97 runs.
  JsValue result = zv::js::Engine::the().call(resolve ? resolver.get() : rejecter.get(),
                                               JS_UNDEFINED, args);
  if (result.is_exception()) {
    zv::js::api_util_drop_exception(context);
    return false;
  }
  return true;
}

bool Zv_JsAPI_ResolvePromise(JSValueConst promise, JSValueConst value) {
  return Zv_JsAPI_SettlePromise(promise, value, true);
}

bool Zv_JsAPI_RejectPromise(JSValueConst promise, JSValueConst value) {
  return Zv_JsAPI_SettlePromise(promise, value, false);
}

// Properties and classes --------------------------------------------------------------------

void Zv_JsAPI_SetProp(JSValueConst object, uint16_t id, JSValueConst value) {
  JSContext* context = api_context();
  const JSAtom atom = magic_atom(id);
  if (context == nullptr || atom == JS_ATOM_NULL) return;
  JsValue target = zv::js::target_object(context, object);
  // Most assignments meet only ordinary objects: done in place, as the generic call does them.
  const JSValue held = JS_DupValue(context, value);
  // `held` must be given away exactly once. A result of 1 ends here, a negative one leaves it to
  // JS_SetProperty, which consumes it even when it fails, and 0 goes directly to the report.
  const int plain = zv_qjs_plain_set(context, target.get(), atom, held);
  if (plain == 1) return;
  // Not taken when the short way could not tell.
  if (plain < 0 && JS_SetProperty(context, target.get(), atom, held) >= 0) return;
  (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
}

JSValue Zv_JsAPI_GetProp(JSValueConst object, uint16_t id) {
  JSContext* context = api_context();
  const JSAtom atom = magic_atom(id);
  if (context == nullptr || atom == JS_ATOM_NULL) return JS_UNDEFINED;
  JsValue target = zv::js::target_object(context, object);
  // A primitive target gives undefined and is not boxed, so a string's `length` can't be read
  // through here.
  if (!JS_IsObject(target.get())) return JS_UNDEFINED;
  // Most look-ups meet only ordinary objects and plain values: read in place, as the two
  // generic calls below would find them.
  JSValue found = JS_UNDEFINED;
  const int plain = zv_qjs_plain_lookup(target.get(), atom, &found);
  if (plain >= 0) return found;
  // The check follows the prototype chain, so inherited properties are found. It can itself throw,
  // for example in a proxy's trap; that is reported and reads as missing.
  const int has = JS_HasProperty(context, target.get(), atom);
  if (has <= 0) {
    if (has < 0) (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return JS_UNDEFINED;
  }
  JSValue value = JS_GetProperty(context, target.get(), atom);
  if (JS_IsException(value)) {
    // A getter that throws: reported, and the property reads as missing.
    (void)Zv_JsAPI_ReportIfError(value);
    return JS_UNDEFINED;
  }
  return value;
}

JSValue Zv_JsAPI_GetOrCreateProp(JSValueConst object, uint16_t id,
                                 JSValue (*factory)(void* data), void* data, bool* out_created) {
  if (out_created != nullptr) *out_created = false;
  JSValue existing = Zv_JsAPI_GetProp(object, id);
  // A property that exists but holds undefined is treated as absent and gets overwritten.
  if (!JS_IsUndefined(existing) || factory == nullptr) return existing;
  JSValue made = factory(data);
  if (JS_IsException(made)) return made;
  // SetProp stores a reference of its own, so `made` still belongs to the caller. A failed store
  // is only reported: the value is returned and `out_created` is set all the same.
  Zv_JsAPI_SetProp(object, id, made);
  if (out_created != nullptr) *out_created = true;
  return made;
}

bool Zv_JsAPI_DefineFunction(JSValueConst object, uint16_t id, JSCFunction* function) {
  JSContext* context = api_context();
  const JSAtom atom = magic_atom(id);
  if (context == nullptr || atom == JS_ATOM_NULL || function == nullptr) return false;
  JsValue target = zv::js::target_object(context, object);
  // Only own properties block the definition; an inherited function of the same name is shadowed.
  // False therefore means either "already there" or "failed".
  if (zv::js::has_own(context, target.get(), atom)) return false;
  JsValue native = zv::js::new_native_function(context, id, function, 0);
  if (native.is_exception() ||
      JS_DefinePropertyValue(context, target.get(), atom, native.release(), JS_PROP_C_W_E) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return false;
  }
  return true;
}

bool Zv_JsAPI_DefineGlobalFunction(uint16_t id, JSCFunction* function) {
  return Zv_JsAPI_DefineFunction(JS_UNDEFINED, id, function);
}

void Zv_JsAPI_SetPrototype(JSValueConst object, JSValueConst prototype) {
  JSContext* context = api_context();
  if (context != nullptr && JS_SetPrototype(context, object, prototype) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
  }
}

JSValue Zv_JsAPI_DefineClass(JSValueConst object, uint16_t id, JSCFunction* constructor) {
  JSContext* context = api_context();
  if (context == nullptr) return JS_UNDEFINED;
  JsValue target = zv::js::target_object(context, object);
  // The prototype is returned as a new reference, on which the caller can define methods before
  // releasing it.
  return zv::js::define_class_on(context, target.get(), id, constructor).release();
}

JSValue Zv_JsAPI_DefineGlobalClass(uint16_t id, JSCFunction* constructor) {
  return Zv_JsAPI_DefineClass(JS_UNDEFINED, id, constructor);
}

JSValue Zv_JsAPI_DefineHiddenClass(uint16_t id, JSCFunction* constructor) {
  JSContext* context = api_context();
  JsValue space = zv::js::class_namespace(context);
  if (!JS_IsObject(space.get())) return JS_UNDEFINED;
  return zv::js::define_class_on(context, space.get(), id, constructor).release();
}

JSValue Zv_JsAPI_ConstructHidden(uint16_t id, JSValueConst* args, int count) {
  JSContext* context = api_context();
  JsValue space = zv::js::class_namespace(context);
  if (!JS_IsObject(space.get())) return JS_UNDEFINED;
  return zv::js::construct_from(context, space.get(), id, args, count);
}

JSValue Zv_JsAPI_Construct(uint16_t id, JSValueConst* args, int count) {
  JSContext* context = api_context();
  const JSValueConst space = Zv_JsAPI_GetClassNamespace();
  const JSAtom atom = magic_atom(id);
  // An own-property test, so a name that the namespace merely inherits goes on to the global
  // object. Unlike Zv_JsAPI_ConstructHidden, this one does not assert that the namespace exists.
  if (JS_IsObject(space) && atom != JS_ATOM_NULL && zv::js::has_own(context, space, atom)) {
    return zv::js::construct_from(context, space, id, args, count);
  }
  return zv::js::construct_from(context, JS_UNDEFINED, id, args, count);
}

void Zv_JsAPI_DefineValue(JSValueConst object, uint16_t id, JSValueConst value, bool writable) {
  JSContext* context = api_context();
  const JSAtom atom = magic_atom(id);
  if (context == nullptr || atom == JS_ATOM_NULL) return;
  JsValue target = zv::js::target_object(context, object);
  // Without the configurable flag scripts can't delete the property or turn it into an accessor,
  // even when it is writable.
  const int flags = JS_PROP_ENUMERABLE | (writable ? JS_PROP_WRITABLE : 0);
  if (JS_DefinePropertyValue(context, target.get(), atom, JS_DupValue(context, value), flags) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
  }
}

void Zv_JsAPI_DefineAccessor(JSValueConst object, uint16_t id, JSCFunction* getter,
                             JSCFunction* setter) {
  JSContext* context = api_context();
  const JSAtom atom = magic_atom(id);
  if (!ZV_PORT_ASSERT(context != nullptr && atom != JS_ATOM_NULL)) return;
  JsValue target = zv::js::target_object(context, object);
  // A null getter or setter leaves its half of the pair empty. The setter is made with length 1
  // for the value it receives.
  JsValue get_function = getter != nullptr
                             ? zv::js::new_native_function(context, id, getter, 0)
                             : JsValue();
  JsValue set_function = setter != nullptr
                             ? zv::js::new_native_function(context, id, setter, 1)
                             : JsValue();
  if (get_function.is_exception() || set_function.is_exception() ||
      JS_DefinePropertyGetSet(context, target.get(), atom, get_function.release(),
                              set_function.release(), JS_PROP_ENUMERABLE) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    Zv_Bramoport_Fatal(__FILE__, __LINE__);
  }
}

JSValue Zv_JsAPI_Call(JSValueConst function, JSValueConst this_value, JSValueConst* args,
                      int count) {
  // A count of 0 or less becomes an empty span, so `args` may then be null. After a throw the
  // error has been reported and undefined is returned, which the caller can't tell from a function
  // that returned undefined.
  JsValue result = zv::js::Engine::the().call(
      function, this_value, std::span<JSValueConst>(args, count > 0 ? static_cast<size_t>(count) : 0));
  if (Zv_JsAPI_ReportIfError(result.get())) {
    (void)result.release();
    return JS_UNDEFINED;
  }
  return result.release();
}

void Zv_JsAPI_CallAndRelease(JSValueConst function, JSValueConst this_value, JSValueConst* args,
                             int count) {
  // The wrapper exists to free the result, which would leak if the call's return value were
  // ignored.
  JsValue result(api_context(), Zv_JsAPI_Call(function, this_value, args, count));
}

JSValue Zv_JsAPI_Eval(const char* text, size_t length) {
  if (text == nullptr) return JS_UNDEFINED;
  // "<eval>" is the source name given to the engine for this text.
  JsValue result = zv::js::Engine::the().eval(std::string_view(text, length), "<eval>");
  if (Zv_JsAPI_ReportIfError(result.get())) {
    (void)result.release();
    return JS_UNDEFINED;
  }
  return result.release();
}

// Errors ------------------------------------------------------------------------------------

JSValue Zv_JsAPI_Error(int kind, const char* format, ...) {
  char text[zv::js::error_text_bytes];
  va_list args;
  va_start(args, format);
  // vsnprintf stops at 99 bytes and terminates, so a long message is shortened and never overruns
  // the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Cut where a character ends, never inside one.
  text[zv::js::utf8_prefix_length(text, sizeof text - 1)] = '\0';
  JSContext* context = api_context();
  // Without a context there is nowhere to hold an error: the marker is returned with nothing
  // pending behind it, and Zv_JsAPI_ReportIfError accepts that case.
  if (context == nullptr) return JS_EXCEPTION;
  return zv_qjs_throw_error(context, kind, text);
}

JSValue Zv_JsAPI_ErrorNotImplemented() { return Zv_JsAPI_Error(kzv_js_error, "Not implemented"); }

JSValue Zv_JsAPI_ErrorNotEnoughArguments() {
  return Zv_JsAPI_Error(kzv_js_type_error, "Not enough arguments");
}

JSValue Zv_JsAPI_ErrorOutOfMemory(const char* text) {
  // A null text is replaced because printf's %s must not be given a null pointer.
  return Zv_JsAPI_Error(kzv_js_range_error, "Out of memory: %s", text != nullptr ? text : "");
}

bool Zv_JsAPI_ReportIfError(JSValueConst value) {
  if (!JS_IsException(value)) return false;
  if (api_context() == nullptr) return true;
  // JS_EXCEPTION is only a marker without a reference; the real error waits in the context, where
  // the engine's report picks it up. A caller that gets true should treat the value as used up and
  // return something else, as Zv_JsAPI_Call does with undefined.
  JsValue pending(api_context(), JS_EXCEPTION);
  return zv::js::Engine::the().report_if_error(pending);
}
