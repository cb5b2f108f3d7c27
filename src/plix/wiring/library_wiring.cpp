#include "plix/wiring/library_wiring.h"

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/draw/display.h"
#include "plix/lib/plix_context.h"
#include "plix/model/render_hooks.h"
#include "plix/render/view_renderer.h"
#include "plix/viewload/view_runtime.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix {
namespace {

void release_surface(PlixContext* context, int32_t id) {
  display_release_surface_ref(static_cast<PlixDisplay*>(context_get_display(context)), id);
}

}  // namespace

void register_library_tables() {
  RenderHooks render{};
  render.view_changed = invalidate_view;
  render.release_surface = release_surface;
  set_render_hooks(render);

  ViewRenderHooks views{};
  views.view_changed = invalidate_view;
  views.start_close = start_view_close;
  set_view_render_hooks(views);

  DispatchHooks dispatch{};
  dispatch.request_unload_view = request_unload_view;
  set_dispatch_hooks(dispatch);
}

}  // namespace zv::plix
