/*
 * Creates, links, edits, searches and frees trees of typed value nodes, and builds whole trees
 * from a format string. Each node is one block holding a header and its inline text or bytes, with
 * the member name in a second block. Both come from the hooks record stored in the node, so any
 * code can free a node without being told its heap. Children form a doubly linked list under their
 * parent, and freeing, replacing and path lookup all work through those links without recursion. A
 * setter may replace a node by a new block, so callers must go on with the pointer it returns.
 */
#include "base/codec/smo.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/codec/smo_internal.h"

namespace zv::codec::smo {

namespace {

void* heap_alloc(ZvSmoAllocHooks*, size_t size) { return std::malloc(size); }
void heap_free(ZvSmoAllocHooks*, void* block) { std::free(block); }

// The process heap; a plain record of two function pointers, nothing to destroy.
ZvSmoAllocHooks s_default_hooks = {heap_alloc, heap_free};

}  // namespace

// Nodes keep the returned pointer for their whole life, so a caller's hooks record must outlive
// every node made from it. The default record is static and meets that rule.
ZvSmoAllocHooks* hooks_or_default(ZvSmoAllocHooks* hooks) {
  return hooks != nullptr ? hooks : &s_default_hooks;
}

// Only the header is zeroed: links, name and value start out null, while the `payload` bytes after
// it stay uninitialised for the caller to fill. Null hooks are resolved here, so node->hooks can
// be used later without a check.
ZvSmoNode* new_node(ZvSmoAllocHooks* hooks, ZvSmoKind kind, size_t payload) {
  hooks = hooks_or_default(hooks);
  auto* node = static_cast<ZvSmoNode*>(hooks->alloc(hooks, sizeof(ZvSmoNode) + payload));
  if (node == nullptr) return nullptr;
  std::memset(node, 0, sizeof(ZvSmoNode));
  node->kind = kind;
  node->hooks = hooks;
  return node;
}

// The text need not end in a NUL, since exactly `length` bytes are copied and the NUL is added
// here. For "abc" the payload is 4 bytes. A null text is accepted only with length 0, where
// nothing is copied.
ZvSmoNode* new_string(ZvSmoAllocHooks* hooks, const char* text, uint32_t length) {
  ZvSmoNode* node = new_node(hooks, ZV_SMO_TYPE_STRING, size_t{length} + 1);
  if (node == nullptr) return nullptr;
  char* payload = payload_of(node);
  if (length != 0) std::memcpy(payload, text, length);
  payload[length] = '\0';
  node->value.text = payload;
  return node;
}

ZvSmoNode* new_bytes(ZvSmoAllocHooks* hooks, const void* data, uint32_t length) {
  ZvSmoNode* node = new_node(hooks, ZV_SMO_TYPE_BYTES, length);
  if (node == nullptr) return nullptr;
  // With length 0 the data pointer keeps the null from the zeroed header, so an empty byte string
  // never points at a payload of no bytes.
  if (length != 0) {
    auto* payload = reinterpret_cast<uint8_t*>(payload_of(node));
    if (data != nullptr) {
      std::memcpy(payload, data, length);
    } else {
      std::memset(payload, 0, length);
    }
    node->value.bytes.data = payload;
  }
  node->value.bytes.length = length;
  return node;
}

// Copies the key, so it may be a slice of a longer string, as Zv_Smo_Build passes from its format.
// A name already present would be overwritten without being freed, so the node must have none.
bool set_name(ZvSmoNode* node, const char* key, size_t key_length) {
  auto* name = static_cast<char*>(node->hooks->alloc(node->hooks, key_length + 1));
  if (name == nullptr) return false;
  if (key_length != 0) std::memcpy(name, key, key_length);
  name[key_length] = '\0';
  node->name = name;
  return true;
}

// The child must not be linked anywhere yet, because its old neighbours are not updated. Its own
// children are left alone, so a whole subtree can be attached.
void link_last(ZvSmoNode* parent, ZvSmoNode* child) {
  child->parent = parent;
  child->prev = parent->last_child;
  child->next = nullptr;
  if (parent->last_child != nullptr) {
    parent->last_child->next = child;
  } else {
    parent->first_child = child;
  }
  parent->last_child = child;
}

// Frees the name and the node but neither unlinks it nor touches its children; the caller deals
// with those first. The hooks are read before the node's block goes away.
void free_one(ZvSmoNode* node) {
  ZvSmoAllocHooks* hooks = node->hooks;
  if (node->name != nullptr) hooks->free(hooks, node->name);
  hooks->free(hooks, node);
}

}  // namespace zv::codec::smo

