// The shapes of the graphics: each a draw of a static unit buffer placed by its model matrix
// (translate to the box's centre, scale to its size), except lines, whose few vertices go
// through two dynamic buffer pairs used in turn. In hit-test mode a shape is not drawn: its
// outline becomes a polygon transformed like the drawing and tested against the hit point.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/sdl/frame_clear.h"
#include "host/sdl/gl_functions.h"
#include "plix/gfx/frame_damage.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/gfx/graphics.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

using zv::sdl::gl;

namespace {

constexpr float pi = 3.14159265358979f;
// Upper limit in the caller's units for a line's width and for graphics_arc's stroke, applied
// before the hit test as well, so both modes work with the same thickness.
constexpr int32_t max_stroke = 32;
// Two full turns. With the start degree reduced to 0..359, arc_index_range then asks for indices
// no further than 2 * 359 + 2 * 720 + 2 = 2160 in the ring buffer.
constexpr int32_t max_sweep = 720;
// Widens an arc's outer radius in hit tests, in the shape's own units before the matrix applies,
// so a thin arc is easier to hit than its drawing suggests.
constexpr float hit_margin = 8.0f;

// The unit buffers are centred on the origin, hence the move to the box's centre and not to its
// corner: x = 10 and w = 20 translate by 20, and the scale then spreads the buffer from 10 to 30.
void model_matrix(float* m, float x, float y, float w, float h) {
  matrix_identity(m);
  matrix_translate(m, x + w / 2.0f, y + h / 2.0f, 0.0f);
  matrix_scale(m, w, h, 1.0f);
}

PlixVertex point(float x, float y) { return PlixVertex{x, y, 0.0f, 1.0f, 0, 0, 0, 0, 0}; }

// Tests the polygon and records the colour as the current hit value when the point is inside.
void hit_polygon(PlixGraphics* graphics, int count, const PlixVertex* points, uint32_t colour) {
  // A miss leaves hit_value alone, so one element made of several shapes is hit when one of them
  // is. Since graphics_set_hit_id reads 0 as no hit, a shape of colour 0 is not recorded.
  if (graphics_hit_polygon(graphics, count, points) != 0) graphics->hit_value = colour;
}

// Display pixels of a point of the model-view space of the combined matrix m. The rows of
// matrix_transform_point that the display needs, summed in its order.
void project(const PlixGraphics* graphics, const float* m, float x, float y, float* out_x,
             float* out_y) {
  const float z = 0.0f;
  const float p0 = m[0] * x + m[4] * y + m[8] * z + m[12] * 1.0f;
  const float p1 = m[1] * x + m[5] * y + m[9] * z + m[13] * 1.0f;
  const float p3 = m[3] * x + m[7] * y + m[11] * z + m[15] * 1.0f;
  // A zero divisor is replaced by 1 to avoid dividing by zero. After the division -1..1 maps to
  // the display with y flipped: on a display 400 high, 1 becomes 0 (the top) and -1 becomes 400.
  const float w = p3 != 0.0f ? p3 : 1.0f;
  *out_x = static_cast<float>(graphics->width) * (p0 / w + 1.0f) / 2.0f;
  *out_y = static_cast<float>(graphics->height) * (1.0f - p1 / w) / 2.0f;
}

// Display pixels of a point of the current model-view space.
void to_display(PlixGraphics* graphics, float x, float y, float* out_x, float* out_y) {
  project(graphics, graphics_combined(graphics), x, y, out_x, out_y);
}

// Whether the point lies inside the polygon of display points (even-odd rule).
bool inside_polygon(int n, const float* xs, const float* ys, float hx, float hy) {
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is tested without the
  // caller repeating the first point.
  for (int i = 0, j = n - 1; i < n; j = i++) {
    // Counts the edges crossed by a ray going right from the point. The strict comparison puts a
    // vertex level with the ray on one side only, so two edges meeting there are not counted
    // wrongly, and a horizontal edge fails the first test before its zero height could be a
    // divisor.
    if ((ys[i] > hy) != (ys[j] > hy) &&
        hx < xs[i] + (xs[j] - xs[i]) * (hy - ys[i]) / (ys[j] - ys[i])) {
      inside = !inside;
    }
  }
  return inside;
}

// The display corners of a box, in the order (x, y), (x + w, y), (x + w, y + h), (x, y + h).
// In hit-test mode the last box's corners are kept: a shape is culled and then hit-tested with
// the same box and matrix.
void project_box(PlixGraphics* graphics, float x, float y, float w, float h, float* xs,
                 float* ys) {
  const float* m = graphics_combined(graphics);
  // The floats are compared by their bits, and the serial stands for the matrix, so the same box
  // under another matrix misses the cache.
  const uint32_t key[5] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y),
                           std::bit_cast<uint32_t>(w), std::bit_cast<uint32_t>(h),
                           graphics->combined_serial};
  if (graphics->hit_mode != 0 && graphics->hit_box_cached != 0 &&
      std::equal(key, key + 5, graphics->hit_box_key)) {
    std::memcpy(xs, graphics->hit_box_xs, sizeof graphics->hit_box_xs);
    std::memcpy(ys, graphics->hit_box_ys, sizeof graphics->hit_box_ys);
    return;
  }
  // Without rotation, shear or perspective from x and y, a corner's display x follows from its
  // x alone and its display y from its y alone (the terms left out are zeros, added exactly):
  // two opposite corners give all four, to the bit.
  if (m[1] == 0.0f && m[3] == 0.0f && m[4] == 0.0f && m[7] == 0.0f) {
    project(graphics, m, x, y, &xs[0], &ys[0]);
    project(graphics, m, x + w, y + h, &xs[2], &ys[2]);
    // Corner 1 is (x + w, y), so it takes its x from corner 2 and its y from corner 0; corner 3 is
    // the reverse.
    xs[1] = xs[2];
    ys[1] = ys[0];
    xs[3] = xs[0];
    ys[3] = ys[2];
  } else {
    // The corners go round the box, not across it: inside_polygon joins neighbours, and a crossed
    // order would make a bow tie.
    const float cx[4] = {x, x + w, x + w, x};
    const float cy[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) project(graphics, m, cx[i], cy[i], &xs[i], &ys[i]);
  }
  if (graphics->hit_mode != 0) {
    std::memcpy(graphics->hit_box_key, key, sizeof key);
    std::memcpy(graphics->hit_box_xs, xs, sizeof graphics->hit_box_xs);
    std::memcpy(graphics->hit_box_ys, ys, sizeof graphics->hit_box_ys);
    graphics->hit_box_cached = 1;
  }
}

