/*
 * Keeps loaded files in a fixed array of entries that callers borrow by reference count. A request
 * hashes the path, scans the array under the cache mutex for a match or a victim, marks the entry
 * with a reference and a loading mode, and then loads it with that mutex released. Release only
 * lowers the count, so the data stays available for later requests until the entry is reused,
 * reloaded or flushed. The load mutex is taken first and held for the whole request; code that
 * needs both must keep that order.
 */
#include "plix/cache/resource_cache.h"

#include <cstring>
#include <new>

#include "plix/cache/cache_loaders.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"

namespace {

// Age given to an entry when it is requested. Each later scan takes one off, down to 0, so an
// entry last used ten scans ago has 117.
constexpr int8_t age_fresh = 127;
// Flush and destroy report each entry at most once, so their arrays on the stack cannot overflow.
constexpr size_t max_reports = kplix_cache_entries;

// Holds the cache mutex for a scope. The platform mutex is taken through plain calls, which
// the analysis cannot follow.
class [[nodiscard]] CacheGuard {
 public:
  // The lock can fail, so users check held() before touching entries; the destructor unlocks only
  // what was locked.
  explicit CacheGuard(PlixCache* cache) : m_cache(cache), m_status(cache_lock(cache)) {}
  ~CacheGuard() {
    if (m_status == 0) static_cast<void>(cache_unlock(m_cache));
  }
  CacheGuard(const CacheGuard&) = delete;
  CacheGuard& operator=(const CacheGuard&) = delete;
  bool held() const { return m_status == 0; }

 private:
  PlixCache* m_cache;
  int m_status;
};

// Serialises loads (see the header); a request waits here for another thread's load.
class [[nodiscard]] LoadGuard {
 public:
  // load_cache_entry keeps this guard until it returns, so the load itself and the check of its
  // result are covered too.
  explicit LoadGuard(PlixCache* cache)
      : m_cache(cache), m_status(mutex_lock(&cache->load_mutex, kplix_mutex_wait)) {}
  ~LoadGuard() {
    if (m_status == 0) static_cast<void>(mutex_unlock(&m_cache->load_mutex));
  }
  LoadGuard(const LoadGuard&) = delete;
  LoadGuard& operator=(const LoadGuard&) = delete;
  bool held() const { return m_status == 0; }

 private:
  PlixCache* m_cache;
  int m_status;
};

// The hash rejects most entries cheaply and the string comparison settles collisions. Cleared
// entries have a null path and never match, even for a path whose hash is 0.
bool same_path(const PlixCacheEntry& entry, uint32_t hash, const char* path) {
  return entry.hash == hash && entry.path != nullptr && std::strcmp(entry.path, path) == 0;
}

// Clears an entry for reuse; the caller holds the cache mutex. With free_data the buffer goes
// back to the heap, else its bytes are zeroed and it is kept.
void clear_entry(PlixCacheEntry& entry, bool free_data) {
  PlixCache* cache = entry.cache;
  // Counts up instead of being zeroed, so that someone who noted the old number can tell that the
  // entry has changed.
  ++entry.generation;
  entry.hash = 0;
  entry.age = 0;
  entry.references = 0;
  entry.loading_mode = 0;
  entry.format = 0;
  entry.origin = 0;
  std::memset(entry.nine_patch, 0, sizeof entry.nine_patch);
  entry.width = 0;
  entry.height = 0;
  entry.data_length = 0;
  // Must come before entry.context is cleared below, since the path is freed through that context.
  glue_free(entry.context, entry.path);
  entry.path = nullptr;
  if (free_data) {
    // A mapped entry's bytes belong to the mapping and go back with it; only unmapped data is a
    // heap block.
    if (entry.mapping != 0) {
      static_cast<void>(glue_release_resource(entry.context, entry.mapping));
    } else {
      glue_free(entry.context, entry.data);
    }
    // The total counts capacity rather than data_length. When the buffer is kept, both capacity
    // and total stay as they are.
    cache->total_bytes -= entry.capacity;
    entry.capacity = 0;
    entry.mapping = 0;
    entry.data = nullptr;
  } else if (entry.data != nullptr && entry.mapping == 0) {
    std::memset(entry.data, 0, entry.capacity);
  }
  entry.context = nullptr;
}

char* copy_path(PlixContext* context, const char* path) {
  const size_t length = std::strlen(path);
  auto* copy = static_cast<char*>(glue_malloc(context, kplix_pool_cache, length + 1));
  if (copy != nullptr) std::memcpy(copy, path, length + 1);
  return copy;
}

// Takes the cache mutex itself, so callers first let their own CacheGuard scope end. The entry
// keeps its path and can be matched again by a later request.
void drop_reference(PlixCache* cache, PlixCacheEntry* entry) {
  CacheGuard guard(cache);
  if (guard.held() && entry->references > 0) --entry->references;
}

// Reports, after the lock is gone, the entries that a flush or destroy found referenced.
void report_held(PlixCache* cache, char* const* paths, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    glue_report_error(__FILE__, __LINE__, kplix_outside_loop, "Cannot reset cache file",
                      paths[i] != nullptr ? paths[i] : "", nullptr);
    glue_free(cache->context, paths[i]);
  }
}

}  // namespace

