// The animation engine. A timed element lives in its view's store next to the element it
// animates (its parent); its begin and end times, state, iteration and the values taken from
// the target live in its own record, so the engine keeps nothing between steps.
//
// Milestone events are posted through the view's event poster while the dispatch depth is
// raised, so no handler runs in the middle of a walk (a handler may edit the view); they are
// delivered when the walk ends, as posts made inside a dispatch are.

#include "plix/anim/animation_engine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/model/schema.h"
#include "plix/model/timed_record.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/render_seams.h"
#include "plix/svgml/text_values.h"

namespace zv::plix {
namespace {

using namespace timed;

// trigger_animations returns at once for a view whose state lacks this bit.
constexpr uint32_t view_animated_bit = 0x80000;
// Attributes whose change makes text elements measure their text again.
constexpr std::array<uint32_t, 4> text_size_attributes = {29, 30, 51, 55};
// A text element's fit cache (16 bits each).
constexpr std::array<uint32_t, 3> text_fit_fields = {80, 90, 92};
constexpr uint32_t at_textarea_cached_rows = 96;

// Where an interpolator's result is one of its ends, and the progress otherwise.
struct Span {
  // When true, take_to picks the end and progress is not read.
  bool decided;
  bool take_to;
  uint32_t progress;
};

// The order of the tests is their precedence: an unset from gives to, an unset to gives from, and
// no duration gives to. Only a time strictly inside the interval asks for the eased progress. With
// begin 1000 and dur 400, time 1000 gives from, 1400 gives to, and 1100 is computed.
Span span(int64_t time, int64_t begin, uint32_t dur, bool from_unset, bool to_unset,
          const PlixEasing* easing) {
  if (from_unset) return {true, true, 0};
  if (to_unset) return {true, false, 0};
  // The mask drops the top bit, which marks a duration as unset, so 0x80000000 counts as zero here
  // and gives the to value at once.
  if ((dur & 0x7FFFFFFFu) == 0) return {true, true, 0};
  const int64_t end = begin + dur;
  if (time >= end) return {true, true, 0};
  if (time <= begin) return {true, false, 0};
  return {false, false, animation_progress(time, begin, dur, easing)};
}

// progress × difference in 16.16, truncated toward zero; 64 bits hold any 32-bit range.
int64_t scaled(int64_t difference, uint32_t progress) {
  // Division is used because a right shift would round downwards: -3 at progress 0x8000 gives -1,
  // where a shift would give -2.
  return difference * static_cast<int64_t>(progress) / 65536;
}

// Brings bit 11 up to the sign bit and shifts back, dropping whatever lay above the 12 bits: 0xFFF
// becomes -1 and 0x7FF stays 2047.
int32_t sign_extend_12(uint32_t bits) {
  return static_cast<int32_t>(bits << 20) >> 20;
}

// Each width has its own mark: 0x80, 0x8000, or unset_word in every word. A slot of several words
// is unset only when all of them are, so one set word makes the whole slot count as given.
// set_slot_unset must write the same marks.
bool slot_unset(const uint8_t* value, uint32_t width) {
  switch (width) {
    case 1:
      return value[0] == 0x80;
    case 2:
      return load_u16(value) == 0x8000;
    default:
      for (uint32_t i = 0; i < width; i += 4) {
        if (load_u32(value + i) != unset_word) return false;
      }
      return true;
  }
}

void set_slot_unset(uint8_t* value, uint32_t width) {
  switch (width) {
    case 1:
      value[0] = 0x80;
      break;
    case 2:
      store_u16(value, 0x8000);
      break;
    default:
      for (uint32_t i = 0; i < width; i += 4) store_u32(value + i, unset_word);
  }
}

bool duration_set(uint32_t dur) { return (dur & 0x80000000u) == 0; }

int16_t load_i16(const uint8_t* p) { return static_cast<int16_t>(load_u16(p)); }

// The end of a begin: begin + dur; without dur, the begin itself for a plain end (no end
// events) or a repeatDur, otherwise open until an end event comes.
int64_t open_end(const uint8_t* a, int64_t begin) {
  const uint32_t dur = load_u32(a + at_dur);
  if (duration_set(dur)) return begin + dur;
  // With the end equal to the begin, step finds the interval already over in the same pass that
  // activates it.
  if (duration_set(load_u32(a + at_repeat_dur)) || load_u32(a + at_end_events) == 0) {
    return begin;
  }
  return indefinite;
}

// One pass over a range of records at one fixed time. walk visits the records, step moves each
// timed one through its states and offers the time it next needs, and finish does the
// invalidations once for the whole pass. An Engine lives for one call of advance, so anything
// needed by a later pass must be stored in the record.
class Engine {
 public:
  Engine(svgml* view, int64_t time) : m_view(view), m_time(time) {}

