#pragma once
// A keyed cache of fixed-size entries (a key followed by a value, compared by a caller's
// function): a sorted index for binary search, with a one-entry hint, and a list from the most
// to the least recently used entry for eviction. Entries live in pages preallocated through
// the caller's allocator, so a hit allocates nothing. A pointer returned by a lookup stays
// valid until the next insertion or eviction. The cache takes no lock: it belongs to one
// thread.

#include <cstdint>

using ZvutilCacheAllocate = void* (*)(void* context, int pool, uint32_t size);
using ZvutilCacheRelease = void (*)(void* context, void* block);
// -1, 0 or 1 (1 when a orders after b).
using ZvutilCacheCompare = int (*)(const void* a, const void* b);
// Answers 17 to refuse the eviction of this entry.
using ZvutilCacheEvict = int (*)(void* owner, void* entry);

inline constexpr int kzv_cache_refuse = 17;

struct ZvutilCacheNode {
  ZvutilCacheNode* next;
  ZvutilCacheNode* prev;
  uintptr_t reserved;  // keeps the entry bytes that follow on an 8-byte boundary
};

struct ZvutilCacheList {
  ZvutilCacheNode* first;
  ZvutilCacheNode* last;
};

struct ZvutilCachePage {
  ZvutilCacheNode** index;  // page-size slots of the sorted index
  uint8_t* entries;         // page-size entries: a node, then the entry bytes
};

struct ZvutilCache {
  void* context;
  int pool;
  ZvutilCacheAllocate allocate;
  ZvutilCacheRelease release;
  uint32_t entry_size;
  uint16_t page_size;
  uint8_t page_limit;
  uint8_t pages_allocated;
  uint32_t used;
  uint32_t hint;
  ZvutilCacheCompare compare;
  ZvutilCacheEvict evict;
  void* owner;
  ZvutilCacheList free_list;
  ZvutilCacheList used_list;  // most recently used first
  ZvutilCachePage* pages;     // page-limit records
};

// 0 and the cache; 2 when memory is short (nothing stays allocated). A missing allocator or
// releaser, a null context and a page size or limit of 0 are fatal.
int Zvutil_Cache_Create(uint32_t entry_size, uint16_t page_size, uint8_t page_limit,
                        void* context, int pool, ZvutilCacheAllocate allocate,
                        ZvutilCacheRelease release, void* owner, ZvutilCacheEvict evict,
                        ZvutilCacheCompare compare, ZvutilCache** out_cache);
// 0 and the entry's bytes, now the most recently used; 14 and null when absent.
int Zvutil_Cache_Find(ZvutilCache* cache, const void* key, void** out_entry);
// Copies the entry in (evicting the least recently used entry when every page is full and no
// page may be added) and returns the stored bytes; null when no page could be allocated. A key
// already present is fatal.
void* Zvutil_Cache_Insert(ZvutilCache* cache, const void* entry);
// 0 when an entry was evicted; 14 when there is none or every entry refuses.
int Zvutil_Cache_EvictOldest(ZvutilCache* cache);
// 0 after evicting every entry and releasing everything; 17 when an entry refuses (the cache
// stays usable).
int Zvutil_Cache_Destroy(ZvutilCache* cache);

namespace zv::plix {

// The place of an entry's bytes among every entry the cache can hold (0 up to page size ×
// page limit); it stays the same while the entry stays cached, and a later entry may take it
// once this one is evicted. -1 for bytes that are not an entry of this cache.
int32_t cache_entry_place(const ZvutilCache& cache, const void* entry);
// How many places there are: page size × page limit.
uint32_t cache_places(const ZvutilCache& cache);

}  // namespace zv::plix
