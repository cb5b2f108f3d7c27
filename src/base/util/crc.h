#pragma once
// CRC-16/XMODEM with a two-byte register, and the CRC-32 used for file checks.

#include <cstdint>

// Both register bytes 0.
void Zvutil_Crc16_Init(uint8_t* high, uint8_t* low);
// Feeds `length` bytes from data + offset (polynomial 0x1021, MSB first, no final XOR).
void Zvutil_Crc16_Update(uint8_t* high, uint8_t* low, const uint8_t* data, uint32_t offset,
                         uint32_t length);
// high * 256 + low.
uint16_t Zvutil_Crc16_Value(uint8_t high, uint8_t low);

// MSB-first CRC-32 with the polynomial 0x04C11DB7, no reflection and no final XOR. The
// register starts at 0xC704DD7B, or at `running` when `continued` is set, so a long input can
// be checked in pieces.
uint32_t Zvutil_Crc32(uint32_t running, uint32_t length, const void* data, bool continued);
