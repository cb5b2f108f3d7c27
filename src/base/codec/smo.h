#pragma once
// SMO: the in-memory tree of typed values (maps, arrays, text, byte strings, 64-bit
// integers, doubles, simple values) with a definite-length CBOR writer and reader.
//
// Every node is one allocation through a pair of allocator hooks (header plus inline text or
// bytes), so trees can live on the process heap or on an app's own heap; a member name is a
// second block from the same hooks. The root owns the tree. Freeing, writing and path walking
// do not recurse, and the reader bounds nesting, so no input can exhaust the stack.
// A tree is used by one thread at a time; nothing here logs or asserts.

#include <cstddef>
#include <cstdint>

struct ZvSmoAllocHooks {
  // Both receive the hooks record itself, so a caller can place it at the start of a larger
  // record that carries its context.
  void* (*alloc)(ZvSmoAllocHooks* hooks, size_t size);
  void (*free)(ZvSmoAllocHooks* hooks, void* block);
};

enum ZvSmoKind : uint32_t {
  ZV_SMO_TYPE_OBJECT = 0,
  ZV_SMO_TYPE_ARRAY = 1,
  ZV_SMO_TYPE_STRING = 2,
  ZV_SMO_TYPE_BYTES = 3,
  ZV_SMO_TYPE_INTEGER = 4,
  ZV_SMO_TYPE_DOUBLE = 5,
  ZV_SMO_TYPE_SYMBOL = 6,
};

enum ZvSmoSymbol : uint32_t {
  ZV_SMO_SYMBOL_FALSE = 0,
  ZV_SMO_SYMBOL_TRUE = 1,
  ZV_SMO_SYMBOL_NULL = 2,
  ZV_SMO_SYMBOL_UNDEFINED = 3,
};

enum ZvSmoStatus : uint32_t {
  ZV_SMO_SUCCESS = 0,
  ZV_SMO_INVALID_TYPE = 1,      // writing: a kind or symbol code that does not exist
  ZV_SMO_INVALID_ARGUMENT = 2,  // a child that cannot be added; a null argument
  ZV_SMO_UNSUPPORTED = 3,       // not CBOR, or a CBOR feature that is not read
  ZV_SMO_TRUNCATED = 4,         // the data ends inside an item, or is empty
  ZV_SMO_NO_SPACE = 5,          // the output buffer is too small
  ZV_SMO_OUT_OF_RANGE = 6,      // integer from 2^63, count from 2^32, nesting beyond 64
  ZV_SMO_NO_MEMORY = 7,
  ZV_SMO_INCOMPLETE = 8,  // containers still open at the end of the data
};

// The only serialisation format.
constexpr uint32_t ZV_SMO_FORMAT_CBOR = 0;
// Containers nested deeper than this make CBOR input malformed.
constexpr uint32_t ZV_SMO_MAX_DEPTH = 64;

struct ZvSmoBytes {
  uint8_t* data;  // null when empty
  uint32_t length;
};

union ZvSmoValue {
  char* text;  // kind 2: points into the inline payload
  ZvSmoBytes bytes;
  int64_t integer;
  double number;
  uint32_t symbol;
};

struct ZvSmoNode {
  char* name;  // member name of a map child, or null
  ZvSmoNode* parent;
  ZvSmoNode* first_child;
  ZvSmoNode* last_child;
  ZvSmoNode* next;
  ZvSmoNode* prev;
  ZvSmoKind kind;
  ZvSmoValue value;
  ZvSmoAllocHooks* hooks;
  // The inline payload (text and its NUL, or the bytes) follows the header.
};

// Seven callbacks of the item decoder, each receiving the record itself first. A callback's
// status becomes the decoder's result (callbacks that cannot fail return ZV_SMO_SUCCESS).
struct ZvSmoCborCallbacks {
  ZvSmoStatus (*on_integer)(ZvSmoCborCallbacks* self, int64_t value);
  ZvSmoStatus (*on_double)(ZvSmoCborCallbacks* self, double value);
  ZvSmoStatus (*on_symbol)(ZvSmoCborCallbacks* self, uint32_t code);
  // text is null when length is 0
  ZvSmoStatus (*on_string)(ZvSmoCborCallbacks* self, const char* text, uint32_t length);
  ZvSmoStatus (*on_bytes)(ZvSmoCborCallbacks* self, const uint8_t* data, uint32_t length);
  ZvSmoStatus (*on_object)(ZvSmoCborCallbacks* self, uint32_t pair_count);
  ZvSmoStatus (*on_array)(ZvSmoCborCallbacks* self, uint32_t count);
};

