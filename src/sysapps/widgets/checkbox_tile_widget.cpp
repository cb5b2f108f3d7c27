/*
 * Handles a tile's events in two stages: the children are told first, through
 * widget_container_event(), and then check_button_event() acts on the tile itself. Value, state
 * and click events are translated into select, unselect, enable or disable for the children, while
 * the check-button stage still gets the original code. Events that come up from a descendant take
 * a separate path that can resize the tile and never reaches the check-button stage.
 */
#include "sysapps/widgets/checkbox_tile_widget.h"

#include "plix/api/public_api.h"
#include "plix/geometry/element_geometry.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/tree_queries.h"
#include "plix/widgets/buttons.h"
#include "plix/widgets/layout_widgets.h"
#include "sysapps/widgets/button_records.h"

// A namespace of its own: the widget files compile together in one batch.
namespace zv::sysapps::checkbox_tile {
namespace {

using namespace zv::sysapps::buttons;

constexpr const char* checkbox_tile_type = "checkbox-tile";
// A child 60 high gives a tile of 96; one 40 high would give 76 and is raised to 88.
constexpr int32_t checkbox_tile_padding = 36, checkbox_tile_min_height = 88;
// Select and unselect at load: shown at once, without sound.
constexpr intptr_t checkbox_tile_load_flags = 3;

// The tile grows to fit the child that changed size, when it sits in a layout at all.
void fit_tile_to(svgml* view, ElementOffset tile, ElementOffset child) {
  if (get_widget_parent(view, tile) == 0) return;
  int32_t width = 0;
  int32_t height = 0;
  // A child whose size cannot be read leaves the tile's height as it was.
  if (get_widget_size(view, child, &width, &height) != 0) return;
  const int32_t grown = height + checkbox_tile_padding;
  uint8_t* r = record_of(view, tile);
  if (r == nullptr) return;
  // Writes nothing when the tile has no height attribute.
  set_word(r, "height",
           zv::plix::make_length(grown < checkbox_tile_min_height ? checkbox_tile_min_height
                                                                   : grown,
                                 0, false));
  static_cast<void>(invalidate_render_caches(view, tile));
}

}  // namespace
}  // namespace zv::sysapps::checkbox_tile


int checkbox_tile_widget_register(PlixContext* context) {
  using namespace zv::sysapps;
  using namespace zv::sysapps::checkbox_tile;
  const int status = register_handler(context, checkbox_tile_type, checkbox_tile_event);
  return status == 0 ? 0 : glue_error(status);
}

int checkbox_tile_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                        uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                        void* data) {
  using namespace zv::sysapps;
  using namespace zv::sysapps::checkbox_tile;
  if (code == ev_mousemove) return 0;
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  const auto to_children = [&](int32_t event, intptr_t len, intptr_t arg, void* d) {
    static_cast<void>(
        widget_container_event(view, source, target, time_low, time_high, event, len, arg, d));
  };
  // Returning here keeps an event from a child from changing the tile's checked state.
  if (source != target && is_descendant(view, target, source)) {
    if (code == ev_setsize) fit_tile_to(view, target, source);
    if ((code >= 17 && code <= 41) || (code >= ev_setposition && code <= ev_setstate)) {
      to_children(code, length, argument, data);
    }
    return 0;
  }
  // The checked state before the check-button behaviour changes it.
  const uint32_t value = word_of(record_of(view, target), "value");
  if (code == ev_setstate) {
    to_children(data_value(data) == ev_enable ? ev_enable : ev_disable, length, argument, data);
  } else if (code == ev_setvalue) {
    const int32_t state = data_value(data);
    // An unset value differs from both 0 and 1, so the first setvalue reaches the children either
    // way.
    if (static_cast<uint32_t>(state) != value) {
      to_children(state != 0 ? ev_select : ev_unselect, length, argument, data);
    }
  } else if (code == ev_click) {
    // The replaced length and argument also go to check_button_event() below.
    length = unset;
    argument = 0;
    // Only the lowest bit counts: 0 and the unset word 0x80000000 select, 1 unselects.
    to_children((value & 1) == 0 ? ev_select : ev_unselect, length, argument, data);
  } else if (code != 0) {
    to_children(code, length, argument, data);
    // The children get the load event itself first, then the state they start in; a tile without a
    // value sends no state.
    if (load_pass(code, data, 1) && value != unset_word) {
      to_children(value != 0 ? ev_select : ev_unselect, length, checkbox_tile_load_flags, data);
    }
  }
  return check_button_event(view, source, target, time_low, time_high, code, length, argument,
                            data);
}