using namespace zv::codec::smo;

ZvSmoNode* Zv_Smo_CreateObject(ZvSmoAllocHooks* hooks) {
  return new_node(hooks, ZV_SMO_TYPE_OBJECT, 0);
}

ZvSmoNode* Zv_Smo_CreateArray(ZvSmoAllocHooks* hooks) {
  return new_node(hooks, ZV_SMO_TYPE_ARRAY, 0);
}

ZvSmoNode* Zv_Smo_CreateString(ZvSmoAllocHooks* hooks, const char* text, uint32_t length) {
  if (text == nullptr && length != 0) return nullptr;
  // Length 0 means "measure it", so "abc" with length 0 gives "abc". To get an empty text, pass a
  // null pointer or "".
  if (text != nullptr && length == 0) length = static_cast<uint32_t>(std::strlen(text));
  return new_string(hooks, text, length);
}

ZvSmoNode* Zv_Smo_CreateBytes(ZvSmoAllocHooks* hooks, const void* data, uint32_t length) {
  return new_bytes(hooks, data, length);
}

ZvSmoNode* Zv_Smo_CreateInteger(ZvSmoAllocHooks* hooks, int64_t value) {
  ZvSmoNode* node = new_node(hooks, ZV_SMO_TYPE_INTEGER, 0);
  if (node != nullptr) node->value.integer = value;
  return node;
}

ZvSmoNode* Zv_Smo_CreateDouble(ZvSmoAllocHooks* hooks, double value) {
  ZvSmoNode* node = new_node(hooks, ZV_SMO_TYPE_DOUBLE, 0);
  if (node != nullptr) node->value.number = value;
  return node;
}

// The code is stored without a check against the known symbols.
ZvSmoNode* Zv_Smo_CreateSymbol(ZvSmoAllocHooks* hooks, uint32_t code) {
  ZvSmoNode* node = new_node(hooks, ZV_SMO_TYPE_SYMBOL, 0);
  if (node != nullptr) node->value.symbol = code;
  return node;
}

ZvSmoStatus Zv_Smo_AddChild(ZvSmoNode* parent, const char* key, uint32_t key_length,
                            ZvSmoNode* child) {
  if (parent == nullptr || child == nullptr) return ZV_SMO_INVALID_ARGUMENT;
  if (parent->kind != ZV_SMO_TYPE_OBJECT && parent->kind != ZV_SMO_TYPE_ARRAY) {
    return ZV_SMO_INVALID_ARGUMENT;
  }
  // A key is refused for an array, but a map child may be added without one; it then has a null
  // name and Zv_Smo_FindChild passes over it.
  if (parent->kind == ZV_SMO_TYPE_ARRAY && key != nullptr) return ZV_SMO_INVALID_ARGUMENT;
  // A parent or a name marks a child as already placed; linking it again would leave two lists
  // sharing one node.
  if (child->parent != nullptr || child->name != nullptr) return ZV_SMO_INVALID_ARGUMENT;
  // A child that is the root of parent's own tree would make a cycle; only a child with
  // children of its own can be an ancestor of another node.
  if (child == parent) return ZV_SMO_INVALID_ARGUMENT;
  // The child has no parent at this point, so it can be an ancestor of `parent` only as the root
  // of that tree. Walking up the parent links finds this, at a cost of the depth and only for a
  // child that has children.
  if (child->first_child != nullptr) {
    for (const ZvSmoNode* up = parent; up != nullptr; up = up->parent) {
      if (up == child) return ZV_SMO_INVALID_ARGUMENT;
    }
  }
  if (key != nullptr) {
    const size_t length = key_length != 0 ? key_length : std::strlen(key);
    // The name is copied before linking, so when memory is short the child is still unnamed and
    // unlinked, and remains the caller's to free.
    if (!set_name(child, key, length)) return ZV_SMO_NO_MEMORY;
  }
  link_last(parent, child);
  return ZV_SMO_SUCCESS;
}

