#pragma once
// The GUI shell's state: the window manager with the neighbours it uses in the simulator (the
// SDL display service, the stub accelerator, the GUI queue's timers, the millisecond clock),
// the GUI thread's loop, input routing, the GUI apps' neighbours, the launcher, the system GUI
// app, the switcher's stand-in, firmware-update progress and the exercise library's device.
// Start-up builds the process's one on the contexts below it, installs it and never destroys
// it, since the system threads outlive main. The C entry points reach it through
// Context::the(), which fails when none is installed; while a context lives its window
// manager is the one the window manager's calls reach.

#include <atomic>

#include "base/installable.h"
#include "gui/app/gui_app.h"
#include "gui/applibs/exercise.h"
#include "gui/applibs/fwup.h"
#include "gui/context/gui_wiring.h"
#include "gui/input/input_router.h"
#include "gui/launcher/launcher.h"
#include "gui/standins/switcher_standin.h"
#include "gui/sysapp/system_app.h"
#include "gui/thread/gui_thread.h"
#include "gui/wm/window_manager.h"
#include "host/stubs/gfx_accel.h"
#include "services/startup/services_context.h"

namespace zv::gui {

class Context : public Installable<Context> {
 public:
  // `queues`: the vOS queue table "GUIQ" lives in; `services`: the display service and idle
  // policy whose window-manager hooks the GUI thread sets once its loop runs.
  Context(vos::QueueTable& queues, services::Context& services);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  WindowManager& wm() { return m_wm; }
  GuiThread& thread() { return m_thread; }
  InputRouter& input() { return m_input; }
  Launcher& launcher() { return m_launcher; }
  SystemLauncherNeighbours& launcher_neighbours() { return m_launcher_neighbours; }
  SystemApp& system_app() { return m_system_app; }
  BridgeLauncherAdapter& bridge_launcher() { return m_bridge_launcher; }

  // The GUI thread's body: "GUIQ" and the window manager, the start-up stage, the system GUI
  // app, then the loop for ever.
  void run_thread();

  // Starts the system GUI app on its own thread; the app framework sets it. Until then there
  // is nothing to start.
  void set_system_app_launcher(void (*launch)()) { m_launch_system_app.store(launch); }

 private:
  services::Context& m_services;
  SdlWmHost m_host;
  host::StubGfxAccel m_accel;
  VosWmTimer m_slide_timer;
  VosWmTimer m_delayed_timer;
  services::VosMsClock m_clock;
  WindowManager m_wm;
  WindowManager::Install m_wm_installed{m_wm};
  GuiThread m_thread;
  WmInputWindows m_input_windows{m_wm};
  SystemInputServices m_input_services;
  InputRouter m_input{m_input_windows, m_input_services};
  InputRouter::Install m_input_installed{m_input};
  SystemAppServices m_app_services;
  AppServices::Install m_app_services_installed{m_app_services};
  SystemLauncherNeighbours m_launcher_neighbours;
  Launcher m_launcher{m_launcher_neighbours};
  Launcher::Install m_launcher_installed{m_launcher};
  SwitcherStandIn m_switcher;
  SwitcherLink::Install m_switcher_installed{m_switcher};
  SystemAppSystemNeighbours m_system_app_neighbours;
  SystemApp m_system_app{m_system_app_neighbours};
  SystemApp::Install m_system_app_installed{m_system_app};
  BridgeLauncherAdapter m_bridge_launcher;
  // The app-side libraries' process-wide parts: firmware-update progress and the exercise
  // library's device.
  VosFwupClock m_fwup_clock;
  Fwup m_fwup{m_fwup_clock};
  Fwup::Install m_fwup_installed{m_fwup};
  SystemExerciseServices m_exercise_services;
  ExerciseServices::Install m_exercise_services_installed{m_exercise_services};
  std::atomic<void (*)()> m_launch_system_app{nullptr};
};

}  // namespace zv::gui
