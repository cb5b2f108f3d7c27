// The built-in clock widget, timer widget and clock indicator.
#include "plix/widgets/clock_widgets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/text_attributes.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/graphics.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/viewload/view_stack.h"
#include "plix/widgets/buttons.h"
#include "plix/widgets/layout_widgets.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/i18n/date_format.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/numbers.h"
#include "plix/model/tree_queries.h"
#include "plix/viewload/view_list.h"
#include "plix/widgets/builtin_widgets.h"
#include "plix/widgets/time_widget_records.h"

namespace zv::plix {
namespace {

using namespace timew;

// The kind decides which element may carry a part's name: load_scan accepts a Text on an svg or
// use element, and a Hand or Line on a g element.
enum class PartKind { Text, Hand, Line };

// Ties an element id to the bit that load_scan sets in the clock's flags word when it finds such a
// part.
struct PartName {
  const char* id;
  uint32_t bit;
  PartKind kind;
};

// A sweeping hand shares its bit with the plain one, so a face with hour-hand and
// sweep-minute-hand yields 0x800 | 0x1000 = 0x1800. time-text has no bit: it is recognised but
// leaves no mark in the flags.
constexpr std::array<PartName, 21> part_names = {{
    {"date-text", 0x2, PartKind::Text},
    {"hour-text", 0x4, PartKind::Text},
    {"hour-text-tens", 0x8, PartKind::Text},
    {"hour-text-ones", 0x10, PartKind::Text},
    {"minute-text", 0x20, PartKind::Text},
    {"minute-text-tens", 0x40, PartKind::Text},
    {"minute-text-ones", 0x80, PartKind::Text},
    {"second-text", 0x100, PartKind::Text},
    {"second-text-tens", 0x200, PartKind::Text},
    {"second-text-ones", 0x400, PartKind::Text},
    {"hour-hand", 0x800, PartKind::Hand},
    {"minute-hand", 0x1000, PartKind::Hand},
    {"sweep-minute-hand", 0x1000, PartKind::Hand},
    {"second-hand", 0x2000, PartKind::Hand},
    {"sweep-second-hand", 0x2000, PartKind::Hand},
    {"third-hand", 0x4000, PartKind::Hand},
    {"fourth-hand", 0x8000, PartKind::Hand},
    {"fifth-hand", 0x10000, PartKind::Hand},
    {"hour-line", 0x20000, PartKind::Line},
    {"ampm-text", 0x40000, PartKind::Text},
    {"time-text", 0, PartKind::Text},
}};

// The handlers test this before they touch the data area. It demands a declared size of 16 bytes
// and a record long enough to hold them, which is what lets flags_word and reference_word read
// without checks of their own.
bool is_clock(const uint8_t* r) {
  return svg_or_use(r) && load_u16(r + at_data_size) == 16 &&
         load_u16(r + at_length) >= at_data + 16;
}

// Holds the part bits from load_scan together with clock_timer_armed. It is unset until the first
// scan, and clock_widget_event uses that to scan once.
uint32_t flags_word(const uint8_t* r) { return load_u32(r + at_data); }
// The reference time in seconds, with two special values: unset means that the clock shows the
// time of day, and 0 means that it is stopped and its face is not updated.
uint32_t reference_word(const uint8_t* r) { return load_u32(r + at_data + 4); }
void set_reference(svgml* view, ElementOffset clock, uint32_t v) {
  if (uint8_t* r = record_of(view, clock)) store_u32(r + at_data + 4, v);
}

// Besides the usual unset words, a word whose top four bits are 0xC counts as unset, that is
// 0xC0000000 to 0xCFFFFFFF.
bool rotation_unset(uint32_t v) { return transform_word_unset(v) || (v >> 28) == 0xC; }

// The angle as a 16.16 rotation, truncated; unset when it does not fit.
uint32_t rotation_word(double degrees) {
  // 90 degrees becomes 90 * 65536 = 5898240. The limits are strict at both ends: 32768 degrees
  // would overflow, and -32768 would give 0x80000000, the unset word itself. The negated test also
  // sends a NaN to unset.
  const double fixed = std::trunc(degrees * 65536.0);
  if (!(fixed > -2147483648.0 && fixed < 2147483648.0)) return unset_word;
  return static_cast<uint32_t>(static_cast<int32_t>(fixed));
}

// A hand keeps its offset (the author's value) in the high half of its value and its full
// turn in degrees (the initial rotation, 360 for none) in the low half.
void make_hand_word(uint8_t* r) {
  // An offset of 5 with no rotation is packed as 5 << 16 | 360 = 0x00050168. The offset is read
  // back as a signed 16-bit number, so -3 survives the shift. Packing a word twice would destroy
  // it, which is why the scan must run once per clock.
  const uint32_t value = load_u32(r + at_g_value);
  const uint32_t offset = value == unset_word ? 0 : value;
  const uint32_t rotation = load_u32(r + at_rotation);
  // Whole degrees are kept and the fraction is dropped, so a rotation below one degree also counts
  // as none and gives a full turn of 360.
  int32_t turn = rotation_unset(rotation) ? 0 : static_cast<int32_t>(rotation) / 0x10000;
  if (turn == 0) turn = 360;
  store_u32(r + at_g_value, offset << 16 | (static_cast<uint32_t>(turn) & 0xFFFF));
}

// The match is exact and case-sensitive. Null means that the element is no part of the face that
// load_scan needs to prepare.
const PartName* part_named(const char* id) {
  for (const PartName& p : part_names) {
    if (std::strcmp(p.id, id) == 0) return &p;
  }
  return nullptr;
}

void load_scan(svgml* view, ElementOffset clock) {
  uint32_t found = 0;
  for (ElementOffset at = next_record(view, clock); at < subtree_end(view, clock);
       at = next_record(view, at)) {
    const PartName* p = part_named(id_of(view, at));
    uint8_t* r = record_of(view, at);
    if (p == nullptr || r == nullptr) continue;
    // A part name on the wrong kind of element is passed over: its bit stays clear and its value
    // is not repacked.
    if (p->kind == PartKind::Text ? !svg_or_use(r) : kind_of(r) != kind_g) continue;
    if (p->kind == PartKind::Hand) make_hand_word(r);
    found |= p->bit;
  }
  // Written even when no part was found, so that the word is no longer unset and a later load does
  // not repack the hands.
  if (uint8_t* r = record_of(view, clock)) store_u32(r + at_data, found);
}

// The three decimal digits of the mode word: units is the ones digit, hour_format the tens and
// source the hundreds. A source of 2 makes the clock count down to its reference.
struct Digits {
  int units;
  int hour_format;
  int source;
};

Digits mode_digits(uint32_t mode) {
  const auto m = static_cast<int32_t>(mode);
  if (mode == unset_word || m < 0) return {0, 1, 0};
  // Mode 241 splits into units 1, hour format 4 and source 2. A tens digit outside 1 to 5 falls
  // back to format 1, so mode 70 is read as format 1 with units 0.
  const int tens = m / 10 % 10;
  return {m % 10, tens >= 1 && tens <= 5 ? tens : 1, m / 100 % 10};
}

std::string number(const char* pattern, int v) {
  char text[16];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

std::string am_pm(svgml* view, const std::tm& when) {
  // Zeroed beforehand, so the result is an empty string if nothing is written for this locale.
  char text[32] = {};
  static_cast<void>(glue_strftime(view->context, text, sizeof text, "%p", &when));
  return text;
}

int64_t millisecond_clock(svgml* view) { return glue_get_time(view->context); }

// What one refresh of the face needs. time is the time of the event and is passed on to the text
// changes; the time shown is worked out in clock_update. argument is also meant for set_part_text:
// 0 from load and timer, 3 from a mode change, the caller's own from setvalue.
struct Update {
  svgml* view;
  ElementOffset source;
  ElementOffset clock;
  int32_t code;
  int64_t time;
  intptr_t argument;
  intptr_t offset;  // minutes east of UTC; unset: local time
};

// The text, hand and line parts of the face for the time shown; the interval of the next
// update in ms.
int64_t drive_parts(const Update& u, const Digits& d, const std::tm& when) {
  svgml* view = u.view;
  // Starts at a minute and is lowered by the parts found: second parts bring it to 1000, sweeping
  // hands to 40. The fastest part on the face thus sets the pace for the whole clock.
  int64_t interval = 60000;
  bool have_angle = false;
  double last_angle = 0;
  // Formats 2, 4 and 5 count twelve hours, 1 and 3 count twenty-four; 1 and 2 pad to two digits.
  // At 13:00 format 2 shows 01 and format 4 shows 1, and midnight becomes 12 in the twelve-hour
  // formats.
  const bool twelve = d.hour_format == 2 || d.hour_format == 4 || d.hour_format == 5;
  const int hours = twelve ? (when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12) : when.tm_hour;
  const char* hour_pattern = d.hour_format <= 2 ? "%02d" : "%d";
  const bool by_event = d.units == 1;
  const auto text = [&](ElementOffset part, const std::string& s) {
    static_cast<void>(set_part_text(view, u.clock, part, u.time, s, u.argument, by_event));
  };
  // The next element and the end of the subtree are asked for again on each turn, and the record
  // is looked up per element, so no pointer is carried over a text change.
  for (ElementOffset at = next_record(view, u.clock); at < subtree_end(view, u.clock);
       at = next_record(view, at)) {
    const char* id = id_of(view, at);
    if (id[0] == '\0') continue;
    uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    const std::string_view name(id);
    const bool group = kind_of(r) == kind_g;
    const bool box = svg_or_use(r);
    if (group && (name == "hour-hand" || name == "minute-hand" || name == "sweep-minute-hand" ||
                  name == "second-hand" || name == "sweep-second-hand")) {
      // Undoes the packing of make_hand_word: a signed offset in the high half and the degrees of
      // a full turn in the low half. The hands must therefore have been through load_scan first.
      const uint32_t hand = load_u32(r + at_g_value);
      const int32_t offset = static_cast<int16_t>(hand >> 16);
      const double turn = static_cast<double>(hand & 0xFFFF);
      double angle = 0;
      if (name == "hour-hand") {
        int32_t n = when.tm_hour + offset;
        if (n > 23) {
          n -= 24;
        } else if (n > 11) {
          n -= 12;
        }
        // At 15:30 with no offset n is 3, so a 360 degree turn gives 360 * (3 * 60 + 30) / 720 =
        // 105. The hour is brought below 12 first because 720 minutes make one turn.
        angle = turn * (n * 60 + when.tm_min) / 720;
      } else if (name == "second-hand" || name == "sweep-second-hand") {
        if (name == "second-hand") {
          int32_t n = when.tm_sec + offset;
          // Subtracts a single turn: 50 s with an offset of 20 gives 70, then 10, which is 60
          // degrees on a full turn.
          if (n > 59) n -= 60;
          angle = turn * n / 60;
          interval = std::min<int64_t>(interval, 1000);
        } else {
          // The offset is added to milliseconds here, whereas for second-hand it counts whole
          // seconds. 15000 ms into the minute gives 90 degrees on a full turn.
          const int64_t n = millisecond_clock(view) % 60000 + offset;
          angle = turn * static_cast<double>(n) / 60000;
          interval = 40;
        }
      } else {
        int32_t n = when.tm_min + offset;
        if (n > 59) n -= 60;
        angle = turn * n / 60;
        if (name == "sweep-minute-hand") {
          // Moves the hand on between minutes: 30 s add 3 degrees, half of the 6 degrees that a
          // minute takes on a full circle.
          angle += when.tm_sec / 10.0;
          interval = 40;
        }
      }
      store_u32(r + at_rotation, rotation_word(angle));
      static_cast<void>(invalidate_render_caches(view, at));
      // Remembered for an oval-clock-hand further on in document order, which takes the angle of
      // the hand last set before it.
      have_angle = true;
      last_angle = angle;
    } else if (group && name == "hour-line") {
      const auto per_hour = static_cast<int32_t>(load_u32(r + at_g_value));
      // The value is the distance in pixels per hour. With 40 at 10:30 the line moves to 400 + 20
      // = 420.
      const int32_t x = per_hour * when.tm_hour + per_hour * when.tm_min / 60;
      store_u32(r + at_translate_x, pixels(static_cast<int16_t>(x)));
      static_cast<void>(invalidate_render_caches(view, at));
    } else if (box && name == "oval-clock-hand") {
      int32_t w = 0, h = 0;
      if (element_size(view, at, &w, &h) != 0) continue;
      const double a = w / 2.0, b = h / 2.0;
      double radius = b;
      // Without a hand before it the radius stays b and the element keeps y at 0.
      if (have_angle) {
        // Hands count degrees from twelve o'clock, the ellipse formula from the horizontal axis,
        // hence the 90 degrees. The double fmod brings a negative angle into 0 to 360, -90
        // becoming 270.
        const double p = last_angle - 90.0;
        const double wrapped = std::fmod(std::fmod(p, 360.0) + 360.0, 360.0);
        const auto near = [&](double deg) { return std::fabs(wrapped - deg) < 0.0001; };
        // Vertical directions are handled apart because the tangent grows without bound there. The
        // small tolerance catches angles that rounding has moved slightly off the axis.
        if (near(90) || near(270)) {
          radius = b;
        } else if (near(0) || near(180) || near(360)) {
          radius = a;
        } else {
          const double t = std::tan(p * M_PI / 180.0);
          // The distance from the centre to the edge of an ellipse with half axes a and b. For a =
          // 100, b = 50 and a hand at 45 degrees this is 5000 * sqrt(2 / 12500), rounded to 63, so
          // y becomes 50 - 63 = -13.
          radius = std::round(a * b * std::sqrt((t * t + 1) / (a * a * t * t + b * b)));
        }
      }
      r = record_of(view, at);
      store_u32(r + at_y, pixels(static_cast<int32_t>(b - radius)));
      static_cast<void>(invalidate_render_caches(view, at));
    } else if (box && name == "time-text") {
      // Hour format 5 leaves the text to the element's own pattern; in the other formats a
      // time-text is not touched.
      if (d.hour_format == 5) {
        static_cast<void>(
            clock_format_time_text(view, u.clock, at, u.time, u.argument, by_event, when));
      }
    } else if (box && (name == "hour-text" || name == "hour-text-tens" ||
                       name == "hour-text-ones")) {
      if (name == "hour-text") text(at, number(hour_pattern, hours));
      // The digits come from the converted hour, so 13:00 in a twelve-hour format gives tens 0 and
      // ones 1. A single-digit hour shows a 0 here rather than a blank.
      if (name == "hour-text-tens") text(at, number("%d", hours / 10));
      if (name == "hour-text-ones") text(at, number("%d", hours % 10));
    } else if (box && (name == "minute-text" || name == "minute-text-tens" ||
                       name == "minute-text-ones")) {
      if (name == "minute-text") text(at, number("%02d", when.tm_min));
      if (name == "minute-text-tens") text(at, number("%d", when.tm_min / 10));
      if (name == "minute-text-ones") text(at, number("%d", when.tm_min % 10));
    } else if (box && (name == "second-text" || name == "second-text-tens" ||
                       name == "second-text-ones")) {
      if (name == "second-text") text(at, number("%02d", when.tm_sec));
      if (name == "second-text-tens") text(at, number("%d", when.tm_sec / 10));
      if (name == "second-text-ones") text(at, number("%d", when.tm_sec % 10));
      interval = std::min<int64_t>(interval, 1000);
    } else if (box && name == "ampm-text") {
      // Formats without a day half clear the text, so switching from format 2 to 1 does not leave
      // an old mark behind.
      text(at, d.hour_format == 2 || d.hour_format == 4 ? am_pm(view, when) : std::string());
    } else if (box && name == "date-text" &&
               ((load_u32(r) & class_widget) == 0 || load_u16(r + at_widget) == 0)) {
      char date[48];
      // tm_mon counts from 0 and tm_year from 1900, hence the two additions. A date-text that is a
      // widget in its own right was excluded by the condition above.
      std::snprintf(date, sizeof date, "%d.%d.%d", when.tm_mday, when.tm_mon + 1,
                    when.tm_year + 1900);
      static_cast<void>(set_part_text(view, u.clock, at, u.time, date, u.argument, false));
    }
  }
  return interval;
}

int clock_update(const Update& u) {
  const uint8_t* r = record_of(u.view, u.clock);
  if (r == nullptr) return glue_error(kplix_invalid);
  const Digits d = mode_digits(load_u32(r + at_mode));
  const uint32_t reference = reference_word(r);
  const bool referenced = reference != unset_word;
  const int64_t now = now_seconds();
  std::tm when{};
  if (referenced) {
    // Both sides are widened to 64 bits before subtracting, so a reference that has passed gives a
    // negative span, which is held at 0 for a countdown.
    const int64_t span = d.source == 2 ? std::max<int64_t>(int64_t{reference} - now, 0)
                                       : now - int64_t{reference};
    // Splits a span of seconds as if it were a time of day: 3725 becomes 1:02:05. The hours start
    // again at 0 after 24 hours.
    when = utc_time(span);
  } else if (u.offset == unset) {
    when = local_time(now);
  } else {
    // An offset of 120 minutes shows the time two hours ahead of UTC. It plays no part when a
    // reference is set.
    when = utc_time(now + 60 * static_cast<int64_t>(static_cast<int32_t>(u.offset)));
  }
  const int64_t interval = drive_parts(u, d, when);
  repaint_unless_culled(u.view, u.clock);
  // A countdown that has reached its reference, or has none, posts "highlight" to itself instead
  // of arming the timer, which ends the updates. The armed flag is cleared so that a later event
  // can start them again.
  if (d.source == 2 && (!referenced || now >= int64_t{reference})) {
    if (uint8_t* c = record_of(u.view, u.clock)) {
      store_u32(c + at_data, flags_word(c) & ~clock_timer_armed);
    }
    return post_event(u.view, u.source, u.clock, time_low(u.time), time_high(u.time),
                      ev_highlight, unset, unset, word(unset));
  }
  return clock_arm_timer(u.view, u.clock, u.code, interval, true);
}

// Turns the decorative hands one step; whether any turned.
bool spin_decorative_hands(svgml* view, ElementOffset clock) {
  // Called on each paint of the clock, so the speed of these hands follows the paint rate and not
  // the time.
  bool turned = false;
  for (ElementOffset at = next_record(view, clock); at < subtree_end(view, clock);
       at = next_record(view, at)) {
    uint8_t* r = record_of(view, at);
    if (r == nullptr || kind_of(r) != kind_g) continue;
    const std::string_view name(id_of(view, at));
    int32_t step = 0;
    if (name == "third-hand") step = 6;
    if (name == "fourth-hand") step = -4;
    if (name == "fifth-hand") step = 3;
    if (step == 0) continue;
    const uint32_t rotation = load_u32(r + at_rotation);
    const int64_t current = rotation_unset(rotation) ? 0 : static_cast<int32_t>(rotation);
    // The remainder keeps the sign: 358 + 6 gives 4, and -358 - 4 gives -2. The sum is formed in
    // 64 bits so that it cannot overflow before it is reduced.
    const int64_t next = (current + int64_t{step} * 0x10000) % (int64_t{360} * 0x10000);
    store_u32(r + at_rotation, static_cast<uint32_t>(static_cast<int32_t>(next)));
    static_cast<void>(invalidate_render_caches(view, at));
    turned = true;
  }
  return turned;
}

uint32_t merged_mode(uint32_t mode, intptr_t data) {
  // Unset data clears the mode altogether, after which mode_digits supplies its defaults.
  if (data == unset) return unset_word;
  auto m = static_cast<int32_t>(mode == unset_word ? 12 : mode);
  const auto d = static_cast<int32_t>(data);
  int32_t scale = 1;
  for (int digit = 0; digit < 3; ++digit, scale *= 10) {
    // Each digit of the new mode replaces the old one unless it is 0, which means keep. Mode 12
    // merged with 240 keeps the ones digit 2 and becomes 242. A digit can therefore not be set to
    // 0 this way.
    const int32_t wanted = d / scale % 10;
    if (wanted == 0) continue;
    const int32_t current = m / scale % 10;
    m += (wanted - current) * scale;
  }
  return static_cast<uint32_t>(m);
}

}  // namespace

int clock_format_time_text(svgml* view, ElementOffset source, ElementOffset element,
                           int64_t time, intptr_t argument, bool by_event, const std::tm& when) {
  // The strftime pattern comes from a text element named "format" inside the time-text.
  const ElementOffset format =
      find_element(view, element, 0, kplix_find_unnamed_only, type_text, "format");
  std::string shown;
  if (format != no_element) {
    std::string pattern = text_of(view, format);
    // Cuts the pattern to 63 bytes. The result is limited by out as well, and a pattern that
    // produces nothing ends as "--", just like a missing one.
    if (pattern.size() > 63) pattern.resize(63);
    char out[64] = {};
    if (!pattern.empty() &&
        glue_strftime(view->context, out, sizeof out, pattern.c_str(), &when) > 0) {
      shown = out;
    }
  }
  if (shown.empty()) shown = "--";
  return set_part_text(view, source, element, time, shown, argument, by_event);
}

int clock_arm_timer(svgml* view, ElementOffset element, int32_t code, int64_t interval,
                    bool tracked) {
  uint8_t* r = record_of(view, element);
  if (r == nullptr) return glue_error(kplix_invalid);
  // A tracked clock notes a pending timer in its flags word. Load and timer events clear the note,
  // since the timer has fired or must be set afresh; for other events a pending timer is left
  // running and nothing is set. Untracked elements do not have their data area read or written.
  if (tracked) {
    uint32_t flags = flags_word(r);
    if (flags == unset_word) flags = 0;
    if (code == ev_load || code == ev_timer) {
      flags &= ~clock_timer_armed;
      store_u32(r + at_data, flags);
    } else if ((flags & clock_timer_armed) != 0) {
      return 0;
    }
  }
  // Returns without a timer, so a covered view stops updating. With the flag clear, a later event
  // can arm the timer again.
  if (!is_top_input_view(view)) return 0;
  const int64_t ms = millisecond_clock(view) % 1000;
  int64_t delay = interval;
  if (interval >= 60000) {
    // Aims half a second past the next full minute. At 20 s and 300 ms the delay is 60500 - 20000
    // - 300 = 40200.
    delay = 60500 - 1000 * (now_seconds() % 60) - ms;
  } else if (interval >= 1000) {
    // The same margin for seconds: at 300 ms an interval of 1000 gives 1200, so the update comes
    // 500 ms into the next second. Shorter intervals are used as they are.
    delay = interval + 500 - ms;
  }
  const int status = set_element_timer(view, element, delay, nullptr);
  // The flag is set after the timer has been accepted; set beforehand, a failure would make later
  // events believe that a timer is pending. The record is looked up again after the call.
  if (tracked && status == 0) {
    r = record_of(view, element);
    store_u32(r + at_data, flags_word(r) | clock_timer_armed);
  }
  return status;
}

}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::timew;

int clock_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data) {
  uint8_t* r = record_of(view, target);
  if (!is_clock(r)) return glue_error(kplix_invalid);
  // Events from the parts of the face are passed to the parent and do not drive the clock.
  if (inside(view, target, source)) {
    return post_event(view, source, parent_of(view, target), time_low, time_high, code, length,
                      argument, data);
  }
  const bool first_pass = data == word(1);
  const int64_t time = event_time(time_low, time_high);
  // The element's value is its offset from UTC in minutes; without one the clock shows local time.
  const auto offset_of = [&](const uint8_t* c) {
    const uint32_t v = load_u32(c + at_value);
    return v == unset_word ? unset : static_cast<intptr_t>(static_cast<int32_t>(v));
  };
  if (code == ev_load && first_pass) {
    // The first pass just prepares the hands. The time is drawn on the later pass, when the data
    // is not 1.
    if (flags_word(r) == unset_word) load_scan(view, target);
  } else if ((code == ev_load || code == ev_reload) && !first_pass) {
    // A reference of 0 means stopped: the face keeps what it shows, and on load or timer the armed
    // flag is dropped so that a restart can arm a timer.
    if (reference_word(r) != 0) {
      static_cast<void>(clock_update({view, source, target, code, time, 0, offset_of(r)}));
    } else if (code == ev_load) {
      store_u32(r + at_data, flags_word(r) & ~clock_timer_armed);
    }
  } else if (code == ev_timer) {
    if (reference_word(r) != 0) {
      static_cast<void>(clock_update({view, source, target, code, time, 0, offset_of(r)}));
    } else {
      store_u32(r + at_data, flags_word(r) & ~clock_timer_armed);
    }
  } else if (code == ev_setvalue) {
    if (reference_word(r) != 0) {
      // Here data carries the offset in minutes, unset for local time, in place of the element's
      // own value.
      static_cast<void>(clock_update(
          {view, source, target, code, time, argument, reinterpret_cast<intptr_t>(data)}));
    }
  } else if (code == ev_setmode) {
    store_u32(r + at_mode, merged_mode(load_u32(r + at_mode), reinterpret_cast<intptr_t>(data)));
    if (reference_word(r) != 0) {
      // Redraws at once in the new mode. If a timer is already pending it keeps its old delay, and
      // the new interval takes effect when it fires.
      static_cast<void>(clock_update({view, source, target, code, time, 3, offset_of(r)}));
    }
  } else if (code == ev_getmode) {
    if (data == nullptr) return glue_error(kplix_invalid);
    *static_cast<int32_t*>(data) = static_cast<int32_t>(load_u32(r + at_mode));
  } else if (code == ev_paint) {
    // Each paint asks for the next one as long as a decorative hand is found, which keeps these
    // hands turning without a timer.
    if (spin_decorative_hands(view, target)) {
      static_cast<void>(post_reload_request(view->context, request_redraw));
    }
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length,
                              argument, data);
}

