/*
 * Runs the display's power state and backlight brightness as one message loop. Callers on other
 * threads post a subtype and one 32-bit word; the loop routes each message by type to a handler,
 * which takes the lock and changes the state. Brightness meets in apply_brightness, reached from
 * requests, turning on and timer expiries, and it decides whether a further timer step follows.
 * Clients live in two fixed slots, each tied to a message channel and a handle, and get events
 * when state or brightness changes. The thread must open its queue in start() before
 * start_after_stages() and run().
 */
#include "services/display/display_service.h"

#include <algorithm>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/runtime/init_tracking.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "host/sdl/sdl_display.h"
#include "host/stubs/sim_stubs.h"

namespace zv::services {

namespace {

constexpr uint32_t power_client_display = 1;
constexpr uint16_t display_power_ack_subtype = 7;
constexpr uint32_t timing_on_begins = 10;
constexpr uint32_t timing_on_done = 11;
constexpr uint32_t timing_off_begins = 12;
constexpr uint32_t timing_off_done = 13;
// The brightness algorithm's answer for no further evaluation; another value is taken as a delay
// in milliseconds.
constexpr int32_t no_evaluation = -1;

void log_assert(const char* function) { ASSERT_Log(9, 0, __FILE__, __LINE__, function, "0"); }

}  // namespace

// Three message types have handlers of their own; vos::any takes the rest, which are only logged.
constexpr std::array<vos::Route, 4> DisplayService::s_routes{{
    vos::route<&DisplayService::on_display_msg>(kzv_msg_display),
    vos::route<&DisplayService::on_settings_msg>(kzv_msg_settings),
    vos::route<&DisplayService::on_timer_msg>(kzv_msg_timer),
    vos::route<&DisplayService::on_other_msg>(vos::any),
}};

DisplayService::DisplayService(vos::QueueTable& queues, DisplayPanel& panel,
                               WindowManager& window_manager, SettingsReader& settings,
                               MsClock& clock, OneShotTimer& timer)
    : m_panel(panel),
      m_window_manager(window_manager),
      m_settings(settings),
      m_clock(clock),
      m_timer(timer),
      m_loop(queues,
             {"dispsvQ", queue_capacity, queue_payload, kzv_app_id_system,
              "Display thread receive error: %d"},
             s_routes, this) {
  // Each slot carries its owner because the channel's release callback is static and receives
  // nothing but the slot's address.
  for (Client& client : m_clients) client = Client{this, 0, 0, false};
}

void DisplayService::init() {
  ZV_VERIFY(Zv_Handle_Init(&m_handles, m_handle_slots.data(),
                           static_cast<uint32_t>(m_handle_slots.size()), 1, 2, false,
                           "Disp") == kzv_ok);
}

// The queue has to be open before the timer, the power manager and the settings watch are set up,
// since all three are given its number to deliver to. A failure of any of these steps is fatal, so
// the thread does not run half connected.
void DisplayService::start() {
  Zvsys_PowerMgr_SetClientIdle(power_client_display, 0);
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "DISPSVC") == kzv_ok);
  lock();
  m_app_brightness = kzv_brightness_none;
  m_forced_brightness = kzv_brightness_none;
  unlock();
  // A display that is present counts as lit from the start, so an early request to turn on returns
  // from turn_on without doing anything.
  m_lit.store(Zv_ServiceSdl_IsDisplayPresent() != 0);
  const int32_t queue = m_loop.open();
  ZV_VERIFY(queue > 0);
  ZV_VERIFY(m_timer.create(queue, brightness_timer_subtype) == kzv_ok);
  // The resource manager keeps no registrations here, so the app-exit callback is not kept.
  int32_t ack_group = 0;
  ZV_VERIFY(Zvsys_PowerMgr_RegisterClient(power_client_display, queue, kzv_msg_display,
                                          display_power_ack_subtype, &ack_group) == kzv_ok);
  ZV_VERIFY(m_settings.watch(queue) == kzv_ok);
}

