// The view renderer. Element records are read in place through their fixed byte positions;
// a walk keeps the current parent (the last container opened) and closes containers by going
// up through parent offsets when an element outside them comes.

#include "plix/render/view_renderer.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/time.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/frame_damage.h"
#include "plix/gfx/graphics.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/model/numbers.h"
#include "plix/model/render_hooks.h"
#include "plix/model/tree_queries.h"
#include "plix/render/render_clock.h"
#include "plix/svgml/references.h"
#include "plix/svgml/text_values.h"
#include "plix/viewload/view_list.h"

using namespace zv::plix;

namespace {

// Type codes (the low 18 bits of the type word).
constexpr uint32_t t_defs = 0x140A, t_symbol = 0x7418, t_mask = 0x7412, t_mask_instance = 0x7427,
                   t_section = 0x20414, t_image = 0x2340E, t_canvas = 0x27408, t_g = 0x2740B,
                   t_svg = 0x27417, t_use = 0x2741D, t_rect = 0x23413, t_gradient_rect = 0x3340D,
                   t_arc = 0x23406, t_gradient_arc = 0x3340C, t_circle = 0x23409,
                   t_line = 0x23410, t_text = 0x2F419, t_textarea = 0x2F41B, t_tref = 0x2141C;

// Type-word marks.
constexpr uint32_t has_handler = 0x1000, has_presentation = 0x2000, has_font = 0x4000;
// The mark is two bits wide, bits 24 and 25, just below element_complete. Walk::open takes the
// value 1 as "has children".
constexpr uint32_t children_mark_shift = 24;

// Presentation, interaction and font fields.
constexpr uint32_t at_pointer_events = 25, at_display = 29, at_layer = 30, at_brightness = 32,
                   at_opacity = 34, at_fill_opacity = 36, at_filter = 38, at_fill = 40,
                   at_mask_name = 44, at_visibility = 46, at_font_weight = 47,
                   at_font_family = 48, at_font_size = 50, at_min_font_size = 52,
                   at_font_step = 54, at_line_increment = 56, at_text_decoration = 58;
// Container fields.
constexpr uint32_t at_c_overflow = 59, at_c_x = 60, at_c_y = 64, at_c_width = 68,
                   at_c_height = 72, at_c_viewport_fill = 88, at_c_rendering_hint = 102;
// Other kinds.
constexpr uint32_t at_section_x = 20;
// The box is four words at 48 to 63 and the reference one word at 64. The href is a fixed field of
// 96 bytes from 72, which may fill it without a terminating zero.
constexpr uint32_t at_image_load = 47, at_image_box = 48, at_image_reference = 64,
                   at_image_href = 72, image_href_size = 96;
// A group's transform is ten words, 60 to 99: three for the translation, four for the rotation and
// three for the scale.
constexpr uint32_t at_transform = 60;
constexpr uint32_t at_text_anchor = 59, at_letter_spacing = 76, at_text_overflow = 87,
                   at_writing_mode = 88, at_text_box = 60;
constexpr uint32_t at_display_align = 89, at_baseline = 90, at_rows = 92;
constexpr uint32_t at_tref_target = 36;

constexpr uint8_t pointer_interior = 46;
constexpr uint8_t hint_texture = 63;
constexpr uint8_t overflow_visible = 1;
constexpr uint32_t colour_unset = 0x80000000u, colour_none = 0xE0000000u,
                   colour_inherit = 0xC0000000u;
// Start value of the search for the next layer. A pass that leaves it in place has found no higher
// layer, which ends the loop in render_view.
constexpr int16_t no_next_layer = 32767;
// 100 shifted left by 16 bits: 0x64 is 100.
constexpr uint32_t hundred_percent = 0x640000;

// View state bits.
constexpr uint32_t state_parsing = 0x4, state_preload = 0x8;
// The value 0x8 is the same creation bit that view.h names create_read_only.
constexpr uint32_t create_hidden = 0x8, create_deferred_read = 0x10000,
                   create_immediate_close = 0x80000;
// Bits 16 to 24. invalidate_view clears them and sets again what it can derive, so a bit set
// elsewhere in this range lasts until the next invalidation unless a rule there restores it. The
// structural-edit bit lies in the range, which is why edit scopes are counted separately.
constexpr uint32_t state_recomputed = 0x01FF0000;
constexpr uint32_t state_mutable = 0x40000, state_store = 0x10000, state_drawable = 0x20000,
                   state_shown_input_animated = 0x580000;

// Debug flags.
constexpr int debug_statistics = 11, debug_test_pass = 14, debug_test_pass_running = 15,
              debug_grid = 17, debug_one_shot = 20;

uint32_t type_of(const uint8_t* record) { return load_u32(record + at_type) & type_code_mask; }

// These are the types for which open() pushes display state and close_up_to() pops it. Both use
// this one test; if they differed, pushes and pops would no longer pair up.
bool is_container_type(uint32_t type) {
  return type == t_mask_instance || type == t_section || type == t_image || type == t_canvas ||
         type == t_g || type == t_svg || type == t_use;
}

// The containers whose records carry a surface id and a valid byte. Sections, images and groups
// are containers without them, so their records must not be read at those positions.
bool is_surface_type(uint32_t type) {
  return type == t_canvas || type == t_svg || type == t_use || type == t_mask_instance;
}

bool is_root_type(uint32_t type) { return type == t_svg || type == t_use; }

PlixDisplay* display_of(svgml* view) {
  return static_cast<PlixDisplay*>(context_get_display(view->context));
}

int16_t s16(const uint8_t* record, uint32_t at) { return static_cast<int16_t>(load_u16(record + at)); }

// The element's style tail.
struct Style {
  uint8_t display;
  uint8_t visibility;
  int16_t brightness;
  int16_t opacity;
  uint32_t fill;
  int16_t fill_opacity;
};

// A record without the presentation mark does not have these fields, and other data may lie at
// their positions. It therefore gets the unset value of each: the unset keyword, 0x8000 for 16-bit
// values and colour_unset for the fill.
Style style_of(const uint8_t* record) {
  if ((load_u32(record) & has_presentation) == 0) {
    return {kplix_keyword_unset, kplix_keyword_unset, static_cast<int16_t>(0x8000),
            static_cast<int16_t>(0x8000), colour_unset, static_cast<int16_t>(0x8000)};
  }
  return {record[at_display],      record[at_visibility],     s16(record, at_brightness),
          s16(record, at_opacity), load_u32(record + at_fill), s16(record, at_fill_opacity)};
}

int16_t layer_of(const uint8_t* record) {
  return (load_u32(record) & has_presentation) != 0 ? s16(record, at_layer)
                                                    : static_cast<int16_t>(0x8000);
}

// The element's layer offset as the display holds it once the element is open.
bool acts_in_pass(PlixDisplay* display, int16_t pass) {
  // Passes begin at 0 and go up, so a negative layer has no pass of its own and is taken into pass
  // 0. A total of -3 acts in pass 0, a total of 5 in pass 5.
  const int16_t total = draw_get_layer(display);
  return total == pass || (total < 0 && pass == 0);
}

// The box of a root (svg or use) against the view's size; unset sizes are the view's.
struct RootBox {
  int32_t x, y, w, h;
};

// Rendering and invalidation both take the box from here, so they agree on whether a root covers
// its view. Positions and sizes come out in pixels of the view: relative ones are resolved against
// its width or height.
RootBox root_box(svgml* view, const uint8_t* root) {
  const int32_t vw = view->mem->width;
  const int32_t vh = view->mem->height;
  const uint32_t w = load_u32(root + at_c_width);
  const uint32_t h = load_u32(root + at_c_height);
  return {resolve_coord(load_u32(root + at_c_x), vw), resolve_coord(load_u32(root + at_c_y), vh),
          w == kplix_coord_unset ? vw : resolve_coord(w, vw),
          h == kplix_coord_unset ? vh : resolve_coord(h, vh)};
}

bool is_colour(uint32_t fill) {
  return fill != colour_unset && fill != colour_none && fill != colour_inherit;
}

// The display keyword of an element, resolved through its ancestors: false when none.
bool displayed(svgml* view, ElementOffset offset, const uint8_t* record) {
  if ((load_u32(record) & has_presentation) == 0) return true;
  uint8_t keyword = record[at_display];
  if (keyword == kplix_keyword_unset) return true;
  ElementOffset at = offset;
  const uint8_t* r = record;
  // While the keyword is inherit the loop climbs. Ancestors with an unset keyword or without
  // presentation fields are passed over, and reaching the top without an answer means displayed. A
  // parent must lie at a smaller offset than its child, which also guarantees that the climb ends.
  while (keyword == kplix_keyword_inherit) {
    const ElementOffset up = load_u32(r + at_parent);
    if (up >= at || up < view->first) return true;
    r = checked_record(view, up);
    if (r == nullptr) return true;
    at = up;
    if ((load_u32(r) & has_presentation) == 0) continue;
    const uint8_t k = r[at_display];
    if (k != kplix_keyword_unset) keyword = k;
  }
  return keyword != kplix_keyword_none;
}

// The walk of one layer pass over one view.
class Walk {
 public:
  // The time is taken once per walk, so the canvases painted in one pass are given the same time
  // however long the drawing takes.
  Walk(svgml* view, PlixDisplay* display, int16_t pass, int16_t* next)
      : m_view(view), m_display(display), m_pass(pass), m_next(next),
        m_time(glue_get_time(view->context)) {}