// Node creation: null when memory is short. Null hooks mean the process heap.
ZvSmoNode* Zv_Smo_CreateObject(ZvSmoAllocHooks* hooks);
ZvSmoNode* Zv_Smo_CreateArray(ZvSmoAllocHooks* hooks);
// length 0 with a text means strlen(text); a null text with length 0 is the empty text.
ZvSmoNode* Zv_Smo_CreateString(ZvSmoAllocHooks* hooks, const char* text, uint32_t length);
// A null data with a length reserves zeroed bytes.
ZvSmoNode* Zv_Smo_CreateBytes(ZvSmoAllocHooks* hooks, const void* data, uint32_t length);
ZvSmoNode* Zv_Smo_CreateInteger(ZvSmoAllocHooks* hooks, int64_t value);
ZvSmoNode* Zv_Smo_CreateDouble(ZvSmoAllocHooks* hooks, double value);
ZvSmoNode* Zv_Smo_CreateSymbol(ZvSmoAllocHooks* hooks, uint32_t code);

// Links `child` as the last child of `parent`, named `key` (length 0: strlen) when given.
// ZV_SMO_INVALID_ARGUMENT when parent is not a container, a key is given for an array, the
// child already has a parent or a name, or the child is parent's own root; ZV_SMO_NO_MEMORY
// when the name cannot be copied.
[[nodiscard]] ZvSmoStatus Zv_Smo_AddChild(ZvSmoNode* parent, const char* key,
                                          uint32_t key_length, ZvSmoNode* child);
// Unlinks the node and frees it with its subtree; always ZV_SMO_SUCCESS.
ZvSmoStatus Zv_Smo_Free(ZvSmoNode* node);

ZvSmoKind Zv_Smo_GetKind(const ZvSmoNode* node);
const char* Zv_Smo_GetName(const ZvSmoNode* node);
ZvSmoNode* Zv_Smo_GetParent(const ZvSmoNode* node);
ZvSmoNode* Zv_Smo_GetFirstChild(const ZvSmoNode* node);
ZvSmoNode* Zv_Smo_GetNext(const ZvSmoNode* node);
uint32_t Zv_Smo_GetChildCount(const ZvSmoNode* node);
// First child whose name equals `name` exactly; unnamed children are skipped.
ZvSmoNode* Zv_Smo_FindChild(const ZvSmoNode* node, const char* name);
const char* Zv_Smo_GetString(const ZvSmoNode* node);
const uint8_t* Zv_Smo_GetBytes(const ZvSmoNode* node, uint32_t* out_length);
// Kind 4 as is; kind 5 truncated toward zero (saturated, NaN as 0); else 0.
int64_t Zv_Smo_GetInteger(const ZvSmoNode* node);
double Zv_Smo_GetDouble(const ZvSmoNode* node);
// Kind 6 code, else ZV_SMO_SYMBOL_NULL.
uint32_t Zv_Smo_GetSymbol(const ZvSmoNode* node);

// Setters change a node of the matching kind and return it (other kinds come back
// unchanged). A longer text or byte string than the node holds moves the node to a new
// block that takes its place in the tree; the new node is returned, or null (the old one
// intact) when memory is short.
ZvSmoNode* Zv_Smo_SetString(ZvSmoNode* node, const char* text, uint32_t length);
ZvSmoNode* Zv_Smo_SetBytes(ZvSmoNode* node, const void* data, uint32_t length);
ZvSmoNode* Zv_Smo_SetInteger(ZvSmoNode* node, int64_t value);
ZvSmoNode* Zv_Smo_SetDouble(ZvSmoNode* node, double value);
ZvSmoNode* Zv_Smo_SetSymbol(ZvSmoNode* node, uint32_t code);

