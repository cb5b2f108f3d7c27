// The tile list's structure: the five widget types and their handlers, the records in the
// elements' data blocks, the tile rings of the list and its pools, the virtual-list protocol
// (fill, supply, recycling) and the public functions. Layout and motion live in
// tile_list_layout.cpp.

#include "sysapps/widgets/tile_list_widget.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/sys/assert.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/behaviour_values.h"
#include "plix/svgml/text_values.h"
#include "plix/widgets/layout_widgets.h"
#include "sysapps/widgets/tile_list_internal.h"

namespace zv::sysapps::tile_list {

using plix::load_u16;
using plix::load_u32;
using plix::store_u16;
using plix::store_u32;

namespace {

// Byte offsets into an element's record: a setting's value is 32 bits at 20, the display keyword
// one byte at 29, the layer a signed 16-bit number at 30.
constexpr uint32_t at_var_value = 20, at_display = 29, at_layer = 30;
// A bit of the record's first word. Display and layer are touched only where it is set.
constexpr uint32_t has_presentation = 0x2000;

// Turns the -1 of an unknown handler name into 0, so callers can test for 0. Other ids are cut to
// 16 bits, the width in which widget_id returns them.
uint16_t handler_id(svgml* view, const char* name) {
  const int32_t id = get_handler_id(view, name);
  return id == -1 ? 0 : static_cast<uint16_t>(id & 0xFFFF);
}

// Returns the parser's status, nonzero when the easing is not accepted. The duration is already
// stored by then.
int set_motion(Motion& m, int32_t duration, const char* easing) {
  m.duration = duration;
  return parse_easing_value(&m.easing.x1, &m.easing.y1, &m.easing.x2, &m.easing.y2, easing);
}

// Sets up a list's data block on first access. list_state calls it while flags equals none_u, and
// both failure paths put that mark back, so the next access starts over instead of using a
// half-built state.
int initialise(svgml* view, ElementOffset list, ListState& s) {
  std::memset(&s, 0, sizeof s);
  s.spring_start.clear();
  s.reorder_scroll_time.clear();
  s.next_tick.clear();
  // After the memset, index fields need an explicit none, because 0 is a valid index and would
  // name the first tile.
  s.dragged_index = none;
  s.anchor_point = none;
  s.anchor_position = none;
  s.virtual_length = none;
  s.requested = none;
  s.first_pool = none_u;
  s.first_loaded = 0;
  // The side on which a requested tile is added: 1 is the front of the loaded window, 2 its end.
  s.request_side = 2;
  // A ring's head stands in for the missing neighbour at both ends. An empty ring therefore has
  // the list itself as its first and last tile.
  s.first_tile = list;
  s.last_tile = list;
  s.middle_reported = none;
  s.first_visible = none;
  s.last_visible = none;
  s.peek_index = none;
  s.loaded_top = none;
  s.loaded_bottom = none;
  s.section_start = none;
  s.section_end = none;
  s.drop_target = none;
  s.dragged_tile = none_u;
  // A value given in the document is kept; load_phase_2 scrolls to it. An element without one
  // starts at 0.
  if (element_value(view, list) == none) set_element_value(view, list, 0);
  s.id_header = handler_id(view, "tile-list-header");
  s.id_item = handler_id(view, "tile-list-item");
  s.id_footer = handler_id(view, "tile-list-footer");
  s.id_pool = handler_id(view, "tile-list-pool");
  // All four types must be registered before a list is used: with an id of 0, elements without a
  // widget would look like tiles or pools.
  if (s.id_header == 0 || s.id_item == 0 || s.id_footer == 0 || s.id_pool == 0) {
    s.flags = none_u;
    return glue_error(22);
  }
  if (set_motion(s.motions[m_height], 500, "zv-ease-in-out") != 0 ||
      set_motion(s.motions[m_appear], 500, "zv-ease-in-extreme") != 0 ||
      set_motion(s.motions[m_disappear], 500, "zv-ease-in-extreme") != 0 ||
      set_motion(s.motions[m_reorder], 300, "zv-ease-in-extreme") != 0 ||
      set_motion(s.motions[m_position], 500, "zv-ease-in-out") != 0) {
    s.flags = none_u;
    return glue_error(22);
  }
  return 0;
}

// The tiles below `root` (not inside pools, tiles, defs, symbols or masks) in document order.
void collect_tiles(const List& l, ElementOffset root, std::vector<ElementOffset>* out) {
  svgml* view = l.view;
  const uint8_t* rr = record_of(view, root);
  if (rr == nullptr) return;
  // at_total is the size of a record with everything below it, so this is the offset just past
  // root's subtree. The walk starts after root's own record, which is why a pool can itself be the
  // root.
  const ElementOffset end = root + load_u32(rr + plix::at_total);
  for (ElementOffset at = root + load_u16(rr + plix::at_length); at < end && at < view->end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    // Two ways forward: skip passes the whole subtree, next enters it. A record at 100 with length
    // 40 and total 200 gives next 140 and skip 300. The header size is the least step, so a record
    // with size 0 cannot stall the loop.
    const ElementOffset skip =
        at + std::max<uint32_t>(load_u32(r + plix::at_total), plix::record_header_size);
    const ElementOffset next =
        at + std::max<uint32_t>(load_u16(r + plix::at_length), plix::record_header_size);
    const uint32_t kind = kind_of(r);
    if (kind == plix::kind_defs || kind == plix::kind_symbol || kind == plix::kind_mask) {
      at = skip;
      continue;
    }
    const uint16_t id = widget_id(r);
    // The spare tiles of a pool belong to the pool's ring, and load_phase_1 collects them in a
    // separate call with the pool as root.
    if (id != 0 && id == l.s().id_pool) {
      at = skip;
      continue;
    }
    if (id != 0 && svg_or_use(r) &&
        (id == l.s().id_header || id == l.s().id_item || id == l.s().id_footer)) {
      // The subtree of a tile is skipped, so the tiles of another list nested inside it are not
      // taken for this list's own.
      out->push_back(at);
      at = skip;
      continue;
    }
    at = next;
  }
}

// The direct children of the list.
std::vector<ElementOffset> children(svgml* view, ElementOffset parent) {
  std::vector<ElementOffset> out;
  const uint8_t* rr = record_of(view, parent);
  if (rr == nullptr) return out;
  const ElementOffset end = parent + load_u32(rr + plix::at_total);
  // The same walk as in collect_tiles, but each step passes a whole subtree, so grandchildren are
  // not met.
  for (ElementOffset at = parent + load_u16(rr + plix::at_length); at < end && at < view->end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    out.push_back(at);
    at += std::max<uint32_t>(load_u32(r + plix::at_total), plix::record_header_size);
  }
  return out;
}

// The head of a ring is either the list or one of its pools, and the ends are kept in that
// element's own state. A pool without state is treated as an empty ring by returning the head.
ElementOffset ring_first(const List& l, ElementOffset head) {
  if (head == l.element) return l.s().first_tile;
  const PoolState* p = pool_state(l.view, head);
  return p != nullptr ? p->first_free : head;
}

// Counterpart of ring_first and ring_last. For an empty ring both ends must be the head itself,
// not none_u.
void set_ring_ends(const List& l, ElementOffset head, ElementOffset first, ElementOffset last) {
  if (head == l.element) {
    l.s().first_tile = first;
    l.s().last_tile = last;
  } else if (PoolState* p = pool_state(l.view, head)) {
    p->first_free = first;
    p->last_free = last;
  }
}

// Returns the head when the ring is empty, so link_after(l, head, ring_last(l, head), tile)
// appends in both cases.
ElementOffset ring_last(const List& l, ElementOffset head) {
  if (head == l.element) return l.s().last_tile;
  const PoolState* p = pool_state(l.view, head);
  return p != nullptr ? p->last_free : head;
}

// Builds the list from the document: settings, then the ring of its tiles, then the pools with
// their spare tiles, and last the stored order, which can move only tiles already linked.
// lf_settings_read makes a second call do nothing.
int load_phase_1(const List& l) {
  ListState& s = l.s();
  if (s.has(lf_settings_read)) return 0;
  s.clear(lf_reorder | lf_peek | lf_align);
  if (setting(l.view, l.element, "reorder-enabled", 1) != 0) s.set(lf_reorder);
  if (setting(l.view, l.element, "peek-enabled", 1) != 0) s.set(lf_peek);
  // A negative setting counts as 0.
  s.max_velocity = std::max(setting(l.view, l.element, "max-velocity", 0), 0);
  if (setting(l.view, l.element, "align-mode", 0) == 1) s.set(lf_align);
  s.separator_top = setting(l.view, l.element, "separator-height-top", 0);
  s.separator_bottom = setting(l.view, l.element, "separator-height-bottom", 0);
  s.set(lf_settings_read);
  std::vector<ElementOffset> tiles;
  collect_tiles(l, l.element, &tiles);
  for (ElementOffset tile : tiles) {
    TileState* t = tile_state(l.view, tile);
    if (t == nullptr) continue;
    // init_tile wipes the links and sets ring to none_u, so it has to come before link_after,
    // which would otherwise try to unlink the tile from a ring read out of unprepared data.
    init_tile(l.view, tile, t);
    // A tile owned by the list itself goes back to no pool when it is taken out; return_to_pool
    // tests for this.
    t->owner = l.element;
    link_after(l, l.element, ring_last(l, l.element), tile);
  }
  // Counted from the ring and not from the vector, since tiles without a data block were left out
  // above.
  s.item_count = count_ring(l);
  ElementOffset last_pool = none_u;
  for (ElementOffset child : children(l.view, l.element)) {
    const uint8_t* r = record_of(l.view, child);
    // Pools are looked for among the direct children only; one placed deeper is passed over.
    if (r == nullptr || widget_id(r) != s.id_pool) continue;
    if (id_of(l.view, child)[0] == '\0') {
      static_cast<void>(glue_report_error(__FILE__, __LINE__, 22,
                                          "TileList pool elements must have an ID.", nullptr,
                                          nullptr));
      return 22;
    }
    PoolState* p = pool_state(l.view, child);
    // A pool without usable state ends the scan, but the load goes on with the pools linked so
    // far.
    if (p == nullptr) {
      static_cast<void>(glue_error(22));
      break;
    }
    // Both ends on the pool itself mark an empty ring, which link_after needs before the first
    // spare tile is added.
    p->first_free = child;
    p->last_free = child;
    p->next_pool = none_u;
    std::vector<ElementOffset> spare;
    collect_tiles(l, child, &spare);
    p->found = static_cast<int32_t>(spare.size());
    for (ElementOffset tile : spare) {
      TileState* t = tile_state(l.view, tile);
      if (t == nullptr) continue;
      init_tile(l.view, tile, t);
      t->owner = child;
      // A free tile is not drawn: those the view left showing would lie over the list.
      set_hidden(l.view, tile, true);
      link_after(l, child, p->last_free, tile);
    }
    // Pools are chained in document order through next_pool, starting at first_pool.
    if (last_pool == none_u) {
      s.first_pool = child;
    } else if (PoolState* lp = pool_state(l.view, last_pool)) {
      lp->next_pool = child;
    }
    last_pool = child;
  }
  if (last_pool != none_u) {
    // Closes the chain into a circle: the last pool points to the first, and a single pool to
    // itself. find_pool stops when it is back at the start.
    if (PoolState* lp = pool_state(l.view, last_pool)) lp->next_pool = s.first_pool;
  }
  check_count(l);
  // A path that cannot be built is reported; the list is reordered without a stored order.
  if (s.has(lf_reorder) && !s.is_virtual()) static_cast<void>(read_order(l));
  return 0;
}

int load_phase_2(const List& l) {
  ListState& s = l.s();
  // Unloading during a captured gesture ended the capture and left this flag, so the capture is
  // taken up again here. The flag is cleared first, so this happens once per unload.
  if (s.has(lf_cut_gesture)) {
    s.clear(lf_cut_gesture);
    capture(l, false);
  }
  int32_t value = element_value(l.view, l.element);
  const int32_t lo = s.first_loaded, hi = s.first_loaded + s.item_count - 1;
  // The empty list is handled apart because hi would be below lo, which std::clamp does not allow.
  // With five tiles from index 0 the range is 0 to 4, so a stored value of 9 becomes 4.
  value = s.item_count == 0 ? 0 : std::clamp(value == none ? 0 : value, lo, hi);
  set_element_value(l.view, l.element, value);
  // The list opens at its stored index without moving there visibly.
  if (s.item_count > 0) return scroll_to_index(l, value, 1, f_no_animation);
  return 0;
}

ElementOffset find_pool(const List& l, const char* id) {
  if (id == nullptr) return none_u;
  ElementOffset pool = l.s().first_pool;
  // The loop normally ends on reaching first_pool again. The bound of 1000 stops it on a chain
  // that does not lead back there.
  for (int guard = 0; pool != none_u && guard < 1000; ++guard) {
    if (std::strcmp(id_of(l.view, pool), id) == 0) return pool;
    const PoolState* p = pool_state(l.view, pool);
    if (p == nullptr) break;
    pool = p->next_pool;
    if (pool == l.s().first_pool) break;
  }
  return none_u;
}

// Tiles are matched to a pool by name: a tile's id has to begin with the pool's id for the tile to
// be reused on that pool's behalf. An empty prefix matches any text.
bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The list of a public call, or null after 22 was reported.
bool open_list(svgml* view, ElementOffset list, List* out) {
  // A missing view raises a fatal assertion, unlike a wrong list element, which makes the callers
  // return an error or an empty result.
  if (view == nullptr) ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "tile list: no view", 0);
  ListState* s = list_state(view, list, true);
  if (s == nullptr) return false;
  *out = List{view, list, s};
  return true;
}

// True also for a tile that is on its way out but still linked. Use counted where such a tile must
// not take part.
bool in_list(const List& l, ElementOffset tile) {
  const TileState* t = tile_state(l.view, tile);
  return t != nullptr && t->ring == l.element;
}

}  // namespace