ZvSmoStatus Zv_Smo_Free(ZvSmoNode* node) {
  if (node == nullptr) return ZV_SMO_SUCCESS;
  // Unlink from the parent and siblings first.
  if (node->parent != nullptr) {
    ZvSmoNode* parent = node->parent;
    if (parent->first_child == node) parent->first_child = node->next;
    if (parent->last_child == node) parent->last_child = node->prev;
  }
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  // Clearing these links also ends the loop below: once the top node is freed it has neither a
  // sibling nor a parent to go on to.
  node->parent = node->next = node->prev = nullptr;

  // Post-order without recursion: go down to a leaf, free it, go on with its next sibling
  // or back up to its parent, which has then lost that child.
  ZvSmoNode* current = node;
  while (current != nullptr) {
    if (current->first_child != nullptr) {
      current = current->first_child;
      continue;
    }
    ZvSmoNode* parent = current->parent;
    ZvSmoNode* sibling = current->next;
    if (parent != nullptr) {
      // Dropping the child from its parent before freeing it lets the parent be recognised as a
      // leaf on the way back. For a root with children a and b the order is a, b, root.
      parent->first_child = sibling;
      if (sibling == nullptr) parent->last_child = nullptr;
    }
    free_one(current);
    current = sibling != nullptr ? sibling : parent;
  }
  return ZV_SMO_SUCCESS;
}

// A null node reports the symbol kind, and Zv_Smo_GetSymbol gives the null symbol for it, so a
// failed lookup reads like a null value.
ZvSmoKind Zv_Smo_GetKind(const ZvSmoNode* node) {
  return node != nullptr ? node->kind : ZV_SMO_TYPE_SYMBOL;
}
const char* Zv_Smo_GetName(const ZvSmoNode* node) {
  return node != nullptr ? node->name : nullptr;
}
ZvSmoNode* Zv_Smo_GetParent(const ZvSmoNode* node) {
  return node != nullptr ? node->parent : nullptr;
}
ZvSmoNode* Zv_Smo_GetFirstChild(const ZvSmoNode* node) {
  return node != nullptr ? node->first_child : nullptr;
}
ZvSmoNode* Zv_Smo_GetNext(const ZvSmoNode* node) {
  return node != nullptr ? node->next : nullptr;
}

// Walks the whole child list on each call; no count is stored.
uint32_t Zv_Smo_GetChildCount(const ZvSmoNode* node) {
  if (node == nullptr) return 0;
  uint32_t count = 0;
  for (const ZvSmoNode* child = node->first_child; child != nullptr; child = child->next) ++count;
  return count;
}

// Names are not kept unique by Zv_Smo_AddChild; among duplicates the one added first is found.
ZvSmoNode* Zv_Smo_FindChild(const ZvSmoNode* node, const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  for (ZvSmoNode* child = node->first_child; child != nullptr; child = child->next) {
    if (child->name != nullptr && std::strcmp(child->name, name) == 0) return child;
  }
  return nullptr;
}

const char* Zv_Smo_GetString(const ZvSmoNode* node) {
  return node != nullptr && node->kind == ZV_SMO_TYPE_STRING ? node->value.text : nullptr;
}

const uint8_t* Zv_Smo_GetBytes(const ZvSmoNode* node, uint32_t* out_length) {
  const bool bytes = node != nullptr && node->kind == ZV_SMO_TYPE_BYTES;
  // The length is written even for a null node or another kind, so the caller never reads a stale
  // value.
  if (out_length != nullptr) *out_length = bytes ? node->value.bytes.length : 0;
  return bytes ? node->value.bytes.data : nullptr;
}

int64_t Zv_Smo_GetInteger(const ZvSmoNode* node) {
  if (node == nullptr) return 0;
  if (node->kind == ZV_SMO_TYPE_INTEGER) return node->value.integer;
  if (node->kind == ZV_SMO_TYPE_DOUBLE) {
    const double value = node->value.number;
    if (std::isnan(value)) return 0;
    // 2^63 is the first double above the int64_t range and -2^63 is itself in range, hence `>=`
    // here and `<` below. Converting an out-of-range double or a NaN would be undefined behaviour.
    // Other values lose their fraction: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
  }
  return 0;
}

double Zv_Smo_GetDouble(const ZvSmoNode* node) {
  if (node == nullptr) return 0.0;
  if (node->kind == ZV_SMO_TYPE_DOUBLE) return node->value.number;
  // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
  if (node->kind == ZV_SMO_TYPE_INTEGER) return static_cast<double>(node->value.integer);
  return 0.0;
}

uint32_t Zv_Smo_GetSymbol(const ZvSmoNode* node) {
  return node != nullptr && node->kind == ZV_SMO_TYPE_SYMBOL ? node->value.symbol
                                                            : ZV_SMO_SYMBOL_NULL;
}

