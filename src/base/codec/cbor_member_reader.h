#pragma once
// The JSON-RPC member reader for definite-length CBOR messages: finds a member of the
// message's top-level map and returns a scalar as text (strings as their bytes, integers in
// decimal, floats with six decimals, simple values as words) or a map or array as its own
// CBOR bytes. Containers nested more than eight deep read as malformed.

#include <cstdint>

#include "base/codec/cbor_item.h"

// Statuses as the JSON reader's: 0 found; -1 no buffer or the value does not fit; -3 index
// past the end of the array value (or index >= 1 on a value that is not an array); -4 absent
// (also: the message is not a map); -5 not CBOR this reader can walk (tags, indefinite
// lengths, a cut item, nesting beyond eight levels).
int32_t Zvutil_Cbor_GetMember(const char* message, uint32_t length, const char* key,
                              int32_t index, char* buffer, uint32_t size, uint32_t* out_length);

namespace zv::codec {

// The kind of a top-level member's value (key null: the message's first item). Returns a
// reader status; *out_kind is set on 0.
int32_t cbor_member_kind(const char* message, uint32_t length, const char* key,
                         cbor::ItemKind* out_kind);

}  // namespace zv::codec
