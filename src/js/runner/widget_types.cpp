// The widget types of JavaScript apps (see widget_types.h).

#include "js/runner/widget_types.h"

#include <array>
#include <atomic>

#include "plix/widgets/text_widgets.h"

namespace {

// Written at start-up, read by every app's thread. Null entries are zero-initialised.
std::array<std::atomic<ZvJsWidgetRegistration>, kzv_js_widget_type_count> s_registrations{};

// The library's own, where no other is set.
ZvJsWidgetRegistration effective(ZvJsWidgetType type) {
  const ZvJsWidgetRegistration set = s_registrations[type].load();
  if (set == nullptr && type == kzv_js_widget_mixed_text) return &register_mixed_text_widget;
  return set;
}

}  // namespace

void Zv_JsApp_SetWidgetRegistration(ZvJsWidgetType type, ZvJsWidgetRegistration registration) {
  if (type >= kzv_js_widget_type_count) return;
  s_registrations[type].store(registration);
}

ZvJsWidgetRegistration Zv_JsApp_GetWidgetRegistration(ZvJsWidgetType type) {
  return type < kzv_js_widget_type_count ? effective(type) : nullptr;
}

uint32_t Zv_JsApp_RegisterWidgetTypes(ZvGuiAppContext* app) {
  if (app == nullptr) return 0;
  uint32_t registered = 0;
  for (uint32_t type = 0; type < kzv_js_widget_type_count; ++type) {
    const ZvJsWidgetRegistration registration = effective(static_cast<ZvJsWidgetType>(type));
    if (registration == nullptr) continue;
    if (Zv_Gui_RegisterWidgetEventHandler(app, registration) == kzv_ok) ++registered;
  }
  return registered;
}
