/*
 * Turns reports of user activity into display changes and idle timer settings. The posting calls
 * only queue a one-word message; the service thread later passes it to handle_message, which
 * changes the display and decides how the two timers run. For an event, update_display_state acts
 * first and its result tells rearm which times to use. Only the queue id and the stay-on flag are
 * atomic, since other threads use them; the remaining state relies on being touched by the service
 * thread alone.
 */
#include "services/idle/app_idle.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "host/stubs/sim_stubs.h"
#include "services/display/display_service.h"

namespace zv::services {

namespace {

constexpr uint32_t power_client_idle = 2;
// Equal to kzv_app_idle_msg_power_mgr, so the power manager's message reaches that case of
// handle_message. The two must stay the same.
constexpr uint16_t idle_power_ack_subtype = 7;
constexpr uint32_t off_plain = 0;
constexpr uint32_t off_by_request = 1;

}  // namespace

bool DisplayServiceControl::is_on() { return m_display.is_on(); }

ZvStatus DisplayServiceControl::enable(bool on, uint32_t mode) {
  return m_display.enable(on, mode);
}

// Keeps references only, so the five objects must outlive the policy.
AppIdlePolicy::AppIdlePolicy(DisplayControl& display, WindowManager& window_manager,
                             SettingsReader& settings, OneShotTimer& backlight_timer,
                             OneShotTimer& display_off_timer)
    : m_display(display),
      m_window_manager(window_manager),
      m_settings(settings),
      m_backlight_timer(backlight_timer),
      m_display_off_timer(display_off_timer) {}

// ---- Any thread ------------------------------------------------------------------------------

ZvStatus AppIdlePolicy::post(uint16_t subtype, uint32_t word, const char* caller) {
  const ZvStatus status =
      Zv_Vos_MsgQueueSend(m_queue.load(), kzv_msg_app_idle, subtype, 0, &word, sizeof word);
  // The name logged is that of the public call, which tells which report was lost.
  if (status != kzv_ok) ASSERT_Log(module, 0, __FILE__, __LINE__, caller, "status == kzv_ok");
  return status;
}

ZvStatus AppIdlePolicy::post_event(ZvAppIdleEvent event, const char* caller) {
  return post(kzv_app_idle_msg_event, event, caller);
}

// The flag changes before the message is queued, so wrist_down on another thread respects it even
// if the service thread has not yet handled the suspend. The UINT32_MAX sent with the suspend is
// not read.
ZvStatus AppIdlePolicy::modify_timeout(bool enable, uint32_t timeout_ms) {
  m_stay_on.store(!enable);
  if (enable) return post(kzv_app_idle_msg_set_timeout, timeout_ms, "Zvsys_AppIdle_ModifyTimeout");
  return post(kzv_app_idle_msg_suspend, UINT32_MAX, "Zvsys_AppIdle_ModifyTimeout");
}

// Only this report is held back by the flag; a request to turn the display off is still posted.
ZvStatus AppIdlePolicy::wrist_down() {
  if (m_stay_on.load()) return kzv_ok;
  return post_event(kzv_app_idle_wrist_down, "Zvsys_AppIdle_WristDown");
}

// ---- Service thread --------------------------------------------------------------------------

uint32_t AppIdlePolicy::update_backlight_delay() {
  uint16_t delay = 0;
  // The setting is 16 bits wide, so a delay read from it is at most 65,535 ms. If it cannot be
  // read, 10,000 ms is used.
  if (m_settings.read(setting_backlight_delay, &delay, sizeof delay) != kzv_ok) {
    ASSERT_Log(module, 0, __FILE__, __LINE__, "Zvsys_AppIdle_UpdateBacklightDelay",
               "ret == kzv_ok");
    return default_timeout_ms;
  }
  return delay;
}

// The timers are created before arm starts them. With a delay of 10,000 ms they are set to 10,000
// and 19,900 ms.
void AppIdlePolicy::init(int32_t service_queue) {
  m_queue.store(service_queue);
  m_timeout = update_backlight_delay();
  m_enabled = true;
  m_override = -1;
  m_stay_on.store(false);
  m_system_up = false;
  ZV_VERIFY(m_backlight_timer.create(service_queue, kzv_msg_backlight_timer) == kzv_ok);
  ZV_VERIFY(m_display_off_timer.create(service_queue, kzv_msg_display_off_timer) == kzv_ok);
  arm(m_timeout, m_timeout + display_off_after_ms);
  int32_t ack_group = 0;
  ZV_VERIFY(Zvsys_PowerMgr_RegisterClient(power_client_idle, service_queue, kzv_msg_app_idle,
                                          idle_power_ack_subtype, &ack_group) == kzv_ok);
}

void AppIdlePolicy::handle_message(uint16_t subtype, uint32_t word) {
  switch (subtype) {
    // Sends the new delay back through the queue, so it takes effect after the messages already
    // waiting and through the same path as any other time-out.
    case kzv_app_idle_msg_reread_delay:
      (void)post(kzv_app_idle_msg_set_timeout, update_backlight_delay(),
                 "Zvsys_AppIdle_HandleAppIdleMsg");
      return;
    // Unlike a plain suspend, a hold survives later set-time-out messages; only an override ends
    // it.
    case kzv_app_idle_msg_hold:
      m_hold = true;
      suspend();
      return;
    case kzv_app_idle_msg_suspend:
      suspend();
      return;
    case kzv_app_idle_msg_set_timeout: {
      // A word of 0 means going back to the setting, which is how the end of stay-on restores the
      // normal delay. During a hold the value is stored but no timer starts.
      m_timeout = word != 0 ? word : update_backlight_delay();
      m_enabled = true;
      if (!m_hold) {
        const uint32_t effective = effective_timeout();
        arm(effective, effective + display_off_after_ms);
      }
      return;
    }
    case kzv_app_idle_msg_override: {
      m_hold = false;
      // UINT32_MAX becomes -1, the mark for no override, so that word returns to m_timeout. A word
      // of 5,000 arms the timers at 5,000 and 14,900 ms.
      m_override = static_cast<int32_t>(word);
      m_enabled = true;
      const uint32_t effective = effective_timeout();
      arm(effective, effective + display_off_after_ms);
      return;
    }
    case kzv_app_idle_msg_event:
      // The event is applied first because rearm asks the window manager again whether the
      // always-on display is showing, and the event may have ended it.
      rearm(update_display_state(word));
      return;
    case kzv_app_idle_msg_power_mgr:
      Zv_DriversTouch_SetPower(0);
      // The simulated power manager gives no acknowledgement group: no bit to set.
      return;
    default:
      ASSERT_Log(module, 0, __FILE__, __LINE__, "Zvsys_AppIdle_HandleAppIdleMsg", "0");
      return;
  }
}

// Carries out one event and returns how the timers should go on. Both lit and aod are read before
// anything changes, so the cases decide on the state the event found.
AppIdlePolicy::Rearm AppIdlePolicy::update_display_state(uint32_t event) {
  const bool lit = m_display.is_on();
  const bool aod = m_window_manager.is_aod_display();
  switch (event) {
    case kzv_app_idle_display_on:
    case kzv_app_idle_double_tap:
    case kzv_app_idle_poke:
      if (aod) leave_aod();
      wake();
      return Rearm::KeepRunning;
    case kzv_app_idle_wrist_up: {
      if (aod) leave_aod();
      uint32_t sleep_mode[5] = {};
      // Raising the wrist does not light the display in sleep mode. If the setting cannot be read,
      // sleep mode counts as off and the display comes on.
      const bool sleeping =
          m_settings.read(setting_sleepmode_enabled, sleep_mode, sizeof sleep_mode) == kzv_ok &&
          sleep_mode[0] == 1;
      if (!sleeping) (void)m_display.enable(true, 0);
      return Rearm::KeepRunning;
    }
    case kzv_app_idle_touch:
      wake();
      return Rearm::KeepRunning;
    case kzv_app_idle_button:
      if (aod) {
        leave_aod();
      } else {
        wake();
      }
      return Rearm::KeepRunning;
    case kzv_app_idle_display_off:
      (void)m_display.enable(false, off_by_request);
      return Rearm::AfterOff;
    case kzv_app_idle_backlight_timeout:
    case kzv_app_idle_wrist_down:
    case kzv_app_idle_clock_mode:
      // A dark display has nothing to turn off. The always-on display ignores the backlight
      // time-out, but not a lowered wrist or a clock-mode press.
      if (!lit || (aod && event == kzv_app_idle_backlight_timeout)) return Rearm::None;
      (void)m_display.enable(false, off_plain);
      Zv_DriversTouch_SetWakeMode(1);
      return Rearm::AfterOff;
    case kzv_app_idle_display_timeout:
      if (!aod) Zv_DriversTouch_SetPower(0);
      return Rearm::None;
    case kzv_app_idle_large_object:
      (void)m_display.enable(false, kzv_display_mode_large_object);
      // Touch is powered down at once below, which is what the display time-out event would do, so
      // that timer is no longer needed.
      ZV_VERIFY(m_display_off_timer.stop() == kzv_ok);
      Zv_DriversTouch_SetPower(0);
      return Rearm::None;
    case kzv_app_idle_system_up:
      m_system_up = true;
      return Rearm::KeepRunning;
    case kzv_app_idle_leave_aod:
      // The timers are left as they are, since the display goes dark straight away.
      if (aod) {
        leave_aod();
        (void)m_display.enable(false, off_plain);
      }
      return Rearm::None;
    default:
      ASSERT_Log(module, 0, __FILE__, __LINE__, "Zvsys_AppIdle_UpdateDisplayState", "0");
      return Rearm::KeepRunning;
  }
}

// The notices of type 76 that a dark display's wake would send go to a button-notice queue
// that nothing in this system registers, so none is sent.
void AppIdlePolicy::wake() { (void)m_display.enable(true, 0); }

// Does not enable the display itself; callers that need that do it afterwards.
void AppIdlePolicy::leave_aod() {
  (void)m_window_manager.display_on();
  Zv_DriversTouch_SetPower(1);
}

// A suspend, a hold or the always-on display keeps the timers untouched. After a turn-off the
// display time-out counts from now, so a time-out of 10,000 ms gives 9,900 ms where KeepRunning
// gives 19,900.
void AppIdlePolicy::rearm(Rearm kind) {
  if (kind == Rearm::None || !m_enabled || m_hold || m_window_manager.is_aod_display()) return;
  const uint32_t effective = effective_timeout();
  arm(effective, kind == Rearm::KeepRunning ? effective + display_off_after_ms
                                            : display_off_after_ms);
}

void AppIdlePolicy::arm(uint32_t backlight_ms, uint32_t display_off_ms) {
  ZV_VERIFY(m_backlight_timer.start(backlight_ms) == kzv_ok);
  ZV_VERIFY(m_display_off_timer.start(display_off_ms) == kzv_ok);
}

// Events still switch the display after this, but they start no timers until a set-time-out or
// override message sets m_enabled again.
void AppIdlePolicy::suspend() {
  m_enabled = false;
  ZV_VERIFY(m_backlight_timer.stop() == kzv_ok);
  ZV_VERIFY(m_display_off_timer.stop() == kzv_ok);
}

// An override wins over m_timeout, which may go on changing underneath and applies again once the
// override is cleared.
uint32_t AppIdlePolicy::effective_timeout() const {
  return m_override != -1 ? static_cast<uint32_t>(m_override) : m_timeout;
}

}  // namespace zv::services

