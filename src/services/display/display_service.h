#pragma once
// The display service: the display's power state and backlight brightness, on the thread
// "Display" behind the queue "dispsvQ". Other threads post requests; only the Display thread
// changes the state. Registered, started clients (the JavaScript display module, the control
// server) get message 45 with event 0 (display state changed) or 1 (brightness changed).
//
// Lock: "DISPSVC" (recursive) is held by the Display thread around each message it handles and
// by callers' threads while they change the client table. It is released around the window
// manager's display-off call, which waits for the GUI thread; the channel and handle tables'
// own locks are taken inside it, never the reverse.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/service_loop.h"
#include "base/vos/sync.h"
#include "services/display/display_panel.h"
#include "services/support/clock_and_timer.h"
#include "services/support/settings_reader.h"
#include "services/support/window_manager.h"

// Requests to the display service (message 45 on "dispsvQ", one 32-bit word of payload).
enum ZvDisplayMsg : uint16_t {
  kzv_display_msg_on = 1,
  kzv_display_msg_off = 2,
  kzv_display_msg_off_large_object = 3,
  kzv_display_msg_quickview_preflip = 5,
  kzv_display_msg_power_mgr_off = 7,
  kzv_display_msg_app_brightness = 8,
  kzv_display_msg_forced_brightness = 9,
  kzv_display_msg_user_touched = 10,
  kzv_display_msg_panel_mode = 11,
};

// Events to clients: message 45, the event as subtype, the epoch milliseconds as value.
enum ZvDisplayEvent : uint16_t {
  kzv_display_event_state = 0,
  kzv_display_event_brightness = 1,
};

inline constexpr uint32_t kzv_display_mode_large_object = 3;
inline constexpr uint8_t kzv_brightness_none = 255;

// Requests; each posts to "dispsvQ" and logs an assertion when the post fails. Enable returns a
// full queue (256) without logging.
ZvStatus Zv_ServiceDisplay_Enable(bool on, uint32_t mode);
ZvStatus Zv_ServiceDisplay_QuickviewPreFlip();
ZvStatus Zv_ServiceDisplay_UserTouched();
ZvStatus Zv_ServiceDisplay_ForceBacklightBrightness(uint32_t level);
ZvStatus Zvpub_Backlight_SetBrightness(uint32_t level);
void Zv_ServiceDisplay_SetPowerListener(int32_t queue);
// Creates the "Disp" handle table (fatal on failure); start-up calls it before the thread runs.
void Zv_ServiceDisplay_Init();
// Entry of the system thread "Display"; never returns.
void Zv_ServiceDisplay_thread(void* argument);

// The public display API. Register gives the client's handle, -1 for a queue that is not valid,
// 0 when both slots are taken or no channel or handle can be made. Unregister, Start and Stop:
// kzv_ok, or kzv_invalid_handle for a handle that is not the caller's client.
int32_t Zvpub_Display_Register(int32_t queue);
ZvStatus Zvpub_Display_Unregister(int32_t handle);
ZvStatus Zvpub_Display_Start(int32_t handle);
ZvStatus Zvpub_Display_Stop(int32_t handle);
// Lit and not showing the always-on screen.
bool Zvpub_Display_IsOn();
// kzv_invalid_handle for a level whose low byte is 101..254; 255 withdraws the app's request.
ZvStatus Zvpub_Display_SetBrightness(uint32_t level);
bool Zvpub_Display_IsAodAvailable();

namespace zv::services {

class DisplayService {
 public:
  // The installed services context's, for the C entry points.
  static DisplayService& the();

  static constexpr uint16_t queue_capacity = 8;
  static constexpr uint8_t queue_payload = 4;
  static constexpr uint32_t lock_timeout_ms = 30000;
  static constexpr uint32_t module = 9;
  static constexpr uint8_t handle_type = 26;
  static constexpr uint16_t brightness_timer_subtype = 4;
  static constexpr uint32_t brightness_tick_ms = 30;

  DisplayService(vos::QueueTable& queues, DisplayPanel& panel, WindowManager& window_manager,
                 SettingsReader& settings, MsClock& clock, OneShotTimer& timer);
  DisplayService(const DisplayService&) = delete;
  DisplayService& operator=(const DisplayService&) = delete;

