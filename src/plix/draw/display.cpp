// The drawing context: its 16 states and the operations on them. Operations act on the state
// at the current depth; a push beyond the 16th counts the level without a state of its own
// (so its pop keeps the stack balanced), and meanwhile operations act on state 0.

#include "plix/draw/display.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"

namespace {

// Keeps a stack of draw states in step with the GL side. A push copies the parent's state and
// pushes a matrix; the operations then change the current state and the graphics object together,
// and a pop compares child with parent to undo render flags, winding and clip. Layout also flows
// upward: boxes and translations move the parent's pen, so a later relative sibling starts where
// the previous one ended. display_reset returns the stack to level 0, and the geometry and
// hit-test calls go through it before they set anything up on the GL side.
constexpr int32_t max_depth = static_cast<int32_t>(kplix_draw_states) - 1;
// Both tables hold the same six bits, which add up to meaningful_flags (0x3F), but in different
// orders: 32 goes on before 8 and 2, yet comes off after them. A new flag has to be added to both
// tables and to the mask.
constexpr uint32_t flag_order_on[] = {4, 16, 1, 32, 8, 2};
constexpr uint32_t flag_order_off[] = {4, 16, 1, 8, 2, 32};
constexpr uint32_t meaningful_flags = 0x3F;
// A whole-word value, not a set of bits: draw_enable_flags takes it as a request to switch every
// flag off, and draw_disable_flags refuses it.
constexpr uint32_t flags_none = 0xE000;

// Multiplies two 16.16 factors through 64 bits, since the raw product of even 1.0 and 1.0 is 2^32.
// The division truncates toward zero. Half times half: 32768 * 32768 / 65536 = 16384, a quarter.
int32_t product(int32_t a, int32_t b) {
  return static_cast<int32_t>((int64_t{a} * int64_t{b}) / 65536);
}

// Combines a state's 16.16 factor with a new one: unset keeps it, inherit squares it.
int32_t combine(int32_t state, int32_t value) {
  // The two reserved values have to be caught before the multiplication, which would treat them as
  // ordinary numbers. With a state of 32768 (a half), unset gives 32768 and inherit gives 16384.
  if (value == kplix_factor_unset) return state;
  if (value == kplix_factor_inherit) return product(state, state);
  return product(state, value);
}

bool special_keyword(uint8_t value) {
  return value == kplix_keyword_unset || value == kplix_keyword_inherit;
}

bool special_colour(uint32_t value) { return value == 0x80000000u || value == 0xC0000000u; }

// The cast to unsigned matters: as an int16_t, 0x8000 is -32768 and would never equal the positive
// constant it is compared with.
bool special_short(int16_t value) {
  return static_cast<uint16_t>(value) == 0x8000 || static_cast<uint16_t>(value) == 0xC000;
}

// Overwrites the whole state, the record of its render flags included, so flags that are on must
// be switched off on the GL side first, as display_reset does. Factors start at one because later
// values are multiplied into them.
void reset_state(PlixDisplay& d, PlixDrawState& s) {
  s = PlixDrawState{};
  s.box_width = d.width;
  s.box_height = d.height;
  s.box_depth = d.depth;
  s.scale_x = s.scale_y = s.scale_z = kplix_one;
  s.flags = kplix_state_covers_display;
  s.front_face = 1;
  s.display = kplix_display_inline;
  s.visibility = kplix_visibility_visible;
  s.target = -1;
  s.brightness = s.opacity = s.fill_opacity = kplix_one;
  s.fill = 0;
  s.font_family = "";
  s.font_size = 32;
  s.min_font_size = s.font_step = s.line_increment = static_cast<int16_t>(0x8000);
  s.no_clip = 1;
  // An unset left edge marks a state without a clip rectangle; draw_pop tests for it before it
  // restores a clip.
  s.clip_x0 = static_cast<int32_t>(kplix_coord_unset);
}

// The GL side of one render flag, without touching any state's record.
void apply_flag(PlixDisplay* display, uint32_t flag, bool on) {
  PlixGraphics* g = display->graphics;
  // These two flags have no GL side here; the callers still record them in render_flags, so they
  // are inherited and reported like the others.
  if (flag == 4 || flag == 16) return;
  if (on) {
    static_cast<void>(graphics_enable(g, flag));
  } else {
    static_cast<void>(graphics_disable(g, flag));
  }
  // The mask and surface mode bits follow their flags. While either is set, display_layer_drawn
  // lets every layer through.
  if (flag == kplix_flag_alpha_only) {
    display->mode = static_cast<uint8_t>(on ? display->mode | kplix_mode_mask
                                            : display->mode & ~kplix_mode_mask);
  }
  if (flag == kplix_flag_identity) {
    display->mode = static_cast<uint8_t>(on ? display->mode | kplix_mode_surface
                                            : display->mode & ~kplix_mode_surface);
  }
}

bool deep(const PlixDisplay* display) { return display->depth_index > max_depth; }

// Sets the pen of an axis to 0 unless its value is relative; the absolute coordinate.
int32_t place(int32_t& pen, PlixCoord value, int32_t reference) {
  // With the pen at 40, a relative 10 gives 50 and leaves the pen at 40; an absolute 10 gives 10
  // and clears the pen.
  if (!coord_relative(value)) pen = 0;
  return (coord_relative(value) ? pen : 0) + resolve_coord(value, reference);
}

}  // namespace

