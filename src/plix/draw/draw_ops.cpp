// The drawing operations of the display: each resolves its values against the current state,
// moves the state's pen, applies the layer filter, culls and calls the graphics. Shapes whose
// display resolves to none change nothing, the pen included.

#include <algorithm>
#include <cstdlib>

#include "plix/draw/display.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

namespace {

// These patterns are compared as whole words before a colour is masked to 24 bits. A plain
// 0xBBGGRR value has a zero top byte, so it can't collide with them.
constexpr uint32_t colour_unset = 0x80000000u;
constexpr uint32_t colour_inherit = 0xC0000000u;
// Marks both an 8.8 opacity and an arc angle as not given.
constexpr int16_t short_unset = static_cast<int16_t>(0x8000);

// The shape's display keyword, the state's when unset or inherit: false for none.
bool shown(PlixDisplay* display, uint8_t keyword) {
  // The state's display byte stands in for both keywords. Anything other than none counts as
  // shown.
  if (keyword == kplix_keyword_unset || keyword == kplix_keyword_inherit) {
    keyword = display_state(display).display;
  }
  return keyword != kplix_keyword_none;
}

// Sets the pen of an axis to 0 unless its value is relative; the absolute coordinate.
int32_t place(int32_t& pen, PlixCoord value, int32_t reference) {
  // Callers that need a relative value must come here before they store the new pen, since the old
  // pen is the base of the sum.
  if (!coord_relative(value)) pen = 0;
  // With a pen of 10 and a reference of 200, 0x20320005 is relative, 50 percent and 5 pixels: 10 +
  // 100 + 5 = 115.
  return (coord_relative(value) ? pen : 0) + resolve_coord(value, reference);
}

// The colour is ready for the graphics as 0xAABBGGRR, and the brightness is 16.16, already
// combined with the state's and clamped.
struct Paint {
  uint32_t colour;
  int32_t brightness;
};

Paint paint_of(PlixDisplay* display, uint8_t visibility, int16_t brightness, int16_t opacity,
               uint32_t fill, int16_t fill_opacity) {
  // Brightness arrives as 8.8 and is combined as 16.16, so 0x0080 (a half) becomes 0x8000.
  // Widening keeps the unset and inherit patterns because a plain shift would turn them into
  // ordinary factors that effective_brightness couldn't recognise.
  return {resolve_paint_colour(display, visibility, opacity, fill, fill_opacity),
          effective_brightness(display, widen_factor(brightness))};
}

// Pixels after resolving. The sizes may still be zero or negative, so callers test them before
// drawing.
struct Box {
  int32_t x, y, w, h;
};

// x, y by the box rule, w and h against the state's box; the pen moves to the far corner
// (negative sizes count as 0 for the pen), y staying when keep_y_when_negative and h < 0.
Box place_box(PlixDisplay* display, PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h,
              bool keep_y_when_negative = false) {
  // Held by reference, so the pen changes below stay in the current state for the next shape.
  PlixDrawState& s = display_state(display);
  Box box{};
  // Both coordinates are read from the old pen before it moves. With a pen of 10, a relative x of
  // 5 and a width of 50 percent in a 200 pixel box, x is 15, w is 100 and the pen ends at 115.
  box.x = place(s.pen_x, x, s.box_width);
  box.y = place(s.pen_y, y, s.box_height);
  box.w = resolve_coord(w, s.box_width);
  box.h = resolve_coord(h, s.box_height);
  s.pen_x = box.x + std::max(box.w, 0);
  // When the write is skipped, pen_y keeps what place left there: the old pen for a relative y, 0
  // for an absolute one.
  if (!(keep_y_when_negative && box.h < 0)) s.pen_y = box.y + std::max(box.h, 0);
  return box;
}

// The gradient's four colours with their alphas, after the defaults.
void gradient_colours(PlixDisplay* display, uint32_t resolved, const PlixGradientSpec& g,
                      uint32_t out[4]) {
  const uint32_t alpha = resolved >> 24;
  // Rescales a byte alpha to 16.16 so that 255 gives exactly 65536 (1.0); 128 gives 32896.
  const int32_t a = static_cast<int32_t>(alpha * 65536 / 255);
  uint32_t rgb[4];
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = g.colours[i];
    // None counts as given, so it doesn't fall back to the shape's fill: it becomes black here and
    // loses its alpha further down.
    const bool given = c != colour_unset && c != colour_inherit;
    if (given) {
      rgb[i] = c == kplix_colour_none ? 0 : c & 0xFFFFFF;
    } else if (i < 2) {
      rgb[i] = resolved & 0xFFFFFF;
    } else {
      // Colours 2 and 3 repeat 0 and 1, which the ascending loop has already resolved.
      rgb[i] = rgb[i - 2];
    }
  }
  uint32_t alphas[4];
  for (int i = 0; i < 4; ++i) {
    const int16_t o = g.opacities[i];
    const bool given = o != short_unset && o != static_cast<int16_t>(0xC000);
    if (given) {
      // The opacity is multiplied by the shape's alpha in 64 bits, as the product of two 16.16
      // values overflows 32. For a shape alpha of 255 and an opacity of 0x0080, scaled is 32768
      // and the byte is 127. Results above 1.0 are capped here and negative ones become 0 on the
      // next line.
      const int64_t scaled = std::min<int64_t>(int64_t{a} * (int32_t{o} * 256) / 65536, 65536);
      alphas[i] = static_cast<uint32_t>(std::max<int64_t>(scaled, 0) * 255 / 65536);
    } else if (i < 2) {
      alphas[i] = alpha;
    } else {
      alphas[i] = alphas[i - 2];
    }
    // Done inside the loop so that a later entry without its own opacity copies the zero: if
    // colour 0 is none, entry 2 turns transparent too.
    if (g.colours[i] == kplix_colour_none) alphas[i] = 0;
  }
  // Comes last so that entries made transparent by none also turn opaque white, and the hit area
  // doesn't depend on the gradient's colours.
  if (draw_is_hit_test(display) != 0) {
    for (int i = 0; i < 4; ++i) out[i] = 0xFFFFFFFFu;
    return;
  }
  for (int i = 0; i < 4; ++i) out[i] = alphas[i] << 24 | rgb[i];
}

