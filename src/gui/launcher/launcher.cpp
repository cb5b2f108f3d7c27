/*
 * Runs one app at a time, with one active record and one slot for a launch that waits. Ticks,
 * process exits and requests reach process_event as messages; it moves the record from launching
 * through foreground or background to terminated, then tries the waiting launch. Public calls
 * share that state under the "LAUNCHER" lock, or only post a message to the launcher's queue. A
 * process that was stopped but hasn't reported its exit is remembered as lingering and holds back
 * the next start. init must come before any event is processed.
 */
#include "gui/launcher/launcher.h"

#include <cstdio>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"

namespace zv::gui {

namespace {

constexpr uint32_t launcher_assert_module = 2;
constexpr uint32_t launcher_lock_timeout_ms = 10'000;
constexpr uint32_t tick_ms = 1000;
constexpr uint32_t exit_reason_default = 5;
// The test is timeouts > 9, so an app that doesn't answer is ended on its tenth tick, after about
// ten seconds.
constexpr uint8_t ticks_until_unresponsive = 9;
// The fourth to ninth unanswered ticks are each logged before the app is given up.
constexpr uint8_t ticks_until_logged = 3;
constexpr uint32_t rate_limit_count = 3;
constexpr uint32_t rate_limit_window_s = 30;
constexpr uint32_t activity_created = 0;
constexpr uint32_t activity_terminated = 2;
constexpr uint32_t activity_creation_info = 3;
constexpr uint32_t activity_exit_info = 4;

// Termination causes.
constexpr uint32_t cause_unresponsive = 1;
constexpr uint32_t cause_normal = 2;
constexpr uint32_t cause_switcher = 4;

// Null means the cause gets no message: normal ends, the switcher's terminations and cause 5 pass
// without a log or console text.
const char* cause_text(uint32_t cause) {
  switch (cause) {
    case 1:
      return "Unresponsive";
    case 6:
      return "Memory fault (stack overflow?)";
    case 7:
      return "Bad syscall";
    case 8:
      return "Unknown error";
    default:
      return nullptr;
  }
}

// Translates the process manager's cause into the launcher's own numbers: 12 becomes 6, which
// cause_text reports as a memory fault. Unlisted causes count as a normal exit.
uint32_t cause_of_exit(uint32_t process_cause) {
  switch (process_cause) {
    case 10:
      return 7;
    case 11:
      return 5;
    case 12:
      return 6;
    default:
      return cause_normal;
  }
}

// The outer range check. Ids 112 to 126 pass here, but launch_locked still refuses to start them.
bool launchable(uint32_t app_id) { return app_id >= 1 && app_id <= 126; }

void log_false(int line, const char* function) {
  ASSERT_Log(launcher_assert_module, 0, __FILE__, line, function, "false");
}

// "LAUNCHER" for a scope; failing to take it in time is fatal.
class [[nodiscard]] SCOPED_CAPABILITY LauncherLock {
 public:
  explicit LauncherLock(ZvVosMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) {
    ZV_VERIFY(Zv_Vos_MutexLock(&m_mutex, launcher_lock_timeout_ms) == kzv_ok);
  }
  ~LauncherLock() RELEASE() { ZV_VERIFY(Zv_Vos_MutexUnlock(&m_mutex) == kzv_ok); }
  LauncherLock(const LauncherLock&) = delete;
  LauncherLock& operator=(const LauncherLock&) = delete;

