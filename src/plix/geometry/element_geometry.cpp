// Element records are read in place through their fixed byte positions, as the renderer reads
// them. Walks go over the store in document order: a record's header length steps into its
// children, its total length over its subtree.

#include "plix/geometry/element_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "plix/dispatch/text_attributes.h"
#include "plix/draw/display.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/numbers.h"
#include "plix/svgml/text_values.h"
#include "plix/i18n/line_fit.h"
#include "plix/i18n/text_glue.h"
#include "plix/textdraw/text_areas.h"
#include "plix/textdraw/text_drawing.h"

using namespace zv::plix;

namespace {

constexpr int invalid = 22;

// Type codes (the low 18 bits of the type word).
constexpr uint32_t t_a = 0x21401, t_link = 0x01411, t_style = 0x00016, t_mask = 0x7412,
                   t_symbol = 0x7418, t_mask_instance = 0x7427, t_canvas = 0x27408,
                   t_svg = 0x27417, t_use = 0x2741D, t_textarea = 0x2F41B, t_section = 0x20414,
                   t_arc = 0x23406, t_image = 0x2340E, t_line = 0x23410, t_circle = 0x23409,
                   t_rect = 0x23413, t_text = 0x2F419, t_gradient_arc = 0x3340C,
                   t_gradient_rect = 0x3340D, t_g = 0x2740B;
// Of the kinds above, t_a, t_link, t_style and t_section lack this bit, so the walks have to name
// them separately. Only records with the bit have their display byte read.
constexpr uint32_t has_presentation = 0x2000;

// Field positions.
constexpr uint32_t at_display = 29, at_text_anchor = 59, at_transform = 60, at_text_overflow = 87,
                   at_baseline = 90;
constexpr uint8_t keyword_none = kplix_keyword_none, keyword_unset = kplix_keyword_unset,
                  keyword_inherit = kplix_keyword_inherit;
constexpr uint32_t hundred_percent = 0x640000;
constexpr uint32_t fixed_unset = 0x80000000u, fixed_inherit = 0xC0000000u;
constexpr int32_t fixed_one = 0x10000;
constexpr int debug_text_em_box = 12;
// The base frame and up to four pushed groups.
constexpr int max_frames = 5;
constexpr int32_t unlimited_width = 32767;

uint32_t type_of(const uint8_t* record) { return load_u32(record + at_type) & type_code_mask; }

// These kinds fill their parent when no size is set, and their children are placed relative to
// their top-left corner.
bool is_sized(uint32_t type) {
  return type == t_image || type == t_section || type == t_mask || type == t_symbol ||
         type == t_mask_instance || type == t_canvas || type == t_svg || type == t_use;
}

// Kinds whose size their children are laid out in.
bool lays_out(uint32_t type) { return is_sized(type); }

// Kinds whose own width and height (when set) are the size they are measured in: a text
// area wraps its lines at its own width, not at its parent's.
bool has_own_size(uint32_t type) { return is_sized(type) || type == t_textarea; }

bool presented(const uint8_t* record) {
  return (load_u32(record + at_type) & has_presentation) != 0;
}

PlixDisplay* display_of(svgml* view) {
  return static_cast<PlixDisplay*>(context_get_display(view->context));
}

PlixGraphics* graphics_of(svgml* view) {
  PlixDisplay* display = display_of(view);
  return display != nullptr ? display->graphics : nullptr;
}

// The four geometry slots of a kind; null slots read as 0 (a box at the origin).
struct Slots {
  PlixCoord x = 0, y = 0, w = 0, h = 0;
};

// The meaning of w and h depends on the kind: a size for most, the second end point for a line,
// the radius in both for a circle. Groups and other unlisted kinds give zeros.
Slots slots_of(const uint8_t* r, uint32_t type) {
  const auto at = [r](uint32_t o) { return load_u32(r + o); };
  switch (type) {
    case t_mask:
    case t_symbol:
    case t_mask_instance:
    case t_canvas:
    case t_svg:
    case t_use:
    case t_textarea:
    case t_text:
      return {at(60), at(64), at(68), at(72)};
    case t_section:
      return {at(20), at(24), at(28), at(32)};
    case t_arc:
    case t_image:
    case t_line:
      return {at(48), at(52), at(56), at(60)};
    case t_circle:
      return {at(48), at(52), at(56), at(56)};
    case t_rect:
      return {at(48), at(52), at(64), at(68)};
    case t_gradient_arc:
    case t_gradient_rect:
      return {at(88), at(92), at(96), at(100)};
    default:
      return {};
  }
}

// Unset is a marker and not a length, so it is ruled out before the value is taken apart.
bool has_percent(PlixCoord v) { return v != kplix_coord_unset && length_percent(v) != 0; }
bool relative(PlixCoord v) { return v != kplix_coord_unset && coord_relative(v); }

// a + b (or a - b), pixels and percentages apart, relative when either is.
PlixCoord combine(PlixCoord a, PlixCoord b, int sign) {
  // Keeps the result unresolved until the parent's size is applied: 50% and 10 pixels minus 5
  // pixels gives 50% and 5 pixels.
  return make_length(length_pixels(a) + sign * length_pixels(b),
                     length_percent(a) + sign * length_percent(b), relative(a) || relative(b));
}

// Only a relative coordinate is shifted by the pen; an absolute one counts from the origin of the
// current coordinates.
float resolve(PlixCoord v, int32_t parent, int32_t pen) {
  return static_cast<float>(resolve_coord(v, parent) + (relative(v) ? pen : 0));
}

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool text = false;          // a text element
  bool anchored_end = false;  // a left-to-right text anchored at its end
  bool without_y = false;     // a text placed vertically by its line box
};

