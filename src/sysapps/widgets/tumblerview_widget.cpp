/*
 * Pads numbers on top of baseview event handling. Each event goes through baseview_event first;
 * when that succeeds and the event is a change from below the tumblerview, the changed item is
 * searched for its digits and its zeros text. The number of missing digits is worked out from the
 * limit var, which is read afresh each time, so nothing is kept between events.
 */
#include "sysapps/widgets/tumblerview_widget.h"

#include <cstring>

#include "plix/api/public_api.h"
#include "plix/baseview/baseview.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/tree_queries.h"
#include "sysapps/widgets/button_records.h"

namespace {

using namespace zv::sysapps;
using namespace zv::sysapps::buttons;

constexpr uint32_t at_var_value = 20;
// find_widget's search: the start element's named children, looking into unnamed elements;
// every descendant.
constexpr uint32_t tumbler_named_children = 2, tumbler_descendants = 4;
// The digits read of a value: enough for any limit, and a longer number needs no zeros.
constexpr int32_t tumbler_value_bytes = 9;
constexpr int32_t tumbler_min_limit = 1, tumbler_max_limit = 4;

// The number of digits to pad to, 0 for none.
int32_t tumbler_limit(svgml* view, ElementOffset tumbler) {
  const ElementOffset var = find_widget(view, tumbler, tumbler_descendants, "leading-zero-limit");
  const uint8_t* r = var != 0 ? record_of(view, var) : nullptr;
  if (r == nullptr || kind_of(r) != kind_var) return 0;
  const auto limit = static_cast<int32_t>(zv::plix::load_u32(r + at_var_value));
  // The signed cast turns a word such as 0xFFFFFFFF into -1, which falls below the minimum and so
  // gives 0 as well.
  return limit >= tumbler_min_limit && limit <= tumbler_max_limit ? limit : 0;
}

void tumbler_pad(svgml* view, ElementOffset tumbler, ElementOffset changed, uint32_t time_low,
                 uint32_t time_high) {
  // The zeros text lies below the tumblerview too, so a change it reports is passed over;
  // otherwise writing the zeros could start another round.
  if (std::strcmp(id_of(view, changed), "leading-zeroes") == 0) return;
  const int32_t limit = tumbler_limit(view, tumbler);
  if (limit == 0) return;
  // A value text set on its own reports the change itself: its item is its parent.
  ElementOffset item = changed;
  if (std::strcmp(id_of(view, changed), "value") == 0) {
    item = get_widget_parent(view, changed);
    if (item == 0) return;
  }
  const ElementOffset value = find_text_widget(view, item, tumbler_named_children, "value");
  if (value == 0) return;
  char digits[tumbler_value_bytes + 1] = {};
  int32_t length = 0;
  if (default_widget_event(view, tumbler, value, time_low, time_high, ev_gettext,
                           sizeof digits, reinterpret_cast<intptr_t>(&length), digits) != 0) {
    return;
  }
  // An empty value also returns here, so its zeros text stays as it was.
  if (length <= 0 || length >= limit) return;
  const ElementOffset zeros =
      find_text_widget(view, item, tumbler_named_children, "leading-zeroes");
  if (zeros == 0) return;
  static const char tumbler_zero_text[] = "000";
  // With limit 4 and value "7" this is 3. Length is at least 1 here, so the count cannot exceed
  // the three characters of the zero text; a higher tumbler_max_limit needs a longer text.
  const int32_t count = limit - length;
  static_cast<void>(default_widget_event(view, tumbler, zeros, time_low, time_high, ev_settext,
                                         count, unset,
                                         const_cast<char*>(tumbler_zero_text)));
}

}  // namespace

int tumblerview_widget_register(PlixContext* context) {
  const int status = register_handler(context, "tumblerview", tumblerview_event);
  return status == 0 ? 0 : glue_error(status);
}

int tumblerview_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data) {
  const int status =
      baseview_event(view, source, target, time_low, time_high, code, length, argument, data);
  if (status != 0) return status;
  // A change sent by the tumblerview itself names no item, so only changes from its descendants
  // are padded.
  if (code == ev_change && source != target && is_descendant(view, target, source)) {
    tumbler_pad(view, target, source, time_low, time_high);
  }
  return status;
}
