/*
 * Runs the system GUI app on its own thread. launch starts the thread; run waits for start-up to
 * finish, copies the switcher's descriptor, puts its own on_create in front to set up the
 * launcher, and loops over the app's queue. Each message is offered to the launcher before the GUI
 * app. After the loop, run takes down the launcher and the app and asks the host to quit. shutdown
 * must come from another thread, as it waits for this one to end before it frees the fonts and the
 * thread.
 */
#include "gui/sysapp/system_app.h"

#include <cstdio>
#include <cstring>

#include "appmgr/registry/app_registry.h"
#include "base/fs/vfs.h"
#include "base/i18n/locale_codes.h"
#include "base/msg_types.h"
#include "base/runtime/init_tracking.h"
#include "base/shims/public_shims.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "gui/launcher/launcher.h"
#include "gui/support/switcher_link.h"
#include "host/sdl/sdl_display.h"
#include "host/startup/host_context.h"
#include "host/stubs/sim_stubs.h"
#include "plix/font/font_manager.h"

namespace zv::gui {

namespace {

constexpr uint32_t sysapp_assert_module = 14;
constexpr uint32_t latency_module = 2;
constexpr uint32_t ended_bit = 1;
constexpr uint32_t power_participant_gui = 0;
constexpr uint32_t init_poll_ms = 10;

const ZvVosThreadDef thread_definition{0, "GuiSystemApp", nullptr, 0x000E1388u,
                                       static_cast<uint8_t>(kzv_app_id_system), 1};

}  // namespace

void SystemAppSystemNeighbours::init_fonts() {
  ZV_VERIFY(Zv_Gui_FontInit() == 0);
  ZV_VERIFY(Zv_Gui_FontSetLanguage(Uifwk_I18n_GetSysLocale()) == 0);
}

void SystemAppSystemNeighbours::destroy_fonts() { Zv_Gui_FontDestroy(); }

void SystemAppSystemNeighbours::wait_for_startup() {
  ZV_VERIFY(Zvsys_InitTracking_WaitAll() == kzv_ok);
}

uint32_t SystemAppSystemNeighbours::builtin_app() { return appmgr::builtin_app().local_id; }

ZvStatus SystemAppSystemNeighbours::register_power_client(int32_t queue, int32_t* out_group) {
  return Zvsys_PowerMgr_RegisterClient(power_participant_gui, queue, kzv_msg_launcher,
                                       kzv_launcher_shutdown, out_group);
}

void SystemAppSystemNeighbours::end_process() {
  // The main thread's event loop ends and start-up returns 0: no exit on this thread.
  if (sdl::Display* display = host::Context::the().display()) display->set_quit();
}

SystemApp::SystemApp(SystemAppNeighbours& neighbours) : m_neighbours(neighbours) {
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_ended, "GuiSystemApp end") == kzv_ok);
}

// The thread sets m_ended as its last step, so the object must outlive it.
SystemApp::~SystemApp() { (void)Zv_Vos_EventFlagsDelete(&m_ended); }

void SystemApp::launch() {
  // The fonts are ready before the thread exists, and shutdown destroys them after its end, so the
  // GUI code on the thread has them throughout.
  m_neighbours.init_fonts();
  // Clears the bit an earlier run may have left, which would otherwise end the wait of the next
  // shutdown at once.
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_ended, ended_bit, false) == kzv_ok);
  ZvVosThreadDef definition = thread_definition;
  definition.entry = &SystemApp::thread_body;
  ZvVosThread thread = 0;
  ZV_VERIFY(Zv_Vos_ThreadCreate(&definition, this, &thread) == kzv_ok);
  m_thread.store(thread);
  ZV_VERIFY(Zv_Vos_ThreadStart(thread) == kzv_ok);
}

void SystemApp::thread_body(void* self) {
  auto* system_app = static_cast<SystemApp*>(self);
  system_app->run();
  // Comes after run has released everything, because shutdown deletes the thread once it sees this
  // bit.
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&system_app->m_ended, ended_bit, true) == kzv_ok);
}

