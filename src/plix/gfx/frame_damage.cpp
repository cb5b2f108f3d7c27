// Painting only what changed: the draws' records and their comparison with the previous
// frame's (see frame_damage.h).

#include "plix/gfx/frame_damage.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/sdl/frame_clear.h"
#include "host/sdl/gl_functions.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/gfx/graphics.h"

using zv::plix::DamageBox;
using zv::plix::DamagePlan;
using zv::plix::DrawRecord;
using zv::plix::FrameDamage;
using zv::sdl::gl;
using zv::sdl::gl_optional;

namespace {

// Window pixels added around a draw's projected corners: rasterisation may light the pixel
// whose centre lies on the edge, and the float rounding of the shaders differs from ours.
constexpr float box_margin = 2.0f;
// The changed boxes are drawn whole beyond this share of the frame. When more draws than this
// differ (a text's glyphs are a draw each), their boxes are not worth sorting out: their union
// is drawn.
constexpr double whole_share = 0.6;
constexpr size_t max_changed_draws = 64;
// A long static shape turned off the axes is recorded as at most this many pieces.
constexpr uint32_t max_slices = 8;
// Two boxes are drawn as one when their union is at most this share of the frame larger than
// the two (64 × 64 pixels of the display's window at four times its size): each box costs a
// walk of the views.
constexpr double union_slack_share = 0.003;

enum RecordTag : uint32_t { tag_buffer = 1, tag_vertices = 2, tag_clear = 3 };

struct Hash {
  uint64_t value = 1469598103934665603ull;
  void add(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
      value ^= p[i];
      value *= 1099511628211ull;
    }
  }
  template <typename T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
};

int32_t window_width(const PlixGraphics* graphics) { return 4 * graphics->width; }
int32_t window_height(const PlixGraphics* graphics) { return 4 * graphics->height; }

DamageBox whole_box(const PlixGraphics* graphics) {
  return DamageBox{0, 0, window_width(graphics), window_height(graphics)};
}

bool empty(const DamageBox& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

int64_t area(const DamageBox& b) {
  return empty(b) ? 0 : int64_t{b.x1 - b.x0} * int64_t{b.y1 - b.y0};
}

// No pixel in common (an empty box has none).
bool disjoint(const DamageBox& a, const DamageBox& b) {
  return empty(a) || empty(b) || a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
}

DamageBox unite(const DamageBox& a, const DamageBox& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return DamageBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                   std::max(a.y1, b.y1)};
}

// A point of model space in window pixels; false when it does not land in front of the eye.
bool project(const PlixGraphics* graphics, const float* modelview, const float* model, float x,
             float y, float window[2]) {
  float p[4] = {x, y, 0.0f, 1.0f};
  matrix_transform_point(p, model, p);
  matrix_transform_point(p, modelview, p);
  matrix_transform_point(p, graphics->projection, p);
  if (!(p[3] > 1e-6f)) return false;
  window[0] = (p[0] / p[3] + 1.0f) * 0.5f * static_cast<float>(window_width(graphics));
  window[1] = (p[1] / p[3] + 1.0f) * 0.5f * static_cast<float>(window_height(graphics));
  return std::isfinite(window[0]) && std::isfinite(window[1]);
}

// Grows the bounds by a point of model space; false when it does not land in front of the eye.
bool add_point(const PlixGraphics* graphics, const float* modelview, const float* model, float x,
               float y, float bounds[4]) {
  float w[2];
  if (!project(graphics, modelview, model, x, y, w)) return false;
  bounds[0] = std::min(bounds[0], w[0]);
  bounds[1] = std::min(bounds[1], w[1]);
  bounds[2] = std::max(bounds[2], w[0]);
  bounds[3] = std::max(bounds[3], w[1]);
  return true;
}

// How a static shape's unit square is cut across its longer side, so that a long shape turned
// off the axes (a clock hand) is covered by the boxes of its pieces instead of by one box that
// is mostly empty: 1 when one box serves.
struct Slicing {
  uint32_t count = 1;
  bool along_x = true;  // the pieces follow each other along model x
};