// The node at `path` below `node`: name segments separated by '.', and [n] for the child at
// position n ("a.b[3]", "[0].x"). Names match whole. Null when nothing is selected.
ZvSmoNode* Zv_Smo_Lookup(ZvSmoNode* node, const char* path);
// Builds a tree from a format ("{count=i,list=[ss]}") and the following arguments:
// { [ } ] containers; s text; b pointer and uint32_t length; i int32_t; I int64_t;
// f double; T F N U true/false/null/undefined. Inside a map each value is preceded by
// "key=" or by a lone "=" that takes the key from the next argument (const char*).
// Null for a malformed format (everything built is freed).
ZvSmoNode* Zv_Smo_Build(ZvSmoAllocHooks* hooks, const char* format, ...);

// Writes the tree at `root` as CBOR. With a null buffer, *size_inout receives the bytes
// needed; otherwise it gives the buffer's size and receives the bytes written.
// Statuses: SUCCESS, INVALID_TYPE, INVALID_ARGUMENT (null root or size), UNSUPPORTED (format),
// NO_SPACE.
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize(const ZvSmoNode* root, uint32_t format,
                                           uint8_t* buffer, uint32_t* size_inout);
// Reads one CBOR item (bytes after it are ignored) into a new tree from node_hooks.
// stack_hooks is accepted for callers that keep their allocations apart; the reader's work
// records live in a fixed table and need no allocation.
// Statuses: SUCCESS, UNSUPPORTED (format, tags, indefinite lengths, half floats, other simple
// values, a map key that is not text), TRUNCATED, OUT_OF_RANGE (integers, counts, nesting
// beyond ZV_SMO_MAX_DEPTH), NO_MEMORY, INCOMPLETE (also a count larger than the bytes left).
[[nodiscard]] ZvSmoStatus Zv_Smo_Parse(ZvSmoAllocHooks* node_hooks, ZvSmoAllocHooks* stack_hooks,
                                       uint32_t format, const uint8_t* data, uint32_t length,
                                       ZvSmoNode** out_root);
// Decodes the one item at `data`, lowers *remaining_inout by the bytes used and calls the
// item's callback (a null callback is skipped). Statuses: the callback's, UNSUPPORTED,
// TRUNCATED, OUT_OF_RANGE, INVALID_ARGUMENT (null data or count).
[[nodiscard]] ZvSmoStatus Zv_Smo_Cbor_DecodeItem(ZvSmoCborCallbacks* callbacks,
                                                 const uint8_t* data, uint32_t* remaining_inout);
// The same decoder under the name the JavaScript runtime uses.
[[nodiscard]] inline ZvSmoStatus Zv_Smo_Parse_CBOR_Item(ZvSmoCborCallbacks* callbacks,
                                                        const uint8_t* data,
                                                        uint32_t* remaining_inout) {
  return Zv_Smo_Cbor_DecodeItem(callbacks, data, remaining_inout);
}

// Writer primitives. With *cursor null they only add the item's size to *available;
// otherwise they write and advance, or return ZV_SMO_NO_SPACE without writing the part that
// does not fit (a string whose head fits but whose bytes do not keeps the head).
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_Object(uint8_t** cursor, uint32_t* available,
                                                       uint64_t pair_count);
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_Array(uint8_t** cursor, uint32_t* available,
                                                      uint64_t count);
// length 0 with a text means strlen(text).
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_String(uint8_t** cursor, uint32_t* available,
                                                       const char* text, uint32_t length);
// A text head and `length` reserved bytes; *out_where receives where the text goes (null
// when measuring).
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_StringPrep(uint8_t** cursor, uint32_t* available,
                                                           uint32_t length, uint8_t** out_where);
// A null data reserves the bytes without writing them.
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_Bytes(uint8_t** cursor, uint32_t* available,
                                                      const void* data, uint32_t length);
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_Integer(uint8_t** cursor, uint32_t* available,
                                                        int64_t value);
// Always the nine-byte form.
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_Double(uint8_t** cursor, uint32_t* available,
                                                       double value);
[[nodiscard]] ZvSmoStatus Zv_Smo_Serialize_CBOR_Symbol(uint8_t** cursor, uint32_t* available,
                                                       uint32_t code);