namespace {

bool countdown(const uint8_t* r) { return mode_digits(load_u32(r + at_mode)).source == 2; }

// Calls the clock's handler directly. The timer widget's own setvalue would compute a new
// reference from the data and overwrite the one just stored.
int clock_set_now(svgml* view, ElementOffset target, int64_t time) {
  return clock_widget_event(view, target, target, time_low(time), time_high(time), ev_setvalue,
                            unset, unset, word(unset));
}

}  // namespace

int timer_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  uint8_t* r = record_of(view, target);
  if (!is_clock(r)) return glue_error(kplix_invalid);
  const int64_t time = event_time(time_low, time_high);
  // Kept for the comparison at the end, which tells whether this event started, stopped or moved
  // the timer.
  const uint32_t before = reference_word(r);
  const auto now = static_cast<uint32_t>(now_seconds());
  int status = 0;
  const auto toggle = [&] {
    // Stopping sets the reference to 0, so the clock no longer updates and the last time stays on
    // the face. Starting takes the current time as reference, so a stopwatch begins at zero again,
    // and redraws immediately.
    if (reference_word(record_of(view, target)) != 0) {
      set_reference(view, target, 0);
    } else {
      set_reference(view, target, now);
      static_cast<void>(clock_set_now(view, target, time));
    }
  };
  if (code == ev_load && data == word(1)) {
    // The reference is set on the first pass, so the timer is running from load on and the
    // comparison below reports it as started.
    set_reference(view, target, now);
    status = clock_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  } else if (code == ev_keypress && length == 32) {
    if (data != nullptr) *static_cast<int32_t*>(data) = 0;
    toggle();
    status = clock_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  } else if (code == ev_click) {
    toggle();
    status = clock_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  } else if (code == ev_setvalue) {
    const auto seconds = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    if (!countdown(r)) {
      // A stopwatch set to 90 behaves as if started 90 s ago. A countdown set to 90 gets a
      // reference 90 s ahead, and 0 stops it.
      set_reference(view, target, now - static_cast<uint32_t>(seconds));
    } else {
      set_reference(view, target, seconds == 0 ? 0 : now + static_cast<uint32_t>(seconds));
    }
    status = clock_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  } else if (code == ev_getvalue) {
    if (data == nullptr) return glue_error(kplix_invalid);
    const uint32_t reference = reference_word(r);
    int32_t value = 0;
    if (!countdown(r)) {
      // A stopped stopwatch reads 0, as a stopped countdown does.
      if (reference != 0 && reference != unset_word) value = static_cast<int32_t>(now - reference);
    } else if (reference != unset_word && now < reference) {
      value = static_cast<int32_t>(reference - now);
    }
    *static_cast<int32_t*>(data) = value;
    status = clock_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  } else {
    // The remaining events do not change the reference here, so they skip the notification below.
    return clock_widget_event(view, source, target, time_low, time_high, code, length,
                              argument, data);
  }
  const uint8_t* after = record_of(view, target);
  // Any change of the reference is announced, including a new setvalue on a running timer. The
  // bits 0 and 1 of a setvalue's argument choose "setstate", otherwise "select" or "unselect" is
  // sent.
  if (after == nullptr || reference_word(after) == before) return status;
  const bool running = reference_word(after) != 0;
  if (code == ev_setvalue && argument != unset && (argument & 3) != 0) {
    static_cast<void>(default_widget_event(view, target, target, time_low, time_high,
                                           ev_setstate, unset, unset,
                                           word(running ? ev_select : ev_unselect)));
  } else {
    static_cast<void>(default_widget_event(view, target, target, time_low, time_high,
                                           running ? ev_select : ev_unselect, unset, unset,
                                           word(unset)));
  }
  // The status is that of the clock's handling; the outcome of the notification is dropped.
  return status;
}