// ---- Records and element access ---------------------------------------------------------

TileListDelegate ListState::delegate() const {
  // Pointers are kept in the state as two 32-bit halves. The high half is widened before the
  // shift, as shifting a 32-bit value by 32 is undefined. Two zero halves, as initialise leaves
  // them, give a null delegate, which fill tests for.
  return reinterpret_cast<TileListDelegate>(uintptr_t{delegate_hi} << 32 | delegate_lo);
}
void ListState::set_delegate(TileListDelegate d) {
  // For example, 0x7F12345678 is stored as a low half of 0x12345678 and a high half of 0x7F.
  const auto v = reinterpret_cast<uintptr_t>(d);
  delegate_lo = static_cast<uint32_t>(v);
  delegate_hi = static_cast<uint32_t>(uint64_t{v} >> 32);
}
void* ListState::user_data() const {
  return reinterpret_cast<void*>(uintptr_t{user_hi} << 32 | user_lo);
}
void ListState::set_user_data(void* p) {
  // The client's pointer is only stored and handed back to the delegate; nothing here frees it.
  const auto v = reinterpret_cast<uintptr_t>(p);
  user_lo = static_cast<uint32_t>(v);
  user_hi = static_cast<uint32_t>(uint64_t{v} >> 32);
}
TileListOverscroll ListState::overscroll() const {
  return reinterpret_cast<TileListOverscroll>(uintptr_t{overscroll_hi} << 32 | overscroll_lo);
}
void ListState::set_overscroll(TileListOverscroll f) {
  const auto v = reinterpret_cast<uintptr_t>(f);
  overscroll_lo = static_cast<uint32_t>(v);
  overscroll_hi = static_cast<uint32_t>(uint64_t{v} >> 32);
}

int64_t List::now() const { return glue_get_time(view->context); }

