#include "plix/viewload/view_runtime.h"

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/event_trace.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"

namespace zv::plix {
namespace {

constinit const ViewRenderHooks s_none{};

PlixLoop* loop_of_live_context(PlixContext* context) {
  if (context == nullptr || context->magic != kplix_context_magic) return nullptr;
  return context->loop;
}

}  // namespace

void set_view_render_hooks(const ViewRenderHooks& hooks) { ViewRenderHooks::the() = hooks; }

const ViewRenderHooks& view_render_hooks() {
  const ViewRenderHooks* installed = ViewRenderHooks::installed();
  return installed != nullptr ? *installed : s_none;
}

int view_input_event(svgml* view, uint32_t time_low, uint32_t time_high, int32_t code,
                     int32_t length, int32_t argument, void* data) {
  const auto deliver = dispatch_hooks().deliver_input;
  if (deliver == nullptr) return 0;
  return deliver(view, view->first, time_low, time_high, code, length, argument, data, 0);
}

void flush_posted_events(PlixContext* context) {
  if (PlixLoop* loop = loop_of_live_context(context)) static_cast<void>(flush_event_queue(loop));
}

void note_view_changed(svgml* view) {
  const ViewRenderHooks& hooks = view_render_hooks();
  if (hooks.view_changed != nullptr) hooks.view_changed(view);
}

void cancel_view_callbacks(svgml* view) {
  PlixLoop* loop = loop_of_live_context(view->context);
  if (loop == nullptr) return;
  // A slot whose glue timer is still pending stays armed: it is freed when that timer fires,
  // so a later slot never takes over a wake-up that is not its own.
  for (PlixElementTimer& timer : loop->element_timers) {
    if (timer.view == view) timer.view = nullptr;
  }
  // Capture reads the slot at the cursor: the removal keeps the slots in use together.
  static_cast<void>(cancel_view_frame_callbacks(view));
}

int trigger_view_animations(svgml* view, ElementOffset element, int64_t time, int32_t code,
                            uint32_t flags) {
  const auto trigger = dispatch_hooks().trigger_animations;
  return trigger != nullptr ? trigger(view, element, time, code, flags) : 0;
}

}  // namespace zv::plix