  // Steps every timed element of [first, end): false after an unknown kind.
  bool walk(ElementOffset first, ElementOffset end) {
    for (ElementOffset at = first; at < end && at < m_view->end;) {
      const uint8_t* record = checked_record(m_view, at);
      if (record == nullptr) return false;
      const uint32_t word = load_u32(record);
      const uint32_t kind = word & 0x3F;
      if (kind == kind_defs || kind == kind_symbol || kind == kind_mask) {
        // The total covers the record and its subtree, so definitions, symbols and masks are
        // passed over whole, while the record's own length further down leads on to its first
        // child. The minimum of one header keeps the walk moving even if a stored size is 0.
        at += std::max<uint32_t>(load_u32(record + at_total), record_header_size);
        continue;
      }
      if ((word & tc_timing) != 0 && !step(at)) return false;
      at += std::max<uint32_t>(load_u16(record + at_length), record_header_size);
    }
    return true;
  }

  // The earliest time offered, 0 for none.
  int64_t next() const { return m_next; }

  // What the walk changed: the view (a root target), and the window.
  void finish() {
    if (m_invalidate_view) invalidate_view(m_view);
    if (m_changed) static_cast<void>(glue_invalidate(m_view->context));
  }

 private:
  void offer(int64_t time) {
    // 0 stands for nothing offered, so it never replaces a real time; otherwise the smallest offer
    // wins.
    if (time != 0 && (m_next == 0 || time < m_next)) m_next = time;
  }

  // The element the animation writes into, with room for the value; null when none.
  uint8_t* target_of(const uint8_t* animation, uint32_t width, ElementOffset* out) {
    const ElementOffset parent = load_u32(animation + at_parent);
    const uint32_t position = load_u32(animation + at_value_position);
    uint8_t* target = parent != no_element ? checked_record(m_view, parent) : nullptr;
    // The value must lie inside the target's own record, because callers write through this
    // pointer. With a record length of 40 and a width of 4, position 36 fits and 37 is refused.
    // The out offset is set only on success.
    if (target == nullptr || position == unset_word ||
        position + width > load_u16(target + at_length)) {
      return nullptr;
    }
    *out = parent;
    return target;
  }

  void report(ElementOffset at, const uint8_t* animation, int32_t code) {
    if (load_u16(animation + at_id) == 0 || (animation[at_event_flags] & no_events) != 0) return;
    // The poster is stored as a generic function pointer, so whatever is put there must have
    // exactly the signature of post_event.
    const auto poster = reinterpret_cast<decltype(&post_event)>(m_view->mem->link_function);
    if (poster == nullptr) return;
    const auto bits = static_cast<uint64_t>(m_time);
    const intptr_t unset = static_cast<int32_t>(unset_word);
    // The 64-bit time is passed as two 32-bit halves, low one first: 0x100000005 goes as 5 and
    // then 1.
    static_cast<void>(poster(m_view, at, at, static_cast<uint32_t>(bits),
                             static_cast<uint32_t>(bits >> 32), code, unset, unset,
                             kplix_data_unset));
  }

  // Runs after bytes of the target have really changed; both callers compare first. It uses the
  // flags that activate stored in the record, so the text area and root cases need no new lookup
  // of their own.
  void target_changed(ElementOffset target_offset, uint8_t* target, uint8_t flags) {
    m_changed = true;
    if (m_view->context->display != nullptr) {
      static_cast<void>(invalidate_render_caches(m_view, target_offset));
    }
    if ((flags & text_area_target) != 0) {
      if (uint8_t* lines = get_textarea_lines(target)) {
        // A negative cached row count is treated as 0 before the unsigned conversion, which would
        // otherwise make it huge.
        const int16_t rows = load_i16(target + at_textarea_cached_rows);
        line_table_init(lines, rows > 0 ? static_cast<uint32_t>(rows) : 0);
      }
    }
    if ((flags & root_invalidates_view) != 0 && target_offset == m_view->first) {
      // Only noted here: finish invalidates the view once, however many animations changed the
      // root.
      m_invalidate_view = true;
    }
  }

  // Every text element of the subtree measures its text again.
  void forget_text_sizes(ElementOffset target_offset, const uint8_t* target) {
    const ElementOffset end = target_offset + load_u32(target + at_total);
    // Steps by each record's own length, so unlike walk it also enters definitions, symbols and
    // masks.
    for (ElementOffset at = target_offset; at < end && at < m_view->end;) {
      uint8_t* record = checked_record(m_view, at);
      if (record == nullptr) return;
      if ((load_u32(record) & 0x3F) == kind_text) {
        for (const uint32_t field : text_fit_fields) store_u16(record + field, 0x8000);
      }
      at += std::max<uint32_t>(load_u16(record + at_length), record_header_size);
    }
  }