// The outputs are zeroed first because both callers ignore the returned success and use the values
// as they stand.
bool text_line_box(svgml* view, ElementOffset element, int32_t size, int32_t* line_height,
                   int32_t* descender) {
  const char* family = get_font_family(view, element);
  const int32_t flags = get_font_flags(view, element);
  int32_t ascender = 0;
  *line_height = 0;
  *descender = 0;
  return glue_font_metrics(graphics_of(view), family != nullptr ? family : "",
                           static_cast<uint16_t>(size), static_cast<uint32_t>(flags), line_height,
                           &ascender, descender) == 0;
}

// Replaces a text's size with its measured one, fills in unset slots, clamps negative sizes, and
// only then builds the corners and resolves them. It fails only when the record cannot be read,
// and out is written only on success.
bool box_of(svgml* view, ElementOffset element, int32_t pen_x, int32_t pen_y, int32_t parent_w,
            int32_t parent_h, Box* out) {
  const uint8_t* r = checked_record(view, element);
  if (r == nullptr) return false;
  const uint32_t type = type_of(r);
  Slots s = slots_of(r, type);
  Box box;
  int32_t text_width = 0;
  int32_t text_height = 0;
  bool right_to_left = false;
  uint8_t anchor = keyword_unset;
  if (type == t_text) {
    box.text = true;
    int32_t size = 0;
    // The third argument receives the advance, so the box of a text is as wide as its advance. The
    // status can be ignored because the measuring function zeroes its outputs before anything can
    // fail.
    static_cast<void>(measure_text_element(view, element, nullptr, &text_width, &text_height,
                                           &size, nullptr));
    right_to_left = (get_font_flags(view, element) & kplix_font_right_to_left) != 0;
    anchor = r[at_text_anchor];
    box.anchored_end = !right_to_left && anchor == kw_anchor_end;
    // Without a y the text is placed by its line box in the parent's height, taken as 0 when
    // undetermined. With a height of 100, a line height of 20 and a descender of -4, y becomes 60
    // - 4 = 56.
    if (s.y == kplix_coord_unset) {
      box.without_y = true;
      int32_t line_height = 0, descender = 0;
      static_cast<void>(text_line_box(view, element, size, &line_height, &descender));
      const int32_t h = parent_h == kplix_undetermined ? 0 : parent_h;
      const int32_t y = test_debug_flag(view->context, debug_text_em_box) != 0
                            ? size + (h - line_height) / 2
                            : (h + line_height) / 2 + descender;
      s.y = make_length(y, 0, false);
    }
    s.w = make_length(text_width, 0, false);
    s.h = make_length(text_height, 0, false);
  }
  if (s.x == kplix_coord_unset) s.x = 0;
  if (s.y == kplix_coord_unset) s.y = 0;
  // For a line and a circle these slots hold an end point or a radius, so the size defaults and
  // clamps must not touch them.
  if (type != t_line && type != t_circle) {
    const PlixCoord whole = is_sized(type) ? hundred_percent : 0;
    if (s.w == kplix_coord_unset || s.w == length_inherit) s.w = whole;
    if (s.h == kplix_coord_unset || s.h == length_inherit) s.h = whole;
    if (parent_w != kplix_undetermined && resolve_coord(s.w, parent_w) < 0) s.w = 0;
    if (parent_h != kplix_undetermined && resolve_coord(s.h, parent_h) < 0) s.h = 0;
    // Needs no parent size, so it also catches a negative pixel height when the parent's height is
    // undetermined. The relative flag is kept.
    if (!has_percent(s.h) && length_pixels(s.h) < 0) s.h = make_length(0, 0, relative(s.h));
  }
  // A percentage has nothing to refer to here, so one in either the position or the size replaces
  // both on this axis. The clamps above test for the undetermined value, so it may become 0 only
  // now.
  if (parent_w == kplix_undetermined) {
    if (has_percent(s.x) || has_percent(s.w)) s.x = s.w = length_relative;
    parent_w = 0;
  }
  if (parent_h == kplix_undetermined) {
    if (has_percent(s.y) || has_percent(s.h)) s.y = s.h = length_relative;
    parent_h = 0;
  }
  PlixCoord x0 = s.x, y0 = s.y, x1 = 0, y1 = 0;
  if (type == t_circle) {
    // The slots give centre and radius: a centre x of 50 with radius 20 spans 30 to 70.
    x0 = combine(s.x, s.w, -1);
    y0 = combine(s.y, s.h, -1);
    x1 = combine(s.x, s.w, 1);
    y1 = combine(s.y, s.h, 1);
  } else if (type == t_line) {
    x1 = s.w;
    y1 = s.h;
  } else if (box.text) {
    // The width is measured pixels: the anchor moves the run's start along it.
    int32_t left = 0;
    // With x at 100 and a width of 80, left-to-right text spans 100 to 180, 60 to 140 when
    // anchored in the middle, and 20 to 100 at its end. Right-to-left text swaps the first and
    // last case.
    if (right_to_left) {
      left = anchor == kw_anchor_end ? 0 : anchor == kw_anchor_middle ? -text_width / 2 : -text_width;
    } else {
      left = anchor == kw_anchor_end ? -text_width : anchor == kw_anchor_middle ? -text_width / 2 : 0;
    }
    x0 = combine(s.x, make_length(left, 0, false), 1);
    x1 = combine(x0, s.w, 1);
    y1 = combine(s.y, s.h, 1);
  } else {
    x1 = combine(s.x, s.w, 1);
    y1 = combine(s.y, s.h, 1);
  }
  box.x0 = resolve(x0, parent_w, pen_x);
  box.y0 = resolve(y0, parent_h, pen_y);
  box.x1 = resolve(x1, parent_w, pen_x);
  box.y1 = resolve(y1, parent_h, pen_y);
  *out = box;
  return true;
}