// Tests the plain box without a margin. A rounded rectangle comes here with its full box too, so
// its cut-off corners still count as hits.
void hit_box(PlixGraphics* graphics, float x, float y, float w, float h, uint32_t colour) {
  if (graphics->clip_rejects_hit != 0) return;
  float xs[4];
  float ys[4];
  project_box(graphics, x, y, w, h, xs, ys);
  if (inside_polygon(4, xs, ys, static_cast<float>(graphics->hit_x),
                     static_cast<float>(graphics->hit_y))) {
    graphics->hit_value = colour;
  }
}

// Whether the hit point lies within radius of the centre, both in display pixels.
bool hit_circle(PlixGraphics* graphics, float cx, float cy, float radius) {
  if (graphics->clip_rejects_hit != 0) return false;
  float x = 0, y = 0, ex = 0, ey = 0;
  to_display(graphics, cx, cy, &x, &y);
  // The radius is measured by projecting a second point that lies radius to the right of the
  // centre: at a scale of 2, a radius of 5 becomes 10 display pixels.
  to_display(graphics, cx + radius, cy, &ex, &ey);
  const float r = std::hypot(ex - x, ey - y);
  return std::hypot(static_cast<float>(graphics->hit_x) - x,
                    static_cast<float>(graphics->hit_y) - y) <= r;
}

// The 17-point outline of an arc's band (8 points out, 8 in, the first again).
void hit_arc(PlixGraphics* graphics, float x, float y, float w, float h, float stroke,
             int32_t start, int32_t sweep, uint32_t colour) {
  float outer_x = w / 2.0f;
  float outer_y = h / 2.0f;
  // Without this test a box with a negative or vanishing size would gain an outline from the
  // margin alone.
  if (outer_x > 0.001f && outer_y > 0.001f) {
    outer_x += hit_margin;
    outer_y += hit_margin;
  }
  // A stroke thicker than the radius stops at 0, which turns the band into a wedge reaching the
  // centre. For w = 100 and a stroke of 10 the band runs from 40 to 58, the margin included.
  const float inner_x = std::max(w / 2.0f - stroke, 0.0f);
  const float inner_y = std::max(h / 2.0f - stroke, 0.0f);
  // Beyond a full turn the outline would overlap itself, and the even-odd rule would count the
  // doubled parts as outside.
  const float span = static_cast<float>(std::min(sweep, 360));
  const float cx = x + w / 2.0f;
  const float cy = y + h / 2.0f;
  PlixVertex points[17];
  // The inner points are stored backwards from index 15, so that the outline goes out along the
  // outer edge and returns along the inner one. Taking 90 from the start puts degree 0 at the top,
  // as y grows downwards; eight points make seven steps, about 12.9 degrees each for a sweep of
  // 90.
  for (int k = 0; k < 8; ++k) {
    const float degrees = static_cast<float>(start - 90) + span * static_cast<float>(k) / 7.0f;
    const float radians = degrees * pi / 180.0f;
    points[k] = point(cx + outer_x * std::cos(radians), cy + outer_y * std::sin(radians));
    points[15 - k] = point(cx + inner_x * std::cos(radians), cy + inner_y * std::sin(radians));
  }
  points[16] = points[0];
  hit_polygon(graphics, 17, points, colour);
}

