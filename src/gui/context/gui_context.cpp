#include "gui/context/gui_context.h"

#include "base/runtime/init_tracking.h"
#include "base/sys/assert.h"
#include "appmgr/registry/app_registry.h"
#include "host/stubs/sim_stubs.h"

namespace zv::gui {

namespace {

// What the display service and the idle policy call once the GUI loop runs: before it, a
// display request would wait for a loop that does not answer yet.
const services::WindowManagerHooks s_display_hooks{&Zv_WM_DisplayOn, &Zv_WM_DisplayOff,
                                                   &Zv_WM_IsAodDisplay, &WM_MarkTime};

void launch_system_app() { (void)Zv_Gui_SystemApp_Launch(); }

}  // namespace

Context::Context(vos::QueueTable& queues, services::Context& services)
    : m_services(services),
      m_wm(queues, WmNeighbours{m_host, m_accel, m_slide_timer, m_delayed_timer, m_clock}),
      m_thread(queues, m_wm),
      m_switcher(appmgr::builtin_app().local_id) {
  m_wm.set_input(&m_input);
  m_launch_system_app.store(&launch_system_app);
}

void Context::run_thread() {
  (void)Zv_Gui_StartHook();
  (void)m_thread.open();
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_gui) == kzv_ok);
  ZV_VERIFY(Zvsys_InitTracking_WaitAll() == kzv_ok);
  if (const auto launch = m_launch_system_app.load()) launch();
  if (Zv_Platform_GuiLoopDisabled()) return;
  m_services.window_manager().set_hooks(&s_display_hooks);
  m_thread.run_loop();
}

}  // namespace zv::gui

void Zv_Gui_RunThread(void*) { zv::gui::Context::the().run_thread(); }

void Zv_Gui_SetFrameDelay(uint32_t ms) { zv::gui::Context::the().wm().set_frame_delay(ms); }

void Zv_Gui_InstallProgressHook() {}
