// The tile list's layout and motion: the layout pass (positions, anchor, bounds, visible range,
// the virtual fill, notifications), the critically damped spring, the 10 ms tick grid, the
// pointer (drag with a 20-pixel slop, fling, align mode, peek, maximum velocity, overscroll),
// scrolling to a tile or an index, the tiles' appear and disappear animations, and reorder by
// drag (lift on a long press, drop target within the section, auto-scroll, drop, and the hold
// that keeps tile requests back until the drop has settled).
//
// The content is placed at its offset plus the spring's displacement; the spring is evaluated
// in closed form from its start, so a late tick adds no error. Bounds limit what is drawn, not
// the offset: the spring brings the offset back within bounds after every gesture. During a
// drag the dragged tile takes no space in the flow: the tiles after it carry its height as
// their position offset, so a gap opens wherever it would land.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/event_trace.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/input_handling.h"
#include "plix/input/loop_input.h"
#include "plix/lib/glue_base.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"
#include "plix/model/numbers.h"
#include "plix/baseview/baseview.h"
#include "sysapps/widgets/tile_list_internal.h"

namespace zv::sysapps::tile_list {

using plix::load_u32;
using plix::store_u16;
using plix::store_u32;

namespace {

constexpr int32_t slop = 20;
constexpr int64_t tick_ms = 10;
constexpr int64_t animation_delay_ms = 267;
constexpr int32_t small_scale = 55705;  // 0.85 in 16.16
constexpr int32_t lift_shift = 45;      // pixels a lifted tile slides right
constexpr int32_t faded = 0xC000;       // 0.75: the opacity of the tiles under a drag
constexpr int32_t scroll_wait = 19;     // pixels the finger moves before auto-scroll runs
constexpr int64_t scroll_speed = 375;   // pixels per second at the edge of a scroll zone
constexpr uint32_t at_group_translate = 60, at_group_scale = 60 + 4 * 7, at_opacity = 34,
                   at_width = 68;

void* word(int32_t v) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v)));
}

struct Slot {
  ElementOffset tile;
  int32_t y;      // offset space: content offset + heights above + position offset
  int32_t h;      // the space it takes
  int32_t full;   // its whole height
  int32_t index;  // item index, none when it is not counted
  bool shown;
  bool dragged;   // lifted for reorder: it takes no space in the flow
};

int32_t effective_height(const TileState* t, int32_t full) {
  if (t != nullptr && t->has(tf_appearing | tf_disappearing)) {
    return static_cast<int32_t>(int64_t{full} * t->height_factor >> 16);
  }
  return full;
}

std::vector<Slot> walk(const List& l, int32_t h) {
  const ListState& s = l.s();
  std::vector<Slot> out;
  int32_t sum = 0, index = s.first_loaded;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    const TileState* t = tile_state(l.view, at);
    Slot slot{at, 0, 0, 0, none, !hidden(l.view, at),
              s.has(lf_reorder_drag) && at == s.dragged_tile};
    if (counted(l, at)) slot.index = index++;
    // A hidden tile keeps its place in the flow (a hidden header still bounds a section).
    slot.y = s.content_offset + sum + (t != nullptr ? t->position_offset >> 16 : 0);
    if (slot.shown) {
      slot.full = tile_height(l.view, at, h);
      slot.h = effective_height(t, slot.full);
      if (!slot.dragged) sum += slot.h;
    }
    out.push_back(slot);
  }
  return out;
}

int32_t content_height(const std::vector<Slot>& slots) {
  int32_t c = 0;
  for (const Slot& slot : slots) c += slot.shown && !slot.dragged ? slot.h : 0;
  return c;
}

int32_t list_width(const List& l) {
  int32_t w = 0, h = 0;
  return get_widget_size(l.view, l.element, &w, &h) == 0 ? w : 0;
}

// Displacement and velocity of the spring t ms after its start.
void spring_at(int32_t x0, int32_t v0, int64_t elapsed, int32_t* x, int32_t* v) {
  const float t = static_cast<float>(std::clamp<int64_t>(elapsed, 0, 1 << 24));
  const float c = std::exp(-t / 64.0f);
  const float d = t * (static_cast<float>(v0) + 16.0f * static_cast<float>(x0)) / 1024.0f;
  *x = static_cast<int32_t>(std::lround(c * (static_cast<float>(x0) + d)));
  *v = static_cast<int32_t>(std::lround(c * (static_cast<float>(v0) - 16.0f * d)));
  if (*x == 0 && std::fabs(c * d) < 1.0f) *v = 0;
}

int32_t limit_velocity(const ListState& s, int32_t v) {
  return s.max_velocity > 0 ? std::clamp(v, -s.max_velocity, s.max_velocity) : v;
}

void move_content(ListState& s, int32_t by) {
  s.content_offset += by;
  if (s.anchor_position != none) s.anchor_position += by;
}

// Group fields of a tile's "transform" group.
void set_group_effects(svgml* view, ElementOffset group, int32_t scale, int32_t opacity) {
  uint8_t* r = record_of(view, group);
  if (r == nullptr) return;
  store_u32(r + at_group_scale, static_cast<uint32_t>(scale));
  store_u32(r + at_group_scale + 4, static_cast<uint32_t>(scale));
  if ((load_u32(r) & 0x2000) != 0) {
    store_u16(r + at_opacity, static_cast<uint16_t>(std::clamp(opacity >> 8, 0, 256)));
  }
}
int32_t group_scale(svgml* view, ElementOffset group) {
  const uint8_t* r = record_of(view, group);
  if (r == nullptr) return one;
  const auto v = static_cast<int32_t>(load_u32(r + at_group_scale));
  return plix::transform_word_unset(static_cast<uint32_t>(v)) ? one : v;
}
int32_t group_opacity(svgml* view, ElementOffset group) {
  const uint8_t* r = record_of(view, group);
  if (r == nullptr || (load_u32(r) & 0x2000) == 0) return one;
  const auto v = static_cast<int16_t>(plix::load_u16(r + at_opacity));
  return v < 0 ? one : int32_t{v} << 8;
}
void set_group_shift(svgml* view, ElementOffset group, int32_t x, int32_t y) {
  uint8_t* r = record_of(view, group);
  if (r == nullptr) return;
  store_u32(r + at_group_translate, plix::make_length(x, 0, false));
  store_u32(r + at_group_translate + 4, plix::make_length(y, 0, false));
}
// The group's shift along x (word 0) or y (word 1) in pixels.
int32_t group_shift(svgml* view, ElementOffset group, int word) {
  const uint8_t* r = record_of(view, group);
  if (r == nullptr) return 0;
  const uint32_t v = load_u32(r + at_group_translate + 4 * word);
  return plix::transform_word_unset(v) ? 0 : plix::length_pixels(v);
}

