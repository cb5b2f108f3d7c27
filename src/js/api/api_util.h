#pragma once
// The helpers every API piece is written with: conversions between engine values and plain
// data, properties and classes by magic-string id, calls that report what they throw, error
// values with the API's standard texts, buffers, promises and native objects.
//
// All run on the app's thread, in the running app's engine. Values returned are new
// references the caller releases; value arguments are borrowed. Memory a helper returns comes
// from the port allocator (Zv_Bramoport_Free). Helpers never throw on their own: an "error
// value" is JS_EXCEPTION with the error pending in the engine, which a native function
// returns to the script (that throws it there).

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "quickjs.h"

// Engine error kinds of the API.
enum ZvJsErrorKind : int {
  kzv_js_error = 1,
  kzv_js_range_error = 3,
  kzv_js_type_error = 6,
};

// Values --------------------------------------------------------------------------------------

// A number truncated toward zero and taken modulo 2^32 (NaN and infinities give 0); a string
// parsed with an automatic base ("0x" hexadecimal, leading "0" octal); anything else 0.
uint32_t Zv_JsAPI_ToUint32Loose(JSValueConst value);
// A number above 0 truncated toward zero; a string without '-' parsed as above; else 0.
uint32_t Zv_JsAPI_ToDelay(JSValueConst value);
// A number rounded half away from zero (saturated to the 32-bit range); 0 for NaN and for
// anything that is not a number.
int32_t Zv_JsAPI_ToInt(JSValueConst value);
// A string value copied as UTF-8 and terminated; none for other values. When the copy cannot
// be allocated: none, and `out_error` (when given) gets the RangeError "Out of memory: ...".
char* Zv_JsAPI_StringDup(JSValueConst value, JSValue* out_error);
// Clears `buffer`, then copies any value converted to a string when it fits with its
// terminator; the bytes copied (0 when it does not fit).
size_t Zv_JsAPI_ToStringBuffer(JSValueConst value, char* buffer, size_t size);
// Any value as a string; when it takes `size` bytes or more, `size` - 1 bytes are kept, or
// with `ellipsis` `size` - 4 bytes and "..." (never half a character). The bytes written.
size_t Zv_JsAPI_ToStringTruncated(JSValueConst value, char* buffer, size_t size, bool ellipsis);
// Every element of an array (new references) in a port-allocated array; none for a value
// that is not an array or an empty one.
JSValue* Zv_JsAPI_ArrayToValues(JSValueConst array, uint32_t* out_count);
void Zv_JsAPI_FreeValues(JSValue* values, uint32_t count);
// `new Date()`, or the local calendar time given (year since 1900, month 0..11, ...).
JSValue Zv_JsAPI_CreateDate(const struct tm* time);
JSValue Zv_JsAPI_JsonParse(JSValueConst value);
JSValue Zv_JsAPI_JsonStringify(JSValueConst value);
bool Zv_JsAPI_InstanceOf(JSValueConst value, JSValueConst constructor);
// The array's splice(index, count); true when it raised nothing.
bool Zv_JsAPI_ArraySplice(JSValueConst array, uint32_t index, uint32_t count);
// The bytes of an ArrayBuffer, or those a typed array or DataView sees (its byte offset and
// length applied). Otherwise false and, when `out_error` is given, the TypeError "Value is not
// an ArrayBuffer or ArrayBufferView".
bool Zv_JsAPI_GetBufferData(JSValueConst value, uint8_t** out_data, size_t* out_length,
                            JSValue* out_error);
// A typed array's bytes; any other value ends the app (none).
uint8_t* Zv_JsAPI_TypedArrayData(JSValueConst value);
bool Zv_JsAPI_Float32ArrayData(JSValueConst value, float** out_data, size_t* out_count);

// Native objects: a kind of object that carries a pointer to native state. Its release runs
// as the engine's finalizer of the object, which may run inside any allocation (a cycle
// collection) or when the engine stops: it releases native state only, and never calls script
// or makes engine values.
struct ZvJsNativeInfo {
  const char* name;
  void (*release)(void* native);
};
// A new plain object of `prototype` (borrowed) holding `held` (borrowed) under `key`, hidden
// from scripts' enumeration: the parts of an element (its style, transform parts, gradient)
// find their element again through it.
JSValue Zv_JsAPI_CreateHoldingObject(JSValueConst prototype, JSAtom key, JSValueConst held);

