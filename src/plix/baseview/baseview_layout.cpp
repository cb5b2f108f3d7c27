// The baseview's layout: the measuring walk (parts, or parts grouped into pages), the metrics
// it derives (count, total extent and the offset range), and the layout pass that places every
// part along the axis, keeps the part under the finger in place, pins headers, moves the
// background, arms commands and tells selection, highlight, animated headers and indicators.
//
// Notation: V the viewport extent, T the total extent, D the offset, J the running position of
// the walk, L and U the offset limits.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plix/baseview/baseview_internal.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/tree_queries.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix::baseview {
namespace {

// These are two bits of an animated header's 4-byte data word. header_before records that the
// header started before the viewport's start when a pass last looked; header_changed marks a
// crossing that update_indicators has yet to announce.
constexpr uint32_t header_before = 0x1, header_changed = 0x2;
// The walk again from the overscroll step (after an anchoring move or a changed extent) is
// bounded: a layout that keeps moving is refused rather than looping.
constexpr int max_walks = 4;

// Only items and headers move the running position on. Part indices, page numbers and the total
// extent are all worked out from these two roles.
bool takes_room(const Part& p) { return p.role == Role::Item || p.role == Role::Header; }

// Walks the parts to the one with index stop_index, or to the one at stop_position; with both
// unset it runs to the last part, which is how fill_metrics gets the total. The index counts
// headers as well as items. The position reported for an item is the scroll distance that puts it
// just below its pinned header, so position + header_extent is where it really starts.
Measure measure_parts(const std::vector<const Part*>& parts, int32_t committed, int32_t stop_index,
                      int32_t stop_position) {
  Measure m;
  if (parts.empty()) return m;
  int32_t position = 0, n = 0, header = 0;
  const Part* last_header = nullptr;
  const Part* result = nullptr;
  bool result_is_header = false;
  for (const Part* p : parts) {
    const int32_t e = p->extent;
    if (p->role == Role::Header) {
      last_header = p;
      header = e;
    }
    if (stop_index != unset && stop_index == n) {
      result = p;
      break;
    }
    if (stop_position == unset) {
      position += e;
    } else if (p == last_header && e > 0) {
      // A header and the first item after it report the same position, so a stop exactly there is
      // ambiguous. The header wins only when its index is the committed one; otherwise the walk
      // goes on and the item is chosen.
      if (stop_position == position && n == committed) {
        result = p;
        result_is_header = true;
        break;
      }
      position += e;
    } else {
      const int32_t next = position + e;
      // An item ends, for this test, where its end slips under the pinned header. With a header of
      // 40 and items of 100 and 100, stop position 50 gives the first item (50 < 140 - 40), and
      // 100 gives the second (100 < 240 - 40). Items without extent cannot be hit by position.
      if (p->role == Role::Item && e > 0 && stop_position < next - header) {
        result = p;
        break;
      }
      position = next;
    }
    ++n;
  }
  if (result == nullptr) {
    // The parts ran out: the last part.
    result = parts.back();
    n = static_cast<int32_t>(parts.size()) - 1;
    // The loop has already added the last part's extent, so it is taken off again to get back to
    // that part's start. A stop beyond the end therefore yields the last part rather than nothing.
    position = position > 0 ? position - result->extent : 0;
  }
  m.index = n;
  m.position = position;
  m.extent = result->extent;
  m.part = result->at;
  m.mode = result->mode;
  // A header that is itself the result keeps its own start. For an item the header's extent moves
  // from position to header_extent: with a header of 40 and items of 100 and 100, the last item
  // reports 100, 100 and 40, which add up to the total of 240.
  if (!result_is_header && result != last_header) {
    m.position -= header;
    m.header_extent = header;
  }
  return m;
}

// Pages: parts that fit the viewport together, a page ending before a part that crosses its
// end (which then starts the next page) or before a header that starts beyond it.
Measure measure_pages(const std::vector<const Part*>& parts, int32_t viewport, int32_t stop_index,
                      int32_t stop_position) {
  // Each round of the main loop closes one page: it looks for the part that ends the page, decides
  // the page's extent, and starts the next page at s + e. For example, V = 300 with items of 100,
  // 100, 150 and 100 gives page 0 at 0 with extent 200, since the third item would cross 300, and
  // page 1 at 200 with extent 250.
  Measure m;
  const auto count = static_cast<int32_t>(parts.size());
  if (count == 0) return m;
  std::vector<int32_t> start(parts.size());
  int32_t running = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    start[i] = running;
    running += parts[i]->extent;
  }
  // A page is represented by its first item, which supplies the part and mode; a page holding
  // headers alone has neither.
  const auto first_item = [&](int32_t from, int32_t to) -> const Part* {
    for (int32_t k = from; k < to; ++k) {
      if (parts[static_cast<size_t>(k)]->role == Role::Item) return parts[static_cast<size_t>(k)];
    }
    return nullptr;
  };
  const auto fill = [&](int32_t page, int32_t s, int32_t e, const Part* item) {
    m.index = page;
    m.position = s;
    m.extent = e;
    // Pages already allow for the pinned header in their extents, so nothing is reported apart
    // from them and position + extent of the last page is the total.
    m.header_extent = 0;
    m.part = item != nullptr ? item->at : no_element;
    m.mode = item != nullptr ? item->mode : unset;
  };
  if (viewport <= 0) {
    // No room to fill: every part is a page of its own, so the walk still ends.
    for (int32_t k = 0; k < count; ++k) {
      const Part* p = parts[static_cast<size_t>(k)];
      fill(k, start[static_cast<size_t>(k)], p->extent, p->role == Role::Item ? p : nullptr);
      if (stop_index == k ||
          (stop_position != unset && start[static_cast<size_t>(k)] + p->extent > stop_position)) {
        return m;
      }
    }
    return m;
  }
  // s is the current page's start and i the first part that belongs to it. A part longer than the
  // viewport stays at i for several pages, with a negative r from the second one on.
  int32_t s = 0, page = 0, i = 0, previous_extent = 0, previous_first = 0;
  while (i < count) {
    int32_t j = i, header_extent = -1, last_inside = -1, parts_end = s;
    bool ended = false, header_fits = false, received = false;
    for (; j < count; ++j) {
      const Part* p = parts[static_cast<size_t>(j)];
      const int32_t r = start[static_cast<size_t>(j)] - s;
      const int32_t e = p->extent;
      if (p->role == Role::Header) {
        if (r > viewport) {
          ended = true;
          break;
        }
        header_extent = e;
        header_fits = r + e <= viewport;
      }
      // Remembers the last part that begins inside the page, whether or not it also ends there;
      // the extent computed below is cut back to its start if it crosses the end.
      if (r < viewport) last_inside = j;
      if (r + e > viewport) {
        ended = true;
        break;
      }
      received = true;
      parts_end = start[static_cast<size_t>(j)] + e;
    }
    // The parts ran out before the viewport was full, so this is the last page. It takes the
    // extent of its parts rather than a whole viewport, and it also answers a stop beyond the end.
    if (!ended) {
      if (received) {
        fill(page, s, parts_end - s, first_item(i, j));
      } else if (page > 0) {
        fill(page - 1, s - previous_extent, previous_extent, first_item(previous_first, i));
      }
      return m;
    }
    int32_t e = viewport;
    // A header that fits in the page stays pinned over the next one, so the page is shortened by
    // its extent. With V = 300, a header of 40 and three items of 130, page 0 has extent 260; the
    // third item, at 300, then begins 40 into page 1, just below the pinned header.
    if (header_extent >= 0 && header_fits) e = viewport - header_extent;
    if (last_inside >= 0) {
      const int32_t r = start[static_cast<size_t>(last_inside)] - s;
      // Cuts the page at the start of the crossing part. With V = 300, a header of 40 and items of
      // 100, the third item begins at 240 and would end at 340, so 60 comes off the 260 left by
      // the header and the page is 200 long. A part that fills the whole page is not cut off,
      // since that would leave no extent.
      if (r + parts[static_cast<size_t>(last_inside)]->extent > viewport && viewport - r < e) {
        e -= viewport - r;
      }
    }
    if (e <= 0) e = viewport;  // a page always moves the walk on
    // When the part at i itself ends the page, j equals i and the range would be empty; i + 1
    // keeps that long part as the page's item.
    fill(page, s, e, first_item(i, std::max(j, i + 1)));
    if (stop_index == page || (stop_position != unset && s + e > stop_position)) return m;
    previous_extent = e;
    previous_first = i;
    s += e;
    ++page;
    // The part that ended the page starts the next one; parts wholly before the new start
    // are done.
    i = j;
    while (i < count &&
           start[static_cast<size_t>(i)] + parts[static_cast<size_t>(i)]->extent <= s &&
           parts[static_cast<size_t>(i)]->extent > 0) {
      ++i;
    }
  }
  return m;
}