// ---- Values -----------------------------------------------------------------------------------

int32_t resolve_coord(PlixCoord value, int32_t reference) {
  // The low 16 bits are signed pixels and bits 16 to 27 a signed percentage of the reference; the
  // top four bits play no part here. 0x0032000A against 200 is 50 percent plus 10 pixels: 100 + 10
  // = 110.
  const int32_t pixels = static_cast<int16_t>(value & 0xFFFF);
  int32_t percent = static_cast<int32_t>((value >> 16) & 0xFFF);
  if (percent == 0) return pixels;
  // Extends the sign of the 12-bit percentage: 0xFCE is 4046, and 4046 - 4096 = -50.
  if (percent >= 0x800) percent -= 0x1000;
  return pixels + static_cast<int32_t>(int64_t{percent} * reference / 100);
}

// Turns an 8.8 factor into 16.16, so 256 becomes 65536, which is one. The reserved values are
// mapped first, which means that -128.0 and -64.0 cannot be expressed as plain factors.
int32_t widen_factor(int16_t factor) {
  if (factor == static_cast<int16_t>(0x8000)) return kplix_factor_unset;
  if (factor == static_cast<int16_t>(0xC000)) return kplix_factor_inherit;
  return int32_t{factor} * 256;
}

uint32_t resolve_paint_colour(PlixDisplay* display, uint8_t visibility, int16_t opacity,
                              uint32_t fill, int16_t fill_opacity) {
  if (display == nullptr) return 0;
  // In a hit test, each shape paints opaque white whatever its style, so hidden and fully
  // transparent shapes come out solid too.
  if ((display->mode & kplix_mode_hit_test) != 0) return 0xFFFFFFFFu;
  const PlixDrawState& s = display_state(display);
  if (special_keyword(visibility)) visibility = s.visibility;
  // Opacity multiplies with the state's, while fill opacity below replaces it. Each is raised to
  // at least 0 before they are multiplied, so two negative factors cannot make a visible alpha.
  const int32_t o = std::max(combine(s.opacity, widen_factor(opacity)), 0);
  if (special_colour(fill)) fill = s.fill;
  int32_t f = widen_factor(fill_opacity);
  if (f == kplix_factor_unset || f == kplix_factor_inherit) f = s.fill_opacity;
  f = std::max(f, 0);
  uint32_t alpha = 0;
  if (fill != kplix_colour_none && visibility != kplix_visibility_hidden) {
    if (o >= kplix_one && f >= kplix_one) {
      alpha = 255;
    } else {
      // Opacity 0x0080 widens to 32768; with a fill opacity of one, the alpha is 32768 * 255 /
      // 65536 = 127. The alpha bits of the fill itself are dropped in the return value.
      const int32_t a = product(std::min(o, kplix_one), std::min(f, kplix_one));
      alpha = static_cast<uint32_t>(int64_t{a} * 255 / 65536);
    }
  }
  return alpha << 24 | (fill & 0xFFFFFF);
}

uint16_t resolve_text_style(PlixDisplay* display, uint8_t weight, uint8_t decoration,
                            uint8_t writing_mode) {
  // Starts from the inherited style, so a keyword that matches none of the tests leaves its bits
  // as they were. Bold and light exclude each other: setting one clears the other, and regular
  // clears both.
  uint16_t style = display != nullptr ? display_state(display).text_style : 0;
  if (weight == kplix_weight_regular) style &= ~(kplix_style_bold | kplix_style_light);
  if (weight == kplix_weight_bold) style = (style | kplix_style_bold) & ~kplix_style_light;
  if (weight == kplix_weight_light) style = (style | kplix_style_light) & ~kplix_style_bold;
  if (decoration == kplix_keyword_none) style &= ~kplix_style_underline;
  if (decoration == kplix_decoration_underline) style |= kplix_style_underline;
  if (writing_mode == kplix_writing_lr) style &= ~kplix_style_rtl;
  if (writing_mode == kplix_writing_rl) style |= kplix_style_rtl;
  return style;
}