void set_hidden(svgml* view, ElementOffset at, bool hide) {
  uint8_t* r = record_of(view, at);
  if (r == nullptr || (load_u32(r) & has_presentation) == 0) return;
  // Showing writes inline, whatever keyword stood there before hiding.
  r[at_display] = hide ? plix::kw_none : plix::kw_inline;
}
int32_t element_value(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  // The value field is read from svg and use elements only; for others, and for a missing record,
  // the answer is none.
  return r != nullptr && svg_or_use(r) ? static_cast<int32_t>(load_u32(r + at_value)) : none;
}
void set_element_value(svgml* view, ElementOffset at, int32_t v) {
  uint8_t* r = record_of(view, at);
  if (r != nullptr && svg_or_use(r)) store_u32(r + at_value, static_cast<uint32_t>(v));
}
int32_t layer_of(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  if (r == nullptr || (load_u32(r) & has_presentation) == 0) return none;
  const auto v = static_cast<int16_t>(load_u16(r + at_layer));
  // INT16_MIN in the record means that no layer is set. It is translated to none here and back
  // again in set_layer.
  return v == INT16_MIN ? none : v;
}
void set_layer(svgml* view, ElementOffset at, int32_t layer) {
  uint8_t* r = record_of(view, at);
  if (r == nullptr || (load_u32(r) & has_presentation) == 0) return;
  // Only 16 bits are stored, so a layer has to fit in them; INT16_MIN itself is taken for the
  // unset mark.
  store_u16(r + at_layer, static_cast<uint16_t>(layer == none ? INT16_MIN : layer));
}
// Adds the pixel part of a length and its percentage of the reference: 10 pixels plus 50 percent
// of 300 gives 160. Unset and inherited lengths count as 0.
int32_t resolve(uint32_t length, int32_t reference) {
  if (length == plix::length_unset || length == plix::length_inherit) return 0;
  return plix::length_pixels(length) + plix::length_percent(length) * reference / 100;
}
// With a list height of 0 only the pixel part of the tile's height is returned.
int32_t tile_height(svgml* view, ElementOffset tile, int32_t list_height) {
  const uint8_t* r = record_of(view, tile);
  return r != nullptr ? resolve(load_u32(r + at_height), list_height) : 0;
}
int32_t element_y(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  if (r == nullptr) return 0;
  const uint32_t v = load_u32(r + at_y);
  // Only the pixel part counts; a percentage in y is not resolved here.
  return v == plix::length_unset ? 0 : plix::length_pixels(v);
}
void set_element_y(svgml* view, ElementOffset at, int32_t y) {
  uint8_t* r = record_of(view, at);
  if (r == nullptr || !svg_or_use(r)) return;
  // Positions stop at 32767 either way: a tile placed at 40000 is stored at 32767. The stored y of
  // a tile far out of view may therefore differ from the position that was asked for.
  store_u32(r + at_y, plix::make_length(std::clamp(y, -32767, 32767), 0, false));
}
// A setting is an element found below the list by name. If it is missing, or is not of the var
// kind, the fallback is used.
int32_t setting(svgml* view, ElementOffset list, const char* name, int32_t fallback) {
  const ElementOffset at = find_element(view, list, 0, 0, 0, name);
  const uint8_t* r = record_of(view, at);
  if (r == nullptr || kind_of(r) != kind_var) return fallback;
  return static_cast<int32_t>(load_u32(r + at_var_value));
}

// The name alone is not enough: an element called "transform" that is not a g element is treated
// as absent.
ElementOffset transform_group(svgml* view, ElementOffset tile) {
  const ElementOffset g = find_element(view, tile, 0, 0, 0, "transform");
  const uint8_t* r = record_of(view, g);
  return r != nullptr && kind_of(r) == kind_g ? g : none_u;
}

// The entry check for the list functions: the element must carry the tile-list widget and a data
// block of the right size, and the block is set up here on first use. With report false, a wrong
// element or block gives null without an error, for callers that only want to ask.
ListState* list_state(svgml* view, ElementOffset list, bool report) {
  const uint8_t* r = record_of(view, list);
  const uint16_t list_id = view != nullptr ? handler_id(view, "tile-list") : 0;
  if (!svg_or_use(r) || list_id == 0 || widget_id(r) != list_id) {
    if (report) static_cast<void>(glue_error(22));
    return nullptr;
  }
  ListState* s = data_block<ListState>(view, list);
  if (s == nullptr) {
    if (report) {
      // INT16_MIN means the element declares no data size at all, and it is logged as 0.
      const int16_t declared = declared_data_size(r);
      log_line("ERROR: Tile List: element has data size %d, structure requires %d",
               declared == INT16_MIN ? 0 : declared, static_cast<int>(list_size));
      static_cast<void>(glue_report_error(__FILE__, __LINE__, 22,
                                          "TileList data size is incorrect.", nullptr, nullptr));
    }
    return nullptr;
  }
  if (s->flags == none_u && initialise(view, list, *s) != 0) return nullptr;
  return s;
}

TileState* tile_state(svgml* view, ElementOffset tile) { return data_block<TileState>(view, tile); }

PoolState* pool_state(svgml* view, ElementOffset pool) { return data_block<PoolState>(view, pool); }

bool is_tile(const List& l, ElementOffset at) {
  const uint8_t* r = record_of(l.view, at);
  if (r == nullptr || !svg_or_use(r)) return false;
  const uint16_t id = widget_id(r);
  // Elements without a widget have id 0, so 0 is ruled out before the comparisons.
  return id != 0 && (id == l.s().id_header || id == l.s().id_item || id == l.s().id_footer);
}

bool is_pool(const List& l, ElementOffset at) {
  const uint8_t* r = record_of(l.view, at);
  return r != nullptr && widget_id(r) != 0 && widget_id(r) == l.s().id_pool;
}

// Starts a tile's state afresh. The links are wiped without a look at the neighbours, so the tile
// must not be in a ring: its neighbours would go on pointing to it.
void init_tile(svgml* view, ElementOffset tile, TileState* t) {
  std::memset(t, 0, sizeof *t);
  for (Tween& w : t->tweens) w.stop();
  t->height_factor = one;
  t->saved_layer = none;
  t->next = none_u;
  t->prev = none_u;
  t->owner = none_u;
  t->ring = none_u;
  // A tile without a layer of its own takes its parent's, or 0 if the parent has none either. From
  // then on the tile has an explicit layer that can be saved and put back.
  if (layer_of(view, tile) == none) {
    const int32_t parent_layer = layer_of(view, parent_of(view, tile));
    set_layer(view, tile, parent_layer == none ? 0 : parent_layer);
  }
  // The memset reset the tile's own state; this does the same for the group inside it, and is
  // skipped for a tile that has none.
  const ElementOffset g = transform_group(view, tile);
  if (uint8_t* r = record_of(view, g)) {
    store_u32(r + 60 + 4 * 7, static_cast<uint32_t>(one));
    store_u32(r + 60 + 4 * 8, static_cast<uint32_t>(one));
    if ((load_u32(r) & has_presentation) != 0) store_u16(r + 34, 256);
  }
}

// ---- Rings --------------------------------------------------------------------------------

ElementOffset first_tile(const List& l) {
  // Turns the ring's end mark, the list itself, into none_u, the value on which the walking loops
  // stop.
  const ElementOffset f = l.s().first_tile;
  return f == l.element ? none_u : f;
}

ElementOffset next_tile(const List& l, ElementOffset tile) {
  // Returns none_u for a tile that is not in the list's ring. A loop that unlinks the current tile
  // must therefore fetch the next one beforehand, as reload_virtual does. Tiles on their way out
  // are still returned.
  const TileState* t = tile_state(l.view, tile);
  if (t == nullptr || t->ring != l.element || t->next == l.element) return none_u;
  return t->next;
}

ElementOffset prev_tile(const List& l, ElementOffset tile) {
  const TileState* t = tile_state(l.view, tile);
  if (t == nullptr || t->ring != l.element || t->prev == l.element) return none_u;
  return t->prev;
}

// Takes a tile out of whichever ring it is in, the list's or a pool's; a tile in no ring is left
// alone. item_count is not touched, so the caller has to adjust it.
void unlink_tile(const List& l, ElementOffset tile) {
  TileState* t = tile_state(l.view, tile);
  if (t == nullptr || t->ring == none_u) return;
  const ElementOffset head = t->ring;
  ElementOffset first = ring_first(l, head), last = ring_last(l, head);
  const ElementOffset prev = t->prev, next = t->next;
  // A neighbour equal to the head means the tile stood at that end. If it was the last one left,
  // both neighbours are the head, and both ends become the head again: an empty ring.
  if (prev == head) {
    first = next;
  } else if (TileState* p = tile_state(l.view, prev)) {
    p->next = next;
  }
  if (next == head) {
    last = prev;
  } else if (TileState* n = tile_state(l.view, next)) {
    n->prev = prev;
  }
  set_ring_ends(l, head, first, last);
  // ring is the mark of membership that counted, in_list and next_tile go by, so it must be
  // cleared along with the links.
  t->ring = none_u;
  t->next = none_u;
  t->prev = none_u;
}

