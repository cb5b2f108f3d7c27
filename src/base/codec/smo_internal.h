#pragma once
// Node helpers shared by the SMO tree and its CBOR reader.

#include <cstddef>
#include <cstdint>

#include "base/codec/smo.h"

namespace zv::codec::smo {

static_assert(sizeof(ZvSmoNode) % alignof(ZvSmoNode) == 0);

// The inline payload right after the header.
inline char* payload_of(ZvSmoNode* node) { return reinterpret_cast<char*>(node + 1); }

ZvSmoAllocHooks* hooks_or_default(ZvSmoAllocHooks* hooks);
// A cleared header of `kind` with `payload` bytes after it; null when memory is short.
ZvSmoNode* new_node(ZvSmoAllocHooks* hooks, ZvSmoKind kind, size_t payload);
// Text of exactly `length` bytes (NULs included) plus a terminator.
ZvSmoNode* new_string(ZvSmoAllocHooks* hooks, const char* text, uint32_t length);
ZvSmoNode* new_bytes(ZvSmoAllocHooks* hooks, const void* data, uint32_t length);
// Copies the name into a block from the node's hooks; false when memory is short.
bool set_name(ZvSmoNode* node, const char* key, size_t key_length);
void link_last(ZvSmoNode* parent, ZvSmoNode* child);
// Frees one node and its name, not its children.
void free_one(ZvSmoNode* node);

}  // namespace zv::codec::smo