  // Before the thread runs: the client handle table.
  void init();
  // The thread's start, up to the start-up stage; then the rest once the stages are done.
  void start();
  void start_after_stages();
  // Handles "dispsvQ" on the calling thread until stop().
  void run() { m_loop.run(); }
  // Tests: ends run() after the message in hand.
  void stop() { m_loop.stop(); }

  int32_t queue() const { return m_loop.queue(); }
  ZvStatus post(uint16_t subtype, uint32_t word);
  // On posts 1; off posts 3 for mode 3, else 2; the mode travels as payload. A failed post other
  // than a full queue is logged.
  ZvStatus enable(bool on, uint32_t mode);
  // Posts a request; a failed post is logged with the caller's name.
  ZvStatus request(uint16_t subtype, uint32_t word, const char* caller);
  // An app's brightness request: kzv_invalid_handle for a low byte of 101..254, which changes
  // nothing; 255 withdraws the request.
  ZvStatus set_app_brightness(uint32_t level);
  void set_power_listener(int32_t queue) { m_power_listener.store(queue); }

  int32_t register_client(int32_t queue);
  ZvStatus unregister_client(int32_t handle);
  ZvStatus set_client_started(int32_t handle, bool started);
  bool is_lit() const { return m_lit.load(); }
  bool is_on() { return is_lit() && !m_window_manager.is_aod_display(); }

  // Handlers of the Display thread, called with "DISPSVC" held.
  void handle_display_msg(uint16_t subtype, uint32_t word) REQUIRES(m_lock);
  void update_setting() REQUIRES(m_lock);
  void handle_timer_msg(uint16_t subtype) REQUIRES(m_lock);

 private:
  struct Client {
    DisplayService* owner;
    int32_t handle;
    int32_t channel;
    bool started;
  };

  static const std::array<vos::Route, 4> s_routes;

  void on_display_msg(const ZvVosQueueMsg& message);
  void on_settings_msg(const ZvVosQueueMsg& message);
  void on_timer_msg(const ZvVosQueueMsg& message);
  void on_other_msg(const ZvVosQueueMsg& message);

  static void on_client_released(void* user_data);
  static ZvStatus destroy_handle(void* resource);

  void lock() ACQUIRE(m_lock);
  void unlock() RELEASE(m_lock);
  void turn_on() REQUIRES(m_lock);
  void turn_off(uint16_t subtype) REQUIRES(m_lock);
  void power_manager_off() REQUIRES(m_lock);
  void set_brightness_request(uint16_t subtype, uint8_t level) REQUIRES(m_lock);
  void apply_brightness(bool arm_timer) REQUIRES(m_lock);
  void stop_brightness_steps();
  void power_backlight_on() REQUIRES(m_lock);
  void notify_power_listener(uint16_t subtype);
  // Sent under "DISPSVC", so a client cannot close its channel half-way through.
  ZvStatus send_client_event(ZvDisplayEvent event) REQUIRES(m_lock);
  Client* client_of(int32_t handle);

  DisplayPanel& m_panel;
  WindowManager& m_window_manager;
  SettingsReader& m_settings;
  MsClock& m_clock;
  OneShotTimer& m_timer;

  ZvVosMutex m_lock{};  // "DISPSVC"
  std::atomic<int32_t> m_power_listener{0};
  std::atomic<bool> m_lit{false};
  bool m_backlight_powered GUARDED_BY(m_lock) = false;
  uint8_t m_app_brightness GUARDED_BY(m_lock) = kzv_brightness_none;
  uint8_t m_forced_brightness GUARDED_BY(m_lock) = kzv_brightness_none;
  bool m_reevaluate GUARDED_BY(m_lock) = false;
  uint32_t m_last_touch GUARDED_BY(m_lock) = 0;

  ZvHandleTable m_handles{};
  std::array<ZvHandleSlot, 2> m_handle_slots{};
  std::array<Client, 2> m_clients GUARDED_BY(m_lock){};
  vos::ServiceLoop m_loop;
};

}  // namespace zv::services
