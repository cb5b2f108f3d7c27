#pragma once
// The widget types that every JavaScript app's widget-library context gets, registered in this
// order when the app's engine starts. "mixed-text" is the widget library's own; the others
// are the system apps' product widgets, whose registrations the system apps hand in at
// start-up (before any app runs) through Zv_JsApp_SetWidgetRegistration. A type without a
// registration is left out, and views that use it do not bind its behaviour.

#include <cstdint>

#include "gui/app/gui_app.h"

enum ZvJsWidgetType : uint32_t {
  kzv_js_widget_marquee_text = 0,   // "marquee-text-widget"
  kzv_js_widget_tile_list,          // "tile-list" and its item, header, footer and pool
  kzv_js_widget_checkbox_tile,      // "checkbox-tile"
  kzv_js_widget_combo_button,       // "combo-button", "scroll-indicator-cog-tracking"
  kzv_js_widget_square_button_toggle,
  kzv_js_widget_tap_button,
  kzv_js_widget_mixed_text,
  kzv_js_widget_cycleview_item,
  kzv_js_widget_cycleview,
  kzv_js_widget_scroll_indicator,
  kzv_js_widget_spinner,
  kzv_js_widget_tumblerview,
  kzv_js_widget_type_count,
};

// A registration: the widget-library context -> 0 or the library's status.
using ZvJsWidgetRegistration = int (*)(PlixContext* ui);

// Sets (or with null clears) the registration of a type; "mixed-text" keeps the library's own
// unless another is given. An unknown type is ignored.
void Zv_JsApp_SetWidgetRegistration(ZvJsWidgetType type, ZvJsWidgetRegistration registration);
// The registration a type has now (null when none).
ZvJsWidgetRegistration Zv_JsApp_GetWidgetRegistration(ZvJsWidgetType type);
// Runs every registration there is on the app's context, in the order above; a failure is
// reported by the app framework and the others still run. The number registered.
uint32_t Zv_JsApp_RegisterWidgetTypes(ZvGuiAppContext* app);
