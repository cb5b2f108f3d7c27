#pragma once
// Each graphics context keeps two small caches in front of the font manager: rendered glyphs
// (their bitmaps in blocks of the context's bitmap pool) and kerning values. Keys hold the
// face key and pixel size, so changing fonts needs no flush. A cache belongs to its app's
// thread; the font manager calls behind a miss take the manager's own lock.

#include <cstdint>

#include "plix/font/font_types.h"
#include "plix/font/keyed_cache.h"

inline constexpr uint32_t kzv_glyph_cache_default = 100;
inline constexpr uint32_t kzv_kern_cache_default = 200;

struct ZvGuiFontGlyphCache {
  ZvutilCacheRelease release;
  ZvutilCacheAllocate allocate;
  void* context;
  int structure_pool;
  int bitmap_pool;
  ZvutilCache* cache;
  uint8_t* scratch;  // the largest glyph rendered so far; kept for the next miss
  uint32_t scratch_size;
};

struct ZvGuiFontKernCache {
  ZvutilCacheRelease release;
  ZvutilCacheAllocate allocate;
  void* context;
  int pool;
  ZvutilCache* cache;
};

// Null when an argument is missing, the capacity is 0 or memory is short (logged).
ZvGuiFontGlyphCache* Zv_Gui_FontGlyphCacheCreate(uint32_t capacity, void* context,
                                                 int structure_pool, int bitmap_pool,
                                                 ZvutilCacheAllocate allocate,
                                                 ZvutilCacheRelease release);
ZvGuiFontKernCache* Zv_Gui_FontKernCacheCreate(uint32_t capacity, void* context, int pool,
                                               ZvutilCacheAllocate allocate,
                                               ZvutilCacheRelease release);
// 0 and the cached glyph (valid until the next insertion into this cache); 1 for a null out;
// the font manager's status when the glyph cannot be made; 2 when it cannot be stored (no
// bitmap block even after evicting every other glyph).
int Zv_Gui_FontGlyphCacheGet(ZvGuiFontGlyphCache* cache, int32_t handle, uint32_t face_key,
                             uint16_t pixel_size, uint32_t code_point, FontGlyph** out_glyph);
// 0 and the kerning in pixels (0 for a zero character); 1 for a null out; the font manager's
// status (with 0 pixels) when it fails.
int Zv_Gui_FontKernCacheGet(ZvGuiFontKernCache* cache, int32_t handle, uint32_t face_key,
                            uint16_t pixel_size, uint32_t first, uint32_t second,
                            int32_t* out_pixels);
void Zv_Gui_FontGlyphCacheDestroy(ZvGuiFontGlyphCache* cache);
void Zv_Gui_FontKernCacheDestroy(ZvGuiFontKernCache* cache);

namespace zv::plix {

// Where a glyph returned by the cache lives: its entry's place (0 .. places - 1), the same for
// as long as the glyph stays cached. The glyph's key comes along, so that a holder of copies
// (the graphics' glyph atlas) can tell when the place has gone to another glyph.
struct GlyphPlace {
  uint32_t place;
  uint32_t places;
  uint32_t code_point;
  uint32_t face_key;
  uint16_t pixel_size;
};
// False for a glyph that is not one of this cache's entries.
bool glyph_cache_place(const ZvGuiFontGlyphCache& cache, const FontGlyph* glyph, GlyphPlace* out);

}  // namespace zv::plix