// The record and its parent chain from the root down to it; false when one is missing.
bool chain_of(svgml* view, ElementOffset element, std::array<ElementOffset, 256>* out,
              int* count) {
  int n = 0;
  for (ElementOffset at = element; at != no_element; ++n) {
    // A chain deeper than the array counts as a failure and is not cut short.
    if (n == static_cast<int>(out->size())) return false;
    const uint8_t* r = checked_record(view, at);
    if (r == nullptr) return false;
    (*out)[static_cast<size_t>(n)] = at;
    // A parent precedes its children in the store. Any other parent value ends the chain, which
    // also means the loop cannot cycle.
    const ElementOffset up = load_u32(r + at_parent);
    at = up < at && up >= view->first ? up : no_element;
  }
  // Collected from the element upwards, but sizes have to be resolved from the root down.
  std::reverse(out->begin(), out->begin() + n);
  *count = n;
  return true;
}

// The group's transform as a matrix in its parent's coordinates (parent size w × h).
void group_transform(const uint8_t* r, int32_t w, int32_t h, float* m) {
  // Ten consecutive words: 0 to 2 translate, 3 to 6 rotate, 7 to 9 scale. A step with no word set
  // is left out, and the others are applied to the matrix passed in, so the caller must have
  // initialised it.
  const auto word = [r](int i) { return load_u32(r + at_transform + 4 * static_cast<uint32_t>(i)); };
  const auto length_set = [](uint32_t v) {
    return !transform_word_unset(v) && v != length_inherit;
  };
  const auto fixed_set = [](uint32_t v) {
    return !transform_word_unset(v) && v != fixed_unset && v != fixed_inherit;
  };
  // Reads 16.16 fixed point, so 0x18000 gives 1.5; an unset or inherited word gives the fallback.
  const auto fixed = [&](int i, float fallback) {
    return fixed_set(word(i)) ? static_cast<float>(static_cast<int32_t>(word(i))) / fixed_one
                              : fallback;
  };
  if (length_set(word(0)) || length_set(word(1)) || length_set(word(2))) {
    const auto length = [&](int i, int32_t reference) {
      // The reference for the third component is 0, since there is no parent depth for a
      // percentage to refer to.
      return length_set(word(i)) ? static_cast<float>(resolve_coord(word(i), reference)) : 0.0f;
    };
    matrix_translate(m, length(0, w), length(1, h), -length(2, 0));
  }
  if (fixed_set(word(3)) || fixed_set(word(4)) || fixed_set(word(5)) || fixed_set(word(6))) {
    matrix_rotate(m, fixed(3, 0), fixed(4, 0), fixed(5, 0), fixed(6, 0));
  }
  if (fixed_set(word(7)) || fixed_set(word(8)) || fixed_set(word(9))) {
    // An unset x factor is 1, and unset y and z factors follow x, so setting x alone scales
    // evenly.
    const float sx = fixed(7, 1.0f);
    matrix_scale(m, sx, fixed(8, sx), fixed(9, sx));
  }
}

// The matrix takes points of this frame to the frame below it, while the bounds are held in this
// frame's own coordinates until it is closed.
struct Frame {
  float m[16];
  float bounds[4];  // x0, y0, x1, y1
};

// Minimum above maximum means empty. The first point added replaces both ends, and callers detect
// an empty axis by comparing them.
void reset_bounds(Frame* f) {
  f->bounds[0] = f->bounds[1] = 2147483648.0f;
  f->bounds[2] = f->bounds[3] = -2147483648.0f;
}

// Without y only the horizontal range grows, so the vertical range stays empty if no other box in
// the frame supplies one.
void extend(Frame* f, float x, float y, bool with_y) {
  f->bounds[0] = std::min(f->bounds[0], x);
  f->bounds[2] = std::max(f->bounds[2], x);
  if (!with_y) return;
  f->bounds[1] = std::min(f->bounds[1], y);
  f->bounds[3] = std::max(f->bounds[3], y);
}

// Treats the point as lying at depth 0 and keeps only the transformed x and y.
void point(const float* m, float x, float y, float* out_x, float* out_y) {
  const float p[4] = {x, y, 0, 1};
  float q[4];
  matrix_transform_point(q, m, p);
  *out_x = q[0];
  *out_y = q[1];
}

// The corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1). The bounds functions rely on entries 0
// and 4, and 1 and 5, belonging to opposite corners.
void corners(const float* m, float x0, float y0, float x1, float y1, float* quad) {
  point(m, x0, y0, &quad[0], &quad[1]);
  point(m, x1, y0, &quad[2], &quad[3]);
  point(m, x1, y1, &quad[4], &quad[5]);
  point(m, x0, y1, &quad[6], &quad[7]);
}