// Moves a tile into the ring of head, right behind after; passing the head as after puts it at the
// front. item_count stays as it is, so callers that change the number of tiles must update it.
void link_after(const List& l, ElementOffset head, ElementOffset after, ElementOffset tile) {
  TileState* t = tile_state(l.view, tile);
  if (t == nullptr) return;
  // The tile leaves its old ring first. If after is the tile itself, the test below then fails and
  // the tile ends up in no ring, so callers must rule that out.
  if (t->ring != none_u) unlink_tile(l, tile);
  TileState* a = after == head ? nullptr : tile_state(l.view, after);
  if (after != head && (a == nullptr || a->ring != head)) {
    static_cast<void>(glue_error(22));
    return;
  }
  // The ends are read after the unlinking, which may have changed them when the tile moves within
  // the same ring.
  ElementOffset first = ring_first(l, head), last = ring_last(l, head);
  // At the front the successor is the old first tile, or the head if the ring is empty, in which
  // case the new tile becomes both first and last.
  const ElementOffset next = a == nullptr ? first : a->next;
  TileState* n = next == head ? nullptr : tile_state(l.view, next);
  if (next != head && n == nullptr) {
    static_cast<void>(glue_error(22));
    return;
  }
  t->prev = after;
  t->next = next;
  t->ring = head;
  if (a == nullptr) {
    first = tile;
  } else {
    a->next = tile;
  }
  if (n == nullptr) {
    last = tile;
  } else {
    n->prev = tile;
  }
  set_ring_ends(l, head, first, last);
}

// With the head as before, the tile goes to the end. Otherwise it is linked behind the predecessor
// of before, so the tile should already be unlinked: if it stood right there, the predecessor
// would be the tile itself.
void link_before(const List& l, ElementOffset head, ElementOffset before, ElementOffset tile) {
  if (before == head) {
    link_after(l, head, ring_last(l, head), tile);
    return;
  }
  const TileState* b = tile_state(l.view, before);
  link_after(l, head, b != nullptr ? b->prev : head, tile);
}

// Takes a tile out of use: unlinked, hidden, its motion stopped and its state back at rest. A tile
// owned by a pool joins the end of that pool; one owned by the list stays in no ring. item_count
// is left to the caller.
void return_to_pool(const List& l, ElementOffset tile) {
  TileState* t = tile_state(l.view, tile);
  if (t == nullptr) return;
  unlink_tile(l, tile);
  // If a layer was saved, it is put back before the field is reset below, or it would be lost.
  if (t->saved_layer != none) set_layer(l.view, tile, t->saved_layer);
  const ElementOffset owner = t->owner;
  set_hidden(l.view, tile, true);
  for (Tween& w : t->tweens) w.stop();
  t->flags = 0;
  t->height_factor = one;
  t->position_offset = 0;
  t->saved_layer = none;
  if (owner != none_u && owner != l.element && pool_state(l.view, owner) != nullptr) {
    link_after(l, owner, ring_last(l, owner), tile);
  }
}

// A tile that is leaving stays in the ring while it is still drawn, but has no index and is not
// part of item_count.
bool counted(const List& l, ElementOffset tile) {
  const TileState* t = tile_state(l.view, tile);
  return t != nullptr && t->ring == l.element && !t->has(tf_leaving);
}

int32_t index_of_tile(const List& l, ElementOffset tile) {
  // Indices start at first_loaded, which is above 0 when a virtual list has dropped or not yet
  // loaded its front. With first_loaded 10 and three tiles of which the second is leaving, the
  // first is 10 and the third 11; the second gives none.
  int32_t i = l.s().first_loaded;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    if (!counted(l, at)) continue;
    if (at == tile) return i;
    ++i;
  }
  return none;
}

ElementOffset tile_at(const List& l, int32_t index) {
  // Inverse of index_of_tile. An index outside the loaded window matches nothing and gives none_u,
  // even if it is valid in the virtual list.
  if (index == none) return none_u;
  int32_t i = l.s().first_loaded;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    if (!counted(l, at)) continue;
    if (i == index) return at;
    ++i;
  }
  return none_u;
}

int32_t count_ring(const List& l) {
  int32_t n = 0;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    if (counted(l, at)) ++n;
  }
  return n;
}

// Reports 22 when item_count and the ring disagree, but repairs nothing. Callers run it after they
// have changed either.
void check_count(const List& l) {
  if (count_ring(l) != l.s().item_count) static_cast<void>(glue_error(22));
}

void shift_indices(const List& l, int32_t from, int32_t by) {
  ListState& s = l.s();
  // Moves the stored indices at or above from. An insertion at 3 is called with 3 and 1: 3 becomes
  // 4, and 2 stays. A removal of 3 is called with 4 and -1: 5 becomes 4, and 3 stays, now naming
  // the tile that followed. first_loaded is not in this set; callers move it themselves.
  for (int32_t* v : {&s.anchor_item, &s.middle_reported, &s.first_visible, &s.last_visible,
                     &s.dragged_index, &s.section_start, &s.section_end, &s.drop_target}) {
    if (*v != none && *v >= from) *v = std::max(*v + by, 0);
  }
  // The element's own value is an index too and has to follow in the same way.
  const int32_t value = element_value(l.view, l.element);
  if (value != none && value >= from) set_element_value(l.view, l.element, std::max(value + by, 0));
}

// ---- Virtual list ---------------------------------------------------------------------------

bool fill(const List& l, int* status) {
  // Asks the client for tiles, one per round, until the loaded ones reach a margin beyond the view
  // on both sides or the virtual list ends there. Returns whether any was added; status is written
  // only on an error. While a request is open nothing is asked, so a call from inside a delegate
  // does no harm to that request.
  ListState& s = l.s();
  bool added = false;
  // Each round supplies or recycles one tile; a client whose pools cannot cover the margin
  // lowers it, so the rounds end; the bound only guards against a broken client.
  for (int round = 0; round < 4096 && s.is_virtual() && !s.has(lf_requesting); ++round) {
    const int32_t h = list_height(l);
    int32_t index = 0, side = 0;
    const int32_t top = s.loaded_top == none ? 0 : s.loaded_top;
    const int32_t bottom = s.loaded_bottom == none ? 0 : s.loaded_bottom;
    // The front comes before the end. With a view 600 high and a margin of 800, a loaded top of
    // -300 at first index 5 asks for index 4; when the top is at -800 or beyond, tiles are asked
    // for at the end until the bottom reaches 1400.
    if (s.first_loaded > 0 && top > -s.margin) {
      index = s.first_loaded - 1;
      side = 1;
    } else if (s.first_loaded + s.item_count < s.virtual_length && bottom < h + s.margin) {
      index = s.first_loaded + s.item_count;
      side = 2;
    } else {
      break;
    }
    const TileListDelegate delegate = s.delegate();
    if (delegate == nullptr) {
      *status = glue_error(22);
      break;
    }
    // The request must be in the state before the delegate runs, because tile_list_supply_tile
    // accepts only the index stored here and reads the side from it.
    s.requested = index;
    s.request_side = side;
    s.set(lf_requesting);
    const int result = delegate(l.view, l.element, index, s.user_data());
    if (result != 0) {
      s.clear(lf_requesting | lf_inserting);
      s.requested = none;
      *status = glue_error(22);
      break;
    }
    // Supplying a tile clears lf_requesting. If it is still set although the delegate returned 0,
    // no tile came.
    if (s.has(lf_requesting)) {
      // Declined: the list stays as it is.
      s.clear(lf_requesting | lf_inserting);
      s.requested = none;
      break;
    }
    added = true;
  }
  return added;
}

int reload_virtual(const List& l, int32_t first) {
  ListState& s = l.s();
  // Motion and anchor refer to tiles that are about to go, so both are dropped first.
  static_cast<void>(stop_spring(l));
  clear_anchor(l);
  for (ElementOffset at = first_tile(l); at != none_u;) {
    // Fetched before the tile is returned, since next_tile no longer works on an unlinked tile.
    const ElementOffset next = next_tile(l, at);
    return_to_pool(l, at);
    if (TileState* t = tile_state(l.view, at); t != nullptr && t->ring == l.element) {
      unlink_tile(l, at);
    }
    at = next;
  }
  s.first_tile = l.element;
  s.last_tile = l.element;
  // Leaves an empty window at first, from which fill grows both ways. With first 20 and a margin
  // above 0 it asks for 19, 18 and so on until the front margin is covered, and only then for 20
  // and up.
  s.requested = first;
  s.first_loaded = first;
  s.anchor_item = first;
  set_element_value(l.view, l.element, first);
  s.item_count = 0;
  s.request_side = 2;
  s.content_offset = 0;
  s.loaded_top = 0;
  s.loaded_bottom = 0;
  s.first_visible = s.last_visible = none;
  int status = 0;
  static_cast<void>(fill(l, &status));
  static_cast<void>(layout(l, 0, lay_notify));
  check_count(l);
  return status;
}

}  // namespace zv::sysapps::tile_list

