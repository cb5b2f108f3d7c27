#pragma once
// What the baseview's three sources share: the state block, the part walk, the measuring and
// metrics, the layout pass, and the motion (snap, overscroll, spring, scroll-to).
//
// The state lives in the baseview element's data block and is addressed in place: at run time
// the store does not move records (kind and size changes are refused outside reading and
// preloading), so a pointer taken at the start of a handler stays valid through the events it
// sends. Everything is integer pixels except the spring's exponential.

#include <cstdint>
#include <vector>

#include "plix/dispatch/element_access.h"
#include "plix/model/view.h"

namespace zv::plix::baseview {

inline constexpr uint32_t state_size = 128;
inline constexpr uint32_t part_data_size = 4;

// Flags of the state.
enum Flag : uint32_t {
  in_pointer = 0x1,
  pressed = 0x2,
  began_at_rest = 0x4,
  dragging = 0x8,
  spring_running = 0x10,
  spring_program = 0x20,
  never_pressed = 0x40,
  loading = 0x80,
  paused = 0x100,
  has_indicators = 0x200,
  indicators_requested = 0x400,
  indicators_shown = 0x800,
  indicators_known = 0x1000,
  indicators_update = 0x2000,
  initial_pending = 0x4000,
};

// Flags of an item's or header's data word.
enum PartFlag : uint32_t {
  part_selected = 0x1,
  part_highlighted = 0x2,
  part_current = 0x4,
  part_auto_width = 0x8,
  part_auto_height = 0x10,
  part_by_program = 0x20,
};

// Options of a layout pass.
enum Option : uint32_t {
  opt_commit = 0x1,
  opt_highlight = 0x2,
  opt_arm = 0x4,
  opt_disarm = 0x8,
  opt_activate = 0x10,
  opt_headers = 0x20,
  opt_show = 0x40,
  opt_hide = 0x80,
  opt_freeze = 0x200,
  opt_no_spring = 0x400,
};

struct BaseviewState {
  int32_t reserved[2];
  uint32_t flags;
  int32_t offset;      // the stored offset; while the spring runs, its target
  uint32_t stamp_low;  // the last physics step, or the time already run while paused
  int32_t stamp_high;
  int32_t spring_x;  // displayed offset minus stored offset
  int32_t spring_v;  // pixels per 1024 ms
  // The metrics cache: invalid while count is unset.
  int32_t count;
  int32_t total;
  int32_t lower;
  int32_t upper;
  int32_t range_min_index;
  int32_t range_min_extent;
  int32_t anchor_x;
  int32_t anchor_y;
  int32_t pointer_x;
  int32_t pointer_y;
  uint32_t current_part;
  int32_t anchor_fraction;  // 16.16 share of the current part's extent
  int32_t anchor_coord;
  int32_t value;
  uint32_t selected_part;
  int32_t highlighted_index;
  uint32_t highlighted_part;
  uint32_t armed_command;
  uint16_t id_background;
  uint16_t id_command;
  uint16_t id_animated_header;
  uint16_t id_header;
  uint16_t id_item;
  uint16_t id_spare;
  // Mode digits 1, 2, 3, 4, 5, 6, 8 and 9, each 1 or 2 (digit 9: 1..5).
  uint8_t digits[8];
  // How far the last pass showed the content from the stored offset (spring, drag and
  // overscroll): anchors are kept relative to the stored offset.
  int32_t display_delta;

  int64_t stamp() const {
    return static_cast<int64_t>(uint64_t{static_cast<uint32_t>(stamp_high)} << 32 | stamp_low);
  }
  void set_stamp(int64_t t) {
    stamp_low = static_cast<uint32_t>(static_cast<uint64_t>(t));
    stamp_high = static_cast<int32_t>(static_cast<uint64_t>(t) >> 32);
  }
  bool has(uint32_t f) const { return (flags & f) != 0; }
  void set(uint32_t f) { flags |= f; }
  void clear(uint32_t f) { flags &= ~f; }