// A tween's value at now (its from value before the start); false when idle. A tween that
// reached its end gives its to value and becomes idle.
bool tween_value(Tween& w, const Motion& m, int64_t now, int32_t* value) {
  if (w.idle()) return false;
  const int64_t start = w.start.get();
  if (now <= start) {
    *value = w.from;
  } else if (now - start >= m.duration) {
    *value = w.to;
    w.stop();
  } else {
    const uint32_t p = animation_progress(now, start, static_cast<uint32_t>(m.duration), &m.easing);
    *value = w.from + static_cast<int32_t>((int64_t{w.to} - w.from) * int64_t{p} >> 16);
  }
  return true;
}

void start_tween(Tween& w, int64_t start, int32_t from, int32_t to) {
  w.start.set(start);
  w.from = from;
  w.to = to;
}

void complete_tile(const List& l, ElementOffset tile) {
  TileState* t = tile_state(l.view, tile);
  if (t == nullptr) return;
  if (t->saved_layer != none) {
    set_layer(l.view, tile, t->saved_layer);
    t->saved_layer = none;
  }
  if (t->has(tf_disappearing)) {
    set_hidden(l.view, tile, true);
    if (t->has(tf_anchor)) clear_anchor(l);
  }
  t->height_factor = one;
  if (t->has(tf_leaving)) {
    return_to_pool(l, tile);
    store_order(l);
    return;
  }
  t->flags &= ~(tf_appearing | tf_disappearing | tf_no_animation | tf_leaving);
}

constexpr TweenKind reorder_tweens[] = {tw_scale, tw_shift_x, tw_shift_y, tw_opacity};

bool reorder_running(const TileState* t) {
  for (TweenKind k : reorder_tweens) {
    if (!t->tweens[k].idle()) return true;
  }
  return false;
}

void stop_reorder_tweens(TileState* t) {
  for (TweenKind k : reorder_tweens) t->tweens[k].stop();
}

// The lift, fade and settle of a tile that is neither appearing nor disappearing: whether a
// tween ran.
bool advance_reorder(const List& l, ElementOffset tile, TileState* t, int64_t now) {
  if (!reorder_running(t)) return false;
  const ElementOffset group = transform_group(l.view, tile);
  if (group == none_u) {
    stop_reorder_tweens(t);
    return false;
  }
  const Motion& m = l.s().motions[m_reorder];
  int32_t scale = group_scale(l.view, group), opacity = group_opacity(l.view, group);
  int32_t x = group_shift(l.view, group, 0), y = group_shift(l.view, group, 1);
  static_cast<void>(tween_value(t->tweens[tw_scale], m, now, &scale));
  static_cast<void>(tween_value(t->tweens[tw_opacity], m, now, &opacity));
  static_cast<void>(tween_value(t->tweens[tw_shift_x], m, now, &x));
  static_cast<void>(tween_value(t->tweens[tw_shift_y], m, now, &y));
  set_group_effects(l.view, group, scale, opacity);
  set_group_shift(l.view, group, x, y);
  return true;
}

// The tile requests kept back during the hold, in tile order, with the viewport kept; a tile
// that was both shown and hidden meanwhile ends hidden at once.
void replay_requests(const List& l) {
  std::vector<ElementOffset> pending;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    const TileState* t = tile_state(l.view, at);
    if (t != nullptr && t->has(tf_appear_pending | tf_disappear_pending)) pending.push_back(at);
  }
  for (ElementOffset at : pending) {
    TileState* t = tile_state(l.view, at);
    if (t == nullptr) continue;
    const uint32_t recorded = t->flags;
    t->flags &= ~(tf_appear_pending | tf_disappear_pending | tf_no_animation);
    // A tile handed back to its pool meanwhile has nothing left to show.
    if (t->ring != l.element) continue;
    const bool both = (recorded & tf_appear_pending) != 0 && (recorded & tf_disappear_pending) != 0;
    const uint32_t flags =
        f_keep_viewport | (both || (recorded & tf_no_animation) != 0 ? f_no_animation : 0);
    if ((recorded & tf_appear_pending) != 0) animate_tile(l, at, Animation::Appear, 1, flags);
    if ((recorded & tf_disappear_pending) != 0) {
      const bool leaving = tile_state(l.view, at)->has(tf_leaving);
      animate_tile(l, at, leaving ? Animation::Leave : Animation::Disappear, 1, flags);
    }
  }
}

// Tile animations of one tick: whether anything moved.
bool advance_tweens(const List& l) {
  ListState& s = l.s();
  const int64_t now = l.now();
  bool moved = false;
  bool reorder_left = false;
  for (ElementOffset at = first_tile(l); at != none_u;) {
    const ElementOffset next = next_tile(l, at);
    TileState* t = tile_state(l.view, at);
    if (t == nullptr || hidden(l.view, at)) {
      at = next;
      continue;
    }
    int32_t v = 0;
    if (tween_value(t->tweens[tw_position], s.motions[m_position], now, &v)) {
      t->position_offset = v;
      moved = true;
    }
    if (t->has(tf_appearing | tf_disappearing)) {
      const Motion& effect = s.motions[t->has(tf_appearing) ? m_appear : m_disappear];
      const ElementOffset group = transform_group(l.view, at);
      if (tween_value(t->tweens[tw_height], s.motions[m_height], now, &v)) t->height_factor = v;
      int32_t scale = group_scale(l.view, group), opacity = group_opacity(l.view, group);
      const bool a = tween_value(t->tweens[tw_scale], effect, now, &scale);
      const bool b = tween_value(t->tweens[tw_opacity], effect, now, &opacity);
      if (a || b) set_group_effects(l.view, group, scale, opacity);
      moved = true;
      if (t->tweens[tw_height].idle() && t->tweens[tw_scale].idle() &&
          t->tweens[tw_opacity].idle()) {
        complete_tile(l, at);
      }
    } else {
      if (advance_reorder(l, at, t, now)) moved = true;
      if (reorder_running(t)) {
        reorder_left = true;
      } else if (t->saved_layer != none && !dragging(s)) {
        // A lifted tile goes back to its layer once it has settled.
        set_layer(l.view, at, t->saved_layer);
        t->saved_layer = none;
      }
    }
    at = next;
  }
  if (s.has(lf_hold) && !dragging(s) && !reorder_left) {
    s.clear(lf_hold);
    replay_requests(l);
    moved = true;
  }
  return moved;
}

