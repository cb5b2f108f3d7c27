#pragma once
// The CRC-32 of file checks: polynomial 0x04C11DB7, most significant bit first, no
// reflection, no final XOR. A fresh computation starts from 0xC704DD7B; with `continue_crc`
// set it starts from `running`, so a long file can be checked in pieces.

#include <cstdint>

uint32_t Zvutil_Crc32(uint32_t running, uint32_t length, const void* data, bool continue_crc);