// The walk's state over a group's frame stack: the pen, the size children are laid out in.
struct Walk {
  std::array<Frame, max_frames> frames{};
  int depth = 0;  // the current frame's index
  // Open groups: where their subtree ends and whether they pushed a frame.
  struct Open {
    ElementOffset end;
    bool pushed;
    int32_t pen_x, pen_y;  // not used by a pushed group (its pen comes out of its frame)
  };
  std::array<Open, 64> groups{};
  int open = 0;
  // Where relative coordinates start, in the current frame's coordinates.
  int32_t pen_x = 0, pen_y = 0;
  int32_t width = 0, height = 0;

  Frame& current() { return frames[static_cast<size_t>(depth)]; }

  // Closes the groups that end at or before `at`.
  void leave_until(ElementOffset at, bool extend_bounds) {
    // The innermost group is on top of the stack, so several groups ending at the same offset
    // close one after another, from the inside out.
    while (open > 0 && groups[static_cast<size_t>(open - 1)].end <= at) {
      const Open g = groups[static_cast<size_t>(--open)];
      if (!g.pushed) continue;
      // The reference stays usable after depth drops, because the frame's storage is not
      // overwritten until another group is pushed.
      const Frame& popped = frames[static_cast<size_t>(depth--)];
      float x = 0, y = 0;
      // The pen is carried out through the group's matrix: (10, 0) inside a group moved by (100,
      // 20) becomes (110, 20) outside.
      point(popped.m, static_cast<float>(pen_x), static_cast<float>(pen_y), &x, &y);
      pen_x = static_cast<int32_t>(x);
      pen_y = static_cast<int32_t>(y);
      if (extend_bounds && popped.bounds[0] <= popped.bounds[2]) {
        float q[8];
        // If the group held only text without a y, zero stands in for the corners' y and only x is
        // passed on.
        const bool with_y = popped.bounds[1] <= popped.bounds[3];
        const float y0 = with_y ? popped.bounds[1] : 0;
        const float y1 = with_y ? popped.bounds[3] : 0;
        corners(popped.m, popped.bounds[0], y0, popped.bounds[2], y1, q);
        // All four corners are needed, since after a rotation any of them may be the outermost.
        for (int i = 0; i < 4; ++i) extend(&current(), q[2 * i], q[2 * i + 1], with_y);
      }
    }
  }

  // Enters a group: its own frame, or (inside the limit's last frame) the current one.
  bool push_group(const uint8_t* r, ElementOffset end, bool reuse_at_limit) {
    // Refuses more than 64 open groups; both callers then step over the group's subtree.
    if (open == static_cast<int>(groups.size())) return false;
    bool pushed = true;
    // At the last frame the caller decides: either the group is refused, or its transform goes
    // into the current matrix and closing it pops no frame.
    if (depth + 1 >= max_frames) {
      if (!reuse_at_limit) return false;
      pushed = false;
      group_transform(r, width, height, current().m);
    } else {
      Frame& f = frames[static_cast<size_t>(++depth)];
      matrix_identity(f.m);
      reset_bounds(&f);
      group_transform(r, width, height, f.m);
    }
    groups[static_cast<size_t>(open++)] = {end, pushed, pen_x, pen_y};
    // Children start with the pen at the group's own origin. The layout size is unchanged, as a
    // group has no size.
    pen_x = pen_y = 0;
    return true;
  }

  // The pen after an element drawn in the flow.
  void move_pen(const Box& b) {
    // Left-to-right text anchored at its end leaves the pen at its left edge, other elements at
    // their right edge.
    pen_x = static_cast<int32_t>(b.anchored_end ? b.x0 : b.x1);
    pen_y = static_cast<int32_t>(b.y1);
  }
};

// Works on store offsets alone: a subtree occupies one continuous range, and the outer record does
// not contain itself.
bool contains(ElementOffset outer, const uint8_t* record, ElementOffset inner) {
  return inner > outer && inner < outer + load_u32(record + at_total);
}

ElementOffset step_over(const uint8_t* r) {
  // Takes the larger of the two lengths, so the walk gets past at least the record's header.
  return std::max<ElementOffset>(load_u32(r + at_total), load_u16(r + at_length));
}

// Whether the element (or an ancestor, through "inherit") says display "none".
bool hidden(svgml* view, ElementOffset at) {
  bool inheriting = true;
  while (at != no_element && inheriting) {
    const uint8_t* r = checked_record(view, at);
    if (r == nullptr) return false;
    inheriting = false;
    // Only "inherit", or a record without presentation fields, passes the question to the parent;
    // any other display value ends the search as visible.
    if (presented(r)) {
      const uint8_t k = r[at_display];
      if (k == keyword_none) return true;
      inheriting = k == keyword_inherit;
    } else {
      inheriting = true;
    }
    const ElementOffset up = load_u32(r + at_parent);
    // A parent offset that is not smaller ends the climb, so bad links cannot loop.
    if (up >= at) break;
    at = up;
  }
  return false;
}