int32_t effective_brightness(PlixDisplay* display, int32_t brightness) {
  const int32_t state = display != nullptr ? display_state(display).brightness : kplix_one;
  // Only the result is clamped. The state keeps the raw product, as draw_set_style stores it.
  return std::clamp(combine(state, brightness), 0, kplix_one);
}

// ---- The display ------------------------------------------------------------------------------

PlixDisplay* create_display(PlixContext* context, int32_t width, int32_t height, int32_t depth,
                            int32_t offset_x, int32_t offset_y) {
  if (context_check(context) != 0) return nullptr;
  void* block = glue_calloc(context, kplix_pool_app_state, 1, sizeof(PlixDisplay));
  if (block == nullptr) return nullptr;
  auto* display = new (block) PlixDisplay{};
  display->context = context;
  display->width = width;
  display->height = height;
  display->depth = depth;
  display->offset_x = offset_x;
  display->offset_y = offset_y;
  // The graphics object is borrowed from the context, so it must exist before the display is made,
  // and destroy_display does not free it.
  display->graphics = static_cast<PlixGraphics*>(context_get_graphics(context));
  static_cast<void>(context_set_display(context, display));
  // The display is already registered with the context here, so the failure path has to unregister
  // it before the block is destroyed and freed.
  if (display->graphics == nullptr || display_reset(display) != 0) {
    static_cast<void>(context_set_display(context, nullptr));
    display->~PlixDisplay();
    static_cast<void>(glue_free(context, block));
    glue_error(kplix_invalid);
    return nullptr;
  }
  return display;
}

int destroy_display(PlixDisplay* display) {
  if (display == nullptr) return glue_error(kplix_invalid);
  static_cast<void>(display_reset(display));
  // Read before the destructor runs, because the context is still needed to free the block. Its
  // display pointer is cleared only if it refers to this display, so another one registered since
  // then stays in place.
  PlixContext* context = display->context;
  if (context_get_display(context) == display) {
    static_cast<void>(context_set_display(context, nullptr));
  }
  display->~PlixDisplay();
  static_cast<void>(glue_free(context, display));
  return 0;
}

PlixDrawState& display_state(PlixDisplay* display) {
  return display->states[deep(display) ? 0 : display->depth_index];
}

int display_reset(PlixDisplay* display) {
  if (display == nullptr || display->graphics == nullptr) return glue_error(kplix_invalid);
  // Unwind whatever a frame left: the levels with a state of their own, then every flag that
  // is still switched on.
  const int32_t levels = std::min(display->depth_index, max_depth);
  // Each level drops just what it added to its parent: a flag inherited through levels 1 to 3 is
  // switched off once, at level 1. The matrix pops pair with the pushes that had a state; at depth
  // 18 that is 15 pops, since the deeper levels pushed no matrix.
  for (int32_t level = levels; level > 0; --level) {
    const uint32_t on = display->states[level].render_flags & ~display->states[level - 1].render_flags;
    for (uint32_t flag : flag_order_off) {
      if ((on & flag) != 0) apply_flag(display, flag, false);
    }
    static_cast<void>(graphics_pop_matrix(display->graphics));
  }
  for (uint32_t flag : flag_order_off) {
    if ((display->states[0].render_flags & flag) != 0) apply_flag(display, flag, false);
  }
  // Between frames the model-view stack stands at an identity bottom.
  display->graphics->modelview_depth = 0;
  float identity[16] = {};
  identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
  static_cast<void>(graphics_load_matrix(display->graphics, identity));
  display->depth_index = 0;
  reset_state(*display, display->states[0]);
  static_cast<void>(graphics_set_front_face(display->graphics, 1));
  // Unset width and height stand for no clip, as in draw_pop when no level has one. The hit-test
  // mode bit and the layer pass are left as they are.
  return graphics_set_clip(display->graphics, 0, 0, static_cast<int32_t>(kplix_coord_unset),
                           static_cast<int32_t>(kplix_coord_unset));
}

int display_set_geometry(PlixDisplay* display, int32_t width, int32_t height, int32_t depth,
                         int32_t offset_x, int32_t offset_y) {
  if (display == nullptr) return glue_error(kplix_invalid);
  const auto keep = [](int32_t value, int32_t old) {
    return static_cast<uint32_t>(value) == kplix_coord_unset ? old : value;
  };
  display->width = keep(width, display->width);
  display->height = keep(height, display->height);
  display->depth = keep(depth, display->depth);
  display->offset_x = keep(offset_x, display->offset_x);
  display->offset_y = keep(offset_y, display->offset_y);
  // The reset comes after the new sizes are stored, because state 0 takes its box from them. It
  // also drops every pushed level, so the geometry must not change in the middle of a frame.
  if (display_reset(display) != 0) return kplix_invalid;
  if (graphics_set_projection(display->graphics, display->width, display->height, display->depth,
                              display->offset_x, display->offset_y) != 0) {
    return glue_error(kplix_invalid);
  }
  return 0;
}

