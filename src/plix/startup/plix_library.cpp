/*
 * Fills the hook tables of a Library so that its parts can call one another through function
 * pointers. Library::connect_parts stores the pointers and calls nothing but
 * builtin_widget_handlers, whose result goes into the dispatch table. Where a slot's arguments or
 * result differ from those of the function behind it, a small adapter stands between: it takes the
 * context out of the view, casts the display, drops a status or supplies fixed arguments. The two
 * monitor adapters share the handle kept in the context's loop record, so both depend on that
 * record being there.
 */
#include "plix/startup/plix_library.h"

#include "plix/anim/animation_engine.h"
#include "plix/assets/asset_monitor.h"
#include "plix/dispatch/event_trace.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/draw/display.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/widgets/builtin_widgets.h"
#include "plix/input/input_handling.h"
#include "plix/input/loop_input.h"
#include "plix/lib/glue_base.h"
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
  // Without a loop record there would be nowhere to keep the handle that stop_monitor needs later,
  // so nothing is started and 22 comes back.
  PlixLoop* loop = context_get_loop(context);
  if (loop == nullptr) return 22;
  loop->asset_monitor = start_asset_monitor(context);
  return 0;
}

void stop_monitor(PlixContext* context) {
  PlixLoop* loop = context_get_loop(context);
  if (loop == nullptr) return;
  stop_asset_monitor(loop->asset_monitor);
  // Cleared so that the loop record holds no handle of a stopped monitor; a second stop then
  // passes null on.
  loop->asset_monitor = nullptr;
}

// The loop clears a view's next animation time before it advances it; the engine answers the
// next one.
int advance_animations(svgml* view, int64_t time) {
  if (view == nullptr || view->mem == nullptr) return 22;
  view->mem->next_animation_time = advance_view(view, time, view->first, view->end);
  return 0;
}

// The loop's seams in the input handling's terms.
int orientate_views(svgml* view, int) {
  // The message goes to the view's whole context, stamped with the present glue time; the second
  // argument is not used.
  return view != nullptr ? send_orientate(view->context, glue_get_time(view->context)) : 22;
}

int pointer_to_view(svgml* view, ElementHandle, ElementOffset, int32_t code, int32_t x,
                    int32_t y, int32_t kind) {
  // The loop's element handle and offset are ignored: delivery begins at the view's first element.
  // The kind is a number carried in a pointer argument and widened through intptr_t to pointer
  // size, so it must not be dereferenced.
  return deliver_input(view, view->first, 0, 0x80000000u, code, x, y,
                       reinterpret_cast<void*>(static_cast<intptr_t>(kind)), 0);
}

void reset_view_input(svgml* view) { static_cast<void>(reset_input(view)); }

void cancel_context_long_press(PlixContext* context) {
  static_cast<void>(cancel_long_press(context));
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
  m_dispatch.trigger_animations = trigger_animations;
  m_dispatch.trace_event = trace_event;
  m_dispatch.builtin_handlers = builtin_widget_handlers();
  m_dispatch.deliver_input = deliver_input;
  m_dispatch.reset_input = reset_input;
  m_dispatch.cancel_long_press = cancel_long_press;

  m_loop.monitor_start = start_monitor;
  m_loop.monitor_stop = stop_monitor;
  m_loop.advance_animations = advance_animations;
  m_loop.char_down = loop_on_char_down;
  m_loop.char_up = loop_on_char_up;
  m_loop.key_down = loop_on_key_down;
  m_loop.key_up = loop_on_key_up;
  m_loop.touch = loop_on_touch;
  m_loop.touch_move = loop_on_touch_move;
  m_loop.hover = loop_on_hover;
  m_loop.orientate = orientate_views;
  m_loop.dispatch_input = pointer_to_view;
  m_loop.reset_input = reset_view_input;
  m_loop.cancel_long_press = cancel_context_long_press;
  m_loop.end_key_down = end_key_down;

  m_text.draw_text_element = draw_text_element;
  m_text.draw_text_area = draw_text_area;
  m_text.font_init = init_font_state;
  m_text.font_release = release_font_state;
  // The same two functions also serve m_text, because the text drawing and the graphics each reach
  // the font state through their own table.
  m_graphics_font.init = init_font_state;
  m_graphics_font.release = release_font_state;
}

}  // namespace zv::plix