// A negative sweep starts earlier; the result is at most max_sweep degrees.
bool normalise_arc(int32_t w, int32_t h, int32_t* start, int32_t* sweep) {
  // False tells the callers that there is nothing to draw, and keeps a zero size from their later
  // divisions by w and h. A start of 90 with a sweep of -30 becomes 60 and 30. Both callers cut
  // the sweep to max_sweep after this call, when it is already positive.
  if (w == 0 || h == 0 || *sweep == 0) return false;
  if (*sweep < 0) {
    *start += *sweep;
    *sweep = -*sweep;
  }
  return true;
}

// Alpha is the top byte; graphics_clear reads red from the lowest byte, then green, then blue.
uint32_t to_colour_alpha(uint32_t colour) { return colour >> 24; }

// Keeps the first gradient point in the box and the second neither before the first nor past the
// box. The inner std::max calls keep each lower bound at or below its upper one, which std::clamp
// requires, even for a negative size. With w = 100, gx1 = 120 and gx2 = 40 both become 100.
void clamp_points(int32_t w, int32_t h, int32_t* gx1, int32_t* gy1, int32_t* gx2, int32_t* gy2) {
  *gx1 = std::clamp(*gx1, 0, std::max(w, 0));
  *gy1 = std::clamp(*gy1, 0, std::max(h, 0));
  *gx2 = std::clamp(*gx2, *gx1, std::max(w, *gx1));
  *gy2 = std::clamp(*gy2, *gy1, std::max(h, *gy1));
}

}  // namespace

void arc_index_range(int32_t start, int32_t sweep, int32_t* first, int32_t* count) {
  // The ring has two indices a degree, counted from a point 90 degrees away from the caller's
  // zero. The remainder of a negative number is negative in C++, hence the second step: start 0
  // gives -90, then 270, so first is 540. A sweep of 90 needs 91 pairs, a count of 182, because
  // both end edges are included.
  const int32_t degree = (((start - 90) % 360) + 360) % 360;
  *first = 2 * degree;
  *count = 2 * sweep + 2;
}

// Writes the body's four corners as x, y pairs in outline order: 0 to 1 is one long side, 1 to 2
// the far end, 2 to 3 the other side and 3 to 0 the near end. graphics_line builds its strip and
// its caps on this order. With widen, used for hit tests, half the width grows by one unit.
void line_corners(float x1, float y1, float x2, float y2, float width, uint8_t cap, bool widen,
                  float out[8]) {
  const float g = width / 2.0f + (widen ? 1.0f : 0.0f);
  const bool round = cap == kplix_cap_round;
  if (y1 == y2) {
    float left = std::min(x1, x2);
    float right = std::max(x1, x2);
    // Round caps extend past the body, so it is shortened by half the width at each end to let
    // them finish at the given points: from 0 to 100 at width 10 the body is 5 to 95. A line no
    // longer than its width keeps its length, as shortening could turn it inside out.
    if (round && right - left > width) {
      left += g;
      right -= g;
    }
    const float c[8] = {left, y1 - g, right, y1 - g, right, y1 + g, left, y1 + g};
    std::memcpy(out, c, sizeof c);
    return;
  }
  if (x1 == x2) {
    float top = std::min(y1, y2);
    float bottom = std::max(y1, y2);
    if (round && bottom - top > width) {
      top += g;
      bottom -= g;
    }
    // The horizontal case turned a quarter: the same winding.
    const float c[8] = {x1 + g, top, x1 + g, bottom, x1 - g, bottom, x1 - g, top};
    std::memcpy(out, c, sizeof c);
    return;
  }
  // Going left to right makes dx positive, so the normal below points down the screen whichever
  // way the caller gave the ends, and the corners keep the winding of the straight cases. The
  // axis-parallel lines have returned already, so the length is not 0.
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float length = std::hypot(dx, dy);
  // The normal is scaled to half the width. From (0, 0) to (30, 40) at width 10 the length is 50
  // and the normal (-4, 3), which gives the butt corners (4, -3), (34, 37), (26, 43) and (-4, 3).
  const float nx = -dy * g / length;
  const float ny = dx * g / length;
  if (round) {
    const float sx = dx * g / length;
    const float sy = dy * g / length;
    x1 += sx;
    y1 += sy;
    x2 -= sx;
    y2 -= sy;
  }
  const float c[8] = {x1 - nx, y1 - ny, x2 - nx, y2 - ny, x2 + nx, y2 + ny, x1 + nx, y1 + ny};
  std::memcpy(out, c, sizeof c);
}