Slicing slicing_of(const float corner[3][2]) {
  // corner: the projections of (-0.5, -0.5), (0.5, -0.5) and (-0.5, 0.5).
  const float xx = corner[1][0] - corner[0][0];
  const float xy = corner[1][1] - corner[0][1];
  const float yx = corner[2][0] - corner[0][0];
  const float yy = corner[2][1] - corner[0][1];
  const float along_x = std::hypot(xx, xy);
  const float along_y = std::hypot(yx, yy);
  const float covered = std::fabs(xx * yy - xy * yx);
  const float box = (std::fabs(xx) + std::fabs(yx)) * (std::fabs(xy) + std::fabs(yy));
  const float longer = std::max(along_x, along_y);
  const float shorter = std::min(along_x, along_y);
  // A shape on the axes fills its box already; a squat one gains little from pieces.
  if (!(box > 2.0f * covered) || !(longer >= 4.0f * shorter)) return {};
  const auto count = static_cast<uint32_t>(std::min(longer / (2.0f * std::max(shorter, 1.0f)),
                                                    static_cast<float>(max_slices)));
  return Slicing{std::max(count, 1u), along_x >= along_y};
}

DamageBox box_of(const PlixGraphics* graphics, const float bounds[4], bool in_front) {
  if (!in_front) return whole_box(graphics);
  if (bounds[0] > bounds[2]) return DamageBox{0, 0, 0, 0};
  const auto clamp = [](float v, int32_t high) {
    return static_cast<int32_t>(std::clamp(v, 0.0f, static_cast<float>(high)));
  };
  const int32_t w = window_width(graphics);
  const int32_t h = window_height(graphics);
  return DamageBox{clamp(std::floor(bounds[0] - box_margin), w),
                   clamp(std::floor(bounds[1] - box_margin), h),
                   clamp(std::ceil(bounds[2] + box_margin), w),
                   clamp(std::ceil(bounds[3] + box_margin), h)};
}

// The inputs every draw shares: program, paint, matrices, clipping and render flags.
Hash common_signature(const PlixGraphics* graphics, uint32_t tag, uint32_t program,
                      const PlixPaint& paint, const float* modelview, const float* model) {
  Hash h;
  h.add(tag);
  h.add(program);
  h.add(&paint, sizeof paint);
  h.add(graphics->projection, sizeof graphics->projection);
  h.add(modelview, 16 * sizeof(float));
  h.add(model, 16 * sizeof(float));
  h.add(graphics->clip_enabled);
  if (graphics->clip_enabled != 0) h.add(graphics->clip_planes, sizeof graphics->clip_planes);
  h.add(graphics->damage->state);
  return h;
}

void record(PlixGraphics* graphics, uint64_t signature, const DamageBox& box) {
  graphics->damage->records.push_back(DrawRecord{signature, box});
}

bool same(const DrawRecord& a, const DrawRecord& b) {
  return a.signature == b.signature && a.box == b.box;
}