// Rounds to the nearest integer, with halves away from zero.
int rounded(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Null outputs are skipped, and on failure no output is written.
int element_box(svgml* view, ElementOffset element, int32_t pen_x, int32_t pen_y,
                int32_t parent_width, int32_t parent_height, float* out_x0, float* out_y0,
                float* out_x1, float* out_y1) {
  Box box;
  if (view == nullptr || !box_of(view, element, pen_x, pen_y, parent_width, parent_height, &box)) {
    return invalid;
  }
  if (out_x0 != nullptr) *out_x0 = box.x0;
  if (out_y0 != nullptr) *out_y0 = box.y0;
  if (out_x1 != nullptr) *out_x1 = box.x1;
  if (out_y1 != nullptr) *out_y1 = box.y1;
  return 0;
}

int element_size(svgml* view, ElementOffset element, int32_t* out_width, int32_t* out_height) {
  std::array<ElementOffset, 256> chain{};
  int count = 0;
  if (view == nullptr || view->mem == nullptr || !chain_of(view, element, &chain, &count)) {
    return glue_error(invalid);
  }
  const uint8_t* own = checked_record(view, element);
  const Slots s = slots_of(own, type_of(own));
  const auto absolute = [](PlixCoord v) {
    return v != kplix_coord_unset && v != length_inherit && !has_percent(v) && !relative(v);
  };
  // Absolute pixel sizes depend on no ancestor, so the chain need not be resolved.
  if (has_own_size(type_of(own)) && absolute(s.w) && absolute(s.h)) {
    *out_width = length_pixels(s.w);
    *out_height = length_pixels(s.h);
    return 0;
  }
  double w = view->mem->width;
  double h = view->mem->height;
  // Goes from the root down, the element included, each level refining the size so far. With a
  // view 800 wide, an ancestor of 50% plus 10 pixels gives 410, and an element of 25% in it gives
  // 102.5, returned as 103. Doubles are carried so that rounding happens once, at the end.
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = checked_record(view, chain[static_cast<size_t>(i)]);
    const uint32_t type = type_of(r);
    // Kinds without a size of their own are skipped, so asking for a rectangle returns the size it
    // is laid out in.
    if (!has_own_size(type)) continue;
    const Slots level = slots_of(r, type);
    if (level.w != kplix_coord_unset && level.w != length_inherit) {
      w = length_percent(level.w) * w / 100 + length_pixels(level.w);
    }
    if (level.h != kplix_coord_unset && level.h != length_inherit) {
      h = length_percent(level.h) * h / 100 + length_pixels(level.h);
    }
  }
  *out_width = static_cast<int32_t>(std::lround(w));
  *out_height = static_cast<int32_t>(std::lround(h));
  return 0;
}

int get_element_size(svgml* view, ElementOffset element, int32_t* out_width,
                     int32_t* out_height) {
  if (view == nullptr || view->mem == nullptr || out_width == nullptr || out_height == nullptr) {
    return glue_error(invalid);
  }
  // No element stands for the whole view.
  if (element == no_element) {
    *out_width = view->mem->width;
    *out_height = view->mem->height;
    return 0;
  }
  return element_size(view, element, out_width, out_height);
}

int element_quad(svgml* view, ElementOffset ancestor, int32_t* out_ancestor_width,
                 int32_t* out_ancestor_height, ElementOffset element, int32_t quad_length,
                 float* out_quad) {
  if (view == nullptr || view->mem == nullptr || out_quad == nullptr || quad_length != 8 ||
      element == no_element) {
    return glue_error(invalid);
  }
  // Zeroed before the walk, because groups, links and elements that are not met return success
  // without writing a quad.
  std::fill(out_quad, out_quad + 8, 0.0f);
  Walk walk;
  matrix_identity(walk.current().m);
  reset_bounds(&walk.current());
  ElementOffset at = view->first;
  ElementOffset end = view->end;
  if (ancestor == no_element) {
    walk.width = view->mem->width;
    walk.height = view->mem->height;
  } else {
    const uint8_t* r = checked_record(view, ancestor);
    if (r == nullptr) return glue_error(invalid);
    // The ancestor's size becomes the layout size, and the walk starts at its first child, so the
    // quad comes out in the ancestor's own coordinates.
    if (const int status = element_size(view, ancestor, &walk.width, &walk.height); status != 0) {
      return status;
    }
    at = ancestor + load_u16(r + at_length);
    end = ancestor + load_u32(r + at_total);
  }
  if (out_ancestor_width != nullptr) *out_ancestor_width = walk.width;
  if (out_ancestor_height != nullptr) *out_ancestor_height = walk.height;

  while (at < end) {
    // Only the pen has to come out of closed groups here; their bounds are not needed.
    walk.leave_until(at, false);
    const uint8_t* r = checked_record(view, at);
    if (r == nullptr) return glue_error(invalid);
    const uint32_t type = type_of(r);
    // Decides between entering a record that holds the target and passing one that merely moves
    // the pen before it.
    const bool inside = contains(at, r, element);
    if (at == element) {
      if (type == t_g || type == t_a || type == t_link) return 0;
      Box b;
      if (!box_of(view, at, walk.pen_x, walk.pen_y, walk.width, walk.height, &b)) {
        return glue_error(invalid);
      }
      corners(walk.current().m, b.x0, b.y0, b.x1, b.y1, out_quad);
      return 0;
    }
    // Offsets grow in document order, so the target was either skipped with a subtree or is not
    // under this ancestor; the quad stays zero.
    if (at > element) break;
    // These have no box and no coordinates of their own, so the walk goes on to their children
    // with frame and pen unchanged.
    if (type == t_a || type == t_link) {
      at += load_u16(r + at_length);
      continue;
    }
    if (type == t_style || (!presented(r) && type != t_section)) {
      at += step_over(r);
      continue;
    }
    if (type == t_g) {
      // A group around the target is not left before the target is reached, so its transform goes
      // straight into the current matrix and uses no frame. Any other group is walked in a frame
      // of its own, only to learn where it leaves the pen.
      if (inside) {
        group_transform(r, walk.width, walk.height, walk.current().m);
        walk.pen_x = walk.pen_y = 0;
      } else if (!walk.push_group(r, at + load_u32(r + at_total), true)) {
        at += step_over(r);
        continue;
      }
      at += load_u16(r + at_length);
      continue;
    }
    Box b;
    if (!box_of(view, at, walk.pen_x, walk.pen_y, walk.width, walk.height, &b)) {
      return glue_error(invalid);
    }
    // Around the target, a container moves the origin to its corner, sets the layout size and
    // restarts the pen. Beside the target it counts as one box: the pen moves to its far corner
    // and its children are not visited.
    if (lays_out(type)) {
      if (inside) {
        matrix_translate(walk.current().m, b.x0, b.y0, 0);
        walk.width = static_cast<int32_t>(b.x1 - b.x0);
        walk.height = static_cast<int32_t>(b.y1 - b.y0);
        walk.pen_x = walk.pen_y = 0;
        at += load_u16(r + at_length);
      } else {
        walk.pen_x = static_cast<int32_t>(b.x1);
        walk.pen_y = static_cast<int32_t>(b.y1);
        at += step_over(r);
      }
      continue;
    }
    walk.move_pen(b);
    // Other kinds give their children no coordinates of their own, so on entering one the matrix
    // and layout size stay as they are.
    at += inside ? load_u16(r + at_length) : step_over(r);
  }
  return 0;
}