int capture_callback(svgml* view, ElementOffset element, void*, uint32_t, uint32_t, int32_t code,
                     intptr_t x, intptr_t y, void* data) {
  ListState* s = list_state(view, element, false);
  if (s == nullptr) return 22;
  return pointer_event(List{view, element, s}, code, static_cast<int32_t>(x),
                       static_cast<int32_t>(y), data);
}

// The shown tile under the list-relative y, as drawn: its slot, or null.
const Slot* hit(const std::vector<Slot>& slots, const std::vector<int32_t>& drawn, int32_t y,
                size_t* out) {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].shown || slots[i].index == none) continue;
    if (y >= drawn[i] && y < drawn[i] + slots[i].h) {
      *out = i;
      return &slots[i];
    }
  }
  return nullptr;
}

std::vector<int32_t> drawn_positions(const List& l, const std::vector<Slot>& slots) {
  std::vector<int32_t> out;
  for (const Slot& slot : slots) out.push_back(slot.shown ? element_y(l.view, slot.tile) : 0);
  return out;
}

// How far the content must move to bring the tile fully into view (negative: up).
int32_t peek_amount(const List& l, int32_t drawn_y, int32_t full) {
  const ListState& s = l.s();
  const int32_t h = list_height(l);
  const int32_t inner_top = drawn_y + s.separator_top;
  const int32_t inner_height = full - s.separator_top - s.separator_bottom;
  if (full > h || inner_top + inner_height > h) return h - inner_top - inner_height;
  if (inner_top < 0) return -inner_top;
  return 0;
}

class InPointer {
 public:
  explicit InPointer(ListState& s) : m_s(s) { m_s.set(lf_in_pointer); }
  ~InPointer() { m_s.clear(lf_in_pointer); }
  InPointer(const InPointer&) = delete;
  InPointer& operator=(const InPointer&) = delete;

 private:
  ListState& m_s;
};

// The offset back within bounds: how far it moved (the anchor moves with it).
int32_t bound_offset(const List& l) {
  ListState& s = l.s();
  const int32_t c = content_height(walk(l, list_height(l)));
  const int32_t h = list_height(l);
  const int32_t before = s.content_offset;
  const int32_t seps = s.separator_top + s.separator_bottom;
  if (s.content_offset > -s.separator_top) {
    move_content(s, -s.separator_top - s.content_offset);
  } else {
    const int32_t inner = c >= seps ? c - seps : c;
    if (inner + s.content_offset < h) {
      const int32_t target = h - inner < 0 ? h - inner : 0;
      move_content(s, target - s.content_offset);
    }
  }
  return s.content_offset - before;
}

bool is_limit(const List& l, const Slot& slot) {
  if (slot.index == none) return false;
  const uint8_t* r = record_of(l.view, slot.tile);
  const uint16_t id = r != nullptr ? widget_id(r) : 0;
  return id != 0 && (id == l.s().id_header || id == l.s().id_footer);
}

// Starts the tile's position tween toward `to` (16.16) unless it is there or heading there.
void head_for(const List& l, TileState* t, bool shown, int32_t to) {
  Tween& w = t->tweens[tw_position];
  if (!shown) {
    // Nothing to see: it is at once where it belongs.
    w.stop();
    t->position_offset = to;
    return;
  }
  if (w.idle() ? t->position_offset == to : w.to == to) return;
  start_tween(w, l.now(), t->position_offset, to);
}

// One layout of a drag: the auto-scroll shift that fits, the drop target within the section,
// the gap opening where the tile would land, and the dragged tile at the finger. `base` is
// the shift the other tiles are drawn with already; the result is what they are drawn with
// on top of it (auto-scroll and the pull of a limit).
int32_t place_drag(const List& l, std::vector<Slot>& slots, int32_t base, int32_t h) {
  ListState& s = l.s();
  Slot* dragged = nullptr;
  const Slot *start = nullptr, *end = nullptr, *first = nullptr, *last = nullptr;
  int32_t total = 0;
  for (Slot& slot : slots) {
    if (slot.dragged) {
      dragged = &slot;
    } else if (is_limit(l, slot)) {
      if (dragged == nullptr) start = &slot;
      if (dragged != nullptr && end == nullptr) end = &slot;
    }
    if (!slot.dragged && slot.shown && slot.index != none) {
      if (first == nullptr) first = &slot;
      last = &slot;
    }
    if (slot.shown) total += slot.h;
  }
  if (dragged == nullptr || !dragged->shown) return 0;
  s.section_start = start != nullptr ? start->index : none;
  s.section_end = end != nullptr ? end->index : none;
  // The auto-scroll moves the content only as far as its ends.
  const int32_t top0 = s.content_offset + base;
  const int32_t most = std::max(0, -s.separator_top - top0);
  const int32_t least = std::min(0, h + s.separator_bottom - (top0 + total));
  const int32_t scroll = std::clamp(s.reorder_accumulator / one, least, most);
  s.reorder_applied = scroll;
  const auto top_of = [&](const Slot* slot) { return slot->y + base + scroll; };
  const auto bottom_of = [&](const Slot* slot) { return top_of(slot) + slot->h; };
  const int32_t dh = dragged->h;
  const int32_t top = s.drag_centre + (s.last_y - s.down_y) - dh / 2;
  const int32_t centre = top + dh / 2;
  const int32_t past_end = s.first_loaded + s.item_count;
  int32_t target = past_end, pull = 0;
  if (start != nullptr && top < bottom_of(start)) {
    target = start->index + 1;
    pull = top - bottom_of(start);
  } else if (end != nullptr && top + dh > top_of(end)) {
    target = end->index;
    pull = top + dh - top_of(end);
  } else if (first != nullptr && top + dh < top_of(first)) {
    target = s.first_loaded;
    pull = top + dh - top_of(first);
  } else if (last != nullptr && top > bottom_of(last)) {
    pull = top - bottom_of(last);
  } else {
    for (const Slot& slot : slots) {
      if (slot.dragged || !slot.shown || slot.index == none) continue;
      if (top_of(&slot) + slot.h / 2 > centre) {
        target = slot.index;
        break;
      }
    }
  }
  // Tiles from the target on make room; the slot is where the tile lands.
  int32_t slot_top = s.content_offset + base + scroll + pull;
  bool past = false;
  for (Slot& slot : slots) {
    if (slot.dragged) continue;
    if (slot.index != none && slot.index >= target) past = true;
    if (TileState* t = tile_state(l.view, slot.tile)) head_for(l, t, slot.shown, past ? dh << 16 : 0);
    if (!past && slot.shown) slot_top += slot.h;
  }
  s.drop_target = target;
  s.target_offset = top - slot_top;
  s.reorder_pull = pull;
  // The common placement adds base and the result: the dragged tile lands at the finger.
  dragged->y = top - base - (scroll + pull);
  return scroll + pull;
}

