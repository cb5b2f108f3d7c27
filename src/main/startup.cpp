#include "main/startup.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>

#include "appmgr/filexfer/app_file_transfer.h"
#include "appmgr/pkgmgr/install_results.h"
#include "appmgr/pkgmgr/asset_installer.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry_api.h"
#include "appmgr/registry/registry_clients.h"
#include "appmgr/startup/appmgr_startup.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/runtime/crash_reporter.h"
#include "base/shims/public_shims.h"
#include "base/runtime/init_tracking.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/no_destructor.h"
#include "base/vos/msg_queue.h"
#include "base/vos/pools.h"
#include "base/vos/thread.h"
#include "gui/context/gui_context.h"
#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_event_loop.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control.h"
#include "host/startup/host_wiring.h"
#include "main/options.h"
#include "main/system.h"
#include "main/system_threads.h"
#include "plix/glue/ui_glue.h"
#include "services/alarms/user_alarms.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/display/display_service.h"
#include "services/exhist/exercise_history.h"
#include "services/goals/goals.h"
#include "services/idle/app_idle.h"
#include "services/location/location.h"
#include "services/notif/notif_store.h"
#include "services/settings/settings_mgr.h"
#include "services/startup/services_startup.h"
#include "services/stdio/user_tutorial.h"
#include "services/switchboard/switchboard_api.h"
#include "sysapps/startup/sysapps_startup.h"

namespace zv::startup {

namespace {

// The exit status when the control server cannot listen.
constexpr int listen_failed_status = 1;

void seed_random() {
  timeval now{};
  gettimeofday(&now, nullptr);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_usec) / 1000u;
  std::srand(static_cast<unsigned>(ms & 0xFFFFFFFFu));
}

// Services start here in their fixed order, before any other thread exists; each subsystem
// adds its start-up call at its place as it is built.
void start_services(System& system) {
  zv_vfs_init(nullptr, nullptr);
  Zv_Vos_Init();
  Zvsys_InitTracking_Init();
  ZV_VERIFY(Zv_Vos_BytePoolCreate(Zv_Vos_BytePool0(), "byte pool 0", nullptr, 0xFFFFFFFFu) ==
            kzv_ok);
  Zv_Kv_Init();
  // The services read their stores as they start: each store is read from its file once.
  Zv_Kv_BeginStartupReads();
  Zv_ServiceDisplay_Init();
  Zvsys_PkgMgr_Init();
  (void)Zvsys_PkgMgr_ResultTrackingInit();
  Zvsys_Boot_Checkpoint();
  host::wire_host_modules(system.host());
  ZvSettingsMgr_Init();
  (void)Zvsys_Appmgr_Init();
  appmgr::connect_registry_clients();
  Zv_UserAlarms_Init();
  Zv_ServiceUserTutorial_Init();
  (void)Zv_ServiceLocation_Init();
  Zv_ServiceSensorHub_Init();
  Zv_AppData_Init();
  ZV_VERIFY(Zv_AppComm_Init() == kzv_ok);
  Zv_AppFileTransfer_Init();
  Zvsys_Goals_Init();
  Zvsys_ExerciseHistory_Init();
  Zvsys_Notif_Init();
  (void)Zv_ServiceKey_Init();
  (void)system.services().service_thread().open();
  (void)Zv_Switchboard_Router_Init();
  (void)Zv_Switchboard_Start();
  services::register_hooks();
  appmgr::connect_front_end(system.appmgr(), system.host().control_server());
}

// The GUI shell, before its thread runs (its context is the system's): the installer's
// progress reaches it.
void start_gui(System&) { appmgr::set_install_progress_hook(&Zv_Gui_InstallProgressHook); }

// The system apps, before any app runs: the product widgets every JavaScript app registers.
void start_sysapps() { sysapps::register_js_widgets(); }

void create_system_threads() {
  ZvVosThread handles[system_threads.size()] = {};
  for (size_t i = 0; i < system_threads.size(); ++i) {
    (void)Zv_Vos_ThreadCreate(&system_threads[i], nullptr, &handles[i]);
  }
  for (ZvVosThread handle : handles) (void)Zv_Vos_ThreadStart(handle);
}

}  // namespace

int run(int argc, char** argv) {
  // Every later step reaches the contexts: they come first, each on the one below, with the
  // hook tables filled.
  static NoDestructor<System> s_system;
  System& system = *s_system;
  Zv_CrashReporter_Start();
  seed_random();
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  const Options options = parse_options(argc, argv);
  if (options.error) {
    // Refused before any thread exists, so a front end that launched us learns at once.
    std::fprintf(stderr, "%s\n", options.error->c_str());
    return bad_option_status;
  }
  if (options.overlay_root) zv_vfs_set_overlay_root(options.overlay_root->c_str());

  // The widget library's glue: its locale reader (which the string tables use) reads the
  // settings through the library's settings hooks.
  glue_global_init();
  start_services(system);

  // The window comes up before any thread exists; without it the program ends here.
  const ZvStatus display = Zv_ServiceSdl_Init("Velqor Simulator", 348, 250,
                                              options.headless ? 1 : 0);
  if (display != kzv_ok) return display;
  system.host().keys().set_display(system.host().display());

  start_gui(system);
  start_sysapps();
  // The console's terminal mode, before "SerialPoll" looks at standard input.
  system.console().start();
  create_system_threads();
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_main_a) == kzv_ok);
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_main_b) == kzv_ok);
  ZV_VERIFY(Zvsys_InitTracking_WaitAll() == kzv_ok);
  Zv_Kv_EndStartupReads();

  if (options.control_server) {
    Zv_DebugLog_Print(kzv_log_info, "Simulator control server starting on %s:%d",
                      options.control_server->host.c_str(),
                      static_cast<int>(options.control_server->port));
    // A front end that launched us waits for this port: without it, end at once (the error
    // line is logged) rather than leave it to time out.
    if (Zv_SimControl_Start(options.control_server->host.c_str(),
                            options.control_server->port) != kzv_ok) {
      return listen_failed_status;
    }
  }
  (void)Zvsys_AppIdle_SystemUp();

  (void)Zv_ServiceSdl_RunEventLoop();

  (void)Zv_Vos_ThreadSleep(500);
  (void)Zv_ServiceKey_Deinit();
  return 0;
}

}  // namespace zv::startup