 private:
  ZvVosMutex& m_mutex;
};

// A copied argument vector as the process manager takes it (null-terminated).
struct ArgvView {
  std::vector<const char*> pointers;
  // The pointers borrow from `pending`, which must outlive their use. Call it once per view, since
  // it appends. No vector gives null, while an empty vector gives a list holding just the
  // terminator.
  const char* const* get(const ZvPendingLaunch& pending) {
    if (!pending.has_argv) return nullptr;
    for (const std::string& arg : pending.argv) pointers.push_back(arg.c_str());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

}  // namespace

Launcher::Launcher(LauncherNeighbours& neighbours) : m_neighbours(neighbours) {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "LAUNCHER") == kzv_ok);
  m_record.app_id = kzv_app_none;
}

Launcher::~Launcher() { (void)Zv_Vos_MutexDelete(&m_lock); }

// A second init without a deinit is fatal, as is a failing timer or exit listener. The rate-limit
// counters are not reset here.
ZvStatus Launcher::init(int32_t queue) {
  ZV_VERIFY(!m_initialised.load());
  LauncherLock lock(m_lock);
  m_record = ZvLaunchRecord{};
  m_record.app_id = kzv_app_none;
  m_record.exit_reason = exit_reason_default;
  m_pending = ZvPendingLaunch{};
  m_switcher_queue = 0;
  m_launching = 0;
  m_shutting_down = false;
  m_exit_requested_while_launching = 0;
  m_lingering = 0;
  m_queue.store(queue);
  ZV_VERIFY(m_neighbours.create_timer(queue) == kzv_ok);
  ZV_VERIFY(m_neighbours.start_timer(tick_ms) == kzv_ok);
  ZV_VERIFY(m_neighbours.register_exit_listener(queue) == kzv_ok);
  // Set last, so public calls that check this flag are refused until the record, timer and
  // listener are ready.
  m_initialised.store(true);
  return kzv_ok;
}

// Does nothing when not initialised, so it can be called twice. It forgets the record and the
// waiting launch but doesn't stop a running process.
ZvStatus Launcher::deinit() {
  if (!m_initialised.load()) return kzv_ok;
  LauncherLock lock(m_lock);
  ZV_VERIFY(m_neighbours.delete_timer() == kzv_ok);
  ZV_VERIFY(m_neighbours.unregister_exit_listener(m_queue.load()) == kzv_ok);
  m_record = ZvLaunchRecord{};
  m_record.app_id = kzv_app_none;
  m_pending = ZvPendingLaunch{};
  m_initialised.store(false);
  // Cleared only now because unregistering the exit listener above still needs the queue.
  m_queue.store(0);
  return kzv_ok;
}

// ---- Launching --------------------------------------------------------------------------------

ZvStatus Launcher::launch(uint32_t app_id, uint32_t background, uint32_t kind,
                          uint32_t animation, const char* const* argv) {
  if (!m_initialised.load()) return kzv_not_permitted;
  // `background` is a flag stored as a number; only 0 and 1 are accepted.
  if (!launchable(app_id) || background > 1) return kzv_invalid_param;
  LauncherLock lock(m_lock);
  return launch_locked(app_id, background, kind, m_neighbours.now_ms(), animation, argv);
}

// Needs the launcher lock held. kzv_ok means the app was started, or its current record was
// changed to suit; kzv_pending means the launch has to wait. A different app in the record isn't
// closed here: that is left to the caller.
ZvStatus Launcher::launch_locked(uint32_t app_id, uint32_t background, uint32_t kind,
                                 uint32_t time, uint32_t animation, const char* const* argv) {
  // The process manager runs installed apps only (1..111): the system ids are refused here.
  if (!launchable(app_id) || app_id > 111) return kzv_invalid_param;
  if (m_shutting_down) return kzv_not_permitted;
  ZvLaunchRecord& r = m_record;
  if (r.in_use == 0) {
    // A thread that was ended but still runs must be gone before the next one starts.
    if (m_lingering != 0 || m_launching != 0) {
      return queue_launch(app_id, background, kind, time, animation, argv);
    }
    r = ZvLaunchRecord{};
    r.app_id = app_id;
    r.state = kzv_app_state_idle;
    r.kind = kind;
    r.exit_reason = exit_reason_default;
    r.in_use = 1;
    r.launch_time = time;
    r.animation = animation;
    r.background = background;
    // A launch that doesn't come from an app starts the apps' launch allowance afresh.
    if (kind != kzv_launch_from_app) {
      m_rate_count = 0;
      m_rate_start = m_neighbours.now_seconds();
    }
    const uint32_t started = m_neighbours.now_ms();
    uint16_t process = 0;
    const ZvStatus status = m_neighbours.create_process(app_id, argv, &process);
    Zv_DebugLog_Print(kzv_log_debug,
                      "Launcher: Process creation of app_id %u took %ums. Status:%d.",
                      static_cast<unsigned>(app_id),
                      static_cast<unsigned>(m_neighbours.now_ms() - started),
                      static_cast<int>(status));
    if (status != kzv_ok) {
      ASSERT_Log(launcher_assert_module, 0, __FILE__, __LINE__, "LaunchApp",
                 "false && kzv_app_state_creation_failed");
      // The state goes out before the record is released, because set_state takes the app id from
      // the record.
      set_state(kzv_app_state_creation_failed);
      release_record();
      return status;
    }
    // Stored before the launching state is announced; process_ended matches exit notices against
    // this number.
    r.process = process;
    Zv_DebugLog_Print(kzv_log_debug, "Sending app launch notification for app_id %u",
                      static_cast<unsigned>(app_id));
    m_neighbours.app_launched(app_id);
    set_state(kzv_app_state_launching);
    return kzv_ok;
  }
  if (r.app_id == app_id) {
    switch (r.state) {
      case kzv_app_state_launching:
        Zv_DebugLog_Print(kzv_log_info,
                          "Launcher: Already launching app (app_id %u) with animation %u'\r\n",
                          static_cast<unsigned>(app_id), static_cast<unsigned>(animation));
        // Only the animation and the background flag are taken over; the running creation keeps
        // its first arguments and kind.
        r.animation = animation;
        r.background = background;
        return kzv_ok;
      case kzv_app_state_backgrounding:
      case kzv_app_state_background:
        // A background launch of an app already there means a restart: it is asked to exit, and
        // the new launch waits for the free record.
        if (background != 0) {
          (void)request_exit(app_id, time, exit_reason_default);
          Zv_DebugLog_Print(kzv_log_info,
                            "Launcher: Relaunch background app (app_id %u) with animation %u'\r\n",
                            static_cast<unsigned>(app_id), static_cast<unsigned>(animation));
          return queue_launch(app_id, background, kind, time, animation, argv);
        }
        Zv_DebugLog_Print(kzv_log_info,
                          "Launcher: Foregrounding background app (app_id %u) with animation "
                          "%u'\r\n",
                          static_cast<unsigned>(app_id), static_cast<unsigned>(animation));
        return foreground_locked(app_id);
      case kzv_app_state_foregrounding:
      case kzv_app_state_foreground:
        if (background != 0) {
          Zv_DebugLog_Print(kzv_log_info,
                            "Launcher: Backgrounding foregrounding app (app_id %u) with animation "
                            "%u'\r\n",
                            static_cast<unsigned>(app_id), static_cast<unsigned>(animation));
          return background_locked(app_id);
        }
        Zv_DebugLog_Print(kzv_log_info,
                          "Launcher: Relaunch foreground app (app_id %u) with animation %u'\r\n",
                          static_cast<unsigned>(app_id), static_cast<unsigned>(animation));
        (void)request_exit(app_id, time, exit_reason_default);
        return queue_launch(app_id, background, kind, time, animation, argv);
      // A terminating app can't be revived, so its new launch waits behind the exit.
      default:
        break;
    }
  }
  return queue_launch(app_id, background, kind, time, animation, argv);
}

// There is a single slot, and a newer launch replaces the waiting one; a different app id is
// logged but replaced all the same. kzv_pending is also returned when a switcher launch gives way,
// so it doesn't prove that this launch was stored.
ZvStatus Launcher::queue_launch(uint32_t app_id, uint32_t background, uint32_t kind,
                                uint32_t time, uint32_t animation, const char* const* argv) {
  if (m_pending.in_use != 0) {
    // The switcher's own launches never push out a launch that waits.
    if (kind == kzv_launch_switcher) return kzv_pending;
    if (m_pending.app_id != app_id) {
      ASSERT_Log(launcher_assert_module, 0, __FILE__, __LINE__, "SetPendingLaunch",
                 "pending->app_id == app_id");
    }
  }
  m_pending = ZvPendingLaunch{app_id, background, kind, animation, 1, time, argv != nullptr, {}};
  // The strings are copied because the caller's vector need not live until the launch runs.
  for (const char* const* arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
    m_pending.argv.emplace_back(*arg);
  }
  return kzv_pending;
}

// Called after each event that leaves the record free, and on idle ticks. It does nothing until
// the previous process is gone.
void Launcher::launch_pending() {
  if (m_pending.in_use == 0 || m_record.in_use != 0 || m_lingering != 0 || m_launching != 0) {
    return;
  }
  ZvPendingLaunch pending = std::move(m_pending);
  // Moving leaves the plain numbers, in_use among them, as they were; without this reset the same
  // launch would run again.
  m_pending = ZvPendingLaunch{};
  ZvUuid uuid{};
  if (m_neighbours.uuid(pending.app_id, &uuid) != kzv_ok) return;  // removed meanwhile
  ArgvView argv;
  (void)launch_locked(pending.app_id, pending.background, pending.kind, pending.time,
                      pending.animation, argv.get(pending));
}

// Lets a running app start another one. With the caller still in the record the launch goes to the
// waiting slot, and the current app is then asked to close to make room. The lock covers only the
// rate check, because launch and current_app take it themselves.
ZvStatus Launcher::launch_from_app(const ZvUuid& uuid, const char* const* argv, bool allow_self,
                                   uint32_t caller) {
  uint32_t app_id = 0;
  const ZvStatus found = m_neighbours.local_id(uuid, &app_id);
  if (found != kzv_ok) return found;
  if (app_id == caller && !allow_self) return kzv_invalid_param;
  {
    LauncherLock lock(m_lock);
    const uint32_t now = m_neighbours.now_seconds();
    if (m_rate_count == 0) m_rate_start = now;
    ++m_rate_count;
    // Starts at 0, 5 and 10 s pass; a fourth at 20 s is refused. At 31 s the window is over and
    // the count begins again at 1. Attempts count before the launch is tried, so failed ones use
    // up the allowance too.
    if (m_rate_count > rate_limit_count) {
      if (now - m_rate_start <= rate_limit_window_s) return kzv_error;
      m_rate_count = 1;
      m_rate_start = now;
    }
  }
  // Only a queued launch goes on to close the current app; any other result ends here as a wrong
  // state.
  if (launch(app_id, 0, kzv_launch_from_app, 0, argv) != kzv_pending) return kzv_wrong_state;
  uint32_t current = 0;
  const ZvStatus status = current_app(0, &current);
  if (status != kzv_ok) return status;
  return close(current, exit_reason_default);
}

// ---- State ------------------------------------------------------------------------------------

int32_t Launcher::switcher_queue() {
  if (m_switcher_queue <= 0) m_switcher_queue = m_neighbours.switcher_queue();
  return m_switcher_queue;
}

// Announces a change to the switcher first, then to the app, then to the other listeners.
// Repeating the current state does nothing. The record must still hold the app id, and for
// terminating the new exit reason, when this is called.
void Launcher::set_state(uint32_t state) {
  ZvLaunchRecord& r = m_record;
  if (r.state == state) return;
  r.state = state;
  if (const int32_t switcher = switcher_queue(); switcher > 0) {
    // The last word depends on the state: the exit reason while terminating, otherwise the launch
    // kind.
    const uint32_t words[4] = {r.app_id, state, r.animation,
                               state == kzv_app_state_terminating ? r.exit_reason : r.kind};
    if (Zv_Vos_MsgQueueSend(switcher, kzv_msg_launcher, kzv_launcher_state_notice, 0, words,
                            sizeof words) != kzv_ok) {
      // Left to the next change: the switcher learns the state then.
      log_false(__LINE__, "SetAppState");
    }
  }
  if (r.queue > 0) {
    const uint32_t words[4] = {0, state, 0, 0};
    (void)Zv_Vos_MsgQueueSend(r.queue, kzv_msg_launcher, kzv_launcher_state_notice, 0, words,
                              sizeof words);
  }
  // A failed creation has no process behind it, so only the control notice follows and m_launching
  // stays as it was.
  if (state == kzv_app_state_creation_failed) {
    m_neighbours.control_notice(r.app_id, state);
    return;
  }
  if (state == kzv_app_state_idle || state == kzv_app_state_background ||
      state == kzv_app_state_terminated) {
    m_neighbours.app_state_changed(r.app_id, state);
  }
  m_neighbours.control_notice(r.app_id, state);
  if (state == kzv_app_state_terminated && r.kind == kzv_launch_main_app) {
    // shutdown() only posts a message, so it can be called with the lock held; the shutdown itself
    // runs as a later event.
    if (shutdown() != kzv_ok) log_false(__LINE__, "SetAppState");
  }
  if (state == kzv_app_state_launching) {
    if (m_launching != 0) log_false(__LINE__, "SetAppState");
    // Stays set until the process has really ended, past the release of the record.
    m_launching = 1;
  }
}

// Returns the send status so that callers change the state only when the app was given the
// message.
ZvStatus Launcher::send_lifecycle(uint16_t subtype) {
  ZvLaunchRecord& r = m_record;
  const ZvStatus status = Zv_Vos_MsgQueueSend(r.queue, kzv_msg_launcher, subtype, 0, nullptr, 0);
  if (status == kzv_invalid_param) {
    // The queue is no longer valid, so the app is closed through a posted request and not from
    // inside the caller's state change.
    if (close(r.app_id, exit_reason_default) != kzv_ok) log_false(__LINE__, "SendLifecycleMsg");
  } else if (status == kzv_queue_full) {
    Zv_DebugLog_Print(kzv_log_always, "App %u has a full message queue",
                      static_cast<unsigned>(r.app_id));
    if (m_neighbours.bridge_connected()) {
      char text[160];
      std::snprintf(text, sizeof text, "App msg queue full, see %s for recommendations.",
                    full_queue_help);
      m_neighbours.bridge_console(text);
    }
  }
  return status;
}

bool Launcher::is_current(uint32_t app_id) {
  return m_record.in_use != 0 && m_record.app_id == app_id;
}

// Needs the launcher lock held. The state moves to foregrounding only once the message was
// accepted; after a full queue it stays as it was, and the tick tries again.
ZvStatus Launcher::foreground_locked(uint32_t app_id) {
  if (!launchable(app_id)) return kzv_invalid_param;
  if (!is_current(app_id)) return kzv_invalid_handle;
  ZvLaunchRecord& r = m_record;
  switch (r.state) {
    case kzv_app_state_foregrounding:
    case kzv_app_state_foreground:
      return kzv_ok;
    case kzv_app_state_launching:
      if (r.queue <= 0) {
        // Its creation report brings it to the foreground.
        r.background = 0;
        return kzv_ok;
      }
      // The app has reported its queue, so it takes the same message as one coming from the
      // background.
      [[fallthrough]];
    case kzv_app_state_backgrounding:
    case kzv_app_state_background: {
      const ZvStatus status = send_lifecycle(kzv_launcher_foreground);
      if (status == kzv_ok) set_state(kzv_app_state_foregrounding);
      return status;
    }
    default:
      return kzv_invalid_handle;
  }
}

// Mirrors foreground_locked: before the app's queue is known, only the wish is stored for its
// creation report to act on.
ZvStatus Launcher::background_locked(uint32_t app_id) {
  if (!launchable(app_id)) return kzv_invalid_param;
  if (!is_current(app_id)) return kzv_invalid_handle;
  ZvLaunchRecord& r = m_record;
  switch (r.state) {
    case kzv_app_state_backgrounding:
    case kzv_app_state_background:
      return kzv_ok;
    case kzv_app_state_launching:
      if (r.queue <= 0) {
        // The creation report reads this flag and sends the app to the background.
        r.background = 1;
        return kzv_ok;
      }
      [[fallthrough]];
    case kzv_app_state_foregrounding:
    case kzv_app_state_foreground: {
      const ZvStatus status = send_lifecycle(kzv_launcher_background);
      if (status == kzv_ok) set_state(kzv_app_state_backgrounding);
      return status;
    }
    default:
      return kzv_invalid_handle;
  }
}

// Starts an orderly exit but ends nothing itself: the tick sends the exit message while the state
// is terminating. The active record is checked first, and a waiting launch of the app is cancelled
// only if it isn't the active one.
ZvStatus Launcher::request_exit(uint32_t app_id, uint32_t time, uint32_t reason) {
  if (!launchable(app_id)) return kzv_invalid_param;
  ZvLaunchRecord& r = m_record;
  if (is_current(app_id)) {
    r.exit_reason = reason;
    switch (r.state) {
      case kzv_app_state_launching:
        if (m_exit_requested_while_launching != 0 && m_exit_requested_while_launching != app_id) {
          log_false(__LINE__, "RequestExit");
        }
        // A launching app has no queue yet to receive an exit message, so the request is kept
        // until its creation report.
        m_exit_requested_while_launching = app_id;
        r.exit_time = time;
        return kzv_ok;
      case kzv_app_state_backgrounding:
      case kzv_app_state_background:
      case kzv_app_state_foregrounding:
      case kzv_app_state_foreground:
        r.exit_time = time;
        set_state(kzv_app_state_terminating);
        return kzv_ok;
      default:
        return kzv_invalid_handle;
    }
  }
  if (m_pending.in_use != 0 && m_pending.app_id == app_id) {
    m_pending = ZvPendingLaunch{};
    return kzv_ok;
  }
  return kzv_index_out_of_range;
}

// Clears only the id and in_use; the other fields keep their last values, so readers must check
// in_use first.
void Launcher::release_record() {
  m_record.app_id = kzv_app_none;
  m_record.in_use = 0;
}

// Closes the record either after the process ended (`ended` true) or to force it out. A forced end
// frees the record at once but leaves the process number in m_lingering: stop process 7, and new
// launches wait until the exit notice for 7. A free or already terminated record makes it return
// early, so an app is closed only once.
void Launcher::terminated(uint32_t cause, bool ended) {
  ZvLaunchRecord& r = m_record;
  if (r.state == kzv_app_state_terminated || r.in_use == 0) return;
  if (m_neighbours.is_js_app(r.app_id)) m_neighbours.bridge_app_closed(r.app_id);
  if (!ended) {
    // Its thread still runs: it is asked to stop, its window goes, and its exit notice is
    // awaited before anything else starts.
    m_neighbours.stop_process(r.app_id);
    if (r.window > 0) (void)m_neighbours.delete_window(r.window);
    // Passes through terminating first, so the switcher sees the same two steps as for an orderly
    // exit.
    set_state(kzv_app_state_terminating);
  }
  set_state(kzv_app_state_terminated);
  if (const char* text = cause_text(cause)) {
    char line[64];
    std::snprintf(line, sizeof line, "Terminating app_id %u: %s", static_cast<unsigned>(r.app_id),
                  text);
    Zv_DebugLog_Print(kzv_log_always, "%s", line);
    if (m_neighbours.bridge_connected()) {
      char console[96];
      std::snprintf(console, sizeof console, "Terminating app: %s", text);
      m_neighbours.bridge_console(console);
    }
  }
  const uint32_t exit_duration = m_neighbours.now_ms() - r.exit_time;
  m_exit_ms = exit_duration;
  // Both log calls read the app id from the record, so they must come before release_record.
  log_activity(activity_terminated);
  log_activity_info(activity_exit_info, exit_duration, cause);
  m_exit_requested_while_launching = 0;
  if (ended) {
    m_launching = 0;
  } else {
    m_lingering = r.process;
  }
  release_record();
  // While the thread still runs the switcher isn't told yet; process_ended does that when the exit
  // notice comes.
  if (ended && m_shutting_down) tell_switcher_exit();
}

// Matches a forced process first, whose record was already closed, then the active one. An exit
// that fits neither is only logged.
void Launcher::process_ended(uint16_t process, uint32_t cause) {
  if (m_lingering != 0 && process == m_lingering) {
    m_lingering = 0;
    m_launching = 0;
    if (m_shutting_down) tell_switcher_exit();
    return;
  }
  if (m_record.in_use != 0 && m_record.process == process) {
    terminated(cause_of_exit(cause), true);
    return;
  }
  log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
}

void Launcher::tell_switcher_exit() {
  const int32_t switcher = switcher_queue();
  if (switcher <= 0) return;
  if (Zv_Vos_MsgQueueSend(switcher, kzv_msg_launcher, kzv_launcher_exit, 0, nullptr, 0) !=
      kzv_ok) {
    log_false(__LINE__, "tell_switcher_exit");
  }
}

void Launcher::log_activity(uint32_t kind) {
  ZvUuid uuid{};
  if (m_neighbours.uuid(m_record.app_id, &uuid) != kzv_ok) {
    log_false(__LINE__, "LogActivity");
    return;
  }
  m_neighbours.event_log(kind, uuid.bytes, sizeof uuid.bytes);
}

// The entry is ten bytes: the short id in 0 to 3, the duration in 4 to 7, then one byte each for
// the cause and the launch kind. Without an id nothing is written.
void Launcher::log_activity_info(uint32_t kind, uint32_t duration, uint32_t cause) {
  ZV_VERIFY(kind == activity_creation_info || kind == activity_exit_info);
  ZvUuid uuid{};
  uint32_t short_id = 0;
  if (m_neighbours.uuid(m_record.app_id, &uuid) != kzv_ok ||
      Zvutil_Uuid_GlobalToShort(&uuid, &short_id) != kzv_ok) {
    log_false(__LINE__, "LogActivityInfo");
    return;
  }
  uint8_t data[10] = {};
  std::memcpy(data, &short_id, 4);
  std::memcpy(data + 4, &duration, 4);
  data[8] = static_cast<uint8_t>(cause);
  data[9] = static_cast<uint8_t>(m_record.kind);
  m_neighbours.event_log(kind, data, sizeof data);
}

// ---- Events -------------------------------------------------------------------------------

uint32_t Launcher::process_event(uint16_t type, uint16_t subtype, const void* payload) {
  ZV_VERIFY(m_initialised.load());
  LauncherLock lock(m_lock);
  uint32_t result = kzv_launcher_not_handled;
  if (type == kzv_msg_timer) {
    result = handle_tick(subtype);
  } else if (type == kzv_msg_proc_state) {
    if (subtype != 0) {
      ASSERT_Log(launcher_assert_module, 0, __FILE__, __LINE__, __func__,
                 "kzv_proc_state_change_exit == subtype");
    }
    uint32_t words[2] = {};
    if (payload != nullptr) std::memcpy(words, payload, sizeof words);
    // The first word carries the process number in its low 16 bits, the second the cause.
    process_ended(static_cast<uint16_t>(words[0] & 0xFFFF), words[1]);
    result = kzv_launcher_handled;
  } else if (type == kzv_msg_launcher) {
    uint32_t words[3] = {};
    if (payload != nullptr) std::memcpy(words, payload, sizeof words);
    result = handle_request(subtype, words);
  }
  // This is where a queued launch gets its turn: once an exit notice has freed the record, the
  // next app starts within the same event.
  if (m_record.in_use == 0) launch_pending();
  return result;
}

uint32_t Launcher::handle_tick(uint16_t subtype) {
  if (subtype != kzv_launcher_tick) return kzv_launcher_not_handled;
  // Rearmed before anything else, so the early returns below can't stop the ticking.
  if (m_neighbours.start_timer(tick_ms) != kzv_ok) log_false(__LINE__, "HandleTimeouts");
  ZvLaunchRecord& r = m_record;
  if (r.in_use == 0) {
    launch_pending();
    return kzv_launcher_handled;
  }
  // Counts ticks since the app's last answer. The messages below repeat the wanted state each
  // second, and the app's foreground or background reports set the count back to 0.
  ++r.timeouts;
  if (r.timeouts > ticks_until_unresponsive) {
    terminated(cause_unresponsive, false);
    return kzv_launcher_handled;
  }
  if (r.timeouts > ticks_until_logged) log_false(__LINE__, "HandleTimeouts");
  switch (r.state) {
    case kzv_app_state_backgrounding:
    case kzv_app_state_background:
      (void)send_lifecycle(kzv_launcher_background);
      break;
    case kzv_app_state_foregrounding:
    case kzv_app_state_foreground:
      (void)send_lifecycle(kzv_launcher_foreground);
      break;
    case kzv_app_state_terminating:
      (void)send_lifecycle(kzv_launcher_exit);
      break;
    case kzv_app_state_launching:
      // Created, but the first lifecycle message found its queue full: sent again here, or
      // a live app would be ended as unresponsive.
      if (r.queue > 0) {
        (void)(r.background != 0 ? background_locked(r.app_id) : foreground_locked(r.app_id));
      }
      break;
    default:
      break;
  }
  return kzv_launcher_handled;
}

// `words` holds the app id first for the app requests; the other two depend on the subtype.
// Reports about an app that isn't active are logged and change nothing.
uint32_t Launcher::handle_request(uint16_t subtype, const uint32_t* words) {
  ZvLaunchRecord& r = m_record;
  const uint32_t app_id = words[0];
  switch (subtype) {
    case kzv_launcher_force_quit:
      if (!is_current(app_id) || r.state != kzv_app_state_terminating) {
        log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
      }
      return kzv_launcher_handled;
    case kzv_launcher_shutdown:
      // From here on launch_locked refuses new starts; only init clears the flag.
      m_shutting_down = true;
      if (r.in_use != 0 && r.state != kzv_app_state_idle &&
          r.state != kzv_app_state_terminated) {
        (void)request_exit(r.app_id, m_neighbours.now_ms(), exit_reason_default);
      } else if (m_launching == 0 && m_lingering == 0) {
        tell_switcher_exit();
      }
      return kzv_launcher_result_shutdown;
    case kzv_launcher_created: {
      if (!is_current(app_id) || r.state != kzv_app_state_launching) {
        log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
        return kzv_launcher_handled;
      }
      // The second and third words are the app's window and queue. From here on lifecycle messages
      // can be sent.
      r.window = static_cast<int32_t>(words[1]);
      r.queue = static_cast<int32_t>(words[2]);
      r.timeouts = 0;
      r.extended = 0;
      m_creation_ms = m_neighbours.now_ms() - r.launch_time;
      log_activity(activity_created);
      log_activity_info(activity_creation_info, m_creation_ms, 0);
      if (m_exit_requested_while_launching == app_id) {
        m_exit_requested_while_launching = 0;
        // Set directly, without announcing a foreground that didn't happen, so that request_exit
        // takes its path for a running app. The reason stored with the earlier request is passed
        // on.
        r.state = kzv_app_state_foreground;
        (void)request_exit(app_id, m_neighbours.now_ms(), r.exit_reason);
      } else if (r.background != 0) {
        (void)background_locked(app_id);
      } else {
        (void)foreground_locked(app_id);
      }
      return kzv_launcher_handled;
    }
    case kzv_launcher_in_foreground:
      if (!is_current(app_id)) {
        log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
      } else if (r.state == kzv_app_state_foregrounding || r.state == kzv_app_state_foreground) {
        // Only the awaited change is announced. A late report from a terminating app changes
        // nothing and doesn't reset its timeout.
        if (r.state == kzv_app_state_foregrounding) set_state(kzv_app_state_foreground);
        r.timeouts = 0;
        r.extended = 0;
      }
      return kzv_launcher_handled;
    case kzv_launcher_in_background:
      if (!is_current(app_id)) {
        log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
      } else if (r.state == kzv_app_state_backgrounding || r.state == kzv_app_state_background) {
        if (r.state == kzv_app_state_backgrounding) set_state(kzv_app_state_background);
        r.timeouts = 0;
        r.extended = 0;
      }
      return kzv_launcher_handled;
    case kzv_launcher_close:
      (void)request_exit(app_id, m_neighbours.now_ms(), words[1]);
      return kzv_launcher_handled;
    case kzv_launcher_alive:
      if (!is_current(app_id)) {
        log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
      } else if (r.extended == 0) {
        r.timeouts = 0;
        r.extended = 1;
      }
      return kzv_launcher_not_handled;
    case kzv_launcher_first_frame:
      if (is_current(app_id)) {
        r.first_frame = 1;
      } else {
        log_false(__LINE__, "Zv_Gui_Launcher_ProcessEvent");
      }
      return kzv_launcher_handled;
    default:
      return kzv_launcher_not_handled;
  }
}

// ---- Public calls -----------------------------------------------------------------------------

ZvStatus Launcher::close(uint32_t app_id, uint32_t reason) {
  const uint32_t words[2] = {app_id, reason};
  return Zv_Vos_MsgQueueSend(m_queue.load(), kzv_msg_launcher, kzv_launcher_close, 0, words,
                             sizeof words);
}

ZvStatus Launcher::shutdown() {
  return Zv_Vos_MsgQueueSend(m_queue.load(), kzv_msg_launcher, kzv_launcher_shutdown,
                             m_neighbours.now_ms(), nullptr, 0);
}

ZvStatus Launcher::force_quit(uint32_t app_id) {
  if (!m_initialised.load()) return kzv_not_permitted;
  if (!launchable(app_id)) return kzv_invalid_param;
  LauncherLock lock(m_lock);
  // Only an app already asked to exit qualifies; otherwise request_exit has to come first.
  if (!is_current(app_id) || m_record.state != kzv_app_state_terminating) {
    return kzv_invalid_handle;
  }
  const uint32_t word = app_id;
  if (Zv_Vos_MsgQueueSend(m_queue.load(), kzv_msg_launcher, kzv_launcher_force_quit, 0, &word,
                          sizeof word) != kzv_ok) {
    // The exit message below still goes; the marker is only a record.
    log_false(__LINE__, "Zv_Gui_Launcher_ForceQuitApp");
  }
  // Sent straight to the app, without waiting for the next tick to repeat it.
  return send_lifecycle(kzv_launcher_exit);
}

ZvStatus Launcher::foreground(uint32_t app_id) {
  if (!m_initialised.load()) return kzv_not_permitted;
  LauncherLock lock(m_lock);
  return foreground_locked(app_id);
}

ZvStatus Launcher::background(uint32_t app_id) {
  if (!m_initialised.load()) return kzv_not_permitted;
  LauncherLock lock(m_lock);
  return background_locked(app_id);
}

// Ends the app without asking it: the process is stopped and the window deleted. The cause has no
// text, so no message is printed.
ZvStatus Launcher::terminate(uint32_t app_id) {
  if (!m_initialised.load()) return kzv_not_permitted;
  LauncherLock lock(m_lock);
  if (!is_current(app_id)) return kzv_index_out_of_range;
  terminated(cause_switcher, false);
  return kzv_ok;
}

ZvStatus Launcher::app_queue(uint32_t app_id, int32_t* out) {
  if (!m_initialised.load()) return kzv_not_permitted;
  if (out == nullptr) return kzv_invalid_param;
  LauncherLock lock(m_lock);
  // The system GUI has no launch record; its queue is the switcher's.
  if (app_id == kzv_app_system_gui) {
    const int32_t switcher = switcher_queue();
    if (switcher <= 0) return kzv_error;
    *out = switcher;
    return kzv_ok;
  }
  if (!is_current(app_id) || m_record.queue <= 0) return kzv_invalid_handle;
  *out = m_record.queue;
  return kzv_ok;
}

ZvStatus Launcher::app_state(uint32_t app_id, uint32_t* out) {
  if (!m_initialised.load()) return kzv_not_permitted;
  if (out == nullptr) return kzv_invalid_param;
  LauncherLock lock(m_lock);
  // The system GUI counts as in the foreground whenever the switcher has a queue; otherwise its id
  // goes through the ordinary range check.
  if (app_id == kzv_app_system_gui && switcher_queue() > 0) {
    *out = kzv_app_state_foreground;
    return kzv_ok;
  }
  if (!launchable(app_id)) return kzv_invalid_param;
  *out = is_current(app_id) ? m_record.state : kzv_app_state_idle;
  return kzv_ok;
}

int32_t Launcher::app_window(uint32_t app_id) {
  if (!m_initialised.load()) return 0;
  LauncherLock lock(m_lock);
  return is_current(app_id) ? m_record.window : 0;
}

// Only a confirmed foreground counts; an app still foregrounding gives kzv_app_none.
uint32_t Launcher::foreground_app() {
  if (!m_initialised.load()) return kzv_app_none;
  LauncherLock lock(m_lock);
  return m_record.in_use != 0 && m_record.state == kzv_app_state_foreground ? m_record.app_id
                                                                             : kzv_app_none;
}

// A launching or terminating app still counts as current; launch_from_app relies on this to find
// the app it must close.
ZvStatus Launcher::current_app(uint32_t flag, uint32_t* out) {
  if (out == nullptr) return kzv_error;
  if (flag != 0) return kzv_invalid_param;
  if (!m_initialised.load()) return kzv_not_permitted;
  LauncherLock lock(m_lock);
  const uint32_t state = m_record.state;
  if (m_record.in_use == 0 || state == kzv_app_state_idle ||
      state == kzv_app_state_terminated || state == kzv_app_state_creation_failed) {
    return kzv_no_app;
  }
  *out = m_record.app_id;
  return kzv_ok;
}

bool Launcher::first_frame_drawn(uint32_t app_id) {
  if (!m_initialised.load()) return false;
  LauncherLock lock(m_lock);
  return is_current(app_id) && m_record.first_frame != 0;
}

// Either pointer may be null. The values are those last measured and stay after the app is gone.
ZvStatus Launcher::timings(uint32_t* out_creation_ms, uint32_t* out_exit_ms) {
  if (!m_initialised.load()) return kzv_not_permitted;
  LauncherLock lock(m_lock);
  if (out_creation_ms != nullptr) *out_creation_ms = m_creation_ms;
  if (out_exit_ms != nullptr) *out_exit_ms = m_exit_ms;
  return kzv_ok;
}

// `words` must hold `count` values. Each failure, even a full queue, is reported as kzv_not_found.
ZvStatus Launcher::request(uint16_t subtype, const uint32_t* words, uint32_t count) {
  const int32_t queue = m_queue.load();
  if (queue <= 0) return kzv_not_found;
  return Zv_Vos_MsgQueueSend(queue, kzv_msg_launcher, subtype, 0, words,
                             count * sizeof(uint32_t)) == kzv_ok
             ? kzv_ok
             : kzv_not_found;
}

// Returns a copy taken under the lock, so it may be out of date by the time the caller reads it.
ZvLaunchRecord Launcher::record() {
  LauncherLock lock(m_lock);
  return m_record;
}

ZvPendingLaunch Launcher::pending() {
  LauncherLock lock(m_lock);
  return m_pending;
}

bool Launcher::shutting_down() {
  LauncherLock lock(m_lock);
  return m_shutting_down;
}

// Zero when no stopped process is still awaited.
uint32_t Launcher::lingering_process() {
  LauncherLock lock(m_lock);
  return m_lingering;
}

}  // namespace zv::gui
