/*
 * Ties text measuring and drawing to the font service. A state holds one open face, its metrics at
 * one size, and caches for glyphs and kerning pairs. Selecting a font opens its face if it differs
 * from the held one and hands out a nonzero id, which the glyph, kerning and size calls check
 * against the current face. The width and fit calls select the font themselves, then let the
 * measuring code call back through a small adapter. Measuring with another face therefore replaces
 * the selection for everyone sharing the state.
 */
#include "plix/i18n/text_glue.h"

#include <cstring>

#include "base/sys/assert.h"
#include "plix/font/font_manager.h"
#include "plix/font/ui_framework.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"

namespace {

constexpr int invalid = 22;
constexpr int no_memory = 12;
constexpr uint32_t weight_bold = 700;
constexpr uint32_t weight_light = 300;
constexpr uint32_t weight_regular = 400;
constexpr uint32_t width_normal = 5;

// Both caches get this callback, with the PlixContext as their context, so their memory comes from
// that context's pools.
void* cache_allocate(void* context, int pool, uint32_t size) {
  return glue_malloc(static_cast<PlixContext*>(context), pool, size);
}

void cache_release(void* context, void* block) {
  static_cast<void>(glue_free(static_cast<PlixContext*>(context), block));
}

// Bold wins when both flags are set.
uint32_t weight_of(uint32_t flags) {
  if ((flags & kplix_font_bold) != 0) return weight_bold;
  if ((flags & kplix_font_light) != 0) return weight_light;
  return weight_regular;
}

// 0 never names a face, and an id goes stale once another face is opened; its holder must then
// select again.
bool current(const PlixFontState* state, int16_t font_id) {
  return state != nullptr && font_id != 0 && font_id == state->font_id;
}

// (scale × value + 0.5) truncated toward zero.
int32_t scaled(double scale, int32_t value) { return static_cast<int32_t>(scale * value + 0.5); }

// start may equal total only when both are 0: an empty text passes, but start 5, count 0, total 5
// does not. The sum is taken in 64 bits because two large int32_t values would overflow.
bool bad_range(int32_t start, int32_t count, int32_t total, const char* text) {
  return start < 0 || count < 0 || total < 0 || text == nullptr || (start != 0 && start >= total) ||
         static_cast<int64_t>(start) + count > total;
}

// The slant allowance of an italic or oblique face: 18% of the line height.
int32_t slant_of(PlixFontState& state) {
  // A face whose info cannot be read counts as upright. At a line height of 50 an italic face gets
  // 50 * 18 / 100 = 9.
  FontFaceInfo info{};
  if (Zvpub_Font_FaceGetInfo(state.face_handle, &info) != 0) return 0;
  if (info.style != 1 && info.style != 2) return 0;
  return state.metrics.line_height * 18 / 100;
}

}  // namespace

bool glue_is_zero_width(uint32_t code_point) { return zv::plix::is_zero_width(code_point); }