uint32_t cache_path_hash(const char* path) {
  uint32_t hash = 0;
  for (const char* p = path; *p != '\0'; ++p) {
    // Going through int8_t gives the same hash whether plain char is signed or not: byte 0xFF adds
    // 0xFFFFFFFF, that is -1. For "ab" the result is 97 * 131 + 98 = 12805.
    hash = hash * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
  }
  return hash;
}

PlixCache* create_cache(PlixContext* context) {
  void* block = glue_calloc(context, kplix_pool_cache, 1, sizeof(PlixCache));
  if (block == nullptr) return nullptr;
  auto* cache = new (block) PlixCache{};
  cache->context = context;
  if (mutex_create(&cache->mutex) != 0 || mutex_create(&cache->load_mutex) != 0) {
    cache->~PlixCache();
    glue_free(context, block);
    return nullptr;
  }
  cache->count = kplix_cache_entries;
  // These back links are permanent: clear_entry leaves index and cache alone, and
  // reset_cache_entry and cache_entry_busy find the cache through them.
  for (uint32_t i = 0; i < kplix_cache_entries; ++i) {
    cache->entries[i].index = static_cast<int32_t>(i);
    cache->entries[i].cache = cache;
  }
  cache->state = kplix_cache_ready;
  return cache;
}

// Works in three steps: choose and reference an entry under the cache mutex, load it with that
// mutex released, then check under the mutex that it has data. Each failure after the entry was
// referenced drops that reference again.
PlixCacheEntry* load_cache_entry(PlixCache* cache, const char* path, int mode) {
  if (cache == nullptr || path == nullptr) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  const uint32_t hash = cache_path_hash(path);
  // Prebuilt tables do not exist here: the lookup-only mode finds nothing.
  if (mode == kplix_cache_lookup) return nullptr;

  LoadGuard load_guard(cache);
  if (!load_guard.held()) return nullptr;
  // Copied before the cache mutex is taken, so that a victim is never cleared for a path that then
  // cannot be stored.
  char* path_copy = copy_path(cache->context, path);
  if (path_copy == nullptr) return nullptr;

  PlixCacheEntry* entry = nullptr;
  bool load_now = false;
  {
    CacheGuard guard(cache);
    if (!guard.held()) {
      glue_free(cache->context, path_copy);
      return nullptr;
    }
    PlixCacheEntry* match = nullptr;
    PlixCacheEntry* victim = nullptr;
    // One pass ages the entries, looks for the path and picks a victim. Entry 0 is skipped. The
    // strict comparison lets the lowest index win among equal ages, and cleared entries, with age
    // 0, are as good a choice as the oldest ones.
    for (uint32_t i = 1; i < cache->count; ++i) {
      PlixCacheEntry& candidate = cache->entries[i];
      if (candidate.age > 0) --candidate.age;
      if (match == nullptr && same_path(candidate, hash, path)) match = &candidate;
      if (candidate.references == 0 && candidate.loading_mode == 0 &&
          (victim == nullptr || candidate.age < victim->age)) {
        victim = &candidate;
      }
    }
    if (match != nullptr) {
      entry = match;
      entry->age = age_fresh;
      ++entry->references;
      // An entry left empty (taken without loading, or a failed load) loads now.
      if (mode != kplix_cache_take && entry->data == nullptr && entry->loading_mode == 0) {
        entry->loading_mode = static_cast<uint8_t>(mode);
        load_now = true;
      }
    } else if (victim != nullptr) {
      entry = victim;
      // Frees the previous file's buffer and path and zeroes the fields, so the new owner starts
      // from an empty entry.
      clear_entry(*entry, true);
      entry->hash = hash;
      entry->path = path_copy;
      // The entry owns the copy now; clearing the local keeps the glue_free after this block from
      // freeing the entry's path.
      path_copy = nullptr;
      entry->context = cache->context;
      // A non-zero mode keeps the scan, reload and flush from clearing the entry during the load.
      // Taking without loading stores 0, leaving only the reference to protect it.
      entry->loading_mode = static_cast<uint8_t>(mode);
      entry->age = age_fresh;
      entry->references = 1;
      load_now = mode != kplix_cache_take;
    }
  }
  glue_free(cache->context, path_copy);
  if (entry == nullptr) {
    glue_error(kplix_no_memory);  // every entry is referenced
    return nullptr;
  }
  // Runs without the cache mutex, so releases and other short calls on the cache need not wait for
  // file reading and decoding.
  if (load_now && load_into_entry(entry, path) != 0) {
    drop_reference(cache, entry);
    return nullptr;
  }
  bool has_data = false;
  {
    CacheGuard guard(cache);
    has_data = entry->data != nullptr && entry->loading_mode == 0;
  }
  // Taking an entry that was never loaded ends here: the caller gets null, but the entry stays
  // assigned to the path and a later loading request fills it.
  if (!has_data) {
    drop_reference(cache, entry);
    return nullptr;
  }
  return entry;
}