int graphics_fill_rect(PlixGraphics* graphics, int32_t x, int32_t y, int32_t rx, int32_t ry,
                       int32_t w, int32_t h, uint32_t colour, int32_t brightness) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // An empty box has nothing to show, and the radii are divided by its sides below.
  if (w == 0 || h == 0) return 0;
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  if (graphics->hit_mode != 0) {
    hit_box(graphics, fx, fy, fw, fh, colour);
    return 0;
  }
  float model[16];
  model_matrix(model, fx, fy, fw, fh);
  PlixPaint paint = graphics_paint(colour, brightness);
  // The shaping values are the corner radii as fractions of half the box: rx = 10 in a width of
  // 100 gives 0.2. Square corners take the plain program and the quad instead.
  if (rx != 0 || ry != 0) {
    paint.shaping_x = 2.0f * static_cast<float>(rx) / fw;
    paint.shaping_y = 2.0f * static_cast<float>(ry) / fh;
    graphics_draw_buffer(graphics, graphics_program(graphics, kplix_program_solid_shaping), paint,
                         graphics_modelview(graphics), model, kplix_buffer_rounded_rect);
  } else {
    graphics_draw_buffer(graphics, graphics_program(graphics, kplix_program_solid), paint,
                         graphics_modelview(graphics), model, kplix_buffer_quad);
  }
  return 0;
}

int graphics_fill_circle(PlixGraphics* graphics, int32_t cx, int32_t cy, int32_t r,
                         uint32_t colour, int32_t brightness) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (r <= 0) return 0;
  const auto fx = static_cast<float>(cx);
  const auto fy = static_cast<float>(cy);
  const auto fr = static_cast<float>(r);
  if (graphics->hit_mode != 0) {
    // The octagon's corners lie on the circle, so its sides run slightly inside it: for a radius
    // of 100 the middle of a side is about 92 from the centre.
    PlixVertex octagon[8];
    for (int k = 0; k < 8; ++k) {
      const float radians = static_cast<float>(k) * pi / 4.0f;
      octagon[k] = point(fx + fr * std::cos(radians), fy + fr * std::sin(radians));
    }
    hit_polygon(graphics, 8, octagon, colour);
    return 0;
  }
  float model[16];
  model_matrix(model, fx - fr, fy - fr, 2.0f * fr, 2.0f * fr);
  graphics_draw_buffer(graphics, graphics_program(graphics, kplix_program_solid),
                       graphics_paint(colour, brightness), graphics_modelview(graphics), model,
                       kplix_buffer_disc);
  return 0;
}

