#include "plix/startup/plix_library.h"

#include "plix/assets/asset_monitor.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/draw/display.h"
#include "plix/geometry/element_geometry.h"
#include "plix/lib/plix_context.h"
#include "plix/render/view_renderer.h"
#include "plix/i18n/i18n_text.h"
#include "plix/textdraw/text_areas.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix {
namespace {

void release_surface(PlixContext* context, int32_t id) {
  display_release_surface_ref(static_cast<PlixDisplay*>(context_get_display(context)), id);
}

// The monitor lives in the context's loop record while the loop runs; it posts into the
// context, so the loop's exit stops and joins it before anything is freed.
int start_monitor(PlixContext* context) {
  PlixLoop* loop = context_get_loop(context);
  if (loop == nullptr) return 22;
  loop->asset_monitor = start_asset_monitor(context);
  return 0;
}

void stop_monitor(PlixContext* context) {
  PlixLoop* loop = context_get_loop(context);
  if (loop == nullptr) return;
  stop_asset_monitor(loop->asset_monitor);
  loop->asset_monitor = nullptr;
}

int32_t localize(svgml* view, int32_t length, int32_t capacity, char* buffer) {
  return glue_i18n_text(view != nullptr ? view->context : nullptr, length, capacity, buffer);
}

int32_t localized_length(svgml* view, int32_t length, const char* text) {
  return glue_i18n_max_length(view != nullptr ? view->context : nullptr, length, text);
}

}  // namespace

void Library::connect_parts() {
  m_model_render.view_changed = invalidate_view;
  m_model_render.release_surface = release_surface;
  m_model_render.font_family_selectable = font_family_known;
  m_model_render.localize = localize;
  m_model_render.localized_length = localized_length;

  m_view_render.view_changed = invalidate_view;
  m_view_render.start_close = start_view_close;
  m_view_render.element_bounds = element_bounds;

  m_dispatch.request_unload_view = request_unload_view;

  m_loop.monitor_start = start_monitor;
  m_loop.monitor_stop = stop_monitor;

  m_text.draw_text_element = draw_text_element;
  m_text.draw_text_area = draw_text_area;
  m_text.font_init = init_font_state;
  m_text.font_release = release_font_state;
  m_graphics_font.init = init_font_state;
  m_graphics_font.release = release_font_state;
}

}  // namespace zv::plix