  int run();

 private:
  bool close_up_to(ElementOffset parent);
  void open(ElementOffset o, const uint8_t* record, uint32_t type);
  // Draws the element: false when its subtree is to be skipped.
  bool draw(ElementOffset o, uint8_t* record, uint32_t type, int* status);
  bool draw_container_box(ElementOffset o, uint8_t* record, uint32_t type);
  bool draw_image_element(ElementOffset o, uint8_t* record, int* status);
  void draw_text(const uint8_t* attributes, uint8_t* fit_record, int32_t length,
                 const char* text);
  void draw_text_area(const uint8_t* attributes, const uint8_t* text_record);
  void draw_tref(const uint8_t* record);
  void outline(const uint8_t* record, uint32_t type);

  svgml* m_view;
  PlixDisplay* m_display;
  int16_t m_pass;
  int16_t* m_next;
  int64_t m_time;
  // The innermost element opened and not yet closed, or no_element at the top. The display's
  // pushed states belong to the containers on the parent chain from here upwards.
  ElementOffset m_current = no_element;
};

// Goes through the records in document order. For a visible element it first closes what does not
// enclose it, then notes its layer, opens it and draws it, and the result of draw() decides
// whether the children come next or are skipped. Layers are handled by the display: the walk
// visits elements of other layers too, because their children may belong to this pass.
int Walk::run() {
  ElementOffset o = m_view->first;
  int status = 0;
  while (o < m_view->end && status == 0) {
    uint8_t* record = checked_record(m_view, o);
    if (record == nullptr) return glue_error(kplix_invalid);
    const uint32_t type = type_of(record);
    const uint32_t total = load_u32(record + at_total);
    const uint32_t header = load_u16(record + at_length);
    // The header length is the smallest step forward, so a zero here would let the loop stand
    // still.
    if (header == 0) return glue_error(kplix_invalid);
    // Definitions, symbols and masks are not drawn where they stand, so their whole subtree is
    // passed. Taking the larger of total and header guarantees a step forward even if the total is
    // too small.
    if (type == t_defs || type == t_symbol || type == t_mask) {
      o += std::max(total, header);
      continue;
    }
    // This comes before the layer search, so a hidden subtree cannot cause an extra pass.
    if (!displayed(m_view, o, record)) {
      o += std::max(total, header);
      continue;
    }
    const ElementOffset parent = load_u32(record + at_parent);
    // An element whose parent is not the current one lies outside it. The containers in between
    // are closed before the layer is read, since the display must hold the sum of the enclosing
    // containers alone by then.
    if (m_current != no_element && m_current != parent) {
      if (!close_up_to(parent)) return glue_error(kplix_invalid);
      record = checked_record(m_view, o);
      if (record == nullptr) return glue_error(kplix_invalid);
    }
    const int16_t layer = layer_of(record);
    if (static_cast<uint16_t>(layer) != 0x8000) {
      const int32_t l = layer + draw_get_layer(m_display);
      // Keeps the smallest layer above this pass. In pass 0, elements on layers 5 and 2 set next
      // to 5 and then to 2, so the following pass is 2 and finds 5 again. Layers without elements
      // cost no pass.
      if (m_pass < l && l < *m_next) *m_next = static_cast<int16_t>(l);
    }
    open(o, record, type);
    uint32_t flags_on = 0;
    if ((load_u32(record) & has_presentation) != 0) {
      flags_on = draw_enable_flags(m_display, load_u16(record + at_filter));
    }
    const bool visit_children = draw(o, record, type, &status);
    // draw() can run the application's canvas handler with this view, so the record is looked up
    // again by its offset instead of using the old pointer.
    record = checked_record(m_view, o);
    if (record == nullptr) return glue_error(kplix_invalid);
    // Filter flags of a surface type stay on while its children are drawn. Those of other elements
    // end with their own drawing, before the children.
    if (flags_on != 0 && !is_surface_type(type)) {
      static_cast<void>(draw_disable_flags(m_display, flags_on));
    }
    // With the grid shown, the focused element is outlined as well, in whichever pass is running.
    if (test_debug_flag(m_view->context, debug_grid) != 0 && o == m_view->mem->input_state[0]) {
      outline(record, type);
    }
    // The header length leads to the first child, the total past the subtree. For an element at 4
    // with header 104 and total 400, the next record is at 108 or at 404.
    o += visit_children ? header : std::max(total, header);
  }
  if (status != 0) return status;
  return close_up_to(no_element) ? 0 : glue_error(kplix_invalid);
}

// Closes from the innermost element outwards until parent is the current one. If parent is not on
// the chain, everything is closed and the current element becomes no_element, which is also how
// run() ends a walk.
bool Walk::close_up_to(ElementOffset parent) {
  while (m_current != no_element && m_current != parent) {
    const uint8_t* record = checked_record(m_view, m_current);
    if (record == nullptr) return false;
    const uint32_t type = type_of(record);
    if (is_container_type(type)) {
      // The surface is finished before the pop, because close_surface_element compares the pass
      // with the layer the display holds for this element.
      close_surface_element(m_display, m_view, m_current, m_pass);
      static_cast<void>(draw_pop(m_display));
      if (type == t_mask_instance) static_cast<void>(draw_enable_flags(m_display, 2));
    }
    const ElementOffset up = load_u32(record + at_parent);
    // A top element's parent, 0x80000000, is not below its own offset and becomes no_element. The
    // same test ends the loop on a parent link that does not lead upwards.
    m_current = up < m_current && up >= m_view->first ? up : no_element;
  }
  return true;
}

// An element that has children but is no container, such as a text with a tref inside, becomes the
// current one so that its children find their parent, but it pushes nothing. A container is opened
// even without children, because its state has to be pushed before it is drawn and popped
// afterwards.
void Walk::open(ElementOffset o, const uint8_t* record, uint32_t type) {
  const bool children = ((load_u32(record) >> children_mark_shift) & 3) == 1;
  if (!children && !is_container_type(type)) return;
  m_current = o;
  if (!is_container_type(type)) return;
  static_cast<void>(draw_push(m_display));
  // A section has a box but adds no layer, style or font, so its children take these from the
  // container around it.
  if (type == t_section) return;
  static_cast<void>(draw_add_layer(m_display, layer_of(record)));
  const Style s = style_of(record);
  static_cast<void>(draw_set_style(m_display, s.display, s.visibility, s.brightness, s.opacity,
                                   s.fill, s.fill_opacity));
  if ((load_u32(record) & has_font) != 0) {
    static_cast<void>(draw_set_font(
        m_display, get_name_string(m_view, load_u16(record + at_font_family)),
        s16(record, at_font_size), s16(record, at_min_font_size), s16(record, at_font_step),
        s16(record, at_line_increment), record[at_font_weight], record[at_text_decoration],
        kplix_writing_lr));
  }
}

// Sets the hit id ahead of the drawing calls, so that what follows is attributed to this element.
// Types that are not listed draw nothing, yet their children are still visited. A false result
// comes from sections, images and container boxes, whose subtree is then left out of this pass.
bool Walk::draw(ElementOffset o, uint8_t* record, uint32_t type, int* status) {
  const Style s = style_of(record);
  const int16_t layer = layer_of(record);
  const auto at32 = [&](uint32_t at) { return load_u32(record + at); };
  switch (type) {
    case t_section:
      static_cast<void>(draw_set_hit_id(m_display, o));
      static_cast<void>(draw_set_box(m_display, at32(at_section_x), at32(at_section_x + 4),
                                     at32(at_section_x + 8), at32(at_section_x + 12), 1));
      // The box was set just before, so 0 to 100 percent is the section itself. A section that is
      // culled takes its children with it.
      return display_box_culled(m_display, 0, 0, hundred_percent, hundred_percent) == 0;
    case t_image:
      return draw_image_element(o, record, status);
    case t_g: {
      // A group without a transform holds no unset words of its own: read them as unset.
      const auto word = [&](int i) {
        // Word i lies at 60 + 4 * i. Words 0 to 2 translate, 3 to 6 rotate and 7 to 9 scale, so
        // the rotation begins at byte 72.
        const uint32_t w = at32(at_transform + 4 * static_cast<uint32_t>(i));
        return transform_word_unset(w) ? kplix_coord_unset : w;
      };
      const auto v = [&](int i) { return static_cast<int32_t>(word(i)); };
      static_cast<void>(draw_translate(m_display, word(0), word(1), word(2)));
      static_cast<void>(draw_rotate(m_display, v(3), v(4), v(5), v(6)));
      static_cast<void>(draw_scale(m_display, v(7), v(8), v(9)));
      return true;
    }
    case t_rect:
      static_cast<void>(draw_set_hit_id(m_display, o));
      static_cast<void>(draw_rect(m_display, layer, at32(48), at32(52), at32(56), at32(60),
                                  at32(64), at32(68), s.display, s.visibility, s.brightness,
                                  s.opacity, s.fill, s.fill_opacity));
      return true;
    case t_gradient_rect:
    case t_gradient_arc: {
      static_cast<void>(draw_set_hit_id(m_display, o));
      PlixGradientSpec g{};
      g.type = record[47];
      g.x1 = at32(48);
      g.y1 = at32(52);
      g.x2 = at32(56);
      g.y2 = at32(60);
      // The colours lie at 64, 68, 72 and 76, the 16-bit opacities at 80, 82, 84 and 86. That
      // places the shape's own words from 88 on in both gradient kinds.
      for (int i = 0; i < 4; ++i) {
        g.colours[i] = at32(64 + 4 * static_cast<uint32_t>(i));
        g.opacities[i] = s16(record, 80 + 2 * static_cast<uint32_t>(i));
      }
      if (type == t_gradient_rect) {
        static_cast<void>(draw_gradient_rect(m_display, layer, at32(88), at32(92), at32(96),
                                             at32(100), s.display, s.visibility, s.brightness,
                                             s.opacity, s.fill, s.fill_opacity, g));
      } else {
        static_cast<void>(draw_gradient_arc(m_display, layer, at32(88), at32(92), at32(96),
                                            at32(100), at32(104), s16(record, 108),
                                            s16(record, 110), s.display, s.visibility,
                                            s.brightness, s.opacity, s.fill, s.fill_opacity, g));
      }
      return true;
    }
    case t_arc:
      static_cast<void>(draw_set_hit_id(m_display, o));
      static_cast<void>(draw_arc(m_display, layer, at32(48), at32(52), at32(56), at32(60),
                                 at32(64), s16(record, 68), s16(record, 70), s.display,
                                 s.visibility, s.brightness, s.opacity, s.fill,
                                 s.fill_opacity));
      return true;
    case t_circle:
      static_cast<void>(draw_set_hit_id(m_display, o));
      static_cast<void>(draw_circle(m_display, layer, at32(48), at32(52), at32(56), s.display,
                                    s.visibility, s.brightness, s.opacity, s.fill,
                                    s.fill_opacity));
      return true;
    case t_line:
      static_cast<void>(draw_set_hit_id(m_display, o));
      static_cast<void>(draw_line(m_display, layer, at32(48), at32(52), at32(56), at32(60),
                                  at32(64), record[47], s.display, s.visibility, s.brightness,
                                  s.opacity, s.fill, s.fill_opacity));
      return true;
    case t_text: {
      static_cast<void>(draw_set_hit_id(m_display, o));
      const uint32_t buffer = text_buffer_position(record);
      // The record gives both the attributes and the place of the fit values here; draw_tref
      // passes another element's text instead.
      draw_text(record, record, load_u16(record + at_text_length),
                reinterpret_cast<const char*>(record + buffer));
      return true;
    }
    case t_textarea:
      static_cast<void>(draw_set_hit_id(m_display, o));
      draw_text_area(record, record);
      return true;
    case t_tref:
      static_cast<void>(draw_set_hit_id(m_display, o));
      draw_tref(record);
      return true;
    case t_mask_instance:
    case t_canvas:
    case t_svg:
    case t_use:
      return draw_container_box(o, record, type);
    default:
      return true;
  }
}

// Sets up a container in a fixed order: box and culling, the hit-test shortcut, the measuring
// check, reuse of a cached surface, and then a new surface if one is needed. The early exits
// return false, which skips the children. The walk still closes the container later, so whatever
// is acquired here is given back in close_surface_element.
bool Walk::draw_container_box(ElementOffset o, uint8_t* record, uint32_t type) {
  const uint8_t overflow_keyword = record[at_c_overflow];
  uint8_t no_clip = overflow_keyword;
  // Without an overflow keyword the view's first element clips to its box and a nested container
  // does not.
  if (overflow_keyword == kplix_keyword_unset) no_clip = o == m_view->first ? 0 : 1;
  static_cast<void>(draw_set_hit_id(m_display, o));
  const uint32_t w = load_u32(record + at_c_width);
  const uint32_t h = load_u32(record + at_c_height);
  static_cast<void>(draw_set_box(m_display, load_u32(record + at_c_x), load_u32(record + at_c_y),
                                 w, h, no_clip));
  // Culling applies to clipped boxes alone: with visible overflow, children may be seen although
  // the box itself is out of sight.
  if (no_clip != overflow_visible) {
    // 100 percent of a zero size would be an empty box, so the test uses 1 in that direction.
    const PlixCoord cw = w == 0 ? 1 : hundred_percent;
    const PlixCoord ch = h == 0 ? 1 : hundred_percent;
    if (display_box_culled(m_display, 0, 0, cw, ch) != 0) return false;
  }
  const Style s = style_of(record);
  // In a hit test, a container with a handler and the interior keyword counts as one filled
  // rectangle over its whole box. The children are skipped, so a hit belongs to the container.
  if (draw_is_hit_test(m_display) != 0 && (load_u32(record) & has_handler) != 0 &&
      record[at_pointer_events] == pointer_interior) {
    static_cast<void>(draw_rect(m_display, layer_of(record), 0, 0, 0, 0, hundred_percent,
                                hundred_percent, s.display, s.visibility, s.brightness, s.opacity,
                                s.fill, s.fill_opacity));
    return false;
  }
  // Surfaces, masks and canvases draw what a measuring walk cannot record, and keep state
  // (surface references, the canvas handler's effects) that it must not touch.
  if (graphics_measuring(m_display->graphics) &&
      (record[at_surface_valid] != 0 || type == t_mask_instance || type == t_canvas ||
       record[at_c_rendering_hint] == hint_texture ||
       ((load_u32(record) & has_presentation) != 0 && load_u16(record + at_mask_name) != 0))) {
    // paint_all_views draws everything whole when the measurement cannot be used, so nothing is
    // lost by skipping the subtree here.
    graphics_refuse_measure(m_display->graphics);
    return false;
  }
  const int32_t slot = static_cast<int32_t>(load_u32(record + at_surface_id));
  // A valid cached surface already holds the drawn children, so they are skipped. The reference
  // acquired here is held until close_surface_element, which draws the surface and releases it.
  if (record[at_surface_valid] != 0 && draw_acquire_surface(m_display, slot) != kplix_no_surface) {
    return false;
  }
  // A new surface is made in the pass of the container's own layer. In other passes the walk goes
  // through without redirecting the drawing.
  if (acts_in_pass(m_display, m_pass) &&
      (record[at_c_rendering_hint] == hint_texture ||
       ((load_u32(record) & has_presentation) != 0 && load_u16(record + at_mask_name) != 0)) &&
      type != t_mask_instance) {
    // The surface stays marked invalid while the children are drawn into it. close_surface_element
    // sets the mark once they are done, so a half-drawn surface is not taken for a cached one.
    record[at_surface_valid] = 0;
    const int32_t fresh = draw_new_surface(m_display);
    store_u32(record + at_surface_id, static_cast<uint32_t>(fresh));
    // When no surface can be had, the target stays as it was and the children are drawn as in a
    // container without a surface.
    if (fresh != kplix_no_surface) {
      static_cast<void>(draw_set_target(m_display, fresh, 1));
      static_cast<void>(draw_enable_flags(m_display, 32));
    }
  }
  if (m_pass == 0 && type == t_mask_instance) {
    static_cast<void>(draw_enable_flags(m_display, 8));
    static_cast<void>(draw_translate(m_display, load_u32(record + at_c_x),
                                     load_u32(record + at_c_y), 0));
  }
  if (type == t_canvas && m_view->mem->canvas_handler != nullptr) {
    static_cast<void>(draw_set_hit_id(m_display, o));
    const auto time = static_cast<uint64_t>(m_time);
    // The 64-bit time is passed as two words, the low one first. The handler is stored as a plain
    // PlixViewFunction and has to be cast back to its real signature before it is called.
    static_cast<void>(draw_canvas(
        m_display, m_view, o, static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32),
        ev_paint, reinterpret_cast<PlixCanvasHandler>(m_view->mem->canvas_handler)));
  }
  return true;
}

