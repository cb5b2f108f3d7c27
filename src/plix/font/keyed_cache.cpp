/*
 * Keeps fixed-size entries in pages and finds them through a sorted array of node pointers that
 * runs across those pages. A cached node sits in one index slot and on the used list, while the
 * other nodes wait on the free list. Insertion takes a node from the free list, copies the entry
 * in and opens a gap in the index; eviction undoes this. Only index pointers shift, so the entry
 * bytes keep their address while cached. Search, insertion and eviction share the hint, and it
 * must keep matching the index as slots move.
 */
#include "plix/font/keyed_cache.h"

#include <cstring>

#include "base/sys/assert.h"

namespace {

constexpr int status_ok = 0;
constexpr int status_no_memory = 2;
constexpr int status_absent = 14;

constexpr uint32_t round8(uint32_t n) { return (n + 7) / 8 * 8; }

// Distance between neighbouring entries of a page: with 8-byte pointers, an entry of 20 bytes
// takes 24 for the node and 24 for the rounded bytes, 48 in all.
uint32_t stride(const ZvutilCache& c) { return sizeof(ZvutilCacheNode) + round8(c.entry_size); }

uint8_t* bytes_of(ZvutilCacheNode* node) { return reinterpret_cast<uint8_t*>(node + 1); }

// Maps a position in the sorted order to its page: with a page size of 32, position 70 is slot 6
// of page 2. The reference may be assigned through; a position in a page not yet added is fatal.
ZvutilCacheNode*& slot(ZvutilCache& c, uint32_t index) {
  ZvutilCachePage& page = c.pages[index / c.page_size];
  ZV_VERIFY(page.index != nullptr);
  return page.index[index % c.page_size];
}

// The node must be on this very list, because a missing neighbour makes the code rewrite the
// list's own first or last pointer.
void list_unlink(ZvutilCacheList& list, ZvutilCacheNode* node) {
  (node->prev != nullptr ? node->prev->next : list.first) = node->next;
  (node->next != nullptr ? node->next->prev : list.last) = node->prev;
  node->next = node->prev = nullptr;
}

void list_push_front(ZvutilCacheList& list, ZvutilCacheNode* node) {
  node->prev = nullptr;
  node->next = list.first;
  (list.first != nullptr ? list.first->prev : list.last) = node;
  list.first = node;
}

// After a miss the index is only near the insertion point, and it is 0 for an empty cache; Insert
// corrects it.
struct SearchResult {
  int status;
  uint32_t index;  // the entry found, or the last probe
};

// Tries the hint first, then halves the range. With three entries and a key between the second and
// third, it probes 1, then 2, and reports a miss at 2. For a key above all three it also ends at
// 2, though the key belongs at 3.
SearchResult prv_cacheSearch(ZvutilCache& c, const void* key) {
  if (c.hint < c.used && c.compare(key, bytes_of(slot(c, c.hint))) == 0) {
    return {status_ok, c.hint};
  }
  // The bounds count from 1 and are signed, so hi can fall to 0 when the key precedes the first
  // entry.
  int32_t lo = 1;
  int32_t hi = static_cast<int32_t>(c.used);
  uint32_t probe = 0;
  while (lo <= hi) {
    const int32_t middle = (lo + hi) / 2;
    probe = static_cast<uint32_t>(middle - 1);
    ZvutilCacheNode* node = slot(c, probe);
    ZV_VERIFY(node != nullptr);
    const int order = c.compare(key, bytes_of(node));
    if (order > 0) {
      lo = middle + 1;
    } else if (order < 0) {
      hi = middle - 1;
    } else {
      c.hint = probe;
      return {status_ok, probe};
    }
  }
  return {status_absent, probe};
}

// Adds one page of index slots and one of entries. The page is recorded only after both
// allocations succeed, so a failure leaves the cache as it was.
int prv_cacheAddPage(ZvutilCache& c) {
  if (c.pages_allocated >= c.page_limit) return status_no_memory;
  auto* index = static_cast<ZvutilCacheNode**>(
      c.allocate(c.context, c.pool, static_cast<uint32_t>(sizeof(ZvutilCacheNode*) * c.page_size)));
  if (index == nullptr) return status_no_memory;
  auto* entries = static_cast<uint8_t*>(c.allocate(c.context, c.pool, stride(c) * c.page_size));
  if (entries == nullptr) {
    c.release(c.context, index);
    return status_no_memory;
  }
  std::memset(index, 0, sizeof(ZvutilCacheNode*) * c.page_size);
  std::memset(entries, 0, static_cast<size_t>(stride(c)) * c.page_size);
  // Every node is pushed to the front, so the last entry of the page is handed out first.
  for (uint32_t i = 0; i < c.page_size; ++i) {
    auto* node = reinterpret_cast<ZvutilCacheNode*>(entries + static_cast<size_t>(i) * stride(c));
    list_push_front(c.free_list, node);
  }
  c.pages[c.pages_allocated] = {index, entries};
  ++c.pages_allocated;
  return status_ok;
}

uint32_t capacity(const ZvutilCache& c) {
  return static_cast<uint32_t>(c.pages_allocated) * c.page_size;
}

}  // namespace

