#pragma once
// Our additions to the JavaScript engine, written against its internals (the extensions file
// includes the engine's source): frame queries, the heap walk, the job queue's length, the
// garbage-collection threshold and a tear-down that finds leaked objects instead of asserting.
// Everything here runs on the thread that owns the runtime.

#include <stddef.h>
#include <stdint.h>

#include "quickjs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Block kinds of the heap walk.
enum ZvQjsBlockKind {
  kzv_qjs_block_object = 1,  // closure variable cells included
  kzv_qjs_block_string = 2,
  kzv_qjs_block_property_pair = 3,  // an object's property storage
  kzv_qjs_block_literal_storage = 4,  // the atom table
  kzv_qjs_block_compiled_code = 5,
  kzv_qjs_block_position_table = 6,  // a function's line table
};

// Reference kinds of the heap walk (they are also the heap snapshot's edge codes).
enum ZvQjsRefKind {
  kzv_qjs_ref_none = 0,
  kzv_qjs_ref_outer_environment = 1,
  kzv_qjs_ref_prototype = 2,
  kzv_qjs_ref_binding_or_target = 3,
  kzv_qjs_ref_bound_this = 4,
  kzv_qjs_ref_bound_argument = 5,
  kzv_qjs_ref_array_buffer = 6,
  kzv_qjs_ref_value = 7,
  kzv_qjs_ref_name = 8,
  kzv_qjs_ref_getter = 9,
  kzv_qjs_ref_setter = 10,
  kzv_qjs_ref_promise_result = 11,
  kzv_qjs_ref_fulfil_reaction = 12,
  kzv_qjs_ref_reject_reaction = 13,
  kzv_qjs_ref_map_entry = 14,
  kzv_qjs_ref_scope = 15,
};

// A string reference of the walk: the address of a heap string, or for an integer property
// name (an array index) the odd value (name << 1) | 1, which names no block.
typedef uintptr_t ZvQjsStringRef;

// One report: `parent` is null for a root report; `name` is the property's name for kinds 7,
// 9 and 10 when it has a script-visible one, else 0.
typedef void (*ZvQjsWalkCallback)(void* user, const void* parent, const void* block,
                                  int block_kind, int ref_kind, ZvQjsStringRef name);

// The number of script frames (global, eval and function code; native calls have none).
uint32_t zv_qjs_frame_count(JSContext* ctx);
// The position of script frame `index` (0 innermost): its line from the line table and
// column 1 (the engine records no columns). `out_name` (optional) gets a new string value
// with the frame's file name, "<anonymous>" when no frame has one. False when there are not
// index + 1 script frames or the frame's code has no line table; nothing is stored then.
int zv_qjs_frame_position(JSContext* ctx, uint32_t index, JSValue* out_name,
                          uint32_t* out_line, uint32_t* out_column);

// From here on the runtime writes every error's "stack" as the error is made: one line per
// script frame, innermost first, "  at file:line:column" (column 1), lines separated by "\n";
// a syntax error of compiled text starts with its own position. Call before any context.
void zv_qjs_install_error_stacks(JSRuntime* rt);

// Reports every block the engine keeps, in the order of its object list, then the atom
// table and its strings, then the built-in strings, then the outermost running code.
// Allocates and frees nothing.
void zv_qjs_walk_heap(JSRuntime* rt, ZvQjsWalkCallback callback, void* user);
// The text of a string reference into `buffer` (always terminated); its length.
size_t zv_qjs_string_ref_text(JSRuntime* rt, ZvQjsStringRef ref, char* buffer, size_t size);

// Jobs waiting in the promise-job queue.
uint32_t zv_qjs_pending_job_count(JSRuntime* rt);

// The heap size at which the next new object collects garbage (set with JS_SetGCThreshold).
size_t zv_qjs_gc_threshold(JSRuntime* rt);

// Frees the runtime when nothing outlives it and answers 0. Otherwise (a value still held
// after every context was freed and garbage was collected) leaves it as it is and answers the
// number of objects left: freeing it would fail an assertion inside the engine.
uint32_t zv_qjs_free_runtime_checked(JSRuntime* rt);

// Values the API looks into --------------------------------------------------------------

// Copies a string value's characters into `buffer` when the value is a string of at most
// `size` characters, all ASCII; its length, or -1 otherwise. Allocates nothing.
int zv_qjs_string_ascii(JSValueConst value, char* buffer, size_t size);

