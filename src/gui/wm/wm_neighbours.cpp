/*
 * Connects the window manager's display and timer interfaces to the SDL display service, the
 * simulator's control server and the vOS timers. Most calls pass straight through; frame ticks run
 * the other way, from the display into WM_FrameTick. A timer works through the id that create()
 * fills in, so create() has to come before starting or stopping it.
 */
#include "gui/wm/wm_neighbours.h"

#include "gui/wm/wm.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/sdl_display.h"
#include "host/simcontrol/sim_control.h"

namespace zv::gui {

namespace {
// A free function because the callback is registered without an object to call it on. The status
// is dropped, as a tick has no caller to report to.
void frame_tick(uint32_t flags) { (void)WM_FrameTick(flags); }
}  // namespace

void SdlWmHost::display_init() { Zv_ServiceSdl_DisplayInit(); }
bool SdlWmHost::display_present() { return Zv_ServiceSdl_IsDisplayPresent() != 0; }
void SdlWmHost::register_frame_callback() {
  (void)Zv_ServiceSdl_RegisterFrameCallback(&frame_tick);
}
void SdlWmHost::set_frame_ticks(bool enabled) {
  if (enabled) {
    Zv_ServiceSdl_EnableFrameTick(1);
  } else {
    Zv_ServiceSdl_DisableFrameTick(1);
  }
}
uint32_t SdlWmHost::draw_surface() { return Zv_ServiceSdl_GetDrawSurface(); }
uint32_t SdlWmHost::shown_surface() { return Zv_ServiceSdl_GetShownSurface(); }
// Owed rather than drawn: an app whose paint covers the whole frame keeps what it drew in the
// last one and redraws only what changed.
void SdlWmHost::clear_frame() { zv::sdl::owe_frame_clear(); }
void SdlWmHost::flip() { Zv_ServiceSdl_Flip(); }
void SdlWmHost::display_state_applied(uint32_t kind) { Zv_SimControl_OnDisplayState(kind); }

ZvStatus VosWmTimer::create(int32_t queue, uint16_t subtype) {
  return Zv_Vos_TimerCreate(&m_id, queue, subtype);
}
ZvStatus VosWmTimer::start_once(uint32_t milliseconds) {
  return Zv_Vos_TimerEnableRelNow(m_id, milliseconds);
}
ZvStatus VosWmTimer::start_periodic(uint32_t period_code) {
  return Zv_Vos_TimerEnableRelClock(m_id, period_code);
}
ZvStatus VosWmTimer::stop() { return Zv_Vos_TimerDisable(m_id); }

}  // namespace zv::gui
