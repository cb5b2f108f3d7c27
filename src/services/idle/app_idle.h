#pragma once
// The idle and backlight policy: turns the display on and off in answer to user activity and
// keeps the idle time-outs (the backlight time-out T from `backlight_delay`, and a display
// time-out 9,900 ms after it). It runs on the service thread, which hands it every message of
// type 56; any thread reports activity through the posting calls below. The service thread
// does not route the two timers' expiries, so the time-outs never turn the display off.
//
// All state is the service thread's, except the stay-on flag: written by the caller of
// Zvsys_AppIdle_ModifyTimeout before it posts, read by any thread.

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "services/support/clock_and_timer.h"
#include "services/support/settings_reader.h"
#include "services/support/window_manager.h"

// Message 56 subtypes.
enum ZvAppIdleMsg : uint16_t {
  kzv_app_idle_msg_reread_delay = 1,
  kzv_app_idle_msg_suspend = 2,
  kzv_app_idle_msg_hold = 3,
  kzv_app_idle_msg_set_timeout = 4,
  kzv_app_idle_msg_override = 5,
  kzv_app_idle_msg_event = 6,
  kzv_app_idle_msg_power_mgr = 7,
};

// Activity events (payload of subtype 6).
enum ZvAppIdleEvent : uint32_t {
  kzv_app_idle_display_on = 1,
  kzv_app_idle_display_off = 2,
  kzv_app_idle_display_timeout = 3,
  kzv_app_idle_backlight_timeout = 4,
  kzv_app_idle_large_object = 5,
  kzv_app_idle_wrist_down = 6,
  kzv_app_idle_wrist_up = 7,
  kzv_app_idle_touch = 8,
  kzv_app_idle_button = 9,
  kzv_app_idle_double_tap = 10,
  kzv_app_idle_clock_mode = 11,
  kzv_app_idle_poke = 12,
  kzv_app_idle_system_up = 13,
  kzv_app_idle_leave_aod = 14,
};

// Posting calls (any thread). Each returns the post's status and logs an assertion when it
// failed.
ZvStatus Zvsys_AppIdle_EnableDisplay(bool on);
ZvStatus Zvsys_AppIdle_LargeObjectDetected();
ZvStatus Zvsys_AppIdle_WristDown();
ZvStatus Zvsys_AppIdle_WristUp();
ZvStatus Zvsys_AppIdle_TouchEvent();
ZvStatus Zvsys_AppIdle_ButtonPress();
ZvStatus Zvsys_AppIdle_DoubleTap();
ZvStatus Zvsys_AppIdle_ClockModePress();
ZvStatus Zvsys_AppIdle_BacklightPoke();
ZvStatus Zvsys_AppIdle_SystemUp();
ZvStatus Zvsys_AppIdle_ModifyTimeout(bool enable, uint32_t timeout_ms);
ZvStatus Zvsys_AppIdle_ModifyTimeoutCliOverride(bool set, uint32_t timeout_ms);
ZvStatus Zvsys_AppIdle_BacklightTimeoutSettingChanged();
uint32_t Zvsys_AppIdle_UpdateBacklightDelay();
// The service thread's calls.
void Zvsys_AppIdle_HandleAppIdleMsg(uint16_t subtype, uint32_t word);
void Zvsys_AppIdle_Init(int32_t service_queue);

// The display API calls that the idle policy answers.
ZvStatus Zvpub_Display_Poke();
ZvStatus Zvpub_Display_SetOn(bool on);
ZvStatus Zvpub_Display_SetStayOn(bool stay_on);
bool Zvpub_Display_GetStayOn();

namespace zv::services {

class DisplayService;

// What the policy asks of the display service.
class DisplayControl {
 public:
  virtual ~DisplayControl() = default;
  virtual bool is_on() = 0;
  virtual ZvStatus enable(bool on, uint32_t mode) = 0;
};

class DisplayServiceControl final : public DisplayControl {
 public:
  explicit DisplayServiceControl(DisplayService& display) : m_display(display) {}
  bool is_on() override;
  ZvStatus enable(bool on, uint32_t mode) override;

 private:
  DisplayService& m_display;
};

class AppIdlePolicy {
 public:
  // The installed services context's, for the C entry points.
  static AppIdlePolicy& the();

  static constexpr uint32_t default_timeout_ms = 10000;
  static constexpr uint32_t display_off_after_ms = 9900;
  static constexpr uint32_t module = 9;

  AppIdlePolicy(DisplayControl& display, WindowManager& window_manager, SettingsReader& settings,
                OneShotTimer& backlight_timer, OneShotTimer& display_off_timer);
  AppIdlePolicy(const AppIdlePolicy&) = delete;
  AppIdlePolicy& operator=(const AppIdlePolicy&) = delete;

  // The queue the posting calls send to; start-up sets it as soon as the queue exists.
  void set_service_queue(int32_t queue) { m_queue.store(queue); }
  ZvStatus post(uint16_t subtype, uint32_t word, const char* caller);
  ZvStatus post_event(ZvAppIdleEvent event, const char* caller);
  ZvStatus modify_timeout(bool enable, uint32_t timeout_ms);
  // Not posted while a client keeps the display on.
  ZvStatus wrist_down();
  bool stay_on() const { return m_stay_on.load(); }

  // Service thread.
  void init(int32_t service_queue);
  void handle_message(uint16_t subtype, uint32_t word);
  uint32_t update_backlight_delay();

  uint32_t timeout_ms() const { return m_timeout; }
  bool timeouts_enabled() const { return m_enabled; }
  bool system_up() const { return m_system_up; }

 private:
  enum class Rearm { KeepRunning, AfterOff, None };

  Rearm update_display_state(uint32_t event);
  void wake();
  void leave_aod();
  void rearm(Rearm kind);
  void arm(uint32_t backlight_ms, uint32_t display_off_ms);
  void suspend();
  uint32_t effective_timeout() const;

  DisplayControl& m_display;
  WindowManager& m_window_manager;
  SettingsReader& m_settings;
  OneShotTimer& m_backlight_timer;
  OneShotTimer& m_display_off_timer;

  std::atomic<int32_t> m_queue{0};
  std::atomic<bool> m_stay_on{false};
  uint32_t m_timeout = default_timeout_ms;
  int32_t m_override = -1;
  bool m_enabled = true;
  bool m_hold = false;
  bool m_system_up = false;
};

}  // namespace zv::services
