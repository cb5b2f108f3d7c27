#pragma once
// The OpenGL side of a widget-library context: one PlixGraphics per context, created when the
// library's loop starts and reached through context_get_graphics. It owns the GL objects (14
// shader programs, the static vertex and index buffers of every shape, eight offscreen
// surface textures with one framebuffer, the dynamic buffers of glyph batches and lines, the
// texture table of images and glyphs), the projection, a stack of 16 model-view matrices, the
// clip planes and the hit-test record.
//
// All apps draw into the host's one shared GL context, current only under the host's GL lock
// "zv_service_sdl_gl": every call here that touches GL runs with it held (the glue takes it
// around each paint, the app framework around the loop's start). Hit tests issue no GL call.
// A graphics object belongs to its context's thread.
//
// The screen is drawn at four times the display's size: one display pixel is 4 × 4 window
// pixels, and offscreen surfaces hold eight texels per display pixel.

#include <SDL_opengl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/installable.h"
#include "base/vos/lock.h"

#include "plix/model/view.h"

struct PlixContext;
struct PlixFontState;  // the text drawing glue's per-graphics state

namespace zv::sdl {
class SdlWindow;
}
namespace zv::plix {
struct FrameDamage;
}

inline constexpr uint32_t kplix_program_count = 14;
inline constexpr uint32_t kplix_unclipped_program = 7;  // added to a clipped program
inline constexpr uint32_t kplix_matrix_stack_depth = 16;
inline constexpr uint32_t kplix_surface_slots = 8;
inline constexpr uint32_t kplix_hit_list_size = 30;
inline constexpr uint32_t kplix_texture_table_size = 51;
// Scratch textures in turn (entry 0 of the table among them).
inline constexpr uint32_t kplix_scratch_ring = 32;
inline constexpr uint32_t kplix_glyph_batch_quads = 32;
inline constexpr int32_t kplix_no_surface = static_cast<int32_t>(0x80000000u);

// Programs (the unclipped twin of each is +7).
enum PlixProgramId : uint32_t {
  kplix_program_solid = 0,
  kplix_program_solid_shaping = 1,
  kplix_program_gradient = 2,
  kplix_program_gradient_shaping = 3,
  kplix_program_image = 4,
  kplix_program_alpha = 5,
  kplix_program_surface = 6,
};

// Buffer records.
enum PlixBufferId : uint32_t {
  kplix_buffer_quad = 0,
  kplix_buffer_texture_quad = 1,
  kplix_buffer_rounded_rect = 2,
  kplix_buffer_disc = 3,
  kplix_buffer_ring = 4,
  kplix_buffer_glyphs_a = 5,
  kplix_buffer_glyphs_b = 6,
  kplix_buffer_line_a = 7,
  kplix_buffer_line_b = 8,
  kplix_buffer_count = 9,
};

// Gradient types of a paint.
inline constexpr uint32_t kplix_gradient_none = 64;
inline constexpr uint32_t kplix_gradient_radial = 65;
inline constexpr uint32_t kplix_gradient_linear = 66;
inline constexpr uint32_t kplix_gradient_bilinear = 67;

// Line caps.
inline constexpr uint8_t kplix_cap_butt = 68;
inline constexpr uint8_t kplix_cap_round = 69;

// Render flags of graphics_enable and graphics_disable.
inline constexpr uint32_t kplix_flag_dither = 1;
inline constexpr uint32_t kplix_flag_colour_only = 2;
inline constexpr uint32_t kplix_flag_alpha_only = 8;
inline constexpr uint32_t kplix_flag_identity = 32;

// The 16.16 value 1.0.
inline constexpr int32_t kplix_one = 0x10000;

// One vertex of every buffer: read with a stride of 36 bytes.
struct PlixVertex {
  float x, y, z;
  float unused;
  float u, v;
  float nx, ny, nz;
};
static_assert(sizeof(PlixVertex) == 36);

