#pragma once
// The launcher decides which app runs: one current app, described by one launch record, and
// at most one pending launch. It has the process manager start the app's process, tells the
// app when to go to the foreground or background and when to exit (queue message 12), watches
// that it answers (a 1,000 ms tick; ten silent ticks end it as unresponsive) and learns from
// the process manager when the process has ended. Every change of the current app's state is
// told (notice 101) to the switcher, to the app and to the simulator control server.
//
// The launcher has no thread of its own: it is bound to the system GUI app's queue, whose loop
// offers it every message first (process_event). Public calls come from any thread and run
// under "LAUNCHER" (recursive); nothing in the launcher waits for an app.
//
// An app that is ended while its thread still runs (unresponsive, or by the switcher) has its
// stop hook called and its window deleted; the next launch waits until that process's exit
// notice, so two app threads never run and a late notice never ends a newer launch.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/installable.h"
#include "base/status.h"
#include "base/util/uuid.h"
#include "base/vos/sync.h"

enum ZvAppState : uint32_t {
  kzv_app_state_idle = 0,
  kzv_app_state_launching = 1,
  kzv_app_state_backgrounding = 2,
  kzv_app_state_background = 3,
  kzv_app_state_foregrounding = 4,
  kzv_app_state_foreground = 5,
  kzv_app_state_terminating = 6,
  kzv_app_state_terminated = 7,
  kzv_app_state_creation_failed = 8,
};

// Launch kinds.
inline constexpr uint32_t kzv_launch_switcher = 0;
inline constexpr uint32_t kzv_launch_with_arguments = 2;
inline constexpr uint32_t kzv_launch_developer_bridge = 3;
inline constexpr uint32_t kzv_launch_control_server = 4;
inline constexpr uint32_t kzv_launch_main_app = 5;
inline constexpr uint32_t kzv_launch_from_app = 6;

inline constexpr uint32_t kzv_app_none = 127;
inline constexpr uint32_t kzv_app_system_gui = 116;

// Launcher messages (type 12) and the launcher's answers to its event handler.
inline constexpr uint16_t kzv_launcher_foreground = 0;
inline constexpr uint16_t kzv_launcher_background = 1;
inline constexpr uint16_t kzv_launcher_exit = 2;
inline constexpr uint16_t kzv_launcher_force_quit = 100;
inline constexpr uint16_t kzv_launcher_state_notice = 101;
inline constexpr uint16_t kzv_launcher_shutdown = 102;
inline constexpr uint16_t kzv_launcher_created = 103;
inline constexpr uint16_t kzv_launcher_in_foreground = 104;
inline constexpr uint16_t kzv_launcher_in_background = 105;
inline constexpr uint16_t kzv_launcher_close = 106;
inline constexpr uint16_t kzv_launcher_alive = 107;
inline constexpr uint16_t kzv_launcher_first_frame = 108;
inline constexpr uint16_t kzv_launcher_tick = 1;
inline constexpr uint32_t kzv_launcher_handled = 8;
inline constexpr uint32_t kzv_launcher_not_handled = 12;
inline constexpr uint32_t kzv_launcher_result_shutdown = 5;

struct ZvLaunchRecord {
  uint32_t app_id;
  uint16_t process;
  uint32_t state;
  uint32_t background;
  uint32_t kind;
  uint32_t animation;
  uint32_t exit_reason;
  int32_t window;
  int32_t queue;
  uint8_t timeouts;
  uint8_t extended;
  uint8_t in_use;
  uint32_t launch_time;
  uint32_t exit_time;
  uint8_t first_frame;
};

struct ZvPendingLaunch {
  uint32_t app_id;
  uint32_t background;
  uint32_t kind;
  uint32_t animation;
  uint8_t in_use;
  uint32_t time;
  bool has_argv;
  std::vector<std::string> argv;  // the caller's vector, copied
};