// update_setting only posts the forced level to this thread's own queue, so the level is taken
// over once run() handles that message; the brightness applied here still works from the state
// before it.
void DisplayService::start_after_stages() {
  lock();
  update_setting();
  if (Zv_ServiceSdl_IsDisplayPresent() != 0 && !m_backlight_powered) power_backlight_on();
  apply_brightness(true);
  unlock();
}

// Each message is handled under "DISPSVC".
void DisplayService::on_display_msg(const ZvVosQueueMsg& message) {
  // A payload shorter than four bytes leaves the remaining bytes 0, and a longer one is cut to the
  // word. Copying also avoids reading the payload through a pointer that may not be aligned for a
  // 32-bit value.
  uint32_t word = 0;
  std::copy_n(message.payload, std::min<size_t>(message.payload_length, sizeof word),
              reinterpret_cast<uint8_t*>(&word));
  lock();
  handle_display_msg(message.subtype, word);
  unlock();
  Zv_Vos_ThreadCheckIn();
}

void DisplayService::on_settings_msg(const ZvVosQueueMsg&) {
  lock();
  update_setting();
  unlock();
  Zv_Vos_ThreadCheckIn();
}

void DisplayService::on_timer_msg(const ZvVosQueueMsg& message) {
  lock();
  handle_timer_msg(message.subtype);
  unlock();
  Zv_Vos_ThreadCheckIn();
}

void DisplayService::on_other_msg(const ZvVosQueueMsg&) {
  log_assert("Zv_ServiceDisplay_thread");
  Zv_Vos_ThreadCheckIn();
}

// The vOS calls are not annotated (a timed take may fail): these two are the capability's.
void DisplayService::lock() NO_THREAD_SAFETY_ANALYSIS {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_lock, lock_timeout_ms) == kzv_ok);
}

void DisplayService::unlock() NO_THREAD_SAFETY_ANALYSIS {
  ZV_VERIFY(Zv_Vos_MutexUnlock(&m_lock) == kzv_ok);
}

// The word travels as the payload, with the message's value field left 0; on_display_msg copies it
// back out.
ZvStatus DisplayService::post(uint16_t subtype, uint32_t word) {
  return m_loop.post(kzv_msg_display, subtype, 0, &word, sizeof word);
}

ZvStatus DisplayService::enable(bool on, uint32_t mode) {
  // Without a display there is nothing to switch, so the request succeeds without a message.
  if (Zv_ServiceSdl_IsDisplayPresent() == 0) return kzv_ok;
  const uint16_t subtype = on ? kzv_display_msg_on
                          : mode == kzv_display_mode_large_object ? kzv_display_msg_off_large_object
                                                                  : kzv_display_msg_off;
  const ZvStatus status = post(subtype, mode);
  // A full queue is left to the caller to deal with through the returned status; other failures
  // are logged here as well as returned.
  if (status != kzv_ok && status != kzv_queue_full) {
    ASSERT_Log(module, 0, __FILE__, __LINE__, "Zv_ServiceDisplay_Enable", "0");
  }
  return status;
}

ZvStatus DisplayService::request(uint16_t subtype, uint32_t word, const char* caller) {
  const ZvStatus status = post(subtype, word);
  if (status != kzv_ok) ASSERT_Log(module, 0, __FILE__, __LINE__, caller, "0");
  return status;
}

ZvStatus DisplayService::set_app_brightness(uint32_t level) {
  // Only the low byte counts: 306 becomes 50 and is posted, while 357 becomes 101 and is refused.
  // 255 passes the test because it stands for no request.
  const uint32_t low = level & 0xFF;
  if (low > 100 && low < kzv_brightness_none) return kzv_invalid_handle;
  return request(kzv_display_msg_app_brightness, low, "Zvpub_Backlight_SetBrightness");
}

// ---- Requests on the Display thread ----------------------------------------------------------

