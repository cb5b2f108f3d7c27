/*
 * Passes on events that come from inside the element and turns enable and disable into animations
 * of its content. An event whose source lies below the element is posted to the parent and goes no
 * further here. Otherwise a setstate is first reduced to enable or disable, and other codes end
 * with 0. The handler then collects the content elements that accept the code and starts their
 * animations in store order.
 */
#include "sysapps/widgets/spinner_widget.h"

#include <vector>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/tree_queries.h"
#include "sysapps/widgets/button_records.h"

namespace zv::sysapps::spinner {
namespace {

using namespace zv::sysapps::buttons;
using zv::plix::load_u16;
using zv::plix::load_u32;

}  // namespace

int event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
          uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  const uint8_t* r = record_of(view, target);
  if (r == nullptr) return kplix_invalid;
  if (is_descendant(view, target, source)) {
    const ElementOffset up =
        target == view->first ? zv::plix::no_element : load_u32(r + zv::plix::at_parent);
    // A parent has to lie at a lower offset than its child; a root, or a parent word that does not
    // point backwards, sends the event to the application endpoint instead.
    static_cast<void>(post_event(view, source, up < target ? up : zv::plix::application_endpoint,
                                 time_low, time_high, code, length, argument, data));
    return 0;
  }
  if (code == ev_setstate) {
    code = data_value(data) == ev_enable ? ev_enable : ev_disable;
  } else if (code != ev_enable && code != ev_disable) {
    return 0;
  }
  // The walk is over before any animation begins: animations write into the store.
  std::vector<ElementOffset> takers;
  const ElementOffset end = target + load_u32(r + zv::plix::at_total);
  for (ElementOffset at = target + load_u16(r + zv::plix::at_length); at < end;) {
    const uint8_t* d = record_of(view, at);
    if (d == nullptr) return kplix_invalid;
    const uint32_t kind = kind_of(d);
    const bool skip = kind == kind_defs || kind == kind_symbol || kind == kind_mask;
    const bool takes = !skip && element_accepts_event(view, at, code);
    if (takes) takers.push_back(at);
    // Skipped and accepting elements are passed with their whole subtree, so nothing nested inside
    // a taker is triggered separately. Other elements are passed by their own record alone, which
    // leads the walk into their children.
    const uint32_t step =
        skip || takes ? load_u32(d + zv::plix::at_total) : load_u16(d + zv::plix::at_length);
    // Advancing by at least a header keeps a record with size 0 from stalling the loop.
    at += step > zv::plix::record_header_size ? step : zv::plix::record_header_size;
  }
  for (const ElementOffset at : takers) {
    static_cast<void>(trigger_animations(view, at, event_time(time_low, time_high), code, 0));
  }
  return 0;
}

}  // namespace zv::sysapps::spinner

int spinner_widget_register(PlixContext* context) {
  const int status = register_handler(context, "spinner", spinner_event);
  return status == 0 ? 0 : glue_error(status);
}

int spinner_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                  uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                  void* data) {
  return zv::sysapps::spinner::event(view, source, target, time_low, time_high, code, length,
                                     argument, data);
}