struct GradientPoints {
  int32_t x1, y1, x2, y2;
};

// Points are measured from the shape's own corner and against its size, not the state's box, and
// the pen is not added. With all four unset, a 200 by 100 shape runs from (0, 0) to (200, 100).
GradientPoints gradient_points(const PlixGradientSpec& g, int32_t w, int32_t h) {
  return {g.x1 == kplix_coord_unset ? 0 : resolve_coord(g.x1, w),
          g.y1 == kplix_coord_unset ? 0 : resolve_coord(g.y1, h),
          g.x2 == kplix_coord_unset ? w : resolve_coord(g.x2, w),
          g.y2 == kplix_coord_unset ? h : resolve_coord(g.y2, h)};
}

// The drawing state holds no gradient type to inherit, so inherit means linear just as unset does.
// Other bytes pass through unchecked.
uint32_t gradient_type(uint8_t type) {
  return type == kplix_keyword_unset || type == kplix_keyword_inherit ? kplix_gradient_linear
                                                                      : type;
}

int16_t arc_start(int16_t start) { return start == short_unset ? 0 : start; }
// With neither angle given, an arc starts at 0 and makes a full turn.
int16_t arc_sweep(int16_t sweep) { return sweep == short_unset ? 360 : sweep; }

}  // namespace

// The order of steps is shared by the shapes below: a hidden shape leaves before the pen moves,
// while an empty, filtered or culled one leaves after. The pen therefore advances the same way in
// every layer pass, and later relative shapes keep their places. Skipped shapes return 0, like
// drawn ones.
int draw_rect(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y, PlixCoord rx,
              PlixCoord ry, PlixCoord w, PlixCoord h, uint8_t display_keyword,
              uint8_t visibility, int16_t brightness, int16_t opacity, uint32_t fill,
              int16_t fill_opacity) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (!shown(display, display_keyword)) return 0;
  const Box box = place_box(display, x, y, w, h);
  if (box.w <= 0 || box.h <= 0) return 0;
  const PlixDrawState& s = display_state(display);
  // Radii take percentages of the state's box but are capped at half the shape: 50 percent of a
  // 200 pixel box is 100, cut to 30 for a shape 60 wide. The size test above keeps the upper bound
  // from falling below 0, which std::clamp requires.
  const int32_t rrx = std::clamp(resolve_coord(rx, s.box_width), 0, box.w / 2);
  const int32_t rry = std::clamp(resolve_coord(ry, s.box_height), 0, box.h / 2);
  const Paint paint = paint_of(display, visibility, brightness, opacity, fill, fill_opacity);
  if (!display_layer_drawn(display, layer)) return 0;
  if (graphics_rect_culled(display->graphics, box.x, box.y, box.w, box.h) != 0) return 0;
  return graphics_fill_rect(display->graphics, box.x, box.y, rrx, rry, box.w, box.h,
                            paint.colour, paint.brightness);
}