int graphics_line(PlixGraphics* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t width, uint8_t cap, uint32_t colour, int32_t brightness) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // Limited before the branch, so that the hit test and the drawing see the same width.
  if (width > max_stroke) width = max_stroke;
  const auto fx1 = static_cast<float>(x1);
  const auto fy1 = static_cast<float>(y1);
  const auto fx2 = static_cast<float>(x2);
  const auto fy2 = static_cast<float>(y2);
  const auto fw = static_cast<float>(width);
  float c[8];
  if (graphics->hit_mode != 0) {
    // The body is tested with one extra unit on each side. Round ends are tested apart, as circles
    // about the caller's end points, because the body was shortened there.
    line_corners(fx1, fy1, fx2, fy2, fw, cap, true, c);
    const PlixVertex body[4] = {point(c[0], c[1]), point(c[2], c[3]), point(c[4], c[5]),
                                point(c[6], c[7])};
    if (graphics_hit_polygon(graphics, 4, body) != 0) {
      graphics->hit_value = colour;
    } else if (cap == kplix_cap_round &&
               (hit_circle(graphics, fx1, fy1, fw / 2.0f) ||
                hit_circle(graphics, fx2, fy2, fw / 2.0f))) {
      graphics->hit_value = colour;
    }
    return 0;
  }
  line_corners(fx1, fy1, fx2, fy2, fw, cap, false, c);
  // Room for two half discs of 37 points each, the largest outline built below; a butt line uses
  // the first four entries.
  PlixVertex vertices[74];
  uint16_t indices[74];
  int count = 0;
  if (cap == kplix_cap_butt) {
    for (int i = 0; i < 4; ++i) vertices[i] = point(c[2 * i] + 0.5f, c[2 * i + 1] + 0.5f);
    // The zig-zag used for the round outline, with n = 4: 0 and 3, then 1 and 2. The strip's two
    // triangles then share the diagonal from 3 to 1; the plain order 0, 1, 2, 3 would fold over.
    const uint16_t strip[4] = {0, 3, 1, 2};
    std::memcpy(indices, strip, sizeof strip);
    count = 4;
  } else {
    // The outline: round the far end from corner 1 to corner 2, then round the near end from
    // corner 3 to corner 0, each a half disc of 36 segments about its end edge's midpoint.
    PlixVertex outline[74];
    int n = 0;
    const auto half_disc = [&](float from_x, float from_y, float centre_x, float centre_y) {
      float vx = from_x - centre_x;
      float vy = from_y - centre_y;
      // Cosine and sine of 5 degrees: 36 such turns make the 180 degrees of a half disc, without
      // trigonometric calls for each point.
      constexpr float cos_step = 0.9961947f;
      constexpr float sin_step = 0.087155744f;
      // Turn towards the outside: the direction from the body's middle to this end.
      const float mid_x = (c[0] + c[2] + c[4] + c[6]) / 4.0f;
      const float mid_y = (c[1] + c[3] + c[5] + c[7]) / 4.0f;
      const float out_x = centre_x - mid_x;
      const float out_y = centre_y - mid_y;
      // The sign of the cross product picks the rotation that passes through the outward
      // direction. For a line of no length that direction is zero and both halves take +1; as they
      // start on opposite sides, they still join into a full disc.
      const float turn = (vx * out_y - vy * out_x) >= 0.0f ? 1.0f : -1.0f;
      for (int k = 0; k <= 36; ++k) {
        // The point is stored before it is turned, so the 37 passes include both ends of the half
        // circle.
        outline[n++] = point(centre_x + vx + 0.5f, centre_y + vy + 0.5f);
        const float nx = vx * cos_step - turn * vy * sin_step;
        const float ny = turn * vx * sin_step + vy * cos_step;
        vx = nx;
        vy = ny;
      }
    };
    half_disc(c[2], c[3], (c[2] + c[4]) / 2.0f, (c[3] + c[5]) / 2.0f);
    half_disc(c[6], c[7], (c[6] + c[0]) / 2.0f, (c[7] + c[1]) / 2.0f);
    // Positive area on the y-down screen makes the zig-zag strip face the viewer.
    float area = 0.0f;
    // Sums twice the signed area, with the remainder closing the loop from the last point to the
    // first.
    for (int i = 0; i < n; ++i) {
      const PlixVertex& a = outline[i];
      const PlixVertex& b = outline[(i + 1) % n];
      area += a.x * b.y - b.x * a.y;
    }
    if (area < 0.0f) std::reverse(outline, outline + n);
    std::memcpy(vertices, outline, sizeof(PlixVertex) * static_cast<size_t>(n));
    // Pairs points from both ends of the outline: 0 and 73, 1 and 72, up to 36 and 37. This fills
    // the shape because the outline is convex.
    for (int i = 0; i < n / 2; ++i) {
      indices[2 * i] = static_cast<uint16_t>(i);
      indices[2 * i + 1] = static_cast<uint16_t>(n - 1 - i);
    }
    count = n;
  }
  // While measuring, the draw is only recorded: the function returns before it writes to GL
  // buffers or switches line_buffer. The vertices are already in the caller's coordinates, hence
  // the identity model matrix.
  if (graphics->measuring != 0) {
    float identity[16];
    matrix_identity(identity);
    graphics_record_vertex_draw(graphics, graphics_program(graphics, kplix_program_solid),
                                graphics_paint(colour, brightness), graphics_modelview(graphics),
                                identity, vertices, static_cast<uint32_t>(count), indices,
                                static_cast<uint32_t>(count), 0);
    return 0;
  }
  {
    float identity[16];
    matrix_identity(identity);
    // Tested before the upload, so that a line that cannot be seen costs no buffer write and
    // leaves the turn of the two buffers alone.
    if (graphics_vertices_outside_box(graphics, graphics_modelview(graphics), identity, vertices,
                                      static_cast<uint32_t>(count))) {
      return 0;
    }
  }
  PlixBufferRecord& record = graphics->buffers[graphics->line_buffer];
  const ZvGlFunctionTable& g = gl();
  g.glBindBuffer(GL_ARRAY_BUFFER, record.vertex_buffer);
  g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(PlixVertex) * count), vertices,
                 GL_STATIC_DRAW);
  g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record.index_buffer);
  g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint16_t) * count),
                 indices, GL_STATIC_DRAW);
  // graphics_draw_buffer_range is not used here and graphics_draw_buffer is given no count, so the
  // record must hold this line's count before the call.
  record.index_count = count;
  float identity[16];
  matrix_identity(identity);
  graphics_draw_buffer(graphics, graphics_program(graphics, kplix_program_solid),
                       graphics_paint(colour, brightness), graphics_modelview(graphics), identity,
                       graphics->line_buffer);
  // The next line fills the other pair, so that it does not overwrite the buffers this draw has
  // just used.
  graphics->line_buffer =
      graphics->line_buffer == kplix_buffer_line_a ? kplix_buffer_line_b : kplix_buffer_line_a;
  return 0;
}

