#pragma once
// Each context's cache of loaded resource files: images (texture-info, PNG), text files and
// binary files. A request by path returns a referenced entry holding the decoded bytes and
// their description; the caller releases the reference when done. Entries are keyed by a hash
// of the path and keep the path itself, so two paths with the same hash never share an entry.
// When all 50 entries are taken, the least recently used entry without references is reused.
//
// Locking: the cache mutex guards every entry's bookkeeping (path, hash, age, references,
// loading mode, results) and the total. Files are read and decoded outside it while the entry
// holds a reference and a loading mode, so nobody evicts it. Loads themselves are serialised by
// a second mutex, taken before the cache mutex: a request that meets an entry another thread is
// loading blocks until that load is done instead of polling. Nothing logs while holding the
// cache mutex.

#include <cstdint>

#include "plix/lib/platform.h"

struct PlixContext;
struct PlixCache;

inline constexpr uint32_t kplix_cache_entries = 51;  // entry 0 is reserved
inline constexpr uint32_t kplix_cache_own_table = 0x80000000;

enum PlixCacheState : int32_t {
  kplix_cache_destroyed = 0,
  kplix_cache_ready = 1,
  kplix_cache_closing = 2,
};

// Load modes of load_cache_entry.
enum PlixCacheMode : int {
  kplix_cache_take = 0,        // take or find the entry, load nothing
  kplix_cache_background = 1,  // served at once like 2
  kplix_cache_load = 2,
  kplix_cache_load_own = 3,  // as 2, without searching prebuilt tables
  kplix_cache_lookup = 4,    // prebuilt tables only
};

struct PlixCacheEntry {
  PlixContext* context;  // set when the entry is taken
  PlixCache* cache;
  uint32_t hash;
  int32_t index;
  uint32_t generation;  // +1 at every reset and every completed load
  int8_t age;           // 127 when last used
  uint8_t references;
  uint8_t loading_mode;  // non-zero while a load is in progress
  uint32_t format;
  uint32_t origin;
  uint8_t nine_patch[4];  // top, bottom, left, right margins minus one
  uint16_t width;
  uint16_t height;
  uint32_t data_length;
  uint32_t capacity;
  uint32_t mapping;
  char* path;  // the requested path, so that equal hashes never share data
  uint8_t* data;
};

struct PlixCache {
  PlixContext* context;
  PlixMutex mutex;
  PlixMutex load_mutex;
  int32_t state;
  uint64_t total_bytes;
  uint32_t count;
  PlixCacheEntry entries[kplix_cache_entries];
};

// h = h * 131 + b over the path's bytes taken as signed.
uint32_t cache_path_hash(const char* path);

// A ready cache for the context, or null (12 out of memory; a mutex failure is reported).
// The caller attaches it to the context.
PlixCache* create_cache(PlixContext* context);
// A referenced entry with data, or null (the file is missing or unreadable, no entry is free:
// 12, mode 4, or mode 0 and the file is not loaded yet).
PlixCacheEntry* load_cache_entry(PlixCache* cache, const char* path, int mode);
// 0, or 22 when the entry holds no reference.
int cache_release_entry(PlixCache* cache, PlixCacheEntry* entry);
// Frees the entries of the path that hold no reference; they load again at the next request.
int cache_reload_path(PlixCache* cache, const char* path);
// Frees every entry; entries still referenced are reported (13) and kept. 0.
int flush_cache(PlixCache* cache);
// Frees every entry and the cache (entries still referenced are reported first) and clears the
// context's cache pointer. 0, or 22 for no cache.
int destroy_cache(PlixCache* cache);

// Bookkeeping shared with the loaders: an entry's reset (22 for a referenced entry), and the
// lock calls (22 when the cache has no mutex).
int reset_cache_entry(PlixCacheEntry* entry, int free_data);
int cache_lock(PlixCache* cache);
int cache_unlock(PlixCache* cache);
// Entry number 1 .. count - 1, else null (9 reported).
PlixCacheEntry* cache_entry(PlixCache* cache, int index);
// True while the entry's cache is not ready (closing, flushing or gone).
bool cache_entry_busy(const PlixCacheEntry* entry);

// Prebuilt tables do not exist on this platform: count 0 (6 for a table above 1), and no
// entry (9).
uint32_t cache_table_count(PlixCache* cache, int table);
PlixCacheEntry* cache_table_entry(PlixCache* cache, int table, int position);

// Entry accessors for the image code and the view loader.
uint32_t cache_entry_table(const PlixCacheEntry* entry);
int32_t cache_entry_index(const PlixCacheEntry* entry);
uint32_t cache_entry_generation(const PlixCacheEntry* entry);
uint32_t cache_entry_format(const PlixCacheEntry* entry);
uint32_t cache_entry_origin(const PlixCacheEntry* entry);
// Nine-patch margin minus one: 0 top, 1 bottom, 2 left, 3 right.
uint8_t cache_entry_nine_patch(const PlixCacheEntry* entry, int side);
uint32_t cache_entry_width(const PlixCacheEntry* entry);
uint32_t cache_entry_height(const PlixCacheEntry* entry);
uint32_t cache_entry_length(const PlixCacheEntry* entry);
const uint8_t* cache_entry_data(const PlixCacheEntry* entry);
