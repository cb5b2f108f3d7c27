#pragma once
// The drawing context of a widget-library context: one PlixDisplay per context, between the
// element tree and the GL graphics. Its operations take values as the view language stores
// them (PlixCoord lengths, 8.8 factors, keyword bytes, 0xBBGGRR colours), resolve them against
// a stack of 16 drawing states (box size for percentages, pen for relative coordinates,
// inherited style, font, layer offset, render flags, target and clip) and call the graphics
// with plain pixels and 0xAABBGGRR colours. The same operations serve drawing and hit tests:
// in hit-test mode every colour resolves to 0xFFFFFFFF and the graphics test the hit point
// instead of drawing.
//
// A display belongs to its context's thread; drawing runs with the host's GL lock held. It
// never allocates while drawing.

#include <cstdint>

#include "plix/gfx/graphics.h"
#include "plix/model/view.h"

struct PlixContext;

// A coordinate or length: signed pixels in bits 0..15, a signed 12-bit percentage in bits
// 16..27, 0x2 in bits 28..31 for a value relative to the pen, 0x80000000 unset.
using PlixCoord = uint32_t;

inline constexpr uint32_t kplix_draw_states = 16;
inline constexpr uint32_t kplix_coord_unset = 0x80000000u;
inline constexpr uint32_t kplix_colour_none = 0xE0000000u;
inline constexpr int32_t kplix_factor_unset = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kplix_factor_inherit = static_cast<int32_t>(0xC0000000u);

// Keyword bytes.
inline constexpr uint8_t kplix_keyword_unset = 0x80;
inline constexpr uint8_t kplix_keyword_inherit = 0xC0;
inline constexpr uint8_t kplix_keyword_none = 0xE0;
inline constexpr uint8_t kplix_display_inline = 2;
inline constexpr uint8_t kplix_visibility_hidden = 0;
inline constexpr uint8_t kplix_visibility_visible = 1;
inline constexpr uint8_t kplix_weight_regular = 76, kplix_weight_bold = 77,
                         kplix_weight_light = 78;
inline constexpr uint8_t kplix_decoration_underline = 79;
inline constexpr uint8_t kplix_writing_lr = 80, kplix_writing_rl = 81;
inline constexpr uint8_t kplix_load_async = 61, kplix_load_sync = 62;

// Text style word bits.
inline constexpr uint16_t kplix_style_bold = 0x1, kplix_style_light = 0x2,
                          kplix_style_underline = 0x8, kplix_style_rtl = 0x10;

// Flags of a drawing state.
inline constexpr uint8_t kplix_state_translated = 0x1, kplix_state_clip_applied = 0x2,
                         kplix_state_clip_valid = 0x4, kplix_state_covers_display = 0x8;

// Mode bits of the display.
inline constexpr uint8_t kplix_mode_hit_test = 0x1, kplix_mode_surface = 0x2,
                         kplix_mode_mask = 0x4;

struct PlixDrawState {
  int32_t box_width, box_height, box_depth;
  int32_t pen_x, pen_y, pen_z;
  int32_t scale_x, scale_y, scale_z;  // 16.16
  uint8_t flags;
  uint8_t front_face;  // 1 counter-clockwise, 2 clockwise
  uint8_t display;
  uint8_t visibility;
  uint16_t text_style;
  int16_t layer_offset;
  uint16_t render_flags;
  int32_t target;  // -1 the screen, else a surface id
  int32_t brightness, opacity, fill_opacity;  // 16.16
  uint32_t fill;                              // 0xBBGGRR, or 0xE0000000 none
  const char* font_family;                    // "" the default font
  int16_t font_size, min_font_size, font_step, line_increment;
  uint8_t no_clip;
  int32_t clip_x0, clip_y0, clip_x1, clip_y1;  // x0 0x80000000: none
  float clip_matrix[16];
};

struct PlixDisplay {
  PlixContext* context;
  int32_t width, height, depth;
  int32_t offset_x, offset_y;
  int16_t layer_pass;
  uint8_t mode;
  int32_t depth_index;  // the current state, 0..15 (beyond after a failed push)
  PlixDrawState states[kplix_draw_states];
  PlixGraphics* graphics;  // the context's, cached at creation
};

// ---- Values ---------------------------------------------------------------------------------

// Pixels + percentage × reference / 100 (truncating), without the pen.
int32_t resolve_coord(PlixCoord value, int32_t reference);
constexpr bool coord_relative(PlixCoord value) { return (value >> 28) == 2; }
// An 8.8 factor as 16.16: unset and inherit keep their patterns.
int32_t widen_factor(int16_t factor);
// 0xAABBGGRR from the style tail's visibility, opacity (8.8), fill and fill opacity (8.8).
uint32_t resolve_paint_colour(PlixDisplay* display, uint8_t visibility, int16_t opacity,
                              uint32_t fill, int16_t fill_opacity);
// The text style word from weight, decoration and writing-mode keywords.
uint16_t resolve_text_style(PlixDisplay* display, uint8_t weight, uint8_t decoration,
                            uint8_t writing_mode);
// The state's brightness (16.16) combined with a 16.16 value (unset: the state's; inherit:
// squared; else the product), clamped to 0..1.0.
int32_t effective_brightness(PlixDisplay* display, int32_t brightness);

// ---- The display and its states ------------------------------------------------------------

// A display attached to the context (null on failure: 12 memory, 22 otherwise).
PlixDisplay* create_display(PlixContext* context, int32_t width, int32_t height, int32_t depth,
                            int32_t offset_x, int32_t offset_y);