// During the hold a request is only noted on the tile; an appearing tile is invisible until
// it is replayed. The later of a show and a hide wins: a show drops an earlier hide, a hide
// after a show leaves both noted, which replays as shown then hidden at once.
void hold_request(const List& l, ElementOffset tile, TileState* t, bool appear,
                  uint32_t flags) {
  if ((flags & f_no_animation) != 0) t->flags |= tf_no_animation;
  if (appear) {
    t->flags |= tf_appear_pending;
    t->flags &= ~(tf_disappear_pending | tf_appearing | tf_disappearing);
    for (Tween& w : t->tweens) w.stop();
    t->height_factor = 0;
    if (t->saved_layer != none && tile != l.s().dragged_tile) {
      set_layer(l.view, tile, t->saved_layer);
      t->saved_layer = none;
    }
    const ElementOffset group = transform_group(l.view, tile);
    set_group_effects(l.view, group, one, 0);
    set_group_shift(l.view, group, 0, 0);
    set_hidden(l.view, tile, true);
  } else {
    t->flags |= tf_disappear_pending;
  }
  if ((flags & f_defer_layout) != 0) {
    l.s().set(lf_layout_pending);
  } else {
    static_cast<void>(layout(l, 0, lay_notify));
  }
}

// One auto-scroll step of a drag: the finger in the upper three eighths of the list scrolls
// toward earlier tiles, in the lower three eighths toward later ones, faster the nearer the
// edge (375 pixels a second at it); the list then lays out with the accumulated shift.
void auto_scroll(const List& l) {
  ListState& s = l.s();
  const int64_t now = l.now();
  const int64_t elapsed = std::max<int64_t>(now - s.reorder_scroll_time.get(), 0);
  s.reorder_scroll_time.set(now);
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  static_cast<void>(get_widget_bounds(l.view, l.element, &bx, &by, &bw, &bh));
  const int32_t h = list_height(l);
  const int32_t y = s.last_y - by;
  if (s.has(lf_reorder_wait)) {
    if (std::abs(s.last_y - s.down_y) <= scroll_wait && y >= 0 && y <= h) {
      static_cast<void>(layout(l, 0, 0));
      return;
    }
    s.clear(lf_reorder_wait);
  }
  const int32_t half = h / 2;
  const int32_t upper = half - half / 4, lower = half + half / 4;
  const int32_t depth = y < upper ? upper - y : y > lower ? lower - y : 0;
  if (depth != 0 && upper > 0) {
    const int64_t speed = (int64_t{depth} << 16) * scroll_speed / upper;  // 16.16 px/s
    const int64_t sum = s.reorder_accumulator + speed * std::min<int64_t>(elapsed, 1000) / 1000;
    s.reorder_accumulator = static_cast<int32_t>(std::clamp<int64_t>(sum, -(int64_t{32767} << 16),
                                                                     int64_t{32767} << 16));
  }
  const int32_t requested = s.reorder_accumulator / one;
  static_cast<void>(layout(l, 0, 0));
  // At an end the scroll stops where the content did, so that turning back moves at once.
  if (s.reorder_applied != requested) s.reorder_accumulator = s.reorder_applied * one;
}

struct PassResult {
  int32_t content = 0;
  int32_t overscroll = 0;
  int32_t first_visible = none, last_visible = none, middle = none;
  int32_t current_index = none;
  ElementOffset current_tile = none_u;
};

PassResult layout_pass(const List& l, int32_t shift, uint32_t* flags) {
  ListState& s = l.s();
  PassResult out;
  const int32_t h = list_height(l), w = list_width(l);
  s.frame_shift = 0;
  if (s.has(lf_spring)) {
    int32_t x = 0, v = 0;
    spring_at(s.spring_x, s.spring_v, l.now() - s.spring_start.get(), &x, &v);
    if (x == 0 && v == 0) {
      s.clear(lf_spring);
      s.spring_x = s.spring_v = 0;
      s.spring_start.clear();
      *flags |= lay_notify;
    } else {
      s.frame_shift = x;
    }
  }
  shift += s.frame_shift;
  std::vector<Slot> slots = walk(l, h);
  // The anchor point stays where it was.
  if (s.anchor_position != none) {
    for (Slot& slot : slots) {
      const TileState* t = tile_state(l.view, slot.tile);
      if (!slot.shown || t == nullptr || !t->has(tf_anchor)) continue;
      const int32_t d =
          s.anchor_position - (slot.y + resolve(static_cast<uint32_t>(s.anchor_point), slot.full));
      s.content_offset += d;
      for (Slot& other : slots) other.y += d;
      break;
    }
  }
  out.content = content_height(slots);
  int32_t top = none, bottom = none;
  for (const Slot& slot : slots) {
    if (!slot.shown) continue;
    if (top == none) top = slot.y;
    bottom = slot.y + slot.h;
  }
  int32_t correction = 0;
  if (dragging(s)) {
    // No bounds during a drag: the auto-scroll keeps the content within its ends, and a
    // limit pulls the list along with the tile.
    correction = place_drag(l, slots, shift, h);
  } else if (top != none) {
    const int32_t seps = s.separator_top + s.separator_bottom;
    const int32_t inner = out.content >= seps ? out.content - seps : out.content;
    if (top + shift + s.separator_top > 0 || inner <= h) {
      correction = -(top + shift + s.separator_top);
    } else if (bottom + shift - s.separator_bottom < h) {
      correction = h - (bottom + shift - s.separator_bottom);
    }
  }
  out.overscroll = dragging(s) ? 0 : correction;
  for (Slot& slot : slots) {
    if (!slot.shown) continue;
    slot.y += shift + correction;
    set_element_y(l.view, slot.tile, slot.y);
    const TileState* t = tile_state(l.view, slot.tile);
    if (t != nullptr && t->has(tf_appearing | tf_disappearing)) {
      const ElementOffset group = transform_group(l.view, slot.tile);
      if (group != none_u) {
        const int32_t scale = group_scale(l.view, group);
        const uint8_t* r = record_of(l.view, slot.tile);
        const int32_t tw = r != nullptr ? resolve(load_u32(r + at_width), w) : w;
        const auto scaled = [&](int32_t v) {
          return static_cast<int32_t>(int64_t{v} * scale >> 16);
        };
        set_group_shift(l.view, group, (tw - scaled(tw)) / 2, (slot.h - scaled(slot.full)) / 2);
      }
    }
  }
  // The loaded content as placed by the offset (what the fill keeps filled); the bounds only
  // limit the drawing.
  if (top != none) {
    s.loaded_top = top + shift;
    s.loaded_bottom = bottom + shift;
  } else {
    s.loaded_top = s.loaded_bottom = s.content_offset + shift;
  }
  int32_t first_in_lower_half = none;
  for (const Slot& slot : slots) {
    if (!slot.shown || slot.index == none) continue;
    const int32_t y = slot.y, sh = slot.h;
    if (y < h && y + sh > 0) {
      if (out.first_visible == none) out.first_visible = slot.index;
      out.last_visible = slot.index;
    }
    if (y <= h / 2 && h / 2 <= y + sh) out.middle = slot.index;
    if (first_in_lower_half == none && y >= h / 2 && y < h) first_in_lower_half = slot.index;
    if (out.current_tile == none_u && (y >= 0 || y + sh >= 3 * h / 8)) {
      out.current_tile = slot.tile;
      out.current_index = slot.index;
    }
  }
  if (out.middle == none) out.middle = first_in_lower_half;
  if (out.middle == none) out.middle = out.last_visible;
  return out;
}

