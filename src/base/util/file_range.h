#pragma once
// Byte ranges between open stdio files: copy, compare, exact reads and zero fill.

#include <cstdint>
#include <cstdio>

#include "base/status.h"

// Copies exactly `length` bytes from source_offset to target_offset in 16 KB blocks. 0, or
// kzv_error when a seek, read or write fails or the source ends early. Length 0 does nothing.
ZvStatus Zvutil_File_CopyRange(FILE* source, uint32_t source_offset, uint32_t length, FILE* target,
                               uint32_t target_offset);
// 0 when the `length` bytes at both offsets are equal (compared in 8 KB blocks), else
// kzv_error.
ZvStatus Zvutil_File_CompareRange(FILE* source, uint32_t source_offset, uint32_t length,
                                  FILE* target, uint32_t target_offset);
// Reads exactly `length` bytes at `offset`; kzv_error otherwise.
ZvStatus Zvutil_File_ReadAt(FILE* file, uint32_t offset, uint32_t length, void* buffer);
// Writes exactly `length` zero bytes from `offset` in 16 KB blocks.
ZvStatus Zvutil_File_ZeroFill(FILE* file, uint32_t offset, uint32_t length);