using namespace zv::sysapps;
using namespace zv::sysapps::tile_list;
using zv::plix::load_u16;
using zv::plix::load_u32;

// ---- Registration and handlers --------------------------------------------------------------

int tile_list_widget_register(PlixContext* context) {
  static const struct {
    const char* name;
    WidgetHandler handler;
  } types[] = {
      {"tile-list", tile_list_event},
      {"tile-list-item", tile_list_item_event},
      {"tile-list-header", tile_list_item_event},
      {"tile-list-footer", tile_list_item_event},
      {"tile-list-pool", tile_list_pool_event},
  };
  // Stops at the first type that cannot be registered; the ones before it stay registered. The
  // three kinds of tile share one handler and are told apart by their widget ids.
  for (const auto& t : types) {
    if (const int status = register_handler(context, t.name, t.handler); status != 0) {
      return glue_error(status);
    }
  }
  return 0;
}

int tile_list_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data) {
  ListState* s = list_state(view, target, true);
  if (s == nullptr) return 22;
  const List l{view, target, s};
  // Sizes may have changed, so the tiles are laid out again, also when the event comes from a tile
  // below. This is left out before loading, during a tick and while a tile is being requested,
  // when the state is in the middle of a change.
  if ((code == ev_reload || (code >= ev_animationstart && code <= ev_animationiteration) ||
       code == ev_setsize) &&
      s->has(lf_settings_read) && !s->has(lf_tick) && !s->has(lf_requesting)) {
    static_cast<void>(layout(l, 0, 0));
  }
  // Events sent by the list itself or from inside it travel up to the parent or the application.
  // What gets past this point came from outside and is meant for the list.
  if (source == target || is_descendant(view, target, source)) {
    return post_event(view, source, parent_or_application(view, target), time_low, time_high,
                      code, length, argument, data);
  }
  int32_t passed = code;
  int status = 0;
  // Loading comes in two steps: 1 builds the rings and 2 sets the scroll position, which needs the
  // finished rings. A failure of the first returns at once, while that of the second still passes
  // through the default handler.
  if (code == ev_load && data_value(data) == 1) {
    if (const int st = load_phase_1(l); st != 0) return st;
  } else if (code == ev_load && data_value(data) == 2) {
    status = load_phase_2(l);
  } else if (code == ev_unload) {
    // Remembers the interrupted gesture for load_phase_2.
    if (s->has(lf_captured)) {
      end_capture(l);
      s->set(lf_cut_gesture);
    }
  } else if ((code >= ev_mousemove && code <= ev_longpress) || code == ev_contextmenu) {
    status = pointer_event(l, code, static_cast<int32_t>(length), static_cast<int32_t>(argument),
                           data);
    // An event the list has dealt with is handed to the default handler with code 0, so that it is
    // not acted on a second time under its own code.
    passed = 0;
  } else if (code == ev_timer) {
    status = tick(l);
    passed = 0;
  } else if (code == ev_setvalue) {
    int32_t index = std::max(data_value(data), 0);
    int32_t alignment = 1;
    // An index past the end of a virtual list becomes the last one, with alignment 3 in place of
    // 1. For a length of 0 this gives -1, which the test below turns into no scroll at all.
    if (s->is_virtual() && index >= s->virtual_length) {
      index = s->virtual_length - 1;
      alignment = 3;
    }
    status = index >= 0 ? scroll_to_index(l, index, alignment, static_cast<uint32_t>(argument)) : 0;
    passed = 0;
  } else if (code == ev_getvalue) {
    // Answers with the anchor item, the index the list stands at, and not with the value stored in
    // the element.
    if (data == nullptr) return glue_error(22);
    *static_cast<int32_t*>(data) = s->anchor_item;
    passed = 0;
  }
  const int result = default_widget_event(view, source, target, time_low, time_high, passed,
                                          length, argument, data);
  // The list's own error takes precedence over the default handler's result.
  return status != 0 ? status : result;
}

namespace {

// The extent of a tile's shown svg and use children (inside "a" elements too): 2 when nothing
// can be measured.
int32_t measure_tile(svgml* view, ElementOffset tile) {
  // The content of a transform group is measured in place of the tile's direct children, if the
  // tile has such a group.
  ElementOffset root = transform_group(view, tile);
  if (root == none_u) root = tile;
  // pen is the lower edge of the child measured last, to which a relative y is added. A child of
  // height 40 at 0, followed by one of height 20 with a relative y of 10, puts the second at 50
  // and the extent at 70.
  int32_t top = INT32_MAX, bottom = INT32_MIN, pen = 0;
  bool any = false;
  const uint8_t* rr = record_of(view, root);
  if (rr == nullptr) return 2;
  const ElementOffset end = root + load_u32(rr + zv::plix::at_total);
  for (ElementOffset at = root + load_u16(rr + zv::plix::at_length); at < end && at < view->end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    const ElementOffset skip =
        at + std::max<uint32_t>(load_u32(r + zv::plix::at_total), zv::plix::record_header_size);
    const ElementOffset next =
        at + std::max<uint32_t>(load_u16(r + zv::plix::at_length), zv::plix::record_header_size);
    // An "a" element has no extent of its own here, so the walk goes on into its children instead
    // of passing over them.
    if (kind_of(r) == kind_a) {
      at = next;
      continue;
    }
    if (svg_or_use(r) && !hidden(view, at)) {
      const uint32_t y = load_u32(r + at_y), h = load_u32(r + at_height);
      const bool percent = (y != zv::plix::length_unset && zv::plix::length_percent(y) != 0) ||
                           (h != zv::plix::length_unset && zv::plix::length_percent(h) != 0);
      // Children placed or sized in percent are left out: they would depend on the very height
      // being worked out.
      if (!percent) {
        const int32_t height = resolve(h, 0);
        int32_t y0 = y == zv::plix::length_unset ? 0 : zv::plix::length_pixels(y);
        if (y != zv::plix::length_unset && (y & zv::plix::length_relative) != 0) y0 += pen;
        top = std::min(top, y0);
        bottom = std::max(bottom, y0 + height);
        pen = y0 + height;
        any = true;
      }
    }
    at = skip;
  }
  // The space above the topmost child is not included: content from 10 to 50 measures 40.
  return any ? bottom - top : 2;
}

}  // namespace

