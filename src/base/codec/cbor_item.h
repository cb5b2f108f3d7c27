#pragma once
// One definite-length CBOR item head, decoded without callbacks: the shared core of the SMO
// item decoder, the tree reader and the JSON-RPC CBOR member reader.

#include <cstdint>
#include <cstring>

#include "base/codec/smo.h"

namespace zv::codec::cbor {

enum class ItemKind : uint8_t { Integer, Double, Symbol, Text, Bytes, Map, Array };

struct Item {
  ItemKind kind = ItemKind::Integer;
  int64_t integer = 0;            // Integer
  double number = 0.0;            // Double
  uint32_t symbol = 0;            // Symbol: 0 false, 1 true, 2 null, 3 undefined
  const uint8_t* data = nullptr;  // Text (null when empty) and Bytes
  uint32_t length = 0;            // Text and Bytes: byte length; Map: pairs; Array: elements
  uint32_t size = 0;  // bytes taken by the head and, for strings, the string's bytes
};

inline uint64_t read_be(const uint8_t* p, uint32_t n) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

// Decodes the item at data[0..remaining-1]. Statuses: SUCCESS, TRUNCATED (no bytes, or the
// head or the string ends past the data), UNSUPPORTED (tags, reserved and indefinite
// lengths, half floats and other simple values), OUT_OF_RANGE (integers from 2^63, counts
// from 2^32).
inline ZvSmoStatus decode(const uint8_t* data, uint32_t remaining, Item& out) {
  if (remaining == 0) return ZV_SMO_TRUNCATED;
  const uint8_t initial = data[0];
  const uint32_t major = initial >> 5;
  const uint32_t ai = initial & 0x1F;
  uint64_t argument;
  uint32_t head;
  if (ai < 24) {
    argument = ai;
    head = 1;
  } else if (ai <= 27) {
    const uint32_t n = 1u << (ai - 24);
    if (remaining - 1 < n) return ZV_SMO_TRUNCATED;
    argument = read_be(data + 1, n);
    head = 1 + n;
  } else {
    return ZV_SMO_UNSUPPORTED;
  }
  out.size = head;
  switch (major) {
    case 0:
    case 1:
      if (argument >= (uint64_t{1} << 63)) return ZV_SMO_OUT_OF_RANGE;
      out.kind = ItemKind::Integer;
      out.integer = major == 0 ? static_cast<int64_t>(argument)
                               : -1 - static_cast<int64_t>(argument);
      return ZV_SMO_SUCCESS;
    case 2:
    case 3:
      if (argument >= (uint64_t{1} << 32) || argument > remaining - head) return ZV_SMO_TRUNCATED;
      out.kind = major == 2 ? ItemKind::Bytes : ItemKind::Text;
      out.length = static_cast<uint32_t>(argument);
      out.data = (major == 3 && out.length == 0) ? nullptr : data + head;
      out.size = head + out.length;
      return ZV_SMO_SUCCESS;
    case 4:
    case 5:
      if (argument >= (uint64_t{1} << 32)) return ZV_SMO_OUT_OF_RANGE;
      out.kind = major == 4 ? ItemKind::Array : ItemKind::Map;
      out.length = static_cast<uint32_t>(argument);
      return ZV_SMO_SUCCESS;
    case 6:
      return ZV_SMO_UNSUPPORTED;
    default:
      break;
  }
  if (ai >= 20 && ai <= 23) {
    out.kind = ItemKind::Symbol;
    out.symbol = ai - 20;
    return ZV_SMO_SUCCESS;
  }
  if (ai == 26) {
    const auto bits = static_cast<uint32_t>(argument);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    out.kind = ItemKind::Double;
    out.number = value;
    return ZV_SMO_SUCCESS;
  }
  if (ai == 27) {
    double value;
    std::memcpy(&value, &argument, sizeof(value));
    out.kind = ItemKind::Double;
    out.number = value;
    return ZV_SMO_SUCCESS;
  }
  return ZV_SMO_UNSUPPORTED;
}

// Size of the shortest head for an argument.
constexpr uint32_t head_size(uint64_t argument) {
  if (argument < 24) return 1;
  if (argument <= 0xFF) return 2;
  if (argument <= 0xFFFF) return 3;
  if (argument <= 0xFFFFFFFF) return 5;
  return 9;
}

// Writes the shortest head; `out` has room for head_size(argument) bytes.
inline uint8_t* write_head(uint8_t* out, uint32_t major, uint64_t argument) {
  const auto m = static_cast<uint8_t>(major << 5);
  const uint32_t size = head_size(argument);
  if (size == 1) {
    *out = static_cast<uint8_t>(m | argument);
    return out + 1;
  }
  const uint32_t n = size - 1;
  *out++ = static_cast<uint8_t>(m | (n == 1 ? 24 : n == 2 ? 25 : n == 4 ? 26 : 27));
  for (uint32_t i = n; i-- > 0;) *out++ = static_cast<uint8_t>(argument >> (8 * i));
  return out;
}

}  // namespace zv::codec::cbor