int graphics_arc(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                 int32_t stroke, int32_t start, int32_t sweep, uint32_t colour,
                 int32_t brightness) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (!normalise_arc(w, h, &start, &sweep)) return 0;
  // Limited ahead of the hit test, so the tested band matches the drawn one apart from the margin.
  stroke = std::min(stroke, max_stroke);
  sweep = std::min(sweep, max_sweep);
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  if (graphics->hit_mode != 0) {
    hit_arc(graphics, fx, fy, fw, fh, static_cast<float>(stroke), start, sweep, colour);
    return 0;
  }
  float model[16];
  model_matrix(model, fx, fy, fw, fh);
  PlixPaint paint = graphics_paint(colour, brightness);
  // The band's thickness as a fraction of half the box, in each direction: a stroke of 10 in a box
  // 100 wide and 50 high gives 0.2 and 0.4.
  paint.shaping_x = 2.0f * static_cast<float>(stroke) / fw;
  paint.shaping_y = 2.0f * static_cast<float>(stroke) / fh;
  int32_t first = 0;
  int32_t count = 0;
  arc_index_range(start, sweep, &first, &count);
  graphics_draw_buffer_range(graphics, graphics_program(graphics, kplix_program_solid_shaping),
                             paint, graphics_modelview(graphics), model, kplix_buffer_ring, first,
                             count);
  return 0;
}

int graphics_gradient_arc(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t stroke, int32_t start, int32_t sweep, uint32_t colour,
                          int32_t brightness, uint32_t type, int32_t gx1, int32_t gy1,
                          int32_t gx2, int32_t gy2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (!normalise_arc(w, h, &start, &sweep)) return 0;
  sweep = std::min(sweep, max_sweep);
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  if (graphics->hit_mode != 0) {
    hit_arc(graphics, fx, fy, fw, fh, static_cast<float>(stroke), start, sweep, colour);
    return 0;
  }
  // Placed after the hit test, which needs the box and the stroke but not the gradient.
  clamp_points(w, h, &gx1, &gy1, &gx2, &gy2);
  float model[16];
  model_matrix(model, fx, fy, fw, fh);
  PlixPaint paint = graphics_paint(colour, brightness);
  paint.shaping_x = 2.0f * static_cast<float>(stroke) / fw;
  paint.shaping_y = 2.0f * static_cast<float>(stroke) / fh;
  paint.gradient_type = type;
  // Gradient points go to the program as fractions of the box, so gx1 = 25 in a width of 100
  // becomes 0.25.
  paint.gradient_x1 = static_cast<float>(gx1) / fw;
  paint.gradient_y1 = static_cast<float>(gy1) / fh;
  paint.gradient_x2 = static_cast<float>(gx2) / fw;
  paint.gradient_y2 = static_cast<float>(gy2) / fh;
  paint.gradient_colours[0] = c1;
  paint.gradient_colours[1] = c2;
  paint.gradient_colours[2] = c3;
  paint.gradient_colours[3] = c4;
  int32_t first = 0;
  int32_t count = 0;
  arc_index_range(start, sweep, &first, &count);
  graphics_draw_buffer_range(graphics, graphics_program(graphics, kplix_program_gradient_shaping),
                             paint, graphics_modelview(graphics), model, kplix_buffer_ring, first,
                             count);
  return 0;
}

int graphics_gradient_rect(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                           uint32_t colour, int32_t brightness, uint32_t type, int32_t gx1,
                           int32_t gy1, int32_t gx2, int32_t gy2, uint32_t c1, uint32_t c2,
                           uint32_t c3, uint32_t c4) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (w == 0 || h == 0) return 0;
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  if (graphics->hit_mode != 0) {
    hit_box(graphics, fx, fy, fw, fh, colour);
    return 0;
  }
  clamp_points(w, h, &gx1, &gy1, &gx2, &gy2);
  // A linear gradient needs two distinct points, and a difference along one axis is enough. The
  // other types need an extent along both axes. This is tested after clamping, since two points
  // beyond the same edge can fall together there.
  if (type == kplix_gradient_linear) {
    if (gx1 == gx2 && gy1 == gy2) return 0;
  } else if (gx1 == gx2 || gy1 == gy2) {
    return 0;
  }
  float model[16];
  model_matrix(model, fx, fy, fw, fh);
  PlixPaint paint = graphics_paint(colour, brightness);
  paint.gradient_type = type;
  // Half a unit moves each point to the middle of its pixel: with a width of 100, 0 becomes 0.005
  // and 99 becomes 0.995.
  paint.gradient_x1 = (static_cast<float>(gx1) + 0.5f) / fw;
  paint.gradient_y1 = (static_cast<float>(gy1) + 0.5f) / fh;
  paint.gradient_x2 = (static_cast<float>(gx2) + 0.5f) / fw;
  paint.gradient_y2 = (static_cast<float>(gy2) + 0.5f) / fh;
  // For the bilinear type the colours go into the slots in the order 1, 4, 2, 3; the other types
  // pass them as given.
  if (type == kplix_gradient_bilinear) {
    paint.gradient_colours[0] = c1;
    paint.gradient_colours[1] = c4;
    paint.gradient_colours[2] = c2;
    paint.gradient_colours[3] = c3;
  } else {
    paint.gradient_colours[0] = c1;
    paint.gradient_colours[1] = c2;
    paint.gradient_colours[2] = c3;
    paint.gradient_colours[3] = c4;
  }
  graphics_draw_buffer(graphics, graphics_program(graphics, kplix_program_gradient), paint,
                       graphics_modelview(graphics), model, kplix_buffer_quad);
  return 0;
}

