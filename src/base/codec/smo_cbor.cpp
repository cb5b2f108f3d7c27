// CBOR for SMO trees: the writer primitives, the tree writer, the item decoder and the tree
// reader. Only definite lengths are written or read; the reader bounds its work by the
// input: every length and count is checked against the bytes left before anything is
// allocated, nesting is limited to ZV_SMO_MAX_DEPTH, and map keys must be text.

#include <array>
#include <cstring>

#include "base/codec/cbor_item.h"
#include "base/codec/smo.h"
#include "base/codec/smo_internal.h"

namespace cbor = zv::codec::cbor;
namespace smo = zv::codec::smo;

namespace {

// CBOR major types, the top three bits of an item's first byte. Doubles and symbols belong to
// major type 7, whose first bytes the writers below spell out whole.
enum : uint32_t {
  kMajorUnsigned = 0,
  kMajorNegative = 1,
  kMajorBytes = 2,
  kMajorText = 3,
  kMajorArray = 4,
  kMajorMap = 5,
};

// Runs in one of two modes, which the other writers share. With a null *cursor it measures:
// *available counts up by the bytes needed, so the caller starts it at 0. Otherwise it writes, and
// *available counts down: with 10 bytes left, a 3-byte head leaves 7.
ZvSmoStatus put_head(uint8_t** cursor, uint32_t* available, uint32_t major, uint64_t argument) {
  if (cursor == nullptr || available == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  const uint32_t size = cbor::head_size(argument);
  if (*cursor == nullptr) {
    *available += size;
    return ZV_SMO_SUCCESS;
  }
  // Checked before the first byte goes out, so a refused head leaves cursor and count as they
  // were.
  if (*available < size) return ZV_SMO_NO_SPACE;
  *cursor = cbor::write_head(*cursor, major, argument);
  *available -= size;
  return ZV_SMO_SUCCESS;
}

// The bytes of a string; a null data only reserves them.
ZvSmoStatus put_bytes(uint8_t** cursor, uint32_t* available, const void* data, uint32_t length) {
  // The two pointers are not checked here: both callers run put_head first, which refuses null
  // ones.
  if (*cursor == nullptr) {
    *available += length;
    return ZV_SMO_SUCCESS;
  }
  if (*available < length) return ZV_SMO_NO_SPACE;
  if (data != nullptr && length != 0) std::memcpy(*cursor, data, length);
  *cursor += length;
  *available -= length;
  return ZV_SMO_SUCCESS;
}

// Head and content are two steps. With 4 bytes left, a 5-byte text gets its 1-byte head written
// and then fails with 3 left, so after ZV_SMO_NO_SPACE the cursor may already have moved.
ZvSmoStatus put_string(uint8_t** cursor, uint32_t* available, uint32_t major, const void* data,
                       uint32_t length) {
  const ZvSmoStatus status = put_head(cursor, available, major, length);
  if (status != ZV_SMO_SUCCESS) return status;
  return put_bytes(cursor, available, data, length);
}

}  // namespace

// Writes the head alone; the caller must follow it with exactly pair_count keys, each with its
// value, or the items after it are read as part of the map.
ZvSmoStatus Zv_Smo_Serialize_CBOR_Object(uint8_t** cursor, uint32_t* available,
                                         uint64_t pair_count) {
  return put_head(cursor, available, kMajorMap, pair_count);
}

ZvSmoStatus Zv_Smo_Serialize_CBOR_Array(uint8_t** cursor, uint32_t* available, uint64_t count) {
  return put_head(cursor, available, kMajorArray, count);
}

ZvSmoStatus Zv_Smo_Serialize_CBOR_String(uint8_t** cursor, uint32_t* available,
                                         const char* text, uint32_t length) {
  // Length 0 with a text means "measure it", so the text must then end in a NUL; an empty slice of
  // a longer text would be taken up to that text's NUL.
  if (text != nullptr && length == 0) length = static_cast<uint32_t>(std::strlen(text));
  return put_string(cursor, available, kMajorText, text, length);
}

// Writes the head of a text and skips over its content, which the caller fills in later through
// *out_where. In a measuring pass *out_where becomes null, as there is no buffer to point into.
ZvSmoStatus Zv_Smo_Serialize_CBOR_StringPrep(uint8_t** cursor, uint32_t* available,
                                             uint32_t length, uint8_t** out_where) {
  const ZvSmoStatus status = put_head(cursor, available, kMajorText, length);
  if (status != ZV_SMO_SUCCESS) return status;
  // Taken after the head and before put_bytes moves the cursor on, so it is the first content
  // byte.
  uint8_t* where = *cursor;
  const ZvSmoStatus reserved = put_bytes(cursor, available, nullptr, length);
  if (reserved == ZV_SMO_SUCCESS && out_where != nullptr) *out_where = where;
  return reserved;
}

ZvSmoStatus Zv_Smo_Serialize_CBOR_Bytes(uint8_t** cursor, uint32_t* available, const void* data,
                                        uint32_t length) {
  return put_string(cursor, available, kMajorBytes, data, length);
}

// CBOR holds a negative value as the argument -1 - value. For -500, flipping the bits gives 499.
ZvSmoStatus Zv_Smo_Serialize_CBOR_Integer(uint8_t** cursor, uint32_t* available, int64_t value) {
  if (value >= 0) return put_head(cursor, available, kMajorUnsigned, static_cast<uint64_t>(value));
  // -1 - value, without overflow for INT64_MIN.
  return put_head(cursor, available, kMajorNegative, ~static_cast<uint64_t>(value));
}

// Doubles are not shortened: each takes 9 bytes, the marker and the 64-bit IEEE value, so
// measuring need not look at the value.
ZvSmoStatus Zv_Smo_Serialize_CBOR_Double(uint8_t** cursor, uint32_t* available, double value) {
  if (cursor == nullptr || available == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  if (*cursor == nullptr) {
    *available += 9;
    return ZV_SMO_SUCCESS;
  }
  if (*available < 9) return ZV_SMO_NO_SPACE;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  uint8_t* out = *cursor;
  out[0] = 0xFB;
  // Highest byte first, whatever the machine's own order: 1.0 becomes FB 3F F0 and six zero bytes.
  for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  *cursor += 9;
  *available -= 9;
  return ZV_SMO_SUCCESS;
}

// The byte is 0xF4 plus the code. CBOR has false, true, null and undefined at 0xF4 to 0xF7, so the
// symbol codes must keep that order, starting from 0.
ZvSmoStatus Zv_Smo_Serialize_CBOR_Symbol(uint8_t** cursor, uint32_t* available, uint32_t code) {
  if (cursor == nullptr || available == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  if (code > ZV_SMO_SYMBOL_UNDEFINED) return ZV_SMO_INVALID_TYPE;
  if (*cursor == nullptr) {
    *available += 1;
    return ZV_SMO_SUCCESS;
  }
  if (*available < 1) return ZV_SMO_NO_SPACE;
  **cursor = static_cast<uint8_t>(0xF4 + code);
  *cursor += 1;
  *available -= 1;
  return ZV_SMO_SUCCESS;
}

namespace {

// Writes a node's own head and content but not its children. For a container the head promises a
// child count, which the walk in Zv_Smo_Serialize then has to fulfil.
ZvSmoStatus write_node(const ZvSmoNode* node, uint8_t** cursor, uint32_t* available) {
  switch (node->kind) {
    case ZV_SMO_TYPE_OBJECT:
      return Zv_Smo_Serialize_CBOR_Object(cursor, available, Zv_Smo_GetChildCount(node));
    case ZV_SMO_TYPE_ARRAY:
      return Zv_Smo_Serialize_CBOR_Array(cursor, available, Zv_Smo_GetChildCount(node));
    case ZV_SMO_TYPE_STRING: {
      const auto length = static_cast<uint32_t>(std::strlen(node->value.text));
      return put_string(cursor, available, kMajorText, node->value.text, length);
    }
    case ZV_SMO_TYPE_BYTES:
      return put_string(cursor, available, kMajorBytes, node->value.bytes.data,
                        node->value.bytes.length);
    case ZV_SMO_TYPE_INTEGER:
      return Zv_Smo_Serialize_CBOR_Integer(cursor, available, node->value.integer);
    case ZV_SMO_TYPE_DOUBLE:
      return Zv_Smo_Serialize_CBOR_Double(cursor, available, node->value.number);
    case ZV_SMO_TYPE_SYMBOL:
      return Zv_Smo_Serialize_CBOR_Symbol(cursor, available, node->value.symbol);
  }
  return ZV_SMO_INVALID_TYPE;
}

}  // namespace

// With a null buffer, *size_inout receives the size needed; otherwise it brings the capacity and
// receives the bytes used, so a capacity of 100 with 88 left gives 12. A failure while writing
// leaves it at the capacity, though part of the buffer may be filled.
ZvSmoStatus Zv_Smo_Serialize(const ZvSmoNode* root, uint32_t format, uint8_t* buffer,
                             uint32_t* size_inout) {
  if (size_inout == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  if (format != ZV_SMO_FORMAT_CBOR) {
    *size_inout = 0;
    return ZV_SMO_UNSUPPORTED;
  }
  if (root == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  uint8_t* cursor = buffer;
  uint32_t available = buffer != nullptr ? *size_inout : 0;

  // Pre-order without recursion, never leaving the root.
  const ZvSmoNode* node = root;
  // For {"a": [1, 2], "b": 3} this writes the map head, "a", the array head, 1, 2, "b", 3. After 2
  // there is no sibling, so the walk climbs to the array and goes on with its sibling.
  while (node != nullptr) {
    // The root's own name and parent are left out of it, so a subtree can be written as a document
    // of its own.
    if (node != root && node->parent->kind == ZV_SMO_TYPE_OBJECT) {
      // Every member of a map carries a key; one added without a name gets the empty text,
      // so that the map's pair count stays true.
      const char* name = node->name != nullptr ? node->name : "";
      const ZvSmoStatus status = put_string(&cursor, &available, kMajorText, name,
                                            static_cast<uint32_t>(std::strlen(name)));
      if (status != ZV_SMO_SUCCESS) return status;
    }
    const ZvSmoStatus status = write_node(node, &cursor, &available);
    if (status != ZV_SMO_SUCCESS) return status;
    if (node->first_child != nullptr) {
      node = node->first_child;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    node = node == root ? nullptr : node->next;
  }
  *size_inout = buffer != nullptr ? *size_inout - available : available;
  return ZV_SMO_SUCCESS;
}

// Decodes a single item and hands it to the matching callback; a missing callback counts as
// success. Maps and arrays report only their count (pairs for a map), and their items come from
// later calls. The caller advances data by the drop in *remaining_inout, which is made before the
// callback runs and so stands even if the callback fails.
ZvSmoStatus Zv_Smo_Cbor_DecodeItem(ZvSmoCborCallbacks* callbacks, const uint8_t* data,
                                   uint32_t* remaining_inout) {
  if (remaining_inout == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  // Comes before the check of data, so empty input with a null pointer counts as truncated, not as
  // a bad argument.
  if (*remaining_inout == 0) return ZV_SMO_TRUNCATED;
  if (data == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  cbor::Item item;
  const ZvSmoStatus status = cbor::decode(data, *remaining_inout, item);
  if (status != ZV_SMO_SUCCESS) return status;
  *remaining_inout -= item.size;
  if (callbacks == nullptr) return ZV_SMO_SUCCESS;
  ZvSmoCborCallbacks* self = callbacks;
  switch (item.kind) {
    case cbor::ItemKind::Integer:
      return self->on_integer != nullptr ? self->on_integer(self, item.integer) : ZV_SMO_SUCCESS;
    case cbor::ItemKind::Double:
      return self->on_double != nullptr ? self->on_double(self, item.number) : ZV_SMO_SUCCESS;
    case cbor::ItemKind::Symbol:
      return self->on_symbol != nullptr ? self->on_symbol(self, item.symbol) : ZV_SMO_SUCCESS;
    case cbor::ItemKind::Text:
      return self->on_string != nullptr
                 ? self->on_string(self, reinterpret_cast<const char*>(item.data), item.length)
                 : ZV_SMO_SUCCESS;
    case cbor::ItemKind::Bytes:
      return self->on_bytes != nullptr ? self->on_bytes(self, item.data, item.length)
                                       : ZV_SMO_SUCCESS;
    case cbor::ItemKind::Map:
      return self->on_object != nullptr ? self->on_object(self, item.length) : ZV_SMO_SUCCESS;
    case cbor::ItemKind::Array:
      return self->on_array != nullptr ? self->on_array(self, item.length) : ZV_SMO_SUCCESS;
  }
  return ZV_SMO_SUCCESS;
}

namespace {

// One open container of the tree reader.
struct Frame {
  // Not owned: the node already hangs in the tree under the reader's root.
  ZvSmoNode* node;
  uint64_t expected;  // values still to come (one per map member)
  const char* key;    // the pending map key, in the input
  uint32_t key_length;
  uint32_t level;  // 1 for the root container
  // For a map, tells whether the next item is a value (true) or a key (false); stays false for an
  // array.
  bool has_key;
};

// Containers come out empty, and read() links their children in later. Null is taken by read() as
// memory running out.
ZvSmoNode* node_for(ZvSmoAllocHooks* hooks, const cbor::Item& item) {
  switch (item.kind) {
    case cbor::ItemKind::Integer: return Zv_Smo_CreateInteger(hooks, item.integer);
    case cbor::ItemKind::Double: return Zv_Smo_CreateDouble(hooks, item.number);
    case cbor::ItemKind::Symbol: return Zv_Smo_CreateSymbol(hooks, item.symbol);
    case cbor::ItemKind::Text:
      return smo::new_string(hooks, reinterpret_cast<const char*>(item.data), item.length);
    case cbor::ItemKind::Bytes: return smo::new_bytes(hooks, item.data, item.length);
    case cbor::ItemKind::Map: return Zv_Smo_CreateObject(hooks);
    case cbor::ItemKind::Array: return Zv_Smo_CreateArray(hooks);
  }
  return nullptr;
}

// Builds the tree in one loop, with a table of open containers in place of recursion. A node is
// linked in as soon as it is made, so m_root reaches everything built so far and the destructor
// frees it when read() fails. Use it for one read(), then release() on success.
class TreeReader {
 public:
  explicit TreeReader(ZvSmoAllocHooks* hooks) : m_hooks(hooks) {}
  ~TreeReader() { Zv_Smo_Free(m_root); }
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;

  ZvSmoStatus read(const uint8_t* data, uint32_t length) {
    if (length == 0) return ZV_SMO_TRUNCATED;
    uint32_t pos = 0;
    while (pos < length) {
      cbor::Item item;
      const ZvSmoStatus decoded = cbor::decode(data + pos, length - pos, item);
      if (decoded != ZV_SMO_SUCCESS) return decoded;
      pos += item.size;
      Frame* top = m_depth != 0 ? &m_stack[m_depth - 1] : nullptr;
      if (top != nullptr && top->node->kind == ZV_SMO_TYPE_OBJECT && !top->has_key) {
        if (item.kind != cbor::ItemKind::Text) return ZV_SMO_UNSUPPORTED;
        top->key = reinterpret_cast<const char*>(item.data);
        top->key_length = item.length;
        top->has_key = true;
        continue;
      }
      const bool container = item.kind == cbor::ItemKind::Map || item.kind == cbor::ItemKind::Array;
      uint64_t items = 0;
      // The level is kept apart from m_depth because a frame is dropped as soon as its last value
      // arrives, even if that value is a container. For [[[1]]] m_depth never exceeds 1 while the
      // level goes 1, 2, 3.
      const uint32_t level = top != nullptr ? top->level + 1 : 1;
      if (container) {
        // This also keeps m_stack within bounds, since m_depth is never above the level.
        if (level > ZV_SMO_MAX_DEPTH) return ZV_SMO_OUT_OF_RANGE;
        // Every item takes at least one byte: a count beyond the bytes left can never close.
        items = item.kind == cbor::ItemKind::Map ? uint64_t{item.length} * 2 : item.length;
        // A map of 3 pairs needs at least 6 more bytes, so with 5 left it is refused before its
        // node is made.
        if (items > length - pos) return ZV_SMO_INCOMPLETE;
      }
      ZvSmoNode* node = node_for(m_hooks, item);
      if (node == nullptr) return ZV_SMO_NO_MEMORY;
      if (top == nullptr) {
        m_root = node;
      } else {
        // The name goes on before the node is linked. If that fails, the destructor cannot reach
        // the node through m_root, so it is freed here.
        if (top->has_key && !smo::set_name(node, top->key, top->key_length)) {
          smo::free_one(node);
          return ZV_SMO_NO_MEMORY;
        }
        smo::link_last(top->node, node);
        top->has_key = false;
        // Must come before the push below, which may reuse this slot; top is not valid for the old
        // container after that.
        if (--top->expected == 0) --m_depth;
      }
      // An empty container is complete already. A frame for it would wait for a value that never
      // comes.
      if (container && items != 0) {
        m_stack[m_depth++] = Frame{node, item.length, nullptr, 0, level, false};
      }
      if (m_depth == 0) return ZV_SMO_SUCCESS;  // bytes after the item are ignored
    }
    // The input ended with a container still open, or after a key without its value.
    return ZV_SMO_INCOMPLETE;
  }

  // Hands the tree to the caller; clearing m_root keeps the destructor from freeing it.
  ZvSmoNode* release() {
    ZvSmoNode* root = m_root;
    m_root = nullptr;
    return root;
  }

 private:
  ZvSmoAllocHooks* m_hooks;
  ZvSmoNode* m_root = nullptr;
  // Only the first m_depth records hold anything; the rest are left uninitialised.
  std::array<Frame, ZV_SMO_MAX_DEPTH> m_stack;
  uint32_t m_depth = 0;
};

}  // namespace

ZvSmoStatus Zv_Smo_Parse(ZvSmoAllocHooks* node_hooks, ZvSmoAllocHooks* stack_hooks,
                         uint32_t format, const uint8_t* data, uint32_t length,
                         ZvSmoNode** out_root) {
  (void)stack_hooks;  // the work records live in the reader's fixed table
  // Cleared before the other checks, so a caller finds null after any failure.
  if (out_root != nullptr) *out_root = nullptr;
  if (format != ZV_SMO_FORMAT_CBOR) return ZV_SMO_UNSUPPORTED;
  if (out_root == nullptr || (data == nullptr && length != 0)) return ZV_SMO_INVALID_ARGUMENT;
  TreeReader reader(node_hooks);
  const ZvSmoStatus status = reader.read(data, length);
  if (status == ZV_SMO_SUCCESS) *out_root = reader.release();
  return status;
}