void DisplayService::handle_display_msg(uint16_t subtype, uint32_t word) {
  switch (subtype) {
    case kzv_display_msg_on:
      turn_on();
      return;
    case kzv_display_msg_off:
    case kzv_display_msg_off_large_object:
      turn_off(subtype);
      return;
    case kzv_display_msg_quickview_preflip:
      // The flip only needs the brightness brought up to date; false leaves the running timer as
      // it is.
      apply_brightness(false);
      return;
    case kzv_display_msg_power_mgr_off:
      power_manager_off();
      return;
    case kzv_display_msg_app_brightness:
    case kzv_display_msg_forced_brightness:
      set_brightness_request(subtype, static_cast<uint8_t>(word & 0xFF));
      return;
    case kzv_display_msg_user_touched:
      // Kept for apply_brightness, which hands the algorithm the time since this touch.
      m_last_touch = m_clock.now_ms();
      return;
    case kzv_display_msg_panel_mode:
      m_panel.set_mode(word);
      return;
    default:
      log_assert("Zv_ServiceDisplay_HandleDisplayMsg");
      return;
  }
}

// Turns the stored settings into a forced brightness level. Sleep mode comes first: when its first
// word is 1, level 1 is posted and the backlight setting is not consulted. If the sleep mode read
// fails, that is logged and the backlight setting still decides.
void DisplayService::update_setting() {
  uint32_t sleep_mode[5] = {};
  if (m_settings.read(setting_sleepmode_enabled, sleep_mode, sizeof sleep_mode) != kzv_ok) {
    log_assert("Zv_ServiceDisplay_UpdateSetting");
  } else if (sleep_mode[0] == 1) {
    if (post(kzv_display_msg_forced_brightness, 1) != kzv_ok) {
      log_assert("Zv_ServiceDisplay_UpdateSetting");
    }
    return;
  }
  uint32_t mode = 0;
  if (m_settings.read(setting_backlight, &mode, sizeof mode) != kzv_ok) {
    log_assert("Zv_ServiceDisplay_UpdateSetting");
    return;
  }
  // Indexed by the backlight setting: 0 gives 255 and so withdraws the forced level, 1 gives 1, 2
  // gives 40 and 3 gives 100. A setting of 4 or more posts nothing, which leaves the previous
  // forced level in place.
  static constexpr uint8_t forced_for_mode[] = {kzv_brightness_none, 1, 40, 100};
  if (mode >= std::size(forced_for_mode)) return;
  if (post(kzv_display_msg_forced_brightness, forced_for_mode[mode]) != kzv_ok) {
    log_assert("Zv_ServiceDisplay_UpdateSetting");
  }
}

void DisplayService::handle_timer_msg(uint16_t subtype) {
  if (subtype != brightness_timer_subtype) {
    log_assert("Zv_ServiceDisplay_HandleTimerMsg");
    return;
  }
  // The timer fires once per start, so the steps form a chain: each expiry calls apply_brightness,
  // which either starts the timer again or stops it.
  if (m_lit.load()) apply_brightness(true);
}

void DisplayService::turn_on() {
  // A repeated request ends here, so clients and the power listener hear of one change only once.
  if (m_lit.load()) return;
  m_window_manager.mark_display_timing(timing_on_begins);
  (void)m_window_manager.display_on();
  Zvsys_PowerMgr_SetClientIdle(power_client_display, 0);
  Zv_DriversTouch_SetPower(0);
  Zv_DriversTouch_SetPower(1);
  if (!m_backlight_powered) power_backlight_on();
  apply_brightness(true);
  notify_power_listener(1);
  m_panel.set_state(1);
  m_window_manager.mark_display_timing(timing_on_done);
  // Set after the backlight and panel are on and before the clients are told, so a client that
  // asks for the state on receiving the event already sees the display lit.
  m_lit.store(true);
  (void)send_client_event(kzv_display_event_state);
}

