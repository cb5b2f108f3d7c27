// The input calls: each reaches the installed router.

#include "gui/input/input.h"

#include "base/sys/assert.h"
#include "gui/input/input_router.h"
#include "gui/wm/window_manager.h"
#include "host/sdl/touch_delivery.h"
#include "host/support/touch_kinds.h"
#include "services/buttons/button_service.h"

using zv::gui::InputRouter;

namespace {
// Buttons and touches enter through two callbacks that connect_drivers registers with the button
// and display services, and both pass straight to the router. An injected button joins at the
// router's own button handler, while an injected touch starts one stage earlier, at the SDL
// delivery. Enabling touch goes to the window manager instead. The router is looked up on every
// call, so no reference to it is kept here.
InputRouter& router() { return InputRouter::the(); }
}  // namespace

int WM_ButtonCallback(uint32_t code) { return router().button_callback(code); }

int32_t WM_TouchCallback(ZvTouchSample* sample, uint32_t large_object, uint32_t value,
                         uint32_t time_ms) {
  return router().touch_callback(sample, large_object, value, time_ms);
}

ZvStatus Zv_WM_InjectButton(uint32_t code) {
  (void)router().button_callback(code);
  // The handler's answer is dropped, so the caller gets kzv_ok whatever the router returned.
  return kzv_ok;
}

int32_t Zv_WM_InjectTouch(uint32_t kind, uint16_t x, uint16_t y, uint32_t time_ms) {
  ZvTouchSample sample{0, touch_sample_bits(kind), x, y};
  zv::sdl::deliver_touch(zv::sdl::Hooks::the(), sample, time_ms);
  return 0;
}

uint32_t Zv_WM_InjectGesture(uint32_t type) { return router().inject_gesture(type); }

ZvStatus Zv_WM_EnableTouch(bool enabled) {
  return zv::gui::WindowManager::the().enable_touch(enabled);
}

bool Zv_WM_SetWakeOnTouch(bool on) { return router().set_wake_on_touch(on); }

ZvStatus Zv_WM_SetLargeObjectDetection(bool on) {
  router().set_large_object_detection(on);
  return kzv_ok;
}

int32_t Zv_WM_SetInputNoticeQueue(int32_t queue) { return router().set_notice_queue(queue); }

// The value is filed under category and code together; reading it back takes the same pair.
ZvStatus Zv_WM_SetButtonClaim(uint8_t value, uint32_t category, uint32_t code) {
  router().set_button_claim(value, category, code);
  return kzv_ok;
}

ZvStatus Zv_WM_GetButtonClaim(uint8_t* out_value, uint32_t category, uint32_t code) {
  // Tested before the router is reached, so a null pointer fails without needing an installed
  // router.
  if (out_value == nullptr) return kzv_invalid_param;
  *out_value = router().button_claim(category, code);
  return kzv_ok;
}

ZvStatus Zv_WM_ClearButtonClaims() {
  router().clear_button_claims();
  return kzv_ok;
}

void WM_TouchCancelCurrent(uint32_t time_ms, bool also_monitor) {
  router().cancel_current(time_ms, also_monitor);
}

void WM_ResetTouch() { router().reset_touch(); }

namespace zv::gui {

void SystemInputServices::connect_drivers() {
  (void)Zv_ServiceSdl_RegisterTouchCallback(&WM_TouchCallback);
  // The touch callback is already registered by now, so a refusal here leaves that registration in
  // place.
  if (Zv_ServiceButton_RegisterHandler(&WM_ButtonCallback) != kzv_ok) {
    ZV_ASSERT_LOG(5, "Zv_ServiceButton_RegisterHandler(WM_ButtonCallback) == kzv_ok");
  }
}

}  // namespace zv::gui