void SystemApp::on_create(ZvGuiAppContext* app) {
  SystemApp& self = SystemApp::the();
  // The launcher must be ready before the switcher's own hook runs, since that hook may already
  // launch the clock face through it.
  ZV_VERIFY(Zv_Gui_Launcher_Init(app->queue) == kzv_ok);
  if (self.m_saved_on_create != nullptr) self.m_saved_on_create(app);
}

void SystemApp::run() {
  m_neighbours.wait_for_startup();
  char root[256];
  std::snprintf(root, sizeof root, "apps/%d/", static_cast<int>(kzv_app_id_system));
  zv_vfs_init(root, "/private/data/");
  Zv_Gui_SystemAppStartHook();
  while (!Zvsys_InitTracking_IsInitThreadGone()) (void)Zv_Vos_ThreadSleep(init_poll_ms);
  Zvsys_Boot_Checkpoint();

  const ZvGuiAppDescriptor* switcher = Switcher_GetAppDescriptor();
  ZV_VERIFY(switcher != nullptr);
  m_descriptor = *switcher;
  if (m_descriptor.queue_depth < least_queue_depth) m_descriptor.queue_depth = least_queue_depth;
  // Saved before the next line replaces it; in the other order on_create would call itself without
  // end.
  m_saved_on_create = m_descriptor.on_create;
  m_descriptor.on_create = &SystemApp::on_create;

  ZvGuiAppContext* app = OnCreate(&m_descriptor, 1);
  ZV_VERIFY(app != nullptr);
  m_app.store(app);
  if (m_power_group == 0) {
    ZV_VERIFY(m_neighbours.register_power_client(app->queue, &m_power_group) == kzv_ok);
    ZV_VERIFY(m_power_group != 0);
  }
  const uint32_t builtin = m_neighbours.builtin_app();
  // A built-in clock face is left to the switcher, whose own on_create launches one. Another kind
  // of built-in app is launched here, and a failure is logged but does not keep the event loop
  // from starting.
  if (m_neighbours.launch_builtin_at_start() && !Switcher_IsAppClock(builtin)) {
    const ZvStatus status =
        Zv_Gui_Launcher_LaunchApp(builtin, 0, kzv_launch_main_app, 0, nullptr);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "System app: launching app %u gave %d",
                        static_cast<unsigned>(builtin), static_cast<int>(status));
    }
  }
  process_events(*app);
  // The launcher goes first, while the app and the queue it was given still exist. m_app is
  // cleared before the app is destroyed, so that it does not name a released context.
  ZV_VERIFY(Zv_Gui_Launcher_Deinit() == kzv_ok);
  m_app.store(nullptr);
  Zv_Gui_App_Destroy(app);
  Zv_Gui_App_Release(app);
  m_neighbours.end_process();
}

void SystemApp::process_events(ZvGuiAppContext& app) {
  // Slot 4 of the app's data is the receive buffer: block is the memory and key its size in bytes.
  void* buffer = app.data[4].block;
  const auto size = static_cast<uint32_t>(app.data[4].key);
  while (app.exiting == 0) {
    uint16_t type = 0;
    uint16_t subtype = 0;
    uint32_t value = 0;
    uint8_t length = 0;
    // Cleared for each message, so a short one is not followed by bytes of the one before.
    std::memset(buffer, 0, size);
    const ZvStatus status =
        Zv_Vos_MsgQueueReceive(app.queue, kzv_wait_forever, &type, &subtype, &value, buffer, size,
                               &length);
    if (status != kzv_ok) {
      // A failed receive is an expected end while the app is exiting; otherwise the check below
      // catches it.
      if (app.exiting != 0) break;
      ZV_VERIFY(status == kzv_ok);
    }
    if (type == kzv_msg_timer) {
      // The value of a timer message is taken as a time in milliseconds. Unsigned subtraction
      // stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32. The signed comparison
      // keeps a value slightly ahead of the clock from counting as late. A late message is only
      // logged and still handled.
      const uint32_t latency = Zv_Vos_TimeGetMs() - value;
      if (static_cast<int32_t>(latency) > static_cast<int32_t>(latency_threshold_ms)) {
        ASSERT_Log(latency_module, 0, __FILE__, __LINE__, __func__,
                   "Zv_Vos_TimeLe(latency, SYSAPP_MSG_LATENCY_THRESHOLD)");
      }
    }
    // What the launcher handles skips the GUI app and the check-in, but Zv_Gui_App_AfterMessage
    // runs in both cases.
    if (Zv_Gui_Launcher_ProcessEvent(type, subtype, buffer) != kzv_launcher_handled) {
      (void)Zv_Gui_App_HandleMessage(&app, type, subtype, buffer);
      Zv_Vos_ThreadCheckIn();
    }
    Zv_Gui_App_AfterMessage(&app);
  }
}

