// The launcher's public calls, each a shell over the installed launcher, and the simulator's
// neighbours of the launcher.

#include "appmgr/devbridge/devbridge_api.h"
#include "appmgr/registry/app_registry_api.h"
#include "base/msg_types.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "base/vos/timers.h"
#include "gui/launcher/launcher.h"
#include "gui/support/switcher_link.h"
#include "gui/wm/wm.h"
#include "host/devices/process_manager.h"
#include "host/simcontrol/sim_control.h"
#include "host/stubs/sim_stubs.h"
#include "services/appcomm/app_comm.h"

using zv::gui::Launcher;

namespace {

constexpr uint32_t activity_category = 77;

// The launcher is looked up anew on each call and may be null, so callers test the result before
// using it.
Launcher* launcher() { return Launcher::installed(); }

// Carries an app's notices about itself to the installed launcher as a subtype and some words.
// Without a launcher it gives kzv_not_found, where the direct calls below give kzv_not_permitted.
// The words are locals of the calling function and are gone once that function returns.
ZvStatus notify(uint16_t subtype, const uint32_t* words, uint32_t count) {
  Launcher* l = launcher();
  return l != nullptr ? l->request(subtype, words, count) : kzv_not_found;
}

// The calling process's id stands in for the app id, so calls that use it must be made on the
// process of the app they speak for.
uint32_t own_id() { return Zv_Vos_ProcessGetCurrentId(); }

}  // namespace

// Goes to Launcher::the() without a null test, so it has no status of its own for a missing
// launcher. SystemApp::on_create calls it with the system app's queue, and SystemApp::run calls
// the Deinit below once its event loop has ended.
ZvStatus Zv_Gui_Launcher_Init(int32_t queue) { return Launcher::the().init(queue); }

ZvStatus Zv_Gui_Launcher_Deinit() { return Launcher::the().deinit(); }