// The result points into the caller's vector, which must stay alive and unchanged while the
// pointers are used.
std::vector<const Part*> rooms(const std::vector<Part>& parts) {
  std::vector<const Part*> out;
  out.reserve(parts.size());
  for (const Part& p : parts) {
    if (takes_room(p) && !p.hidden) out.push_back(&p);
  }
  return out;
}

// Does nothing while the cache is valid, so whoever changes the number or extents of parts has to
// invalidate the metrics first; layout() does so itself when its walk disagrees with the cached
// total.
int fill_metrics(const Baseview& b, const std::vector<Part>& parts, int32_t viewport) {
  BaseviewState& s = b.s();
  if (s.metrics_valid()) return 0;
  const MeasureKind kind = s.pages() ? MeasureKind::Pages : MeasureKind::Parts;
  const Measure last = measure(parts, kind, viewport, s.value, unset, unset);
  const int32_t total = last.position + last.extent + last.header_extent;
  int32_t lower = 0;
  if (s.end_at_reference() && s.centred()) {
    // Lets the last part's middle reach the middle of the viewport. Without headers, V = 400 and a
    // last part of 100 at 900 give 200 - 900 - 50 = -750, which shows it from 150 to 250.
    lower = viewport / 2 - last.position - last.extent / 2;
  } else if (s.end_at_reference()) {
    lower = -last.position;
  } else {
    // Stops where the content's end meets the viewport's end: T = 1000 and V = 400 give -600.
    // Content shorter than the viewport gets 0 and has no range to scroll.
    lower = total > viewport ? viewport - total : 0;
  }
  int32_t upper = 0;
  if (s.end_at_reference() && s.centred()) {
    // The counterpart for the first part: with V = 400 and an extent of 100 the content may move
    // down to 150, so that part can be centred too.
    upper = viewport / 2 - measure(parts, kind, viewport, s.value, 0, unset).extent / 2;
  }
  s.range_min_extent = 0;
  if (s.range_min_index != unset) {
    s.range_min_extent = measure(parts, kind, viewport, s.value, s.range_min_index, unset).position;
  }
  // Storing count is what makes the cache valid.
  s.count = last.index + 1;
  s.total = total;
  s.lower = lower;
  s.upper = upper;
  return 0;
}