// Turns the display off in step with the GUI thread. m_lit stays true while the lock is released
// for the window manager's call, and becomes false only after backlight and panel are off and the
// power listener has been notified.
void DisplayService::turn_off(uint16_t subtype) {
  if (!m_lit.load()) return;
  // The window manager waits for the GUI thread, which may itself need "DISPSVC".
  const uint32_t holds = Zv_Vos_MutexReleaseAll(&m_lock);
  (void)m_window_manager.display_off();
  // The mutex is recursive, so the number of holds given up before the call is restored exactly;
  // the callers' later unlocks then still balance.
  ZV_VERIFY(Zv_Vos_MutexRetake(&m_lock, lock_timeout_ms, holds) == kzv_ok);
  if (m_backlight_powered) {
    m_panel.backlight_off();
    m_backlight_powered = false;
  }
  m_window_manager.mark_display_timing(timing_off_begins);
  m_panel.set_state(0);
  m_window_manager.mark_display_timing(timing_off_done);
  notify_power_listener(0);
  m_lit.store(false);
  stop_brightness_steps();
  Zvsys_PowerMgr_SetClientIdle(power_client_display, 1);
  // Makes the next apply_brightness evaluate even without ambient light; it passes the flag on as
  // just_on, so the algorithm knows the display was dark.
  m_reevaluate = true;
  if (subtype == kzv_display_msg_off) {
    // A large object over the display keeps the touch controller powered.
    Zv_DriversTouch_SetPower(0);
    Zv_DriversTouch_SetPower(1);
  }
  Zv_DriversTouch_SetWakeMode(1);
  (void)send_client_event(kzv_display_event_state);
}

// The shorter way to dark: it leaves the backlight flag, touch power and client idle state alone,
// and sends neither the power listener nor the clients a message.
void DisplayService::power_manager_off() {
  if (m_lit.load()) {
    (void)m_window_manager.display_off();
    m_window_manager.mark_display_timing(timing_off_begins);
    m_panel.set_state(0);
    m_window_manager.mark_display_timing(timing_off_done);
    m_lit.store(false);
    stop_brightness_steps();
  }
  // The simulated power manager gives no acknowledgement group, so there is no bit to set.
}

// Stores one of the two requests and combines both into the panel's level; a request of 255
// withdraws that side.
void DisplayService::set_brightness_request(uint16_t subtype, uint8_t level) {
  if (subtype == kzv_display_msg_app_brightness) {
    m_app_brightness = level;
  } else {
    m_forced_brightness = level;
  }
  // 255 means no request and would win a plain maximum, so it is tested first. App 30 with forced
  // 255 gives 30, app 30 with forced 40 gives 40, and two withdrawn requests give 255.
  uint8_t effective = kzv_brightness_none;
  if (m_app_brightness == kzv_brightness_none) {
    effective = m_forced_brightness;
  } else if (m_forced_brightness == kzv_brightness_none) {
    effective = m_app_brightness;
  } else {
    effective = std::max(m_app_brightness, m_forced_brightness);
  }
  m_panel.set_level(effective);
  (void)send_client_event(kzv_display_event_brightness);
  // While dark, only the level is stored in the panel and announced; turn_on applies the
  // brightness later.
  if (m_lit.load()) apply_brightness(true);
}

// Does one brightness step. The algorithm runs if the panel reports ambient light or the display
// has been off since the last evaluation; otherwise the step only retries an unpowered backlight.
// With arm_timer the step also settles the timer, either from the algorithm's delay or, without an
// evaluation, from whether another step could change anything.
void DisplayService::apply_brightness(bool arm_timer) {
  uint32_t config = 0;
  bool ambient = false;
  m_panel.ambient_config(config, ambient);
  const bool evaluate = ambient || m_reevaluate;
  if (evaluate) {
    const uint32_t now = m_clock.now_ms();
    // A touch time ahead of the clock counts as 0 ms ago; the unsigned subtraction would otherwise
    // give a huge age.
    const uint32_t since_touch = now >= m_last_touch ? now - m_last_touch : 0;
    uint32_t state_a = 0;
    uint32_t state_b = 0;
    const int32_t delay =
        m_panel.brightness_algorithm(m_reevaluate, config, since_touch, state_a, state_b);
    // Cleared once the algorithm has seen it, so one turning off leads to one evaluation marked as
    // just on.
    m_reevaluate = false;
    // With the simulated panel, whose delay is 0, turning on after an off starts the timer with 0
    // ms; the expiry then finds nothing to evaluate and, with the backlight powered, stops the
    // timer.
    if (arm_timer) {
      const ZvStatus status = delay == no_evaluation
                                  ? m_timer.stop()
                                  : m_timer.start(static_cast<uint32_t>(delay));
      ZV_VERIFY(status == kzv_ok);
    }
  }
  // A failed attempt leaves the flag false, so the next step tries again.
  if (!m_backlight_powered) power_backlight_on();
  if (!evaluate && arm_timer) {
    // Without an evaluation a step re-reads the ambient configuration and retries the
    // backlight. On a panel that senses no ambient light, with the backlight powered, the level
    // is where the requests put it and a step can change nothing: it stops until a request,
    // a setting or turning on applies the brightness again.
    const bool step_can_change = m_panel.senses_ambient_light() || !m_backlight_powered;
    ZV_VERIFY((step_can_change ? m_timer.start(brightness_tick_ms) : m_timer.stop()) == kzv_ok);
  }
}