// A new object of the kind with `prototype` (borrowed; none: the object prototype) carrying
// `native`.
JSValue Zv_JsAPI_CreateNativeObject(const ZvJsNativeInfo* info, JSValueConst prototype,
                                    void* native);
// True when the object carries a native pointer of exactly that kind.
bool Zv_JsAPI_HasNativeInfo(JSValueConst object, void** out_native, const ZvJsNativeInfo* info);
// Drops the object's pointer (its release is not called).
void Zv_JsAPI_ClearNativeInfo(JSValueConst object, const ZvJsNativeInfo* info);

// Promises ------------------------------------------------------------------------------------

// A new pending promise.
JSValue Zv_JsAPI_CreatePromise();
// Resolves or rejects a pending promise with the value; true when the engine reported no
// error (a value that is no pending promise is refused: false).
bool Zv_JsAPI_SettlePromise(JSValueConst promise, JSValueConst value, bool resolve);
bool Zv_JsAPI_ResolvePromise(JSValueConst promise, JSValueConst value);
bool Zv_JsAPI_RejectPromise(JSValueConst promise, JSValueConst value);

// Properties and classes (an undefined object is the global object) ---------------------------

void Zv_JsAPI_SetProp(JSValueConst object, uint16_t id, JSValueConst value);
// Undefined when the object has no such property.
JSValue Zv_JsAPI_GetProp(JSValueConst object, uint16_t id);
// The property when it is not undefined; otherwise the factory's new value, stored.
JSValue Zv_JsAPI_GetOrCreateProp(JSValueConst object, uint16_t id,
                                 JSValue (*factory)(void* data), void* data, bool* out_created);
// A native function under the id unless the property exists; true when it was made.
bool Zv_JsAPI_DefineFunction(JSValueConst object, uint16_t id, JSCFunction* function);
bool Zv_JsAPI_DefineGlobalFunction(uint16_t id, JSCFunction* function);
// An engine error is reported as uncaught.
void Zv_JsAPI_SetPrototype(JSValueConst object, JSValueConst prototype);
// A class: the constructor under the id (kept when present), a new prototype object,
// prototype.constructor and constructor.prototype. The native constructor gets a new object
// of the class as `this` when called with `new` (undefined otherwise); the object is the
// result unless it returns an object of its own. Returns the prototype.
JSValue Zv_JsAPI_DefineClass(JSValueConst object, uint16_t id, JSCFunction* constructor);
JSValue Zv_JsAPI_DefineGlobalClass(uint16_t id, JSCFunction* constructor);
// A class in the class namespace, out of scripts' sight.
JSValue Zv_JsAPI_DefineHiddenClass(uint16_t id, JSCFunction* constructor);
// `new` of a namespace class; without the namespace the app ends.
JSValue Zv_JsAPI_ConstructHidden(uint16_t id, JSValueConst* args, int count);
// `new` of the class from the namespace, else from the global object.
JSValue Zv_JsAPI_Construct(uint16_t id, JSValueConst* args, int count);
// An own data property: enumerable, writable as given, not configurable.
void Zv_JsAPI_DefineValue(JSValueConst object, uint16_t id, JSValueConst value, bool writable);
// An own accessor property: enumerable, not configurable. A failure is reported and ends the
// app.
void Zv_JsAPI_DefineAccessor(JSValueConst object, uint16_t id, JSCFunction* getter,
                             JSCFunction* setter);
// Calls through the engine context (refused once the app has ended) and reports what the call
// throws as uncaught; the result.
JSValue Zv_JsAPI_Call(JSValueConst function, JSValueConst this_value, JSValueConst* args,
                      int count);
void Zv_JsAPI_CallAndRelease(JSValueConst function, JSValueConst this_value, JSValueConst* args,
                             int count);
// Runs the text as global code and reports what it throws; the result.
JSValue Zv_JsAPI_Eval(const char* text, size_t length);

// Error values (messages formatted into 100 bytes) --------------------------------------------

[[gnu::format(printf, 2, 3)]] JSValue Zv_JsAPI_Error(int kind, const char* format, ...);
JSValue Zv_JsAPI_ErrorNotImplemented();
JSValue Zv_JsAPI_ErrorNotEnoughArguments();
JSValue Zv_JsAPI_ErrorOutOfMemory(const char* text);

// When the value is an error value, reports the pending error on the app's console as
// uncaught, with the frames it recorded: true.
bool Zv_JsAPI_ReportIfError(JSValueConst value);

namespace zv::js {

// The running app's engine context (none without one).
JSContext* api_context();

}  // namespace zv::js