  // The value of a kind at the time into out (the slot's width).
  void interpolate(uint32_t code, const uint8_t* a, uint8_t* out) {
    const ValueSlots s = value_slots(code);
    const int64_t begin = load_time(a, at_begin_time);
    const uint32_t dur = load_u32(a + at_dur);
    PlixEasing easing{kplix_easing_linear, 0, 0, 0};
    // The easing fields are read only for kinds that carry this bit; the others run linearly.
    if ((load_u32(a) & tc_interpolating) != 0) {
      easing = {load_i16(a + at_easing), load_i16(a + at_easing + 2), load_i16(a + at_easing + 4),
                load_i16(a + at_easing + 6)};
    }
    const uint8_t* from = a + s.from;
    const uint8_t* to = a + s.to;
    // A new kind needs a case here as well as its slots in value_slots: the default leaves out
    // unwritten, and apply_value then compares and copies that buffer.
    switch (code) {
      case tc_keyword:
        out[0] = interpolate_byte(m_time, begin, dur, from[0], to[0], &easing);
        return;
      case tc_shortfixed:
        store_u16(out, static_cast<uint16_t>(interpolate_half(
                           m_time, begin, dur, load_i16(from), load_i16(to), &easing)));
        return;
      case tc_short:
        store_u16(out, static_cast<uint16_t>(interpolate_short(
                           m_time, begin, dur, load_i16(from), load_i16(to), &easing)));
        return;
      case tc_int:
        store_u32(out, static_cast<uint32_t>(interpolate_int(
                           m_time, begin, dur, static_cast<int32_t>(load_u32(from)),
                           static_cast<int32_t>(load_u32(to)), &easing)));
        return;
      case tc_fixed:
      case tc_rotate:
        store_u32(out, static_cast<uint32_t>(interpolate_fixed(
                           m_time, begin, dur, static_cast<int32_t>(load_u32(from)),
                           static_cast<int32_t>(load_u32(to)), &easing)));
        return;
      case tc_color:
        store_u32(out, interpolate_color(m_time, begin, dur, load_u32(from), load_u32(to),
                                         &easing));
        return;
      case tc_length:
        store_u32(out, interpolate_length(m_time, begin, dur, load_u32(from), load_u32(to),
                                          &easing));
        return;
      case tc_scale:
        // The three words are interpolated separately but share the same time, duration and
        // easing, so they move together.
        for (uint32_t i = 0; i < 12; i += 4) {
          store_u32(out + i, static_cast<uint32_t>(interpolate_fixed(
                                 m_time, begin, dur, static_cast<int32_t>(load_u32(from + i)),
                                 static_cast<int32_t>(load_u32(to + i)), &easing)));
        }
        return;
      case tc_translate:
        for (uint32_t i = 0; i < 12; i += 4) {
          store_u32(out + i, interpolate_length(m_time, begin, dur, load_u32(from + i),
                                                load_u32(to + i), &easing));
        }
        return;
      default:
        return;
    }
  }

  // to = the target's value plus by, as the kind adds.
  static void add_by(uint32_t code, const uint8_t* current, const uint8_t* by, uint8_t* out) {
    // The sum starts from the target's present value, not from the from slot, and wraps within the
    // slot's width.
    const ValueSlots s = value_slots(code);
    switch (s.width) {
      case 1:
        out[0] = static_cast<uint8_t>(current[0] + by[0]);
        return;
      case 2:
        // Half values add in 24.8 and the short kinds as integers: both are the plain sum.
        store_u16(out, static_cast<uint16_t>(load_u16(current) + load_u16(by)));
        return;
      default:
        for (uint32_t i = 0; i < s.width; i += 4) {
          const uint32_t c = load_u32(current + i);
          const uint32_t b = load_u32(by + i);
          // Packed lengths go through add_lengths, since a plain sum would carry from the pixels
          // into the percentage.
          store_u32(out + i,
                    code == tc_length || code == tc_translate ? add_lengths(c, b) : c + b);
        }
    }
  }

  int32_t pointer(const uint8_t* a) const {
    // For this kind the from slot holds a selector byte instead of a start value: 102 reads the
    // vertical coordinate, anything else the horizontal one.
    return a[value_slots(tc_move).from] == 102 ? m_view->mem->activation_y
                                                : m_view->mem->activation_x;
  }

