// The simulator's neighbours of a GUI app, and the widget library's view of the app record.

#include "gui/app/app_record_hooks.h"
#include "gui/app/gui_app.h"
#include "appmgr/devbridge/debug_command.h"
#include "gui/wm/wm.h"
#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "host/system/app_heap.h"
#include "services/settings/settings_mgr.h"

namespace zv::gui {

namespace {

constexpr uint32_t settings_provider_system = 1;
constexpr uint32_t default_heap = 0xFFFFFFFFu;

// The library holds the app as an untyped pointer, so these hooks work only when it points at the
// start of a ZvGuiAppContext.
const ZvGuiAppContext* record(const void* app) { return static_cast<const ZvGuiAppContext*>(app); }

uint32_t app_locale(const void* app) { return record(app)->uifwk.locale; }

// Hands out an address inside the record, not a copy: what the library writes there is the app's
// own state and lives as long as the record.
PlixGlueState* app_glue_state(void* app) { return &static_cast<ZvGuiAppContext*>(app)->uifwk.glue; }

uint32_t app_window(const void* app) {
  // The record keeps the handle signed while the library takes it unsigned. Zero and negative
  // handles both become 0 here; a plain cast would turn -1 into 4,294,967,295.
  const int32_t window = record(app)->uifwk.window;
  return window > 0 ? static_cast<uint32_t>(window) : 0;
}

int32_t app_queue(const void* app) { return record(app)->queue; }

ZvGuiMurvikCtx* app_ui_framework(void* app) {
  return &static_cast<ZvGuiAppContext*>(app)->uifwk.murvik;
}

int32_t window_invalidate(uint32_t window, const plix::WindowRect* rect, uint32_t delay_ms) {
  // A null rectangle is passed on as null, since there is nothing to copy into the window
  // manager's own rectangle type.
  if (rect == nullptr) return Zv_WM_InvalidateWindow(static_cast<int32_t>(window), nullptr, delay_ms);
  const ZvWmRect area{rect->x, rect->y, rect->w, rect->h};
  return Zv_WM_InvalidateWindow(static_cast<int32_t>(window), &area, delay_ms);
}

int32_t window_rect(uint32_t window, plix::WindowRect* out) {
  ZvWmRect rect{};
  const ZvStatus status = Zv_WM_GetWindowRect(static_cast<int32_t>(window), &rect);
  // out is written only on success, so after a failure the caller's rectangle keeps its old
  // contents and the status tells why.
  if (status == kzv_ok) *out = plix::WindowRect{rect.x, rect.y, rect.w, rect.h};
  return status;
}

int32_t display_invalidate() {
  return Zv_WM_InvalidateWindow(Zv_WM_GetDesktopWindow(), nullptr, 0);
}

}  // namespace

void fill_app_record_hooks(plix::Hooks& hooks) {
  hooks.app_locale = &app_locale;
  hooks.app_glue_state = &app_glue_state;
  hooks.app_window = &app_window;
  hooks.app_queue = &app_queue;
  hooks.app_ui_framework = &app_ui_framework;
  hooks.window_invalidate = &window_invalidate;
  hooks.window_rect = &window_rect;
  hooks.display_invalidate = &display_invalidate;
}

ZvStatus SystemAppServices::register_key_client(int32_t queue) {
  return Zv_ServiceKey_RegisterClient(queue);
}

ZvStatus SystemAppServices::unregister_key_client(int32_t queue) {
  return Zv_ServiceKey_UnregisterClient(queue);
}

int32_t SystemAppServices::open_settings(int32_t queue) {
  return ZvSettingsMgr_Open(settings_provider_system, queue);
}

void SystemAppServices::close_settings(int32_t handle) { (void)ZvSettingsMgr_Close(handle); }

void SystemAppServices::gl_acquire() { Zv_ServiceSdl_GlAcquire(); }

void SystemAppServices::gl_release() { Zv_ServiceSdl_GlRelease(); }

void* SystemAppServices::heap_alloc(uint32_t* out_size) {
  void* heap = nullptr;
  // A failed allocation becomes a null block and its status is dropped, so callers have to test
  // the pointer and not out_size.
  if (Zv_AppHeap_Allocate(default_heap, &heap, out_size) != kzv_ok) return nullptr;
  return heap;
}

void SystemAppServices::heap_free(void* heap) { Zv_AppHeap_Free(heap); }

// There is no test console yet, so the tools never stored an element for a debug command.
ZvStatus SystemAppServices::debug_element_arg(const void*, uint32_t, char*, uint32_t) {
  // Nothing is written to the output buffer, so callers must look at the status before reading it.
  return kzv_index_out_of_range;
}

ZvStatus SystemAppServices::debug_result(const void* result, size_t size) {
  return Zvpubdnt_App_DebugCommandResult(result, size);
}

}  // namespace zv::gui
