/*
 * Gives the JavaScript framework one registration function for each product widget type and two
 * tables of operations, for tile lists and combo buttons. No context or view is touched here,
 * since only the addresses of functions and tables are handed over. Both tables are constants with
 * static storage, so those addresses stay valid after register_js_widgets() returns.
 */
#include "sysapps/startup/sysapps_startup.h"

#include "js/document/product_widgets.h"
#include "js/runner/widget_types.h"
#include "sysapps/widgets/checkbox_tile_widget.h"
#include "sysapps/widgets/combo_button_widget.h"
#include "sysapps/widgets/cycleview_widget.h"
#include "sysapps/widgets/marquee_text_widget.h"
#include "sysapps/widgets/scroll_indicator_widget.h"
#include "sysapps/widgets/spinner_widget.h"
#include "sysapps/widgets/square_button_toggle_widget.h"
#include "sysapps/widgets/tap_button_widget.h"
#include "sysapps/widgets/tile_list_widget.h"
#include "sysapps/widgets/tumblerview_widget.h"

namespace zv::sysapps {
namespace {

// Filled by position: show and hide first, enable and disable second, which has to match the
// member order of ZvJsComboButtonOps.
constexpr ZvJsComboButtonOps combo_button_ops{&combo_button_show_hide,
                                              &combo_button_enable_disable};

// Named initialisers must follow the order in which ZvJsTileListOps declares its members.
const ZvJsTileListOps tile_list_ops = {
    .get_length = tile_list_get_length,
    .get_visible_range = tile_list_get_visible_range,
    .redraw = tile_list_redraw,
    .insert_item = tile_list_insert_item,
    .remove_item = tile_list_remove_item,
    .scroll_to_item = tile_list_scroll_to_item,
    .show_item = tile_list_show_item,
    .hide_item = tile_list_hide_item,
    .get_pool_tile = tile_list_get_pool_tile,
    .get_list_of_element = tile_list_get_list_of_element,
    .get_first_item = tile_list_get_first_item,
    .get_next_item = tile_list_get_next_item,
    .set_virtual_length = tile_list_set_virtual_length,
    .supply_tile = tile_list_supply_tile,
};

}  // namespace

void register_js_widgets() {
  // The types every app's context gets (the framework registers them in its own order).
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_marquee_text, &marquee_text_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tile_list, &tile_list_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_checkbox_tile, &checkbox_tile_widget_register);
  // This one function registers two types, the combo button and its cog-tracking indicator; the
  // scroll indicator further down has an entry of its own.
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_combo_button, &combo_button_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_square_button_toggle,
                                 &square_button_toggle_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tap_button, &tap_button_widget_register);
  // The cycleview recognises its children by the type name of this item widget, so a context needs
  // both registrations.
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_cycleview_item, &cycleview_item_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_cycleview, &cycleview_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_scroll_indicator,
                                 &scroll_indicator_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_spinner, &spinner_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tumblerview, &tumblerview_widget_register);
  // What the framework's element classes call.
  Zv_JsAPI_SetTileListOps(&tile_list_ops);
  Zv_JsAPI_SetComboButtonOps(&combo_button_ops);
}

}  // namespace zv::sysapps