int draw_circle(PlixDisplay* display, int16_t layer, PlixCoord cx, PlixCoord cy, PlixCoord r,
                uint8_t display_keyword, uint8_t visibility, int16_t brightness,
                int16_t opacity, uint32_t fill, int16_t fill_opacity) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (!shown(display, display_keyword)) return 0;
  PlixDrawState& s = display_state(display);
  const int32_t ax = place(s.pen_x, cx, s.box_width);
  const int32_t ay = place(s.pen_y, cy, s.box_height);
  // A percentage radius uses the shorter side, so 50 percent in a 300 by 100 box is 50.
  const int32_t ar = resolve_coord(r, std::min(s.box_width, s.box_height));
  // The pen goes to the lower right corner of the circle's bounding square, or stays at the centre
  // when the radius is negative.
  s.pen_x = ax + std::max(ar, 0);
  s.pen_y = ay + std::max(ar, 0);
  if (ar <= 0) return 0;
  const Paint paint = paint_of(display, visibility, brightness, opacity, fill, fill_opacity);
  if (!display_layer_drawn(display, layer)) return 0;
  if (graphics_rect_culled(display->graphics, ax - ar, ay - ar, 2 * ar, 2 * ar) != 0) return 0;
  return graphics_fill_circle(display->graphics, ax, ay, ar, paint.colour, paint.brightness);
}

int draw_line(PlixDisplay* display, int16_t layer, PlixCoord x1, PlixCoord y1, PlixCoord x2,
              PlixCoord y2, PlixCoord stroke, uint8_t cap, uint8_t display_keyword,
              uint8_t visibility, int16_t brightness, int16_t opacity, uint32_t fill,
              int16_t fill_opacity) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (!shown(display, display_keyword)) return 0;
  PlixDrawState& s = display_state(display);
  // Both ends are measured from the pen as it was before the line, so a relative x2 does not start
  // from x1. With a pen of 10, relative offsets 0 and 30 give 10 and 40. Using place here would
  // zero the pen for an absolute first end and so shift a relative second one.
  const auto end = [&](PlixCoord v, int32_t pen, int32_t reference) {
    return (coord_relative(v) ? pen : 0) + resolve_coord(v, reference);
  };
  const int32_t ax1 = end(x1, s.pen_x, s.box_width);
  const int32_t ay1 = end(y1, s.pen_y, s.box_height);
  const int32_t ax2 = end(x2, s.pen_x, s.box_width);
  const int32_t ay2 = end(y2, s.pen_y, s.box_height);
  s.pen_x = ax2;
  s.pen_y = ay2;
  // A line without length draws nothing, but its pen move above stands.
  if (ax1 == ax2 && ay1 == ay2) return 0;
  // An unset stroke means one pixel. A negative one becomes 0 and is still handed to the graphics,
  // whereas draw_arc stops at a width of 0.
  int32_t width = stroke == kplix_coord_unset ? 1 : resolve_coord(stroke, s.box_width);
  width = std::max(width, 0);
  const Paint paint = paint_of(display, visibility, brightness, opacity, fill, fill_opacity);
  if (!display_layer_drawn(display, layer)) return 0;
  // The margin of one pixel on each side keeps the bounds of a level or upright line from being
  // empty: (10, 5) to (40, 5) is tested as 32 by 2 at (9, 4).
  if (graphics_rect_culled(display->graphics, std::min(ax1, ax2) - 1, std::min(ay1, ay2) - 1,
                           std::abs(ax2 - ax1) + 2, std::abs(ay2 - ay1) + 2) != 0) {
    return 0;
  }
  return graphics_line(display->graphics, ax1, ay1, ax2, ay2, width, cap, paint.colour,
                       paint.brightness);
}

int draw_arc(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y, PlixCoord w,
             PlixCoord h, PlixCoord stroke, int16_t start, int16_t sweep,
             uint8_t display_keyword, uint8_t visibility, int16_t brightness, int16_t opacity,
             uint32_t fill, int16_t fill_opacity) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (!shown(display, display_keyword)) return 0;
  const Box box = place_box(display, x, y, w, h);
  // The stroke is a length against the state's box width, not the arc's, and has no one pixel
  // default as in draw_line.
  const int32_t width = resolve_coord(stroke, display_state(display).box_width);
  if (box.w <= 0 || box.h <= 0 || width <= 0) return 0;
  const Paint paint = paint_of(display, visibility, brightness, opacity, fill, fill_opacity);
  if (!display_layer_drawn(display, layer)) return 0;
  if (graphics_rect_culled(display->graphics, box.x, box.y, box.w, box.h) != 0) return 0;
  return graphics_arc(display->graphics, box.x, box.y, box.w, box.h, width, arc_start(start),
                      arc_sweep(sweep), paint.colour, paint.brightness);
}

