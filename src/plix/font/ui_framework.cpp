/*
 * Divides an app's memory into pools and allocates from them first fit, keeping each free list
 * inside the free memory itself. Every allocated block carries a header naming its pool, so
 * freeing and resizing need only the caller's pointer. Allocation cuts blocks from free ones,
 * release merges neighbours again, and resizing tries to stay in place before it moves the bytes.
 * The usage counters in the context count whole blocks, headers included, and must change together
 * with the free lists.
 */
#include "plix/font/ui_framework.h"

#include <cstring>

#include "base/sys/assert.h"
#include "plix/lib/glue_base.h"

namespace {

constexpr uint32_t module_gui = 2;
constexpr size_t word = sizeof(void*);

// Sits at the start of an allocated block. In the short form the caller's bytes begin at the
// fourth word, so that field must not be written there.
struct BlockHeader {
  ZvGuiMurvikPool* pool;
  uintptr_t size;
  uintptr_t third;   // the marker, or the word's own address
  uintptr_t fourth;  // the marker's address (marker form only)
};
static_assert(sizeof(BlockHeader) == kzv_murvik_header);

constexpr uintptr_t round_up(uintptr_t n, uintptr_t to) { return (n + to - 1) / to * to; }

// With 8-byte words a request for 10 bytes becomes 16, plus the 32-byte header: 48. The full
// header is counted even when the short form is used.
uintptr_t block_size_for(uint32_t size) { return round_up(size, kzv_murvik_granule) + kzv_murvik_header; }

// Makes a region a pool's one free block (nothing when it cannot hold a block).
void seed(ZvGuiMurvikPool& pool, uint8_t* region, uintptr_t size) {
  pool.free_head = nullptr;
  // Rounds down, so that every block size stays a multiple of the word and split remainders can
  // hold a free node.
  size = size / kzv_murvik_granule * kzv_murvik_granule;
  if (region == nullptr || size < kzv_murvik_header + kzv_murvik_granule) return;
  auto* block = reinterpret_cast<ZvGuiMurvikFreeBlock*>(region);
  block->next = nullptr;
  block->size = size;
  pool.free_head = block;
}

void charge(ZvGuiMurvikPool& pool, uintptr_t size) {
  ZvGuiMurvikCtx& c = *pool.context;
  c.in_use[pool.index] += static_cast<uint32_t>(size);
  if (c.in_use[pool.index] > c.peak[pool.index]) c.peak[pool.index] = c.in_use[pool.index];
}

// Writes the header of an allocated block and returns the caller's pointer.
void* place(ZvGuiMurvikPool& pool, uint8_t* start, uintptr_t size) {
  auto* header = reinterpret_cast<BlockHeader*>(start);
  header->pool = &pool;
  header->size = size;
  // Both forms put the caller on a two-word boundary. With 8-byte words, a block at 0x1000 uses
  // four header words and one at 0x1008 uses three, and both return 0x1020.
  if (reinterpret_cast<uintptr_t>(start) % kzv_murvik_alignment == 0) {
    header->third = kzv_murvik_marker;
    header->fourth = reinterpret_cast<uintptr_t>(&header->third);
    return start + 4 * word;
  }
  header->third = reinterpret_cast<uintptr_t>(&header->third);
  return start + 3 * word;
}

// First fit in one pool's free list; the block is cut from the front of a free block whose
// remainder stays in the list in its place.
void* take_from(ZvGuiMurvikPool& pool, uintptr_t size) {
  // Points at whichever pointer leads to the current block, so the head and later blocks are
  // replaced in the same way.
  ZvGuiMurvikFreeBlock** link = &pool.free_head;
  for (ZvGuiMurvikFreeBlock* block = pool.free_head; block != nullptr;
       link = &block->next, block = block->next) {
    if (block->size < size) continue;
    // A small remainder goes with the block. With 8-byte words and 48 needed, a free block of 80
    // leaves 32 and is handed out whole, while one of 96 is split into 48 and 48.
    const uintptr_t remainder = block->size - size;
    if (remainder < kzv_murvik_split_minimum) {
      size = block->size;
      *link = block->next;
    } else {
      auto* rest = reinterpret_cast<ZvGuiMurvikFreeBlock*>(reinterpret_cast<uint8_t*>(block) + size);
      rest->next = block->next;
      rest->size = remainder;
      *link = rest;
    }
    charge(pool, size);
    // Comes after the list is relinked, because the header overwrites the free node's next and
    // size.
    return place(pool, reinterpret_cast<uint8_t*>(block), size);
  }
  return nullptr;
}

// Finds the header from the word before the caller's pointer, which holds the third word's address
// in both forms. That third word must hold the marker or its own address, otherwise the pointer is
// rejected as fatal.
BlockHeader* header_of(void* pointer) {
  uintptr_t third_address = 0;
  std::memcpy(&third_address, static_cast<uint8_t*>(pointer) - word, word);
  ZV_VERIFY(third_address != 0);
  const uintptr_t third = *reinterpret_cast<uintptr_t*>(third_address);
  ZV_VERIFY(third == kzv_murvik_marker || third == third_address);
  auto* header = reinterpret_cast<BlockHeader*>(third_address - 2 * word);
  ZV_VERIFY(header->pool != nullptr);
  return header;
}

// Returns a block (its size set) to its pool's free list, merged with its free neighbours.
void release_block(ZvGuiMurvikPool& pool, uint8_t* start, uintptr_t size) {
  // The list is not kept in address order, so each merge starts a new scan. A block freed between
  // two free neighbours joins one in the first pass and the other in the second, and the third
  // pass finds nothing.
  bool merged = true;
  while (merged) {
    merged = false;
    for (ZvGuiMurvikFreeBlock** link = &pool.free_head; *link != nullptr; link = &(*link)->next) {
      ZvGuiMurvikFreeBlock* other = *link;
      auto* other_start = reinterpret_cast<uint8_t*>(other);
      if (other_start + other->size == start) {
        *link = other->next;
        start = other_start;
        size += other->size;
        merged = true;
        break;
      }
      if (start + size == other_start) {
        *link = other->next;
        size += other->size;
        merged = true;
        break;
      }
    }
  }
  auto* block = reinterpret_cast<ZvGuiMurvikFreeBlock*>(start);
  block->size = size;
  block->next = pool.free_head;
  pool.free_head = block;
}

void prv_memFree(void* pointer) {
  BlockHeader* header = header_of(pointer);
  ZvGuiMurvikPool& pool = *header->pool;
  ZV_VERIFY(pool.index < kzv_murvik_pool_count && pool.context != nullptr);
  // Read before the release, since the free node written there may replace the header's first two
  // words.
  const uintptr_t size = header->size;
  ZV_VERIFY(pool.context->in_use[pool.index] >= size);
  pool.context->in_use[pool.index] -= static_cast<uint32_t>(size);
  header->third = 0;
  // The free list's node covers only the first two words: the cleared third word marks the
  // block as freed for a second free of the same pointer.
  release_block(pool, reinterpret_cast<uint8_t*>(header), size);
}

}  // namespace