  // Starts an interval: settles the from and to slots, prepares the value that real_end may write,
  // and reports the start. The state is set before the target is looked up, so an element without
  // a usable target becomes active quietly and is not tried again on every step.
  void activate(ElementOffset at, uint8_t* a, uint32_t code) {
    a[at_state] = state_active;
    if (code == tc_audio) {
      // The extra zeroed byte ends the string even when the pattern fills its whole field.
      char pattern[audio_pattern_size + 1] = {};
      std::memcpy(pattern, a + at_audio_pattern, audio_pattern_size);
      glue_vibrate(m_view->context, pattern);
      report(at, a, ev_animationstart);
      return;
    }
    const ValueSlots s = value_slots(code);
    ElementOffset target_offset = no_element;
    uint8_t* target = target_of(a, s.width, &target_offset);
    if (target == nullptr) return;
    const uint8_t* current = target + load_u32(a + at_value_position);
    uint8_t flags = a[at_event_flags];
    if (get_textarea_lines(target) != nullptr) flags |= text_area_target;
    if (target_offset == m_view->first) flags |= root_invalidates_view;
    if (code == tc_move) {
      // Remembering the pointer here makes the first move add nothing; later steps add only what
      // the pointer has travelled since. The end slot keeps the value from before the drag, for
      // fill_remove.
      store_u32(a + at_move_last, static_cast<uint32_t>(pointer(a)));
      std::memcpy(a + s.end, current, s.width);
    } else {
      // An unset from starts at the target's present value. The flag lets real_end clear the slot
      // again, so that a borrowed value is not mistaken for a given one next time.
      if (slot_unset(a + s.from, s.width)) {
        std::memcpy(a + s.from, current, s.width);
        flags |= from_taken;
      }
      if (slot_unset(a + s.to, s.width)) {
        // A given to wins over by. With only by, a target at 10 and a by of 5 set to to 15; with
        // neither, to is the present value.
        if (slot_unset(a + s.by, s.width)) {
          std::memcpy(a + s.to, current, s.width);
        } else {
          add_by(code, current, a + s.by, a + s.to);
        }
        flags |= to_taken;
      }
      // The end slot is what real_end writes back: the value before the animation for fill_remove,
      // the one already stored for fill_restore, and the to value otherwise. It has to be settled
      // now, while the target still holds its old value.
      switch (a[at_fill]) {
        case fill_remove:
          std::memcpy(a + s.end, current, s.width);
          break;
        case fill_restore:
          break;  // the value recorded when the view was read
        default:
          std::memcpy(a + s.end, a + s.to, s.width);
      }
      const uint32_t attribute = load_u32(a + at_attribute) & 0xFF;
      if (code == tc_short && std::find(text_size_attributes.begin(), text_size_attributes.end(),
                                        attribute) != text_size_attributes.end()) {
        forget_text_sizes(target_offset, target);
      }
    }
    a[at_event_flags] = flags;
    report(at, a, ev_animationstart);
  }

  // Writes the value at the time (the pointer's move for animateMove): false when unchanged.
  bool apply_value(uint8_t* a, uint32_t code) {
    const ValueSlots s = value_slots(code);
    ElementOffset target_offset = no_element;
    uint8_t* target = target_of(a, s.width, &target_offset);
    if (target == nullptr) return false;
    uint8_t* current = target + load_u32(a + at_value_position);
    uint8_t value[12];
    if (code == tc_move) {
      const int32_t now = pointer(a);
      // Moves relative to the target's present value: at 50, with the pointer going from 120 to
      // 127, it becomes 57. A change made to the target by others between steps is therefore kept.
      const auto moved = static_cast<int32_t>(load_u32(current)) + now -
                         static_cast<int32_t>(load_u32(a + at_move_last));
      store_u32(a + at_move_last, static_cast<uint32_t>(now));
      store_u32(value, static_cast<uint32_t>(moved));
    } else {
      interpolate(code, a, value);
    }
    // Equal bytes cause no invalidation and, through the false result, no iteration event.
    if (std::memcmp(current, value, s.width) == 0) return false;
    std::memcpy(current, value, s.width);
    target_changed(target_offset, target, a[at_event_flags]);
    return true;
  }

  // The end of an interval that is not followed by another iteration.
  void real_end(ElementOffset at, uint8_t* a, uint32_t code) {
    if (code == tc_audio) {
      glue_vibrate(m_view->context, nullptr);
      report(at, a, ev_animationend);
      return;
    }
    const ValueSlots s = value_slots(code);
    ElementOffset target_offset = no_element;
    if (uint8_t* target = target_of(a, s.width, &target_offset)) {
      uint8_t* current = target + load_u32(a + at_value_position);
      const uint8_t fill = a[at_fill];
      bool write_end = false;
      if (code == tc_move) {
        // Picks up the pointer's last movement before the drag ends; only fill_remove then puts
        // the earlier value back.
        static_cast<void>(apply_value(a, code));
        write_end = fill == fill_remove;
      } else {
        // With fill_keep the last value written stays as it is. An interval whose begin equals its
        // end writes the end slot even so.
        const bool zero_length = load_time(a, at_begin_time) == load_time(a, at_end_time);
        write_end = fill != fill_keep || zero_length;
      }
      if (write_end && std::memcmp(current, a + s.end, s.width) != 0) {
        std::memcpy(current, a + s.end, s.width);
        target_changed(target_offset, target, a[at_event_flags]);
      }
    }
    if (code != tc_move) {
      // Values taken from the target are taken afresh at the next activation.
      uint8_t flags = a[at_event_flags];
      if ((flags & from_taken) != 0) set_slot_unset(a + s.from, s.width);
      if ((flags & to_taken) != 0) set_slot_unset(a + s.to, s.width);
      // Only the two borrowed-value marks are cleared; the other flags, no_events among them, stay
      // for the next run.
      a[at_event_flags] = static_cast<uint8_t>(flags & ~(from_taken | to_taken));
    }
    report(at, a, ev_animationend);
  }

