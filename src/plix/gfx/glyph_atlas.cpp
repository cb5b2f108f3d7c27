#include "plix/gfx/glyph_atlas.h"

#include "plix/gfx/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/sdl/frame_clear.h"
#include "host/sdl/gl_functions.h"
#include "plix/gfx/bitmap.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"

using zv::sdl::gl;

namespace zv::plix {
namespace {

constexpr int32_t smallest_cell = 32;
constexpr int32_t cell_step = 16;
// A quad's two triangles over its four corners (top left, top right, bottom left, bottom
// right), in the winding of the bitmap drawer's strip (0, 2, 1, 3): culling treats both alike.
constexpr uint16_t quad_order[6] = {0, 2, 1, 1, 2, 3};

bool quad_reads_cell(const PlixGraphics& graphics, uint32_t cell) {
  const PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  return std::find(atlas.batch_cells, atlas.batch_cells + graphics.glyph_quads, cell) !=
         atlas.batch_cells + graphics.glyph_quads;
}

// Tags for the cache's places, all empty: false when they cannot be had.
bool tags_for(PlixGraphics& graphics, uint32_t places) {
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  if (atlas.tags != nullptr && atlas.places == places) return true;
  flush_glyph_batch(graphics);
  release_glyph_atlas_tags(graphics);
  atlas.tags = static_cast<PlixGlyphTag*>(
      glue_calloc(graphics.context, kplix_pool_cache, places, sizeof(PlixGlyphTag)));
  if (atlas.tags == nullptr) return false;
  atlas.places = places;
  atlas.cell = 0;  // the grid is laid out for these places
  return true;
}

// A texture of cells at least `side` texels a side for the places: false when none can be
// made. A new layout empties every cell (the texture's texels are undefined until uploaded).
bool layout_for(PlixGraphics& graphics, int32_t side) {
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  if (atlas.texture != 0 && atlas.cell >= side) return true;
  const int32_t cell =
      std::max({smallest_cell, (side + cell_step - 1) / cell_step * cell_step, atlas.cell});
  if (cell > glyph_atlas_max_cell) return false;
  const ZvGlFunctionTable& g = gl();
  GLint max_size = 0;
  g.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  const auto per_side = static_cast<uint32_t>(max_size / cell);
  const uint32_t by_memory = glyph_atlas_max_texels / static_cast<uint32_t>(cell * cell);
  const uint32_t wanted = std::min(atlas.places, by_memory);
  if (per_side == 0 || wanted == 0) return false;
  const uint32_t columns = std::min(
      per_side, static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(wanted)))));
  const uint32_t rows = std::min(per_side, (wanted + columns - 1) / columns);

  flush_glyph_batch(graphics);
  g.glActiveTexture(GL_TEXTURE0);
  if (atlas.texture == 0) {
    g.glGenTextures(1, &atlas.texture);
    g.glBindTexture(GL_TEXTURE_2D, atlas.texture);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    atlas.min_filter = GL_LINEAR;
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    g.glBindTexture(GL_TEXTURE_2D, atlas.texture);
  }
  ++graphics.texture_uploads;
  g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(columns) * cell,
                 static_cast<GLsizei>(rows) * cell, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  atlas.cell = cell;
  atlas.columns = columns;
  atlas.rows = rows;
  atlas.cells = std::min(wanted, columns * rows);
  std::fill(atlas.tags, atlas.tags + atlas.places, PlixGlyphTag{});
  return true;
}

