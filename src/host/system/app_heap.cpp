#include "host/system/app_heap.h"

#include <cstdlib>

// This is the allocator itself: its callers are C code that owns the blocks it hands out, so
// it uses the C heap directly.

ZvStatus Zv_AppHeap_Allocate(uint32_t size, void** out_memory, uint32_t* out_size) {
  if (out_memory == nullptr || out_size == nullptr) return kzv_invalid_param;
  const uint32_t bytes = size == 0xFFFFFFFFu ? kzv_app_heap_default_size : size;
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) {
    *out_size = 0;
    return kzv_no_mem;
  }
  *out_memory = memory;
  *out_size = bytes;
  return kzv_ok;
}

void* Zv_AppHeap_Malloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void Zv_AppHeap_Free(void* memory) { std::free(memory); }
