/*
 * Answers glyph and kerning requests from keyed caches and asks the font manager only on a miss. A
 * request builds an entry on the stack with its key filled in, looks it up, and on a miss
 * completes the same entry and inserts it. Glyph bitmaps live outside the entries in blocks of
 * their own, which the eviction callback gives back. Rendering goes through one scratch buffer per
 * glyph cache, from which a block of the exact size is filled. All memory comes from the allocate
 * and release functions given at creation.
 */
#include "plix/font/glyph_cache.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "base/sys/assert.h"
#include "plix/font/font_manager.h"

namespace {

constexpr uint32_t module_gui = 2;
constexpr int status_ok = 0;
constexpr int status_bad_argument = 1;
constexpr int status_no_memory = 2;

// The first three fields are the key; compare_glyphs never reads the copies of code point and size
// inside the glyph. Callers receive the address of the glyph member, from which glyph_cache_place
// steps back to the entry.
struct GlyphEntry {
  uint32_t code_point;
  uint32_t face_key;
  uint16_t pixel_size;
  FontGlyph glyph;
};

struct KernEntry {
  uint32_t first;
  uint32_t second;
  uint16_t pixel_size;
  uint32_t face_key;
  int32_t pixels;
};

// Compares instead of subtracting, because a difference of unsigned keys can take the wrong sign:
// 0xF0000001 - 1 turned into an int is negative although the first key is larger.
template <typename T>
int order(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int compare_glyphs(const void* a, const void* b) {
  const auto& x = *static_cast<const GlyphEntry*>(a);
  const auto& y = *static_cast<const GlyphEntry*>(b);
  if (int o = order(x.code_point, y.code_point); o != 0) return o;
  if (int o = order(x.pixel_size, y.pixel_size); o != 0) return o;
  return order(x.face_key, y.face_key);
}

// The order of the pair counts: first and second swapped make a different key with a kerning value
// of its own.
int compare_kerning(const void* a, const void* b) {
  const auto& x = *static_cast<const KernEntry*>(a);
  const auto& y = *static_cast<const KernEntry*>(b);
  if (int o = order(x.first, y.first); o != 0) return o;
  if (int o = order(x.second, y.second); o != 0) return o;
  if (int o = order(x.pixel_size, y.pixel_size); o != 0) return o;
  return order(x.face_key, y.face_key);
}

// Bitmap blocks are returned on an 8-byte boundary with the block's own address in the word
// before them.
constexpr uint32_t bitmap_header = 2 * sizeof(void*);

// Data must come from prv_glyphCacheAlloc, since the word before it is read as the block's
// address. Null is accepted for glyphs without a bitmap and for a scratch buffer not yet made.
void bitmap_release(const ZvGuiFontGlyphCache& c, uint8_t* data) {
  if (data == nullptr) return;
  void* block = nullptr;
  std::memcpy(&block, data - sizeof(void*), sizeof block);
  c.release(c.context, block);
}

// The owner is the glyph cache that Zv_Gui_FontGlyphCacheCreate registered. Without this callback
// an entry would go and its bitmap block would stay allocated.
int prv_glyphCacheEvict(void* owner, void* entry) {
  auto& c = *static_cast<ZvGuiFontGlyphCache*>(owner);
  auto& e = *static_cast<GlyphEntry*>(entry);
  bitmap_release(c, e.glyph.data);
  e.glyph.data = nullptr;
  return status_ok;
}

// A bitmap block; glyphs are evicted, least recently used first, until one can be had. Null
// when none can, with nothing left to evict.
uint8_t* prv_glyphCacheAlloc(ZvGuiFontGlyphCache& c, uint32_t size) {
  // Keeps the sum below from wrapping: with a header of 16, a size of 0xFFFFFFF8 would ask for 8
  // bytes.
  if (size > std::numeric_limits<uint32_t>::max() - bitmap_header) return nullptr;
  for (;;) {
    void* block = c.allocate(c.context, c.bitmap_pool, size + bitmap_header);
    if (block != nullptr) {
      // Room for the stored address comes first, then the rounding. With 8-byte pointers a block
      // at 0x1004 gives 0x100C, rounded up to 0x1010; the word at 0x1008 holds 0x1004, and 12 of
      // the 16 header bytes lie before the data.
      auto address = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
      address = (address + 7) & ~static_cast<uintptr_t>(7);
      auto* data = reinterpret_cast<uint8_t*>(address);
      std::memcpy(data - sizeof(void*), &block, sizeof block);
      return data;
    }
    // Evicting a glyph without a bitmap frees no bitmap block, so several rounds may pass before
    // the allocation succeeds. Glyph pointers handed out earlier can die here, even when the
    // request that caused it fails in the end.
    if (Zvutil_Cache_EvictOldest(c.cache) != status_ok) {
      ZV_ASSERT_LOG(module_gui, "prv_glyphCacheAlloc: no memory for a glyph");
      return nullptr;
    }
  }
}

}  // namespace

ZvGuiFontGlyphCache* Zv_Gui_FontGlyphCacheCreate(uint32_t capacity, void* context,
                                                 int structure_pool, int bitmap_pool,
                                                 ZvutilCacheAllocate allocate,
                                                 ZvutilCacheRelease release) {
  // The keyed cache takes a 16-bit capacity; without the upper limit 0x10001 would become 1.
  if (capacity == 0 || capacity > 0xFFFF || context == nullptr || allocate == nullptr ||
      release == nullptr) {
    return nullptr;
  }
  auto* cache = static_cast<ZvGuiFontGlyphCache*>(
      allocate(context, structure_pool, sizeof(ZvGuiFontGlyphCache)));
  if (cache == nullptr) {
    ZV_ASSERT_LOG(module_gui, "false");
    return nullptr;
  }
  *cache = ZvGuiFontGlyphCache{release, allocate, context, structure_pool, bitmap_pool,
                               nullptr, nullptr, 0};
  // The structure is filled in before this call because its address is registered as the owner for
  // evictions, which need its release function and context.
  if (Zvutil_Cache_Create(sizeof(GlyphEntry), static_cast<uint16_t>(capacity), 1, context,
                          structure_pool, allocate, release, cache, prv_glyphCacheEvict,
                          compare_glyphs, &cache->cache) != status_ok) {
    ZV_ASSERT_LOG(module_gui, "false");
    release(context, cache);
    return nullptr;
  }
  return cache;
}

ZvGuiFontKernCache* Zv_Gui_FontKernCacheCreate(uint32_t capacity, void* context, int pool,
                                               ZvutilCacheAllocate allocate,
                                               ZvutilCacheRelease release) {
  if (capacity == 0 || capacity > 0xFFFF || context == nullptr || allocate == nullptr ||
      release == nullptr) {
    return nullptr;
  }
  auto* cache = static_cast<ZvGuiFontKernCache*>(allocate(context, pool, sizeof(ZvGuiFontKernCache)));
  if (cache == nullptr) {
    ZV_ASSERT_LOG(module_gui, "false");
    return nullptr;
  }
  *cache = ZvGuiFontKernCache{release, allocate, context, pool, nullptr};
  // Kerning entries own no blocks, so there is no owner and no eviction callback.
  if (Zvutil_Cache_Create(sizeof(KernEntry), static_cast<uint16_t>(capacity), 1, context, pool,
                          allocate, release, nullptr, nullptr, compare_kerning,
                          &cache->cache) != status_ok) {
    ZV_ASSERT_LOG(module_gui, "false");
    release(context, cache);
    return nullptr;
  }
  return cache;
}

int Zv_Gui_FontGlyphCacheGet(ZvGuiFontGlyphCache* cache, int32_t handle, uint32_t face_key,
                             uint16_t pixel_size, uint32_t code_point, FontGlyph** out_glyph) {
  ZV_VERIFY(cache != nullptr);
  if (out_glyph == nullptr) return status_bad_argument;
  *out_glyph = nullptr;
  // Only the face key enters the lookup, while the handle is used to render on a miss. The caller
  // must pass a pair that names the same face, or a glyph is cached under the wrong key.
  GlyphEntry entry{};
  entry.code_point = code_point;
  entry.face_key = face_key;
  entry.pixel_size = pixel_size;
  void* found = nullptr;
  if (Zvutil_Cache_Find(cache->cache, &entry, &found) == status_ok) {
    *out_glyph = &static_cast<GlyphEntry*>(found)->glyph;
    return status_ok;
  }
  FontGlyph& glyph = entry.glyph;
  // Rendered straight into the scratch buffer when it is large enough (one load); otherwise
  // the first answer gives the bytes needed and the glyph is rendered into a larger one.
  bool rendered = false;
  if (cache->scratch != nullptr) {
    glyph.data = cache->scratch;
    glyph.data_size = cache->scratch_size;
    const int status = Zvpub_Font_GlyphLoad(handle, pixel_size, code_point, &glyph);
    // Status 2 goes on only if the reported size exceeds the scratch buffer: with 400 bytes of
    // scratch and 900 needed, the glyph is rendered again below. Status 2 without a larger size
    // cannot be cured by a bigger buffer and goes to the caller.
    if (status == 0) {
      rendered = true;
    } else if (status != 2 || glyph.data_size <= cache->scratch_size) {
      return status;
    }
  } else if (int status = Zvpub_Font_GlyphLoad(handle, pixel_size, code_point, &glyph);
             status != 0) {
    return status;
  }
  const uint32_t needed = glyph.data_size;
  if (rendered) {
    // A glyph without bitmap bytes is cached all the same, with null data, so that its metrics are
    // found next time.
    if (glyph.data_size == 0) {
      glyph.data = nullptr;
    } else {
      uint8_t* block = prv_glyphCacheAlloc(*cache, glyph.data_size);
      if (block == nullptr) return status_no_memory;
      std::memcpy(block, cache->scratch, glyph.data_size);
      glyph.data = block;
    }
  } else if (needed > 0) {
    if (cache->scratch_size < needed) {
      // The old buffer goes first so that its memory can serve the larger one; its contents are no
      // longer needed. Pointer and size are cleared because the allocation may fail, and a stale
      // pointer would be released a second time later.
      bitmap_release(*cache, cache->scratch);
      cache->scratch = nullptr;
      cache->scratch_size = 0;
      cache->scratch = prv_glyphCacheAlloc(*cache, needed);
      if (cache->scratch == nullptr) return status_no_memory;
      cache->scratch_size = needed;
    }
    glyph.data = cache->scratch;
    // The size goes in as the buffer's capacity and comes back as the bytes used, which is what
    // the copy below relies on.
    glyph.data_size = needed;
    if (int status = Zvpub_Font_GlyphLoad(handle, pixel_size, code_point, &glyph); status != 0) {
      return status;
    }
    if (glyph.data_size == 0) {
      glyph.data = nullptr;
    } else {
      uint8_t* block = prv_glyphCacheAlloc(*cache, glyph.data_size);
      if (block == nullptr) return status_no_memory;
      std::memcpy(block, cache->scratch, glyph.data_size);
      glyph.data = block;
    }
  } else {
    glyph.data = nullptr;
    glyph.data_size = 0;
  }
  // The glyph variable is a reference into this entry, so the entry already carries the bitmap
  // pointer. Once stored, the block belongs to the cache; if the insertion fails, nobody else
  // would release it.
  void* stored = Zvutil_Cache_Insert(cache->cache, &entry);
  if (stored == nullptr) {
    bitmap_release(*cache, glyph.data);
    return status_no_memory;
  }
  *out_glyph = &static_cast<GlyphEntry*>(stored)->glyph;
  return status_ok;
}

int Zv_Gui_FontKernCacheGet(ZvGuiFontKernCache* cache, int32_t handle, uint32_t face_key,
                            uint16_t pixel_size, uint32_t first, uint32_t second,
                            int32_t* out_pixels) {
  ZV_VERIFY(cache != nullptr);
  if (out_pixels == nullptr) return status_bad_argument;
  *out_pixels = 0;
  if (first == 0 || second == 0) return status_ok;
  KernEntry entry{};
  entry.first = first;
  entry.second = second;
  entry.pixel_size = pixel_size;
  entry.face_key = face_key;
  void* found = nullptr;
  if (Zvutil_Cache_Find(cache->cache, &entry, &found) == status_ok) {
    *out_pixels = static_cast<KernEntry*>(found)->pixels;
    return status_ok;
  }
  int32_t pixels = 0;
  // A failure is not cached, so the next request for the pair asks the font manager again.
  if (int status = Zvpub_Font_KerningGet(handle, pixel_size, first, second, &pixels); status != 0) {
    return status;
  }
  entry.pixels = pixels;
  // The result can be ignored because the value is already known; a pair that was not stored is
  // merely asked for again. The glyph cache cannot do this, as it returns a pointer into the
  // stored entry.
  static_cast<void>(Zvutil_Cache_Insert(cache->cache, &entry));
  *out_pixels = pixels;
  return status_ok;
}

void Zv_Gui_FontGlyphCacheDestroy(ZvGuiFontGlyphCache* cache) {
  ZV_VERIFY(cache != nullptr && cache->release != nullptr && cache->context != nullptr);
  // The keyed cache goes first, since its eviction callback works through this structure; the
  // structure itself is released last.
  ZV_VERIFY(Zvutil_Cache_Destroy(cache->cache) == status_ok);
  bitmap_release(*cache, cache->scratch);
  cache->release(cache->context, cache);
}

void Zv_Gui_FontKernCacheDestroy(ZvGuiFontKernCache* cache) {
  ZV_VERIFY(cache != nullptr && cache->release != nullptr && cache->context != nullptr);
  ZV_VERIFY(Zvutil_Cache_Destroy(cache->cache) == status_ok);
  cache->release(cache->context, cache);
}

namespace zv::plix {

bool glyph_cache_place(const ZvGuiFontGlyphCache& cache, const FontGlyph* glyph, GlyphPlace* out) {
  if (cache.cache == nullptr || glyph == nullptr || out == nullptr) return false;
  const auto* entry = reinterpret_cast<const GlyphEntry*>(reinterpret_cast<const uint8_t*>(glyph) -
                                                          offsetof(GlyphEntry, glyph));
  // Until this check passes, the entry is only a computed address; its fields may be read only
  // afterwards, as the glyph could come from elsewhere.
  const int32_t place = cache_entry_place(*cache.cache, entry);
  if (place < 0) return false;
  *out = GlyphPlace{static_cast<uint32_t>(place), cache_places(*cache.cache), entry->code_point,
                    entry->face_key, entry->pixel_size};
  return true;
}

}  // namespace zv::plix