namespace zv::plix {

// A soft hyphen becomes a visible '-' only at the line end and 0 elsewhere; other code points pass
// unchanged.
uint32_t font_map_char(bool at_line_end, uint32_t code_point) {
  if (code_point == k_soft_hyphen) return at_line_end ? '-' : 0;
  return code_point;
}

int font_state_create(PlixContext* context, PlixFontState** out_state) {
  *out_state = nullptr;
  // The platform is read only from a context that passes its check. A bad context, a missing hook
  // and a missing framework all end in the one error below.
  void* record = context_check(context) == 0 ? context->platform : nullptr;
  ZvGuiMurvikCtx* framework = record != nullptr && hooks().app_ui_framework != nullptr
                                  ? hooks().app_ui_framework(record)
                                  : nullptr;
  if (framework == nullptr) return glue_error(invalid);
  auto* state = static_cast<PlixFontState*>(
      glue_calloc(context, kplix_pool_glyph_caches, 1, sizeof(PlixFontState)));
  if (state == nullptr) return no_memory;
  state->context = context;
  // A capacity of 0 in the framework selects the default size.
  const uint32_t glyphs = framework->glyph_cache_capacity != 0 ? framework->glyph_cache_capacity
                                                               : kzv_glyph_cache_default;
  const uint32_t pairs = framework->kern_cache_capacity != 0 ? framework->kern_cache_capacity
                                                             : kzv_kern_cache_default;
  state->glyph_cache = Zv_Gui_FontGlyphCacheCreate(glyphs, context, kplix_pool_glyph_caches,
                                                   kplix_pool_glyph_bitmaps, cache_allocate,
                                                   cache_release);
  state->kern_cache = Zv_Gui_FontKernCacheCreate(pairs, context, kplix_pool_glyph_caches,
                                                 cache_allocate, cache_release);
  // Destroy copes with a half-built state: it skips a null cache and a handle that is not above 0.
  if (state->glyph_cache == nullptr || state->kern_cache == nullptr) {
    static_cast<void>(font_state_destroy(state));
    return glue_error(no_memory);
  }
  *out_state = state;
  return 0;
}

// The state goes last, since the handle and cache pointers are read from it. Its context must
// still be alive, because the caches were created with it and the final glue_free takes it.
int font_state_destroy(PlixFontState* state) {
  if (state == nullptr) return glue_error(invalid);
  if (state->face_handle > 0) Zvpub_Font_FaceRelease(state->face_handle);
  if (state->glyph_cache != nullptr) Zv_Gui_FontGlyphCacheDestroy(state->glyph_cache);
  if (state->kern_cache != nullptr) Zv_Gui_FontKernCacheDestroy(state->kern_cache);
  static_cast<void>(glue_free(state->context, state));
  return 0;
}

// Returns the id of the selected face, 0 on failure. The id belongs to the open face, not to the
// size: going from 20 to 24 in one face keeps the id and rereads the metrics, while another face
// gets a new id.
int16_t font_select(PlixFontState* state, const char* family, uint16_t size, uint32_t flags) {
  if (state == nullptr) {
    glue_error(invalid);
    return 0;
  }
  // A process without a font manager (a tool, a test of drawing alone) has no faces.
  if (FontManager::installed() == nullptr) return 0;
  uint32_t key = 0;
  // A face that cannot be found leaves the current selection as it was.
  if (Zvpub_Font_FaceFind(family, 0, weight_of(flags), width_normal, &key) != 0) return 0;
  if (state->font_id == 0 || key != state->face_key) {
    // The old face is released and its fields cleared before the open, so a refused handle leaves
    // no released one behind, and with font_id at 0 the next call tries to open again.
    if (state->face_handle > 0) Zvpub_Font_FaceRelease(state->face_handle);
    state->face_handle = 0;
    state->font_id = 0;
    state->size = 0;
    const int32_t handle = Zvpub_Font_FaceOpen(key);
    if (handle <= 0) {
      // The "Font" table is shared by all apps: a refused handle selects nothing.
      glue_error(no_memory);
      return 0;
    }
    state->face_handle = handle;
    state->face_key = key;
    // Counts up to 0xFFFF and then restarts at 1, skipping 0, which means no font. Ids above
    // 0x7FFF turn negative in the int16_t, so compare an id with 0 rather than testing for a
    // positive one.
    state->last_id = static_cast<uint16_t>(state->last_id == 0xFFFF ? 1 : state->last_id + 1);
    state->font_id = static_cast<int16_t>(state->last_id);
    if (size == 0) return state->font_id;
  } else if (size == state->size) {
    return state->font_id;
  }
  state->size = size;
  if (int status = Zvpub_Font_FaceGetMetrics(state->face_handle, size, &state->metrics);
      status != 0) {
    // Forgetting the size makes the next call load the metrics again; left in place, it would
    // match above and return the id without them.
    state->size = 0;
    glue_error(status);
    return 0;
  }
  return state->font_id;
}

uint16_t font_size(PlixFontState* state, int16_t font_id) {
  if (!current(state, font_id)) {
    glue_error(invalid);
    return 0;
  }
  return state->size;
}

int32_t font_kerning(PlixFontState* state, int16_t font_id, uint32_t first, uint32_t second) {
  if (!current(state, font_id)) {
    glue_error(invalid);
    return 0;
  }
  int32_t pixels = 0;
  // The pixel size comes from the metrics of the last selection. A failed lookup is reported and
  // counts as no kerning.
  if (int status = Zv_Gui_FontKernCacheGet(state->kern_cache, state->face_handle, state->face_key,
                                           state->metrics.pixel_size, first, second, &pixels);
      status != 0) {
    glue_error(status);
    return 0;
  }
  return pixels;
}

int font_glyph_metrics(PlixFontState* state, int16_t font_id, uint32_t code_point,
                       int32_t* out_advance, int32_t* out_left, int32_t* out_width) {
  if (out_advance == nullptr || out_left == nullptr || out_width == nullptr) {
    return glue_error(invalid);
  }
  *out_advance = *out_left = *out_width = 0;
  // A stale id is reported but still returns 0 with the outs at zero, so by the result alone it
  // looks like a glyph without width.
  if (!current(state, font_id)) {
    glue_error(invalid);
    return 0;
  }
  if (is_zero_width(code_point)) return 0;
  FontGlyph* glyph = nullptr;
  if (Zv_Gui_FontGlyphCacheGet(state->glyph_cache, state->face_handle, state->face_key,
                               state->metrics.pixel_size, code_point, &glyph) != 0) {
    return glue_error(invalid);
  }
  // A pixel_size of 0 also goes here, which keeps zero out of the division below. Otherwise a
  // strike of 128 wanted at 32 has scale 0.25, and an advance of 130 becomes 32.5 + 0.5, so 33.
  if (glyph->pixel_size == state->size || glyph->pixel_size == 0) {
    *out_advance = glyph->advance;
    *out_left = glyph->left;
    *out_width = glyph->width;
  } else {
    // Bitmap strikes are measured at the size asked for.
    const double scale = static_cast<double>(state->size) / glyph->pixel_size;
    *out_advance = scaled(scale, glyph->advance);
    *out_left = scaled(scale, glyph->left);
    *out_width = scaled(scale, glyph->width);
  }
  return 0;
}

// The outs may be null and are zeroed first, so a font that cannot be selected reads as zeros; the
// result is 0 either way.
int font_metrics(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                 int32_t* out_line_height, int32_t* out_ascender, int32_t* out_descender) {
  if (out_line_height != nullptr) *out_line_height = 0;
  if (out_ascender != nullptr) *out_ascender = 0;
  if (out_descender != nullptr) *out_descender = 0;
  if (font_select(state, family, size, flags) == 0) return 0;
  if (out_line_height != nullptr) *out_line_height = state->metrics.line_height;
  if (out_ascender != nullptr) *out_ascender = state->metrics.ascender;
  if (out_descender != nullptr) *out_descender = state->metrics.descender;
  return 0;
}

// Selects the font as a side effect, so ids of another face are stale afterwards.
int32_t font_line_height(PlixFontState* state, const char* family, uint16_t size, uint32_t flags) {
  if (font_select(state, family, size, flags) == 0) return 0;
  return state->metrics.line_height;
}

// The adapter keeps one id, so the state must not select another face while it is in use; kerning
// would then report an error and give 0.
int32_t FontStateMetrics::kerning(uint32_t first, uint32_t second) {
  return font_kerning(&m_state, m_id, first, second);
}

bool FontStateMetrics::glyph_metrics(uint32_t code_point, int32_t* advance, int32_t* left,
                                     int32_t* width) {
  return font_glyph_metrics(&m_state, m_id, code_point, advance, left, width) == 0;
}

// Returns the ink width and hands the advance out separately. The early returns leave out_advance
// unwritten, so callers should set it beforehand.
uint16_t text_width(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                    int32_t letter_spacing, int32_t length, const char* text,
                    int32_t* out_advance) {
  if (state == nullptr || text == nullptr || length <= 0) return 0;
  const int16_t id = font_select(state, family, size, flags);
  if (id == 0) return 0;
  FontStateMetrics source(*state, id);
  const TextWidth measured = measure_text(source, text, static_cast<size_t>(length),
                                          letter_spacing, slant_of(*state));
  if (out_advance != nullptr) *out_advance = measured.advance;
  return static_cast<uint16_t>(measured.ink);
}

// The range is measured as a text of its own: nothing before start is passed on, so its first
// character is not kerned against the one preceding it.
int32_t text_width_range(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                         int32_t letter_spacing, int32_t start, int32_t count, int32_t total,
                         const char* text, int32_t* out_advance) {
  if (state == nullptr) return 0;
  if (bad_range(start, count, total, text)) return glue_error(invalid);
  return text_width(state, family, size, flags, letter_spacing, count, text + start, out_advance);
}

int32_t text_fit(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                 int32_t letter_spacing, int32_t max_width, int32_t* out_width,
                 int32_t* out_advance, int32_t start, int32_t count, int32_t total,
                 const char* text) {
  if (state == nullptr) return 0;
  if (bad_range(start, count, total, text)) return glue_error(invalid);
  const int16_t id = font_select(state, family, size, flags);
  if (id == 0) return 0;
  if (out_width != nullptr) *out_width = 0;
  // Tested after the selection, so even an empty range makes its font current.
  if (count == 0) {
    if (out_advance != nullptr) *out_advance = 0;
    return 0;
  }
  FontStateMetrics source(*state, id);
  const TextFit fit = fit_text(source, text + start, static_cast<size_t>(count), letter_spacing,
                               max_width);
  if (out_width != nullptr) *out_width = fit.width;
  if (out_advance != nullptr) *out_advance = fit.advance_width;
  // The bytes count from start and are capped at count, so start plus the result stays within the
  // range.
  return fit.bytes < count ? fit.bytes : count;
}

// Null means nothing to draw: a stale id, a zero-width character, a failed lookup or a glyph
// without a bitmap. out_scale is written only along with a glyph; a strike of 96 at size 24 gives
// 0.25.
const FontGlyph* font_draw_glyph(PlixFontState* state, int16_t font_id, uint32_t code_point,
                                 float* out_scale) {
  if (!current(state, font_id) || is_zero_width(code_point)) return nullptr;
  FontGlyph* glyph = nullptr;
  if (Zv_Gui_FontGlyphCacheGet(state->glyph_cache, state->face_handle, state->face_key,
                               state->metrics.pixel_size, code_point, &glyph) != 0) {
    return nullptr;
  }
  if (glyph->pixel_size == 0 || glyph->data == nullptr) return nullptr;
  if (out_scale != nullptr) *out_scale = static_cast<float>(state->size) / glyph->pixel_size;
  return glyph;
}

}  // namespace zv::plix