namespace {

// Puts `replacement` where `old` is in the tree (name, parent, siblings, children) and frees
// the old block. False when the name cannot be copied (nothing changed).
bool take_place(ZvSmoNode* old, ZvSmoNode* replacement) {
  // The name copy is the one step that can fail, so it comes before any link changes.
  if (old->name != nullptr && !set_name(replacement, old->name, std::strlen(old->name))) {
    return false;
  }
  replacement->parent = old->parent;
  replacement->prev = old->prev;
  replacement->next = old->next;
  replacement->first_child = old->first_child;
  replacement->last_child = old->last_child;
  if (old->prev != nullptr) old->prev->next = replacement;
  if (old->next != nullptr) old->next->prev = replacement;
  // The parent's end pointers need their own update; an only child is both first and last. When
  // `old` is a root, nothing in the tree points to it and the caller must take up the new pointer.
  if (old->parent != nullptr) {
    if (old->parent->first_child == old) old->parent->first_child = replacement;
    if (old->parent->last_child == old) old->parent->last_child = replacement;
  }
  for (ZvSmoNode* child = old->first_child; child != nullptr; child = child->next) {
    child->parent = replacement;
  }
  free_one(old);
  return true;
}

}  // namespace

ZvSmoNode* Zv_Smo_SetString(ZvSmoNode* node, const char* text, uint32_t length) {
  if (node == nullptr || node->kind != ZV_SMO_TYPE_STRING) return node;
  if (text == nullptr && length != 0) return node;
  if (text != nullptr && length == 0) length = static_cast<uint32_t>(std::strlen(text));
  // The room is judged by the current text, not by the block's first size. After "hello" is cut to
  // "hi", setting "abc" (3 > 2) moves the node to a new block.
  if (length <= std::strlen(node->value.text)) {
    // memmove allows `text` to point into the node's own text, and "" stands in for null because a
    // null source is not allowed even for 0 bytes.
    std::memmove(node->value.text, text != nullptr ? text : "", length);
    node->value.text[length] = '\0';
    return node;
  }
  // The new text is copied before the old block is freed, so here too `text` may lie inside the
  // old node. On failure the old node stays in place.
  ZvSmoNode* replacement = new_string(node->hooks, text, length);
  if (replacement == nullptr) return nullptr;
  if (!take_place(node, replacement)) {
    free_one(replacement);
    return nullptr;
  }
  return replacement;
}

ZvSmoNode* Zv_Smo_SetBytes(ZvSmoNode* node, const void* data, uint32_t length) {
  if (node == nullptr || node->kind != ZV_SMO_TYPE_BYTES) return node;
  if (length <= node->value.bytes.length) {
    if (length != 0) {
      if (data != nullptr) {
        std::memmove(node->value.bytes.data, data, length);
      } else {
        std::memset(node->value.bytes.data, 0, length);
      }
    }
    // The smaller length also becomes the limit for the next in-place change, as with text. At 0
    // the pointer is set to null, matching a freshly made empty node.
    node->value.bytes.length = length;
    if (length == 0) node->value.bytes.data = nullptr;
    return node;
  }
  ZvSmoNode* replacement = new_bytes(node->hooks, data, length);
  if (replacement == nullptr) return nullptr;
  if (!take_place(node, replacement)) {
    free_one(replacement);
    return nullptr;
  }
  return replacement;
}

ZvSmoNode* Zv_Smo_SetInteger(ZvSmoNode* node, int64_t value) {
  if (node != nullptr && node->kind == ZV_SMO_TYPE_INTEGER) node->value.integer = value;
  return node;
}

ZvSmoNode* Zv_Smo_SetDouble(ZvSmoNode* node, double value) {
  if (node != nullptr && node->kind == ZV_SMO_TYPE_DOUBLE) node->value.number = value;
  return node;
}

ZvSmoNode* Zv_Smo_SetSymbol(ZvSmoNode* node, uint32_t code) {
  if (node != nullptr && node->kind == ZV_SMO_TYPE_SYMBOL) node->value.symbol = code;
  return node;
}