// Uploads the bitmap into its cell, clearing the rest of the cell so that filtering next to
// the glyph reads nothing: 0, or the code reported (the cell keeps what it held).
int upload_into_cell(PlixGraphics& graphics, const AtlasGlyph& glyph) {
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  const ZvGlFunctionTable& g = gl();
  GLint max_size = 0;
  g.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  std::vector<uint8_t> buffer;
  PreparedBitmap prepared;
  const int status = prepare_bitmap(glyph.format, glyph.bitmap_width, glyph.bitmap_height,
                                    max_size, glyph.data_length, glyph.data, buffer, &prepared);
  if (status != 0) return glue_error(status);
  if (quad_reads_cell(graphics, glyph.place)) flush_glyph_batch(graphics);

  const PlixUpload upload = bitmap_upload_of(glyph.format);
  const int32_t cell = atlas.cell;
  const auto x = static_cast<int32_t>(glyph.place % atlas.columns) * cell;
  const auto y = static_cast<int32_t>(glyph.place / atlas.columns) * cell;
  const int32_t w = glyph.bitmap_width;
  const int32_t h = glyph.bitmap_height;
  // A cell that held a glyph may have been drawn from by the frame kept in the window; an
  // empty one was not.
  if (atlas.tags[glyph.place].pixel_size != 0) ++graphics.texture_uploads;
  g.glActiveTexture(GL_TEXTURE0);
  g.glBindTexture(GL_TEXTURE_2D, atlas.texture);
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, prepared.alignment);
  g.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, upload.format, upload.type, prepared.pixels);
  const size_t strip = std::max((cell - w) * h, cell * (cell - h));
  const std::vector<uint8_t> zeros(strip * 4, 0);
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g.glTexSubImage2D(GL_TEXTURE_2D, 0, x + w, y, cell - w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                    zeros.data());
  g.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y + h, cell, cell - h, GL_RGBA, GL_UNSIGNED_BYTE,
                    zeros.data());
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  atlas.tags[glyph.place] = glyph.tag;
  return 0;
}

// Whether every quad of the batch is magnified so surely that the driver samples it through the
// magnification filter alone: at two corners (a perspective may tell them apart), the texels a
// window pixel along x and along y (the columns of the inverse of the map the quad's edges
// give) are at most 1 / min_magnification, bounded by sqrt(2) × the longer edge a texel over
// the edges' cross product (which a shear makes small). A quad neither sheared nor stretched
// passes from about 2.8 window pixels a texel; the window shows the display at four.
bool batch_magnified(const PlixGraphics& graphics, uint32_t quads) {
  constexpr float min_magnification = 2.0f;
  const PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  const auto texture_width = static_cast<float>(atlas.columns * static_cast<uint32_t>(atlas.cell));
  const auto texture_height = static_cast<float>(atlas.rows * static_cast<uint32_t>(atlas.cell));
  float model[16];
  matrix_identity(model);
  const float* modelview = graphics_modelview(&graphics);
  for (uint32_t n = 0; n < quads; ++n) {
    const PlixVertex* v = graphics.glyph_vertices + n * 4;
    const float texels_x = std::fabs(v[1].u - v[0].u) * texture_width;
    const float texels_y = std::fabs(v[2].v - v[0].v) * texture_height;
    if (!(texels_x > 0.0f) || !(texels_y > 0.0f)) return false;
    float p[4][2];
    for (int i = 0; i < 4; ++i) {
      if (!graphics_window_point(&graphics, modelview, model, v[i].x, v[i].y, p[i])) return false;
    }
    // At the top left corner along its two edges, and at the bottom right one.
    const int corners[2][3] = {{0, 1, 2}, {3, 2, 1}};
    for (const auto& c : corners) {
      const float ax = (p[c[1]][0] - p[c[0]][0]) / texels_x;
      const float ay = (p[c[1]][1] - p[c[0]][1]) / texels_x;
      const float bx = (p[c[2]][0] - p[c[0]][0]) / texels_y;
      const float by = (p[c[2]][1] - p[c[0]][1]) / texels_y;
      const float longest = std::max(std::hypot(ax, ay), std::hypot(bx, by));
      const float cross = std::fabs(ax * by - ay * bx);
      if (!(cross >= min_magnification * std::sqrt(2.0f) * longest)) return false;
    }
  }
  return true;
}

uint32_t program_for(uint32_t format) {
  const uint32_t conversion = format & format_conversion_mask;
  return conversion == format_bits_lsb_alpha || conversion == format_alpha8 ? kplix_program_alpha
                                                                           : kplix_program_image;
}