// Lowers the count only. Data, path and age stay, so the next request for the path is served
// without reading the file again.
int cache_release_entry(PlixCache* cache, PlixCacheEntry* entry) {
  if (cache == nullptr || entry == nullptr) return glue_error(kplix_invalid);
  bool held = false;
  {
    CacheGuard guard(cache);
    if (guard.held() && entry->references > 0) {
      --entry->references;
      held = true;
    }
  }
  return held ? 0 : glue_error(kplix_invalid);
}

// Entries in use or being loaded are left alone and the result is still 0, so their holders keep
// the old data.
int cache_reload_path(PlixCache* cache, const char* path) {
  if (cache == nullptr || path == nullptr) return glue_error(kplix_invalid);
  const uint32_t hash = cache_path_hash(path);
  CacheGuard guard(cache);
  if (!guard.held()) return kplix_invalid;
  for (uint32_t i = 1; i < cache->count; ++i) {
    PlixCacheEntry& entry = cache->entries[i];
    if (same_path(entry, hash, path) && entry.references == 0 && entry.loading_mode == 0) {
      clear_entry(entry, true);
    }
  }
  return 0;
}

// Entry 0 is refused. The error is raised only after the guard's scope has ended, because nothing
// may log under the cache mutex.
int reset_cache_entry(PlixCacheEntry* entry, int free_data) {
  if (entry == nullptr || entry->index <= 0 || entry->cache == nullptr) {
    return glue_error(kplix_invalid);
  }
  bool cleared = false;
  {
    CacheGuard guard(entry->cache);
    if (guard.held() && entry->references == 0) {
      clear_entry(*entry, free_data != 0);
      cleared = true;
    }
  }
  return cleared ? 0 : glue_error(kplix_invalid);
}

int flush_cache(PlixCache* cache) {
  if (cache == nullptr) return glue_error(kplix_invalid);
  char* held[max_reports];
  size_t held_count = 0;
  {
    CacheGuard guard(cache);
    if (!guard.held()) return kplix_invalid;
    const int32_t previous = cache->state;
    // While this is set, cache_entry_busy answers true for the cache's entries; the earlier state
    // comes back before the mutex is released.
    cache->state = kplix_cache_closing;
    for (uint32_t i = 1; i < cache->count; ++i) {
      PlixCacheEntry& entry = cache->entries[i];
      if (entry.references != 0 || entry.loading_mode != 0) {
        // A copy is needed because the entry may be released and reused, and its path freed, as
        // soon as the mutex is gone.
        held[held_count++] = entry.path != nullptr ? copy_path(cache->context, entry.path) : nullptr;
        continue;
      }
      clear_entry(entry, true);
    }
    cache->state = previous;
  }
  report_held(cache, held, held_count);
  return 0;
}