// The boxes of the draws that differ between the two frames: everything outside them is drawn
// by the same draws in the same order in both.
DamagePlan plan_of(const PlixGraphics* graphics, const std::vector<DrawRecord>& before,
                   const std::vector<DrawRecord>& now) {
  DamagePlan plan{};
  const size_t shorter = std::min(before.size(), now.size());
  size_t head = 0;
  while (head < shorter && same(before[head], now[head])) ++head;
  size_t tail = 0;
  while (tail < shorter - head &&
         same(before[before.size() - 1 - tail], now[now.size() - 1 - tail])) {
    ++tail;
  }
  const size_t changed = (before.size() - head - tail) + (now.size() - head - tail);
  std::vector<DamageBox> boxes;
  const auto take = [&](const std::vector<DrawRecord>& list) {
    for (size_t i = head; i < list.size() - tail; ++i) {
      if (empty(list[i].box)) continue;
      boxes.push_back(list[i].box);
    }
  };
  take(before);
  take(now);
  if (boxes.empty()) return plan;
  const int64_t frame_area = area(whole_box(graphics));
  if (changed > max_changed_draws) {
    DamageBox all{};
    for (const DamageBox& b : boxes) all = unite(all, b);
    boxes.assign(1, all);
  }
  // Unite boxes whose union costs little more than the two, then the cheapest pairs until
  // few enough are left.
  const auto union_slack = static_cast<int64_t>(union_slack_share * static_cast<double>(frame_area));
  bool merged = true;
  while (merged || boxes.size() > zv::plix::kmax_damage_boxes) {
    merged = false;
    size_t best_i = 0;
    size_t best_j = 0;
    int64_t best_growth = INT64_MAX;
    for (size_t i = 0; i < boxes.size() && !merged; ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const int64_t growth = area(unite(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
        if (growth <= union_slack) {
          boxes[i] = unite(boxes[i], boxes[j]);
          boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
        if (growth < best_growth) {
          best_growth = growth;
          best_i = i;
          best_j = j;
        }
      }
    }
    if (!merged && boxes.size() > zv::plix::kmax_damage_boxes) {
      boxes[best_i] = unite(boxes[best_i], boxes[best_j]);
      boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best_j));
    }
  }
  int64_t drawn = 0;
  for (const DamageBox& b : boxes) drawn += area(b);
  if (static_cast<double>(drawn) > whole_share * static_cast<double>(frame_area)) {
    plan.count = 1;
    plan.boxes[0] = whole_box(graphics);
    return plan;
  }
  plan.count = static_cast<uint32_t>(boxes.size());
  std::copy(boxes.begin(), boxes.end(), plan.boxes);
  return plan;
}

// Whether the window's buffer is what the paint fills: bound, of the graphics' size, one
// sample a pixel.
bool window_buffer_matches(const PlixGraphics* graphics) {
  const ZvGlFunctionTable& g = gl();
  GLint bound = -1;
  g.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  if (bound != 0) return false;
  GLint samples = -1;
  g.glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  if (samples != 0) return false;
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (window == nullptr) return false;
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  return w == window_width(graphics) && h == window_height(graphics);
}

}  // namespace

bool graphics_measuring(const PlixGraphics* graphics) {
  return graphics != nullptr && graphics->measuring != 0;
}

void graphics_refuse_measure(PlixGraphics* graphics) {
  if (graphics_measuring(graphics)) graphics->damage->refused = true;
}

