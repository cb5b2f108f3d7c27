/*
 * Fills the hook tables through which the model, view loading, dispatch and the loop call the
 * renderer, the view stack and the asset monitor, and installs them in one pass. Changes to a view
 * then reach invalidate_view, and the loop starts and stops the monitor through its seams.
 */
#include "plix/wiring/library_wiring.h"

#include "plix/assets/asset_monitor.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/draw/display.h"
#include "plix/lib/plix_context.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/render_hooks.h"
#include "plix/render/view_renderer.h"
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
  // Without a loop record there is nowhere to keep the monitor, so none is started.
  if (loop == nullptr) return 22;
  loop->asset_monitor = start_asset_monitor(context);
  return 0;
}

void stop_monitor(PlixContext* context) {
  PlixLoop* loop = context_get_loop(context);
  if (loop == nullptr) return;
  // The stop comes first because it needs the pointer that the next line clears.
  stop_asset_monitor(loop->asset_monitor);
  loop->asset_monitor = nullptr;
}

}  // namespace

void register_library_tables() {
  RenderHooks render{};
  render.view_changed = invalidate_view;
  render.release_surface = release_surface;
  render.font_family_selectable = font_family_known;
  set_render_hooks(render);

  ViewRenderHooks views{};
  views.view_changed = invalidate_view;
  views.start_close = start_view_close;
  set_view_render_hooks(views);

  DispatchHooks dispatch{};
  dispatch.request_unload_view = request_unload_view;
  set_dispatch_hooks(dispatch);

  // Starts from the seams already set, so that the entries other than the two monitor ones survive
  // the write back.
  LoopSeams loop = loop_seams();
  loop.monitor_start = start_monitor;
  loop.monitor_stop = stop_monitor;
  set_loop_seams(loop);
  register_text_seams();
}

}  // namespace zv::plix