int draw_gradient_rect(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                       PlixCoord w, PlixCoord h, uint8_t display_keyword, uint8_t visibility,
                       int16_t brightness, int16_t opacity, uint32_t fill,
                       int16_t fill_opacity, const PlixGradientSpec& gradient) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (!shown(display, display_keyword)) return 0;
  // This is the one shape that asks place_box to leave pen_y alone for a negative height; pen_x
  // still moves.
  const Box box = place_box(display, x, y, w, h, true);
  if (box.w <= 0 || box.h <= 0) return 0;
  const Paint paint = paint_of(display, visibility, brightness, opacity, fill, fill_opacity);
  uint32_t colours[4];
  // Needs the resolved paint, because colours and opacities that are not given fall back to it.
  gradient_colours(display, paint.colour, gradient, colours);
  const GradientPoints p = gradient_points(gradient, box.w, box.h);
  if (!display_layer_drawn(display, layer)) return 0;
  if (graphics_rect_culled(display->graphics, box.x, box.y, box.w, box.h) != 0) return 0;
  return graphics_gradient_rect(display->graphics, box.x, box.y, box.w, box.h, paint.colour,
                                paint.brightness, gradient_type(gradient.type), p.x1, p.y1, p.x2,
                                p.y2, colours[0], colours[1], colours[2], colours[3]);
}

int draw_gradient_arc(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                      PlixCoord w, PlixCoord h, PlixCoord stroke, int16_t start, int16_t sweep,
                      uint8_t display_keyword, uint8_t visibility, int16_t brightness,
                      int16_t opacity, uint32_t fill, int16_t fill_opacity,
                      const PlixGradientSpec& gradient) {
  if (display == nullptr) return glue_error(kplix_invalid);
  if (!shown(display, display_keyword)) return 0;
  const Box box = place_box(display, x, y, w, h);
  const int32_t width = resolve_coord(stroke, display_state(display).box_width);
  if (box.w <= 0 || box.h <= 0 || width <= 0) return 0;
  const Paint paint = paint_of(display, visibility, brightness, opacity, fill, fill_opacity);
  uint32_t colours[4];
  gradient_colours(display, paint.colour, gradient, colours);
  // Default and percentage points span the arc's whole bounding box, not just the part the sweep
  // covers.
  const GradientPoints p = gradient_points(gradient, box.w, box.h);
  if (!display_layer_drawn(display, layer)) return 0;
  return graphics_gradient_arc(display->graphics, box.x, box.y, box.w, box.h, width,
                               arc_start(start), arc_sweep(sweep), paint.colour,
                               paint.brightness, gradient_type(gradient.type), p.x1, p.y1, p.x2,
                               p.y2, colours[0], colours[1], colours[2], colours[3]);
}

int draw_image(PlixDisplay* display, int mode, const char* path, uint32_t* cache_reference) {
  if (display == nullptr) return glue_error(kplix_invalid);
  const PlixDrawState& s = display_state(display);
  // An image has no position or style of its own: it fills the state's box from (0, 0), follows
  // the state's display keyword and leaves the pen where it was.
  if (s.box_width <= 0 || s.box_height <= 0 || s.display == kplix_keyword_none ||
      path == nullptr || path[0] == '\0') {
    return 0;
  }
  // Passing every value as unset leaves the colour to the state's inherited style.
  const uint32_t colour = resolve_paint_colour(display, kplix_keyword_unset, short_unset,
                                               colour_unset, short_unset);
  const int32_t brightness = effective_brightness(display, kplix_factor_unset);
  if (!display_layer_drawn(display, 0)) return 0;
  if (graphics_rect_culled(display->graphics, 0, 0, s.box_width, s.box_height) != 0) return 0;
  return graphics_image(display->graphics, 0, 0, s.box_width, s.box_height, colour, brightness,
                        mode, path, cache_reference);
}

int draw_canvas(PlixDisplay* display, svgml* view, ElementOffset element, uint32_t time_low,
                uint32_t time_high, int32_t code, PlixCanvasHandler handler) {
  if (display == nullptr || handler == nullptr) return glue_error(kplix_invalid);
  const PlixDrawState& s = display_state(display);
  if (s.display == kplix_keyword_none) return 0;
  if (!display_layer_drawn(display, 0)) return 0;
  // The application's handler is not run for hit tests; the whole box answers as one opaque
  // rectangle with square corners.
  if (draw_is_hit_test(display) != 0) {
    return graphics_fill_rect(display->graphics, 0, 0, 0, 0, s.box_width, s.box_height,
                              0xFFFFFFFFu, kplix_one);
  }
  // The box width and height travel in the length and argument parameters. The last pointer
  // carries the no_clip byte as a number and must not be dereferenced.
  return handler(view, 0xFFFFFFFFu, element, time_low, time_high, code, s.box_width,
                 s.box_height, reinterpret_cast<void*>(uintptr_t{s.no_clip}));
}

int draw_clear(PlixDisplay* display, uint32_t colour) {
  if (display == nullptr) return glue_error(kplix_invalid);
  // The colour goes through as given, without the state's style, and any failure of the graphics
  // is reported as kplix_invalid.
  return graphics_clear(display->graphics, colour) == 0 ? 0 : glue_error(kplix_invalid);
}
