#pragma once
// What the tile list's two sources share: the records that live in the elements' data blocks,
// the element access helpers, the tile rings and the internal operations (layout, spring,
// ticks, pointer, scrolling, tile animations and reorder by drag live in tile_list_layout.cpp;
// the stored order in tile_list_order.cpp; structure, handlers, the virtual-list protocol and
// the public functions in tile_list_widget.cpp).
//
// Records are addressed in place: at run time the element store does not move records, and
// records of writable views are word aligned, so every field is a 32-bit word (times are
// split into two words).

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/lib/easing.h"
#include "plix/model/view.h"
#include "sysapps/widgets/tile_list_widget.h"
#include "sysapps/widgets/widget_records.h"

namespace zv::sysapps::tile_list {

// The "not set up" word under the names the tile list gives it.
inline constexpr int32_t none = unset;
inline constexpr uint32_t none_u = unset_word;
inline constexpr int32_t one = 0x10000;  // 1.0 in 16.16

inline constexpr uint32_t list_size = 344, tile_size = 128, pool_size = 16;

// Caller flags (public functions) and layout flags.
inline constexpr uint32_t f_no_animation = 0x2, f_keep_viewport = 0x10000,
                          f_defer_layout = 0x20000;
inline constexpr uint32_t lay_notify = 0x1, lay_measure = 0x2, lay_no_fill = 0x20000;

// List flags.
enum ListFlag : uint32_t {
  lf_settings_read = 0x1,
  lf_reorder = 0x2,
  lf_peek = 0x4,
  lf_align = 0x8,
  lf_in_pointer = 0x10,
  lf_down = 0x20,
  lf_captured = 0x40,
  lf_armed = 0x80,
  lf_spring = 0x100,
  lf_reorder_drag = 0x200,
  lf_reorder_wait = 0x400,
  lf_hold = 0x800,
  lf_tick = 0x1000,
  lf_cut_gesture = 0x2000,
  lf_requesting = 0x4000,
  lf_layout_pending = 0x8000,
  lf_inserting = 0x10000,
  lf_insert_animate = 0x20000,
  lf_insert_layout = 0x40000,
  lf_insert_scroll = 0x80000,
};

// Tile flags.
enum TileFlag : uint32_t {
  tf_current = 0x1,
  tf_anchor = 0x4,
  tf_appearing = 0x8,
  tf_disappearing = 0x10,
  tf_no_animation = 0x80,
  tf_appear_pending = 0x100,
  tf_disappear_pending = 0x200,
  tf_leaving = 0x400,
};

// A 64-bit time in two words.
struct Time {
  uint32_t low;
  uint32_t high;
  int64_t get() const { return static_cast<int64_t>(uint64_t{high} << 32 | low); }
  void set(int64_t t) {
    low = static_cast<uint32_t>(static_cast<uint64_t>(t));
    high = static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32);
  }
  void clear() {
    low = 0;
    high = none_u;
  }
  bool is_none() const { return high == none_u; }
};

struct Motion {
  int32_t duration;
  PlixEasing easing;  // four control values, 1/256 units
};

enum MotionKind { m_height = 0, m_appear = 1, m_disappear = 2, m_reorder = 3, m_position = 4 };

