#pragma once
// The checksum of a whole device file. It sits with the file system, which it reads through,
// so the checksums in base/util stay free of it.

#include <cstdint>

// The CRC-32 of Zvutil_Crc32 over a device file's whole content, read in 256-byte blocks
// through the virtual file system. True when the file was read to its end.
bool Zvutil_Crc32_File(const char* path, uint32_t* out_crc);