int graphics_clear(PlixGraphics* graphics, uint32_t colour) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // A clear covers the whole display, so it counts as a hit wherever the point is, without asking
  // clip_rejects_hit.
  if (graphics->hit_mode != 0) {
    graphics->hit_value = colour;
    return 0;
  }
  const uint32_t alpha = to_colour_alpha(colour);
  if (alpha == 0) return 0;
  if (graphics->measuring != 0) {
    graphics_record_clear(graphics, colour);
    return 0;
  }
  zv::sdl::settle_frame_clear();
  const ZvGlFunctionTable& g = gl();
  g.glDisable(GL_MULTISAMPLE);
  if (alpha == 255) g.glDisable(GL_BLEND);
  g.glClearColor(static_cast<float>(colour & 0xFF) / 255.0f,
                 static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                 static_cast<float>(alpha) / 255.0f);
  g.glClear(GL_COLOR_BUFFER_BIT);
  // A frame drawn outside the loop's paint changes the window's buffer too.
  static_cast<void>(zv::sdl::note_window_buffer_write());
  // Mirrors the condition above; blending and multisampling are both on when the function returns.
  if (alpha == 255) g.glEnable(GL_BLEND);
  g.glEnable(GL_MULTISAMPLE);
  return 0;
}

int graphics_set_clip(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // The smallest 32-bit integer in either size is the request to switch clipping off.
  const bool off = static_cast<uint32_t>(w) == 0x80000000u || static_cast<uint32_t>(h) == 0x80000000u;
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  if (graphics->hit_mode != 0) {
    // Must be reset first: graphics_hit_polygon answers 0 while the flag is set, so a leftover
    // from the previous clip would reject the new one too. Each call thus replaces the clip and
    // does not intersect it with the last.
    graphics->clip_rejects_hit = 0;
    if (!off) {
      const PlixVertex box[4] = {point(fx, fy), point(fx + fw, fy), point(fx + fw, fy + fh),
                                 point(fx, fy + fh)};
      if (graphics_hit_polygon(graphics, 4, box) == 0) graphics->clip_rejects_hit = 1;
    }
    return 0;
  }
  if (off) {
    graphics->clip_enabled = 0;
    return 0;
  }
  // The planes are stored in the space after the model-view matrix, so they keep the position that
  // the matrix gives them at this call.
  const float* m = graphics_modelview(graphics);
  float corners[4][4] = {{fx, fy, 0, 1}, {fx + fw, fy, 0, 1}, {fx + fw, fy + fh, 0, 1},
                         {fx, fy + fh, 0, 1}};
  for (auto& c : corners) matrix_transform_point(c, m, c);
  // The same corner raised by one in z; its difference from corner 0 gives the transformed z
  // direction.
  float lifted[4] = {fx, fy, 1.0f, 1.0f};
  matrix_transform_point(lifted, m, lifted);
  const float zx = lifted[0] - corners[0][0];
  const float zy = lifted[1] - corners[0][1];
  const float zz = lifted[2] - corners[0][2];
  for (int i = 0; i < 4; ++i) {
    const float* a = corners[i];
    const float* b = corners[(i + 1) % 4];
    const float ex = b[0] - a[0];
    const float ey = b[1] - a[1];
    const float ez = b[2] - a[2];
    // The z direction × the edge: inward for an unmirrored rectangle.
    float* plane = graphics->clip_planes[i];
    // Each plane is positive on the inner side. Without a transform, a box at (10, 20) sized 100
    // by 50 has the top plane (0, 100, 0, -2000): y = 30 gives 1000 and y = 10 gives -1000. The
    // planes are not normalised, so the values grow with the edge's length.
    plane[0] = zy * ez - zz * ey;
    plane[1] = zz * ex - zx * ez;
    plane[2] = zx * ey - zy * ex;
    plane[3] = -(plane[0] * a[0] + plane[1] * a[1] + plane[2] * a[2]);
  }
  // A mirrored model-view turns the planes outward: the opposite corner says which way.
  const float* opposite = corners[2];
  const float* p0 = graphics->clip_planes[0];
  // Corner 2 lies across from the first edge, so a negative value there means that plane 0 faces
  // outward, and then the other three do as well.
  if (p0[0] * opposite[0] + p0[1] * opposite[1] + p0[2] * opposite[2] + p0[3] < 0.0f) {
    for (auto& plane : graphics->clip_planes) {
      for (float& v : plane) v = -v;
    }
  }
  graphics->clip_enabled = 1;
  return 0;
}

