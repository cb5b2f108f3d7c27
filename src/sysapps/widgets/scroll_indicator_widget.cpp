// The page-dot scroll indicator. The scroll record is read with memcpy: the sender's record
// need not be aligned.

#include "sysapps/widgets/scroll_indicator_widget.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "plix/dispatch/inherited_state.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/tree_queries.h"
#include "sysapps/widgets/button_records.h"

namespace zv::sysapps::page_dots {
namespace {

using namespace zv::sysapps::buttons;
using zv::plix::load_u16;
using zv::plix::load_u32;

// Shows the scroll position as a row of dots, one for each page, with a highlight that glides over
// them. A setvalue carries position, view length and content length, from which event derives the
// page count. layout_dots runs at load and when that count changes, while place_highlight runs for
// each accepted record. Both centre their row on the widget's middle with the same widths, which
// keeps the highlight over the dots. The value attribute holds the last count and position, and
// the next setvalue compares its count with it.
constexpr const char* indicator_type = "scroll-indicator";
constexpr const char* dot_type = "pagination-dot";
constexpr const char* highlight_type = "pagination-highlight-dot";
constexpr uint32_t scroll_record_tag = 0x10010;
constexpr uint32_t after_previous = 0x20000000;

struct Scroll {
  int32_t position;
  int32_t view_length;
  int32_t content_length;
};

// The scroll record a setvalue carries (length 1: data is a pointer, not a number).
bool read_scroll(intptr_t length, const void* data, Scroll* out) {
  // The checks on length and pointer come first, because 16 bytes are read from data before the
  // tag can be tested.
  if (length != 1 || data == nullptr || data == kplix_data_unset) return false;
  uint32_t words[4];
  std::memcpy(words, data, sizeof words);
  if (words[0] != scroll_record_tag) return false;
  *out = {static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]),
          static_cast<int32_t>(words[3])};
  return true;
}

// Calls visit(offset, record) for the widget's descendants in document order; a visit that
// answers true skips the element's subtree.
template <typename Visit>
void walk(svgml* view, ElementOffset widget, Visit&& visit) {
  const uint8_t* w = record_of(view, widget);
  if (w == nullptr) return;
  const ElementOffset end = widget + load_u32(w + zv::plix::at_total);
  // The first descendant follows the widget's own record directly, and the widget's total length
  // bounds the walk.
  for (ElementOffset at = widget + load_u16(w + zv::plix::at_length); at < end;) {
    const uint8_t* r = zv::plix::checked_record(view, at);
    if (r == nullptr) return;
    // Both lengths are read before the visit, so the step does not depend on r afterwards.
    const uint32_t header = load_u16(r + zv::plix::at_length);
    const uint32_t total = load_u32(r + zv::plix::at_total);
    const bool skip = visit(at, r);
    const uint32_t step = skip ? total : header;
    // A step is at least one record header, so a record stating length 0 cannot hold the loop in
    // place.
    at += step > zv::plix::record_header_size ? step : zv::plix::record_header_size;
  }
}

bool of_type(svgml* view, const uint8_t* r, const char* name) {
  return std::strcmp(type_name(view, r), name) == 0;
}

// The element's own width in pixels, percentages resolved against its parent.
int32_t own_width(svgml* view, ElementOffset at) {
  int32_t width = 0;
  int32_t height = 0;
  if (svg_or_use(record_of(view, at))) {
    return element_size(view, at, &width, &height) == 0 ? width : 0;
  }
  const uint8_t* r = record_of(view, at);
  if (element_size(view, load_u32(r + zv::plix::at_parent), &width, &height) != 0) return 0;
  return resolve_length(word_of(record_of(view, at), "width"), width);
}

void show(svgml* view, ElementOffset at, bool shown) {
  uint8_t* r = record_of(view, at);
  const uint32_t position = position_of(r, "display");
  if (position != unset_word) r[position] = shown ? zv::plix::kw_inline : zv::plix::kw_none;
  static_cast<void>(invalidate_render_caches(view, at));
}

// Rounds to the nearest integer, halves away from zero: 7 / 2 gives 4 and -7 / 2 gives -4. The
// denominator must not be 0.
int32_t round_ratio(int64_t numerator, int64_t denominator) {
  const int64_t half = std::llabs(denominator) / 2;
  const bool negative = (numerator < 0) != (denominator < 0);
  const int64_t q = (std::llabs(numerator) + half) / std::llabs(denominator);
  return static_cast<int32_t>(negative ? -q : q);
}

}  // namespace

// Shows the first count dots, hides the rest and centres the row. With sizing 1 the dots share
// total evenly, otherwise each keeps its own width. The value attribute is not written here.
void layout_dots(svgml* view, ElementOffset widget, int32_t count, int32_t total, int32_t sizing) {
  const bool shared = sizing == 1 && count > 0;
  const int32_t dot_width = shared ? total / count : 0;
  std::vector<ElementOffset> dots;
  // The walk only collects offsets, so no record is edited while it is under way. Dots do not
  // nest: the subtree of a dot is skipped.
  walk(view, widget, [&](ElementOffset at, const uint8_t* r) {
    if (!of_type(view, r, dot_type)) return false;
    dots.push_back(at);
    return true;
  });
  int32_t sum = 0;
  for (size_t i = 0; i < dots.size(); ++i) {
    const ElementOffset dot = dots[i];
    set_word(record_of(view, dot), "x", after_previous);
    const bool shown = static_cast<int32_t>(i) < count;
    show(view, dot, shown);
    if (!shown) continue;
    if (shared) set_word(record_of(view, dot), "width", zv::plix::make_length(dot_width, 0, false));
    sum += shared ? dot_width : own_width(view, dot);
  }
  if (!dots.empty()) {
    // This must follow the loop, which gives the first dot the same x as the others. Three dots 10
    // pixels wide sum to 30, so the row starts at 50 percent minus 15 pixels.
    set_word(record_of(view, dots.front()), "x", zv::plix::make_length(-sum / 2, 50, false));
  }
}