  bool cyclic() const { return digits[0] == 2; }
  bool vertical() const { return digits[1] != 2; }
  bool pages() const { return digits[2] == 2; }
  uint8_t snapping() const { return digits[3]; }
  bool end_at_reference() const { return digits[4] == 2; }
  bool centred() const { return digits[5] == 2; }
  bool one_part_throw() const { return digits[6] == 2; }
  uint8_t overscroll() const { return digits[7]; }
  bool metrics_valid() const { return count != unset; }
  void invalidate_metrics() { count = unset; }
};
static_assert(sizeof(BaseviewState) == state_size);

enum class Role : uint8_t { Item, Header, AnimatedHeader, Command, Background, Indicator };

struct Part {
  ElementOffset at;
  Role role;
  bool hidden;
  int32_t extent;  // items and headers (and commands and backgrounds for their own rules)
  int32_t mode;    // the element's `mode` (0 for unset)
};

// One handler call on a baseview: the view, the element, the event's time, its state.
struct Baseview {
  svgml* view;
  ElementOffset element;
  int64_t time;
  BaseviewState* state;
  BaseviewState& s() const { return *state; }
};

// The baseview's state when the element is an svg or use with a 128-byte data block, else
// null; with log set the size message is written for the right kind with the wrong size.
BaseviewState* state_of(svgml* view, ElementOffset element, bool log);
// Whether the element's widget type is "baseview".
bool is_baseview(svgml* view, ElementOffset element);

// The parts in document order (visible ones, or all with include_hidden), optionally with the
// scroll indicators found by the same walk. Extents use the viewport extent.
void collect_parts(const Baseview& b, bool include_hidden, bool with_indicators, int32_t viewport,
                   std::vector<Part>* out);
// The viewport extent: the element's size along the axis.
int32_t viewport_extent(const Baseview& b);
// The data word of an item or header, or null (the size message logged, 22 reported).
uint8_t* part_word(svgml* view, ElementOffset part);
uint32_t part_flags(svgml* view, ElementOffset part);
void set_part_flags(svgml* view, ElementOffset part, uint32_t set, uint32_t clear);
// The units digit of an item's mode, 5..9 reported (error 1) and read as 1.
int32_t item_units(int32_t mode);
int32_t tens_digit(int32_t mode);

void post(const Baseview& b, ElementOffset target, int32_t code, intptr_t argument, void* data);
void set_selection(const Baseview& b, ElementOffset part, int32_t index, intptr_t argument);
void set_highlight(const Baseview& b, ElementOffset part, int32_t index, intptr_t argument);
// The item at (x, y) relative to the baseview becomes the current part.
void hit_test(const Baseview& b, int32_t x, int32_t y, uint32_t extra_flags);
void set_current_part(const Baseview& b, ElementOffset part, int32_t fraction,
                      uint32_t extra_flags);
// A part's extent along the axis (items with units mode 2 or 3 have none).
int32_t part_extent(const Baseview& b, ElementOffset part, int32_t viewport);
// The element's own size along the axis, whatever its mode.
int32_t own_extent(const Baseview& b, ElementOffset part, int32_t viewport);
// A part's axis coordinate as placed, and its placement (clamped to -32767..32767).
int32_t part_coordinate(const Baseview& b, ElementOffset part);
void place_part(const Baseview& b, ElementOffset part, int32_t coordinate);
// Whether the spring or a drag is moving the content.
inline bool moving(const BaseviewState& s) { return s.has(dragging | spring_running); }

// ---- Layout ---------------------------------------------------------------------------------

struct Measure {
  int32_t index = 0;
  int32_t position = 0;
  int32_t extent = 0;
  int32_t header_extent = 0;
  ElementOffset part = no_element;
  int32_t mode = unset;
};
enum class MeasureKind { Parts = 1, Pages = 2 };

// The measuring walk over visible items and headers (parts from collect_parts).
Measure measure(const std::vector<Part>& parts, MeasureKind kind, int32_t viewport,
                int32_t committed, int32_t stop_index, int32_t stop_position);
Measure measure(const Baseview& b, int32_t stop_index, int32_t stop_position);
// Fills the metrics cache when it is invalid: 0 or 22.
int metrics(const Baseview& b);
int layout(const Baseview& b, uint32_t options, intptr_t argument);

// ---- Motion ---------------------------------------------------------------------------------

struct SnapTarget {
  int32_t distance = 0;
  int32_t index = 0;
  ElementOffset part = no_element;
};
int snap_target(const Baseview& b, int32_t distance, int32_t thrown, uint8_t snapping,
                SnapTarget* out);
int32_t overscroll_correction(uint8_t rule, bool cyclic, int32_t lower, int32_t upper,
                              int32_t viewport, int32_t offset);
// Advances the spring inside a pass: the displayed offset's addition; options may gain or lose
// the commit bit.
int32_t advance_spring(const Baseview& b, uint32_t* options);
int pointer(const Baseview& b, int32_t code, int32_t x, int32_t y, void* data);
int release(const Baseview& b, int32_t x, int32_t y);
int timer_step(const Baseview& b);
int scroll_to(const Baseview& b, int32_t index, intptr_t options);
void pause(const Baseview& b);
void resume(const Baseview& b);
int32_t reduce_cyclic(int32_t offset, int32_t total);

}  // namespace zv::plix::baseview
