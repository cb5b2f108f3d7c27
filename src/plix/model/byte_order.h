#pragma once
// Element records and name buffers are plain bytes that may sit at any alignment (a
// compiled view's bytes are used in place), so every field goes through memcpy in
// little-endian order.

#include <cstdint>
#include <cstring>

namespace zv::plix {

inline uint8_t load_u8(const uint8_t* p) { return *p; }

inline uint16_t load_u16(const uint8_t* p) {
  uint8_t b[2];
  std::memcpy(b, p, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t load_u32(const uint8_t* p) {
  uint8_t b[4];
  std::memcpy(b, p, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline void store_u8(uint8_t* p, uint8_t v) { *p = v; }

inline void store_u16(uint8_t* p, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::memcpy(p, b, 2);
}

inline void store_u32(uint8_t* p, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  std::memcpy(p, b, 4);
}

}  // namespace zv::plix