int element_bounds_in(svgml* view, ElementOffset ancestor, int32_t* out_ancestor_width,
                      int32_t* out_ancestor_height, ElementOffset element, int32_t* out_x,
                      int32_t* out_y, int32_t* out_width, int32_t* out_height) {
  float q[8];
  if (const int status = element_quad(view, ancestor, out_ancestor_width, out_ancestor_height,
                                      element, 8, q);
      status != 0) {
    return status;
  }
  // Position is the quad's first corner and size the distance to the opposite one on each axis:
  // corners (10, 20) and (110, 70) give 10, 20, 100 and 50.
  if (out_x != nullptr) *out_x = rounded(q[0]);
  if (out_y != nullptr) *out_y = rounded(q[1]);
  if (out_width != nullptr) *out_width = rounded(std::fabs(q[4] - q[0]));
  if (out_height != nullptr) *out_height = rounded(std::fabs(q[5] - q[1]));
  return 0;
}

int element_bounds(svgml* view, ElementOffset element, int32_t* out_x, int32_t* out_y,
                   int32_t* out_width, int32_t* out_height) {
  if (view == nullptr || view->mem == nullptr || element == no_element) {
    return glue_error(invalid);
  }
  // The first element of the store stands for the view itself, at the origin and with the view's
  // size, so no walk is needed.
  if (element == view->first) {
    if (out_x != nullptr) *out_x = 0;
    if (out_y != nullptr) *out_y = 0;
    if (out_width != nullptr) *out_width = view->mem->width;
    if (out_height != nullptr) *out_height = view->mem->height;
    return 0;
  }
  return element_bounds_in(view, no_element, nullptr, nullptr, element, out_x, out_y,
                           out_width, out_height);
}

int element_extent(svgml* view, ElementOffset element, int32_t* out_width, int32_t* out_height) {
  return element_bounds(view, element, nullptr, nullptr, out_width, out_height);
}

