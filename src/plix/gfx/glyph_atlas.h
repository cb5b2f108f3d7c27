#pragma once
// Glyphs drawn from an atlas: the graphics keep glyph bitmaps in one texture, a cell for each
// place of the caller's glyph cache, and draw a run's glyphs as one batch of quads. A software
// renderer finishes every queued draw that reads a texture before that texture may change, so
// an upload per glyph (the bitmap drawer's way) costs a wait per glyph; here a glyph is
// uploaded when it enters its cell and the warm screen uploads nothing.
//
// The cells follow the cache's eviction rather than keeping their own: cell n holds the glyph
// tagged with the cache key last drawn from place n, and a glyph that takes the place over is
// uploaded over it. Quads are drawn in the order they were added; an upload into a cell that a
// pending quad still reads draws the batch first.
//
// Pixels are those of the bitmap drawer: the same quad, the same texels, nearest sampling when
// magnified. Only a glyph minified below its bitmap differs at its left and top edges, where
// the texture clamp of a lone bitmap repeats the edge and the atlas reads its empty margin.

#include <cstdint>

#include "plix/gfx/graphics.h"

namespace zv::plix {

// The largest cell side: larger glyphs are drawn without the atlas.
inline constexpr int32_t glyph_atlas_max_cell = 128;
// The most texels the atlas may take (RGBA, so four bytes each).
inline constexpr uint32_t glyph_atlas_max_texels = 2u << 20;

struct AtlasGlyph {
  uint32_t place;   // the glyph's place in the caller's cache
  uint32_t places;  // how many places that cache has
  PlixGlyphTag tag;
  uint32_t format;
  int32_t bitmap_width;
  int32_t bitmap_height;
  uint32_t data_length;
  const uint8_t* data;
};

enum class AtlasDraw {
  Drawn,     // drawn, or batched while a run is open
  NotTaken,  // the atlas cannot hold it (size, format, place, memory, hit-test mode): nothing
             // happened, the caller draws it another way
  Refused,   // its data was refused (reported); nothing drawn
};

// Draws the glyph's bitmap over the box (display pixels of the current model-view space) in
// the colour and brightness given.
AtlasDraw draw_atlas_glyph(PlixGraphics& graphics, const AtlasGlyph& glyph, int32_t x, int32_t y,
                           int32_t width, int32_t height, uint32_t colour, int32_t brightness);

// Draws the batch's quads (nothing when it is empty).
void flush_glyph_batch(PlixGraphics& graphics);

// The atlas's texture (with the graphics' other GL objects) and its tags (before the graphics
// are freed).
void release_glyph_atlas_texture(PlixGraphics& graphics);
void release_glyph_atlas_tags(PlixGraphics& graphics);

// While a run is open its glyphs collect in the batch; the run draws them when it ends. A run
// opened inside another leaves the outer one to draw.
class [[nodiscard]] GlyphRun {
 public:
  explicit GlyphRun(PlixGraphics& graphics);
  ~GlyphRun() { end(); }
  // Ends the run before its scope does (what follows draws over its glyphs).
  void end();
  GlyphRun(const GlyphRun&) = delete;
  GlyphRun& operator=(const GlyphRun&) = delete;

 private:
  PlixGraphics& m_graphics;
  bool m_opened;
};

}  // namespace zv::plix
