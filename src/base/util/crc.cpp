/*
 * Computes two independent checksums from tables built at compile time, one 16 bits wide in steps
 * of four bits and one 32 bits wide byte by byte. The 16-bit register lives in two bytes owned by
 * the caller: clear them, feed the data in one or more calls, then read the combined value. The
 * 32-bit register travels through the return value instead.
 */
#include "base/util/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 16> make_crc16_nibble_table() {
  std::array<uint16_t, 16> table{};
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t value = i << 12;
    for (int bit = 0; bit < 4; ++bit) {
      // Only bit 15 is tested and the final cast drops what moved above it, so entry 1 goes from
      // 0x1000 up to 0x8000 and ends as 0x1021.
      value = (value & 0x8000u) != 0 ? (value << 1) ^ 0x1021u : value << 1;
    }
    table[i] = static_cast<uint16_t>(value);
  }
  return table;
}

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    table[i] = value;
  }
  return table;
}

constexpr auto s_crc16_table = make_crc16_nibble_table();
constexpr auto s_crc32_table = make_crc32_table();

uint16_t crc16_nibble(uint16_t reg, uint8_t nibble) {
  const uint8_t index = static_cast<uint8_t>((reg >> 12) ^ nibble);
  return static_cast<uint16_t>((reg << 4) ^ s_crc16_table[index]);
}

}  // namespace

void Zvutil_Crc16_Init(uint8_t* high, uint8_t* low) {
  if (high != nullptr) *high = 0;
  if (low != nullptr) *low = 0;
}

void Zvutil_Crc16_Update(uint8_t* high, uint8_t* low, const uint8_t* data, uint32_t offset,
                         uint32_t length) {
  if (high == nullptr || low == nullptr || (data == nullptr && length != 0)) return;
  uint16_t reg = static_cast<uint16_t>((*high << 8) | *low);
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t byte = data[offset + i];
    // The high half goes first to keep the MSB-first order. From register 0, the byte 0x01 gives 0
    // and then 0x1021.
    reg = crc16_nibble(reg, byte >> 4);
    reg = crc16_nibble(reg, byte & 0x0F);
  }
  *high = static_cast<uint8_t>(reg >> 8);
  *low = static_cast<uint8_t>(reg);
}

uint16_t Zvutil_Crc16_Value(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high * 256 + low);
}

// For an input in pieces, pass false with the first one, then each result as `running` with true.
uint32_t Zvutil_Crc32(uint32_t running, uint32_t length, const void* data, bool continued) {
  uint32_t reg = continued ? running : 0xC704DD7Bu;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr) return reg;
  for (uint32_t i = 0; i < length; ++i) {
    reg = (reg << 8) ^ s_crc32_table[(reg >> 24) ^ bytes[i]];
  }
  return reg;
}
