#include "plix/wiring/library_wiring.h"

#include "plix/anim/animation_engine.h"
#include "plix/assets/asset_monitor.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_trace.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/draw/display.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/input/input_handling.h"
#include "plix/input/loop_input.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/render_hooks.h"
#include "plix/render/view_renderer.h"
#include "plix/text/i18n_text.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/viewload/view_runtime.h"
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

// The loop clears a view's next animation time before it advances it; the engine answers the
// next one.
int advance_animations(svgml* view, int64_t time) {
  if (view == nullptr || view->mem == nullptr) return 22;
  view->mem->next_animation_time = advance_view(view, time, view->first, view->end);
  return 0;
}

// The loop's seams in the input handling's terms.
int orientate_views(svgml* view, int) {
  return view != nullptr ? send_orientate(view->context, glue_get_time(view->context)) : 22;
}

int pointer_to_view(svgml* view, ElementHandle, ElementOffset, int32_t code, int32_t x,
                    int32_t y, int32_t kind) {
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

void register_library_tables() {
  RenderHooks render{};
  render.view_changed = invalidate_view;
  render.release_surface = release_surface;
  render.font_family_selectable = font_family_known;
  render.localize = localize;
  render.localized_length = localized_length;
  set_render_hooks(render);

  ViewRenderHooks views{};
  views.view_changed = invalidate_view;
  views.start_close = start_view_close;
  views.element_bounds = element_bounds;
  set_view_render_hooks(views);

  DispatchHooks dispatch{};
  dispatch.request_unload_view = request_unload_view;
  dispatch.trigger_animations = trigger_animations;
  dispatch.trace_event = trace_event;
  dispatch.builtin_handlers = builtin_widget_handlers();
  dispatch.deliver_input = deliver_input;
  dispatch.reset_input = reset_input;
  dispatch.cancel_long_press = cancel_long_press;
  set_dispatch_hooks(dispatch);

  LoopSeams loop = loop_seams();
  loop.monitor_start = start_monitor;
  loop.monitor_stop = stop_monitor;
  loop.advance_animations = advance_animations;
  loop.char_down = loop_on_char_down;
  loop.char_up = loop_on_char_up;
  loop.key_down = loop_on_key_down;
  loop.key_up = loop_on_key_up;
  loop.touch = loop_on_touch;
  loop.touch_move = loop_on_touch_move;
  loop.hover = loop_on_hover;
  loop.orientate = orientate_views;
  loop.dispatch_input = pointer_to_view;
  loop.reset_input = reset_view_input;
  loop.cancel_long_press = cancel_context_long_press;
  loop.end_key_down = end_key_down;
  set_loop_seams(loop);
  register_text_seams();
}

}  // namespace zv::plix