struct ListState {
  Time spring_start;
  Time reorder_scroll_time;
  Time next_tick;
  Motion motions[5];
  uint32_t flags;
  int32_t content_offset;
  int32_t anchor_point;     // a length on the anchor tile (pixels and percentage)
  int32_t anchor_position;  // where that point must stay; none: no anchor
  int32_t frame_shift;
  int32_t down_x, down_y, last_x, last_y;
  int32_t spring_x, spring_v;
  int32_t anchor_item;
  int32_t middle_reported;
  int32_t first_visible, last_visible;
  int32_t item_count;
  int32_t virtual_length;
  int32_t margin;
  int32_t first_loaded;
  int32_t loaded_top, loaded_bottom;
  int32_t requested;
  int32_t request_side;
  uint32_t delegate_lo, delegate_hi;  // TileListDelegate
  uint32_t user_lo, user_hi;
  ElementOffset first_tile, last_tile;
  ElementOffset first_pool;
  uint16_t id_header, id_item, id_footer, id_pool;
  int32_t peek_index;
  // Reorder by drag: the dragged item index (none: no drag), the section limits (indices of
  // the last header or footer before it and the first after it), the dragged tile's centre
  // at the start, the drop target (an item index) and the target offset (dragged top minus
  // the target slot's top), the 16.16 auto-scroll accumulator and the shift last applied.
  int32_t dragged_index;
  int32_t section_start, section_end;
  int32_t drag_centre;
  int32_t drop_target, target_offset;
  int32_t reorder_accumulator, reorder_applied;
  int32_t separator_top, separator_bottom;
  uint32_t overscroll_lo, overscroll_hi;  // TileListOverscroll
  int32_t max_velocity;
  // The dragged tile itself: its index moves when tiles before it leave during the drag.
  ElementOffset dragged_tile;
  // How far the other tiles are drawn pulled along with the dragged one at a limit.
  int32_t reorder_pull;
  uint32_t reserved[17];

  bool has(uint32_t f) const { return (flags & f) != 0; }
  void set(uint32_t f) { flags |= f; }
  void clear(uint32_t f) { flags &= ~f; }
  bool is_virtual() const { return virtual_length != none; }
  TileListDelegate delegate() const;
  void set_delegate(TileListDelegate d);
  void* user_data() const;
  void set_user_data(void* p);
  TileListOverscroll overscroll() const;
  void set_overscroll(TileListOverscroll f);
};
static_assert(sizeof(ListState) == list_size);

struct Tween {
  Time start;  // idle: low 0, high none
  int32_t from;
  int32_t to;
  bool idle() const { return start.low == 0 && start.high == none_u; }
  void stop() { start.clear(); }
};

enum TweenKind { tw_height = 0, tw_scale = 1, tw_shift_x = 2, tw_shift_y = 3, tw_position = 4,
                 tw_opacity = 5 };

struct TileState {
  Tween tweens[6];
  uint32_t flags;
  int32_t height_factor;    // 16.16
  int32_t position_offset;  // 16.16 pixels
  int32_t saved_layer;      // none: nothing saved
  ElementOffset next, prev;
  ElementOffset owner;  // its pool, or the list
  ElementOffset ring;   // the head of the ring it is linked into (list or pool), none

  bool has(uint32_t f) const { return (flags & f) != 0; }
};
static_assert(sizeof(TileState) == tile_size);

struct PoolState {
  int32_t found;
  ElementOffset next_pool;
  ElementOffset first_free, last_free;
};
static_assert(sizeof(PoolState) == pool_size);

// One operation on a list.
struct List {
  svgml* view;
  ElementOffset element;
  ListState* state;
  ListState& s() const { return *state; }
  int64_t now() const;
};

// ---- Element access ---------------------------------------------------------------------

// Records, kinds, parents, ids and the hidden flag: sysapps/widgets/widget_records.h.
void set_hidden(svgml* view, ElementOffset at, bool hide);
int32_t element_value(svgml* view, ElementOffset at);
void set_element_value(svgml* view, ElementOffset at, int32_t v);
int32_t layer_of(svgml* view, ElementOffset at);
void set_layer(svgml* view, ElementOffset at, int32_t layer);
// A length resolved against a reference extent.
int32_t resolve(uint32_t length, int32_t reference);
int32_t tile_height(svgml* view, ElementOffset tile, int32_t list_height);
int32_t element_y(svgml* view, ElementOffset at);
void set_element_y(svgml* view, ElementOffset at, int32_t y);
ElementOffset transform_group(svgml* view, ElementOffset tile);
// The integer value of the list's "var" descendant of that id, or the fallback.
int32_t setting(svgml* view, ElementOffset list, const char* name, int32_t fallback);

