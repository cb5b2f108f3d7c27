#include "js/runner/js_app.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "appmgr/devbridge/debug_command.h"
#include "appmgr/devbridge/devbridge_api.h"
#include "base/msg_types.h"
#include "base/shims/public_shims.h"
#include "base/sys/debug_log.h"
#include "base/util/uuid.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "gui/applibs/heart_rate.h"
#include "gui/launcher/launcher.h"
#include "host/fs/public_file.h"
#include "host/sensors/sensor_hub.h"
#include "host/system/app_heap.h"
#include "js/api/api_console.h"
#include "js/globals/animation_frames.h"
#include "js/globals/timers.h"
#include "js/jcontext/jcontext.h"
#include "js/port/bramoport_console.h"
#include "js/port/port.h"
#include "js/startup/js_context.h"
#include "js/document/svg_document.h"
#include "js/document/svg_events.h"
#include "js/exec/js_exec.h"
#include "js/exec/js_require.h"
#include "js/modules/module_entries.h"
#include "js/runner/js_debugger.h"
#include "js/runner/js_manifest.h"
#include "js/runner/widget_types.h"
#include "js/health/health_entries.h"
#include "js/sensors/sensor_entries.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/event_codes.h"

namespace zv::js {

namespace {

constexpr uint32_t close_reason_bad_manifest = 5;
// The widget library's flag that every JavaScript app sets.
constexpr int ui_flag_js_app = 13;
constexpr uint32_t element_handles_for_scripts = 1024;
// Engine start flags: collect before an allocation would reach the heap limit; the parser's
// compatibility for apps of API 2.0.0 and older. Kept for the engine's options; QuickJS
// collects by its own threshold and has one parser.
constexpr uint32_t start_flag_collect_first = 0x20;
constexpr uint32_t start_flag_old_parser = 0x40;

constexpr uint16_t lifecycle_foreground = 0;

constexpr intptr_t key_cancel = 27;  // the back button
// A view-level event names no element.
constexpr ElementOffset view_itself = 0xFFFFFFFFu;
constexpr uint16_t lifecycle_exit = 2;

// What one app's run owns: the manifest's views and texts, its main script and version.
struct Run {
  uint32_t app_id = 0;
  ManifestViews views;
  ManifestApp app;
  bool restarting = false;  // its restart was asked for: its end is on its way
};

// Process-wide: one JavaScript app at a time.
Run* s_run = nullptr;
ZvGuiAppDescriptor s_working{};
ZvGuiAppDescriptor s_saved{};

void* allocate(uint32_t size) { return Zv_AppHeap_Malloc(size); }
void app_release(void* memory) { Zv_AppHeap_Free(memory); }

constexpr ZvGuiAppDescriptor make_template() {
  ZvGuiAppDescriptor d{};
  d.private_size = sizeof(ZvJsAppPrivate);
  d.ctx_alloc = &allocate;
  d.spare_fn = &app_release;
  return d;
}
constexpr ZvGuiAppDescriptor descriptor_template = make_template();

ZvJsAppPrivate* private_of(ZvGuiAppContext* app) {
  return static_cast<ZvJsAppPrivate*>(Zv_Gui_App_GetPrivateData(app));
}

bool bridge_initialized() {
  int32_t state = 0;
  return Zvpub_DeveloperBridge_GetState(&state) == kzv_ok && state == 4;
}

// A console message of the system's own to the developer tools (kind 1 log, 3 error).
void host_console(int32_t kind, const char* text) {
  if (!bridge_initialized()) return;
  const ZvDevBridgeConsoleMessage message{1, nullptr, 0, 0, kind, text};
  (void)Zvpub_DeveloperBridge_ConsoleMessage(&message);
}

// An app that met a fatal error runs no more callbacks: it waits for the launcher's exit.
bool app_is_dead() {
  Context* js = Context::installed();
  return js != nullptr && js->port().fatal();
}

// ---- Guards ---------------------------------------------------------------------------------

template <ZvGuiAppCallback ZvGuiAppDescriptor::*slot>
void guard(ZvGuiAppContext* app) {
  const ZvGuiAppCallback saved = s_saved.*slot;
  if (saved == nullptr || app_is_dead()) return;
  saved(app);
}

// The tear-down runs after a fatal error too, with scripts refused.
void guard_destroy(ZvGuiAppContext* app) {
  if (s_saved.on_destroy != nullptr) s_saved.on_destroy(app);
}

template <ZvGuiAppHook ZvGuiAppDescriptor::*slot>
uint32_t guard_hook(ZvGuiAppContext* app, uint16_t type, uint16_t subtype, const void* payload) {
  const ZvGuiAppHook saved = s_saved.*slot;
  if (saved == nullptr) return 0;
  // A dead app's queue is still emptied: requests that wait for an answer get theirs.
  if (app_is_dead()) {
    if (slot == &ZvGuiAppDescriptor::on_message) finish_dead_request(type, payload);
    return 0;
  }
  return saved(app, type, subtype, payload);
}

template <PlixViewFunction ZvGuiAppDescriptor::*slot>
int guard_view(svgml* view, ElementOffset element, void* user_data, uint32_t time_low,
               uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  const PlixViewFunction saved = s_saved.*slot;
  if (saved == nullptr || app_is_dead()) return 0;
  return reinterpret_cast<PlixAppHandler>(saved)(view, element, user_data, time_low, time_high,
                                                 code, length, argument, data);
}

// The element callback is the views' event hook, whose arguments differ from a view handler's.
int guard_element(svgml* view, ElementOffset source, ElementOffset element, void* user_data,
                  uint32_t time_low, uint32_t time_high, uint16_t code, intptr_t length,
                  intptr_t argument, void* data) {
  const PlixViewFunction saved = s_saved.element_handler;
  if (saved == nullptr || app_is_dead()) return 0;
  return reinterpret_cast<PlixEventHook>(saved)(view, source, element, user_data, time_low,
                                                time_high, code, length, argument, data);
}

void install_guards(ZvGuiAppDescriptor& d) {
  using D = ZvGuiAppDescriptor;
  d.view_handler = reinterpret_cast<PlixViewFunction>(&guard_view<&D::view_handler>);
  d.element_handler = reinterpret_cast<PlixViewFunction>(&guard_element);
  d.on_create = &guard<&D::on_create>;
  d.on_foreground = &guard<&D::on_foreground>;
  d.on_background = &guard<&D::on_background>;
  d.on_pause = &guard<&D::on_pause>;
  d.on_resume = &guard<&D::on_resume>;
  d.on_pre_paint = &guard<&D::on_pre_paint>;
  d.on_destroy = &guard_destroy;
  d.on_message = &guard_hook<&D::on_message>;
  d.on_pre_message = &guard_hook<&D::on_pre_message>;
  d.on_language_changed = &guard<&D::on_language_changed>;
}

// ---- Callbacks ------------------------------------------------------------------------------

void on_engine_options(ZvJContextInitOptions* options) {
  Port& port = Port::the();
  if (port.record() == nullptr) {
    port.assertion_failed(__FILE__, __LINE__);
    return;
  }
  (void)Zv_JsApp_RegisterWidgetTypes(options->app_context);
  std::string reason;
  if (s_run == nullptr ||
      Zv_JsApp_ReadManifestApp(kzv_js_manifest_path, s_run->app, reason) != kzv_ok) {
    const std::string cause = "Invalid manifest: " + reason;
    port.app_fatal(4, cause.c_str());
    return;
  }
  port.record()->clock_face = s_run->app.clock_face ? 1 : 0;
  private_of(options->app_context)->main_path = s_run->app.main.c_str();
  options->api_version = s_run->app.api_version;

  const ZvJsApiVersion current = Zv_JsAPI_Version_GetCurrent();
  char version[kzv_js_api_version_text_size];
  Zv_JsAPI_Version_ToString(&options->api_version, version);
  Zv_DebugLog_Print(kzv_log_info, "JS Application %sVersion: %s",
                    Zv_JsAPI_Version_IsSupportedBy(&options->api_version, &current)
                        ? "Compatibility "
                        : "",
                    version);
  const ZvJsApiVersion v1{1, 0, 0, {}};
  const ZvJsApiVersion v2{2, 0, 0, {}};
  const ZvJsApiVersion v5_1{5, 1, 0, {}};
  if (Zv_JsAPI_Version_Compare(&options->api_version, &v1) >= 0) {
    options->start_flags |= start_flag_collect_first;
    (void)Zvsys_AppTimeout_SetEnabled(false);
  }
  if (Zv_JsAPI_Version_Compare(&options->api_version, &v2) >= 0) {
    options->start_flags |= start_flag_old_parser;
  }
  if (Zv_JsAPI_Version_Compare(&options->api_version, &v5_1) >= 0) {
    (void)Zvsys_AppCompat_SetEnabled(true);
  }
}

// The views are to be read again from their files (the asset monitor copied a changed file,
// the app's own or another's). The script's element wrappers would be left on released
// elements, so an app whose main file has run restarts instead, as the developer's tools
// would launch it again: the launcher ends this run and starts the next, which reads the new
// view and script. The views stay as they are until then, and for an app that is not in the
// foreground (a launch would only bring it there), until its next start.
int on_views_reload(PlixContext* ui, int) {
  auto* app = static_cast<ZvGuiAppContext*>(context_get_platform(ui));
  if (s_run == nullptr || app == nullptr || app_is_dead() || private_of(app)->started == 0) {
    return 0;
  }
  if (!s_run->restarting) {
    // A launch of the app in the foreground waits for its end: the restart is on its way.
    const ZvStatus status =
        app->state != kzv_gui_app_state_foreground
            ? kzv_wrong_state
            : Zv_Gui_Launcher_LaunchApp(s_run->app_id, 0, kzv_launch_developer_bridge, 0,
                                        nullptr);
    s_run->restarting = status == kzv_pending;
    if (s_run->restarting) {
      Zv_DebugLog_Print(kzv_log_info, "App %u restarts: its files changed", s_run->app_id);
    } else {
      Zv_DebugLog_Print(kzv_log_error, "App %u could not restart (%d): its changed files show "
                        "at its next start", s_run->app_id, status);
    }
  }
  return 1;
}

void on_create(ZvGuiAppContext* app) {
  ZvJContextInitOptions options{};
  options.app_context = app;
  options.ui_context = Zv_Gui_App_GetUiContext(app);
  options.options_callback = &on_engine_options;
  Zv_JContext_Create(&options);
  (void)set_debug_flag(options.ui_context, ui_flag_js_app, 1);
  (void)context_set_reload_hook(options.ui_context, &on_views_reload);
  // Every element a script holds keeps a handle of the library for as long as its view lives;
  // the library's own few are not enough for that.
  if (set_handle_table_size(options.ui_context, element_handles_for_scripts) != 0) {
    Zv_DebugLog_Print(kzv_log_error, "App %u: the element handle table could not grow",
                      Zv_Vos_ProcessGetCurrentId());
  }
}

void on_pre_paint(ZvGuiAppContext*) { Zv_JsAPI_AnimationFrames_Run(); }

// A resumed app sees the time at once, even with the display off.
void on_resume(ZvGuiAppContext*) { Zv_JsApi_Clock_OnTick(Zv_Vos_TimeGetUtcSec(nullptr), true); }

// Every view event goes to the document's listeners; the back button's keypress that no
// listener prevented and the document did not take ends the app.
int on_view_event(svgml* view, ElementOffset element, void* user_data, uint32_t, uint32_t,
                  int32_t code, intptr_t detail, intptr_t argument, void* data) {
  // The load that a view's own reload reports.
  if (code == plix::ev_load && reinterpret_cast<intptr_t>(data) == 1) return 0;
  const auto value3 = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
  Zv_JsAPI_SvgEvents_Dispatch(view, element, static_cast<uint32_t>(code),
                              static_cast<int32_t>(detail), static_cast<int32_t>(argument), value3);
  if (element != view_itself || code < plix::ev_keydown || code > plix::ev_keypress) return 0;
  const bool prevented = Zv_JsAPI_SvgDocument_DispatchKey(static_cast<int32_t>(detail),
                                                          static_cast<uint32_t>(code));
  if (code == plix::ev_keypress && detail == key_cancel && !prevented &&
      !Zv_JsAPI_SvgDocument_Back()) {
    auto* app = static_cast<ZvGuiAppContext*>(user_data);
    if (app != nullptr && Zv_Gui_App_Exit(app) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "App %u could not exit on cancel",
                        Zv_Vos_ProcessGetCurrentId());
    }
  }
  return 0;
}

// Events of elements that scripts asked for (their wrappers): to the elements' listeners.
int on_element_event(svgml* view, ElementOffset source, ElementOffset element, void*, uint32_t,
                     uint32_t, uint16_t code, intptr_t length, intptr_t argument, void* data) {
  return Zv_JsAPI_SvgEvents_OnElementEvent(view, source, element, code,
                                           static_cast<int32_t>(length),
                                           static_cast<int32_t>(argument),
                                           static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

void on_destroy(ZvGuiAppContext* app) {
  answer_queued_requests(app);
  Zv_JContext_Destroy();
  set_main_script_path(nullptr);
  private_of(app)->started = 0;
  // The heart-rate service is left without this app's queue (nothing when it never used it).
  (void)Zvapps_Lib_HeartRateStop(app);
}

void on_language_changed(ZvGuiAppContext*) {
  char text[40] = {};
  const ZvStatus got = Zvpub_App_GetCurrentUuidString(text);
  if (got != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to get app UUID for running app: %d", got);
    return;
  }
  ZvUuid uuid{};
  if (Zvutil_Uuid_FromString(text, &uuid) != 1) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to convert string to Uuid: %d", 0);
    return;
  }
  const ZvStatus launched = Zv_Gui_Launcher_LaunchAppFromApp(&uuid, nullptr, true);
  if (launched != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to launch app: %d", launched);
  }
}

// The first foreground notice starts the app; later ones find it started.
void start_app(ZvGuiAppContext* app) {
  ZvJsAppPrivate* data = private_of(app);
  if (data->started != 0) return;
  data->started = 1;
  (void)Zvpub_DeveloperBridge_AppLifecycle(Zv_Vos_ProcessGetCurrentId(), 1);
  host_console(1, "App Started");
  set_main_script_path(data->main_path);
  if (data->main_path != nullptr) Zv_JsApp_RunMain(data->main_path);
  // A face that asked for ticks shows its time at once, not at the next minute's timer.
  Zv_JsApi_Clock_OnTick(Zv_Vos_TimeGetUtcSec(nullptr), true);
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

int32_t Zv_JsApp_InitDescriptor(ZvGuiAppDescriptor* descriptor) {
  std::string reason;
  if (s_run == nullptr ||
      Zv_JsApp_ReadManifestViews(kzv_js_manifest_path, s_run->views, reason) != kzv_ok) {
    const std::string cause = "Invalid manifest: " + reason;
    // No engine exists yet: the cause goes out as the port's console would send it.
    Zv_Bramoport_Console_Message(4, "", 0, 0, true, cause.c_str());
    const ZvStatus closed =
        Zv_Gui_Launcher_CloseApp(Zv_Vos_ProcessGetCurrentId(), close_reason_bad_manifest);
    if (closed != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to ask the launcher to close the app: %d", closed);
    }
    return kzv_error;
  }
  s_run->views.fill(*descriptor);
  descriptor->view_handler = reinterpret_cast<PlixViewFunction>(&on_view_event);
  descriptor->element_handler = reinterpret_cast<PlixViewFunction>(&on_element_event);
  descriptor->on_create = &on_create;
  descriptor->on_pre_paint = &on_pre_paint;
  descriptor->on_resume = &on_resume;
  descriptor->on_destroy = &on_destroy;
  descriptor->on_message = &Zv_JsApp_HandleMessage;
  descriptor->on_language_changed = &on_language_changed;
  return kzv_ok;
}

int Zv_JsApp_Run(int argc, char** argv) {
  Run run;
  run.app_id = Zv_Vos_ProcessGetCurrentId();
  s_run = &run;
  // The last app's fatal error does not outlive it.
  Context::the().port().clear_end_states();
  s_working = descriptor_template;
  if (Zv_JsApp_InitDescriptor(&s_working) == kzv_ok) {
    s_saved = s_working;
    install_guards(s_working);
    ZvGuiAppContext* app = OnCreate(&s_working, 0);
    if (app != nullptr) {
      ZvJsAppPrivate* data = private_of(app);
      data->launch_argument_count = argc > 0 ? static_cast<uint32_t>(argc - 1) : 0;
      data->launch_arguments = argc > 1 ? argv + 1 : nullptr;
      Zv_Gui_App_Run(app);
      Zv_Gui_App_Destroy(app);
      Zv_Gui_App_Release(app);
    }
  }
  if (Zvpub_File_closeall() != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Files of app %u could not be closed", run.app_id);
  }
  s_working = ZvGuiAppDescriptor{};
  s_saved = ZvGuiAppDescriptor{};
  s_run = nullptr;
  return 0;
}

void Zv_JsApp_RunMain(const char* main_path) {
  Context& js = Context::the();
  JsValue result = run_cached_script(js.engine(), main_path, snapshot_path_for_main(main_path));
  if (result.is_exception() && js.port().fatal()) return;
  (void)js.engine().report_if_error(result);
}

uint32_t Zv_JsApp_HandleMessage(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                const void* payload) {
  switch (type) {
    case kzv_msg_launcher:
      if (subtype == lifecycle_foreground) start_app(app);
      if (subtype == lifecycle_exit) host_console(1, "App Closed");
      break;
    case kzv_msg_timer:
      if (subtype == kzv_msg_js_timer) Zv_JsAPI_Timers_OnExpiry();
      if (subtype == kzv_msg_js_clock_tick) Zv_JsApi_Clock_OnTick(Zv_Vos_TimeGetUtcSec(nullptr), false);
      if (subtype == kzv_msg_altim_service) Zv_JsApi_Barometer_OnTimer();
      if (subtype == kzv_msg_js_geolocation_timeout) Zv_JsApi_Geolocation_OnTimeout();
      if (subtype == kzv_msg_poll_memory_pressure) Zv_JsApi_System_PollMemoryPressure();
      break;
    case kzv_msg_location:
      if (subtype == 2) Zv_JsApi_Geolocation_OnPosition();
      if (subtype == 1 || subtype == 4) Zv_JsAPI_Exercise_OnLocation();
      break;
    case kzv_msg_run_detect:
      if (subtype == 1 || subtype == 2) Zv_JsAPI_Exercise_OnAutoPause(subtype == 2 ? 1 : 0);
      break;
    case kzv_msg_swim:
      if (subtype == 1 || subtype == 2) Zv_JsAPI_Exercise_OnSwimLength(payload);
      break;
    case kzv_msg_accel_notice:
      Zv_JsApi_Motion_OnData(kzv_msg_accel);
      break;
    case kzv_msg_heart_rate:
      if (Zvapps_Lib_HeartRateIsInitialised(app)) {
        (void)Zvapps_Lib_HeartRateEvent(app, subtype, payload);
      }
      break;
    case kzv_msg_ppg:
      if (Zvapps_Lib_PpgIsInitialised(app)) (void)Zvapps_Lib_PpgEvent(app, subtype);
      break;
    case kzv_msg_accel:
    case kzv_msg_gyro:
    case kzv_msg_orientation:
      if (subtype == kzv_sensor_event_data_ready) Zv_JsApi_Motion_OnData(type);
      break;
    case kzv_msg_altimeter:
      Zv_JsApi_Barometer_OnSample();
      break;
    case kzv_msg_goals:
      Zv_JsAPI_UserActivity_OnGoalReached();
      break;
    case kzv_msg_offwrist:
      if (subtype == 3 || subtype == 4) Zv_JsApi_BodyPresence_OnChange(subtype);
      break;
    case kzv_msg_display:
      if (subtype == 0) Zv_JsApi_Display_OnChange();
      break;
    case kzv_msg_battery_event:
      if (subtype == 1) Zv_JsApi_Power_OnChargerChange();
      if (subtype == 0) Zv_JsApi_Power_OnBatteryChange();
      break;
    case kzv_msg_battery_level:
      Zv_JsApi_Power_OnBatteryChange();
      break;
    case kzv_msg_js_promise_jobs:
      Zv_JContext_RunJobs();
      break;
    case kzv_msg_js_repl:
      run_eval_request(payload);
      break;
    case kzv_msg_js_heap_snapshot:
      run_heap_snapshot_request(payload);
      break;
    case kzv_msg_app_comm:
      Zvapp_Calyx_HandleAppCommMsg(subtype, payload);
      break;
    case kzv_msg_js_port:
      if (subtype == 0) Zv_JsApi_Messaging_OnDataSent();
      if (subtype == 1) Zv_JsApi_FileTransfer_OnNewFile();
      if (subtype == 3) Zv_JsApi_Jpeg_OnDecodeStep(payload);
      break;
    case kzv_msg_appfiletransfer:
      if (subtype == 0) Zv_JsApi_FileTransfer_OnNewFile();
      if (subtype == 1) Zv_JsApi_FileTransfer_HandleProgress(payload);
      break;
    default:
      break;
  }
  return kzv_gui_handled;
}