// Returns true, so that children are drawn, when the image was drawn and has a path. A path that
// cannot be resolved sets status, which ends the whole walk, while a non-zero result of draw_image
// just leaves this image and its children out.
bool Walk::draw_image_element(ElementOffset o, uint8_t* record, int* status) {
  // Loading changes the element and the cache: left to the paint that draws.
  if (graphics_measuring(m_display->graphics)) {
    graphics_refuse_measure(m_display->graphics);
    return false;
  }
  static_cast<void>(draw_set_hit_id(m_display, o));
  static_cast<void>(draw_set_box(m_display, load_u32(record + at_image_box),
                                 load_u32(record + at_image_box + 4),
                                 load_u32(record + at_image_box + 8),
                                 load_u32(record + at_image_box + 12), 1));
  // One byte longer than the field, so an href that uses all 96 bytes still ends in a zero.
  char href[image_href_size + 1] = {};
  std::memcpy(href, record + at_image_href, image_href_size);
  char path[resolved_path_size] = {};
  // An empty href skips the resolving and leaves path empty. draw_image is still called with the
  // stored reference, and the children are not drawn.
  if (href[0] != '\0' &&
      resolve_path(m_view->mem->path, href, path, sizeof path) != kplix_ok) {
    *status = glue_error(kplix_invalid);
    return false;
  }
  const int mode = record[at_image_load] == kplix_load_sync ? 2 : 1;
  uint32_t reference = load_u32(record + at_image_reference);
  const int result = draw_image(m_display, mode, path, &reference);
  record = checked_record(m_view, o);
  if (record == nullptr) return false;
  // Stored before the result is looked at, so the record keeps the current reference even when
  // nothing was drawn.
  store_u32(record + at_image_reference, reference);
  if (result != 0) {
    // A surface around this image would be cached without it. Dropping the caches of the element,
    // its ancestors and its descendants makes the next paint draw them again.
    static_cast<void>(invalidate_render_caches(m_view, o));
    record = checked_record(m_view, o);
    // After a failed synchronous load the element switches to asynchronous loading, so later
    // paints call draw_image in mode 1 instead of repeating mode 2.
    if (record != nullptr && record[at_image_load] == kplix_load_sync && path[0] != '\0') {
      record[at_image_load] = kplix_load_async;
    }
    return false;
  }
  return path[0] != '\0';
}