void add_quad(PlixGraphics& graphics, uint32_t cell, uint32_t program, int32_t x, int32_t y,
              int32_t width, int32_t height, int32_t bitmap_width, int32_t bitmap_height,
              uint32_t colour, int32_t brightness) {
  if (graphics.glyph_quads != 0 &&
      (graphics.glyph_quads == kplix_glyph_batch_quads || graphics.glyph_program != program ||
       graphics.glyph_colour != colour || graphics.glyph_brightness != brightness)) {
    flush_glyph_batch(graphics);
  }
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  graphics.glyph_program = program;
  graphics.glyph_colour = colour;
  graphics.glyph_brightness = brightness;
  graphics.glyph_texture = atlas.texture;

  const auto texture_width = static_cast<float>(atlas.columns * static_cast<uint32_t>(atlas.cell));
  const auto texture_height = static_cast<float>(atlas.rows * static_cast<uint32_t>(atlas.cell));
  const auto cx = static_cast<int32_t>(cell % atlas.columns) * atlas.cell;
  const auto cy = static_cast<int32_t>(cell / atlas.columns) * atlas.cell;
  const float u0 = static_cast<float>(cx) / texture_width;
  const float u1 = static_cast<float>(cx + bitmap_width) / texture_width;
  const float v0 = static_cast<float>(cy) / texture_height;
  const float v1 = static_cast<float>(cy + bitmap_height) / texture_height;
  const auto left = static_cast<float>(x);
  const auto top = static_cast<float>(y);
  const auto right = static_cast<float>(x + width);
  const auto bottom = static_cast<float>(y + height);

  const uint32_t n = graphics.glyph_quads;
  PlixVertex* v = graphics.glyph_vertices + n * 4;
  v[0] = PlixVertex{left, top, 0.0f, 0.0f, u0, v0, 0.0f, 0.0f, 0.0f};
  v[1] = PlixVertex{right, top, 0.0f, 0.0f, u1, v0, 0.0f, 0.0f, 0.0f};
  v[2] = PlixVertex{left, bottom, 0.0f, 0.0f, u0, v1, 0.0f, 0.0f, 0.0f};
  v[3] = PlixVertex{right, bottom, 0.0f, 0.0f, u1, v1, 0.0f, 0.0f, 0.0f};
  const auto base = static_cast<uint16_t>(n * 4);
  for (int i = 0; i < 6; ++i) {
    graphics.glyph_indices[n * 6 + i] = static_cast<uint16_t>(base + quad_order[i]);
  }
  atlas.batch_cells[n] = cell;
  graphics.glyph_quads = n + 1;
}

}  // namespace

AtlasDraw draw_atlas_glyph(PlixGraphics& graphics, const AtlasGlyph& glyph, int32_t x, int32_t y,
                           int32_t width, int32_t height, uint32_t colour, int32_t brightness) {
  if (graphics.hit_mode != 0 || glyph.places == 0 || glyph.place >= glyph.places) {
    return AtlasDraw::NotTaken;
  }
  if (glyph.bitmap_width <= 0 || glyph.bitmap_height <= 0 || !format_supported(glyph.format)) {
    return AtlasDraw::NotTaken;
  }
  // Formats whose own texture would be alpha or RGBA sample alike from an RGBA atlas.
  const GLint internal = bitmap_upload_of(glyph.format).internal_format;
  if (internal != GL_ALPHA && internal != GL_RGBA) return AtlasDraw::NotTaken;
  // One empty column and row after every glyph.
  const int32_t side = std::max(glyph.bitmap_width, glyph.bitmap_height) + 1;
  if (side > glyph_atlas_max_cell) return AtlasDraw::NotTaken;
  if (!tags_for(graphics, glyph.places) || !layout_for(graphics, side)) {
    return AtlasDraw::NotTaken;
  }
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  if (glyph.place >= atlas.cells) return AtlasDraw::NotTaken;
  if (!(atlas.tags[glyph.place] == glyph.tag)) {
    if (upload_into_cell(graphics, glyph) != 0) return AtlasDraw::Refused;
  }
  add_quad(graphics, glyph.place, program_for(glyph.format), x, y, width, height,
           glyph.bitmap_width, glyph.bitmap_height, colour, brightness);
  if (graphics.glyph_run_open == 0) flush_glyph_batch(graphics);
  return AtlasDraw::Drawn;
}