// Joins the boxes of the descendants, in the element's own coordinates; the element's own box is
// not included. The given width and height are the layout size for its children, and either may be
// undetermined.
int subtree_quad(svgml* view, ElementOffset element, int32_t width, int32_t height,
                 float* out_quad, int32_t kind_count, const uint32_t* kinds) {
  if (view == nullptr || view->mem == nullptr || out_quad == nullptr || element == no_element ||
      (kind_count > 0 && kinds == nullptr)) {
    return glue_error(invalid);
  }
  std::fill(out_quad, out_quad + 8, 0.0f);
  const uint8_t* top = checked_record(view, element);
  if (top == nullptr) return invalid;
  // A hidden element succeeds with a zero quad.
  if (hidden(view, element)) return 0;
  const auto listed = [&](uint32_t type) {
    // A count of 0 or less accepts every kind.
    return kind_count <= 0 || std::find(kinds, kinds + kind_count, type) != kinds + kind_count;
  };
  Walk walk;
  matrix_identity(walk.current().m);
  reset_bounds(&walk.current());
  walk.width = width;
  walk.height = height;
  ElementOffset at = element + load_u16(top + at_length);
  const ElementOffset end = element + load_u32(top + at_total);
  while (at < end) {
    walk.leave_until(at, true);
    const uint8_t* r = checked_record(view, at);
    if (r == nullptr) return invalid;
    const uint32_t type = type_of(r);
    const bool skip = type == t_style || (!presented(r) && type != t_section &&
                                          type != t_a && type != t_link);
    // The kind filter also applies to groups and links: an unlisted one is passed over with its
    // whole subtree, even if listed kinds lie inside. Looking at the record's own display byte is
    // enough, because hidden ancestors were stepped over earlier.
    if (skip || !listed(type) || (presented(r) && r[at_display] == keyword_none)) {
      at += step_over(r);
      continue;
    }
    if (type == t_a || type == t_link) {
      at += load_u16(r + at_length);
      continue;
    }
    if (type == t_g) {
      // Groups nested beyond the frame limit are stepped over and add nothing to the bounds.
      if (!walk.push_group(r, at + load_u32(r + at_total), false)) {
        at += step_over(r);
        continue;
      }
      at += load_u16(r + at_length);
      continue;
    }
    Box b;
    if (!box_of(view, at, walk.pen_x, walk.pen_y, walk.width, walk.height, &b)) return invalid;
    // Two opposite corners suffice, as the box is upright in its own frame. Adding both also copes
    // with a line whose end lies left of or above its start.
    extend(&walk.current(), b.x0, b.y0, !b.without_y);
    extend(&walk.current(), b.x1, b.y1, !b.without_y);
    walk.move_pen(b);
    // A container counts through its own box, so its children are not visited even when they reach
    // beyond it.
    at += step_over(r);
  }
  // Closes every group still open, so that their bounds reach the base frame. This relies on
  // no_element comparing at least as large as any subtree end.
  walk.leave_until(no_element, true);
  const Frame& outer = walk.frames[0];
  // Nothing was drawn, so the quad stays zero.
  if (outer.bounds[0] > outer.bounds[2]) return 0;
  // When every box was text without a y, the horizontal range is still reported, with a height of
  // 0.
  const bool with_y = outer.bounds[1] <= outer.bounds[3];
  const float y0 = with_y ? outer.bounds[1] : 0;
  const float y1 = with_y ? outer.bounds[3] : 0;
  const float q[8] = {outer.bounds[0], y0, outer.bounds[2], y0,
                      outer.bounds[2], y1, outer.bounds[0], y1};
  std::memcpy(out_quad, q, sizeof q);
  return 0;
}

int get_subtree_bounds(svgml* view, ElementOffset element, int32_t* out_x, int32_t* out_y,
                       int32_t* out_width, int32_t* out_height, uint32_t flags,
                       const uint32_t* kinds, int32_t kind_count) {
  int32_t w = 0, h = 0;
  if (const int status = element_size(view, element, &w, &h); status != 0) return status;
  // Bits 1 and 2 of the flags leave the width or the height undetermined, so that percentages do
  // not stretch the result to the element's current size.
  if ((flags & 1) != 0) w = kplix_undetermined;
  if ((flags & 2) != 0) h = kplix_undetermined;
  float q[8];
  if (const int status = subtree_quad(view, element, w, h, q, kind_count, kinds); status != 0) {
    return glue_error(status);
  }
  if (out_x != nullptr) *out_x = rounded(q[0]);
  if (out_y != nullptr) *out_y = rounded(q[1]);
  if (out_width != nullptr) *out_width = rounded(std::fabs(q[4] - q[0]));
  if (out_height != nullptr) *out_height = rounded(std::fabs(q[5] - q[1]));
  return 0;
}

int get_widget_bounds(svgml* view, ElementOffset element, int32_t* out_x, int32_t* out_y,
                      int32_t* out_width, int32_t* out_height) {
  return element_bounds(view, element, out_x, out_y, out_width, out_height);
}

int get_widget_size(svgml* view, ElementOffset element, int32_t* out_width,
                    int32_t* out_height) {
  return get_element_size(view, element, out_width, out_height);
}

int get_widget_content_size(svgml* view, ElementOffset element, int32_t* out_width,
                            int32_t* out_height) {
  // Groups are not listed, so whatever lies inside one is left out; t_a is listed, and the walk
  // enters it.
  static constexpr uint32_t content[] = {t_use, t_svg, t_a};
  return get_subtree_bounds(view, element, nullptr, nullptr, out_width, out_height, 0, content,
                            3);
}

