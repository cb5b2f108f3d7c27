#pragma once
// The heap of each app context: blocks from the process heap, given to the app framework and
// the JavaScript engine, which release them with Zv_AppHeap_Free.

#include <cstdint>

#include "base/status.h"

inline constexpr uint32_t kzv_app_heap_default_size = 0x100000;  // for a size of 0xFFFFFFFF

// Statuses: 0 with the block and its size; 2 with size 0 when the heap has no room (1 for a
// null out).
ZvStatus Zv_AppHeap_Allocate(uint32_t size, void** out_memory, uint32_t* out_size);
void* Zv_AppHeap_Malloc(uint32_t size);
void Zv_AppHeap_Free(void* memory);