void graphics_record_buffer_draw(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                                 const float* modelview, const float* model, uint32_t buffer,
                                 int32_t first, int32_t count) {
  // Textured programs read a texture whose content the record cannot vouch for.
  if (program % kplix_unclipped_program >= kplix_program_image || buffer >= kplix_buffer_glyphs_a) {
    graphics_refuse_measure(graphics);
    return;
  }
  Hash h = common_signature(graphics, tag_buffer, program, paint, modelview, model);
  h.add(buffer);
  h.add(first);
  h.add(count);
  // Every static shape lies in the unit square about the origin (shaping moves vertices
  // inwards).
  float bounds[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool in_front = true;
  for (const float x : {-0.5f, 0.5f}) {
    for (const float y : {-0.5f, 0.5f}) {
      in_front = add_point(graphics, modelview, model, x, y, bounds) && in_front;
    }
  }
  Slicing slicing;
  float corner[3][2];
  if (in_front && project(graphics, modelview, model, -0.5f, -0.5f, corner[0]) &&
      project(graphics, modelview, model, 0.5f, -0.5f, corner[1]) &&
      project(graphics, modelview, model, -0.5f, 0.5f, corner[2])) {
    slicing = slicing_of(corner);
  }
  if (slicing.count == 1) {
    record(graphics, h.value, box_of(graphics, bounds, in_front));
    return;
  }
  // Pieces of the square, each projected on its own (exact under a perspective too): every
  // pixel the shape touches lies in one piece's box.
  for (uint32_t i = 0; i < slicing.count; ++i) {
    const float from = -0.5f + static_cast<float>(i) / static_cast<float>(slicing.count);
    const float to = -0.5f + static_cast<float>(i + 1) / static_cast<float>(slicing.count);
    float piece[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    bool piece_in_front = true;
    for (const float along : {from, to}) {
      for (const float across : {-0.5f, 0.5f}) {
        const float x = slicing.along_x ? along : across;
        const float y = slicing.along_x ? across : along;
        piece_in_front = add_point(graphics, modelview, model, x, y, piece) && piece_in_front;
      }
    }
    Hash part = h;
    part.add(i);
    record(graphics, part.value, box_of(graphics, piece, piece_in_front));
  }
}

void graphics_record_vertex_draw(PlixGraphics* graphics, uint32_t program, const PlixPaint& paint,
                                 const float* modelview, const float* model,
                                 const PlixVertex* vertices, uint32_t vertex_count,
                                 const uint16_t* indices, uint32_t index_count, GLuint texture) {
  Hash h = common_signature(graphics, tag_vertices, program, paint, modelview, model);
  h.add(texture);
  h.add(vertices, sizeof(PlixVertex) * vertex_count);
  h.add(indices, sizeof(uint16_t) * index_count);
  float bounds[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool in_front = true;
  for (uint32_t i = 0; i < vertex_count; ++i) {
    in_front = add_point(graphics, modelview, model, vertices[i].x, vertices[i].y, bounds) &&
               in_front;
  }
  record(graphics, h.value, box_of(graphics, bounds, in_front));
}

bool graphics_window_point(const PlixGraphics* graphics, const float* modelview,
                           const float* model, float x, float y, float window[2]) {
  return project(graphics, modelview, model, x, y, window);
}

bool graphics_buffer_draw_outside_box(PlixGraphics* graphics, const float* modelview,
                                      const float* model) {
  if (graphics == nullptr || graphics->damage == nullptr || !graphics->damage->boxed) {
    return false;
  }
  float bounds[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool in_front = true;
  for (const float x : {-0.5f, 0.5f}) {
    for (const float y : {-0.5f, 0.5f}) {
      in_front = add_point(graphics, modelview, model, x, y, bounds) && in_front;
    }
  }
  return disjoint(box_of(graphics, bounds, in_front), graphics->damage->box);
}

bool graphics_vertices_outside_box(PlixGraphics* graphics, const float* modelview,
                                   const float* model, const PlixVertex* vertices,
                                   uint32_t vertex_count) {
  if (graphics == nullptr || graphics->damage == nullptr || !graphics->damage->boxed) {
    return false;
  }
  float bounds[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool in_front = true;
  for (uint32_t i = 0; i < vertex_count; ++i) {
    in_front = add_point(graphics, modelview, model, vertices[i].x, vertices[i].y, bounds) &&
               in_front;
  }
  return disjoint(box_of(graphics, bounds, in_front), graphics->damage->box);
}

void graphics_record_clear(PlixGraphics* graphics, uint32_t colour) {
  // Only a frame that starts by covering the whole window with an opaque colour owns every
  // pixel of it.
  if (graphics->damage->records.empty()) {
    // With a channel masked off, the clear leaves that channel as it found it.
    const uint32_t masked = zv::plix::kdamage_colour_only | zv::plix::kdamage_alpha_only;
    if ((colour >> 24) != 0xFF || (graphics->damage->state & masked) != 0) {
      graphics_refuse_measure(graphics);
      return;
    }
    graphics->damage->starts_opaque = true;
  }
  Hash h;
  h.add(tag_clear);
  h.add(colour);
  h.add(graphics->damage->state);
  record(graphics, h.value, whole_box(graphics));
}

int graphics_begin_measure(PlixGraphics* graphics) {
  if (graphics == nullptr || graphics->hit_mode != 0) return 1;
  if (graphics->damage == nullptr) graphics->damage = new FrameDamage();
  FrameDamage& damage = *graphics->damage;
  damage.last_planned = false;
  damage.last_plan = DamagePlan{};
  // After another writer (under a window manager that clears every frame: always) the buffer
  // holds nothing to keep, and the frame after is likely to find it so again: no walk is spent
  // on recording until a paint finds the buffer as it left it.
  const bool foreign = damage.painted && damage.last_writes != zv::sdl::window_buffer_writes();
  if (damage.disabled || foreign || gl_optional().glScissor == nullptr ||
      !window_buffer_matches(graphics)) {
    return 1;
  }
  damage.records.clear();
  damage.refused = false;
  damage.starts_opaque = false;
  damage.state = 0;
  damage.uploads_at_start = graphics->texture_uploads;
  graphics->measuring = 1;
  return 0;
}

bool graphics_end_measure(PlixGraphics* graphics, bool walked, DamagePlan* plan) {
  FrameDamage& damage = *graphics->damage;
  graphics->measuring = 0;
  // Quads a run left behind were only recorded; the drawing walk makes them again.
  const bool pending = graphics->glyph_quads != 0;
  graphics->glyph_quads = 0;
  if (!walked || damage.refused || pending || !damage.starts_opaque) return false;
  const bool kept = damage.previous_valid &&
                    damage.last_writes == zv::sdl::window_buffer_writes() &&
                    damage.previous_width == window_width(graphics) &&
                    damage.previous_height == window_height(graphics);
  const bool whole = !kept || damage.force_whole ||
                     graphics->texture_uploads != damage.uploads_at_start;
  damage.force_whole = false;
  if (whole) {
    *plan = DamagePlan{1, {whole_box(graphics)}};
  } else {
    *plan = plan_of(graphics, damage.previous, damage.records);
  }
  damage.last_planned = true;
  damage.last_plan = *plan;
  // The frame starts by covering the whole window's buffer with an opaque clear: a frame clear
  // owed to that buffer would be drawn over at once, and drawn it would count as a write that
  // leaves nothing to keep.
  static_cast<void>(zv::sdl::forgive_frame_clear());
  return true;
}

void graphics_begin_box(PlixGraphics* graphics, const DamageBox& box) {
  gl().glEnable(GL_SCISSOR_TEST);
  gl_optional().glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  if (graphics != nullptr && graphics->damage != nullptr) {
    graphics->damage->boxed = true;
    graphics->damage->box = box;
  }
}

void graphics_end_paint(PlixGraphics* graphics, bool kept) {
  if (gl_optional().glScissor != nullptr) gl().glDisable(GL_SCISSOR_TEST);
  const uint64_t writes = zv::sdl::note_window_buffer_write();
  if (graphics == nullptr || graphics->damage == nullptr) return;
  FrameDamage& damage = *graphics->damage;
  damage.boxed = false;
  damage.painted = true;
  damage.last_writes = writes;
  damage.previous_valid = kept;
  if (!kept) return;
  damage.previous.swap(damage.records);
  damage.previous_width = window_width(graphics);
  damage.previous_height = window_height(graphics);
}

void graphics_set_partial_paint(PlixGraphics* graphics, bool enabled) {
  if (graphics == nullptr) return;
  if (graphics->damage == nullptr) graphics->damage = new FrameDamage();
  graphics->damage->disabled = !enabled;
  graphics->damage->previous_valid = false;
}

void graphics_force_whole_paint(PlixGraphics* graphics) {
  if (graphics == nullptr) return;
  if (graphics->damage == nullptr) graphics->damage = new FrameDamage();
  graphics->damage->force_whole = true;
}

const FrameDamage* graphics_damage(const PlixGraphics* graphics) {
  return graphics != nullptr ? graphics->damage : nullptr;
}

void graphics_release_damage(PlixGraphics* graphics) {
  if (graphics == nullptr) return;
  delete graphics->damage;
  graphics->damage = nullptr;
}