int Zvutil_Cache_Create(uint32_t entry_size, uint16_t page_size, uint8_t page_limit,
                        void* context, int pool, ZvutilCacheAllocate allocate,
                        ZvutilCacheRelease release, void* owner, ZvutilCacheEvict evict,
                        ZvutilCacheCompare compare, ZvutilCache** out_cache) {
  ZV_VERIFY(allocate != nullptr && release != nullptr && context != nullptr);
  ZV_VERIFY(page_limit != 0 && page_size != 0 && compare != nullptr && out_cache != nullptr);
  *out_cache = nullptr;
  auto* cache = static_cast<ZvutilCache*>(allocate(context, pool, sizeof(ZvutilCache)));
  if (cache == nullptr) return status_no_memory;
  std::memset(cache, 0, sizeof *cache);
  *cache = ZvutilCache{context, pool, allocate, release, entry_size, page_size, page_limit, 0,
                       0, 0, compare, evict, owner, {}, {}, nullptr};
  cache->pages = static_cast<ZvutilCachePage*>(
      allocate(context, pool, static_cast<uint32_t>(sizeof(ZvutilCachePage) * page_limit)));
  if (cache->pages == nullptr) {
    release(context, cache);
    return status_no_memory;
  }
  std::memset(cache->pages, 0, sizeof(ZvutilCachePage) * page_limit);
  // The first page comes with the cache, so that memory shortage shows here and not at the
  // first insertion.
  if (prv_cacheAddPage(*cache) != status_ok) {
    release(context, cache->pages);
    release(context, cache);
    return status_no_memory;
  }
  *out_cache = cache;
  return status_ok;
}

int Zvutil_Cache_Find(ZvutilCache* cache, const void* key, void** out_entry) {
  ZV_VERIFY(cache != nullptr);
  const SearchResult found = prv_cacheSearch(*cache, key);
  if (found.status != status_ok) {
    if (out_entry != nullptr) *out_entry = nullptr;
    return status_absent;
  }
  ZvutilCacheNode* node = slot(*cache, found.index);
  list_unlink(cache->used_list, node);
  list_push_front(cache->used_list, node);
  if (out_entry != nullptr) *out_entry = bytes_of(node);
  return status_ok;
}

void* Zvutil_Cache_Insert(ZvutilCache* cache, const void* entry) {
  ZV_VERIFY(cache != nullptr && entry != nullptr);
  ZvutilCache& c = *cache;
  if (c.used == capacity(c)) {
    if (c.pages_allocated >= c.page_limit) {
      // Fatal when the owner refuses every entry, since a full cache at its page limit has no
      // other way to make room.
      ZV_VERIFY(Zvutil_Cache_EvictOldest(cache) == status_ok);
      ZV_VERIFY(c.used + 1 == capacity(c));
    } else if (prv_cacheAddPage(c) != status_ok) {
      return nullptr;
    }
  }
  ZvutilCacheNode* node = c.free_list.first;
  ZV_VERIFY(node != nullptr);
  list_unlink(c.free_list, node);
  list_push_front(c.used_list, node);
  std::memcpy(bytes_of(node), entry, c.entry_size);

  // The new node is not in the index yet, so a match here can only be an older entry with the same
  // key.
  const SearchResult found = prv_cacheSearch(c, entry);
  ZV_VERIFY(found.status != status_ok);
  // The last probe is the insertion point or the place just before it, so the loop advances one
  // step at most.
  uint32_t at = found.index;
  while (at < c.used && c.compare(entry, bytes_of(slot(c, at))) > 0) ++at;
  // Runs from the end down so that no pointer is overwritten before it is copied. Position used
  // exists because a full cache has already evicted or grown.
  for (uint32_t i = c.used; i > at; --i) slot(c, i) = slot(c, i - 1);
  slot(c, at) = node;
  ++c.used;
  c.hint = at;
  return bytes_of(node);
}