// The per-draw shader parameters.
struct PlixPaint {
  float texture_transform[9];  // 3 × 3, column-major
  uint32_t colour;             // 0xAABBGGRR
  int32_t brightness;          // 16.16
  uint32_t gradient_type;
  float gradient_x1, gradient_x2, gradient_y1, gradient_y2;  // in the unit square
  uint32_t gradient_colours[4];
  float shaping_x, shaping_y;
};

struct PlixBufferRecord {
  GLuint vertex_buffer;
  GLuint index_buffer;
  int32_t index_count;
};

// A program and the locations of its inputs (-1 where the program lacks one).
struct PlixProgram {
  GLuint name;
  GLint a_position, a_tex_coord, a_normal;
  GLint projection_matrix, modelview_matrix, pretransform_matrix, textransform_matrix;
  GLint enable_clipping;
  GLint clip_plane[4];
  GLint color, brightness, tex_sampler;
  GLint gradient_type, gradient_point1, gradient_point2;
  GLint gradient_color[4];
  GLint shaping_weight;
};

// An offscreen surface: slot id & 7.
struct PlixSurfaceSlot {
  int32_t id;  // 0x80000000 before the slot's first use
  int16_t references;
  int32_t width, height;                  // display pixels asked for
  int32_t texture_width, texture_height;  // display pixels the texture was allocated for
  GLuint texture;
};

// One texture of the texture table: the picture it holds (content key), its GL format and size.
struct PlixTextureEntry {
  uint32_t content_key;
  uint32_t internal_format;
  int32_t width;
  int32_t height;
  GLuint texture;
};
static_assert(sizeof(PlixTextureEntry) == 20);

// What a cell of the glyph atlas holds: the glyph cache's key of the bitmap (pixel size 0:
// nothing yet).
struct PlixGlyphTag {
  uint32_t code_point;
  uint32_t face_key;
  uint32_t pixel_size;
  bool operator==(const PlixGlyphTag&) const = default;
};

// Glyph bitmaps kept in one texture, a grid of square cells: cell n mirrors the glyph cache's
// place n, so a glyph is uploaded once while it stays cached and its cell goes to the next
// glyph that takes its place. The cells grow (the texture is remade and refilled as glyphs are
// drawn) when a larger glyph comes along.
struct PlixGlyphAtlas {
  GLuint texture;
  int32_t cell;       // texels a side; 0 before the first glyph
  uint32_t columns;
  uint32_t rows;
  uint32_t cells;     // cells the texture holds (places from there on draw without the atlas)
  uint32_t places;    // the glyph cache's places the tags were made for
  PlixGlyphTag* tags; // one a place, from the context's cache pool
  uint32_t batch_cells[kplix_glyph_batch_quads];  // the cell each pending quad reads
  GLint min_filter;   // the texture's minification filter as last set (0: no texture)
};