// ---- Calls -----------------------------------------------------------------------------------

namespace {

zv::services::AppIdlePolicy& idle() { return zv::services::AppIdlePolicy::the(); }

ZvStatus post_event(ZvAppIdleEvent event, const char* caller) {
  return idle().post_event(event, caller);
}

}  // namespace

// A kzv_ok from the posting calls means the event was queued, not that the display has already
// changed.
ZvStatus Zvsys_AppIdle_EnableDisplay(bool on) {
  return post_event(on ? kzv_app_idle_display_on : kzv_app_idle_display_off,
                    "Zvsys_AppIdle_EnableDisplay");
}
ZvStatus Zvsys_AppIdle_LargeObjectDetected() {
  return post_event(kzv_app_idle_large_object, "Zvsys_AppIdle_LargeObjectDetected");
}
// Goes through the policy and not the post_event helper, because the stay-on check comes first.
ZvStatus Zvsys_AppIdle_WristDown() { return idle().wrist_down(); }
ZvStatus Zvsys_AppIdle_WristUp() {
  return post_event(kzv_app_idle_wrist_up, "Zvsys_AppIdle_WristUp");
}
ZvStatus Zvsys_AppIdle_TouchEvent() {
  return post_event(kzv_app_idle_touch, "Zvsys_AppIdle_TouchEvent");
}
ZvStatus Zvsys_AppIdle_ButtonPress() {
  return post_event(kzv_app_idle_button, "Zvsys_AppIdle_ButtonPress");
}
ZvStatus Zvsys_AppIdle_DoubleTap() {
  return post_event(kzv_app_idle_double_tap, "Zvsys_AppIdle_DoubleTap");
}
ZvStatus Zvsys_AppIdle_ClockModePress() {
  return post_event(kzv_app_idle_clock_mode, "Zvsys_AppIdle_ClockModePress");
}
ZvStatus Zvsys_AppIdle_BacklightPoke() {
  return post_event(kzv_app_idle_poke, "Zvsys_AppIdle_BacklightPoke");
}
ZvStatus Zvsys_AppIdle_SystemUp() {
  return post_event(kzv_app_idle_system_up, "Zvsys_AppIdle_SystemUp");
}