// Places a command and arms or disarms it by how far it is revealed.
void place_command(const Baseview& b, const Part& command, int32_t offset, int32_t viewport,
                   uint32_t options) {
  BaseviewState& s = b.s();
  const int32_t c = command.extent;
  int32_t coordinate = 0, revealed = 0;
  // A start command follows the content's start and an end command the content's end, each
  // stopping once fully shown. With c = 80 and upper = 0, an offset of 50 places a start command
  // at -30 with 50 revealed.
  if (command.mode != 2) {
    coordinate = std::min(s.upper, offset - c);
    revealed = c + coordinate;
  } else {
    coordinate = std::max(offset + viewport - s.lower, viewport - c);
    revealed = viewport - coordinate;
  }
  place_part(b, command.at, coordinate);
  // Disarming below 3/8 and arming above 5/8 leaves a gap in which nothing changes, so a small
  // movement of the finger does not flip the command. With c = 80 it arms above 50 and disarms
  // below 30.
  if ((options & opt_disarm) != 0 && s.armed_command == command.at && revealed < c * 3 / 8) {
    s.armed_command = no_element;
    post(b, command.at, ev_disable, unset, kplix_data_unset);
  }
  if ((options & opt_arm) != 0 && s.armed_command != command.at && revealed > c * 5 / 8) {
    // One command at most is armed; the previous one is disabled before the new one is enabled.
    if (s.armed_command != no_element)
      post(b, s.armed_command, ev_disable, unset, kplix_data_unset);
    s.armed_command = command.at;
    post(b, command.at, ev_enable, unset, kplix_data_unset);
  }
}

