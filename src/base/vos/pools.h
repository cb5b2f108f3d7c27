#pragma once
// Byte and block pools. Both take their blocks from the process heap; a byte pool enforces
// its size only as a limit on the bytes it has handed out. Pools take no lock: each owner
// allocates under its own mutex.

#include <cstdint>

#include "base/status.h"

struct ZvVosBytePool {
  uint32_t in_use;
  uint32_t limit;  // 0xFFFFFFFF: no limit
};

struct ZvVosBlockPool {
  uint32_t block_size;
};

ZvStatus Zv_Vos_BytePoolCreate(ZvVosBytePool* pool, const char* name, void* area, uint32_t size);
ZvStatus Zv_Vos_BytePoolDelete(ZvVosBytePool* pool);
void* Zv_Vos_BytePoolAllocate(ZvVosBytePool* pool, uint32_t length);
ZvStatus Zv_Vos_BytePoolRelease(void* block);

ZvStatus Zv_Vos_BlockPoolCreate(ZvVosBlockPool* pool, const char* name, void* area,
                                uint32_t block_size, uint32_t area_size);
void* Zv_Vos_BlockPoolAllocate(ZvVosBlockPool* pool);
ZvStatus Zv_Vos_BlockPoolRelease(void* block);

// "byte pool 0", created by start-up.
ZvVosBytePool* Zv_Vos_BytePool0();