// The bytes an ArrayBuffer holds, or those a typed array or DataView sees of its buffer (its
// byte offset and length applied). False for any other value and for a detached buffer.
int zv_qjs_buffer_bytes(JSValueConst value, uint8_t** out_data, size_t* out_length);
// What kind of buffer a value is: 0 none (or detached), 1 an ArrayBuffer, 2 a typed array of
// integers (8, 16 or 32 bits), 3 any other typed array (floats, 64-bit integers), 4 a
// DataView.
int zv_qjs_buffer_kind(JSValueConst value);

// True when `value` is an ordinary object (no exotic behaviour: not a proxy, array, string
// object, typed array...) and so is every object on its prototype chain, and none of those
// prototypes has an enumerable string-keyed property: a for-in over it visits its own names
// alone. Reads the shapes only; calls nothing and allocates nothing.
int zv_qjs_inherits_no_enumerable(JSContext* ctx, JSValueConst value);
// The names a for-in loop over `value` visits, when they are simply its own enumerable
// string keys in the order they were made: `value` is as zv_qjs_inherits_no_enumerable asks
// and none of those keys is an array index (indices come first, in number order). Stores at
// most `capacity` of them in `out`, each with a new reference, and answers how many; -1
// (nothing stored) when the object is not so or has more. Calls nothing; allocates nothing.
int zv_qjs_plain_enumerable_keys(JSContext* ctx, JSValueConst value, JSAtom* out,
                                 uint32_t capacity);
// A record's name (JS_ATOM_NULL for an array's element) and its value.
typedef struct ZvQjsPair {
  JSValue value;
  JSAtom name;
} ZvQjsPair;
// As zv_qjs_plain_enumerable_keys, with each name's value, and -1 as well when any of those
// names is not a plain data property (a getter, for one): names and values are borrowed (no
// reference taken), valid while the object is unchanged, so only where no script can run in
// between.
// `texts`, when not null, receives each name's text where the engine keeps it as ASCII (a
// borrowed view, as the values), else a null text.
// `*checked_proto`, when not null, is a prototype whose chain was found to hold no enumerable
// string key with nothing run since: an object of that prototype skips the walk. It receives
// the object's prototype after a walk that found none.
typedef struct ZvQjsText {
  const char* text;
  uint32_t length;
} ZvQjsText;
int zv_qjs_plain_data_props(JSContext* ctx, JSValueConst value, ZvQjsPair* out,
                            ZvQjsText* texts, uint32_t capacity, const void** checked_proto);
// The elements of an array held in one block whose length is its element count (no holes at
// all), borrowed as zv_qjs_plain_data_props's values; false for anything else.
int zv_qjs_plain_array_values(JSValueConst value, const JSValue** out_values,
                              uint32_t* out_count);

// Decoded records, built without the generic property definition. A new ordinary object
// (Object.prototype, no properties, extensible) like JS_NewObject's, with room for `capacity`
// properties made at once instead of grown step by step (up to ZV_QJS_PLAIN_OBJECT_MAX_ROOM;
// beyond it, and for small counts, JS_NewObject itself).
#define ZV_QJS_PLAIN_OBJECT_MAX_ROOM 64
JSValue zv_qjs_new_plain_object(JSContext* ctx, uint32_t capacity);
// On an ordinary, extensible object that no script has seen (so no setter, proxy or frozen
// state applies), adds `value` as an own enumerable, writable, configurable data property
// named `atom`, taking the value: 1. When the object already has that name, 0 and nothing is
// taken (the caller defines it the generic way). -1 with the value freed when the engine is
// out of memory (its exception pending).
int zv_qjs_add_new_property(JSContext* ctx, JSValueConst object, JSAtom atom, JSValue value);
// A new ordinary object (Object.prototype, extensible) with one own enumerable, writable,
// configurable data property per pair, in order; a repeated name keeps its first place and
// takes the later value. When a live object already has exactly those names in that order,
// made the same way, the new one shares its shape instead of building one name at a time.
// Takes every name and value whatever the outcome; JS_EXCEPTION (pending) when out of memory.
JSValue zv_qjs_new_record(JSContext* ctx, ZvQjsPair* pairs, uint32_t count);
// An object as JS_NewObject and then JS_DefinePropertyValue of one name with `flags` (the
// JS_PROP_* bits) make it: the shape that ends at, when a live object holds it, is taken at
// once. Takes the value whatever the outcome; JS_EXCEPTION (pending) when out of memory.
JSValue zv_qjs_new_object_with(JSContext* ctx, JSAtom name, JSValue value, int flags);
// A new array of the pairs' values in order (their names are JS_ATOM_NULL), its elements in
// one block made at once. Takes the values whatever the outcome; JS_EXCEPTION when out of
// memory.
JSValue zv_qjs_new_array_from(JSContext* ctx, ZvQjsPair* items, uint32_t count);
// The characters of a string value, or of a string-named atom, in place when they are all
// ASCII (so they are their own UTF-8): true with `out_text` pointing into the engine's string,
// valid while the value or atom is held; false for anything else.
int zv_qjs_string_ascii_view(JSValueConst value, const char** out_text, size_t* out_length);
int zv_qjs_atom_ascii_view(JSContext* ctx, JSAtom atom, const char** out_text,
                           size_t* out_length);