struct PlixGraphics {
  PlixContext* context;
  int16_t width, height, depth, offset_x, offset_y;
  // Hit-test record.
  uint8_t hit_mode;
  uint8_t clip_rejects_hit;
  int32_t hit_x, hit_y;
  int16_t hit_count;  // -1 after an overflow
  uint32_t hit_value;
  uint32_t hit_element;
  std::array<ElementOffset, kplix_hit_list_size> hits;
  // The display corners of the box a hit test last projected, with the box (as float bits)
  // and the serial of the combined matrix they were projected for: a shape culled and then
  // hit-tested with the same box projects it once.
  uint8_t hit_box_cached;
  uint32_t hit_box_key[5];
  float hit_box_xs[4], hit_box_ys[4];
  float combined[16];  // projection × top model-view, recomputed when dirty
  float projection[16];
  uint32_t combined_dirty;
  uint32_t combined_serial;  // counts the combined matrix's changes
  int32_t modelview_depth;
  float modelview[kplix_matrix_stack_depth][16];
  std::array<PlixProgram, kplix_program_count> programs;
  uint8_t programs_shared;  // the library's built-in programs: not this object's to delete
  std::array<PlixBufferRecord, kplix_buffer_count> buffers;
  uint32_t clip_enabled;
  float clip_planes[4][4];
  GLuint framebuffer;
  int32_t last_surface_id;
  std::array<PlixSurfaceSlot, kplix_surface_slots> surfaces;
  // The glyph batch: quads of atlas glyphs that share a program, colour and brightness,
  // drawn together when a run ends, when it is full or when one of them changes.
  uint32_t glyph_quads;
  PlixVertex glyph_vertices[kplix_glyph_batch_quads * 4];
  uint16_t glyph_indices[kplix_glyph_batch_quads * 6];
  GLuint glyph_texture;
  uint32_t glyph_colour;
  int32_t glyph_brightness;
  uint32_t glyph_buffer;  // 5 or 6
  uint32_t glyph_program;
  uint32_t glyph_run_open;  // a run collects its quads until it ends
  PlixGlyphAtlas glyph_atlas;
  uint32_t line_buffer;   // 7 or 8
  uint32_t texture_count;
  PlixTextureEntry* textures;
  PlixFontState* font_state;
  // Scratch uploads go round the table's entry 0 and these: a software renderer finishes the
  // queued draws that read a texture before the texture may change, so one scratch texture
  // would make every glyph wait for the one before it.
  std::array<PlixTextureEntry, kplix_scratch_ring - 1> scratch_ring;
  uint32_t scratch_next;
  // Painting only what changed (plix/gfx/frame_damage.h): while measuring, draws are recorded
  // instead of issued; texture uploads are counted so that a walk that changed a texture draws
  // its frame whole.
  uint8_t measuring;
  uint32_t texture_uploads;
  zv::plix::FrameDamage* damage;  // made at the first measured paint
};

namespace zv::plix {

// The text side's font state of a graphics object, created with the graphics and released
// before them. One of the library's tables, written together with the text table
// (plix/draw/text_seams.h); none: the graphics have no font state.
struct GraphicsFontHooks : Installable<GraphicsFontHooks> {
  int (*init)(PlixGraphics* graphics);
  void (*release)(PlixGraphics* graphics);
};

// The built-in shader programs, compiled and linked once for the process's one GL context and
// used by every graphics object made while the library lives: a context's start then links
// nothing. Sharing is safe because a draw sets every uniform its program reads (colour,
// matrices, clipping, brightness, sampler, shaping; the gradient programs draw only with a
// gradient), so nothing one context leaves in a program reaches another's draw. The programs
// live as long as the GL context they were linked in: the library never deletes them (it may
// end without the context current), and links them again in a GL context made after them.
// Graphics made with other shaders link their own.
class SharedPrograms : public Installable<SharedPrograms> {
 public:
  using Programs = std::array<PlixProgram, kplix_program_count>;

  SharedPrograms() = default;
  SharedPrograms(const SharedPrograms&) = delete;
  SharedPrograms& operator=(const SharedPrograms&) = delete;

  // The programs, linked at the first call (the caller holds the GL context); false when one
  // failed to link (reported; the next call tries again).
  bool get(Programs& out);
  // How many times the programs were linked (tests and benchmarks).
  uint32_t links();

 private:
  vos::Lock m_lock;  // after the GL lock
  bool m_linked GUARDED_BY(m_lock) = false;
  uint64_t m_generation GUARDED_BY(m_lock) = 0;  // the GL context's they were linked in
  uint32_t m_links GUARDED_BY(m_lock) = 0;
  Programs m_programs GUARDED_BY(m_lock){};
};

// Replaces the installed table's entries (fatal with no library installed).
void set_graphics_font_hooks(const GraphicsFontHooks& hooks);
// The installed table, or one with every entry null.
const GraphicsFontHooks& graphics_font_hooks();

}  // namespace zv::plix

