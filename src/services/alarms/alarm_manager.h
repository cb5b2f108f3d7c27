#pragma once
// The alarm manager makes the stored alarms ring. It runs its timer work on the service thread
// ("srvThrQ" hands it type 13 subtype 23 and type 22 subtype 24) and its public calls on their
// callers' threads, all under "Alarms Mutex". It keeps one OS timer armed for the next alarm,
// catches up on alarms missed while nothing ran, rings, snoozes (in place, or through the
// detached snooze alarm held in memory) and dismisses alarms, lets the smart-wake algorithm ring
// an alarm early inside its window, re-announces ringing alarms every minute and dismisses those
// that rang more than 30 minutes ago. Up to four client channels receive message 31.
//
// Events are queued under the mutex and sent when it is released (alarms_mutex.h).

#include <array>
#include <cstdint>

#include "base/status.h"
#include "services/alarms/alarm_host.h"
#include "services/alarms/alarm_records.h"
#include "services/alarms/alarms_mutex.h"
#include "services/alarms/countdown_timers.h"
#include "services/alarms/user_alarms.h"

// Statuses of the alarm manager beyond the shared ones.
inline constexpr ZvStatus kzv_alarm_type_limit = kzv_no_mem;                   // 2
inline constexpr ZvStatus kzv_alarm_store_failure = kzv_error;                 // 3
inline constexpr ZvStatus kzv_alarm_cannot_snooze = kzv_invalid_handle;        // 7
inline constexpr ZvStatus kzv_alarm_dismissed = kzv_no_app;                    // 8
inline constexpr ZvStatus kzv_alarm_invalid = kzv_not_permitted;               // 18
inline constexpr ZvStatus kzv_alarm_stale = static_cast<ZvStatus>(20);

// 1 null info; 18 invalid record; 2 type limit; 3 store failure; 20 stale id.
ZvStatus Zvpub_AlarmMgr_AlarmSet(ZvAlarmInfo* info);
// 1 both missing or no such alarm.
ZvStatus Zvpub_AlarmMgr_AlarmGet(ZvAlarmId* id, ZvAlarmInfo* info);
// 1 null info.
ZvStatus Zvpub_AlarmMgr_DetachedSnoozeGet(ZvAlarmInfo* info);
// 1 no such alarm; 20 stale id.
ZvStatus Zvpub_AlarmMgr_AlarmDelete(ZvAlarmId* id);
// 1, 20; 8 a ringing alarm whose dismissal deleted it; 18 nothing to change.
ZvStatus Zvpub_AlarmMgr_AlarmEnable(ZvAlarmId* id, bool enable);
// 1, 20; 18 not ringing; 7 a type that cannot be snoozed; 8 dismissed instead.
ZvStatus Zvpub_AlarmMgr_AlarmSnooze(ZvAlarmId* id);
ZvStatus Zvpub_AlarmMgr_AlarmAutoSnooze(ZvAlarmId* id);
// 1, 20; 18 not ringing; 8 the dismissal deleted it.
ZvStatus Zvpub_AlarmMgr_AlarmDismiss(ZvAlarmId* id);
// 1, 20; 3 any failure of the store.
ZvStatus Zvpub_AlarmMgr_AlarmSetMsgAndToken(ZvAlarmId* id, const char* message,
                                            uint16_t message_length, const char* token,
                                            uint16_t token_length);
// 1, 20, and the store's statuses (768 no text, 770 a stored text without a buffer).
ZvStatus Zvpub_AlarmMgr_AlarmGetToken(ZvAlarmId* id, uint16_t size, char* buffer,
                                      uint16_t* out_length);
ZvStatus Zvpub_AlarmMgr_AlarmGetMessage(ZvAlarmId* id, uint16_t size, char* buffer,
                                        uint16_t* out_length);
// 1 null ids or count.
ZvStatus Zvpub_AlarmMgr_AlarmList(uint32_t type_filter, uint32_t maximum, ZvAlarmId* ids,
                                  uint32_t* out_count);
// The channel; -1 a queue the caller may not use or with payloads below 24 bytes; -2 full.
int32_t Zvpub_AlarmMgr_Register(int32_t queue);
// 1 for a channel that is not one of the manager's clients.
ZvStatus Zvpub_AlarmMgr_Unregister(int32_t channel);
void Zv_AlarmMgr_SmartAlarmCallback(uint32_t id, uint32_t change_counter);
void Zv_AlarmMgr_driver_service(uint16_t type, uint16_t subtype, uint32_t value,
                                uint32_t timer_id);
void Zv_AlarmMgr_Init(ZvProcessId owner, int32_t service_queue);

namespace zv::services::alarm {

class AlarmManager final : public ChangeListener, public TimerEvents {
 public:
  // The installed services context's, for the C entry points.
  static AlarmManager& the();

  static constexpr uint32_t smart_slots = 8;