// The shortest way round a cyclic content, between -total/2 and total/2: with a total of 1000, 900
// becomes -100 and -700 becomes 300.
int32_t symmetric_mod(int32_t k, int32_t total) {
  if (total <= 0) return k;
  int32_t r = k % total;
  if (r < 0) r += total;
  if (r > total / 2) r -= total;
  return r;
}

void update_indicators(const Baseview& b, const std::vector<Part>& parts, int32_t offset,
                       int32_t viewport, uint32_t options, intptr_t argument) {
  BaseviewState& s = b.s();
  // The request is remembered in the state, apart from whether the indicators are shown now, so it
  // survives a stretch in which they are disabled for lying before the minimum index.
  if ((options & opt_show) != 0) s.set(indicators_requested);
  if ((options & opt_hide) != 0) s.clear(indicators_requested);
  const int32_t distance = -offset;
  const int32_t position = distance - s.range_min_extent;
  const int32_t range = s.total - s.range_min_extent;
  const bool known = s.has(indicators_known);
  int32_t state = 0;
  intptr_t state_argument = argument;
  // Before the start of the indicators' range they are disabled, once, because clearing the known
  // flag silences the following passes. Clearing shown as well lets a standing request enable them
  // again when the content returns to the range.
  if (s.range_min_index != unset && distance < s.range_min_extent) {
    s.clear(indicators_shown | indicators_known);
    if (known) {
      state = ev_disable;
      state_argument = 3;
    }
  } else if (s.has(indicators_requested) && !s.has(indicators_shown)) {
    s.set(indicators_shown | indicators_known);
    state = ev_enable;
  } else if (s.has(indicators_shown) && !s.has(indicators_requested)) {
    s.clear(indicators_shown);
    s.set(indicators_known);
    state = ev_disable;
  } else {
    s.set(indicators_known);
  }
  for (const Part& p : parts) {
    if (p.role != Role::Indicator) continue;
    if (state != 0) {
      static_cast<void>(send_event(b.view, b.element, p.at, time_low(b.time), time_high(b.time),
                                   ev_setstate, unset, state_argument, data_word(state)));
    }
    if ((options & opt_headers) != 0) {
      // Position and range are both counted from the minimum index's position, not from the
      // content's start.
      static_cast<void>(send_position_value(b.view, b.element, p.at, time_low(b.time),
                                            time_high(b.time), position, std::min(range, viewport),
                                            range, static_cast<int32_t>(argument)));
    }
  }
  for (const Part& p : parts) {
    if (p.role != Role::AnimatedHeader) continue;
    uint8_t* r = record_of(b.view, p.at);
    if (r == nullptr || static_cast<int16_t>(load_u16(r + at_data_size)) != 4) continue;
    const uint32_t w = load_u32(r + at_data);
    if (w == 0x80000000u || (w & header_changed) == 0) continue;
    // The bit is cleared before the event is posted, so each recorded crossing is announced once.
    store_u32(r + at_data, w & ~header_changed);
    post(b, p.at, ev_setstate, argument,
         data_word((w & header_before) != 0 ? ev_enable : ev_disable));
  }
  s.clear(indicators_update);
}

}  // namespace