// ---- Creation, programs and draws -------------------------------------------------------------

// The graphics of a context, attached to it; null on failure (12 memory, 22 GL or reserved
// not 0; "Cannot compile shader" / "Cannot link shader" with the info log).
PlixGraphics* create_graphics(PlixContext* context, int width, int height, int depth,
                              int offset_x, int offset_y, int reserved);
// Frees every GL object, detaches from the context: 0; 22 for null.
int destroy_graphics(PlixGraphics* graphics);
int graphics_set_projection(PlixGraphics* graphics, int width, int height, int depth,
                            int offset_x, int offset_y);
void graphics_use_program(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                          const float* modelview, const float* model);
void graphics_draw_buffer(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                          const float* modelview, const float* model, uint32_t buffer);
void graphics_draw_buffer_range(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                                const float* modelview, const float* model, uint32_t buffer,
                                int32_t first, int32_t count);
// The program to draw with: the clipped one while clipping is on, else its twin.
uint32_t graphics_program(const PlixGraphics* graphics, uint32_t clipped_program);
// A paint with identity texture transform, no gradient and the colour and brightness.
PlixPaint graphics_paint(uint32_t colour, int32_t brightness);
// Shader compilation and linking (exposed so that a failure can be shown): a shader or
// program name, 0 after reporting.
GLuint compile_shader(GLenum type, const char* source);
GLuint link_program(const char* vertex_source, const char* fragment_source);

// Model-view stack: 0 or 22.
int graphics_push_matrix(PlixGraphics* graphics);
int graphics_pop_matrix(PlixGraphics* graphics);
int graphics_save_matrix(PlixGraphics* graphics, float* out);
int graphics_load_matrix(PlixGraphics* graphics, const float* in);
int graphics_translate(PlixGraphics* graphics, int32_t x, int32_t y, int32_t z);
int graphics_rotate(PlixGraphics* graphics, int32_t angle, int32_t ax, int32_t ay, int32_t az);
int graphics_scale(PlixGraphics* graphics, int32_t sx, int32_t sy, int32_t sz);
// The top of the model-view stack.
const float* graphics_modelview(const PlixGraphics* graphics);

int graphics_enable(PlixGraphics* graphics, uint32_t flag);
int graphics_disable(PlixGraphics* graphics, uint32_t flag);
int graphics_set_front_face(PlixGraphics* graphics, int face);
int graphics_finish(PlixGraphics* graphics);
int graphics_get_error(PlixGraphics* graphics);

// Binary search over 20-byte records whose last 4 bytes point to the record's name (on this
// platform the pointer is 8 bytes: the record is then 24 bytes, the name pointer last).
const void* find_sorted_record(const void* table, uint32_t count, size_t record_size,
                               const char* name);

// ---- Shapes (coordinates: display pixels of the current model-view space) ----------------------

int graphics_fill_rect(PlixGraphics* graphics, int32_t x, int32_t y, int32_t rx, int32_t ry,
                       int32_t w, int32_t h, uint32_t colour, int32_t brightness);
int graphics_fill_circle(PlixGraphics* graphics, int32_t cx, int32_t cy, int32_t r,
                         uint32_t colour, int32_t brightness);
int graphics_line(PlixGraphics* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t width, uint8_t cap, uint32_t colour, int32_t brightness);
int graphics_arc(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                 int32_t stroke, int32_t start, int32_t sweep, uint32_t colour,
                 int32_t brightness);
int graphics_gradient_rect(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                           uint32_t colour, int32_t brightness, uint32_t type, int32_t gx1,
                           int32_t gy1, int32_t gx2, int32_t gy2, uint32_t c1, uint32_t c2,
                           uint32_t c3, uint32_t c4);
int graphics_gradient_arc(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t stroke, int32_t start, int32_t sweep, uint32_t colour,
                          int32_t brightness, uint32_t type, int32_t gx1, int32_t gy1,
                          int32_t gx2, int32_t gy2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4);