// Style, font and box come from the first record, the fit values from fit_record, and the text is
// passed on its own with its length. That separation lets a tref show another element's text in
// its parent's style. Without an installed text function nothing is drawn, and this is not an
// error.
void Walk::draw_text(const uint8_t* a, uint8_t* fit_record, int32_t length, const char* text) {
  const auto draw = text_seams().draw_text_element;
  if (draw == nullptr) return;
  const Style s = style_of(a);
  PlixTextFit fit{static_cast<int16_t>(load_u16(fit_record + at_text_fit_size)),
                  static_cast<int16_t>(load_u16(fit_record + at_text_fit_width)),
                  static_cast<int16_t>(load_u16(fit_record + at_text_fit_advance))};
  static_cast<void>(draw(m_display, layer_of(a), load_u32(a + at_text_box),
                         load_u32(a + at_text_box + 4), load_u32(a + at_text_box + 8),
                         load_u32(a + at_text_box + 12), s.display, s.visibility, s.brightness,
                         s.opacity, s.fill, s.fill_opacity,
                         get_name_string(m_view, load_u16(a + at_font_family)),
                         s16(a, at_font_size), s16(a, at_min_font_size), s16(a, at_font_step),
                         a[at_font_weight], a[at_text_decoration], s16(a, at_letter_spacing),
                         a[at_text_overflow], a[at_text_anchor], a[at_writing_mode], &fit, length,
                         text));
  // Whatever the text function leaves in fit goes back into the record, and is offered to it again
  // the next time this element is drawn.
  store_u16(fit_record + at_text_fit_size, static_cast<uint16_t>(fit.size));
  store_u16(fit_record + at_text_fit_width, static_cast<uint16_t>(fit.width));
  store_u16(fit_record + at_text_fit_advance, static_cast<uint16_t>(fit.advance_width));
}

