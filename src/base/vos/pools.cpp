// Byte and block pools over the process heap. This module is the heap allocator of the pools,
// so it is the one place that calls malloc and free directly. A byte pool only limits the
// bytes it has out; each block carries its size and pool in a header ahead of the caller's
// bytes. The in-use count is updated atomically because "byte pool 0" has many owners.

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "base/vos/pools.h"

namespace {

struct BlockHeader {
  uint32_t size;
  uint32_t reserved;
  ZvVosBytePool* pool;
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0,
              "the caller's bytes keep the heap's alignment");

constexpr uint32_t no_limit = 0xFFFFFFFFu;

constinit ZvVosBytePool s_byte_pool_0{0, no_limit};

}  // namespace

ZvStatus Zv_Vos_BytePoolCreate(ZvVosBytePool* pool, const char*, void*, uint32_t size) {
  if (pool == nullptr) return kzv_invalid_param;
  pool->in_use = 0;
  pool->limit = size;
  return kzv_ok;
}

ZvStatus Zv_Vos_BytePoolDelete(ZvVosBytePool*) { return kzv_ok; }

// Null when the pool's limit would be passed or the heap refuses.
void* Zv_Vos_BytePoolAllocate(ZvVosBytePool* pool, uint32_t length) {
  if (pool == nullptr) return nullptr;
  std::atomic_ref<uint32_t> in_use(pool->in_use);
  if (pool->limit != no_limit) {
    uint32_t current = in_use.load();
    do {
      if (static_cast<uint64_t>(current) + length > pool->limit) return nullptr;
    } while (!in_use.compare_exchange_weak(current, current + length));
  } else {
    in_use.fetch_add(length);
  }
  void* raw = std::malloc(sizeof(BlockHeader) + length);
  if (raw == nullptr) {
    in_use.fetch_sub(length);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  *header = BlockHeader{length, 0, pool};
  return header + 1;
}

ZvStatus Zv_Vos_BytePoolRelease(void* block) {
  if (block == nullptr) return kzv_ok;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  std::atomic_ref<uint32_t>(header->pool->in_use).fetch_sub(header->size);
  std::free(header);
  return kzv_ok;
}

ZvStatus Zv_Vos_BlockPoolCreate(ZvVosBlockPool* pool, const char*, void*, uint32_t block_size,
                                uint32_t) {
  if (pool == nullptr) return kzv_invalid_param;
  pool->block_size = block_size;
  return kzv_ok;
}

void* Zv_Vos_BlockPoolAllocate(ZvVosBlockPool* pool) {
  if (pool == nullptr || pool->block_size == 0) return nullptr;
  return std::malloc(pool->block_size);
}

ZvStatus Zv_Vos_BlockPoolRelease(void* block) {
  std::free(block);
  return kzv_ok;
}

ZvVosBytePool* Zv_Vos_BytePool0() { return &s_byte_pool_0; }