int tile_list_item_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data) {
  TileState* t = tile_state(view, target);
  if (t == nullptr) return glue_error(22);
  // Content may have changed its size, so the tile's height is measured anew. An unchanged height
  // posts nothing, which keeps size events from going round in circles.
  if ((code >= ev_animationstart && code <= ev_animationiteration) || code == ev_setsize) {
    const int32_t measured = measure_tile(view, target);
    if (measured != tile_height(view, target, 0)) {
      if (uint8_t* r = record_of(view, target)) {
        // The new height is stored before the event goes out, because the list lays out its tiles
        // from this field when the event arrives.
        zv::plix::store_u32(r + at_height, zv::plix::make_length(measured, 0, false));
      }
      const int status =
          post_event(view, target, parent_or_application(view, target), time_low, time_high,
                     ev_setsize, none, none, kplix_data_unset);
      // The event just posted takes the place of the incoming size event, which would otherwise
      // reach the parent twice. Animation events carry on below.
      if (code == ev_setsize) return status;
    }
  }
  if (source == target || is_descendant(view, target, source)) {
    return post_event(view, source, parent_or_application(view, target), time_low, time_high,
                      code, length, argument, data);
  }
  if (code == ev_highlight || code == ev_unhighlight) {
    return widget_container_event(view, source, target, time_low, time_high, code, length,
                                  argument, data);
  }
  // A tile's value is kept in its own element. As in the list's handler, code 0 keeps the default
  // handler from acting on it again.
  if (code == ev_setvalue) {
    set_element_value(view, target, data_value(data));
    code = 0;
  } else if (code == ev_getvalue) {
    if (data == nullptr) return glue_error(22);
    *static_cast<int32_t*>(data) = element_value(view, target);
    code = 0;
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

int tile_list_pool_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data) {
  if (pool_state(view, target) == nullptr) return glue_error(22);
  // The sender must be the system, the application or an element of this view; anything else is
  // refused.
  if (source != zv::plix::system_endpoint && source != zv::plix::application_endpoint &&
      !zv::plix::is_view_element(view, source)) {
    return glue_error(22);
  }
  // The list gets its own lifecycle events; forwarding these would run them twice.
  if (code == ev_load || code == ev_unload || code == ev_reload) return 0;
  // Pools act on no event themselves: whatever remains goes on to the parent, or to the
  // application if there is none.
  const int status = post_event(view, source, parent_or_application(view, target), time_low,
                                time_high, code, length, argument, data);
  if (status == 11) return glue_error(11);
  return status;
}

// ---- Public functions -----------------------------------------------------------------------

int32_t tile_list_get_length(svgml* view, ElementOffset list) {
  List l{};
  if (!open_list(view, list, &l)) return 0;
  // The full length for a virtual list, loaded or not; otherwise the number of tiles without those
  // on their way out.
  return l.s().is_virtual() ? l.s().virtual_length : l.s().item_count;
}

ElementOffset tile_list_get_item_at(svgml* view, ElementOffset list, int32_t index) {
  List l{};
  if (!open_list(view, list, &l)) return 0;
  // The public functions report a missing tile as 0, while the internal ones use none_u. In a
  // virtual list an index outside the loaded window also gives 0.
  const ElementOffset tile = tile_at(l, index);
  return tile == none_u ? 0 : tile;
}

ElementOffset tile_list_find_item(svgml* view, ElementOffset list, const char* id,
                                  int32_t* out_index) {
  // Set before any check, so the caller reads none on every failing path.
  if (out_index != nullptr) *out_index = none;
  List l{};
  if (!open_list(view, list, &l) || id == nullptr) return 0;
  // Index and ring are walked together, which saves a second pass through index_of_tile. Only
  // loaded tiles can be found.
  int32_t i = l.s().first_loaded;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    if (!counted(l, at)) continue;
    if (std::strcmp(id_of(view, at), id) == 0) {
      if (out_index != nullptr) *out_index = i;
      return at;
    }
    ++i;
  }
  return 0;
}

ElementOffset tile_list_get_first_item(svgml* view, ElementOffset list, int32_t* out_first_index) {
  if (out_first_index != nullptr) *out_first_index = none;
  List l{};
  if (!open_list(view, list, &l)) return 0;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    if (!counted(l, at)) continue;
    if (out_first_index != nullptr) *out_first_index = l.s().first_loaded;
    return at;
  }
  return 0;
}

ElementOffset tile_list_get_next_item(svgml* view, ElementOffset list, ElementOffset tile) {
  List l{};
  // The starting tile may itself be leaving, so a client can remove the current tile and still go
  // on from it as long as it is linked.
  if (!open_list(view, list, &l) || !in_list(l, tile)) return 0;
  for (ElementOffset at = next_tile(l, tile); at != none_u; at = next_tile(l, at)) {
    if (counted(l, at)) return at;
  }
  return 0;
}

ElementOffset tile_list_get_dragged_item(svgml* view, ElementOffset list, int32_t* out_index) {
  if (out_index != nullptr) *out_index = none;
  List l{};
  if (!open_list(view, list, &l) || !dragging(l.s())) return 0;
  if (out_index != nullptr) *out_index = l.s().dragged_index;
  return l.s().dragged_tile;
}

int tile_list_scroll_to_item(svgml* view, ElementOffset list, ElementOffset tile,
                             int32_t alignment, uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  if (!in_list(l, tile)) return glue_error(22);
  return scroll_to_tile(l, tile, alignment, flags);
}

int tile_list_get_list_of_element(svgml* view, ElementOffset* out_list, ElementOffset* out_tile,
                                  int32_t* out_index, ElementOffset element) {
  if (view == nullptr) ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "tile list: no view", 0);
  if (out_list != nullptr) *out_list = 0;
  if (out_tile != nullptr) *out_tile = 0;
  if (out_index != nullptr) *out_index = none;
  const uint16_t list_id = handler_id(view, "tile-list");
  const uint16_t tile_ids[3] = {handler_id(view, "tile-list-header"),
                                handler_id(view, "tile-list-item"),
                                handler_id(view, "tile-list-footer")};
  ElementOffset tile = none_u;
  // Climbs from the element to the nearest enclosing list. tile is overwritten on the way up, so
  // it ends as the outermost tile below that list.
  for (ElementOffset at = element; at != none_u && record_of(view, at) != nullptr;
       at = parent_of(view, at)) {
    const uint16_t id = widget_id(record_of(view, at));
    if (id == 0) continue;
    if (id == list_id) {
      // The element is the list or lies in it outside any tile. That is no error: the outputs keep
      // their empty values.
      if (tile == none_u) return 0;
      List l{};
      if (!open_list(view, at, &l)) return 22;
      if (out_list != nullptr) *out_list = at;
      if (out_tile != nullptr) *out_tile = tile;
      // For a tile that is leaving, the list and tile are given but the index is none.
      if (out_index != nullptr) *out_index = index_of_tile(l, tile);
      return 0;
    }
    if (id == tile_ids[0] || id == tile_ids[1] || id == tile_ids[2]) tile = at;
  }
  return 0;
}

int32_t tile_list_get_index_of_element(svgml* view, ElementOffset list, ElementOffset element) {
  List l{};
  if (!open_list(view, list, &l)) return none;
  ElementOffset tile = none_u;
  for (ElementOffset at = element; at != none_u && record_of(view, at) != nullptr;
       at = parent_of(view, at)) {
    // Unlike tile_list_get_list_of_element, this climbs past other lists until it meets the given
    // one. Tiles are recognised by being in this list's ring, so those of a nested list are
    // ignored.
    if (at == list) return tile == none_u ? none : index_of_tile(l, tile);
    if (in_list(l, at)) tile = at;
  }
  return none;
}

ElementOffset tile_list_get_pool_tile(svgml* view, ElementOffset list, const char* pool_id) {
  List l{};
  if (!open_list(view, list, &l)) return 0;
  const ElementOffset pool = find_pool(l, pool_id);
  const PoolState* p = pool_state(view, pool);
  if (p == nullptr) return 0;
  // The tile is shown but not taken: it stays first in the pool, and asking again gives the same
  // one until it is inserted.
  if (p->first_free != pool) return p->first_free;
  // The pool is empty, so a tile that is still animating out is claimed early. item_count needs no
  // change, as a leaving tile is not counted.
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    const TileState* t = tile_state(view, at);
    if (t == nullptr || !t->has(tf_leaving) || !starts_with(id_of(view, at), pool_id)) continue;
    // Its removal finishes now, so that it is back in its pool.
    return_to_pool(l, at);
    store_order(l);
    static_cast<void>(layout(l, 0, 0));
    // The pool is looked at again because the tile went back to its owner, which may be a
    // different pool with a similar name; then the answer is 0.
    return pool_state(view, pool)->first_free != pool ? pool_state(view, pool)->first_free : 0;
  }
  return 0;
}

int tile_list_insert_item(svgml* view, ElementOffset list, ElementOffset tile, int32_t index,
                          int32_t alignment, uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  if (!is_tile(l, tile) || is_tile(l, list)) return glue_error(22);
  TileState* t = tile_state(view, tile);
  if (t == nullptr) return glue_error(22);
  // flags still at none_u mean that the tile was never set up, for instance because it was added
  // after loading. It becomes the list's own and returns to no pool later.
  if (t->flags == none_u) {
    init_tile(view, tile, t);
    t->owner = l.element;
  }
  // Must be read before the unlinking, which makes every tile uncounted. It tells a move within
  // the list from a real insertion.
  const bool was_counted = counted(l, tile);
  if (t->ring != none_u) unlink_tile(l, tile);
  if (was_counted) --s.item_count;
  // Computed without the tile, so the index refers to the list as it is after taking it out. In a
  // list of five, moving a tile to 4 puts it at the end, and 5 is refused.
  const int32_t end = s.first_loaded + s.item_count;
  if (index < 0 || index > end) {
    // Put back where it was counted from is not known any more: it goes to the end.
    if (was_counted) {
      link_after(l, l.element, ring_last(l, l.element), tile);
      ++s.item_count;
    }
    return glue_error(22);
  }
  if (index == end) {
    link_after(l, l.element, ring_last(l, l.element), tile);
  } else if (index <= s.first_loaded) {
    link_after(l, l.element, l.element, tile);
  } else {
    link_before(l, l.element, tile_at(l, index), tile);
  }
  // A tile inserted again while it was leaving counts from here on, in step with item_count below.
  t->flags &= ~tf_leaving;
  ++s.item_count;
  // A move leaves the length as it is and does not shift the stored indices; a new tile changes
  // both.
  if (!was_counted) {
    if (s.is_virtual()) ++s.virtual_length;
    shift_indices(l, index, 1);
  }
  // The ring is in its final order here, so the order can be written before the animation runs.
  store_order(l);
  animate_tile(l, tile, Animation::Appear, alignment, flags);
  check_count(l);
  return 0;
}