// Takes the attributes from one record and the text, its length and its line table from the other.
// The table describes line breaks in that text, so the two must come from the same record.
void Walk::draw_text_area(const uint8_t* a, const uint8_t* text_record) {
  const auto draw = text_seams().draw_text_area;
  if (draw == nullptr) return;
  const Style s = style_of(a);
  const uint32_t buffer = text_buffer_position(text_record);
  static_cast<void>(draw(
      m_display, layer_of(a), load_u32(a + at_text_box), load_u32(a + at_text_box + 4),
      load_u32(a + at_text_box + 8), load_u32(a + at_text_box + 12), s.display, s.visibility,
      s.brightness, s.opacity, s.fill, s.fill_opacity,
      get_name_string(m_view, load_u16(a + at_font_family)), s16(a, at_font_size),
      a[at_font_weight], a[at_text_decoration], s16(a, at_letter_spacing), a[at_text_overflow],
      a[at_text_anchor], a[at_display_align], a[at_writing_mode], s16(a, at_baseline),
      s16(a, at_line_increment), s16(a, at_rows), load_u16(text_record + at_text_length),
      reinterpret_cast<const char*>(text_record + buffer),
      get_textarea_lines(const_cast<uint8_t*>(text_record))));
}

// Draws the target's text with the parent's attributes. Parent and target must be the same kind,
// both text or both text areas, since each kind has its own field layout. Anything else draws
// nothing and reports no error.
void Walk::draw_tref(const uint8_t* record) {
  const ElementOffset parent_offset = load_u32(record + at_parent);
  const ElementOffset target_offset = load_u32(record + at_tref_target);
  uint8_t* parent = checked_record(m_view, parent_offset);
  uint8_t* target = checked_record(m_view, target_offset);
  if (parent == nullptr || target == nullptr) return;
  const uint32_t type = type_of(parent);
  if ((type != t_text && type != t_textarea) || type_of(target) != type) return;
  if (type == t_text) {
    // The parent's fitted layout was for its own text.
    store_u16(parent + at_text_fit_size, 0x8000);
    store_u16(parent + at_text_fit_width, 0x8000);
    store_u16(parent + at_text_fit_advance, 0x8000);
    draw_text(parent, parent, load_u16(target + at_text_length),
              reinterpret_cast<const char*>(target + text_buffer_position(target)));
  } else {
    draw_text_area(parent, target);
  }
}