// Each pass of the loop takes one segment and moves `node` down one level. "a.b[3]" goes to child
// a, then its child b, then follows three `next` links from b's first child. An empty path gives
// back `node` itself, provided it has children.
ZvSmoNode* Zv_Smo_Lookup(ZvSmoNode* node, const char* path) {
  if (node == nullptr || path == nullptr || node->first_child == nullptr) return nullptr;
  const char* p = path;
  while (*p != '\0') {
    if (node->first_child == nullptr) return nullptr;
    ZvSmoNode* selected = nullptr;
    if (*p == '[') {
      ++p;
      uint64_t index = 0;
      bool digits = false;
      while (*p >= '0' && *p <= '9') {
        // Once past UINT32_MAX the index stops growing, so a long run of digits cannot overflow 64
        // bits. The walk below ends at the end of the list in any case.
        if (index <= UINT32_MAX) index = index * 10 + static_cast<uint64_t>(*p - '0');
        digits = true;
        ++p;
      }
      if (*p != ']' || !digits) return nullptr;
      ++p;
      selected = node->first_child;
      for (uint64_t i = 0; selected != nullptr && i < index; ++i) selected = selected->next;
    } else {
      // A name runs to the next '.' or '['; a dot that opens the path or follows another
      // dot is part of the name.
      const char* start = p;
      ++p;
      while (*p != '\0' && *p != '.' && *p != '[') ++p;
      const auto length = static_cast<size_t>(p - start);
      for (ZvSmoNode* child = node->first_child; child != nullptr; child = child->next) {
        // strncmp alone would let the segment "ab" match a child "abc"; the check for a NUL at
        // `length` demands a whole match. A shorter name already differs at its own NUL, so that
        // read stays inside the name.
        if (child->name != nullptr && std::strncmp(child->name, start, length) == 0 &&
            child->name[length] == '\0') {
          selected = child;
          break;
        }
      }
    }
    if (selected == nullptr) return nullptr;
    node = selected;
    // One dot only is consumed, so "a." selects the same node as "a".
    if (*p == '.') ++p;  // the dot that ends a segment
  }
  return node;
}

namespace {

// Zv_Smo_Build's reading of its format. Containers are entered through the tree's own
// parent links; `m_skip` counts containers that could not be allocated and whose contents
// are read but dropped.
class Builder {
 public:
  // The argument list is held by pointer because run() and value() both take arguments from it and
  // must share one position.
  Builder(ZvSmoAllocHooks* hooks, const char* format, va_list* args)
      : m_hooks(hooks), m_format(format), m_args(args) {}

  ZvSmoNode* run() {
    for (const char* p = m_format; *p != '\0';) {
      const bool in_map = m_skip == 0 ? (m_current != nullptr &&
                                         m_current->kind == ZV_SMO_TYPE_OBJECT)
                                      : m_skip_maps[top_skip()];
      if (in_map && *p != '}') {
        // A key, inline up to '=' or from the next argument for a lone '='.
        const char* key = p;
        while (*p != '=' && *p != '\0') ++p;
        if (*p != '=') return fail();
        size_t key_length = static_cast<size_t>(p - key);
        if (key_length == 0) {
          // The key is taken before the value's own argument: "{=s}" expects the key first, then
          // the text.
          key = va_arg(*m_args, const char*);
          if (key == nullptr) return fail();
          key_length = std::strlen(key);
        }
        ++p;
        // A format that ends right after '=' also fails here, since NUL is not a value letter.
        if (!is_value(*p)) return fail();
        if (!value(*p++, key, key_length)) return fail();
        continue;
      }
      const char c = *p++;
      if (c == '}' || c == ']') {
        if (!close(c)) return fail();
      } else if (is_value(c)) {
        if (!value(c, nullptr, 0)) return fail();
      }
      // Any other character outside a map is skipped.
    }
    // Brackets must balance, for dropped containers as well as real ones. The root returned may
    // still be null, for example when it could not be allocated.
    if (m_skip != 0 || m_current != nullptr) return fail();
    return m_root;
  }

 private:
  static bool is_value(char c) {
    return c == '{' || c == '[' || c == 's' || c == 'b' || c == 'i' || c == 'I' || c == 'f' ||
           c == 'T' || c == 'F' || c == 'N' || c == 'U';
  }

  // Index of the innermost dropped container; valid only while m_skip is not 0.
  uint32_t top_skip() const { return (m_skip - 1) % kMaxSkip; }

  // Every node kept so far hangs below the root, so freeing the root frees them all. m_current is
  // not reset, so run() has to return at once.
  ZvSmoNode* fail() {
    Zv_Smo_Free(m_root);
    m_root = nullptr;
    return nullptr;
  }