bool SystemApp::wait_ended(uint32_t timeout_ms) {
  uint32_t flags = 0;
  return Zv_Vos_EventFlagsGet(&m_ended, ended_bit, &flags, false, false, timeout_ms) == kzv_ok;
}

// kzv_no_app is the good result: the app is gone, whether this call ended it or it was not
// running. A negative timeout waits without limit, 0 asks for the end but does not wait, and 500
// waits up to half a second. After a timeout the thread and fonts are kept, so a later call can
// try again.
ZvStatus SystemApp::shutdown(int32_t timeout_ms) {
  const ZvVosThread thread = m_thread.load();
  if (thread == 0) return kzv_no_app;
  bool alive = false;
  const ZvStatus query = Zv_Vos_ThreadIsAlive(thread, &alive);
  if (query != kzv_ok) return query;
  if (alive) {
    (void)Zv_Gui_Launcher_Shutdown();
    if (timeout_ms == 0) {
      ZV_ASSERT_LOG(sysapp_assert_module, "false");
      return kzv_timeout;
    }
    // The thread's end is waited for on its flag, not polled.
    const uint32_t wait = timeout_ms < 0 ? kzv_wait_forever : static_cast<uint32_t>(timeout_ms);
    if (!wait_ended(wait)) {
      ZV_ASSERT_LOG(sysapp_assert_module, "false");
      return kzv_timeout;
    }
  }
  m_neighbours.destroy_fonts();
  ZV_VERIFY(Zv_Vos_ThreadDelete(thread) == kzv_ok);
  // From here on shutdown and is_running answer kzv_no_app until the next launch.
  m_thread.store(0);
  Zv_Gui_SystemAppShutdownHook();
  return kzv_no_app;
}

ZvStatus SystemApp::is_running(uint8_t* out_running) {
  if (out_running == nullptr) return kzv_invalid_param;
  const ZvVosThread thread = m_thread.load();
  if (thread == 0) {
    *out_running = 0;
    return kzv_no_app;
  }
  // Starts as false, so a query that fails without writing it reports 0 beside its status.
  bool alive = false;
  const ZvStatus status = Zv_Vos_ThreadIsAlive(thread, &alive);
  *out_running = alive ? 1 : 0;
  return status;
}

}  // namespace zv::gui

// kzv_ok means that the thread was started, not that the app is up; launch checks its own steps
// and returns nothing.
ZvStatus Zv_Gui_SystemApp_Launch() {
  zv::gui::SystemApp::the().launch();
  return kzv_ok;
}

ZvStatus Zv_Gui_SystemApp_Shutdown(int32_t timeout_ms) {
  return zv::gui::SystemApp::the().shutdown(timeout_ms);
}

ZvStatus Zv_Gui_SystemApp_IsRunning(uint8_t* out_running) {
  return zv::gui::SystemApp::the().is_running(out_running);
}

void Zv_Gui_SystemApp_LocaleHook() {}