// The engine's own atom of "length", made at start-up and never freed.
JSAtom zv_qjs_length_atom(void);
// A Float32Array's data and element count; false for any other value.
int zv_qjs_float32_array(JSValueConst value, float** out_data, size_t* out_count);

// New resolving functions (resolve, reject) of a promise that is still pending: 1; 0 with
// nothing made when the value is no pending promise; -1 (the engine's exception pending)
// when they cannot be made.
int zv_qjs_promise_resolvers(JSContext* ctx, JSValueConst promise, JSValue out[2]);

// Throws an error of the API's kind (1 Error, 3 RangeError, 6 TypeError; any other kind is an
// Error) with `text` as its message and the running frames as its stack; JS_EXCEPTION.
JSValue zv_qjs_throw_error(JSContext* ctx, int kind, const char* text);

// The class of an object (0 for any other value).
JSClassID zv_qjs_class_id(JSValueConst value);
// One Float32Array of a record of arrays, held by whoever keeps the record: while the hold
// lasts, the array (and the buffer it holds) cannot be freed, so its address stays its own.
typedef struct ZvQjsFloat32Column {
  JSValue array;  // held; undefined when nothing is held
  void* buffer;   // the array's ArrayBuffer object (kept alive by the array)
  float* data;    // the array's elements
} ZvQjsFloat32Column;

// Holds the own data property `name` of `object` in `out` when it is a Float32Array of `length`
// elements from the start of its own unshared ArrayBuffer of exactly those elements; otherwise
// leaves `out` holding nothing.
void zv_qjs_hold_float32_column(JSContext* ctx, JSValueConst object, JSAtom name,
                                uint32_t length, ZvQjsFloat32Column* out);
void zv_qjs_release_float32_column(JSRuntime* rt, ZvQjsFloat32Column* column);
// Whether `value` is a plain object that nothing but its one holder references and that no
// script could tell from a fresh one made as JS_NewObject and then, in order, one data
// property per name of `names`, each a fresh Float32Array of `length` elements over its own
// fresh ArrayBuffer, nothing else referencing those either (element values aside): its arrays
// must be those held in `columns` (one per name), each referenced by the object and its column
// alone. Such an object can be refilled in place of making a new one: when it is, every
// element of its arrays from index `fill_from` on is set to `fill` (the caller writes those
// before it) and the answer is true; the columns' `data` are then the arrays' elements.
int zv_qjs_refill_held_float32_record(JSContext* ctx, JSValueConst value, const JSAtom* names,
                                      uint32_t count, uint32_t length, uint32_t fill_from,
                                      float fill, const ZvQjsFloat32Column* columns);
// The elements of the Float32Array held in the own data property `name` of `object`; false
// (nothing stored) when there is no such property or it holds anything else.
int zv_qjs_own_float32_array(JSValueConst object, JSAtom name, float** out_data,
                             size_t* out_count);
// The own property `name` of an ordinary (not exotic) object when it is a plain data
// property: 1, with the value in `out_value` (not a new reference: valid while the object holds
// it). 0 when the object has no own property of that name, so a lookup goes on to its
// prototypes. -1 when only the generic lookup can tell (an exotic object, an accessor, a
// property the engine makes on first use). Calls nothing; allocates nothing.
int zv_qjs_own_data_property(JSValueConst object, JSAtom name, JSValueConst* out_value);
// The property `name` as a lookup through the prototype chain finds it, when every object on
// the way is ordinary and the property found is a plain data property: 1, with a new reference
// in `out_value`. 0 when no object on the chain has it. -1 when only the generic lookup can
// tell (as zv_qjs_own_data_property). Calls nothing; allocates nothing.
int zv_qjs_plain_lookup(JSValueConst object, JSAtom name, JSValue* out_value);
// An assignment `object[name] = value` where only ordinary objects take part: the object's own
// writable data property changed, or, when no object on the chain has the name and the object
// is extensible, a new one added. 1 when done, 0 when the engine had no room (an exception
// pending), both taking the value; -1 when only the generic assignment can tell (the value is
// not taken). Calls no script.
int zv_qjs_plain_set(JSContext* ctx, JSValueConst object, JSAtom name, JSValue value);


#ifdef __cplusplus
}
#endif