  struct OsTimers {
    AlarmOsTimer& next;
    AlarmOsTimer& snooze;
    AlarmOsTimer& fail_safe;
    AlarmOsTimer& smart_wake;
    AlarmOsTimer& countdown0;
    AlarmOsTimer& countdown1;
  };

  AlarmManager(UserAlarms& store, AlarmPlatform& platform, InstalledApps& apps,
               const OsTimers& timers);
  AlarmManager(const AlarmManager&) = delete;
  AlarmManager& operator=(const AlarmManager&) = delete;

  // Registers with the store, the time service and the app registry, creates the timers and
  // restarts the alarms; failures are fatal.
  void init(ZvProcessId owner, int32_t service_queue);
  void driver_service(uint16_t type, uint16_t subtype, uint32_t value, uint32_t timer_id);

  ZvStatus alarm_set(ZvAlarmInfo* info);
  ZvStatus alarm_get(ZvAlarmId* id, ZvAlarmInfo* info);
  ZvStatus detached_snooze_get(ZvAlarmInfo* info);
  ZvStatus alarm_delete(ZvAlarmId* id);
  ZvStatus alarm_enable(ZvAlarmId* id, bool enable);
  ZvStatus alarm_snooze(ZvAlarmId* id, bool automatic);
  ZvStatus alarm_dismiss(ZvAlarmId* id);
  ZvStatus set_msg_and_token(ZvAlarmId* id, const char* message, uint16_t message_length,
                             const char* token, uint16_t token_length);
  ZvStatus get_text(ZvAlarmId* id, bool token, uint16_t size, char* buffer, uint16_t* out_length);
  ZvStatus alarm_list(uint32_t type_filter, uint32_t maximum, ZvAlarmId* ids,
                      uint32_t* out_count);
  int32_t register_client(int32_t queue);
  ZvStatus unregister_client(int32_t channel);
  void smart_alarm_callback(uint32_t id, uint32_t change_counter);

  CountdownTimers& timers() { return m_countdown; }

  void alarms_changed(uint32_t time, uint32_t event, const ZvAlarmId* id) override;
  void timer_rolled_over(uint32_t index) override;

 private:
  struct Target {
    bool detached;
    uint32_t index;
  };
  struct ReleaseTag {
    AlarmManager* manager;
    uint32_t slot;
  };

  ZvStatus resolve(ZvAlarmId* id, bool check_counter, bool allow_detached, Target& out)
      REQUIRES(m_mutex);
  ZvAlarmId current_id(const Target& target) REQUIRES(m_mutex);
  bool is_ringing(const Target& target) REQUIRES(m_mutex);
  void fill_info(const Target& target, ZvAlarmInfo& info) REQUIRES(m_mutex);
  void send_event(uint16_t subtype, ZvAlarmId id, uint32_t time) REQUIRES(m_mutex);

  void restart() REQUIRES(m_mutex);
  void recompute(uint32_t now) REQUIRES(m_mutex);
  void ring_due(bool recompute_after) REQUIRES(m_mutex);
  void ring_one(uint32_t index, uint32_t trigger, bool smart) REQUIRES(m_mutex);
  ZvStatus dismiss(const Target& target) REQUIRES(m_mutex);
  void remove(const Target& target) REQUIRES(m_mutex);
  ZvStatus snooze(ZvAlarmId* id, bool automatic) REQUIRES(m_mutex);
  void snooze_expired() REQUIRES(m_mutex);
  void fail_safe() REQUIRES(m_mutex);
  void smart_wake_check(uint32_t now) REQUIRES(m_mutex);
  bool forget_smart(uint32_t alarm_id) REQUIRES(m_mutex);
  ZvStatus list(uint32_t type_filter, uint32_t maximum, ZvAlarmId* ids, uint32_t* out_count)
      REQUIRES(m_mutex);
  static void client_released(void* user_data);

  UserAlarms& m_store;
  AlarmsMutex& m_mutex;
  WallClock& m_clock;
  AlarmPlatform& m_platform;
  InstalledApps& m_apps;
  OsTimers m_os;
  CountdownTimers m_countdown;

  ZvProcessId m_owner = 0;
  uint32_t m_next_alarm_time GUARDED_BY(m_mutex) = 0;
  uint32_t m_next_expiries GUARDED_BY(m_mutex) = 0;
  bool m_processing GUARDED_BY(m_mutex) = false;
  ZvUserAlarm m_detached GUARDED_BY(m_mutex){};
  bool m_detached_enabled GUARDED_BY(m_mutex) = false;
  bool m_detached_expired GUARDED_BY(m_mutex) = false;
  uint32_t m_snooze_end GUARDED_BY(m_mutex) = 0;
  std::array<uint32_t, smart_slots> m_smart GUARDED_BY(m_mutex){};
  std::array<int32_t, max_clients> m_clients GUARDED_BY(m_mutex){};
  std::array<ReleaseTag, max_clients> m_release_tags{};
};

}  // namespace zv::services::alarm