// Draws four lines around the element. The display has a container's own box set, so 0 to 100
// percent fits it. Other shapes give their position and size from their records, and kinds without
// a box are left out.
void Walk::outline(const uint8_t* record, uint32_t type) {
  PlixCoord x = 0, y = 0, w = hundred_percent, h = hundred_percent;
  bool container = is_container_type(type);
  switch (type) {
    case t_rect:
      x = load_u32(record + 48);
      y = load_u32(record + 52);
      // A rectangle's size lies at 64 and 68, after two words the outline does not use. An arc has
      // its size directly after the position.
      w = load_u32(record + 64);
      h = load_u32(record + 68);
      break;
    case t_arc:
      x = load_u32(record + 48);
      y = load_u32(record + 52);
      w = load_u32(record + 56);
      h = load_u32(record + 60);
      break;
    case t_gradient_rect:
    case t_gradient_arc:
      x = load_u32(record + 88);
      y = load_u32(record + 92);
      w = load_u32(record + 96);
      h = load_u32(record + 100);
      break;
    case t_text:
    case t_textarea:
      x = load_u32(record + at_text_box);
      y = load_u32(record + at_text_box + 4);
      w = load_u32(record + at_text_box + 8);
      h = load_u32(record + at_text_box + 12);
      break;
    case t_circle: {
      const int32_t cx = length_pixels(load_u32(record + 48));
      const int32_t cy = length_pixels(load_u32(record + 52));
      const int32_t r = length_pixels(load_u32(record + 56));
      // The box around the circle: centre 50 and radius 20 give a left edge of 30 and a width of
      // 40. outline_edges then puts the right edge at 68.
      x = make_length(cx - r, 0, false);
      y = make_length(cy - r, 0, false);
      w = make_length(2 * r, 0, false);
      h = make_length(2 * r, 0, false);
      break;
    }
    default:
      if (!container) return;
      break;
  }
  PlixCoord right = 0, bottom = 0;
  if (container) {
    right = hundred_percent;
    bottom = hundred_percent;
  } else {
    outline_edges(x, y, w, h, &right, &bottom);
  }
  // The display adds its own layer to the one given, so the difference lands exactly on the
  // running pass. In pass 5 under a container sum of 2 the lines get layer 3.
  const auto layer = static_cast<int16_t>(m_pass - draw_get_layer(m_display));
  const PlixCoord lines[4][4] = {{x, y, right, y}, {right, y, right, bottom},
                                 {right, bottom, x, bottom}, {x, bottom, x, y}};
  for (const auto& l : lines) {
    static_cast<void>(draw_line(m_display, layer, l[0], l[1], l[2], l[3], 1, kplix_cap_butt,
                                kplix_display_inline, kplix_visibility_visible,
                                static_cast<int16_t>(0x8000), 256, 0x0000FF, 256));
  }
}

// Frame statistics: the repetition count and the elapsed time, counted as at least 1 ms.
void print_statistics(uint32_t count, uint32_t elapsed_ms, const char* path) {
  // At least 1 ms, since the time is a divisor further down.
  const uint64_t ms = std::max<uint32_t>(elapsed_ms, 1);
  const uint64_t ns = ms * 1000000u;
  // Both values are rounded to the nearest unit in integers. For 60 frames in 1000 ms this gives
  // 1667 hundredths, printed as 16.67 ms, and the next line gives 600 tenths, printed as 60.0 FPS.
  const uint64_t hundredths = (ns + uint64_t{count} * 5000u) / (uint64_t{count} * 10000u);
  const uint64_t tenths = (uint64_t{count} * 10000000000u + ns / 2) / ns;
  // The detailed format prints 32-bit whole parts. A rate beyond that, such as more than 4,294,967
  // repetitions in 1 ms, takes the plain form without fractions.
  if (hundredths / 100 > UINT32_MAX || tenths / 10 > UINT32_MAX) {
    log_line("PLIX: count=%d, time=%dms, fps=%d, view='%s'", static_cast<int>(count),
             static_cast<int>(ms), static_cast<int>(uint64_t{count} * 1000u / ms), path);
    return;
  }
  // The width arguments 2 and 1 pad the fractions with zeros, so 5 hundredths appear as .05 and
  // not as .5.
  log_line("PLIX: count=%u, time=%ums, frame=%u.%0*ums, FPS=%u.%0*u, view='%s'", count,
           static_cast<unsigned>(ms), static_cast<unsigned>(hundredths / 100), 2,
           static_cast<unsigned>(hundredths % 100), static_cast<unsigned>(tenths / 10), 1,
           static_cast<unsigned>(tenths % 10), path);
}

// Lines stand 8 pixels apart and those at multiples of 32 are stronger. A width of 100 gives
// vertical lines from 8 to 96, with 32, 64 and 96 stronger. They are drawn on layer 0, so the
// display is put into pass 0 first.
void draw_grid(PlixDisplay* display, int32_t width, int32_t height) {
  static_cast<void>(draw_set_layer_pass(display, 0));
  const auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool strong) {
    static_cast<void>(draw_line(display, 0, make_length(x1, 0, false), make_length(y1, 0, false),
                                make_length(x2, 0, false), make_length(y2, 0, false), 1,
                                kplix_cap_butt, kplix_display_inline, kplix_visibility_visible,
                                static_cast<int16_t>(0x8000), strong ? 128 : 64, 0x00FF00,
                                static_cast<int16_t>(0x8000)));
  };
  for (int32_t x = 8; x < width; x += 8) line(x, 0, x, height, x % 32 == 0);
  for (int32_t y = 8; y < height; y += 8) line(0, y, width, y, y % 32 == 0);
}

// Callers may pass a view from anywhere in the stack, not just its top.
svgml* top_of(svgml* view) {
  while (view != nullptr && view->up != nullptr) view = view->up;
  return view;
}

}  // namespace

// Goes from the top of the stack downwards and stops at the first shown view that is opaque,
// because it would paint over whatever lies below. Without one it returns the lowest shown view,
// and null when none is shown. With A on top of an opaque B on top of C, drawing starts at B and
// goes up to A.
svgml* first_view_to_draw(svgml* views) {
  svgml* lowest_shown = nullptr;
  for (svgml* v = top_of(views); v != nullptr; v = v->down) {
    if ((v->state & view_shown) == 0) continue;
    if ((v->state & view_opaque) != 0) return v;
    lowest_shown = v;
  }
  return lowest_shown;
}

// The caller sets next to no_next_layer beforehand. The walk just lowers it, so a value left from
// an earlier pass would hide higher layers.
int render_elements(svgml* view, int16_t pass, int16_t* next) {
  if (view == nullptr || next == nullptr) return glue_error(kplix_invalid);
  PlixDisplay* display = display_of(view);
  if (display == nullptr) return glue_error(kplix_invalid);
  return Walk(view, display, pass, next).run();
}