void set_state_of(const List& l, ElementOffset tile, int32_t state) {
  const int64_t now = l.now();
  static_cast<void>(post_event(l.view, l.element, tile, static_cast<uint32_t>(now),
                               static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32),
                               ev_setstate, none, 0, word(state)));
}

}  // namespace

int32_t list_height(const List& l) {
  int32_t w = 0, h = 0;
  return get_widget_size(l.view, l.element, &w, &h) == 0 ? h : 0;
}

void post_from_list(const List& l, int32_t code, intptr_t length, intptr_t argument, void* data) {
  const int64_t now = l.now();
  static_cast<void>(post_event(l.view, l.element, l.element, static_cast<uint32_t>(now),
                               static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32), code,
                               length, argument, data));
}

int32_t layout(const List& l, int32_t shift, uint32_t flags) {
  ListState& s = l.s();
  PassResult r;
  for (int pass = 0; pass < 64; ++pass) {
    r = layout_pass(l, shift, &flags);
    if (!s.is_virtual() || (flags & lay_no_fill) != 0 || s.has(lf_requesting)) break;
    int status = 0;
    if (!fill(l, &status)) break;
  }
  if (r.overscroll != 0 && s.has(lf_captured)) {
    if (const TileListOverscroll callback = s.overscroll()) {
      int32_t consumed = 0;
      callback(l.view, l.element, s.last_x, s.last_y, r.overscroll, &consumed);
      if (consumed != 0) {
        // The callback has the gesture now: its release is not a throw of the list.
        end_capture(l);
        s.clear(lf_down | lf_armed);
      }
    }
  }
  s.first_visible = r.first_visible;
  s.last_visible = r.last_visible;
  if ((flags & lay_measure) == 0 && r.middle != none && r.middle != s.middle_reported) {
    const int32_t code =
        s.middle_reported == none || r.middle > s.middle_reported ? ev_forward : ev_backward;
    s.middle_reported = r.middle;
    post_from_list(l, code, r.first_visible, r.middle, word(r.last_visible));
  }
  if ((flags & lay_notify) != 0 && r.current_tile != none_u) {
    ElementOffset old = none_u;
    for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
      const TileState* t = tile_state(l.view, at);
      if (t != nullptr && t->has(tf_current)) old = at;
    }
    if (old != r.current_tile || s.anchor_item != r.current_index) {
      if (old != r.current_tile) {
        if (TileState* t = tile_state(l.view, old)) {
          t->flags &= ~tf_current;
          set_state_of(l, old, ev_unselect);
        }
        if (TileState* t = tile_state(l.view, r.current_tile)) t->flags |= tf_current;
        set_state_of(l, r.current_tile, ev_select);
      }
      s.anchor_item = r.current_index;
      set_element_value(l.view, l.element, r.current_index);
      post_from_list(l, ev_select, none, none, word(r.current_index));
    }
  }
  s.clear(lf_layout_pending);
  static_cast<void>(glue_invalidate(l.view->context));
  return r.content;
}

void set_anchor(const List& l, ElementOffset tile, int32_t point) {
  clear_anchor(l);
  TileState* t = tile_state(l.view, tile);
  if (t == nullptr) return;
  const int32_t h = list_height(l);
  for (const Slot& slot : walk(l, h)) {
    if (slot.tile != tile) continue;
    t->flags |= tf_anchor;
    l.s().anchor_point = point;
    l.s().anchor_position = slot.y + resolve(static_cast<uint32_t>(point), slot.full);
    return;
  }
}

void clear_anchor(const List& l) {
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    if (TileState* t = tile_state(l.view, at)) t->flags &= ~tf_anchor;
  }
  l.s().anchor_point = none;
  l.s().anchor_position = none;
}

int32_t stop_spring(const List& l) {
  ListState& s = l.s();
  if (!s.has(lf_spring)) return 0;
  int32_t x = 0, v = 0;
  spring_at(s.spring_x, s.spring_v, l.now() - s.spring_start.get(), &x, &v);
  move_content(s, x);
  s.clear(lf_spring);
  s.spring_x = s.spring_v = 0;
  s.spring_start.clear();
  static_cast<void>(layout(l, 0, 0));
  return v;
}

void start_spring(const List& l, uint32_t flags) {
  ListState& s = l.s();
  s.spring_x -= bound_offset(l);
  if (s.spring_x != 0 || s.spring_v != 0) {
    s.set(lf_spring);
    s.spring_start.set(l.now());
    schedule_tick(l);
    static_cast<void>(layout(l, 0, 0));
  } else {
    s.clear(lf_spring);
    static_cast<void>(layout(l, 0, (flags & f_defer_layout) != 0 ? lay_measure : lay_notify));
  }
}

void schedule_tick(const List& l) {
  ListState& s = l.s();
  const int64_t now = l.now();
  int64_t next = s.next_tick.is_none() ? now + tick_ms : s.next_tick.get() + tick_ms;
  if (s.has(lf_tick)) return;
  if (next < now) next = now;
  s.next_tick.set(next);
  if (set_element_timer(l.view, l.element, next - now, nullptr) == 0) s.set(lf_tick);
}

int tick(const List& l) {
  ListState& s = l.s();
  s.clear(lf_tick);
  const bool moved = advance_tweens(l);
  if (dragging(s)) {
    auto_scroll(l);
    schedule_tick(l);
  } else if (s.has(lf_spring)) {
    static_cast<void>(layout(l, 0, 0));
    if (s.has(lf_spring) || moved) {
      schedule_tick(l);
    } else {
      s.next_tick.clear();
    }
  } else if (moved) {
    static_cast<void>(layout(l, 0, 0));
    schedule_tick(l);
  } else {
    s.next_tick.clear();
    static_cast<void>(layout(l, 0, lay_notify));
  }
  return 0;
}