  bool close(char c) {
    const ZvSmoKind kind = c == '}' ? ZV_SMO_TYPE_OBJECT : ZV_SMO_TYPE_ARRAY;
    // Dropped containers lie inside the innermost real one, so they are closed first. Their
    // recorded kind lets a mismatched bracket be refused even when there is no node to compare
    // with.
    if (m_skip != 0) {
      if (m_skip_maps[top_skip()] != (kind == ZV_SMO_TYPE_OBJECT)) return false;
      --m_skip;
      return true;
    }
    if (m_current == nullptr || m_current->kind != kind) return false;
    // Closing the root makes m_current null, which is how value() then recognises a second root.
    m_current = m_current->parent;
    return true;
  }

  // Reads the value's arguments, makes its node and places it. False only for a format
  // error; a node that cannot be allocated is skipped.
  bool value(char c, const char* key, size_t key_length) {
    if (m_skip == 0 && m_current == nullptr && m_root != nullptr) return false;  // second root
    // The node is made even inside a dropped container, because reading its arguments keeps the
    // list in step for the values that follow.
    ZvSmoNode* node = nullptr;
    switch (c) {
      case '{': node = Zv_Smo_CreateObject(m_hooks); break;
      case '[': node = Zv_Smo_CreateArray(m_hooks); break;
      // A null text gives an empty string node, not a null symbol.
      case 's': {
        const char* text = va_arg(*m_args, const char*);
        node = text != nullptr ? new_string(m_hooks, text, static_cast<uint32_t>(std::strlen(text)))
                               : new_string(m_hooks, nullptr, 0);
        break;
      }
      case 'b': {
        // Pointer and length are read in separate statements because the evaluation order of
        // function arguments is not fixed.
        const void* data = va_arg(*m_args, const void*);
        const uint32_t length = va_arg(*m_args, uint32_t);
        node = new_bytes(m_hooks, data, length);
        break;
      }
      case 'i': node = Zv_Smo_CreateInteger(m_hooks, va_arg(*m_args, int32_t)); break;
      // The caller must really pass a 64-bit value here; a plain int in its place is undefined
      // behaviour.
      case 'I': node = Zv_Smo_CreateInteger(m_hooks, va_arg(*m_args, int64_t)); break;
      case 'f': node = Zv_Smo_CreateDouble(m_hooks, va_arg(*m_args, double)); break;
      case 'T': node = Zv_Smo_CreateSymbol(m_hooks, ZV_SMO_SYMBOL_TRUE); break;
      case 'F': node = Zv_Smo_CreateSymbol(m_hooks, ZV_SMO_SYMBOL_FALSE); break;
      case 'N': node = Zv_Smo_CreateSymbol(m_hooks, ZV_SMO_SYMBOL_NULL); break;
      case 'U': node = Zv_Smo_CreateSymbol(m_hooks, ZV_SMO_SYMBOL_UNDEFINED); break;
      default: return false;
    }
    const bool container = c == '{' || c == '[';
    if (m_skip == 0 && node != nullptr) {
      if (m_current == nullptr) {
        m_root = node;
      } else if (key != nullptr ? !set_name(node, key, key_length) : false) {
        // The node is not linked yet, so freeing it alone is enough. The member is then missing
        // from the tree while the build goes on.
        free_one(node);
        node = nullptr;
      } else {
        link_last(m_current, node);
      }
    } else if (node != nullptr) {
      free_one(node);
      node = nullptr;
    }
    if (container) {
      if (node != nullptr) {
        m_current = node;
      } else {
        // m_current stays at the last real container while contents are dropped, so building
        // resumes there once m_skip is back to 0.
        if (m_skip == kMaxSkip) return false;
        m_skip_maps[m_skip % kMaxSkip] = c == '{';
        ++m_skip;
      }
    }
    return true;
  }

  // Limits only the nesting of dropped containers: with 64 open, one more counts as a format
  // error. Real containers need no table, as their parent links serve as the stack.
  static constexpr uint32_t kMaxSkip = 64;

  ZvSmoAllocHooks* m_hooks;
  const char* m_format;
  va_list* m_args;
  ZvSmoNode* m_root = nullptr;
  ZvSmoNode* m_current = nullptr;
  uint32_t m_skip = 0;
  bool m_skip_maps[kMaxSkip] = {};
};

}  // namespace

// The caller owns the returned tree and releases it with Zv_Smo_Free. A result that is not null
// can still lack members when memory ran short during the build.
ZvSmoNode* Zv_Smo_Build(ZvSmoAllocHooks* hooks, const char* format, ...) {
  if (format == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  Builder builder(hooks, format, &args);
  ZvSmoNode* root = builder.run();
  va_end(args);
  return root;
}