  // Takes one element to the current time. A scheduled element becomes active once its begin is
  // reached; at the end of its interval it is either scheduled again for another iteration or
  // finished. False means a kind without value slots and stops the walk; an element that merely
  // has nothing to do returns true.
  bool step(ElementOffset at) {
    uint8_t* a = checked_record(m_view, at);
    if (a == nullptr) return true;
    const uint32_t code = load_u32(a) & type_code_mask;
    const bool audio = code == tc_audio;
    if (!audio && load_u32(a + at_value_position) == unset_word) return true;
    if (!audio && value_slots(code).width == 0) {
      static_cast<void>(glue_error(kplix_invalid));
      return false;
    }
    // A finished element stays untouched until a trigger schedules it again.
    if (load_time(a, at_begin_time) == indefinite || a[at_state] == state_finished) return true;
    // A trigger that arrived while the element was active has already overwritten its times.
    // Closing the old run first posts its end event and clears its borrowed values before the new
    // start.
    if (a[at_state] == state_restart) {
      real_end(at, a, code);
      a[at_state] = state_scheduled;
    }
    int64_t begin = load_time(a, at_begin_time);
    if (m_time < begin) {
      offer(begin);
      return true;
    }
    const int16_t count = load_i16(a + at_repeat_count);
    const uint32_t dur = load_u32(a + at_dur);
    const uint32_t repeat_dur = load_u32(a + at_repeat_dur);
    int16_t iteration = load_i16(a + at_iteration);
    // Catch-up: periods missed while nothing stepped are skipped, not played.
    if (count != repeat_unset) {
      // repeatDur sets the period when given, else dur; with neither there is nothing to skip.
      const int64_t period = duration_set(repeat_dur) ? repeat_dur
                             : duration_set(dur)      ? dur
                                                      : 0;
      if (period > 0) {
        // With begin 1000, period 200, time 1700 and a count of 10 at iteration 0, n is 3: begin
        // moves to 1600 and the iteration to 3. A single elapsed period is left to the ordinary
        // end handling below.
        const int64_t n = std::min<int64_t>((m_time - begin) / period, count - iteration);
        if (n > 1) {
          begin += n * period;
          store_time(a, at_begin_time, begin);
          store_time(a, at_end_time, open_end(a, begin));
          if (count != repeat_indefinite) {
            iteration = static_cast<int16_t>(iteration + n);
            store_u16(a + at_iteration, static_cast<uint16_t>(iteration));
          }
          // Makes the element activate again below, with a new start event. real_end has not run,
          // so values borrowed from the target stay in their slots.
          a[at_state] = state_scheduled;
        }
      }
    }
    if (a[at_state] != state_active) activate(at, a, code);
    if (!audio && apply_value(a, code)) report(at, a, ev_animationiteration);
    const int64_t end = load_time(a, at_end_time);
    if (end == indefinite || m_time < end) {
      // While the interval is open the smallest later time is offered, which asks for another step
      // as soon as possible.
      offer(m_time + 1);
      return true;
    }
    const bool counted = count != repeat_unset && count != repeat_indefinite;
    // Iterations count from 0, so a count of 3 ends after iteration 2. The middle test serves
    // trigger_one, which stops a repeat, even an indefinite one, by setting the iteration equal to
    // the count.
    if (count == repeat_unset || iteration >= count || (counted && iteration >= count - 1)) {
      real_end(at, a, code);
      a[at_state] = state_finished;
      return true;
    }
    if (counted) store_u16(a + at_iteration, static_cast<uint16_t>(iteration + 1));
    // With repeatDur the next iteration keeps to the grid of the previous begin; without it, it
    // begins at the time of this step. For a begin of 1000 and a dur of 200 stepped at 1207, the
    // next begin is 1207.
    const int64_t next_begin = duration_set(repeat_dur) ? begin + repeat_dur : m_time;
    // Without durations but with end events, open_end would leave a new interval open, so an
    // interval that has ended is finished here instead of repeating.
    if (!duration_set(dur) && !duration_set(repeat_dur) && load_u32(a + at_end_events) != 0) {
      real_end(at, a, code);
      a[at_state] = state_finished;
      store_time(a, at_end_time, indefinite);
      return true;
    }
    store_time(a, at_begin_time, next_begin);
    store_time(a, at_end_time, open_end(a, next_begin));
    // Another iteration follows without real_end, so no end event is posted between iterations and
    // the borrowed values are kept.
    a[at_state] = state_scheduled;
    offer(next_begin);
    return true;
  }

