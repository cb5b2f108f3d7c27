#pragma once
// The UI framework part at the start of every GUI app's record: the sizes of the app's glyph
// and kerning caches, its translation table, its queue and process id, and four memory pools
// carved out of the app's memory with a small first-fit allocator.
//
// Pools: 0 a region the framework may give (none here), 1 the free tail of the app record,
// 2 the UI heap less the glyph room, 3 the glyph room (700 bytes per glyph-cache entry at the
// end of the UI heap). Allocations from 0, 1 and 2 fall through to the following pools up to
// 2; pool 3 is searched alone.
//
// Blocks hold pointers, so their layout follows the machine's word: a free block is {next,
// size}; an allocated block is {pool, size, then the marker 0xCAFECAFE and its address, or
// only a word holding its own address} before the caller's bytes, which begin on a
// two-word boundary. The word before the caller's pointer always holds the address of the
// block's third word; freeing clears that word, so a second free is caught. No lock: a pool
// belongs to its app's thread.

#include <cstddef>
#include <cstdint>

struct PlixContext;

inline constexpr uint32_t kzv_murvik_pool_count = 4;
inline constexpr uint32_t kzv_murvik_glyph_room = 700;  // bytes of pool 3 per cached glyph
inline constexpr uintptr_t kzv_murvik_marker = 0xCAFECAFE;

// Block geometry, from the size of a machine word.
inline constexpr size_t kzv_murvik_granule = sizeof(void*);
inline constexpr size_t kzv_murvik_header = 4 * sizeof(void*);
inline constexpr size_t kzv_murvik_alignment = 2 * sizeof(void*);
// A split leaves a free block only when it can hold a header and one granule.
inline constexpr size_t kzv_murvik_split_minimum = kzv_murvik_header + kzv_murvik_granule + 1;
// A shrink gives back its tail only when the tail is more than a header.
inline constexpr size_t kzv_murvik_shrink_minimum = kzv_murvik_header + 1;

struct ZvGuiMurvikCtx;

struct ZvGuiMurvikFreeBlock {
  ZvGuiMurvikFreeBlock* next;
  uintptr_t size;
};

struct ZvGuiMurvikPool {
  uint8_t index;
  ZvGuiMurvikCtx* context;
  ZvGuiMurvikFreeBlock* free_head;
  uint32_t size;
};

struct ZvGuiMurvikCtx {
  uint32_t state;
  ZvGuiMurvikPool pools[kzv_murvik_pool_count];
  uint32_t in_use[kzv_murvik_pool_count];
  uint32_t peak[kzv_murvik_pool_count];
  void* translations;
  uint32_t translations_word;
  uint32_t glyph_cache_capacity;
  uint32_t kern_cache_capacity;
  uint32_t reserved[8];
  int32_t queue;
  uint32_t process;
};

// Sets up the part and its pools; 0. A null context, a UI heap of size 0 or null, and a UI
// heap smaller than 700 bytes per glyph-cache entry are fatal.
int ZvGui_MurvikCtx_Init(ZvGuiMurvikCtx* context, uint32_t glyph_cache_capacity,
                         uint32_t kern_cache_capacity, uint32_t pool0_size, void* pool0_region,
                         void* pool1_region, uint32_t pool1_size, uint32_t ui_heap_size,
                         void* ui_heap, int32_t queue, uint32_t process);
// Frees the translation table (when there is one) through the library's glue; 0.
int ZvGui_MurvikCtx_Deinit(PlixContext* plix, ZvGuiMurvikCtx* context);

// Returns the index. An index above 3, a region not aligned to a word, or a null region with
// a size are fatal.
uint32_t ZvGui_MurvikMem_PoolInit(ZvGuiMurvikPool* pool, ZvGuiMurvikCtx* context, uint32_t index,
                                  void* region, uint32_t size);
// Null for size 0 or when no free block is large enough.
void* ZvGui_MurvikMem_Alloc(uint32_t size, ZvGuiMurvikPool* pool);
void ZvGui_MurvikMem_Free(void* pointer);
// Null when the block cannot grow (it stays valid).
void* ZvGui_MurvikMem_Realloc(void* pointer, uint32_t size, ZvGuiMurvikPool* pool);
// Zeroed; null when count or size is 0 or their product overflows 32 bits.
void* ZvGui_MurvikMem_Calloc(uint32_t count, uint32_t size, ZvGuiMurvikPool* pool);