// Unlike a flush, this also clears entries that are still referenced, so pointers to entries and
// their data are invalid afterwards. No thread may still be using the cache.
int destroy_cache(PlixCache* cache) {
  if (cache == nullptr) return glue_error(kplix_invalid);
  PlixContext* context = cache->context;
  char* held[max_reports];
  size_t held_count = 0;
  {
    // The scope ends before the mutexes are closed, since the guard's destructor still has to
    // unlock.
    CacheGuard guard(cache);
    if (!guard.held()) return kplix_invalid;
    cache->state = kplix_cache_closing;
    for (uint32_t i = 1; i < cache->count; ++i) {
      PlixCacheEntry& entry = cache->entries[i];
      if (entry.references != 0 || entry.loading_mode != 0) {
        held[held_count++] = entry.path != nullptr ? copy_path(context, entry.path) : nullptr;
        entry.references = 0;
      }
      clear_entry(entry, true);
    }
    cache->total_bytes = 0;
  }
  report_held(cache, held, held_count);
  const int closed = handle_close(&cache->mutex);
  const int closed_load = handle_close(&cache->load_mutex);
  cache->state = kplix_cache_destroyed;
  // The context's pointer is cleared only when it names this cache, so destroying a cache that was
  // never attached leaves another one in place.
  if (context != nullptr && context->magic == kplix_context_magic && context->cache == cache) {
    context->cache = nullptr;
  }
  cache->~PlixCache();
  glue_free(context, cache);
  // Both mutexes are closed even if the first close fails; the first failure is the one returned.
  return closed != 0 ? closed : closed_load;
}

int cache_lock(PlixCache* cache) {
  if (cache == nullptr || cache->mutex.handle == nullptr) return glue_error(kplix_invalid);
  const int status = mutex_lock(&cache->mutex, kplix_mutex_wait);
  return status == 0 ? 0 : glue_error(status);
}

int cache_unlock(PlixCache* cache) {
  if (cache == nullptr || cache->mutex.handle == nullptr) return glue_error(kplix_invalid);
  const int status = mutex_unlock(&cache->mutex);
  return status == 0 ? 0 : glue_error(status);
}

PlixCacheEntry* cache_entry(PlixCache* cache, int index) {
  // With a count of 51, indexes 1 to 50 pass. Testing for less than 1 first keeps a negative index
  // from reaching the unsigned cast.
  if (cache == nullptr || index < 1 || static_cast<uint32_t>(index) >= cache->count) {
    glue_error(kplix_bad_state);
    return nullptr;
  }
  return &cache->entries[index];
}

// Describes the cache as a whole: an entry that is just being loaded is not busy in this sense.
bool cache_entry_busy(const PlixCacheEntry* entry) {
  return entry == nullptr || entry->cache == nullptr || entry->cache->state != kplix_cache_ready;
}

// The count is 0 for valid and invalid tables alike; only the reported error tells them apart.
uint32_t cache_table_count(PlixCache* cache, int table) {
  if (cache == nullptr || table < 0 || table > 1) {
    glue_error(kplix_bad_index);
    return 0;
  }
  return 0;
}

PlixCacheEntry* cache_table_entry(PlixCache* cache, int table, int) {
  glue_error(cache == nullptr || table < 0 || table > 1 ? kplix_bad_index : kplix_bad_state);
  return nullptr;
}

uint32_t cache_entry_table(const PlixCacheEntry*) { return kplix_cache_own_table; }
// These accessors take no lock and, where they read the entry, do not check for null: call them
// with an entry whose reference is held.
int32_t cache_entry_index(const PlixCacheEntry* entry) { return entry->index; }
uint32_t cache_entry_generation(const PlixCacheEntry* entry) { return entry->generation; }
uint32_t cache_entry_format(const PlixCacheEntry* entry) { return entry->format; }
uint32_t cache_entry_origin(const PlixCacheEntry* entry) { return entry->origin; }
uint8_t cache_entry_nine_patch(const PlixCacheEntry* entry, int side) {
  return side >= 0 && side < 4 ? entry->nine_patch[side] : 0;
}
uint32_t cache_entry_width(const PlixCacheEntry* entry) { return entry->width; }
uint32_t cache_entry_height(const PlixCacheEntry* entry) { return entry->height; }
uint32_t cache_entry_length(const PlixCacheEntry* entry) { return entry->data_length; }
// The pointer is good while the caller holds its reference; after the release the entry may be
// reused and the buffer freed.
const uint8_t* cache_entry_data(const PlixCacheEntry* entry) { return entry->data; }
