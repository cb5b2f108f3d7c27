#pragma once
// The user alarm store: up to 17 alarms in one packed block (key 260 of store 112), the map
// from each alarm to the app that made it (key 1072) and optional alert texts (keys 4096 +
// slot and 4116 + slot). Library code on its callers' threads; every call takes "Alarms
// Mutex" itself (it is recursive, so callers may hold it across a sequence of calls), and the
// change callbacks run on the changing thread with it held.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "base/vos/handle_table.h"
#include "services/alarms/alarm_host.h"
#include "services/alarms/alarm_records.h"
#include "services/alarms/alarms_mutex.h"

void Zv_UserAlarms_Init();
void Zv_UserAlarms_Lock();
void Zv_UserAlarms_Unlock();
// kzv_ok, or the store's status when store 112 cannot be opened.
ZvStatus Zv_UserAlarms_Read();
void Zv_UserAlarms_Save();
// 2 when both slots are used.
ZvStatus Zv_UserAlarms_RegisterChangeCallback(ZvUserAlarmsChangeCallback callback);
uint32_t Zv_UserAlarms_GetCount();
// A copy of the record at an index; null when out of range. Valid until the next change.
const ZvUserAlarm* Zv_UserAlarms_GetByIndex(uint32_t index);
const ZvUserAlarm* Zv_UserAlarms_FindById(ZvAlarmId* id, bool check_counter);
// 1 full list, 3 repeating without days.
ZvStatus Zv_UserAlarms_SetNew(const ZvUserAlarm* alarm, uint32_t time);
// 3 index out of range or repeating without days.
ZvStatus Zv_UserAlarms_SetAlarm(uint32_t index, const ZvUserAlarm* alarm, uint32_t time);
// 3 index out of range or the enabled bit already so.
ZvStatus Zv_UserAlarms_Enable(uint32_t index, bool enable, uint32_t time);
// 3 index out of range.
ZvStatus Zv_UserAlarms_Delete(uint32_t index, uint32_t time);
void Zv_UserAlarms_DeleteAll(uint32_t time);
// 2 no free key slot or a failed write, 3 not an alert or index out of range.
ZvStatus Zv_UserAlarms_SetMsgAndToken(uint32_t index, const char* message, uint16_t message_length,
                                      const char* token, uint16_t token_length);
// 1 index out of range, 768 no key slot (or, without a buffer, no text), 770 a stored text
// without a buffer.
ZvStatus Zv_UserAlarms_GetToken(uint32_t index, uint16_t size, char* buffer, uint16_t* out_length);
ZvStatus Zv_UserAlarms_GetMessage(uint32_t index, uint16_t size, char* buffer,
                                  uint16_t* out_length);
// 2 when nothing is found; 1 for a null result.
ZvStatus Zv_UserAlarms_GetNext(uint32_t from, uint32_t limit, ZvUserAlarmNext* out,
                               bool include_disabled);
uint32_t Zv_UserAlarms_NextTrigger(const ZvUserAlarm* alarm, uint32_t time);
void Zv_UserAlarms_SetReferenceTime(uint32_t time);
uint32_t Zv_UserAlarms_GetReferenceTime();
// 1 when the list was changed.
int32_t Zv_UserAlarms_Validate();
ZvStatus Zv_UserAlarms_Clean();
uint32_t Zv_UserAlarms_LocalSecondsOfDay(uint32_t time);
uint32_t Zv_UserAlarms_LocalSecondsOfWeek(uint32_t time);

namespace zv::services::alarm {

// The manager's side of the change callbacks.
class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  virtual void alarms_changed(uint32_t time, uint32_t event, const ZvAlarmId* id) = 0;
};

enum class Lookup { Found, Stale, Absent };

class UserAlarms {
 public:
  // The installed services context's, for the C entry points.
  static UserAlarms& the();

  UserAlarms(WallClock& clock, InstalledApps& apps) : m_clock(clock), m_apps(apps) {}
  UserAlarms(const UserAlarms&) = delete;
  UserAlarms& operator=(const UserAlarms&) = delete;
  ~UserAlarms();

  AlarmsMutex& mutex() { return m_mutex; }
  WallClock& clock() { return m_clock; }

  void init();
  ZvStatus read();
  void save();
  bool validate();
  ZvStatus clean();

  ZvStatus register_callback(ZvUserAlarmsChangeCallback callback);
  ZvStatus register_listener(ChangeListener& listener);

  uint32_t count();
  // False when the index is out of range.
  bool get(uint32_t index, ZvUserAlarm& out);
  // The index of the alarm with that id; an absent id is cleared to zero.
  Lookup find(ZvAlarmId& id, bool check_counter, uint32_t& out_index);
  const ZvUserAlarm* find_record(ZvAlarmId& id, bool check_counter);
  const ZvUserAlarm* record(uint32_t index);
  ZvProcessId owner(uint32_t index);

  ZvStatus set_new(const ZvUserAlarm& alarm, uint32_t time);
  ZvStatus set_alarm(uint32_t index, const ZvUserAlarm& alarm, uint32_t time);
  ZvStatus enable(uint32_t index, bool enable, uint32_t time);
  ZvStatus remove(uint32_t index, uint32_t time);
  void remove_all(uint32_t time);
  ZvStatus set_msg_and_token(uint32_t index, const char* message, uint16_t message_length,
                             const char* token, uint16_t token_length);
  ZvStatus get_token(uint32_t index, uint16_t size, char* buffer, uint16_t* out_length);
  ZvStatus get_message(uint32_t index, uint16_t size, char* buffer, uint16_t* out_length);

  ZvStatus get_next(uint32_t from, uint32_t limit, ZvUserAlarmNext& out, bool include_disabled);
  // The next time after `from` at which one alarm rings by its days and time of day (its
  // one-shot time aside), past its reference; 0 when it has none.
  uint32_t next_of(const ZvUserAlarm& alarm, uint32_t from, bool include_disabled);
  uint32_t next_trigger(const ZvUserAlarm& alarm, uint32_t time);
  void set_reference_time(uint32_t time);
  uint32_t reference_time();

  uint32_t local_seconds_of_day(uint32_t time);
  uint32_t local_seconds_of_week(uint32_t time);

 private:
  struct CallbackSlot {
    ZvUserAlarmsChangeCallback function;
    ChangeListener* listener;
  };

  void purge(const char* function) REQUIRES(m_mutex);
  void clear() REQUIRES(m_mutex);
  bool open_store(const char* function) REQUIRES(m_mutex);
  void read_map_v5(const char* function) REQUIRES(m_mutex);
  void notify(uint32_t time, uint32_t event, const ZvAlarmId* id) REQUIRES(m_mutex);
  void remove_map_entry(uint32_t position) REQUIRES(m_mutex);
  ZvStatus remove_locked(uint32_t index, uint32_t time) REQUIRES(m_mutex);
  ZvStatus write_text(uint16_t key, const char* text, uint16_t length) REQUIRES(m_mutex);
  ZvStatus read_text(uint32_t index, bool token, uint16_t size, char* buffer,
                     uint16_t* out_length);

  WallClock& m_clock;
  InstalledApps& m_apps;
  AlarmsMutex m_mutex;
  ZvAlarmBlock m_block GUARDED_BY(m_mutex){};
  ZvAlarmAppMap m_map GUARDED_BY(m_mutex){};
  std::array<CallbackSlot, 2> m_callbacks GUARDED_BY(m_mutex){};
  ZvUserAlarm m_returned GUARDED_BY(m_mutex){};
  ZvHandle m_store = 0;
};

}  // namespace zv::services::alarm