void capture(const List& l, bool reset) {
  if (reset) {
    static_cast<void>(reset_input(l.view));
    static_cast<void>(cancel_long_press(l.view->context));
  }
  if (!l.s().has(lf_captured)) {
    static_cast<void>(add_frame_callback(l.view, l.element, nullptr, capture_callback));
  }
  l.s().set(lf_captured);
}

void end_capture(const List& l) {
  if (l.s().has(lf_captured)) static_cast<void>(cancel_frame_callback(l.view, l.element));
  l.s().clear(lf_captured);
}

int pointer_event(const List& l, int32_t code, int32_t x, int32_t y, void* data) {
  ListState& s = l.s();
  if (s.has(lf_in_pointer)) return 0;
  const InPointer guard(s);
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  if (get_widget_bounds(l.view, l.element, &bx, &by, &bw, &bh) != 0) return 22;
  const int32_t h = list_height(l);
  if (code == ev_longpress) {
    const auto phase = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    if (phase == plix::phase_long_start) {
      start_reorder(l, x, y, by);
      return 0;
    }
    if (phase == plix::phase_long_move) {
      code = ev_mousemove;
    } else if (phase == plix::phase_long_end) {
      code = ev_mouseup;
    } else {
      return 0;
    }
  }
  if (dragging(s)) {
    // Taking the pointer ended the long press, so the drag goes on as plain moves and ends
    // with a plain release as well as with the long press's own.
    if (code == ev_mousemove) {
      s.last_x = x;
      s.last_y = y;
    } else if (code == ev_mouseup) {
      drop_reorder(l);
    }
    return 0;
  }
  if (code == ev_mousedown || code == ev_contextmenu) {
    static_cast<void>(stop_spring(l));
    const std::vector<Slot> slots = walk(l, h);
    const std::vector<int32_t> drawn = drawn_positions(l, slots);
    size_t i = 0;
    s.peek_index = none;
    if (const Slot* under = hit(slots, drawn, y - by, &i)) {
      const int32_t percent =
          under->full > 0 ? (y - by - drawn[i]) * 100 / under->full : 0;
      set_anchor(l, under->tile, static_cast<int32_t>(plix::make_length(0, percent, false)));
      if (s.has(lf_peek)) {
        s.peek_index = under->index;
        if (peek_amount(l, drawn[i], under->full) != 0) capture(l, true);
      }
    }
    s.set(lf_down | lf_armed);
    s.down_x = s.last_x = x;
    s.down_y = s.last_y = y;
    return 0;
  }
  if (code == ev_mousemove) {
    if (!s.has(lf_down)) return 0;
    if (s.has(lf_armed)) {
      const int32_t dy = y - s.down_y, dx = x - s.down_x;
      const int32_t view_height = l.view->mem->height;
      if (std::abs(dy) < slop + 1 && y >= 0 && y <= view_height) {
        if (std::abs(dx) > slop) s.clear(lf_armed | lf_down);
        return 0;
      }
      capture(l, true);
      s.clear(lf_armed);
      s.down_y += std::clamp(dy, -slop, slop);
      s.last_x = s.down_x;
      s.last_y = s.down_y;
      return 0;
    }
    if (!s.has(lf_captured)) return 0;
    int32_t step = y - s.last_y;
    if (s.max_velocity > 0) {
      int32_t vx = 0, vy = 0;
      static_cast<void>(get_touch_velocity(l.view, &vx, &vy));
      if (std::abs(vy) > s.max_velocity) {
        step = static_cast<int32_t>(int64_t{step} * s.max_velocity / std::abs(vy));
      }
    }
    move_content(s, step);
    s.last_x = x;
    s.last_y = y;
    static_cast<void>(layout(l, 0, 0));
    return 0;
  }
  if (code != ev_mouseup) return 0;
  end_capture(l);
  s.spring_x = s.spring_v = 0;
  if (s.has(lf_down) && !s.has(lf_armed)) {
    int32_t e = 0;
    if (data != kplix_data_unset) {
      int32_t vx = 0, vy = 0;
      static_cast<void>(get_touch_velocity(l.view, &vx, &vy));
      s.spring_v = limit_velocity(s, vy);
      e = static_cast<int32_t>(0.217f * static_cast<float>(s.spring_v));
    }
    if (s.has(lf_align)) {
      for (const Slot& slot : walk(l, h)) {
        if (!slot.shown) continue;
        const int32_t inner_top = slot.y + e + s.separator_top;
        const int32_t inner = slot.full - s.separator_top - s.separator_bottom;
        if (inner_top < 1 && inner_top + inner > 0) {
          e -= inner_top;
          if (-inner_top * 2 >= inner) e -= slot.full;
          break;
        }
      }
    }
    move_content(s, e);
    s.spring_x = -e;
  } else if (s.has(lf_down) && s.has(lf_peek) && s.peek_index != none) {
    const std::vector<Slot> slots = walk(l, h);
    const std::vector<int32_t> drawn = drawn_positions(l, slots);
    size_t i = 0;
    const Slot* under = hit(slots, drawn, y - by, &i);
    if (under != nullptr && under->index == s.peek_index) {
      const int32_t amount = peek_amount(l, drawn[i], under->full);
      move_content(s, amount);
      s.spring_v = 0;
      s.spring_x = -amount;
    }
  }
  s.clear(lf_down | lf_armed);
  s.peek_index = none;
  s.down_x = s.down_y = 0;
  start_spring(l, 0);
  return 0;
}

int scroll_to_tile(const List& l, ElementOffset tile, int32_t alignment, uint32_t flags) {
  ListState& s = l.s();
  if (s.dragged_index != none) return 0;
  const int32_t v = stop_spring(l);
  while (tile != none_u && hidden(l.view, tile)) tile = next_tile(l, tile);
  if (tile == none_u) return 0;
  const int32_t h = list_height(l);
  for (const Slot& slot : walk(l, h)) {
    if (slot.tile != tile) continue;
    int32_t g = slot.y + s.separator_top;
    const int32_t inner = slot.full - s.separator_top - s.separator_bottom;
    int32_t percent = 0;
    if (alignment == 3) {
      g += inner - h;
      percent = 100;
    } else if (alignment == 2) {
      g += (inner - h) / 2;
      percent = 50;
    }
    set_anchor(l, tile, static_cast<int32_t>(plix::make_length(0, percent, false)));
    move_content(s, -g);
    if ((flags & f_no_animation) != 0) {
      // A virtual list first loads what the new place shows: bounded against the tiles loaded
      // for the old place, a jump toward the loaded end would stop short of its tile.
      if (s.is_virtual() && (flags & f_defer_layout) == 0) {
        static_cast<void>(layout(l, 0, lay_measure));
      }
      static_cast<void>(bound_offset(l));
      static_cast<void>(layout(l, 0, (flags & f_defer_layout) != 0 ? lay_measure : lay_notify));
    } else {
      s.spring_x = g;
      s.spring_v = limit_velocity(s, v);
      start_spring(l, flags);
    }
    return 0;
  }
  return 0;
}