void flush_glyph_batch(PlixGraphics& graphics) {
  const uint32_t quads = graphics.glyph_quads;
  if (quads == 0) return;
  graphics.glyph_quads = 0;
  if (graphics.measuring != 0) {
    // One record a quad, in the batch's order (the order its draw blends them in): a text whose
    // one glyph changes is redrawn over that glyph's box only, not over the whole text's.
    float identity[16];
    matrix_identity(identity);
    const uint32_t program = graphics_program(&graphics, graphics.glyph_program);
    const PlixPaint paint = graphics_paint(graphics.glyph_colour, graphics.glyph_brightness);
    const float* modelview = graphics_modelview(&graphics);
    for (uint32_t n = 0; n < quads; ++n) {
      graphics_record_vertex_draw(&graphics, program, paint, modelview, identity,
                                  graphics.glyph_vertices + n * 4, 4, quad_order, 6,
                                  graphics.glyph_texture);
    }
    return;
  }
  float model[16];
  matrix_identity(model);
  if (graphics_vertices_outside_box(&graphics, graphics_modelview(&graphics), model,
                                    graphics.glyph_vertices, quads * 4)) {
    return;
  }
  zv::sdl::settle_frame_clear();
  const ZvGlFunctionTable& g = gl();
  PlixBufferRecord& record = graphics.buffers[graphics.glyph_buffer];
  g.glBindBuffer(GL_ARRAY_BUFFER, record.vertex_buffer);
  g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads * 4 * sizeof(PlixVertex)),
                 graphics.glyph_vertices, GL_STREAM_DRAW);
  g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record.index_buffer);
  g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads * 6 * sizeof(uint16_t)),
                 graphics.glyph_indices, GL_STREAM_DRAW);
  record.index_count = static_cast<int32_t>(quads * 6);
  g.glActiveTexture(GL_TEXTURE0);
  g.glBindTexture(GL_TEXTURE_2D, graphics.glyph_texture);
  // A magnified glyph samples through the magnification filter (nearest) alone: with the same
  // filter for minification the driver need not work out for each pixel which one applies,
  // which is a good part of a glyph pixel's cost on a software rasteriser. A batch that may be
  // minified keeps the linear filter.
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  const GLint min_filter = batch_magnified(graphics, quads) ? GL_NEAREST : GL_LINEAR;
  if (graphics.glyph_texture == atlas.texture && atlas.min_filter != min_filter) {
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    atlas.min_filter = min_filter;
  }
  const PlixPaint paint = graphics_paint(graphics.glyph_colour, graphics.glyph_brightness);
  graphics_use_program(&graphics, graphics_program(&graphics, graphics.glyph_program), paint,
                       graphics_modelview(&graphics), model);
  g.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_SHORT, nullptr);
  // The next batch fills the other buffer, so that it need not wait for this draw.
  graphics.glyph_buffer = graphics.glyph_buffer == kplix_buffer_glyphs_a ? kplix_buffer_glyphs_b
                                                                          : kplix_buffer_glyphs_a;
}

void release_glyph_atlas_texture(PlixGraphics& graphics) {
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  graphics.glyph_quads = 0;
  if (atlas.texture != 0) gl().glDeleteTextures(1, &atlas.texture);
  atlas.texture = 0;
  atlas.min_filter = 0;
  atlas.cell = 0;
  atlas.cells = 0;
}

void release_glyph_atlas_tags(PlixGraphics& graphics) {
  PlixGlyphAtlas& atlas = graphics.glyph_atlas;
  if (atlas.tags != nullptr) static_cast<void>(glue_free(graphics.context, atlas.tags));
  atlas.tags = nullptr;
  atlas.places = 0;
}

GlyphRun::GlyphRun(PlixGraphics& graphics)
    : m_graphics(graphics), m_opened(graphics.glyph_run_open == 0) {
  if (m_opened) {
    flush_glyph_batch(graphics);
    graphics.glyph_run_open = 1;
  }
}

void GlyphRun::end() {
  if (!m_opened) return;
  m_opened = false;
  m_graphics.glyph_run_open = 0;
  flush_glyph_batch(m_graphics);
}

}  // namespace zv::plix