ZvStatus Zvsys_AppIdle_ModifyTimeout(bool enable, uint32_t timeout_ms) {
  return idle().modify_timeout(enable, timeout_ms);
}

// Setting a time-out of 0 clears the override and also ends a hold. With set false the timers stop
// and stay stopped until the next override.
ZvStatus Zvsys_AppIdle_ModifyTimeoutCliOverride(bool set, uint32_t timeout_ms) {
  if (set) {
    return idle().post(kzv_app_idle_msg_override, timeout_ms != 0 ? timeout_ms : UINT32_MAX,
                       "Zvsys_AppIdle_ModifyTimeoutCliOverride");
  }
  return idle().post(kzv_app_idle_msg_hold, UINT32_MAX, "Zvsys_AppIdle_ModifyTimeoutCliOverride");
}

ZvStatus Zvsys_AppIdle_BacklightTimeoutSettingChanged() {
  return idle().post(kzv_app_idle_msg_reread_delay, 0,
                     "Zvsys_AppIdle_BacklightTimeoutSettingChanged");
}

// Only reads the setting on the calling thread; m_timeout does not change.
uint32_t Zvsys_AppIdle_UpdateBacklightDelay() { return idle().update_backlight_delay(); }

void Zvsys_AppIdle_HandleAppIdleMsg(uint16_t subtype, uint32_t word) {
  idle().handle_message(subtype, word);
}

void Zvsys_AppIdle_Init(int32_t service_queue) { idle().init(service_queue); }

ZvStatus Zvpub_Display_Poke() { return Zvsys_AppIdle_BacklightPoke(); }

// Turning on a display that is already lit posts nothing and so does not restart the timers;
// Zvpub_Display_Poke does post.
ZvStatus Zvpub_Display_SetOn(bool on) {
  if (on && zv::services::DisplayService::the().is_on()) return kzv_ok;
  return Zvsys_AppIdle_EnableDisplay(on);
}

// The sense is inverted: staying on means disabling the time-outs. The 0 makes the handler read
// the delay again when stay-on ends.
ZvStatus Zvpub_Display_SetStayOn(bool stay_on) {
  return Zvsys_AppIdle_ModifyTimeout(!stay_on, 0);
}

bool Zvpub_Display_GetStayOn() { return idle().stay_on(); }
