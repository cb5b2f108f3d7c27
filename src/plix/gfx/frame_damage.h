#pragma once
// Painting only what changed. A paint first walks its views with the graphics measuring: every
// draw is recorded instead of issued, as a hash of everything that decides its pixels (program,
// paint, matrices, clip planes, render flags, vertices, texture) and the box of window pixels
// it can touch. The records are compared with those of the frame the paint left in the
// window's buffer last time: outside the boxes of the draws that differ (old and new), the same
// draws fall in the same order on the same pixels, so only those boxes are drawn again, with
// the scissor on, and the rest of the buffer is kept. A batch of glyphs, one GL draw, is
// recorded a quad at a time in the order it blends them: a text whose one glyph changes is
// drawn again over that glyph's box, not over the whole text's. A long static shape turned off
// the axes (a clock hand) is recorded in pieces along its length, each with its own box, so
// that a step of the hand is drawn again over the pieces' boxes rather than over the mostly
// empty box around the whole hand. While a box is drawn, a draw that cannot reach it is not
// issued at all (the scissor would keep every pixel of it).
//
// The buffer is kept only while nobody else wrote to it: the window manager's frame clear, a
// swap (after which the back buffer's content is the driver's, except with the offscreen
// driver's pixel buffer) and every other paint are counted by the host
// (zv::sdl::note_window_buffer_write). The window manager's clear is owed until the next write
// (host/sdl/frame_clear.h), and a measured frame, which starts with an opaque clear of the whole
// buffer, drops it instead of letting it count. A paint that finds the count
// moved since its own last paint draws whole, without recording (the next one records and
// draws whole, the one after draws in part). Keeping a copy of the frame in a texture instead
// was tried: on llvmpipe the copy back to the window's buffer (upside down to a texture, so a
// textured draw over the whole window) cost about as much as the whole paint it saved.
//
// The path is conservative. The paint is drawn whole, as before, when anything cannot be
// recorded (offscreen surfaces and masks, images and bitmaps, canvases, a frame that does not
// start with an opaque clear, debug drawing), when the window's buffer is not the graphics'
// size, when the driver lacks the scissor, when a texture was uploaded during the walk (glyph
// cells), when the graphics' size changed, when nothing is kept, or when the changed boxes
// cover most of the frame.

#include <SDL_opengl.h>

#include <cstdint>
#include <vector>

struct PlixGraphics;
struct PlixPaint;
struct PlixVertex;

namespace zv::plix {

// Window pixels, rows counted from the bottom as GL's scissor counts them; x1 and y1 exclusive.
struct DamageBox {
  int32_t x0, y0, x1, y1;
  bool operator==(const DamageBox&) const = default;
};

struct DrawRecord {
  uint64_t signature;
  DamageBox box;
};

// At most this many boxes are drawn apart; more are united.
inline constexpr uint32_t kmax_damage_boxes = 3;

// What the comparison asks to draw.
struct DamagePlan {
  uint32_t count;  // 0: nothing changed
  DamageBox boxes[kmax_damage_boxes];
};

struct FrameDamage {
  std::vector<DrawRecord> records;   // the frame being measured
  std::vector<DrawRecord> previous;  // the frame left in the window's buffer
  bool previous_valid = false;
  bool painted = false;      // a paint has ended since the record was made
  uint64_t last_writes = 0;  // the host's count of buffer writes after the last paint
  int32_t previous_width = 0;    // window pixels of that paint
  int32_t previous_height = 0;
  bool refused = false;        // while measuring: something that cannot be recorded was met
  bool starts_opaque = false;  // while measuring: the first draw is an opaque clear
  uint32_t uploads_at_start = 0;
  uint32_t state = 0;  // colour mask, dither and front face as the recorded draws set them
  bool disabled = false;
  bool force_whole = false;
  // The last paint: whether it measured and drew by plan, and the plan.
  bool last_planned = false;
  DamagePlan last_plan{};
  // While a box of the plan is drawn: the box. A draw that cannot reach it is not issued.
  bool boxed = false;
  DamageBox box{};
};

// Render-flag bits of FrameDamage::state.
inline constexpr uint32_t kdamage_colour_only = 1, kdamage_alpha_only = 2, kdamage_dither = 4,
                          kdamage_front_cw = 8;

}  // namespace zv::plix

// ---- While measuring (the graphics' draw functions call these instead of GL) -------------------

// Whether draws are being recorded instead of issued.
bool graphics_measuring(const PlixGraphics* graphics);
// Something that cannot be recorded: the paint will be drawn whole.
void graphics_refuse_measure(PlixGraphics* graphics);
// A draw of indices [first, first + count) of a static buffer of unit-square shapes.
void graphics_record_buffer_draw(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                                 const float* modelview, const float* model, uint32_t buffer,
                                 int32_t first, int32_t count);
// A draw of these vertices and indices (a line's or a glyph batch's), with that texture bound
// (0: none).
void graphics_record_vertex_draw(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                                 const float* modelview, const float* model,
                                 const PlixVertex* vertices, uint32_t vertex_count,
                                 const uint16_t* indices, uint32_t index_count, GLuint texture);
void graphics_record_clear(PlixGraphics* graphics, uint32_t colour);

// ---- While a box of a plan is drawn (the draw functions ask before issuing) --------------------

// Whether a draw of a static buffer of unit-square shapes falls wholly outside the box being
// drawn: the scissor would keep all of it, so it need not be issued.
bool graphics_buffer_draw_outside_box(PlixGraphics* graphics, const float* modelview,
                                      const float* model);
// The same for a draw of these vertices.
bool graphics_vertices_outside_box(PlixGraphics* graphics, const float* modelview,
                                   const float* model, const PlixVertex* vertices,
                                   uint32_t vertex_count);

// A point of model space in window pixels (rows from the bottom); false when it does not land in
// front of the eye.
bool graphics_window_point(const PlixGraphics* graphics, const float* modelview,
                           const float* model, float x, float y, float window[2]);

// ---- The paint (the renderer calls these around its walks) -------------------------------------

// Starts measuring: 0, or non-zero when the partial path cannot be taken at all (the paint is
// then drawn whole, and graphics_end_paint(graphics, false) follows it).
int graphics_begin_measure(PlixGraphics* graphics);
// Ends measuring. walked: the walk succeeded. Returns true with the plan when the frame is to be
// drawn by plan (boxes over the kept buffer, or one whole box); false when it must be drawn
// whole without a plan.
bool graphics_end_measure(PlixGraphics* graphics, bool walked, zv::plix::DamagePlan* plan);
// The following draws reach the window's buffer only inside the box.
void graphics_begin_box(PlixGraphics* graphics, const zv::plix::DamageBox& box);
// Ends the paint: the scissor off, the paint's write counted. kept: the paint was drawn by plan
// and completely, so that its records describe the buffer.
void graphics_end_paint(PlixGraphics* graphics, bool kept);
// Turns the partial path on (the default) or off.
void graphics_set_partial_paint(PlixGraphics* graphics, bool enabled);
// The next paint is drawn whole.
void graphics_force_whole_paint(PlixGraphics* graphics);
// The damage record (null before the first paint that measured).
const zv::plix::FrameDamage* graphics_damage(const PlixGraphics* graphics);
void graphics_release_damage(PlixGraphics* graphics);