// Hidden parts and parts that take no room are dropped first, so indices count visible items and
// headers only. The committed index matters to the walk by parts alone.
Measure measure(const std::vector<Part>& parts, MeasureKind kind, int32_t viewport,
                int32_t committed, int32_t stop_index, int32_t stop_position) {
  const std::vector<const Part*> r = rooms(parts);
  return kind == MeasureKind::Pages ? measure_pages(r, viewport, stop_index, stop_position)
                                    : measure_parts(r, committed, stop_index, stop_position);
}

Measure measure(const Baseview& b, int32_t stop_index, int32_t stop_position) {
  std::vector<Part> parts;
  const int32_t viewport = viewport_extent(b);
  collect_parts(b, false, false, viewport, &parts);
  return measure(parts, b.s().pages() ? MeasureKind::Pages : MeasureKind::Parts, viewport,
                 b.s().value, stop_index, stop_position);
}

int metrics(const Baseview& b) {
  // Checked here as well as in fill_metrics to spare collecting the parts when the cache is valid.
  if (b.s().metrics_valid()) return 0;
  std::vector<Part> parts;
  const int32_t viewport = viewport_extent(b);
  collect_parts(b, false, false, viewport, &parts);
  return fill_metrics(b, parts, viewport);
}

// Brings an offset into the range above -total up to 0: with a total of 1000, 250 becomes -750 and
// -1250 becomes -250. Without a total the offset is returned as it is.
int32_t reduce_cyclic(int32_t offset, int32_t total) {
  if (total <= 0) return offset;
  int32_t r = offset % total;
  if (r > 0) r -= total;
  return r;
}