bool display_layer_drawn(PlixDisplay* display, int16_t layer) {
  if ((display->mode & (kplix_mode_surface | kplix_mode_mask)) != 0) return true;
  const int32_t own = static_cast<uint16_t>(layer) == 0x8000 ? 0 : layer;
  const auto total = static_cast<int16_t>(own + display_state(display).layer_offset);
  // A layer of 2 in a state with offset 1 is drawn only in pass 3. Negative totals have no pass of
  // their own and are drawn in pass 0.
  return total == display->layer_pass || (total < 0 && display->layer_pass == 0);
}

int display_box_culled(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h) {
  if (display == nullptr) return 1;
  const PlixDrawState& s = display_state(display);
  // Resolves the position as draw_set_box does, but leaves the pens alone, so asking does not
  // disturb the layout.
  const int32_t ax = (coord_relative(x) ? s.pen_x : 0) + resolve_coord(x, s.box_width);
  const int32_t ay = (coord_relative(y) ? s.pen_y : 0) + resolve_coord(y, s.box_height);
  const int32_t aw = std::max(resolve_coord(w, s.box_width), 0);
  const int32_t ah = std::max(resolve_coord(h, s.box_height), 0);
  if ((s.flags & kplix_state_clip_valid) != 0) {
    // Edges that only touch do not overlap: with a clip from 0 to 100, a box starting at 100 is
    // culled.
    const bool overlap =
        ay < s.clip_y1 && s.clip_y0 < ay + ah && ax < s.clip_x1 && s.clip_x0 < ax + aw;
    if (!overlap) return 1;
  }
  return graphics_box_offscreen(display->graphics, ax, ay, aw, ah);
}

int display_begin_hit_test(PlixDisplay* display, int32_t x, int32_t y) {
  if (display == nullptr || display_reset(display) != 0) return glue_error(kplix_invalid);
  display->mode |= kplix_mode_hit_test;
  return graphics_begin_hit_test(display->graphics, x, y);
}

int display_end_hit_test(PlixDisplay* display) {
  if (display == nullptr) return glue_error(kplix_invalid);
  // Cleared before the GL call, so the display leaves hit-test mode even when that call fails.
  display->mode &= static_cast<uint8_t>(~kplix_mode_hit_test);
  if (graphics_end_hit_test(display->graphics) != 0) return glue_error(kplix_invalid);
  return 0;
}

ElementOffset display_get_hit(PlixDisplay* display, int32_t index, ElementOffset fallback) {
  if (display == nullptr) return fallback;
  const PlixGraphics* g = display->graphics;
  if (g->hit_count < 0) {
    glue_error(kplix_invalid);
    return fallback;
  }
  if (index < 0 || index >= g->hit_count) return fallback;
  // Reads the list from its end: with three hits, index 0 gives entry 2 and index 2 gives entry 0.
  // A negative count is an error, while an index out of range just gives the fallback.
  const ElementOffset hit = g->hits[static_cast<size_t>(g->hit_count - 1 - index)];
  return hit != 0 ? hit : fallback;
}

void display_release_surface_ref(PlixDisplay* display, int32_t id) {
  if (display == nullptr || display->graphics == nullptr || id < 0) return;
  PlixSurfaceSlot& slot = display->graphics->surfaces[static_cast<size_t>(id) & 7];
  // Ids share eight slots by their low three bits, so 3 and 11 both land in slot 3. The id
  // comparison keeps a stale id from releasing the surface that now holds the slot.
  if (slot.id == id && slot.references > 0) --slot.references;
}

// ---- States -----------------------------------------------------------------------------------

int draw_push(PlixDisplay* display) {
  if (display == nullptr) return glue_error(kplix_invalid);
  // The count rises before the depth check, so a push refused for depth must still be matched by a
  // pop.
  ++display->depth_index;
  if (deep(display)) return glue_error(kplix_invalid);
  PlixDrawState& s = display->states[display->depth_index];
  s = display->states[display->depth_index - 1];
  // Drops the translated and clip-applied marks, so that draw_pop undoes only what this level did.
  // The scale restarts at one for the same reason: it holds this level's own scale, not the
  // accumulated one.
  s.flags &= kplix_state_clip_valid | kplix_state_covers_display;
  s.scale_x = s.scale_y = s.scale_z = kplix_one;
  s.no_clip = 1;
  if (graphics_push_matrix(display->graphics) != 0) return kplix_invalid;
  return 0;
}