int scroll_to_index(const List& l, int32_t index, int32_t alignment, uint32_t flags) {
  ListState& s = l.s();
  if (s.is_virtual() && (index < s.first_loaded || index >= s.first_loaded + s.item_count)) {
    const int32_t old_first_visible = s.first_visible, old_last_visible = s.last_visible;
    const int32_t old_first_loaded = s.first_loaded;
    const int32_t old_last_loaded = s.first_loaded + s.item_count - 1;
    if (const int status = reload_virtual(l, index); status != 0) return status;
    if ((flags & f_no_animation) != 0 && alignment == 1) {
      s.anchor_item = index;
      set_element_value(l.view, l.element, index);
      return 0;
    }
    const int32_t new_first = s.first_loaded, new_last = s.first_loaded + s.item_count - 1;
    const int32_t reference = old_first_visible != none ? old_first_visible : old_first_loaded;
    if (index < reference) {
      const int32_t before = (old_first_visible != none ? old_first_visible : old_first_loaded) - 1;
      const int32_t placed = before < new_last ? before : new_last;
      static_cast<void>(scroll_to_tile(l, tile_at(l, placed), 3, f_no_animation));
    } else {
      const int32_t after =
          std::min(old_last_visible != none ? old_last_visible + 1 : old_last_loaded,
                   old_last_loaded);
      const int32_t placed = new_first < after ? after : new_first;
      static_cast<void>(scroll_to_tile(l, tile_at(l, placed), 1, f_no_animation));
    }
  }
  const ElementOffset tile = tile_at(l, index);
  if (tile == none_u) return 0;
  if ((flags & f_keep_viewport) == 0) {
    if (const int status = scroll_to_tile(l, tile, alignment, flags); status != 0) return status;
  }
  s.anchor_item = index;
  set_element_value(l.view, l.element, index);
  return 0;
}

void animate_tile(const List& l, ElementOffset tile, Animation kind, int32_t alignment,
                  uint32_t flags) {
  ListState& s = l.s();
  TileState* t = tile_state(l.view, tile);
  if (t == nullptr) return;
  const bool appear = kind == Animation::Appear;
  if (kind == Animation::Leave) t->flags |= tf_leaving;
  if (s.has(lf_hold)) {
    hold_request(l, tile, t, appear, flags);
    return;
  }
  const ElementOffset group = transform_group(l.view, tile);
  const int32_t h = list_height(l);
  const bool immediate = (flags & f_no_animation) != 0 || group == none_u ||
                         (kind == Animation::Leave && hidden(l.view, tile));
  // What the viewport keeps: measured before the tile changes.
  std::vector<Slot> before = walk(l, h);
  if (immediate) {
    clear_anchor(l);
    set_hidden(l.view, tile, false);
    for (int k : {tw_height, tw_scale, tw_opacity}) t->tweens[k].stop();
    t->height_factor = one;
    set_group_effects(l.view, group, appear ? one : small_scale, appear ? one : 0);
    set_group_shift(l.view, group, 0, 0);
    if (t->saved_layer != none) {
      set_layer(l.view, tile, t->saved_layer);
      t->saved_layer = none;
    }
    t->flags &= ~(tf_appearing | tf_disappearing);
    if (!appear) {
      t->flags |= tf_disappearing;
      complete_tile(l, tile);
    }
  } else {
    const bool running = t->has(tf_appearing | tf_disappearing);
    const int64_t start = l.now() + animation_delay_ms;
    const int32_t hf_from = running ? t->height_factor : (appear ? 0 : one);
    const int32_t scale_from = running ? group_scale(l.view, group) : (appear ? small_scale : one);
    const int32_t opacity_from = running ? group_opacity(l.view, group) : (appear ? 0 : one);
    start_tween(t->tweens[tw_height], start, hf_from, appear ? one : 0);
    start_tween(t->tweens[tw_scale], start, scale_from, appear ? one : small_scale);
    start_tween(t->tweens[tw_opacity], start, opacity_from, appear ? one : 0);
    if (!running) {
      set_hidden(l.view, tile, false);
      t->height_factor = hf_from;
      set_group_effects(l.view, group, scale_from, opacity_from);
      if (t->saved_layer == none) {
        const int32_t layer = layer_of(l.view, tile);
        t->saved_layer = layer == none ? 0 : layer;
        set_layer(l.view, tile, t->saved_layer - 1);
      }
    }
    if (appear && alignment == 3) {
      t->height_factor = one;
      t->tweens[tw_height].stop();
    }
    t->flags &= ~(tf_appearing | tf_disappearing);
    t->flags |= appear ? tf_appearing : tf_disappearing;
  }
  // The viewport.
  if ((flags & f_keep_viewport) != 0) {
    // The first visible tile as the last layout found it; before any layout, the first tile
    // reaching into the list.
    ElementOffset first = tile_at(l, s.first_visible);
    for (const Slot& slot : walk(l, h)) {
      if (first != none_u) break;
      if (slot.shown && slot.index != none && (slot.y + slot.h > 0 || slot.tile == tile)) {
        first = slot.tile;
      }
    }
    if (first != none_u) set_anchor(l, first, 0);
  } else if (!appear && !immediate) {
    int32_t above = 0, full = 0, total = 0;
    bool found = false;
    for (const Slot& slot : before) {
      if (!slot.shown) continue;
      if (slot.tile == tile) {
        found = true;
        full = slot.h;
      } else if (!found) {
        above += slot.h;
      }
      total += slot.h;
    }
    if (found) {
      const int32_t after = total - full;
      const int32_t target = std::max(-above, h - after);
      s.content_offset = std::min(target, 0);
      set_anchor(l, tile, 0);
    }
  } else if (appear) {
    static_cast<void>(scroll_to_tile(l, tile, alignment, f_no_animation | f_defer_layout));
  }
  if (!immediate) schedule_tick(l);
  if ((flags & f_defer_layout) != 0) {
    s.set(lf_layout_pending);
  } else {
    static_cast<void>(layout(l, 0, lay_notify));
  }
}