int place_highlight(svgml* view, ElementOffset widget, int32_t count, int32_t position,
                    int32_t view_length, int32_t sizing) {
  ElementOffset highlight = zv::plix::no_element;
  // The first match in document order wins. Elements without the widget class bit are searched
  // inside; those with it are tested but not entered.
  walk(view, widget, [&](ElementOffset at, const uint8_t* r) {
    if (highlight != zv::plix::no_element) return true;
    if ((load_u32(r + zv::plix::at_type) & zv::plix::class_widget) == 0) return false;
    if (svg_or_use(r) && of_type(view, r, highlight_type)) highlight = at;
    return true;
  });
  if (highlight == zv::plix::no_element) return glue_error(kplix_invalid);
  // Without pages or a view length there is no place to show, and the divisions below would have a
  // zero divisor.
  if (view_length == 0 || count == 0) {
    show(view, highlight, false);
    return 0;
  }
  int32_t w = 0;
  if (sizing == 1) {
    // Same truncating division as in layout_dots, so highlight and dots agree: 320 over 3 pages
    // gives 106 for both.
    w = view_length / count;
    set_word(record_of(view, highlight), "width", zv::plix::make_length(w, 0, false));
  } else {
    w = own_width(view, highlight);
  }
  const int32_t page = position / view_length;
  const int32_t fraction = round_ratio(int64_t{w} * (position % view_length), view_length);
  // With 3 pages, w 10, position 480 and view length 320, page is 1 and fraction is 10 * 160 / 320
  // = 5. x is -15 + 10 + 5 = 0 from the middle, halfway between the second and third dots.
  const int32_t x = -(count * w) / 2 + w * page + fraction;
  set_word(record_of(view, highlight), "x", zv::plix::make_length(x, 50, false));
  show(view, highlight, true);
  return 0;
}

int event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
          uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  if (load_pass(code, data, 1)) {
    if (word_of(r, "mode") == unset_word) set_word(r, "mode", 0);
    // An unset value has to become 0 before its upper half is read as the page count; all dots are
    // then hidden.
    if (word_of(r, "value") == unset_word) set_word(r, "value", 0);
    const auto count = static_cast<int32_t>(word_of(r, "value") >> 16);
    layout_dots(view, target, count, 0, 0);
    // View length 0 hides the highlight until a setvalue brings real lengths.
    static_cast<void>(place_highlight(view, target, count, 0, 0, 0));
  } else if (code == ev_setvalue) {
    Scroll s{};
    if (!read_scroll(length, data, &s)) return glue_error(kplix_invalid);
    const uint32_t mode_word = word_of(r, "mode");
    const auto mode = static_cast<int32_t>(mode_word == unset_word ? 0 : mode_word);
    // Rounds up to whole pages: view length 320 with content length 700 gives 1019 / 320 = 3, and
    // content length 640 gives 2.
    int32_t count =
        s.view_length != 0
            ? static_cast<uint16_t>((s.view_length + s.content_length - 1) / s.view_length)
            : 0;
    int32_t position = s.position;
    // In mode 0 a single page needs no indicator, so count 0 hides the dots and the highlight.
    // Other modes keep the one dot.
    if (count < 2 && mode == 0) {
      count = 0;
      position = 0;
    }
    const uint32_t stored = word_of(record_of(view, target), "value");
    // Scrolling within the same number of pages moves only the highlight and leaves the dots
    // alone.
    if (stored == unset_word || static_cast<int32_t>(stored >> 16) != count) {
      layout_dots(view, target, count, s.view_length, mode);
    }
    const int status = place_highlight(view, target, count, position, s.view_length, mode);
    // Count 3 and position 480 are stored as 3 * 65536 + 480 = 197088. Only the position's low 16
    // bits fit, but the highlight was placed from the full number. The value is stored even if no
    // highlight was found.
    set_word(record_of(view, target), "value",
             static_cast<uint32_t>(count) << 16 | (static_cast<uint32_t>(position) & 0xFFFF));
    static_cast<void>(glue_invalidate(view->context));
    if (status != 0) return status;
    // The default behaviour gets code 0, so it does not take the record pointer in data for a
    // number to set.
    code = 0;
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

}  // namespace zv::sysapps::page_dots

int scroll_indicator_widget_register(PlixContext* context) {
  const int status =
      register_handler(context, zv::sysapps::page_dots::indicator_type, scroll_indicator_event);
  return status == 0 ? 0 : glue_error(status);
}

int scroll_indicator_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data) {
  return zv::sysapps::page_dots::event(view, source, target, time_low, time_high, code, length,
                                       argument, data);
}

// A count laid out through here is not stored in the value attribute, so the next setvalue still
// compares with the older one.
void prv_scroll_indicator_layout_dots(svgml* view, ElementOffset widget, int32_t count,
                                      int32_t total, int32_t sizing) {
  zv::sysapps::page_dots::layout_dots(view, widget, count, total, sizing);
}

// Moves the highlight only; unlike a setvalue, it neither updates the value attribute nor calls
// glue_invalidate.
int prv_scroll_indicator_place_highlight(svgml* view, ElementOffset widget, int32_t count,
                                         int32_t position, int32_t view_length, int32_t sizing) {
  return zv::sysapps::page_dots::place_highlight(view, widget, count, position, view_length,
                                                 sizing);
}