int draw_pop(PlixDisplay* display) {
  if (display == nullptr || display->depth_index < 1) return glue_error(kplix_invalid);
  if (deep(display)) {
    // A level that a failed push counted has no state: only the count drops.
    --display->depth_index;
    return 0;
  }
  const PlixDrawState& s = display->states[display->depth_index];
  PlixDrawState& p = display->states[display->depth_index - 1];
  // Carries the child's pen back in the parent's units: a pen of 30 under a scale of 2 adds 60.
  // Without a translation nothing is added, as draw_set_box has already moved the parent's pen
  // itself.
  if ((s.flags & kplix_state_translated) != 0) {
    p.pen_x += product(s.pen_x, s.scale_x);
    p.pen_y += product(s.pen_y, s.scale_y);
    p.pen_z += product(s.pen_z, s.scale_z);
  }
  // Only the differences reach GL. With child flags 3 and parent flags 6, flag 1 goes off and flag
  // 4 comes on.
  const uint32_t off = s.render_flags & ~p.render_flags & meaningful_flags;
  const uint32_t on = p.render_flags & ~s.render_flags & meaningful_flags;
  for (uint32_t flag : flag_order_off) {
    if ((off & flag) != 0) apply_flag(display, flag, false);
  }
  const uint8_t s_face = s.front_face;
  const bool clip_applied = (s.flags & kplix_state_clip_applied) != 0;
  --display->depth_index;
  for (uint32_t flag : flag_order_on) {
    if ((on & flag) != 0) apply_flag(display, flag, true);
  }
  PlixGraphics* g = display->graphics;
  if (s_face != p.front_face) static_cast<void>(graphics_set_front_face(g, p.front_face));
  int status = 0;
  if (clip_applied) {
    const PlixDrawState* clip = nullptr;
    // Finds the nearest remaining level that set a GL clip; levels that merely inherited one do
    // not carry the mark.
    for (int32_t level = display->depth_index; level >= 0; --level) {
      if ((display->states[level].flags & kplix_state_clip_applied) != 0) {
        clip = &display->states[level];
        break;
      }
    }
    if (clip != nullptr && static_cast<uint32_t>(clip->clip_x0) != kplix_coord_unset) {
      // The rectangle is in the coordinates of the level that set it, so that level's saved matrix
      // has to be loaded first. This overwrites the current matrix, which is harmless only because
      // graphics_pop_matrix discards it afterwards.
      if (graphics_load_matrix(g, clip->clip_matrix) != 0 ||
          graphics_set_clip(g, clip->clip_x0, clip->clip_y0, clip->clip_x1 - clip->clip_x0,
                            clip->clip_y1 - clip->clip_y0) != 0) {
        status = kplix_invalid;
      }
    } else if (graphics_set_clip(g, 0, 0, static_cast<int32_t>(kplix_coord_unset),
                                 static_cast<int32_t>(kplix_coord_unset)) != 0) {
      status = kplix_invalid;
    }
  }
  if (graphics_pop_matrix(g) != 0) status = kplix_invalid;
  return status == 0 ? 0 : glue_error(status);
}