// An expiry while dark does nothing, so a dark display keeps no step pending: an idle
// simulator with its display off does not wake every 30 ms. Turning on arms it again.
void DisplayService::stop_brightness_steps() { ZV_VERIFY(m_timer.stop() == kzv_ok); }

void DisplayService::power_backlight_on() { m_backlight_powered = m_panel.backlight_on() == 0; }

// Sends subtype 1 for on and 0 for off. The listener is 0 until one is set, and a queue number of
// 0 or less sends nothing; a failed send does not hold up the power change.
void DisplayService::notify_power_listener(uint16_t subtype) {
  const int32_t listener = m_power_listener.load();
  if (listener > 0) {
    (void)Zv_Vos_MsgQueueSend(listener, kzv_msg_display_power, subtype, 0, nullptr, 0);
  }
}

// ---- Clients ---------------------------------------------------------------------------------

ZvStatus DisplayService::send_client_event(ZvDisplayEvent event) {
  ZvStatus result = kzv_ok;
  for (const Client& client : m_clients) {
    // Skips free slots and clients that have registered but not started, or have stopped.
    if (client.channel == 0 || client.handle <= 0 || !client.started) continue;
    if (Zv_Vos_MsgChannelSend(client.channel, kzv_msg_display, event, Zv_Vos_TimeGetEpochMs(),
                              nullptr, 0) != kzv_ok) {
      // One client's failure is remembered, but the remaining clients still get the event.
      result = kzv_error;
    }
  }
  return result;
}

// Claims a slot in three steps: find a free one, open a channel to the caller's queue, then make
// the handle. The lock is held throughout, so two callers cannot pick the same slot. The new
// client is not started and gets no events until Zvpub_Display_Start.
int32_t DisplayService::register_client(int32_t queue) {
  if (!Zv_Vos_MsgQueueIsValid(queue)) return -1;
  lock();
  Client* free_client = nullptr;
  for (Client& client : m_clients) {
    if (client.channel == 0) {
      free_client = &client;
      break;
    }
  }
  int32_t handle = 0;
  if (free_client != nullptr) {
    // The slot's address goes along as the callback's user data, which is how on_client_released
    // finds the client again.
    const int32_t channel =
        Zv_Vos_MsgChannelOpen(queue, kzv_msg_display, &on_client_released, free_client);
    if (channel > 0) {
      handle = Zv_Handle_Create(&m_handles, free_client, Zv_Vos_ProcessGetCurrentId(),
                                handle_type, false, &destroy_handle);
      if (handle > 0) {
        *free_client = Client{this, handle, channel, false};
      } else {
        handle = 0;
        // The slot has not been filled yet, so its handle is still 0 and the release callback has
        // no handle to delete.
        ZV_VERIFY(Zv_Vos_MsgChannelClose(channel) == kzv_ok);
      }
    }
  }
  unlock();
  return handle;
}

// The lookup uses the calling process and this service's handle type, so a handle of another
// process or kind is not accepted as a client.
DisplayService::Client* DisplayService::client_of(int32_t handle) {
  return static_cast<Client*>(
      Zv_Handle_Get(&m_handles, handle, Zv_Vos_ProcessGetCurrentId(), handle_type));
}