int Zvutil_Cache_EvictOldest(ZvutilCache* cache) {
  ZV_VERIFY(cache != nullptr);
  ZvutilCache& c = *cache;
  if (c.used == 0) return status_absent;
  ZvutilCacheNode* node = c.used_list.last;
  // Goes from the oldest entry towards newer ones, passing those the owner refuses; without a
  // callback the oldest goes.
  while (node != nullptr && c.evict != nullptr &&
         c.evict(c.owner, bytes_of(node)) == kzv_cache_refuse) {
    node = node->prev;
  }
  if (node == nullptr) return status_absent;
  // A node does not record its index position, so it is found again by key. An entry whose key
  // bytes change while cached would break this.
  const SearchResult found = prv_cacheSearch(c, bytes_of(node));
  ZV_VERIFY(found.status == status_ok && slot(c, found.index) == node);
  list_unlink(c.used_list, node);
  list_push_front(c.free_list, node);
  // Must follow the search, which reads the key from these bytes.
  std::memset(bytes_of(node), 0, c.entry_size);
  if (found.index < c.hint) {
    --c.hint;
  } else if (found.index == c.hint) {
    c.hint = 0;
  }
  for (uint32_t i = found.index; i + 1 < c.used; ++i) slot(c, i) = slot(c, i + 1);
  slot(c, c.used - 1) = nullptr;
  --c.used;
  return status_ok;
}

int Zvutil_Cache_Destroy(ZvutilCache* cache) {
  ZV_VERIFY(cache != nullptr);
  // Entries evicted before a refusal stay evicted, but the pages are released only once the cache
  // is empty.
  while (cache->used > 0) {
    if (Zvutil_Cache_EvictOldest(cache) != status_ok) return kzv_cache_refuse;
  }
  for (uint32_t p = 0; p < cache->pages_allocated; ++p) {
    ZvutilCachePage& page = cache->pages[p];
    ZV_VERIFY(page.index != nullptr && page.entries != nullptr);
    cache->release(cache->context, page.index);
    cache->release(cache->context, page.entries);
  }
  void* context = cache->context;
  ZvutilCacheRelease release = cache->release;
  release(context, cache->pages);
  release(context, cache);
  return status_ok;
}

namespace zv::plix {

int32_t cache_entry_place(const ZvutilCache& cache, const void* entry) {
  // Addresses as numbers: the bytes may lie in no page at all.
  const auto bytes = reinterpret_cast<uintptr_t>(entry);
  const size_t step = stride(cache);
  for (uint32_t p = 0; p < cache.pages_allocated; ++p) {
    const auto first = reinterpret_cast<uintptr_t>(cache.pages[p].entries);
    // Skipping lower addresses keeps the unsigned subtraction below from wrapping.
    if (first == 0 || bytes < first + sizeof(ZvutilCacheNode)) continue;
    const size_t offset = bytes - first - sizeof(ZvutilCacheNode);
    // Bytes inside an entry are rejected as well. With a step of 48 and a page size of 32, offset
    // 96 on page 1 gives place 32 + 2 = 34.
    if (offset >= step * cache.page_size || offset % step != 0) continue;
    return static_cast<int32_t>(p * uint32_t{cache.page_size} + offset / step);
  }
  return -1;
}

uint32_t cache_places(const ZvutilCache& cache) {
  return uint32_t{cache.page_size} * cache.page_limit;
}

}  // namespace zv::plix