// One pass: find the displayed offset, walk and place the parts, repeat the walk if the anchor or
// the total disagrees, then place what depends on the finished walk and send the events. It
// returns 0, or reports kplix_invalid when the walk does not settle. Options choose which events
// go out, and advance_spring may change the commit bit among them.
int layout(const Baseview& b, uint32_t options, intptr_t argument) {
  BaseviewState& s = b.s();
  const int32_t viewport = viewport_extent(b);
  std::vector<Part> all;
  collect_parts(b, true, true, viewport, &all);
  std::vector<Part> visible;
  visible.reserve(all.size());
  for (const Part& p : all) {
    if (!p.hidden) visible.push_back(p);
  }
  if (fill_metrics(b, visible, viewport) != 0) return glue_error(kplix_invalid);
  // The metrics come first, so they are valid after a pass on a paused baseview even though
  // nothing is placed.
  if (s.has(paused)) return 0;
  const bool vertical = s.vertical();
  int32_t offset = s.offset;
  if (s.has(spring_running) && (options & opt_no_spring) == 0)
    offset += advance_spring(b, &options);
  if (s.has(pressed)) {
    // The finger's travel is added to the displayed offset only; s.offset keeps its value during
    // the drag.
    offset += vertical ? s.pointer_y - s.anchor_y : s.pointer_x - s.anchor_x;
  }
  // The walk's parts: the visible ones and the indicators (which the walk passes over).
  std::vector<const Part*> order;
  order.reserve(visible.size());
  for (const Part& p : visible) {
    if (p.role != Role::Indicator) order.push_back(&p);
  }
  // A hidden (or vanished) current part hands its anchor to the nearest visible part before it.
  bool current_visible = false;
  ElementOffset stand_in = no_element;
  if (s.current_part != no_element) {
    for (const Part& p : all) {
      if (p.at == s.current_part) current_visible = !p.hidden;
    }
    if (!current_visible) {
      for (const Part& p : all) {
        if (p.at == s.current_part) break;
        if (takes_room(p) && !p.hidden) stand_in = p.at;
      }
    }
  }
  for (int walk = 0;; ++walk) {
    if (walk >= max_walks) return glue_error(kplix_invalid);
    const int32_t total = s.total;
    size_t first = 0;
    int32_t d = offset;
    int32_t j = d;
    if (s.cyclic() && total > 0) {
      d = reduce_cyclic(offset, total);
      // When the content's end would fall inside the viewport, the walk starts one turn later.
      // With T = 1000, V = 400 and ten parts of 100, d = -750 starts at 250; two parts reach 450,
      // so the third part comes first, at 450 - 1000 = -550, and the first part lands at 250.
      int32_t start = d + (d + total < viewport ? total : 0);
      size_t k = 0;
      for (; k < order.size() && start < viewport; ++k) {
        if (takes_room(*order[k])) start += order[k]->extent;
      }
      first = k < order.size() ? k : 0;
      j = start - total;
    } else {
      const int32_t correction =
          overscroll_correction(s.overscroll(), false, s.lower, s.upper, viewport, d);
      // The correction alters what is displayed, not s.offset; the difference ends up in
      // display_delta.
      d += correction;
      j = d;
    }
    if (s.current_part != no_element && !current_visible) {
      // The stand-in keeps its end where the anchor was; without one the start part anchors
      // at the start position.
      ElementOffset chosen = stand_in;
      if (chosen == no_element && !order.empty()) chosen = order[first]->at;
      set_part_flags(b.view, s.current_part, 0, part_current | part_by_program);
      s.current_part = chosen;
      current_visible = true;
      if (chosen != no_element) {
        set_part_flags(b.view, chosen, part_current, 0);
        if (chosen == stand_in) {
          s.anchor_fraction = 0x10000;
          if (s.anchor_coord == unset) s.anchor_coord = 0;
        } else {
          s.anchor_fraction = 0;
          // Anchors are kept relative to the stored offset while j is a displayed position, so the
          // displacement is taken off here and added back when the anchor is checked.
          s.anchor_coord = j - (d - s.offset);
        }
      }
    }
    const Part* background = nullptr;
    const Part* start_command = nullptr;
    const Part* end_command = nullptr;
    const Part* pinned = nullptr;
    const Part* next_header = nullptr;
    int32_t background_at = 0, laid = 0, shift = 0;
    // Starts at the part chosen above and wraps round, so every part is visited once, also in a
    // cyclic content.
    for (size_t n = 0; n < order.size(); ++n) {
      const Part& p = *order[(first + n) % order.size()];
      switch (p.role) {
        case Role::Background:
          background = &p;
          background_at = j;
          break;
        case Role::Command:
          (p.mode == 2 ? end_command : start_command) = &p;
          break;
        case Role::Header:
          if (j < 0) {
            // The last header that starts before the viewport is the one to pin. An earlier
            // candidate is moved to end exactly where this one starts.
            if (pinned != nullptr) place_part(b, pinned->at, j - pinned->extent);
            pinned = &p;
          } else if (pinned != nullptr && next_header == nullptr) {
            next_header = &p;
          }
          break;
        case Role::AnimatedHeader:
          if ((options & opt_headers) != 0) {
            if (uint8_t* r = record_of(b.view, p.at);
                r != nullptr && static_cast<int16_t>(load_u16(r + at_data_size)) == 4) {
              uint32_t w = load_u32(r + at_data);
              if (w == 0x80000000u) w = 0;
              const uint32_t before = j < 0 ? header_before : 0;
              // A crossing is only recorded here, since the walk may yet be repeated. The
              // indicators_update flag makes the end of the pass call update_indicators, even in a
              // baseview without indicators.
              if ((w & header_changed) != 0 || (w & header_before) != before) {
                store_u32(r + at_data, before | header_changed);
                s.set(indicators_update);
              }
            }
          }
          break;
        case Role::Item:
        case Role::Indicator:
          break;
      }
      if (p.role != Role::AnimatedHeader) {
        // An item of units mode 3 takes no room and ends at the running position.
        const bool hangs = p.role == Role::Item && item_units(p.mode) == 3;
        place_part(b, p.at, hangs ? j - own_extent(b, p.at, viewport) : j);
      }
      if (p.at == s.current_part && s.anchor_coord != unset && s.anchor_fraction != unset) {
        const int32_t anchored = s.anchor_coord + (d - s.offset);
        // k is how far the anchored point is from where it should be. With an extent of 200, a
        // fraction of 0x8000, j = 150 and an anchor at 300, the point lies at 250 and k is 50; the
        // next walk, moved by 50, finds 0.
        int32_t k =
            anchored - (j + static_cast<int32_t>((int64_t{p.extent} * s.anchor_fraction) >> 16));
        if (s.cyclic()) {
          k = symmetric_mod(k, total);
        } else if (!s.has(pressed) && (part_flags(b.view, p.at) & part_by_program) == 0) {
          // With no finger down and no request by program, keeping the anchor may not carry the
          // stored offset out of its range. The min keeps the clamp's bounds in order when lower
          // exceeds upper.
          k = std::clamp(s.offset + k, std::min(s.lower, s.upper), s.upper) - s.offset;
        }
        if (k != 0) {
          shift = k;
          break;
        }
      }
      if (takes_room(p)) {
        j += p.extent;
        laid += p.extent;
      }
    }
    if (shift != 0) {
      // Both offsets move together, so the displacement by spring or finger is unchanged. The
      // parts are placed anew by the next walk.
      offset += shift;
      s.offset += shift;
      continue;
    }
    // The extents no longer add up to the cached total, so the limits used in this walk were
    // stale. The metrics are rebuilt and the walk repeated; if the fresh total disagrees as well,
    // the pass is refused.
    if (laid != total) {
      s.invalidate_metrics();
      if (fill_metrics(b, visible, viewport) != 0 || laid != s.total) {
        return glue_error(kplix_invalid);
      }
      continue;
    }
    if (background != nullptr) {
      const int32_t extent = background->extent;
      const auto value =
          static_cast<int32_t>(load_u32(record_of(b.view, background->at) + at_value));
      int32_t coordinate = 0;
      if (value == unset) {
        if (total != viewport) {
          // The background moves in proportion, so that both ends meet the viewport's ends
          // together with the content's. With V = 400, T = 1000 and a background of 600, the
          // content at -600 puts it at -600 * 200 / 600 = -200.
          coordinate = static_cast<int32_t>(int64_t{background_at} * (extent - viewport) /
                                            (total - viewport));
        }
        if (total == viewport || coordinate > 0) coordinate = 0;
        if (extent + coordinate < viewport) coordinate = viewport - extent;
      } else {
        // A set value is a percentage of the background's own extent, rounded, and does not depend
        // on the scroll offset.
        coordinate = static_cast<int32_t>((int64_t{extent} * value + 50) / 100);
      }
      place_part(b, background->at, coordinate);
    }
    // The commands were given the running position in the walk; this replaces it with the one that
    // follows from the reveal.
    if (start_command != nullptr) place_command(b, *start_command, d, viewport, options);
    if (end_command != nullptr) place_command(b, *end_command, d, viewport, options);
    if (pinned != nullptr) {
      place_part(b, pinned->at, 0);
      if (next_header != nullptr) {
        // The next header pushes the pinned one out: with a pinned extent of 40 and the next
        // header at 25, the pinned header goes to -15.
        const int32_t pushed = part_coordinate(b, next_header->at) - pinned->extent;
        if (pushed < 0) place_part(b, pinned->at, pushed);
      }
    }
    s.display_delta = d - s.offset;
    SnapTarget at_reference;
    // Asks which part lies at the reference point for the offset now displayed, without a throw;
    // selection and highlight both use this answer.
    if (snap_target(b, -d, 0, s.snapping(), &at_reference) != 0) return glue_error(kplix_invalid);
    if ((options & opt_commit) != 0) {
      set_selection(b, at_reference.part, at_reference.index, argument);
    }
    if ((options & opt_highlight) != 0) {
      set_highlight(b, at_reference.part, at_reference.index, argument);
    }
    // Comes after place_command, so a command disarmed in this very pass is not activated.
    if ((options & opt_activate) != 0 && s.armed_command != no_element) {
      post(b, s.armed_command, ev_activate, unset, kplix_data_unset);
    }
    if (s.has(indicators_update) ||
        ((options & (opt_headers | opt_show | opt_hide)) != 0 && s.has(has_indicators))) {
      update_indicators(b, all, d, viewport, options, argument);
    }
    static_cast<void>(invalidate_render_caches(b.view, b.element));
    static_cast<void>(glue_invalidate(b.view->context));
    return 0;
  }
}

}  // namespace zv::plix::baseview