int ZvGui_MurvikCtx_Init(ZvGuiMurvikCtx* context, uint32_t glyph_cache_capacity,
                         uint32_t kern_cache_capacity, uint32_t pool0_size, void* pool0_region,
                         void* pool1_region, uint32_t pool1_size, uint32_t ui_heap_size,
                         void* ui_heap, int32_t queue, uint32_t process) {
  ZV_VERIFY(context != nullptr && ui_heap_size != 0 && ui_heap != nullptr);
  // Multiplied in 64 bits so that a large capacity cannot wrap and slip past the check below.
  const uint64_t glyph_room = static_cast<uint64_t>(kzv_murvik_glyph_room) * glyph_cache_capacity;
  ZV_VERIFY(ui_heap_size >= glyph_room);
  std::memset(context, 0, sizeof *context);
  auto* heap = static_cast<uint8_t*>(ui_heap);
  // With a heap of 100000 bytes and 20 glyph entries, the glyph room takes 14000 and pool 2 gets
  // 86000. Rounding the room's start up costs pool 3 less than one word.
  const uint32_t general = ui_heap_size - static_cast<uint32_t>(glyph_room);
  // The glyph room starts on a word so that its blocks can hold pointers.
  auto* room = reinterpret_cast<uint8_t*>(
      round_up(reinterpret_cast<uintptr_t>(heap + general), kzv_murvik_granule));
  static_cast<void>(ZvGui_MurvikMem_PoolInit(&context->pools[0], context, 0, pool0_region, pool0_size));
  static_cast<void>(ZvGui_MurvikMem_PoolInit(&context->pools[1], context, 1, pool1_region, pool1_size));
  static_cast<void>(ZvGui_MurvikMem_PoolInit(&context->pools[2], context, 2, heap, general));
  static_cast<void>(ZvGui_MurvikMem_PoolInit(&context->pools[3], context, 3, room,
                                             static_cast<uint32_t>(heap + ui_heap_size - room)));
  context->glyph_cache_capacity = glyph_cache_capacity;
  context->kern_cache_capacity = kern_cache_capacity;
  context->queue = queue;
  context->process = process;
  return 0;
}

int ZvGui_MurvikCtx_Deinit(PlixContext* plix, ZvGuiMurvikCtx* context) {
  if (context != nullptr && context->translations != nullptr) {
    static_cast<void>(glue_free(plix, context->translations));
    // Clearing the pointer makes a second call do nothing.
    context->translations = nullptr;
  }
  return 0;
}