// Statuses as listed with each method of zv::gui::Launcher.
ZvStatus Zv_Gui_Launcher_Init(int32_t queue);
ZvStatus Zv_Gui_Launcher_Deinit();
ZvStatus Zv_Gui_Launcher_LaunchApp(uint32_t app_id, uint32_t background, uint32_t kind,
                                   uint32_t animation, const char* const* argv);
ZvStatus Zv_Gui_Launcher_LaunchAppFromApp(const ZvUuid* uuid, const char* const* argv,
                                          bool allow_self);
ZvStatus Zv_Gui_Launcher_CloseApp(uint32_t app_id, uint32_t reason);
ZvStatus Zv_Gui_Launcher_ForceQuitApp(uint32_t app_id);
ZvStatus Zv_Gui_Launcher_Shutdown();
ZvStatus Zv_Gui_Launcher_ForegroundApp(uint32_t app_id);
ZvStatus Zv_Gui_Launcher_BackgroundApp(uint32_t app_id);
ZvStatus Zv_Gui_Launcher_TerminateApp(uint32_t app_id);
ZvStatus Zv_Gui_Launcher_GetAppQueue(uint32_t app_id, int32_t* out_queue);
ZvStatus Zv_Gui_Launcher_GetAppState(uint32_t app_id, uint32_t* out_state);
int32_t Zv_Gui_Launcher_GetAppWindow(uint32_t app_id);
uint32_t Zv_Gui_Launcher_GetForegroundApp();
ZvStatus Zv_Gui_Launcher_GetCurrentApp(uint32_t flag, uint32_t* out_app_id);
bool Zv_Gui_Launcher_IsFirstFrameDrawn(uint32_t app_id);
ZvStatus Zv_Gui_Launcher_GetTimings(uint32_t* out_creation_ms, uint32_t* out_exit_ms);
// 8 consumed, 12 not the launcher's, 5 the shutdown request (passed on as well).
uint32_t Zv_Gui_Launcher_ProcessEvent(uint16_t type, uint16_t subtype, const void* payload);

// An app's requests, each posted to the launcher's queue with the caller's process id: 0, or 4
// when the post fails (or no launcher runs).
ZvStatus Zv_Gui_Launcher_NotifyCreated(int32_t window, int32_t queue);
ZvStatus Zv_Gui_Launcher_NotifyForeground();
ZvStatus Zv_Gui_Launcher_NotifyBackground();
ZvStatus Zv_Gui_Launcher_NotifyExit(uint32_t reason);
ZvStatus Zv_Gui_Launcher_NotifyAlive();
ZvStatus Zv_Gui_Launcher_NotifyFirstFrame();