int measure_text_element(svgml* view, ElementOffset element, int32_t* out_width,
                         int32_t* out_advance, int32_t* out_height, int32_t* out_font_size,
                         int32_t* out_bytes) {
  // Every output is cleared before the first check, which lets box_of ignore the status and still
  // read zeros.
  for (int32_t* out : {out_width, out_advance, out_height, out_font_size, out_bytes}) {
    if (out != nullptr) *out = 0;
  }
  uint8_t* r = view != nullptr ? checked_record(view, element) : nullptr;
  if (r == nullptr || type_of(r) != t_text) return invalid;
  const int32_t length = load_u16(r + at_text_length);
  if (length <= 0) return 0;
  const auto fit_width = static_cast<int16_t>(load_u16(r + at_text_fit_width));
  const auto fit_advance = static_cast<int16_t>(load_u16(r + at_text_fit_advance));
  // The stored fit holds only a width and an advance, so it serves callers that ask for nothing
  // else. Both values must be set, and they are only read here.
  if (fit_width != text_fit_unset && fit_advance != text_fit_unset && out_height == nullptr &&
      out_font_size == nullptr && out_bytes == nullptr) {
    if (out_width != nullptr) *out_width = fit_width;
    if (out_advance != nullptr) *out_advance = fit_advance;
    return 0;
  }
  const ElementOffset parent = get_element_parent(view, element);
  const Slots s = slots_of(r, t_text);
  int32_t parent_w = 0, parent_h = 0;
  // The parent's size is looked up only when a percentage needs it; otherwise the zeros are not
  // used for anything but pixel lengths.
  const bool needs_parent = (s.w != kplix_coord_unset && has_percent(s.w)) ||
                            (s.h != kplix_coord_unset && has_percent(s.h));
  if (needs_parent && get_element_size(view, parent, &parent_w, &parent_h) != 0) return invalid;
  // An unset width leaves room for 32767 pixels, and a negative one leaves none.
  const int32_t available =
      s.w == kplix_coord_unset ? unlimited_width : std::max(resolve_coord(s.w, parent_w), 0);

  const char* family = get_font_family(view, element);
  if (family == nullptr) return invalid;
  const int32_t size = get_font_size(view, element);
  int32_t min_size = get_min_font_size(view, element);
  int32_t step = get_font_step_size(view, element);
  // Two marker values stand for no setting: the minimum then equals the font size itself, and the
  // step becomes 0.
  if (min_size == 0x8000 || min_size == 0xC000) min_size = size;
  if (step == 0x8000 || step == 0xC000) step = 0;
  const auto flags = static_cast<uint32_t>(get_font_flags(view, element));
  const int32_t spacing = get_letter_spacing(view, element);
  const char* text = reinterpret_cast<const char*>(r + text_buffer_position(r));
  PlixDisplay* display = display_of(view);
  int32_t width = 0, advance = 0, fitted = size;
  static_cast<void>(fit_text_size(display, &width, &advance, &fitted, available, family, size,
                                  min_size, step, flags, spacing, 0, length, length, text));
  int32_t bytes = length;
  // Text still too wide after fitting is cut at the fitted size, and width, advance and byte count
  // then describe the cut text. Otherwise the count stays the full length.
  if (width > available) {
    const EllipsisFit cut = fit_ellipsis(graphics_of(view) != nullptr ? graphics_of(view)->font_state
                                                                       : nullptr,
                                         family, static_cast<uint16_t>(fitted), flags, spacing,
                                         r[at_text_overflow], available, 0, length, length, text);
    width = cut.width;
    advance = cut.advance_width;
    bytes = cut.bytes;
  }
  int32_t height = 0;
  if (s.h != kplix_coord_unset) {
    height = resolve_coord(s.h, parent_h);
  } else {
    int32_t descender = 0;
    // Uses the fitted font size, so shrunken text also reports a smaller line.
    static_cast<void>(text_line_box(view, element, fitted, &height, &descender));
  }
  // A height outside the 16-bit range is reported as 0, not clamped.
  if (height < INT16_MIN || height > INT16_MAX) height = 0;
  if (out_width != nullptr) *out_width = width;
  if (out_advance != nullptr) *out_advance = advance;
  if (out_height != nullptr) *out_height = height;
  if (out_font_size != nullptr) *out_font_size = fitted;
  if (out_bytes != nullptr) *out_bytes = bytes;
  return 0;
}

int measure_text_area(svgml* view, ElementOffset element, int32_t* out_width,
                      int32_t* out_height, int32_t* out_bytes, int32_t box_height, int16_t rows) {
  uint8_t* r = view != nullptr ? checked_record(view, element) : nullptr;
  if (r == nullptr || type_of(r) != t_textarea) return glue_error(invalid);
  const char* family = get_font_family(view, element);
  if (family == nullptr) return invalid;
  const int32_t size = get_font_size(view, element);
  const auto flags = static_cast<uint32_t>(get_font_flags(view, element));
  const int32_t spacing = get_letter_spacing(view, element);
  int32_t line_height = 0, ascender = 0, descender = 0;
  static_cast<void>(glue_font_metrics(graphics_of(view), family, static_cast<uint16_t>(size),
                                      flags, &line_height, &ascender, &descender));
  // The two marker values select the default baseline, the line height less the descender: 20 with
  // a descender of -4 gives 16.
  const auto own_baseline = static_cast<int16_t>(load_u16(r + at_baseline));
  const int32_t baseline = own_baseline != static_cast<int16_t>(0x8000) &&
                                   own_baseline != static_cast<int16_t>(0xC000)
                               ? own_baseline
                               : line_height - std::abs(descender);
  const int32_t increment_value = get_line_increment(view, element);
  // The markers are compared before the narrowing to 16 bits, which would turn them into negative
  // numbers that no longer match.
  const int32_t increment =
      increment_value == 0x8000 || increment_value == 0xC000 ? line_height
                                                             : static_cast<int16_t>(increment_value);
  int32_t w = 0, h = 0;
  if (get_element_size(view, element, &w, &h) != 0) return invalid;
  // A given box height replaces the element's own, so an area can be measured for a height it does
  // not have yet.
  if (box_height != kplix_undetermined) h = box_height;
  if (out_width != nullptr) *out_width = w;
  // The width alone needs no line breaking, so the more expensive fitting is skipped.
  if (out_height == nullptr && out_bytes == nullptr) return 0;
  const int32_t length = load_u16(r + at_text_length);
  const char* text = reinterpret_cast<const char*>(r + text_buffer_position(r));
  const PlixLineFitting lines =
      measure_text_lines(display_of(view), w, h, family, static_cast<int16_t>(size),
                         static_cast<uint16_t>(flags), static_cast<int16_t>(spacing),
                         r[at_text_overflow], baseline, std::abs(descender), increment, rows,
                         length, text);
  if (out_height != nullptr) *out_height = lines.height;
  if (out_bytes != nullptr) *out_bytes = lines.characters;
  return 0;
}