// Draws one view in as many passes as it has layers with visible elements. The display is reset
// first, so nothing from the view drawn before carries over. If the view and the display differ in
// orientation, the whole drawing is turned by 90 degrees.
int render_view(svgml* view) {
  if (view == nullptr || view->mem == nullptr) return glue_error(kplix_invalid);
  PlixDisplay* display = display_of(view);
  if (display == nullptr || display_reset(display) != 0) return glue_error(kplix_invalid);
  const int32_t vw = view->mem->width;
  const int32_t vh = view->mem->height;
  bool oriented = false;
  // A view of 480 by 800 on a display of 800 by 480 is turned by -90 degrees and moved by -480 in
  // x. A wide view on a tall display is turned by 90 and moved by its height in y. When either has
  // equal sides nothing is turned.
  if ((vw < vh && display->width > display->height) ||
      (vw > vh && display->width < display->height)) {
    const bool portrait = vw < vh;
    oriented = true;
    static_cast<void>(draw_push(display));
    static_cast<void>(draw_set_box(display, 0, 0, make_length(vw, 0, false),
                                   make_length(vh, 0, false), 1));
    static_cast<void>(draw_rotate(display, (portrait ? -90 : 90) * kplix_one, 0, 0, kplix_one));
    static_cast<void>(draw_translate(display, portrait ? make_length(-vw, 0, false) : 0,
                                     portrait ? 0 : make_length(-vh, 0, false),
                                     kplix_coord_unset));
  }
  int status = 0;
  const uint8_t* root = checked_record(view, view->first);
  if (root == nullptr || !is_root_type(type_of(root))) {
    status = glue_error(kplix_invalid);
  } else {
    const uint32_t fill = load_u32(root + at_c_viewport_fill);
    const RootBox box = root_box(view, root);
    // The viewport fill is painted here when the root leaves part of the view uncovered. A root
    // that covers its view makes the view opaque instead, and render_all_views clears the display
    // to its fill.
    if (is_colour(fill) && (box.x > 0 || box.y > 0 || box.x + box.w < vw || box.y + box.h < vh)) {
      static_cast<void>(graphics_fill_rect(display->graphics, box.x, box.y, 0, 0, box.w, box.h,
                                           (fill & 0xFFFFFF) | 0xFF000000u, kplix_one));
    }
    int16_t pass = 0;
    // A view with elements on layers 0, 2 and 5 takes three passes. The loop ends because a walk
    // reports a next layer that is higher than its own pass.
    for (;;) {
      int16_t next = no_next_layer;
      if (draw_set_layer_pass(display, pass) != 0) {
        status = kplix_invalid;
        break;
      }
      status = render_elements(view, pass, &next);
      if (status != 0 || next >= no_next_layer) break;
      pass = next;
    }
  }
  if (oriented) static_cast<void>(draw_pop(display));
  return status;
}

// Views without content or with the hidden flag count as drawn and return 0, so they do not stop
// render_all_views. The view_shown bit is not tested here; that is left to the caller.
int render_view_if_shown(svgml* view) {
  if (view == nullptr) return glue_error(kplix_invalid);
  if (view->mem == nullptr || view->first >= view->end) return 0;
  if ((view->creation_flags & create_hidden) != 0) return 0;
  return render_view(view);
}

// Clears the display and draws the stack from the lowest needed view up to the top. With
// statistics on, the same frame is drawn repeatedly and timed. The display is finished once at the
// end, after the optional grid, and a failed drawing returns before that.
int render_all_views(svgml* views) {
  svgml* start = first_view_to_draw(views);
  if (start == nullptr) return glue_error(kplix_not_found);
  PlixContext* context = start->context;
  PlixDisplay* display = display_of(start);
  const uint8_t* root = checked_record(start, start->first);
  if (display == nullptr || root == nullptr || !is_root_type(type_of(root))) {
    return glue_error(kplix_invalid);
  }
  // A covering root (an opaque view) clears to its viewport-fill, anything else to black; a
  // stored 0xFF000000 is colour 0, which clears nothing.
  const uint32_t stored = load_u32(root + at_c_viewport_fill);
  uint32_t clear = 0xFF000000u;
  if ((start->state & view_opaque) != 0) {
    clear = stored == 0xFF000000u ? 0 : (stored & 0xFFFFFF) | 0xFF000000u;
  }

  const bool statistics = test_debug_flag(context, debug_statistics) != 0;
  uint32_t count = 1;
  if (statistics) {
    // A repetition count below 1 is taken as one frame.
    const int32_t repeat = glue_get_display_property(context, 12);
    count = repeat >= 1 ? static_cast<uint32_t>(repeat) : 1;
  }
  const bool test_pass = test_debug_flag(context, debug_test_pass) != 0;
  if (test_pass) static_cast<void>(set_debug_flag(context, debug_test_pass_running, 1));
  // Statistics together with a test pass add one untimed frame at the front: a count of 10 draws
  // 11 frames. The running flag is on during that first frame and goes off when the timing starts.
  // Without statistics it stays on for the single frame.
  const uint32_t warm_up = statistics && test_pass ? 1 : 0;

  int32_t last_width = display->width;
  int32_t last_height = display->height;
  int status = 0;
  uint32_t started = 0;
  for (uint32_t repetition = 0; repetition < warm_up + count && status == 0; ++repetition) {
    if (repetition == warm_up) {
      if (warm_up != 0) static_cast<void>(set_debug_flag(context, debug_test_pass_running, 0));
      started = frame_clock_ms();
    }
    if (draw_clear(display, clear) != 0) status = kplix_invalid;
    // Lower views come first, so upper ones are painted over them. The size of the last one drawn
    // is kept for the grid.
    for (svgml* v = start; v != nullptr && status == 0; v = v->up) {
      if ((v->state & view_shown) == 0) continue;
      status = render_view_if_shown(v);
      last_width = v->mem->width;
      last_height = v->mem->height;
    }
  }
  if (statistics) {
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms. draw_finish comes later and is not part of the time.
    const uint32_t elapsed = frame_clock_ms() - started;
    if (test_debug_flag(context, debug_one_shot) != 0) {
      static_cast<void>(set_debug_flag(context, debug_statistics, 0));
    }
    print_statistics(count, elapsed, start->mem->path);
  }
  if (test_debug_flag(context, debug_one_shot) != 0) {
    static_cast<void>(set_debug_flag(context, debug_test_pass, 0));
  }
  // Cleared ahead of the error return, so a failed frame does not leave the flag on.
  static_cast<void>(set_debug_flag(context, debug_test_pass_running, 0));
  if (status != 0) return status;
  if (test_debug_flag(context, debug_grid) != 0) {
    static_cast<void>(display_reset(display));
    draw_grid(display, last_width, last_height);
  }
  if (draw_finish(display) != 0) return kplix_invalid;
  return 0;
}

