#include "plix/viewload/view_runtime.h"

namespace zv::plix {
namespace {

ViewRuntimeHooks s_hooks{};

uint32_t low_word(int64_t time) { return static_cast<uint32_t>(static_cast<uint64_t>(time)); }
uint32_t high_word(int64_t time) {
  return static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32);
}

}  // namespace

void set_view_runtime_hooks(const ViewRuntimeHooks& hooks) { s_hooks = hooks; }

const ViewRuntimeHooks& view_runtime_hooks() { return s_hooks; }

int runtime_send_event(svgml* view, ElementOffset source, ElementOffset target, int64_t time,
                       int32_t code, int32_t length, int32_t argument, void* data) {
  if (s_hooks.send_event == nullptr) return 0;
  return s_hooks.send_event(view, source, target, low_word(time), high_word(time), code, length,
                            argument, data);
}

int runtime_post_event(svgml* view, ElementOffset source, ElementOffset target, int64_t time,
                       int32_t code, int32_t length, int32_t argument, void* data) {
  if (s_hooks.post_event == nullptr) return 0;
  return s_hooks.post_event(view, source, target, low_word(time), high_word(time), code, length,
                            argument, data);
}

int runtime_view_input(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, int32_t length,
                       int32_t argument, void* data) {
  if (s_hooks.view_input == nullptr) return 0;
  return s_hooks.view_input(view, source, target, time_low, time_high, code, length, argument,
                            data);
}

void runtime_flush_events(PlixContext* context) {
  if (s_hooks.flush_events != nullptr) s_hooks.flush_events(context);
}

void runtime_view_changed(svgml* view) {
  if (s_hooks.view_changed != nullptr) s_hooks.view_changed(view);
}

}  // namespace zv::plix