  svgml* m_view;
  int64_t m_time;
  int64_t m_next = 0;
  bool m_changed = false;
  bool m_invalidate_view = false;
};

// Raises the dispatch depth for a walk: milestone events wait in the ring and are delivered
// when the outermost dispatch (or this walk) ends.
class PostsWait {
 public:
  explicit PostsWait(svgml* view) : m_loop(loop_of(view)) {
    // Without a loop there is no depth to raise, and the destructor likewise does nothing.
    if (m_loop != nullptr) ++m_loop->dispatch_depth;
  }
  ~PostsWait() {
    if (m_loop == nullptr) return;
    // Only the outermost holder flushes. The waits that advance makes inside trigger_animations
    // thus deliver nothing until the trigger's own walk is over.
    if (--m_loop->dispatch_depth == 0) static_cast<void>(flush_event_queue(m_loop));
  }
  PostsWait(const PostsWait&) = delete;
  PostsWait& operator=(const PostsWait&) = delete;

 private:
  PlixLoop* m_loop;
};

// Both entry points that take a whole view call this first; advance and Engine rely on it and use
// mem and context without testing them.
bool usable(const svgml* view) {
  return view != nullptr && view->mem != nullptr && view->context != nullptr &&
         view->context->magic == kplix_context_magic;
}

// Advances [first, end) and merges the result into the view's next animation time.
int64_t advance(svgml* view, int64_t time, ElementOffset first, ElementOffset end) {
  int64_t next = 0;
  bool ok = true;
  {
    // The inner block ends the wait before the stored time is merged. Handlers run by that flush
    // may bring in times of their own, and the comparison below then sees them.
    const PostsWait wait(view);
    Engine engine(view, time);
    ok = engine.walk(first, end);
    engine.finish();
    next = engine.next();
  }
  int64_t& kept = view->mem->next_animation_time;
  if (!ok) {
    // A failed walk clears the stored time, including what other elements had asked for.
    kept = 0;
    return 0;
  }
  // A pass may cover a single element, so it can only bring the stored time forward: a stored 500
  // stays when this pass offers 700, and 0 counts as nothing stored.
  if (next != 0 && (kept == 0 || next < kept)) kept = next;
  return kept;
}

bool begins_on(const uint8_t* a, int32_t code) {
  const uint32_t events = load_u32(a + at_begin_events);
  // An element that names no begin events begins when the view loads.
  return eventset_contains(events, code) || (events == 0 && code == ev_load);
}

bool is_lifecycle(int32_t code) {
  // For these codes trigger_animations also enters widgets that it skips for other events.
  return (code >= 35 && code <= 38) || code == 40 || code == 41;
}

// One timed element for a trigger: begins, ends or is left alone. True when touched.
bool trigger_one(uint8_t* a, int64_t time, int32_t code, uint32_t flags) {
  const uint8_t state = a[at_state];
  const uint32_t end_events = load_u32(a + at_end_events);
  const int16_t count = load_i16(a + at_repeat_count);
  // Code 0 is a direct trigger: it begins the element whatever its begin events are, and its begin
  // offset is not applied.
  const bool begins = code == 0 || begins_on(a, code);
  const bool ends_on_code = code != 0 && eventset_contains(end_events, code);
  // An end event alone does not touch an element that has already finished.
  if (!begins && !(ends_on_code && state != state_finished)) return false;
  int64_t begin = load_time(a, at_begin_time);
  int64_t end = load_time(a, at_end_time);
  bool ending = !begins;
  if (begins) {
    // Only a run that began strictly earlier is marked for restart; step then closes it before
    // starting anew. One that began at this very time stays active.
    if (state == state_active && begin != indefinite && begin < time) {
      a[at_state] = state_restart;
    } else if (state != state_active && state != state_restart) {
      a[at_state] = state_scheduled;
    }
    begin = time;
    const uint32_t offset = load_u32(a + at_begin_offset);
    // The offset is signed: -200 at time 1000 gives a begin of 800, so the animation starts part
    // of the way through.
    if (code != 0 && offset != unset_word) begin += static_cast<int32_t>(offset);
    // Jumping puts the end at the trigger time and the iteration at the count, so step finishes
    // the element without playing further iterations.
    if ((flags & trigger_jump_to_end) != 0) {
      end = time;
      store_u16(a + at_iteration, static_cast<uint16_t>(count));
    } else {
      end = open_end(a, begin);
      store_u16(a + at_iteration, 0);
    }
    // An event in both lists begins the element and also sets its end in the same call, replacing
    // the end found above.
    ending = ends_on_code;
  }
  if (ending) {
    const uint32_t offset = load_u32(a + at_end_offset);
    end = time;
    if ((flags & trigger_jump_to_end) == 0 && offset != unset_word) {
      end += static_cast<int32_t>(offset);
    }
    // Setting the iteration to the count keeps step from starting another one when this end is
    // reached.
    if (count != repeat_unset) store_u16(a + at_iteration, static_cast<uint16_t>(count));
  }
  // An end before the begin happens when an element is stopped while still waiting. With begin
  // 1500 and an end event at 1200, fill_keep cancels both times and step then ignores the element;
  // any other fill moves the begin to 1200, so the end value is still written.
  if (begin != indefinite && begin > end && end != indefinite) {
    if (a[at_fill] == fill_keep) {
      begin = indefinite;
      end = indefinite;
    } else {
      begin = end;
    }
  }
  store_time(a, at_begin_time, begin);
  store_time(a, at_end_time, end);
  return true;
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::timed;

int trigger_animations(svgml* view, ElementOffset element, int64_t time, int32_t code,
                       uint32_t flags) {
  if (!usable(view) || (view->state & view_animated_bit) == 0) return 0;
  const uint8_t* root = is_view_element(view, element) ? checked_record(view, element) : nullptr;
  if (root == nullptr) return glue_error(kplix_invalid);
  const bool skip_handlers = !is_lifecycle(code);
  // The element itself when it is timed, else its subtree.
  const bool alone = (load_u32(root) & tc_timing) != 0;
  const ElementOffset end =
      alone ? element + load_u16(root + at_length) : element + load_u32(root + at_total);
  // A container's own record is skipped, since only its descendants can be timed here.
  ElementOffset at = alone ? element : element + load_u16(root + at_length);
  // Triggered elements are advanced as they are met, so a change shows in the same pass; their
  // milestones wait until the whole walk is done.
  const PostsWait wait(view);
  while (at < end && at < view->end) {
    uint8_t* record = checked_record(view, at);
    if (record == nullptr) return glue_error(kplix_invalid);
    const uint32_t word = load_u32(record);
    const uint32_t kind = word & 0x3F;
    const ElementOffset total_end = at + std::max<uint32_t>(load_u32(record + at_total),
                                                            record_header_size);
    const ElementOffset next =
        at + std::max<uint32_t>(load_u16(record + at_length), record_header_size);
    if (kind == kind_defs || kind == kind_symbol || kind == kind_mask) {
      at = total_end;
      continue;
    }
    if (skip_handlers && (word & class_widget) != 0 && load_u16(record + at_widget) != 0 &&
        accepts_system_events(view, at) == kw_all) {
      at = total_end;
      continue;
    }
    const bool timed_element = (word & tc_timing) != 0;
    const bool audio = kind == kind_audio;
    // Code 0 acts only on the named element, so a direct trigger on a container starts none of its
    // children.
    if (timed_element && !(audio && (flags & trigger_skip_audio) != 0) &&
        (code != 0 || at == element) && trigger_one(record, time, code, flags)) {
      const ElementOffset one_end = next;
      // Advances just this record. The wait held above keeps handlers from editing the view while
      // at, next and end are still in use as offsets.
      advance(view, time, at, one_end);
    }
    at = next;
  }
  return 0;
}

int64_t advance_view(svgml* view, int64_t time, ElementOffset first, ElementOffset end) {
  // Gives 0 for an unusable view, the same answer as when no later step is needed.
  if (!usable(view)) return 0;
  return advance(view, time, first, end);
}

// A keyword cannot be blended, so from holds until the interval is over and the easing is unused:
// with begin 1000 and dur 400, time 1399 gives from and 1400 gives to.
uint8_t interpolate_byte(int64_t time, int64_t begin, uint32_t dur, uint8_t from, uint8_t to,
                         const PlixEasing*) {
  if (from == 0x80) return to;
  if (to == 0x80) return from;
  if ((dur & 0x7FFFFFFFu) == 0) return to;
  return time < begin + dur ? from : to;
}

int16_t interpolate_short(int64_t time, int64_t begin, uint32_t dur, int16_t from, int16_t to,
                          const PlixEasing* easing) {
  const Span s = span(time, begin, dur, from == -32768, to == -32768, easing);
  if (s.decided) return s.take_to ? to : from;
  // Going from 100 to 50 at progress 0x4000 adds -12, truncated from -12.5, and gives 88.
  return static_cast<int16_t>(from + scaled(int64_t{to} - from, s.progress));
}

int32_t interpolate_int(int64_t time, int64_t begin, uint32_t dur, int32_t from, int32_t to,
                        const PlixEasing* easing) {
  const Span s = span(time, begin, dur, from == INT32_MIN, to == INT32_MIN, easing);
  if (s.decided) return s.take_to ? to : from;
  // The ends are widened before subtracting, because the difference of two 32-bit values may not
  // fit in 32 bits.
  return static_cast<int32_t>(from + scaled(int64_t{to} - from, s.progress));
}

int32_t interpolate_fixed(int64_t time, int64_t begin, uint32_t dur, int32_t from, int32_t to,
                          const PlixEasing* easing) {
  // A fixed-point value blends exactly like an integer, since its scale is the same at both ends.
  return interpolate_int(time, begin, dur, from, to, easing);
}

int16_t interpolate_half(int64_t time, int64_t begin, uint32_t dur, int16_t from, int16_t to,
                         const PlixEasing* easing) {
  constexpr int16_t inherit = static_cast<int16_t>(0xC000);
  constexpr int64_t wide_inherit = static_cast<int32_t>(0xC0000000u);
  const Span s = span(time, begin, dur, from == -32768, to == -32768, easing);
  if (s.decided) return s.take_to ? to : from;
  if (from == inherit && to == inherit) return inherit;
  // Widening by 256 gives the blend eight more fraction bits, and inherit becomes its own 32-bit
  // mark instead of being scaled as a number. From 0x0100 to 0x0200 at progress 0x8000, the wide
  // result is 98304, which narrows to 0x0180.
  const auto widen = [&](int16_t v) { return v == inherit ? wide_inherit : int64_t{v} * 256; };
  const int64_t f = widen(from);
  const auto r = static_cast<int32_t>(f + (widen(to) - f) * s.progress / 65536);
  if (r == INT32_MIN) return -32768;
  if (r == static_cast<int32_t>(0xC0000000u)) return inherit;
  return static_cast<int16_t>(r / 256);
}

uint32_t interpolate_color(int64_t time, int64_t begin, uint32_t dur, uint32_t from,
                           uint32_t to, const PlixEasing* easing) {
  const Span s = span(time, begin, dur, from == unset_word, to == unset_word, easing);
  if (s.decided) return s.take_to ? to : from;
  uint32_t result = 0;
  for (uint32_t shift = 0; shift <= 16; shift += 8) {
    const uint64_t f = (from >> shift) & 0xFF;
    const uint64_t t = (to >> shift) & 0xFF;
    // Each 8-bit channel is blended by itself: 200 to 100 at progress 0x8000 is 100 + 50 = 150.
    // The cap keeps the unsigned subtraction from wrapping when an easing goes beyond 0x10000.
    const uint64_t channel = ((f * (0x10000u - std::min<uint32_t>(s.progress, 0x10000u))) >> 16) +
                             ((t * s.progress) >> 16);
    result |= static_cast<uint32_t>(channel & 0xFF) << shift;
  }
  return result;
}

uint32_t interpolate_length(int64_t time, int64_t begin, uint32_t dur, uint32_t from,
                            uint32_t to, const PlixEasing* easing) {
  const Span s = span(time, begin, dur, from == unset_word, to == unset_word, easing);
  if (s.decided) return s.take_to ? to : from;
  // A length packs a signed 12-bit percentage above signed 16-bit pixels, and the two parts are
  // blended separately. From 10 pixels to 50 percent at progress 0x8000 gives 25 percent plus 5
  // pixels, 0x00190005.
  const int32_t from_percent = sign_extend_12(from >> 16);
  const int32_t to_percent = sign_extend_12(to >> 16);
  const int32_t from_pixels = static_cast<int16_t>(from & 0xFFFF);
  const int32_t to_pixels = static_cast<int16_t>(to & 0xFFFF);
  const int64_t percent = from_percent + scaled(to_percent - from_percent, s.progress);
  const int64_t pixels = from_pixels + scaled(to_pixels - from_pixels, s.progress);
  return (static_cast<uint32_t>(percent) & 0xFFF) << 16 | (static_cast<uint32_t>(pixels) & 0xFFFF);
}

uint32_t add_lengths(uint32_t a, uint32_t b) {
  // With either side unset the first operand is returned unchanged, so an unset first operand
  // stays unset.
  if (a == unset_word || b == unset_word) return a;
  // Each part is summed and masked apart, so no carry passes between them: 0x000AFFFF plus
  // 0x00050002, that is 10 percent less 1 pixel plus 5 percent and 2 pixels, gives 0x000F0001. Of
  // the flag bits above, 0x10000000 comes from the first operand alone and 0x20000000 from either.
  const uint32_t percent = ((a >> 16) + (b >> 16)) & 0xFFF;
  const uint32_t pixels = (a + b) & 0xFFFF;
  return percent << 16 | pixels | (a & 0x10000000u) | ((a | b) & 0x20000000u);
}