// ---- Reorder by drag ------------------------------------------------------------------------

bool dragging(const ListState& s) {
  return s.has(lf_reorder_drag) && s.dragged_tile != none_u;
}

void start_reorder(const List& l, int32_t x, int32_t y, int32_t top) {
  ListState& s = l.s();
  static_cast<void>(stop_spring(l));
  if (!s.has(lf_reorder) || s.is_virtual() || dragging(s)) return;
  const int32_t h = list_height(l);
  const std::vector<Slot> slots = walk(l, h);
  const std::vector<int32_t> drawn = drawn_positions(l, slots);
  // Only an item is lifted, never a header or footer, and only where one lies under the
  // finger.
  size_t lifted = slots.size();
  for (size_t i = 0; i < slots.size() && lifted == slots.size(); ++i) {
    const Slot& slot = slots[i];
    const uint8_t* r = record_of(l.view, slot.tile);
    if (!slot.shown || slot.index == none || r == nullptr || widget_id(r) != s.id_item) continue;
    if (y - top >= drawn[i] && y - top < drawn[i] + slot.h) lifted = i;
  }
  if (lifted == slots.size()) return;
  const Slot& d = slots[lifted];
  // The tiles after it carry its height, so nothing moves when it leaves the flow.
  for (size_t i = 0; i < slots.size(); ++i) {
    if (TileState* t = tile_state(l.view, slots[i].tile); t != nullptr && i != lifted) {
      t->tweens[tw_position].stop();
      t->position_offset = i > lifted ? d.h << 16 : 0;
    }
  }
  const int64_t now = l.now();
  capture(l, true);
  s.spring_v = 0;
  s.set(lf_captured | lf_reorder_drag | lf_reorder_wait | lf_hold);
  s.down_x = s.last_x = x;
  s.down_y = s.last_y = y;
  s.dragged_tile = d.tile;
  s.dragged_index = d.index;
  s.drag_centre = drawn[lifted] + d.h / 2;
  clear_anchor(l);
  for (const Slot& slot : slots) {
    TileState* t = tile_state(l.view, slot.tile);
    if (t == nullptr || !slot.shown) continue;
    const ElementOffset group = transform_group(l.view, slot.tile);
    if (slot.tile == d.tile) {
      // Lifted above its neighbours and slid aside.
      if (t->saved_layer == none) {
        const int32_t layer = layer_of(l.view, slot.tile);
        t->saved_layer = layer == none ? 0 : layer;
      }
      set_layer(l.view, slot.tile, t->saved_layer + 1);
      if (group == none_u) continue;
      start_tween(t->tweens[tw_scale], now, group_scale(l.view, group), one);
      start_tween(t->tweens[tw_shift_y], now, group_shift(l.view, group, 1), 0);
      start_tween(t->tweens[tw_shift_x], now, group_shift(l.view, group, 0), lift_shift);
    } else if (group != none_u && !t->has(tf_appearing | tf_disappearing)) {
      start_tween(t->tweens[tw_opacity], now, group_opacity(l.view, group), faded);
    }
  }
  s.reorder_scroll_time.set(now);
  s.drop_target = none;
  s.target_offset = 0;
  s.reorder_accumulator = 0;
  s.reorder_applied = 0;
  s.reorder_pull = 0;
  static_cast<void>(layout(l, 0, 0));
  schedule_tick(l);
}

void drop_reorder(const List& l) {
  ListState& s = l.s();
  end_capture(l);
  const int64_t now = l.now();
  const ElementOffset dropped = s.dragged_tile;
  TileState* dt = tile_state(l.view, dropped);
  // A tile that left during the drag is not moved.
  if (s.drop_target != none && counted(l, dropped)) {
    if (s.drop_target <= s.first_loaded) {
      link_after(l, l.element, l.element, dropped);
    } else if (const ElementOffset after = tile_at(l, s.drop_target - 1);
               after != none_u && after != dropped) {
      link_after(l, l.element, after, dropped);
    }
    store_order(l);
  }
  s.clear(lf_reorder_drag | lf_reorder_wait);
  const int32_t h = list_height(l);
  const int32_t dh = dt != nullptr && !hidden(l.view, dropped)
                         ? effective_height(dt, tile_height(l.view, dropped, h))
                         : 0;
  // The dropped tile settles from where the finger left it into its slot; the others come
  // back to full opacity and close up.
  bool after_dropped = false;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    TileState* t = tile_state(l.view, at);
    if (t == nullptr) continue;
    const bool shown = !hidden(l.view, at);
    const ElementOffset group = shown ? transform_group(l.view, at) : none_u;
    Tween& position = t->tweens[tw_position];
    if (at == dropped) {
      after_dropped = true;
      position.stop();
      t->position_offset = 0;
      if (group == none_u) continue;
      start_tween(t->tweens[tw_shift_y], now, group_shift(l.view, group, 1) + s.target_offset, 0);
      start_tween(t->tweens[tw_shift_x], now, group_shift(l.view, group, 0), 0);
      start_tween(t->tweens[tw_scale], now, group_scale(l.view, group), one);
      continue;
    }
    if (shown && !position.idle()) {
      // It now has the dropped tile above it in the flow instead of in its offset.
      const int32_t current = t->position_offset - (after_dropped ? dh << 16 : 0);
      t->position_offset = current;
      start_tween(position, now, current, 0);
    } else {
      position.stop();
      t->position_offset = 0;
    }
    if (group != none_u && !t->has(tf_appearing | tf_disappearing)) {
      start_tween(t->tweens[tw_opacity], now, group_opacity(l.view, group), one);
      start_tween(t->tweens[tw_scale], now, group_scale(l.view, group), one);
      start_tween(t->tweens[tw_shift_x], now, group_shift(l.view, group, 0), 0);
      start_tween(t->tweens[tw_shift_y], now, group_shift(l.view, group, 1), 0);
    }
  }
  // What the drag scrolled and pulled becomes the content's own position; the spring brings
  // it back within bounds.
  move_content(s, s.reorder_applied + s.reorder_pull);
  s.dragged_index = none;
  s.dragged_tile = none_u;
  s.section_start = s.section_end = none;
  s.drop_target = none;
  s.target_offset = 0;
  s.reorder_accumulator = s.reorder_applied = s.reorder_pull = 0;
  s.down_x = s.down_y = 0;
  s.clear(lf_down | lf_armed | lf_spring);
  s.spring_x = s.spring_v = 0;
  s.spring_start.clear();
  start_spring(l, 0);
  schedule_tick(l);
}

}  // namespace zv::sysapps::tile_list