int draw_set_box(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h,
                 uint8_t no_clip) {
  if (display == nullptr) return glue_error(kplix_invalid);
  PlixDrawState& s = display_state(display);
  // Percentages refer to the box inherited from the parent, so position and size must be resolved
  // before box_width and box_height are replaced.
  const int32_t ax = place(s.pen_x, x, s.box_width);
  const int32_t ay = place(s.pen_y, y, s.box_height);
  if (graphics_translate(display->graphics, ax, ay, 0) != 0) return glue_error(kplix_invalid);
  const int32_t aw =
      std::max(w == kplix_coord_unset ? s.box_width : resolve_coord(w, s.box_width), 0);
  const int32_t ah =
      std::max(h == kplix_coord_unset ? s.box_height : resolve_coord(h, s.box_height), 0);
  s.box_width = aw;
  s.box_height = ah;
  const int32_t level = deep(display) ? 0 : display->depth_index;
  if (level == 0) {
    if (no_clip != 0) {
      s.no_clip = 1;
      return 0;
    }
    s.no_clip = 0;
    s.clip_x0 = 0;
    s.clip_y0 = 0;
    s.clip_x1 = aw;
    s.clip_y1 = ah;
  } else {
    PlixDrawState& p = display->states[level - 1];
    if (s.display != kplix_keyword_none) {
      // Leaves the parent's pen at the far corner: a box at 10 with width 50 puts it at 60, where
      // a relative sibling continues. A box that is not displayed takes no room.
      p.pen_x = ax + aw;
      p.pen_y = ay + ah;
    }
    const bool parent_valid = (p.flags & kplix_state_clip_valid) != 0;
    if (no_clip != 0) {
      s.no_clip = 1;
      if (parent_valid) {
        // The GL clip stays untouched, but the parent's rectangle is moved into the new
        // coordinates for culling: 0 to 100 seen from a box at 30 becomes -30 to 70.
        s.clip_x0 = p.clip_x0 - ax;
        s.clip_y0 = p.clip_y0 - ay;
        s.clip_x1 = p.clip_x1 - ax;
        s.clip_y1 = p.clip_y1 - ay;
      }
      return 0;
    }
    s.no_clip = 0;
    s.clip_x0 = 0;
    s.clip_y0 = 0;
    s.clip_x1 = aw;
    s.clip_y1 = ah;
    if (parent_valid) {
      // Intersects the parent's clip with the new box. For a parent clip of 0 to 100 and a box at
      // 80 with width 50, the right edge is min(20, 50) = 20. For a box at 120 it would be -20,
      // and the outer max turns that into an empty clip instead of a negative width.
      s.clip_x0 = std::max(p.clip_x0 - ax, 0);
      s.clip_y0 = std::max(p.clip_y0 - ay, 0);
      s.clip_x1 = std::max(std::min(p.clip_x1 - ax, aw), s.clip_x0);
      s.clip_y1 = std::max(std::min(p.clip_y1 - ay, ah), s.clip_y0);
    }
  }
  s.flags |= kplix_state_clip_valid;
  // A clip that still spans the whole display needs no GL call, and without the applied mark
  // draw_pop has nothing to restore. Once a level loses the covering flag, its children inherit
  // that loss and set their own clips.
  if ((s.flags & kplix_state_covers_display) != 0 && s.clip_x0 <= 0 && s.clip_y0 <= 0 &&
      s.clip_x1 >= display->width && s.clip_y1 >= display->height) {
    return 0;
  }
  s.flags &= static_cast<uint8_t>(~kplix_state_covers_display);
  s.flags |= kplix_state_clip_applied;
  if (graphics_set_clip(display->graphics, s.clip_x0, s.clip_y0, s.clip_x1 - s.clip_x0,
                        s.clip_y1 - s.clip_y0) != 0 ||
      graphics_save_matrix(display->graphics, s.clip_matrix) != 0) {
    return glue_error(kplix_invalid);
  }
  return 0;
}

int draw_set_style(PlixDisplay* display, uint8_t display_keyword, uint8_t visibility,
                   int16_t brightness, int16_t opacity, uint32_t fill, int16_t fill_opacity) {
  // Refused beyond the last state, where the change would land in state 0 and outlive the level.
  if (display == nullptr || deep(display)) return glue_error(kplix_invalid);
  PlixDrawState& s = display_state(display);
  if (!special_keyword(display_keyword)) s.display = display_keyword;
  if (!special_keyword(visibility)) s.visibility = visibility;
  s.brightness = combine(s.brightness, widen_factor(brightness));
  // Nested factors multiply: a half inside a half leaves 16384, a quarter. Fill opacity replaces
  // the inherited value instead.
  s.opacity = combine(s.opacity, widen_factor(opacity));
  if (!special_colour(fill)) s.fill = fill;
  const int32_t f = widen_factor(fill_opacity);
  if (f != kplix_factor_unset && f != kplix_factor_inherit) s.fill_opacity = f;
  return 0;
}

int draw_set_font(PlixDisplay* display, const char* family, int16_t size, int16_t min_size,
                  int16_t step, int16_t line_increment, uint8_t weight, uint8_t decoration,
                  uint8_t writing_mode) {
  if (display == nullptr || deep(display)) return glue_error(kplix_invalid);
  PlixDrawState& s = display_state(display);
  if (family != nullptr && family[0] != '\0') s.font_family = family;
  if (!special_short(size)) s.font_size = size;
  if (!special_short(min_size)) s.min_font_size = min_size;
  if (!special_short(step)) s.font_step = step;
  if (!special_short(line_increment)) s.line_increment = line_increment;
  s.text_style = resolve_text_style(display, weight, decoration, writing_mode);
  return 0;
}

int draw_add_layer(PlixDisplay* display, int16_t layer) {
  if (display == nullptr || deep(display)) return glue_error(kplix_invalid);
  if (static_cast<uint16_t>(layer) == 0x8000) return 0;
  PlixDrawState& s = display_state(display);
  // Offsets add up through nested levels, 2 inside 3 giving 5, and the pop drops them along with
  // the state.
  s.layer_offset = static_cast<int16_t>(s.layer_offset + layer);
  return 0;
}