int tile_list_remove_item(svgml* view, ElementOffset list, ElementOffset tile, uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  // Refuses a tile that is already leaving, which would otherwise be taken off item_count twice.
  if (!counted(l, tile)) return glue_error(22);
  // Has to be found while the tile still counts; afterwards it has no index.
  const int32_t index = index_of_tile(l, tile);
  --s.item_count;
  if (s.is_virtual() && s.virtual_length > 0) --s.virtual_length;
  // Stored indices follow first: the layout of the removal counts without the tile.
  shift_indices(l, index + 1, -1);
  animate_tile(l, tile, Animation::Leave, 1, flags);
  // Holds only if animate_tile has marked the tile as leaving or unlinked it, since item_count has
  // already gone down.
  check_count(l);
  return 0;
}

int tile_list_redraw(svgml* view, ElementOffset list) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  static_cast<void>(layout(l, 0, lay_notify));
  return 0;
}

int tile_list_show_item(svgml* view, ElementOffset list, ElementOffset tile, int32_t alignment,
                        uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  if (!in_list(l, tile)) return glue_error(22);
  const TileState* t = tile_state(view, tile);
  // A hide kept back during a drop counts as done.
  if (hidden(view, tile) || t->has(tf_disappearing | tf_disappear_pending)) {
    animate_tile(l, tile, Animation::Appear, alignment, flags);
  }
  return 0;
}

int tile_list_hide_item(svgml* view, ElementOffset list, ElementOffset tile, uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  if (!in_list(l, tile)) return glue_error(22);
  const TileState* t = tile_state(view, tile);
  // A show kept back during a drop counts as done: the tile is only invisible until then.
  if ((!hidden(view, tile) && !t->has(tf_disappearing | tf_disappear_pending)) ||
      t->has(tf_appear_pending)) {
    animate_tile(l, tile, Animation::Disappear, 1, flags);
  }
  return 0;
}

int tile_list_set_virtual_length(svgml* view, ElementOffset list, int32_t length,
                                 int32_t first_index, TileListDelegate delegate, void* data) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  // Ends the virtual mode. The loaded tiles stay in the ring, and their indices start at 0 again.
  if (length == none) {
    s.virtual_length = none;
    s.first_loaded = 0;
    return 0;
  }
  if (delegate == nullptr || length < 0) return glue_error(22);
  // A virtual list is never reordered: a drag under way ends here.
  if (dragging(s)) drop_reorder(l);
  s.clear(lf_reorder);
  // Length, delegate, data and margin must be in place before reload_virtual, which calls the
  // delegate at once through fill.
  s.virtual_length = length;
  s.set_delegate(delegate);
  s.set_user_data(data);
  // One view height is kept loaded beyond each edge. Supplying may lower this when the pools are
  // too small; setting the length again restores it.
  s.margin = list_height(l);
  return reload_virtual(l, std::clamp(first_index == none ? 0 : first_index, 0, length));
}

int tile_list_supply_tile(svgml* view, ElementOffset list, int32_t index, const char* pool_id,
                          TileListConfigure configure, void* data) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  // Valid only during a request, from within the delegate, and for exactly the index asked for.
  if (!s.has(lf_requesting) || index != s.requested || pool_id == nullptr) return glue_error(22);
  const int32_t side = s.request_side;
  const int32_t h = list_height(l);
  const ElementOffset pool = find_pool(l, pool_id);
  const PoolState* p = pool_state(view, pool);
  ElementOffset tile = none_u;
  // A free tile of the pool is preferred, because taking it costs none of the loaded ones.
  if (p != nullptr && p->first_free != pool) {
    tile = p->first_free;
    unlink_tile(l, tile);
  } else {
    // Recycling from the far side.
    while (tile == none_u) {
      // When the end grows, tiles are taken from the front, and the other way round, as those are
      // furthest from where the list is heading.
      const ElementOffset candidate =
          side == 2 ? first_tile(l) : (s.last_tile == l.element ? none_u : s.last_tile);
      if (candidate == none_u) return glue_error(22);
      const TileState* ct = tile_state(view, candidate);
      // The height the tile takes up at present: 0 if hidden, otherwise scaled by its 16.16 height
      // factor. 100 pixels at a factor of 32768 give 50. The product is formed in 64 bits so that
      // it cannot overflow.
      const int32_t ch =
          hidden(view, candidate)
              ? 0
              : static_cast<int32_t>(int64_t{tile_height(view, candidate, h)} *
                                         (ct != nullptr ? ct->height_factor : tile_list::one) >>
                                     16);
      int32_t remaining = 0;
      // Dropping the first tile moves the start of the window on by one, and its height is added
      // to the offset so that the rest stay where they are. remaining is what is still loaded
      // beyond that edge: a top of -900 less a tile of 200 leaves 700.
      if (side == 2) {
        ++s.first_loaded;
        s.content_offset += ch;
        s.loaded_top = (s.loaded_top == none ? 0 : s.loaded_top) + ch;
        remaining = -s.loaded_top;
      } else {
        s.loaded_bottom = (s.loaded_bottom == none ? 0 : s.loaded_bottom) - ch;
        remaining = s.loaded_bottom - h;
      }
      if (counted(l, candidate)) --s.item_count;
      // The margin shrinks to what the pools can cover, for example from 800 to 700. Without this,
      // fill would go on asking for tiles on each side in turn, each taken from the other.
      if (remaining < s.margin) {
        log_line("WARNING: Tile List Widget: Wanted %d pixels outside of view, but only had "
                 "tiles for %d pixels",
                 s.margin, remaining);
        log_line("The client should reserve more tiles for pool '%s'", pool_id);
        s.margin = remaining;
      }
      // Only a tile whose id begins with the pool's id can be used right away. Others go back to
      // their own pool and the next one is tried.
      if (starts_with(id_of(view, candidate), pool_id)) {
        unlink_tile(l, candidate);
        tile = candidate;
      } else {
        return_to_pool(l, candidate);
      }
    }
  }
  TileState* t = tile_state(view, tile);
  if (t == nullptr) return glue_error(22);
  const ElementOffset owner = t->owner;
  // The tile may come from an earlier use, so motion, flags and offset are cleared before it is
  // linked and shown.
  for (Tween& w : t->tweens) w.stop();
  t->flags = 0;
  t->height_factor = tile_list::one;
  t->position_offset = 0;
  t->owner = owner;
  set_hidden(view, tile, false);
  const bool inserting = s.has(lf_inserting);
  if (inserting) {
    // The tile now standing at the index has to be found before the new one is linked, since every
    // index behind it changes then.
    const ElementOffset before = tile_at(l, index);
    shift_indices(l, index, 1);
    if (before == none_u) {
      link_after(l, l.element, ring_last(l, l.element), tile);
    } else {
      link_before(l, l.element, before, tile);
    }
  } else if (side == 1) {
    link_after(l, l.element, l.element, tile);
  } else {
    link_after(l, l.element, ring_last(l, l.element), tile);
  }
  ++s.item_count;
  if (configure != nullptr && configure(view, tile, index, data) != 0) {
    s.clear(lf_requesting | lf_inserting | lf_insert_animate | lf_insert_layout |
            lf_insert_scroll);
    s.requested = none;
    return glue_error(22);
  }
  // Read after configure has run, as filling in the tile may change its height.
  const int32_t th = tile_height(view, tile, h);
  if (inserting && s.has(lf_insert_animate)) {
    uint32_t flags = 0;
    // Turns the flags kept by tile_list_insert_index back into the form animate_tile takes. The
    // kept ones say what to do, these say what to leave out.
    if (!s.has(lf_insert_scroll)) flags |= f_keep_viewport;
    if (!s.has(lf_insert_layout)) flags |= f_defer_layout;
    // lf_requesting stays set until the end of the function, so a fill started from animate_tile
    // asks for nothing yet.
    s.clear(lf_inserting | lf_insert_animate | lf_insert_layout | lf_insert_scroll);
    animate_tile(l, tile, Animation::Appear, 1, flags);
  } else if (side == 1) {
    // When the window grows at the front, its first index goes down by one. For an insertion it
    // stays, as the tiles behind move up instead. The offset drops by the tile's height, so what
    // is on screen does not jump: a top of -300 and a tile of 120 give -420.
    if (!inserting) --s.first_loaded;
    s.content_offset -= th;
    s.loaded_top = (s.loaded_top == none ? 0 : s.loaded_top) - th;
  } else {
    s.loaded_bottom = (s.loaded_bottom == none ? 0 : s.loaded_bottom) + th;
  }
  // Clearing lf_requesting is how fill and tile_list_insert_index learn that a tile was supplied.
  s.clear(lf_requesting | lf_inserting | lf_insert_animate | lf_insert_layout | lf_insert_scroll);
  s.requested = none;
  check_count(l);
  return 0;
}