int destroy_display(PlixDisplay* display);
int display_reset(PlixDisplay* display);
// 0x80000000 keeps a value.
int display_set_geometry(PlixDisplay* display, int32_t width, int32_t height, int32_t depth,
                         int32_t offset_x, int32_t offset_y);
// The current state (state 0 while the depth is beyond 15).
PlixDrawState& display_state(PlixDisplay* display);
// Whether an element of this layer (0x8000 counts as 0) draws in the current pass.
bool display_layer_drawn(PlixDisplay* display, int16_t layer);
int display_box_culled(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h);
int display_begin_hit_test(PlixDisplay* display, int32_t x, int32_t y);
int display_end_hit_test(PlixDisplay* display);
ElementOffset display_get_hit(PlixDisplay* display, int32_t index, ElementOffset fallback);
// Lowers a current slot's count by one when above 0; no error.
void display_release_surface_ref(PlixDisplay* display, int32_t id);

int draw_push(PlixDisplay* display);
int draw_pop(PlixDisplay* display);
int draw_set_box(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h,
                 uint8_t no_clip);
int draw_set_style(PlixDisplay* display, uint8_t display_keyword, uint8_t visibility,
                   int16_t brightness, int16_t opacity, uint32_t fill, int16_t fill_opacity);
int draw_set_font(PlixDisplay* display, const char* family, int16_t size, int16_t min_size,
                  int16_t step, int16_t line_increment, uint8_t weight, uint8_t decoration,
                  uint8_t writing_mode);
int draw_add_layer(PlixDisplay* display, int16_t layer);
int16_t draw_get_layer(PlixDisplay* display);
int draw_set_layer_pass(PlixDisplay* display, int16_t pass);
uint32_t draw_enable_flags(PlixDisplay* display, uint32_t flags);
uint32_t draw_disable_flags(PlixDisplay* display, uint32_t flags);
int draw_translate(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord z);
int draw_rotate(PlixDisplay* display, int32_t angle, int32_t ax, int32_t ay, int32_t az);
int draw_scale(PlixDisplay* display, int32_t sx, int32_t sy, int32_t sz);
int32_t draw_new_surface(PlixDisplay* display);
int draw_set_target(PlixDisplay* display, int32_t target, int clear);
int draw_surface(PlixDisplay* display, int16_t layer, int32_t id);
int32_t draw_acquire_surface(PlixDisplay* display, int32_t id);
int draw_release_surface(PlixDisplay* display, int32_t id);
int draw_set_hit_id(PlixDisplay* display, ElementOffset element);
int draw_is_hit_test(PlixDisplay* display);
int draw_finish(PlixDisplay* display);

// ---- Drawing operations (style tail: display, visibility, brightness, opacity, fill, fill
// opacity) ----------------------------------------------------------------------------------

int draw_rect(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y, PlixCoord rx,
              PlixCoord ry, PlixCoord w, PlixCoord h, uint8_t display_keyword,
              uint8_t visibility, int16_t brightness, int16_t opacity, uint32_t fill,
              int16_t fill_opacity);
int draw_circle(PlixDisplay* display, int16_t layer, PlixCoord cx, PlixCoord cy, PlixCoord r,
                uint8_t display_keyword, uint8_t visibility, int16_t brightness,
                int16_t opacity, uint32_t fill, int16_t fill_opacity);
int draw_line(PlixDisplay* display, int16_t layer, PlixCoord x1, PlixCoord y1, PlixCoord x2,
              PlixCoord y2, PlixCoord stroke, uint8_t cap, uint8_t display_keyword,
              uint8_t visibility, int16_t brightness, int16_t opacity, uint32_t fill,
              int16_t fill_opacity);
int draw_arc(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y, PlixCoord w,
             PlixCoord h, PlixCoord stroke, int16_t start, int16_t sweep,
             uint8_t display_keyword, uint8_t visibility, int16_t brightness, int16_t opacity,
             uint32_t fill, int16_t fill_opacity);

// A gradient's type, points and four colours with their 8.8 opacities.
struct PlixGradientSpec {
  uint8_t type;
  PlixCoord x1, y1, x2, y2;
  uint32_t colours[4];
  int16_t opacities[4];
};

int draw_gradient_rect(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                       PlixCoord w, PlixCoord h, uint8_t display_keyword, uint8_t visibility,
                       int16_t brightness, int16_t opacity, uint32_t fill,
                       int16_t fill_opacity, const PlixGradientSpec& gradient);
int draw_gradient_arc(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                      PlixCoord w, PlixCoord h, PlixCoord stroke, int16_t start, int16_t sweep,
                      uint8_t display_keyword, uint8_t visibility, int16_t brightness,
                      int16_t opacity, uint32_t fill, int16_t fill_opacity,
                      const PlixGradientSpec& gradient);
// 2 when the image is not available yet.
int draw_image(PlixDisplay* display, int mode, const char* path, uint32_t* cache_reference);
// The application's paint handler for the current box; 22 without a handler.
using PlixCanvasHandler = int (*)(svgml* view, ElementOffset source, ElementOffset element,
                                  uint32_t time_low, uint32_t time_high, int32_t code,
                                  intptr_t length, intptr_t argument, void* data);
int draw_canvas(PlixDisplay* display, svgml* view, ElementOffset element, uint32_t time_low,
                uint32_t time_high, int32_t code, PlixCanvasHandler handler);
int draw_clear(PlixDisplay* display, uint32_t colour);