namespace zv::gui {

// What the launcher uses outside itself, so that tests drive the clock, the timer and the
// process manager, and record what was told.
class LauncherNeighbours {
 public:
  virtual ~LauncherNeighbours() = default;
  virtual uint32_t now_ms() = 0;
  virtual uint32_t now_seconds() = 0;
  // The tick: a timer posting type 13 subtype 1 to the queue.
  virtual ZvStatus create_timer(int32_t queue) = 0;
  virtual ZvStatus start_timer(uint32_t ms) = 0;
  virtual ZvStatus delete_timer() = 0;
  virtual ZvStatus register_exit_listener(int32_t queue) = 0;
  virtual ZvStatus unregister_exit_listener(int32_t queue) = 0;
  virtual ZvStatus create_process(uint32_t app_id, const char* const* argv,
                                  uint16_t* out_process) = 0;
  // The app entry's stop hook: an app whose thread still runs is asked to end.
  virtual void stop_process(uint32_t app_id) = 0;
  virtual ZvStatus delete_window(int32_t window) = 0;
  virtual ZvStatus uuid(uint32_t app_id, ZvUuid* out) = 0;
  virtual ZvStatus local_id(const ZvUuid& uuid, uint32_t* out) = 0;
  virtual bool is_js_app(uint32_t app_id) = 0;
  virtual int32_t switcher_queue() = 0;
  virtual void control_notice(uint32_t app_id, uint32_t state) = 0;
  virtual void app_launched(uint32_t app_id) = 0;
  virtual void app_state_changed(uint32_t app_id, uint32_t state) = 0;
  virtual void event_log(uint32_t event, const void* data, uint32_t length) = 0;
  virtual bool bridge_connected() = 0;
  virtual void bridge_console(const char* text) = 0;
  virtual void bridge_app_closed(uint32_t app_id) = 0;
};

// The simulator's: the vOS clock and a vOS timer, the host's process manager, the window
// manager, the app registry, the switcher link, the control server, the developer bridge.
class SystemLauncherNeighbours final : public LauncherNeighbours {
 public:
  uint32_t now_ms() override;
  uint32_t now_seconds() override;
  ZvStatus create_timer(int32_t queue) override;
  ZvStatus start_timer(uint32_t ms) override;
  ZvStatus delete_timer() override;
  ZvStatus register_exit_listener(int32_t queue) override;
  ZvStatus unregister_exit_listener(int32_t queue) override;
  ZvStatus create_process(uint32_t app_id, const char* const* argv,
                          uint16_t* out_process) override;
  void stop_process(uint32_t app_id) override;
  ZvStatus delete_window(int32_t window) override;
  ZvStatus uuid(uint32_t app_id, ZvUuid* out) override;
  ZvStatus local_id(const ZvUuid& uuid, uint32_t* out) override;
  bool is_js_app(uint32_t app_id) override;
  int32_t switcher_queue() override;
  void control_notice(uint32_t app_id, uint32_t state) override;
  void app_launched(uint32_t app_id) override;
  void app_state_changed(uint32_t app_id, uint32_t state) override;
  void event_log(uint32_t event, const void* data, uint32_t length) override;
  bool bridge_connected() override;
  void bridge_console(const char* text) override;
  void bridge_app_closed(uint32_t app_id) override;

  // The app entry's stop hook (the JavaScript engine's interrupt); null: none.
  void set_stop_hook(void (*hook)(uint32_t app_id)) { m_stop_hook.store(hook); }

 private:
  uint32_t m_timer = 0;
  std::atomic<void (*)(uint32_t)> m_stop_hook{nullptr};
};

// Where the full-queue console message sends the developer: the README's section on app
// message queues.
inline constexpr const char* full_queue_help = "README.md#app-message-queues";

class Launcher : public Installable<Launcher> {
 public:
  explicit Launcher(LauncherNeighbours& neighbours);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Binds the launcher to the system app's queue (a second call is fatal): 0.
  ZvStatus init(int32_t queue) EXCLUDES(m_lock);
  ZvStatus deinit() EXCLUDES(m_lock);
  bool initialised() const { return m_initialised.load(); }
  int32_t queue() const { return m_queue.load(); }

  // 18 not initialised or shutting down; 1 a bad id or flag; 0 launched (or brought to the
  // foreground or background); 11 queued behind the current app; or the process manager's
  // status.
  ZvStatus launch(uint32_t app_id, uint32_t background, uint32_t kind, uint32_t animation,
                  const char* const* argv) EXCLUDES(m_lock);
  // 3 rate-limited, 15 not queued, 1 the caller itself, or the registry's or the close's status.
  ZvStatus launch_from_app(const ZvUuid& uuid, const char* const* argv, bool allow_self,
                           uint32_t caller) EXCLUDES(m_lock);
  // The posts' statuses.
  ZvStatus close(uint32_t app_id, uint32_t reason);
  ZvStatus shutdown();
  // 18, 1 bad id, 7 not the current app in state 6; else the exit message's status.
  ZvStatus force_quit(uint32_t app_id) EXCLUDES(m_lock);
  // 18; 1 bad id; 7 not the current app or a state that cannot change; 0; or the send's
  // status.
  ZvStatus foreground(uint32_t app_id) EXCLUDES(m_lock);
  ZvStatus background(uint32_t app_id) EXCLUDES(m_lock);
  // 18; 0 the current app was ended; 14 another id.
  ZvStatus terminate(uint32_t app_id) EXCLUDES(m_lock);
  ZvStatus app_queue(uint32_t app_id, int32_t* out) EXCLUDES(m_lock);
  ZvStatus app_state(uint32_t app_id, uint32_t* out) EXCLUDES(m_lock);
  int32_t app_window(uint32_t app_id) EXCLUDES(m_lock);
  uint32_t foreground_app() EXCLUDES(m_lock);
  ZvStatus current_app(uint32_t flag, uint32_t* out) EXCLUDES(m_lock);
  bool first_frame_drawn(uint32_t app_id) EXCLUDES(m_lock);
  ZvStatus timings(uint32_t* out_creation_ms, uint32_t* out_exit_ms) EXCLUDES(m_lock);
  uint32_t process_event(uint16_t type, uint16_t subtype, const void* payload) EXCLUDES(m_lock);