namespace {

bool indicator_kind(const uint8_t* r) {
  return r != nullptr && (svg_or_use(r) || kind_of(r) == kind_canvas);
}

// The nearest ancestor (from the parent up) whose system events are enabled.
ElementOffset event_row(svgml* view, ElementOffset at) {
  for (ElementOffset up = parent_of(view, at); up != no_element; up = parent_of(view, up)) {
    if (accepts_system_events(view, up) == kw_all) return up;
  }
  return no_element;
}

// The indicator's width becomes its text's width with the text's x as a margin on both sides;
// its x follows the previous cell of its row.
void fit_and_place(svgml* view, ElementOffset indicator) {
  const ElementOffset text = find_element(view, indicator, 0, kplix_find_unnamed_only, type_text,
                                          "text");
  if (uint8_t* t = record_of(view, text)) {
    int32_t width = static_cast<int16_t>(load_u16(t + at_text_fit_width));
    // The stored fit width is used when there is one; the text is measured with its inherited font
    // settings otherwise.
    if (width == text_fit_unset) {
      const std::string s = text_of(view, text);
      const char* family = get_font_family(view, text);
      width = glue_text_width(static_cast<PlixGraphics*>(view->context->graphics),
                              family != nullptr ? family : "",
                              static_cast<uint16_t>(get_font_size(view, text)),
                              static_cast<uint32_t>(get_font_flags(view, text)),
                              get_letter_spacing(view, text), static_cast<int32_t>(s.size()),
                              s.c_str(), nullptr);
    }
    t = record_of(view, text);
    const uint32_t x = load_u32(t + at_text_x);
    // A text 50 pixels wide with x at 4 makes the indicator 50 + 2 * 4 = 58 wide. An unset x means
    // no margin.
    const int32_t margin = x == unset_word ? 0 : length_pixels(x);
    store_u32(record_of(view, indicator) + at_width, pixels(width + 2 * margin));
  }
  uint32_t x = 0;
  // On a nonzero status the indicator keeps the x it has.
  if (row_position_after_previous(view, indicator, &x) == 0) {
    store_u32(record_of(view, indicator) + at_x, x);
  }
}

// The raw words of position and size, compared before and after an event to find out whether the
// layout has changed.
struct Box {
  uint32_t x, y, w, h;
  bool operator==(const Box&) const = default;
};
Box box_of(const uint8_t* r) {
  return {load_u32(r + at_x), load_u32(r + at_y), load_u32(r + at_width), load_u32(r + at_height)};
}

int indicator_body(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                   uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                   void* data) {
  uint8_t* r = record_of(view, target);
  if (!indicator_kind(r)) return glue_error(kplix_invalid);
  const Box before = box_of(r);
  const auto to_default = [&] {
    return default_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  };
  const auto press = [&] {
    return push_button_event(view, source, target, time_low, time_high, code, length, argument,
                             data);
  };
  if (code == ev_load || code == ev_reload) {
    if (load_u32(r + at_x) == unset_word) store_u32(r + at_x, pixels(0));
    if (load_u32(r + at_y) == unset_word) store_u32(r + at_y, pixels(0));
    // The unset coordinates are made 0 first, so that a cell that follows no other still has a
    // position.
    fit_and_place(view, target);
  } else if (code == ev_keypress) {
    int32_t key = static_cast<int32_t>(length);
    if (key == key_enter || key == key_select) return press();
    if (data != nullptr && (key == key_right || key == key_left)) {
      // Rewrites the caller's key word, so the default behaviour below sees tab or backtab.
      // Without a word the key stays as it is.
      key = key == key_right ? key_tab : key_backtab;
      *static_cast<int32_t*>(data) = key;
    }
  } else if (code == ev_click || code == ev_activate) {
    return press();
  } else if (code == ev_mousemove || code == ev_mouseover) {
    const ElementOffset focused = view->mem->input_state[0];
    // Hovering takes over the focus when another element of the same row has it already, so
    // pointing at an indicator does not pull the focus from elsewhere. Two elements without such a
    // row compare as equal.
    if (focused != target && record_of(view, focused) != nullptr &&
        event_row(view, focused) == event_row(view, target)) {
      static_cast<void>(set_focus_element(view, target, 1, 0, static_cast<int32_t>(unset),
                                          static_cast<int32_t>(unset), word(unset)));
    }
  } else if (code == ev_focusin) {
    ElementOffset link = find_element(view, target, 0, kplix_find_unnamed_only, 0, "link");
    // Looks for an a element named "link" first and falls back to "href" when that is missing or
    // of another kind.
    if (record_of(view, link) == nullptr || kind_of(record_of(view, link)) != kind_a) {
      link = find_element(view, target, 0, kplix_find_unnamed_only, 0, "href");
    }
    const uint8_t* a = record_of(view, link);
    if (a != nullptr && kind_of(a) == kind_a && a[at_link_target] != 0x80) {
      int32_t x = 0, y = 0, w = 0, h = 0;
      static_cast<void>(element_bounds(view, target, &x, &y, &w, &h));
      // Opens the link with its corner at the indicator's lower left edge. forward_overlay_input
      // becomes the handler of the opened view, so its keys and activations find their way back to
      // this one.
      static_cast<void>(follow_link(view, link, ev_focusin, x, y + h, nullptr,
                                    reinterpret_cast<PlixViewFunction>(forward_overlay_input),
                                    0));
    }
  } else if (code == ev_focusout) {
    svgml* above = view->up;
    // Losing the focus closes the view opened above; one that is already closing is not asked
    // again.
    if (above != nullptr && (above->state & view_closing) == 0) {
      static_cast<void>(request_unload_view(above, 0));
    }
  } else if (code == ev_settext || code == ev_gettext) {
    // The default behaviour runs first so that the new text is in place when it is measured. That
    // is why these two codes return 0 further down instead of running it a second time.
    const int status = to_default();
    fit_and_place(view, target);
    if (status != 0) return status;
  }
  r = record_of(view, target);
  // A changed position or size drops the cached drawing and posts a reload to the system, so that
  // the rest of the layout can follow.
  if (r != nullptr && !(box_of(r) == before)) {
    static_cast<void>(invalidate_render_caches(view, target));
    static_cast<void>(post_event(view, target, system_endpoint, time_low, time_high, ev_reload,
                                 unset, unset, word(unset)));
  }
  if (code == ev_settext || code == ev_gettext) return 0;
  return to_default();
}

}  // namespace