ZvStatus DisplayService::unregister_client(int32_t handle) {
  lock();
  Client* client = client_of(handle);
  const int32_t channel = client != nullptr ? client->channel : 0;
  unlock();
  // A channel of 0 marks a slot that has already been released, which is reported like an unknown
  // handle.
  if (client == nullptr || channel == 0) return kzv_invalid_handle;
  // The channel's release callback deletes the handle and frees the slot.
  return Zv_Vos_MsgChannelClose(channel);
}

ZvStatus DisplayService::set_client_started(int32_t handle, bool started) {
  lock();
  Client* client = client_of(handle);
  if (client != nullptr) client->started = started;
  unlock();
  return client != nullptr ? kzv_ok : kzv_invalid_handle;
}

// Undoes register_client when the channel goes away. The handle number is copied out before the
// slot is cleared, and the handle is deleted only after the lock is released; a registration that
// never got a handle skips the deletion.
void DisplayService::on_client_released(void* user_data) {
  auto* client = static_cast<Client*>(user_data);
  DisplayService& self = *client->owner;
  self.lock();
  const int32_t handle = client->handle;
  *client = Client{&self, 0, 0, false};
  self.unlock();
  if (handle > 0) {
    (void)Zv_Handle_Delete(&self.m_handles, handle, Zv_Handle_GetOwner(&self.m_handles, handle));
  }
}

// The handle's resource is a slot inside m_clients, so there is nothing to free.
ZvStatus DisplayService::destroy_handle(void*) { return kzv_ok; }

}  // namespace zv::services

// ---- Calls -----------------------------------------------------------------------------------

namespace {

zv::services::DisplayService& display() { return zv::services::DisplayService::the(); }

}  // namespace

ZvStatus Zv_ServiceDisplay_Enable(bool on, uint32_t mode) { return display().enable(on, mode); }

ZvStatus Zv_ServiceDisplay_QuickviewPreFlip() {
  return display().request(kzv_display_msg_quickview_preflip, 0,
                           "Zv_ServiceDisplay_QuickviewPreFlip");
}

ZvStatus Zv_ServiceDisplay_UserTouched() {
  return display().request(kzv_display_msg_user_touched, 0, "Zv_ServiceDisplay_UserTouched");
}

ZvStatus Zv_ServiceDisplay_ForceBacklightBrightness(uint32_t level) {
  return display().request(kzv_display_msg_forced_brightness, level,
                           "Zv_ServiceDisplay_ForceBacklightBrightness");
}

ZvStatus Zvpub_Backlight_SetBrightness(uint32_t level) {
  return display().request(kzv_display_msg_app_brightness, level & 0xFF,
                           "Zvpub_Backlight_SetBrightness");
}

void Zv_ServiceDisplay_SetPowerListener(int32_t queue) { display().set_power_listener(queue); }

void Zv_ServiceDisplay_Init() { display().init(); }

// The stage is reported done only after start() has opened the queue. Requests that arrive while
// this thread waits for the other stages stay queued, up to the queue's capacity of 8, until run()
// takes them.
void Zv_ServiceDisplay_thread(void*) {
  zv::services::DisplayService& service = display();
  service.start();
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_display) == kzv_ok);
  ZV_VERIFY(Zvsys_InitTracking_WaitAll() == kzv_ok);
  service.start_after_stages();
  service.run();
}

int32_t Zvpub_Display_Register(int32_t queue) { return display().register_client(queue); }

ZvStatus Zvpub_Display_Unregister(int32_t handle) { return display().unregister_client(handle); }

ZvStatus Zvpub_Display_Start(int32_t handle) { return display().set_client_started(handle, true); }

ZvStatus Zvpub_Display_Stop(int32_t handle) { return display().set_client_started(handle, false); }

bool Zvpub_Display_IsOn() { return display().is_on(); }

ZvStatus Zvpub_Display_SetBrightness(uint32_t level) {
  return display().set_app_brightness(level);
}

bool Zvpub_Display_IsAodAvailable() { return false; }