int16_t draw_get_layer(PlixDisplay* display) {
  return display != nullptr ? display_state(display).layer_offset : 0;
}

int draw_set_layer_pass(PlixDisplay* display, int16_t pass) {
  // Negative passes are refused because display_layer_drawn folds negative layers into pass 0.
  if (display == nullptr || pass < 0) return glue_error(kplix_invalid);
  display->layer_pass = pass;
  return 0;
}

uint32_t draw_enable_flags(PlixDisplay* display, uint32_t flags) {
  if (display == nullptr) return 0;
  if ((flags & 0xFFFF) == flags_none) return draw_disable_flags(display, meaningful_flags);
  if ((flags & 0x7FFF) == 0) return 0;
  if (deep(display)) {
    glue_error(kplix_invalid);
    return 0;
  }
  PlixDrawState& s = display_state(display);
  // Only flags not yet on are switched and returned, so the result tells the caller what this call
  // changed: asking for 11 with 2 already on gives 9.
  const uint32_t wanted = flags & meaningful_flags & ~s.render_flags;
  for (uint32_t flag : flag_order_on) {
    if ((wanted & flag) == 0) continue;
    apply_flag(display, flag, true);
    s.render_flags = static_cast<uint16_t>(s.render_flags | flag);
  }
  return wanted;
}

uint32_t draw_disable_flags(PlixDisplay* display, uint32_t flags) {
  if (display == nullptr) return 0;
  if ((flags & 0xFFFF) == flags_none || deep(display)) {
    glue_error(kplix_invalid);
    return 0;
  }
  if ((flags & 0x7FFF) == 0) return 0;
  PlixDrawState& s = display_state(display);
  const uint32_t switching = flags & meaningful_flags & s.render_flags;
  for (uint32_t flag : flag_order_off) {
    if ((switching & flag) == 0) continue;
    apply_flag(display, flag, false);
    s.render_flags = static_cast<uint16_t>(s.render_flags & ~flag);
  }
  return switching;
}

int draw_translate(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord z) {
  if (display == nullptr) return glue_error(kplix_invalid);
  PlixDrawState& s = display_state(display);
  s.flags |= kplix_state_translated;
  const int32_t level = deep(display) ? 0 : display->depth_index;
  PlixDrawState* p = level > 0 ? &display->states[level - 1] : nullptr;
  const PlixCoord values[3] = {x, y, z};
  int32_t* pens[3] = {&s.pen_x, &s.pen_y, &s.pen_z};
  int32_t* parent_pens[3] = {p ? &p->pen_x : nullptr, p ? &p->pen_y : nullptr,
                             p ? &p->pen_z : nullptr};
  const int32_t references[3] = {s.box_width, s.box_height, s.box_depth};
  int32_t moves[3] = {0, 0, 0};
  for (int axis = 0; axis < 3; ++axis) {
    const PlixCoord v = values[axis];
    const bool unset = v == kplix_coord_unset;
    const bool relative = !unset && coord_relative(v);
    // Keeps the parent's pen right for draw_pop, which adds the child's pen back. From a pen of
    // 40, a relative 10 pixels puts the parent at 50 and clears the child's pen; an unset axis
    // keeps the child's pen, so the parent gives up the 40 it will get back.
    if (p != nullptr) {
      if (relative) *parent_pens[axis] += static_cast<int16_t>(v & 0xFFFF);
      if (unset) *parent_pens[axis] -= *pens[axis];
    }
    if (unset) continue;
    int32_t resolved = resolve_coord(v, references[axis]);
    if (relative) resolved += *pens[axis];
    *pens[axis] = 0;
    moves[axis] = resolved;
    if (p != nullptr && !relative) *parent_pens[axis] = resolved;
  }
  if (graphics_translate(display->graphics, moves[0], moves[1], moves[2]) != 0) {
    return glue_error(kplix_invalid);
  }
  // The stored rectangle belongs to the old origin, so culling falls back on the GL test alone.
  // The applied mark stays, because draw_pop still has to restore the clip.
  s.flags &= static_cast<uint8_t>(~(kplix_state_clip_valid | kplix_state_covers_display));
  return 0;
}

