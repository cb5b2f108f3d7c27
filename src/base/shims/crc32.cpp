/*
 * Computes a CRC one byte at a time with a 256-entry table that is built at compile time.
 */
#include "base/shims/crc32.h"

#include <array>

namespace {

constexpr uint32_t polynomial = 0x04C11DB7u;
constexpr uint32_t fresh_start = 0xC704DD7Bu;

// Each entry is the register after eight shifts of that byte from the top: 1 reaches 0x80000000
// after seven, and the eighth leaves 0x04C11DB7.
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i << 24;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ polynomial : reg << 1;
    table[i] = reg;
  }
  return table;
}

constexpr std::array<uint32_t, 256> s_table = make_table();

}  // namespace

uint32_t Zvutil_Crc32(uint32_t running, uint32_t length, const void* data, bool continue_crc) {
  uint32_t reg = continue_crc ? running : fresh_start;
  // Null data leaves the start value unchanged, whatever the length.
  if (data == nullptr) return reg;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) reg = (reg << 8) ^ s_table[(reg >> 24) ^ bytes[i]];
  return reg;
}