// Tries to repaint just what has changed. A first run of render_all_views measures instead of
// drawing, and the plan made from it lists the boxes to paint. Then the views are rendered once
// for each box. If measuring is not possible, everything is rendered once without a plan.
int paint_all_views(svgml* views) {
  svgml* start = first_view_to_draw(views);
  PlixDisplay* display = start != nullptr ? display_of(start) : nullptr;
  PlixGraphics* graphics = display != nullptr ? display->graphics : nullptr;
  if (graphics == nullptr) return render_all_views(views);
  PlixContext* context = start->context;
  // Statistics, test passes and the grid draw for their own sake: whole.
  zv::plix::DamagePlan plan{};
  // The order of the conditions matters. The debug flags are tested before a measurement is begun,
  // and one that was begun is also ended when the rendering fails, because its result is passed to
  // graphics_end_measure.
  if (test_debug_flag(context, debug_statistics) != 0 ||
      test_debug_flag(context, debug_test_pass) != 0 ||
      test_debug_flag(context, debug_grid) != 0 || graphics_begin_measure(graphics) != 0 ||
      !graphics_end_measure(graphics, render_all_views(views) == 0, &plan)) {
    const int status = render_all_views(views);
    graphics_end_paint(graphics, false);
    return status;
  }
  int status = 0;
  // A plan without boxes paints nothing and succeeds.
  for (uint32_t i = 0; i < plan.count && status == 0; ++i) {
    graphics_begin_box(graphics, plan.boxes[i]);
    status = render_all_views(views);
  }
  // A failed box reports the paint as unsuccessful, as the whole rendering above does.
  graphics_end_paint(graphics, status == 0);
  return status;
}

// Completes what draw_container_box began: it leaves the container's surface, draws it in the
// container's own pass and gives the references back. An element without a surface is left
// untouched, so close_up_to can call this for whichever container it closes.
void close_surface_element(PlixDisplay* display, svgml* view, ElementOffset element,
                           int16_t pass) {
  uint8_t* record = checked_record(view, element);
  if (display == nullptr || record == nullptr || !is_surface_type(type_of(record))) return;
  // A measuring walk makes and acquires no surface, so there is nothing to give back.
  if (graphics_measuring(display->graphics)) return;
  const uint32_t slot = load_u32(record + at_surface_id);
  if (slot == no_surface_id) return;
  const int32_t id = static_cast<int32_t>(slot);
  // A slot that can no longer be acquired is forgotten, and a later paint makes a new surface.
  if (draw_acquire_surface(display, id) == kplix_no_surface) {
    store_u32(record + at_surface_id, no_surface_id);
    record[at_surface_valid] = 0;
    return;
  }
  // 42 is 2 + 8 + 32. The flags 8 and 32 are switched on in draw_container_box, and 2 in
  // close_up_to after a mask instance.
  static_cast<void>(draw_disable_flags(display, 42));
  // The target has to change before draw_surface, or a surface just filled would be drawn into
  // itself.
  static_cast<void>(draw_set_target(display, -1, 0));
  if (acts_in_pass(display, pass)) {
    record[at_surface_valid] = 1;
    static_cast<void>(draw_set_hit_id(display, element));
    static_cast<void>(draw_surface(display, 0, id));
  }
  // Two releases: one for the acquire above and one for the reference taken while the container
  // was drawn.
  static_cast<void>(draw_release_surface(display, id));
  static_cast<void>(draw_release_surface(display, id));
  // A surface filled during a hit test is forgotten, so that a later paint does not take it for a
  // cached one.
  if (draw_is_hit_test(display) != 0) {
    store_u32(record + at_surface_id, no_surface_id);
    record[at_surface_valid] = 0;
  }
}

void outline_edges(PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h, PlixCoord* right,
                   PlixCoord* bottom) {
  // Pixels and percentages are added separately. The 2 pixels taken off keep the far line inside
  // the box: x 10 and width 100 give 108, and 10 percent plus 50 percent give 60 percent less 2
  // pixels.
  const auto edge = [](PlixCoord a, PlixCoord b) {
    const bool relative = coord_relative(a) || coord_relative(b);
    return make_length(length_pixels(a) + length_pixels(b) - 2,
                       length_percent(a) + length_percent(b), relative);
  };
  *right = edge(x, w);
  *bottom = edge(y, h);
}

// Derives the view's state bits anew from its flags, content and root. The steps build on each
// other: content allows drawing, drawing allows showing, and a view must be one or the other
// before its root can make it opaque. Call it after changing something these depend on.
void invalidate_view(svgml* view) {
  if (view == nullptr || view->mem == nullptr) return;
  const uint32_t before = view->state;
  uint32_t state = before & ~state_recomputed;
  if ((state & state_parsing) != 0 ||
      ((state & state_preload) != 0 && (view->creation_flags & create_hidden) == 0)) {
    state |= state_mutable;
  }
  // An edit scope holds the structural-edit permission until it ends.
  if (view->mem->edit_scopes != 0) state |= state_mutable;
  if (view->first < view->end && (view->creation_flags & create_deferred_read) == 0) {
    state |= state_store;
    // The mask includes create_hidden (0x8), so a hidden view does not become drawable here.
    if ((view->creation_flags & 0x8A) == 0) state |= state_drawable;
  }
  if ((state & state_drawable) != 0) {
    // A finished view is still shown, while one that is running gets the input and animation bits
    // as well.
    state |= (state & view_finished) != 0 ? view_shown : state_shown_input_animated;
  }
  if ((state & (state_drawable | view_shown)) != 0) {
    const uint8_t* root = checked_record(view, view->first);
    if (root != nullptr && is_root_type(type_of(root))) {
      const RootBox box = root_box(view, root);
      // Opaque means a real fill colour and a root box over the full view. In a view 480 wide, a
      // root at 0 with width 479 is not enough.
      if (is_colour(load_u32(root + at_c_viewport_fill)) && box.x <= 0 && box.y <= 0 &&
          box.x + box.w >= view->mem->width && box.y + box.h >= view->mem->height) {
        state |= view_opaque;
      }
    }
  }
  view->state = state;
  // The views below are marked when the view becomes opaque, not again on each invalidation while
  // it stays so.
  if ((state & view_opaque) != 0 && (before & view_opaque) == 0) {
    for (svgml* below = view->down; below != nullptr; below = below->down) {
      below->state |= view_covered;
    }
  }
}

// Begins closing and sets the deadline; the view itself is not freed here. The normal way triggers
// the unload animations and leaves 1000 ms if there is a close transition. The immediate way does
// neither. Flags other than create_immediate_close are refused.
int start_view_close(svgml* view, uint32_t flags) {
  if (view == nullptr || view->mem == nullptr || (flags & ~create_immediate_close) != 0) {
    return glue_error(kplix_invalid);
  }
  const int64_t now = glue_get_time(view->context);
  if ((flags & create_immediate_close) == 0 &&
      (view->creation_flags & create_immediate_close) == 0) {
    if (const auto trigger = dispatch_hooks().trigger_animations) {
      static_cast<void>(trigger(view, view->first, now, ev_unload, 0));
    }
    view->state |= view_closing;
    view->mem->close_deadline = view->mem->close_transition != 0 ? now + 1000 : now;
    invalidate_view(view);
    return 0;
  }
  // The flag is kept on the view, so a later close without it also takes the immediate way.
  view->creation_flags |= create_immediate_close;
  view->mem->close_transition = 0;
  view->state |= view_closing;
  view->mem->close_deadline = now;
  invalidate_view(view);
  return 0;
}