int clock_indicator_event(svgml* view, ElementOffset source, ElementOffset target,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data) {
  // Lifecycle events with data 1 bypass the indicator's own handling; text and timer are set up on
  // the later load.
  if ((code == ev_load || code == ev_unload || code == ev_reload) && data == word(1)) {
    return default_widget_event(view, source, target, time_low, time_high, code, length,
                                argument, data);
  }
  if (code == ev_timer || code == ev_load) {
    if (!indicator_kind(record_of(view, target))) return glue_error(kplix_invalid);
    const int64_t now = now_seconds();
    const std::tm local = local_time(now);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", local.tm_hour, local.tm_min);
    // Goes through indicator_body rather than straight to the default behaviour, so that the width
    // is fitted to the new text.
    static_cast<void>(indicator_body(view, target, target, time_low, time_high, ev_settext,
                                     static_cast<intptr_t>(std::strlen(text)), unset, text));
    // Runs to the next full minute: at 20 s past, the delay is 40000 ms. The timer event comes
    // back here and arms the next one.
    static_cast<void>(set_element_timer(view, target, 60000 - 1000 * int64_t{local.tm_sec},
                                        nullptr));
    static_cast<void>(glue_invalidate(view->context));
  }
  // The load or timer event itself still takes the normal path after the text has been set.
  return indicator_body(view, source, target, time_low, time_high, code, length, argument,
                        data);
}

namespace zv::plix {

// timer_widget_event is built on clock_widget_event and adds starting and stopping to it, while
// the clock indicator is separate and shares no state with them.
void add_clock_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "clock-widget", clock_widget_event);
  set_builtin_handler(table, "timer-widget", timer_widget_event);
  set_builtin_handler(table, "clock-indicator", clock_indicator_event);
}

}  // namespace zv::plix