  // An app's request to the launcher's queue.
  ZvStatus request(uint16_t subtype, const uint32_t* words, uint32_t count);

  // Read by tests.
  ZvLaunchRecord record() EXCLUDES(m_lock);
  ZvPendingLaunch pending() EXCLUDES(m_lock);
  bool shutting_down() EXCLUDES(m_lock);
  // The app whose thread was ended but still runs (0 when none).
  uint32_t lingering_process() EXCLUDES(m_lock);

 private:
  ZvStatus launch_locked(uint32_t app_id, uint32_t background, uint32_t kind, uint32_t time,
                         uint32_t animation, const char* const* argv) REQUIRES(m_lock);
  ZvStatus queue_launch(uint32_t app_id, uint32_t background, uint32_t kind, uint32_t time,
                        uint32_t animation, const char* const* argv) REQUIRES(m_lock);
  void launch_pending() REQUIRES(m_lock);
  void set_state(uint32_t state) REQUIRES(m_lock);
  ZvStatus send_lifecycle(uint16_t subtype) REQUIRES(m_lock);
  ZvStatus foreground_locked(uint32_t app_id) REQUIRES(m_lock);
  ZvStatus background_locked(uint32_t app_id) REQUIRES(m_lock);
  ZvStatus request_exit(uint32_t app_id, uint32_t time, uint32_t reason) REQUIRES(m_lock);
  // The termination step; `ended` when the process has already ended.
  void terminated(uint32_t cause, bool ended) REQUIRES(m_lock);
  uint32_t handle_tick(uint16_t subtype) REQUIRES(m_lock);
  uint32_t handle_request(uint16_t subtype, const uint32_t* words) REQUIRES(m_lock);
  void process_ended(uint16_t process, uint32_t cause) REQUIRES(m_lock);
  void tell_switcher_exit() REQUIRES(m_lock);
  int32_t switcher_queue() REQUIRES(m_lock);
  void log_activity(uint32_t kind) REQUIRES(m_lock);
  void log_activity_info(uint32_t kind, uint32_t duration, uint32_t cause) REQUIRES(m_lock);
  void release_record() REQUIRES(m_lock);
  bool is_current(uint32_t app_id) REQUIRES(m_lock);

  LauncherNeighbours& m_neighbours;
  ZvVosMutex m_lock{};  // "LAUNCHER"
  std::atomic<bool> m_initialised{false};
  std::atomic<int32_t> m_queue{0};
  ZvLaunchRecord m_record GUARDED_BY(m_lock){};
  ZvPendingLaunch m_pending GUARDED_BY(m_lock){};
  int32_t m_switcher_queue GUARDED_BY(m_lock) = 0;
  uint32_t m_launching GUARDED_BY(m_lock) = 0;
  bool m_shutting_down GUARDED_BY(m_lock) = false;
  uint32_t m_exit_requested_while_launching GUARDED_BY(m_lock) = 0;
  uint16_t m_lingering GUARDED_BY(m_lock) = 0;
  uint32_t m_creation_ms GUARDED_BY(m_lock) = 0;
  uint32_t m_exit_ms GUARDED_BY(m_lock) = 0;
  uint32_t m_rate_count GUARDED_BY(m_lock) = 0;
  uint32_t m_rate_start GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::gui