ZvStatus Zv_Gui_Launcher_LaunchApp(uint32_t app_id, uint32_t background, uint32_t kind,
                                   uint32_t animation, const char* const* argv) {
  Launcher* l = launcher();
  return l != nullptr ? l->launch(app_id, background, kind, animation, argv) : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_LaunchAppFromApp(const ZvUuid* uuid, const char* const* argv,
                                          bool allow_self) {
  Launcher* l = launcher();
  // Tested before the launcher, so a null uuid gives kzv_invalid_param in either case; it must
  // also come before *uuid is read below.
  if (uuid == nullptr) return kzv_invalid_param;
  if (l == nullptr) return kzv_not_permitted;
  // The id of the calling process goes along beside allow_self, so the launcher learns who asked
  // as well as what to start.
  return l->launch_from_app(*uuid, argv, allow_self, own_id());
}

ZvStatus Zv_Gui_Launcher_CloseApp(uint32_t app_id, uint32_t reason) {
  Launcher* l = launcher();
  return l != nullptr ? l->close(app_id, reason) : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_ForceQuitApp(uint32_t app_id) {
  Launcher* l = launcher();
  return l != nullptr ? l->force_quit(app_id) : kzv_not_permitted;
}

// SystemApp::shutdown drops this status and learns of the end from its thread's flag instead.
ZvStatus Zv_Gui_Launcher_Shutdown() {
  Launcher* l = launcher();
  return l != nullptr ? l->shutdown() : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_ForegroundApp(uint32_t app_id) {
  Launcher* l = launcher();
  return l != nullptr ? l->foreground(app_id) : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_BackgroundApp(uint32_t app_id) {
  Launcher* l = launcher();
  return l != nullptr ? l->background(app_id) : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_TerminateApp(uint32_t app_id) {
  Launcher* l = launcher();
  return l != nullptr ? l->terminate(app_id) : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_GetAppQueue(uint32_t app_id, int32_t* out_queue) {
  Launcher* l = launcher();
  return l != nullptr ? l->app_queue(app_id, out_queue) : kzv_not_permitted;
}

ZvStatus Zv_Gui_Launcher_GetAppState(uint32_t app_id, uint32_t* out_state) {
  Launcher* l = launcher();
  return l != nullptr ? l->app_state(app_id, out_state) : kzv_not_permitted;
}

// Returns the window itself and not a status, so a missing launcher shows as 0.
int32_t Zv_Gui_Launcher_GetAppWindow(uint32_t app_id) {
  Launcher* l = launcher();
  return l != nullptr ? l->app_window(app_id) : 0;
}

// A missing launcher shows as kzv_app_none, while GetCurrentApp below reports it by status.
uint32_t Zv_Gui_Launcher_GetForegroundApp() {
  Launcher* l = launcher();
  return l != nullptr ? l->foreground_app() : kzv_app_none;
}

ZvStatus Zv_Gui_Launcher_GetCurrentApp(uint32_t flag, uint32_t* out_app_id) {
  Launcher* l = launcher();
  if (out_app_id == nullptr) return kzv_error;
  return l != nullptr ? l->current_app(flag, out_app_id) : kzv_not_permitted;
}

bool Zv_Gui_Launcher_IsFirstFrameDrawn(uint32_t app_id) {
  Launcher* l = launcher();
  return l != nullptr && l->first_frame_drawn(app_id);
}

ZvStatus Zv_Gui_Launcher_GetTimings(uint32_t* out_creation_ms, uint32_t* out_exit_ms) {
  Launcher* l = launcher();
  return l != nullptr ? l->timings(out_creation_ms, out_exit_ms) : kzv_not_permitted;
}

// The system app's loop offers each message here first and passes it on to the GUI app code unless
// the result is kzv_launcher_handled.
uint32_t Zv_Gui_Launcher_ProcessEvent(uint16_t type, uint16_t subtype, const void* payload) {
  return Launcher::the().process_event(type, subtype, payload);
}

ZvStatus Zv_Gui_Launcher_NotifyCreated(int32_t window, int32_t queue) {
  // The order is part of the message: process id, window, queue. The casts keep the bits of the
  // signed values, so -1 travels as 0xFFFFFFFF and turns back into -1 when cast to int32_t.
  const uint32_t words[3] = {own_id(), static_cast<uint32_t>(window), static_cast<uint32_t>(queue)};
  return notify(kzv_launcher_created, words, 3);
}

ZvStatus Zv_Gui_Launcher_NotifyForeground() {
  const uint32_t word = own_id();
  return notify(kzv_launcher_in_foreground, &word, 1);
}

ZvStatus Zv_Gui_Launcher_NotifyBackground() {
  const uint32_t word = own_id();
  return notify(kzv_launcher_in_background, &word, 1);
}

ZvStatus Zv_Gui_Launcher_NotifyExit(uint32_t reason) {
  // The process id comes first here too, as in the other notices, and the reason follows it.
  const uint32_t words[2] = {own_id(), reason};
  return notify(kzv_launcher_close, words, 2);
}

ZvStatus Zv_Gui_Launcher_NotifyAlive() {
  const uint32_t word = own_id();
  return notify(kzv_launcher_alive, &word, 1);
}

ZvStatus Zv_Gui_Launcher_NotifyFirstFrame() {
  const uint32_t word = own_id();
  return notify(kzv_launcher_first_frame, &word, 1);
}

namespace zv::gui {

uint32_t SystemLauncherNeighbours::now_ms() { return Zv_Vos_TimeGetMs(); }

uint32_t SystemLauncherNeighbours::now_seconds() { return Zv_Vos_TimeGetSec(); }

// Fills m_timer, which start_timer and delete_timer work on, so it has to run before them.
ZvStatus SystemLauncherNeighbours::create_timer(int32_t queue) {
  return Zv_Vos_TimerCreate(&m_timer, queue, kzv_launcher_tick);
}

ZvStatus SystemLauncherNeighbours::start_timer(uint32_t ms) {
  return Zv_Vos_TimerEnableRelNow(m_timer, ms);
}

ZvStatus SystemLauncherNeighbours::delete_timer() {
  const ZvStatus status = Zv_Vos_TimerDelete(m_timer);
  // The handle is cleared whatever the deletion gave, so m_timer does not go on naming the old
  // timer; the status is kept for the caller.
  m_timer = 0;
  return status;
}

ZvStatus SystemLauncherNeighbours::register_exit_listener(int32_t queue) {
  return Zvsys_ProcessMgr_RegisterListener(queue);
}

ZvStatus SystemLauncherNeighbours::unregister_exit_listener(int32_t queue) {
  return Zvsys_ProcessMgr_UnregisterListener(queue);
}

ZvStatus SystemLauncherNeighbours::create_process(uint32_t app_id, const char* const* argv,
                                                  uint16_t* out_process) {
  return Zvsys_ProcessMgr_Create(app_id, 0, argv, out_process);
}

void SystemLauncherNeighbours::stop_process(uint32_t app_id) {
  // The hook is loaded once, and the same value is tested and called, so a change in between
  // cannot lead to a call through null. Without a hook nothing happens, and the caller gets no
  // sign of it.
  if (const auto hook = m_stop_hook.load()) hook(app_id);
}

ZvStatus SystemLauncherNeighbours::delete_window(int32_t window) {
  return Zv_WM_DeleteWindow(window);
}

ZvStatus SystemLauncherNeighbours::uuid(uint32_t app_id, ZvUuid* out) {
  return Zvsys_Appmgr_GetUuid(app_id, out);
}

ZvStatus SystemLauncherNeighbours::local_id(const ZvUuid& uuid, uint32_t* out) {
  return Zvsys_Appmgr_GetLocalIdByUuid(&uuid, out);
}

bool SystemLauncherNeighbours::is_js_app(uint32_t app_id) {
  uint8_t flag = 0;
  // A failed query counts as "not a JavaScript app"; the flag is looked at only after kzv_ok.
  return Zvsys_Appmgr_IsJsApp(app_id, &flag) == kzv_ok && flag != 0;
}

int32_t SystemLauncherNeighbours::switcher_queue() {
  int32_t queue = 0;
  // Switcher_GetQueue succeeds only with a queue above 0, so 0 here means that there is none.
  return Switcher_GetQueue(&queue) == kzv_ok ? queue : 0;
}

void SystemLauncherNeighbours::control_notice(uint32_t app_id, uint32_t state) {
  Zv_SimControl_OnAppState(app_id, state);
}

void SystemLauncherNeighbours::app_launched(uint32_t app_id) {
  // The state is fixed to launching; other states go out through app_state_changed.
  Zv_AppComm_OnAppLaunched(app_id, kzv_app_state_launching);
}

void SystemLauncherNeighbours::app_state_changed(uint32_t app_id, uint32_t state) {
  Zv_AppComm_OnAppStateChange(app_id, state);
}

void SystemLauncherNeighbours::event_log(uint32_t event, const void* data, uint32_t length) {
  (void)Zv_EventLog_Write(0, activity_category, event, data, length);
}

bool SystemLauncherNeighbours::bridge_connected() {
  int32_t state = 0;
  // A failed query, or a state other than initialized, counts as not connected.
  return Zvpub_DeveloperBridge_GetState(&state) == kzv_ok && state == kzv_devbridge_initialized;
}

void SystemLauncherNeighbours::bridge_console(const char* text) {
  // The fields are filled by position, so a change to their order in the struct must be followed
  // here. The message is a local that borrows text, so it is valid only during the call.
  const ZvDevBridgeConsoleMessage message{1, nullptr, 0, 0, 3, text};
  (void)Zvpub_DeveloperBridge_ConsoleMessage(&message);
}

void SystemLauncherNeighbours::bridge_app_closed(uint32_t app_id) {
  (void)Zvpub_DeveloperBridge_AppLifecycle(app_id, kzv_devbridge_app_closed);
}

}  // namespace zv::gui
