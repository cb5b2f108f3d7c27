/*
 * Reads element records for the clock and text widgets, breaks a time down into calendar fields,
 * and passes part texts and repaints on to the event, default widget and glue layers. Record reads
 * start from record_of and fall back to a neutral result when it gives null: the same offset, the
 * view's end or an empty string. Times travel as 64-bit seconds since 1970 and are cut to 32 bits
 * for the calendars beneath.
 */
#include "plix/widgets/time_widget_records.h"

#include <algorithm>
#include <cstring>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/input/loop_input.h"
#include "plix/lib/murvik_time.h"
#include "plix/lib/plixlib.h"
#include "plix/model/line_table.h"
#include "plix/model/numbers.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/text_values.h"

namespace zv::plix::timew {

ElementOffset subtree_end(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  return r == nullptr ? at : at + load_u32(r + at_total);
}

ElementOffset next_record(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  if (r == nullptr) return view->end;
  // A record's length counts as at least the header size, so a walk moves forward even over a
  // stored length of 0.
  return at + std::max<uint32_t>(load_u16(r + at_length), record_header_size);
}

std::string text_of(svgml* view, ElementOffset at) {
  uint8_t* r = record_of(view, at);
  const uint32_t position = r != nullptr ? text_buffer_position(r) : 0;
  if (position == 0) return {};
  // Read as signed: a stored 0xFFFF is -1 and gives an empty string instead of a read of 65535
  // bytes.
  const auto length = static_cast<int16_t>(load_u16(r + at_text_length));
  if (length <= 0) return {};
  const char* text = reinterpret_cast<const char*>(r + position);
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

uint32_t pixels(int32_t v) { return make_length(v, 0, false); }

int64_t now_seconds() { return wall_clock_seconds(); }

std::tm local_time(int64_t seconds) {
  const auto s = static_cast<uint32_t>(seconds);
  ZvGuiMurvikTm m{};
  static_cast<void>(ZvGui_MurvikTime_Localtime(&s, &m));
  // Fields not copied below, such as tm_yday and tm_isdst, stay 0.
  std::tm out{};
  out.tm_sec = m.tm_sec;
  out.tm_min = m.tm_min;
  out.tm_hour = m.tm_hour;
  out.tm_mday = m.tm_mday;
  out.tm_mon = m.tm_mon;
  out.tm_year = m.tm_year;
  out.tm_wday = m.tm_wday;
  return out;
}

std::tm utc_time(int64_t seconds) {
  std::tm out{};
  static_cast<void>(plixlib_gmtime(static_cast<int32_t>(seconds), &out));
  return out;
}

int set_part_text(svgml* view, ElementOffset source, ElementOffset part, int64_t time,
                  const std::string& text, intptr_t argument, bool by_event) {
  // The event takes a mutable pointer; it borrows the buffer of text, which the caller must keep
  // alive through the call.
  auto* data = const_cast<char*>(text.c_str());
  const auto length = static_cast<intptr_t>(text.size());
  if (by_event) {
    return send_event(view, source, part, time_low(time), time_high(time), ev_settext, length,
                      argument, data);
  }
  return default_widget_event(view, source, part, time_low(time), time_high(time), ev_settext,
                              length, argument, data);
}

void repaint_unless_culled(svgml* view, ElementOffset element) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (element_bounds(view, element, &x, &y, &w, &h) != 0) return;
  int32_t view_w = 0, view_h = 0;
  if (get_element_size(view, no_element, &view_w, &view_h) != 0) return;
  // The display shows the view's box: a clock wholly outside it has nothing to show.
  if (x >= view_w || y >= view_h || x + w <= 0 || y + h <= 0 || w <= 0 || h <= 0) return;
  static_cast<void>(glue_invalidate(view->context));
}

}  // namespace zv::plix::timew