int graphics_clear(PlixGraphics* graphics, uint32_t colour);
// w or h 0x80000000: clipping off.
int graphics_set_clip(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h);
// 1 when the box lies outside the display (the culled form allows one pixel of margin).
int graphics_rect_culled(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h);
int graphics_box_offscreen(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h);

// The corners of a line's body (4 points of x, y), half width widened by one for hit tests.
void line_corners(float x1, float y1, float x2, float y2, float width, uint8_t cap, bool widen,
                  float out[8]);
// The ring's first index and count for an arc (after the sweep is normalised).
void arc_index_range(int32_t start, int32_t sweep, int32_t* first, int32_t* count);

// ---- Hit tests ------------------------------------------------------------------------------

int graphics_begin_hit_test(PlixGraphics* graphics, int32_t x, int32_t y);
// 22 when the hit list overflowed.
int graphics_end_hit_test(PlixGraphics* graphics);
int graphics_set_hit_id(PlixGraphics* graphics, ElementOffset element);
// 1 when the hit point lies inside the polygon (points in PlixVertex layout: x, y, z, w).
int graphics_hit_polygon(PlixGraphics* graphics, int count, const PlixVertex* points);
// The combined matrix (projection × model-view), recomputed when the stack changed.
const float* graphics_combined(PlixGraphics* graphics);

// ---- Surfaces, images and screenshots ----------------------------------------------------------

// A new surface id, or 0x80000000 when all eight slots are referenced (reported).
int32_t graphics_new_slot(PlixGraphics* graphics, int32_t width, int32_t height);
// The id with its count raised, or 0x80000000 when the slot holds another id.
int32_t graphics_acquire_slot(PlixGraphics* graphics, int32_t id);
// 0, or 22 when the id is not current or the count would fall below 0.
int graphics_release_slot(PlixGraphics* graphics, int32_t id);
// Draw into the surface (or the screen for -1): 0, or 22 when the slot is not current.
int graphics_set_target(PlixGraphics* graphics, int32_t id, int clear);
// Composite the surface over (0, 0, width, height): 0, or 22.
int graphics_draw_slot(PlixGraphics* graphics, int32_t id);
// An image file through the context's resource cache: 0 drawn (or nothing to draw), 2 not
// available yet, 22 error. cache_reference may be null.
int graphics_image(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                   uint32_t colour, int32_t brightness, int mode, const char* path,
                   uint32_t* cache_reference);
// The display as a W × H RGB PNG, read from the frame being composed (before any swap): 0,
// or 22 when libpng fails (the file is then incomplete, for the caller to close). The first
// form reads the process's display.
int write_screen_png(PlixGraphics* graphics, FILE* file);
int write_screen_png_from(PlixGraphics* graphics, zv::sdl::SdlWindow& window, FILE* file);

// ---- Bitmaps ----------------------------------------------------------------------------------

// How a pixel format's conversion goes to GL (all 0 for an unsupported one).
struct PlixUpload {
  GLint internal_format;
  GLenum format;
  GLenum type;
};
PlixUpload bitmap_upload_of(uint32_t format);
// Draws a bitmap of any supported pixel format over the box through the texture table
// (texture index < 0: the shared scratch entry). Errors are reported (22, 12) and the box is
// drawn with the texture's previous content; 0.
int draw_bitmap(PlixGraphics* graphics, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t colour, int32_t brightness, int32_t texture_index, uint32_t content_key,
                uint32_t format, uint32_t origin, uint8_t top, uint8_t bottom, uint8_t left,
                uint8_t right, int32_t bitmap_width, int32_t bitmap_height, uint32_t data_length,
                const uint8_t* data);
int draw_texture_quad(PlixGraphics* graphics, uint32_t colour, int32_t brightness,
                      uint32_t format, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t source_x, int32_t source_y, int32_t source_width,
                      int32_t source_height, int32_t texture_width, int32_t texture_height);