int draw_rotate(PlixDisplay* display, int32_t angle, int32_t ax, int32_t ay, int32_t az) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (angle == kplix_factor_unset || angle == kplix_factor_inherit) return 0;
  const auto axis = [](int32_t v, int32_t fallback) {
    return v == kplix_factor_unset || v == kplix_factor_inherit ? fallback : v;
  };
  // Missing axis parts default to (0, 0, 1), a turn in the plane of the view.
  if (graphics_rotate(display->graphics, angle, axis(ax, 0), axis(ay, 0), axis(az, kplix_one)) !=
      0) {
    return glue_error(kplix_invalid);
  }
  PlixDrawState& s = display_state(display);
  s.flags &= static_cast<uint8_t>(~(kplix_state_clip_valid | kplix_state_covers_display));
  return 0;
}

int draw_scale(PlixDisplay* display, int32_t sx, int32_t sy, int32_t sz) {
  if (display == nullptr) return glue_error(kplix_invalid);
  const auto special = [](int32_t v) {
    return v == kplix_factor_unset || v == kplix_factor_inherit;
  };
  if (special(sx)) sx = kplix_one;
  // Missing factors follow x, so 2 with the others unset scales evenly. This also means that -1
  // alone negates both x and y, which is not a mirroring.
  if (special(sy)) sy = sx;
  if (special(sz)) sz = sx;
  PlixDrawState& s = display_state(display);
  const bool was_mirrored = (int64_t{s.scale_x} * s.scale_y) < 0;
  s.scale_x = product(s.scale_x, sx);
  s.scale_y = product(s.scale_y, sy);
  s.scale_z = product(s.scale_z, sz);
  const bool mirrored = (int64_t{s.scale_x} * s.scale_y) < 0;
  // A negative scale on just one of x and y reverses the winding of the vertices, so the front
  // face has to flip with it; negating both keeps it. The test multiplies in 64 bits, as two 16.16
  // values overflow 32.
  if (mirrored != was_mirrored) {
    s.front_face = s.front_face == 1 ? 2 : 1;
    static_cast<void>(graphics_set_front_face(display->graphics, s.front_face));
  }
  if (graphics_scale(display->graphics, sx, sy, sz) != 0) return glue_error(kplix_invalid);
  s.flags &= static_cast<uint8_t>(~(kplix_state_clip_valid | kplix_state_covers_display));
  return 0;
}

// ---- Surfaces and hit tests ---------------------------------------------------------------------

int32_t draw_new_surface(PlixDisplay* display) {
  if (display == nullptr) return kplix_no_surface;
  const PlixDrawState& s = display_state(display);
  return graphics_new_slot(display->graphics, s.box_width, s.box_height);
}

int draw_set_target(PlixDisplay* display, int32_t target, int clear) {
  if (display == nullptr) return glue_error(kplix_invalid);
  PlixDrawState& s = display_state(display);
  // Setting the current target again does nothing, not even the requested clear. The state records
  // the target only after success, so a failed call can be repeated.
  if (s.target == target) return 0;
  const int status = graphics_set_target(display->graphics, target, clear);
  if (status != 0) return glue_error(status);
  s.target = target;
  return 0;
}

int draw_surface(PlixDisplay* display, int16_t layer, int32_t id) {
  if (display == nullptr) return glue_error(kplix_invalid);
  PlixDrawState& s = display_state(display);
  if (s.display == kplix_keyword_none) return 0;
  // The pen moves before the size and layer tests, so the layout comes out the same in passes that
  // do not draw this surface.
  s.pen_x = s.box_width;
  s.pen_y = s.box_height;
  if (s.box_width <= 0 || s.box_height <= 0) return 0;
  if (!display_layer_drawn(display, layer)) return 0;
  return graphics_draw_slot(display->graphics, id) == 0 ? 0 : glue_error(kplix_invalid);
}

int32_t draw_acquire_surface(PlixDisplay* display, int32_t id) {
  if (display == nullptr) return kplix_no_surface;
  return graphics_acquire_slot(display->graphics, id);
}

int draw_release_surface(PlixDisplay* display, int32_t id) {
  if (display == nullptr) return glue_error(kplix_invalid);
  return graphics_release_slot(display->graphics, id);
}

// An offset of 0 cannot be told from no element, since display_get_hit answers a stored 0 with its
// fallback.
int draw_set_hit_id(PlixDisplay* display, ElementOffset element) {
  if (display == nullptr) return glue_error(kplix_invalid);
  return graphics_set_hit_id(display->graphics, element);
}

int draw_is_hit_test(PlixDisplay* display) {
  return display != nullptr && (display->mode & kplix_mode_hit_test) != 0 ? 1 : 0;
}

int draw_finish(PlixDisplay* display) {
  if (display == nullptr) return glue_error(kplix_invalid);
  return graphics_finish(display->graphics) == 0 ? 0 : glue_error(kplix_invalid);
}