int tile_list_delete_index(svgml* view, ElementOffset list, int32_t index, uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  if (!s.is_virtual() || index < 0 || index >= s.virtual_length) return glue_error(22);
  // Scrolling there first may bring the tile into the loaded window, so tile_at comes after it.
  if ((flags & f_keep_viewport) == 0) static_cast<void>(scroll_to_index(l, index, 1, flags));
  const ElementOffset tile = tile_at(l, index);
  // Nothing is loaded for this index, so there is nothing to animate and only the numbers change.
  // Below the window, its first index moves down as well.
  if (tile == none_u) {
    --s.virtual_length;
    if (index < s.first_loaded) --s.first_loaded;
    shift_indices(l, index + 1, -1);
    if ((flags & f_defer_layout) != 0) {
      s.set(lf_layout_pending);
    } else {
      static_cast<void>(layout(l, 0, lay_notify));
    }
    return 0;
  }
  --s.item_count;
  --s.virtual_length;
  shift_indices(l, index + 1, -1);
  animate_tile(l, tile, Animation::Leave, 1, flags);
  check_count(l);
  return 0;
}

int tile_list_insert_index(svgml* view, ElementOffset list, int32_t index, uint32_t flags) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  // An index equal to the length is allowed and appends.
  if (!s.is_virtual() || s.delegate() == nullptr || index < 0 || index > s.virtual_length) {
    return glue_error(22);
  }
  if ((flags & f_keep_viewport) == 0 && s.virtual_length > 0) {
    static_cast<void>(
        scroll_to_index(l, std::min(index, s.virtual_length - 1), 1, flags | f_no_animation));
  }
  // Read after the scroll above, which may have moved the loaded window.
  const int32_t end = s.first_loaded + s.item_count;
  const bool inside = index >= s.first_loaded && index < end;
  // At the end of the loaded window the tile is asked for when there is room to show it.
  const bool request_at_end = index == end && (s.loaded_bottom == none ? 0 : s.loaded_bottom) <
                                                  list_height(l) + s.margin;
  // The new index gets no tile now. An insertion before the window moves the window's first index
  // up, and no delegate is called.
  if (!inside && !request_at_end) {
    ++s.virtual_length;
    if (index < s.first_loaded) ++s.first_loaded;
    shift_indices(l, index, 1);
    if ((flags & f_defer_layout) != 0) {
      s.set(lf_layout_pending);
    } else {
      static_cast<void>(layout(l, 0, lay_notify));
    }
    return 0;
  }
  s.set(lf_inserting | lf_requesting);
  // The nearer end counts as the side, so that tiles are recycled from the farther one. With a
  // window from 10 to 19, index 12 gives side 1 and index 17 gives side 2.
  s.request_side = index - s.first_loaded < end - 1 - index ? 1 : 2;
  ++s.virtual_length;
  // These flags carry the caller's wishes to tile_list_supply_tile, which the delegate calls
  // without knowing them.
  if ((flags & f_no_animation) == 0) s.set(lf_insert_animate);
  if ((flags & f_keep_viewport) == 0) s.set(lf_insert_scroll);
  if ((flags & f_defer_layout) == 0) s.set(lf_insert_layout);
  s.requested = index;
  const TileListDelegate delegate = s.delegate();
  const int result = delegate(view, list, index, s.user_data());
  // A request still open means that the delegate supplied nothing. The length is taken back, and
  // the caller gets 22 if the delegate failed, or 13 if it returned 0 without a tile.
  if (result != 0 || s.has(lf_requesting)) {
    s.clear(lf_requesting | lf_inserting | lf_insert_animate | lf_insert_layout |
            lf_insert_scroll);
    s.requested = none;
    --s.virtual_length;
    return glue_error(result != 0 ? 22 : 13);
  }
  // With animation, the supplied tile went through animate_tile together with the caller's layout
  // wish. Without it, the layout is still to be done or noted here.
  if ((flags & f_no_animation) != 0) {
    if ((flags & f_defer_layout) != 0) {
      s.set(lf_layout_pending);
    } else {
      static_cast<void>(layout(l, 0, lay_notify));
    }
  }
  return 0;
}

int tile_list_set_overscroll_callback(svgml* view, ElementOffset list,
                                      TileListOverscroll callback) {
  if (callback == nullptr) {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "tile list: null overscroll callback", 0);
  }
  List l{};
  if (!open_list(view, list, &l)) return 22;
  l.s().set_overscroll(callback);
  return 0;
}

int tile_list_get_scroll_position(svgml* view, ElementOffset list,
                                  TileListScrollPosition* out_position) {
  if (out_position == nullptr) {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "tile list: null scroll position", 0);
  }
  List l{};
  if (!open_list(view, list, &l)) return 22;
  // A position is the anchor item and the y at which it stands, or 0 if its tile is not loaded.
  const int32_t index = l.s().anchor_item;
  out_position->index = index;
  const ElementOffset tile = tile_at(l, index);
  out_position->offset = tile == none_u ? 0 : element_y(view, tile);
  out_position->reserved[0] = none;
  out_position->reserved[1] = none;
  return 0;
}

int tile_list_set_scroll_position(svgml* view, ElementOffset list,
                                  const TileListScrollPosition* position) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  ListState& s = l.s();
  // While a gesture holds the list, the position cannot be set from outside.
  if (position == nullptr || s.has(lf_captured)) return glue_error(22);
  const int32_t index = position->index;
  const int32_t length = s.is_virtual() ? s.virtual_length : s.first_loaded + s.item_count;
  // Both none and 0 mean the start of the list; the offset is ignored here, and an empty list
  // counts as success.
  if (index == none || index == 0) {
    if (length == 0) return 0;
    return scroll_to_index(l, 0, 1, f_no_animation);
  }
  if (index < 0 || index >= length) return glue_error(22);
  if (const int status = scroll_to_index(l, index, 1, f_no_animation); status != 0) return status;
  // The scroll puts the item at its aligned place, and the offset then shifts it from there. The
  // anchor's position, if one is set, moves by the same amount, so that it stays in step with the
  // content.
  s.content_offset += position->offset;
  if (s.anchor_position != none) s.anchor_position += position->offset;
  static_cast<void>(layout(l, 0, 0));
  return 0;
}

int tile_list_get_loaded_range(svgml* view, ElementOffset list, int32_t* out_first,
                               int32_t* out_count) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  if (out_first != nullptr) *out_first = l.s().first_loaded;
  if (out_count != nullptr) *out_count = l.s().item_count;
  return 0;
}

int tile_list_get_visible_range(svgml* view, ElementOffset list, int32_t* out_first,
                                int32_t* out_last) {
  List l{};
  if (!open_list(view, list, &l)) return 22;
  // A layout put off earlier is done first, or the range could still be the one from before the
  // change.
  if (l.s().has(lf_layout_pending)) static_cast<void>(layout(l, 0, lay_notify));
  if (out_first != nullptr) *out_first = l.s().first_visible;
  if (out_last != nullptr) *out_last = l.s().last_visible;
  return 0;
}