// Rewrites the free list and, given a context, zeroes the pool's counters, so blocks still
// allocated from the pool are forgotten. A null region of size 0 gives a pool that satisfies no
// request.
uint32_t ZvGui_MurvikMem_PoolInit(ZvGuiMurvikPool* pool, ZvGuiMurvikCtx* context, uint32_t index,
                                  void* region, uint32_t size) {
  ZV_VERIFY(pool != nullptr && index < kzv_murvik_pool_count);
  ZV_VERIFY(reinterpret_cast<uintptr_t>(region) % kzv_murvik_granule == 0);
  ZV_VERIFY(region != nullptr || size == 0);
  pool->index = static_cast<uint8_t>(index);
  pool->context = context;
  pool->size = size;
  seed(*pool, static_cast<uint8_t*>(region), size);
  if (context != nullptr) {
    context->in_use[index] = 0;
    context->peak[index] = 0;
  }
  return index;
}

void* ZvGui_MurvikMem_Alloc(uint32_t size, ZvGuiMurvikPool* pool) {
  if (size == 0 || pool == nullptr) return nullptr;
  ZV_VERIFY(pool->index < kzv_murvik_pool_count && pool->context != nullptr);
  const uintptr_t needed = block_size_for(size);
  if (pool->index == 3) return take_from(*pool, needed);
  // A block found in a later pool is charged to that pool and names it in its header, so it also
  // returns there.
  for (uint32_t i = pool->index; i <= 2; ++i) {
    if (void* p = take_from(pool->context->pools[i], needed); p != nullptr) return p;
  }
  return nullptr;
}

void ZvGui_MurvikMem_Free(void* pointer) {
  if (pointer != nullptr) prv_memFree(pointer);
}

void* ZvGui_MurvikMem_Realloc(void* pointer, uint32_t size, ZvGuiMurvikPool* pool) {
  ZV_VERIFY(pool != nullptr && pool->index < kzv_murvik_pool_count);
  if (pointer == nullptr) return ZvGui_MurvikMem_Alloc(size, pool);
  BlockHeader* header = header_of(pointer);
  // The block's own pool may differ from the one passed in. In-place changes use its own pool;
  // only a move allocates from the argument.
  ZvGuiMurvikPool& own = *header->pool;
  auto* start = reinterpret_cast<uint8_t*>(header);
  const uintptr_t current = header->size;
  // A size of 0 shrinks the block to its minimum; it does not free it.
  const uintptr_t wanted = block_size_for(size < 4 ? 4 : size);
  if (wanted <= current) {
    const uintptr_t spare = current - wanted;
    // With 8-byte words, shrinking from 72 to 48 keeps the spare 24, while shrinking from 96 to 48
    // returns a free block of 48.
    if (spare < kzv_murvik_shrink_minimum) return pointer;
    header->size = wanted;
    own.context->in_use[own.index] -= static_cast<uint32_t>(spare);
    release_block(own, start + wanted, spare);
    return pointer;
  }
  // Grow in place into a free block that begins right after this one.
  bool adjacent = false;
  for (ZvGuiMurvikFreeBlock** link = &own.free_head; *link != nullptr; link = &(*link)->next) {
    ZvGuiMurvikFreeBlock* next = *link;
    if (reinterpret_cast<uint8_t*>(next) != start + current) continue;
    adjacent = true;
    if (current + next->size < wanted) break;
    // Worked out before the tail is written, because the tail node can overlap the size field of
    // the free block it replaces. With 48 in use, 96 free after it and 80 wanted, 64 bytes remain
    // as the new tail.
    const uintptr_t rest = current + next->size - wanted;
    uintptr_t grown = wanted;
    if (rest > kzv_murvik_header + kzv_murvik_granule) {
      auto* tail = reinterpret_cast<ZvGuiMurvikFreeBlock*>(start + wanted);
      tail->next = next->next;
      tail->size = rest;
      *link = tail;
    } else {
      grown = current + next->size;
      *link = next->next;
    }
    header->size = grown;
    charge(own, grown - current);
    return pointer;
  }
  // The caller's bytes in the old block, without its three or four header words. Copying is
  // limited to the smaller of this and the new size.
  const uintptr_t old_bytes = current - (static_cast<uint8_t*>(pointer) - start);
  void* moved = ZvGui_MurvikMem_Alloc(size, pool);
  if (moved == nullptr) {
    // The failure is logged only when no free block followed this one; the old block stays valid
    // in both cases.
    if (!adjacent) {
      ASSERT_Log(module_gui, 0, __FILE__, __LINE__, "ZvGui_MurvikMem_Realloc", "(NULL != block)");
    }
    return nullptr;
  }
  std::memcpy(moved, pointer, old_bytes < size ? old_bytes : size);
  prv_memFree(pointer);
  return moved;
}

void* ZvGui_MurvikMem_Calloc(uint32_t count, uint32_t size, ZvGuiMurvikPool* pool) {
  ZV_VERIFY(pool != nullptr);
  if (count == 0 || size == 0) return nullptr;
  // The product is formed in 64 bits: 65536 times 65536 would wrap to 0 in 32 bits, but here it is
  // refused.
  const uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > 0xFFFFFFFFull) return nullptr;
  void* p = ZvGui_MurvikMem_Alloc(static_cast<uint32_t>(total), pool);
  if (p != nullptr) std::memset(p, 0, total);
  return p;
}