// The list's state (initialised on first use), or null: 22 reported.
ListState* list_state(svgml* view, ElementOffset list, bool report);
TileState* tile_state(svgml* view, ElementOffset tile);
PoolState* pool_state(svgml* view, ElementOffset pool);
bool is_tile(const List& l, ElementOffset at);
bool is_pool(const List& l, ElementOffset at);

// ---- Rings --------------------------------------------------------------------------------

// The tiles of the list's ring in order (none at the end).
ElementOffset first_tile(const List& l);
ElementOffset next_tile(const List& l, ElementOffset tile);
ElementOffset prev_tile(const List& l, ElementOffset tile);
void unlink_tile(const List& l, ElementOffset tile);
// Links the tile into the ring of head after `after` (the head itself: at the front).
void link_after(const List& l, ElementOffset head, ElementOffset after, ElementOffset tile);
void link_before(const List& l, ElementOffset head, ElementOffset before, ElementOffset tile);
// A tile goes back to its owner pool: hidden, unlinked, flags cleared, at the pool's end.
void return_to_pool(const List& l, ElementOffset tile);
bool counted(const List& l, ElementOffset tile);
// Item index of a counted tile in the list, none when it is not one.
int32_t index_of_tile(const List& l, ElementOffset tile);
ElementOffset tile_at(const List& l, int32_t index);
int32_t count_ring(const List& l);
void check_count(const List& l);
// Stored indices at or after `from` move by `by`.
void shift_indices(const List& l, int32_t from, int32_t by);

// ---- Virtual list --------------------------------------------------------------------------

// Fills a virtual list: whether tiles were added; a failing delegate gives 22 in *status.
bool fill(const List& l, int* status);

// ---- Layout and motion (tile_list_layout.cpp) ------------------------------------------------

int32_t list_height(const List& l);
int32_t layout(const List& l, int32_t shift, uint32_t flags);
void post_from_list(const List& l, int32_t code, intptr_t length, intptr_t argument, void* data);
int32_t stop_spring(const List& l);
void start_spring(const List& l, uint32_t flags);
void schedule_tick(const List& l);
int tick(const List& l);
int pointer_event(const List& l, int32_t code, int32_t x, int32_t y, void* data);
// Takes the pointer (with reset: every view's input is reset first); end_capture gives it up.
void capture(const List& l, bool reset);
void end_capture(const List& l);
int scroll_to_tile(const List& l, ElementOffset tile, int32_t alignment, uint32_t flags);
int scroll_to_index(const List& l, int32_t index, int32_t alignment, uint32_t flags);
void set_anchor(const List& l, ElementOffset tile, int32_t point);
void clear_anchor(const List& l);
enum class Animation { Appear, Disappear, Leave };
void animate_tile(const List& l, ElementOffset tile, Animation kind, int32_t alignment,
                  uint32_t flags);
void init_tile(svgml* view, ElementOffset tile, TileState* t);
// Reloads a virtual list from `first` (returns its tiles, fills again): 0 or 22.
int reload_virtual(const List& l, int32_t first);

// ---- Reorder by drag (tile_list_layout.cpp) -------------------------------------------------

bool dragging(const ListState& s);
// A long press began at the pointer's (x, y) (list top `top`): lifts the item under it.
void start_reorder(const List& l, int32_t x, int32_t y, int32_t top);
// Ends a drag: the tile moves to its target, the order is stored, the tiles settle.
void drop_reorder(const List& l);

// ---- Stored order (tile_list_order.cpp) ----------------------------------------------------

// Writes the ids of the list's tiles in order: 0, the path's status (22 no id, 7 id too
// long, both reported) or the file error number.
int write_order(const List& l);
// Puts the tiles in the stored order, when there is one: 0 or the path's status.
int read_order(const List& l);
// The order is stored when reorder is enabled.
void store_order(const List& l);

}  // namespace zv::sysapps::tile_list