namespace {

// The corners' display-pixel bounds: false when a size is 0.
bool projected_bounds(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                      float* min_x, float* max_x, float* min_y, float* max_y) {
  if (w == 0 || h == 0) return false;
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  float xs[4];
  float ys[4];
  project_box(graphics, fx, fy, fw, fh, xs, ys);
  *min_x = *min_y = 1e30f;
  *max_x = *max_y = -1e30f;
  for (int i = 0; i < 4; ++i) {
    *min_x = std::min(*min_x, xs[i]);
    *max_x = std::max(*max_x, xs[i]);
    *min_y = std::min(*min_y, ys[i]);
    *max_y = std::max(*max_y, ys[i]);
  }
  return true;
}

// Compares the bounds of the projected corners with the display, so a rotated box may pass as
// visible while it only comes near a display corner, but one that overlaps is not dropped. A box
// that just touches the edge is outside at margin 0, and so is one with a zero size.
int outside(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h, float margin) {
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  if (!projected_bounds(graphics, x, y, w, h, &min_x, &max_x, &min_y, &max_y)) return 1;
  const auto width = static_cast<float>(graphics->width);
  const auto height = static_cast<float>(graphics->height);
  return (min_x >= width + margin || max_x <= -margin || min_y >= height + margin ||
          max_y <= -margin)
             ? 1
             : 0;
}

}  // namespace

int graphics_box_offscreen(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (graphics == nullptr) return 1;
  return outside(graphics, x, y, w, h, 0.0f);
}

int graphics_rect_culled(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (graphics == nullptr) return 1;
  // The extra pixel keeps a box that ends at -0.5, which graphics_box_offscreen would report as
  // off the display.
  return outside(graphics, x, y, w, h, 1.0f);
}

// ---- Hit tests ------------------------------------------------------------------------------

int graphics_begin_hit_test(PlixGraphics* graphics, int32_t x, int32_t y) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  graphics->hit_mode = 1;
  // The cache key does not include the display's size, so a box kept from an earlier test must not
  // be reused.
  graphics->hit_box_cached = 0;
  graphics->clip_rejects_hit = 0;
  graphics->hit_x = x;
  graphics->hit_y = y;
  graphics->hit_count = 0;
  graphics->hit_value = 0;
  graphics->hit_element = 0;
  return 0;
}

// Call this before an element's shapes. It first stores the previous element if one of its shapes
// set hit_value, then starts the new one: after ids 5 and 7, a hit on a shape drawn between the
// two calls appends 5 during the second call.
int graphics_set_hit_id(PlixGraphics* graphics, ElementOffset element) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (graphics->hit_mode != 0 && graphics->hit_value != 0 && graphics->hit_count != -1) {
    if (graphics->hit_count >= static_cast<int16_t>(kplix_hit_list_size)) {
      // -1 marks a full list that was asked to take one more. The outer condition then stops
      // further entries, so the mark lasts until the next graphics_begin_hit_test.
      graphics->hit_count = -1;
    } else {
      graphics->hits[static_cast<size_t>(graphics->hit_count)] = graphics->hit_element;
      ++graphics->hit_count;
    }
  }
  graphics->hit_value = 0;
  graphics->hit_element = element;
  return 0;
}

int graphics_end_hit_test(PlixGraphics* graphics) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  // Stores the last element, which has no following id to do it. This has to come before hit_mode
  // is cleared, because graphics_set_hit_id stores nothing outside hit-test mode.
  static_cast<void>(graphics_set_hit_id(graphics, 0));
  graphics->hit_mode = 0;
  graphics->clip_rejects_hit = 0;
  return graphics->hit_count == -1 ? kplix_invalid : 0;
}

int graphics_hit_polygon(PlixGraphics* graphics, int count, const PlixVertex* points) {
  if (graphics == nullptr || points == nullptr || count < 3) return 0;
  if (graphics->clip_rejects_hit != 0) return 0;
  const float* m = graphics_combined(graphics);
  const auto hx = static_cast<float>(graphics->hit_x);
  const auto hy = static_cast<float>(graphics->hit_y);
  const auto width = static_cast<float>(graphics->width);
  const auto height = static_cast<float>(graphics->height);
  float xs[32];
  float ys[32];
  // The arrays hold 32 points and further ones are ignored; the largest polygon built for the
  // shapes here is the arc's, with 17.
  const int n = std::min(count, 32);
  for (int i = 0; i < n; ++i) {
    // The same mapping to display pixels as project, but it takes each point's z into account.
    float p[4] = {points[i].x, points[i].y, points[i].z, 1.0f};
    matrix_transform_point(p, m, p);
    const float w = p[3] != 0.0f ? p[3] : 1.0f;
    xs[i] = width * (p[0] / w + 1.0f) / 2.0f;
    ys[i] = height * (1.0f - p[1] / w) / 2.0f;
  }
  return inside_polygon(n, xs, ys, hx, hy) ? 1 : 0;
}
