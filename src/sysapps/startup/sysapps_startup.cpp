#include "sysapps/startup/sysapps_startup.h"

#include "js/document/product_widgets.h"
#include "js/runner/widget_types.h"
#include "sysapps/widgets/combo_button_widget.h"
#include "sysapps/widgets/square_button_toggle_widget.h"
#include "sysapps/widgets/tap_button_widget.h"

namespace zv::sysapps {
namespace {

constexpr ZvJsComboButtonOps combo_button_ops{&combo_button_show_hide,
                                              &combo_button_enable_disable};

}  // namespace

void register_js_widgets() {
  // Each product widget type joins here as it is built; a type left out keeps its views'
  // elements plain (see widget_types.h).
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_combo_button, &combo_button_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_square_button_toggle,
                                 &square_button_toggle_widget_register);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tap_button, &tap_button_widget_register);
  Zv_JsAPI_SetComboButtonOps(&combo_button_ops);
}

}  // namespace zv::sysapps
