#pragma once
// JavaScript values as CBOR and back, for every piece that stores or sends values: the cbor
// module, messaging and the file system's "cbor" encoding. Bytes are written and read only
// through the SMO serialisers and item parser (base/codec/smo.h); this adds the mapping and
// the traversal. App thread only, inside a call into the API.

#include <cstddef>
#include <cstdint>

#include "base/codec/smo.h"
#include "quickjs.h"

#include <climits>

namespace zv::js {

// A number value of any double: the engine's inline maker casts to int first, which is
// undefined outside that range.
inline JSValue number_value(JSContext* context, double value) {
  return value >= INT32_MIN && value <= INT32_MAX ? JS_NewFloat64(context, value)
                                                  : __JS_NewFloat64(context, value);
}

}  // namespace zv::js

// Writer statuses beyond the SMO serialisers' own (5: the output is full).
enum ZvJsSmoWriteStatus : uint32_t {
  kzv_js_smo_write_ok = 0,
  kzv_js_smo_write_engine_failed = 1,  // listing or reading a property threw
  kzv_js_smo_write_no_form = 3,        // the value has no CBOR form
  kzv_js_smo_write_too_deep = 6,       // containers nested more than ten levels
};

// Decoder statuses (3, 4 and 6 come from the SMO item parser).
enum ZvJsSmoReadStatus : uint32_t {
  kzv_js_smo_read_ok = 0,
  kzv_js_smo_read_refused = 1,
  kzv_js_smo_read_no_memory = 7,
  kzv_js_smo_read_malformed = 8,
};

// Containers the writer nests at most.
inline constexpr uint32_t kzv_js_smo_max_depth = 10;

// Called first for every value written: true when it handled the value (and wrote it, or
// only counted it while `*cursor` is none); `out_status` is then that value's status.
typedef bool (*ZvJsSmoEncodeHook)(void* hook_data, JSValueConst value, uint8_t** cursor,
                                  uint32_t* remaining, uint32_t* out_status);

// Encodes the value into one buffer of exactly its size, from the port allocator (the caller
// frees it with Zv_Bramoport_Free). On failure the buffer is none, the length 0 and the
// error an error value to return to the script ("Failed to calculate size from cbor",
// "Failed to serialize cbor into buffer", or the out-of-memory RangeError).
bool Zv_JsSmo_EncodeValue(JSValueConst value, uint8_t** out_buffer, uint32_t* out_length,
                          JSValue* out_error, ZvJsSmoEncodeHook hook, void* hook_data);

// Decodes the first complete value of the bytes (what follows it is not read) into a new
// value; an empty input gives the number 0. Frames and map keys come from the hooks (none:
// the process heap). A status of ZvJsSmoReadStatus or of the item parser; on failure
// `out_value` is undefined.
uint32_t Zv_JsSmo_DecodeBuffer(ZvSmoAllocHooks* hooks, const uint8_t* data, uint32_t length,
                               JSValue* out_value);

// Map keys a decoder met before, for a holder that decodes messages of the same few names
// again and again: found here by their text instead of in the engine's name table. Each
// entry holds a reference to its name until Zv_JsSmo_KeyTable_Clear, which the holder calls
// before the engine goes. Zeroed memory is an empty table.
struct ZvJsSmoKeyTable {
  struct Entry {
    const char* text;  // the name's own text (ASCII), valid while the entry holds it
    uint32_t length;
    JSAtom atom;
  };
  Entry entries[32];
};
void Zv_JsSmo_KeyTable_Clear(ZvJsSmoKeyTable* table);

// As Zv_JsSmo_DecodeBuffer, its keys looked up in and added to `table`; the hooks give only
// what a message's few records do not need.
uint32_t Zv_JsSmo_DecodeBufferWithKeys(ZvSmoAllocHooks* hooks, ZvJsSmoKeyTable* table,
                                       const uint8_t* data, uint32_t length, JSValue* out_value);
