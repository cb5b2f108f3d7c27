// The user alarm store's, alarm manager's and countdown timers' calls of the system: thin
// shells over the services context's alarms.

#include "services/alarms/alarm_manager.h"
#include "services/alarms/user_alarms.h"

namespace {

// The singleton is looked up on every call, so these shells hold no state of their own.
zv::services::alarm::UserAlarms& user_alarms() { return zv::services::alarm::UserAlarms::the(); }
zv::services::alarm::AlarmManager& alarm_manager() {
  return zv::services::alarm::AlarmManager::the();
}

}  // namespace

void Zv_UserAlarms_Init() { user_alarms().init(); }

// Callers hold the lock across a sequence of calls, so the analysis cannot pair them here.
void Zv_UserAlarms_Lock() NO_THREAD_SAFETY_ANALYSIS { user_alarms().mutex().lock(); }
// Must balance a Lock from the same thread: queued client events go out when the outermost hold
// ends. The lock is recursive, so store calls made between the pair take it again without
// blocking.
void Zv_UserAlarms_Unlock() NO_THREAD_SAFETY_ANALYSIS { user_alarms().mutex().unlock(); }

// Gives kzv_ok even when nothing is stored or the entry is rejected, with an empty list as the
// result; kzv_error means the store could not be opened.
ZvStatus Zv_UserAlarms_Read() { return user_alarms().read(); }
void Zv_UserAlarms_Save() { user_alarms().save(); }

// A null function is how the store marks a free slot, so storing one would report success and
// register nothing.
ZvStatus Zv_UserAlarms_RegisterChangeCallback(ZvUserAlarmsChangeCallback callback) {
  if (callback == nullptr) return kzv_invalid_param;
  return user_alarms().register_callback(callback);
}

uint32_t Zv_UserAlarms_GetCount() { return user_alarms().count(); }
// The pointer leads to one shared copy that the next GetByIndex or FindById overwrites. Hold the
// lock until the fields have been used, and copy the record before looking up another.
const ZvUserAlarm* Zv_UserAlarms_GetByIndex(uint32_t index) { return user_alarms().record(index); }

// The id is also an output: it is zeroed when no record has it, and left alone when just the
// counter differs. Both cases return null.
const ZvUserAlarm* Zv_UserAlarms_FindById(ZvAlarmId* id, bool check_counter) {
  if (id == nullptr) return nullptr;
  return user_alarms().find_record(*id, check_counter);
}

ZvStatus Zv_UserAlarms_SetNew(const ZvUserAlarm* alarm, uint32_t time) {
  if (alarm == nullptr) return kzv_invalid_param;
  return user_alarms().set_new(*alarm, time);
}

// A null record gives kzv_error here, where SetNew gives kzv_invalid_param.
ZvStatus Zv_UserAlarms_SetAlarm(uint32_t index, const ZvUserAlarm* alarm, uint32_t time) {
  if (alarm == nullptr) return kzv_error;
  return user_alarms().set_alarm(index, *alarm, time);
}

ZvStatus Zv_UserAlarms_Enable(uint32_t index, bool enable, uint32_t time) {
  return user_alarms().enable(index, enable, time);
}

// Later alarms move down one index, so a loop that deletes several should run from the highest
// index or look each up by id.
ZvStatus Zv_UserAlarms_Delete(uint32_t index, uint32_t time) {
  return user_alarms().remove(index, time);
}
// Callbacks get a single event with a null id, so they must not dereference it unchecked.
void Zv_UserAlarms_DeleteAll(uint32_t time) { user_alarms().remove_all(time); }

ZvStatus Zv_UserAlarms_SetMsgAndToken(uint32_t index, const char* message, uint16_t message_length,
                                      const char* token, uint16_t token_length) {
  return user_alarms().set_msg_and_token(index, message, message_length, token, token_length);
}

ZvStatus Zv_UserAlarms_GetToken(uint32_t index, uint16_t size, char* buffer,
                                uint16_t* out_length) {
  return user_alarms().get_token(index, size, buffer, out_length);
}

ZvStatus Zv_UserAlarms_GetMessage(uint32_t index, uint16_t size, char* buffer,
                                  uint16_t* out_length) {
  return user_alarms().get_message(index, size, buffer, out_length);
}

ZvStatus Zv_UserAlarms_GetNext(uint32_t from, uint32_t limit, ZvUserAlarmNext* out,
                               bool include_disabled) {
  if (out == nullptr) return kzv_invalid_param;
  return user_alarms().get_next(from, limit, *out, include_disabled);
}

// 0 stands both for a null alarm and for a trigger time that does not fit 32 bits.
uint32_t Zv_UserAlarms_NextTrigger(const ZvUserAlarm* alarm, uint32_t time) {
  return alarm != nullptr ? user_alarms().next_trigger(*alarm, time) : 0;
}

void Zv_UserAlarms_SetReferenceTime(uint32_t time) { user_alarms().set_reference_time(time); }
uint32_t Zv_UserAlarms_GetReferenceTime() { return user_alarms().reference_time(); }
// 1 means that validation altered the list and it needs saving, not that the list was valid.
int32_t Zv_UserAlarms_Validate() { return user_alarms().validate() ? 1 : 0; }
ZvStatus Zv_UserAlarms_Clean() { return user_alarms().clean(); }
uint32_t Zv_UserAlarms_LocalSecondsOfDay(uint32_t time) {
  return user_alarms().local_seconds_of_day(time);
}
uint32_t Zv_UserAlarms_LocalSecondsOfWeek(uint32_t time) {
  return user_alarms().local_seconds_of_week(time);
}

ZvStatus Zvpub_AlarmMgr_AlarmSet(ZvAlarmInfo* info) { return alarm_manager().alarm_set(info); }
ZvStatus Zvpub_AlarmMgr_AlarmGet(ZvAlarmId* id, ZvAlarmInfo* info) {
  return alarm_manager().alarm_get(id, info);
}
ZvStatus Zvpub_AlarmMgr_DetachedSnoozeGet(ZvAlarmInfo* info) {
  return alarm_manager().detached_snooze_get(info);
}
ZvStatus Zvpub_AlarmMgr_AlarmDelete(ZvAlarmId* id) { return alarm_manager().alarm_delete(id); }
ZvStatus Zvpub_AlarmMgr_AlarmEnable(ZvAlarmId* id, bool enable) {
  return alarm_manager().alarm_enable(id, enable);
}
// Shares alarm_snooze with AlarmAutoSnooze; the flag is the sole difference between the two calls.
ZvStatus Zvpub_AlarmMgr_AlarmSnooze(ZvAlarmId* id) {
  return alarm_manager().alarm_snooze(id, false);
}
ZvStatus Zvpub_AlarmMgr_AlarmAutoSnooze(ZvAlarmId* id) {
  return alarm_manager().alarm_snooze(id, true);
}
ZvStatus Zvpub_AlarmMgr_AlarmDismiss(ZvAlarmId* id) { return alarm_manager().alarm_dismiss(id); }

ZvStatus Zvpub_AlarmMgr_AlarmSetMsgAndToken(ZvAlarmId* id, const char* message,
                                            uint16_t message_length, const char* token,
                                            uint16_t token_length) {
  return alarm_manager().set_msg_and_token(id, message, message_length, token, token_length);
}

// Token and message share get_text, told apart by the flag.
ZvStatus Zvpub_AlarmMgr_AlarmGetToken(ZvAlarmId* id, uint16_t size, char* buffer,
                                      uint16_t* out_length) {
  return alarm_manager().get_text(id, true, size, buffer, out_length);
}

ZvStatus Zvpub_AlarmMgr_AlarmGetMessage(ZvAlarmId* id, uint16_t size, char* buffer,
                                        uint16_t* out_length) {
  return alarm_manager().get_text(id, false, size, buffer, out_length);
}

ZvStatus Zvpub_AlarmMgr_AlarmList(uint32_t type_filter, uint32_t maximum, ZvAlarmId* ids,
                                  uint32_t* out_count) {
  return alarm_manager().alarm_list(type_filter, maximum, ids, out_count);
}

int32_t Zvpub_AlarmMgr_Register(int32_t queue) { return alarm_manager().register_client(queue); }
ZvStatus Zvpub_AlarmMgr_Unregister(int32_t channel) {
  return alarm_manager().unregister_client(channel);
}

void Zv_AlarmMgr_SmartAlarmCallback(uint32_t id, uint32_t change_counter) {
  alarm_manager().smart_alarm_callback(id, change_counter);
}

void Zv_AlarmMgr_driver_service(uint16_t type, uint16_t subtype, uint32_t value,
                                uint32_t timer_id) {
  alarm_manager().driver_service(type, subtype, value, timer_id);
}

void Zv_AlarmMgr_Init(ZvProcessId owner, int32_t service_queue) {
  alarm_manager().init(owner, service_queue);
}

// Also restarts a timer that is already running. With initial_ms 15000 and period_ms 60000 the
// first rollover comes after 45000 ms.
ZvStatus Zvpub_AlarmMgr_TimerStart(uint32_t index, uint32_t initial_ms, uint32_t period_ms,
                                   uint8_t stop, uint8_t notify) {
  return alarm_manager().timers().start(index, initial_ms, period_ms, stop, notify);
}
ZvStatus Zvpub_AlarmMgr_TimerPause(uint32_t index) { return alarm_manager().timers().pause(index); }
ZvStatus Zvpub_AlarmMgr_TimerResume(uint32_t index) {
  return alarm_manager().timers().resume(index);
}
// The period outlives the stop, so TimerGet then reports the stopped state and a value of 0 with
// the last period.
ZvStatus Zvpub_AlarmMgr_TimerStop(uint32_t index) { return alarm_manager().timers().stop(index); }
ZvStatus Zvpub_AlarmMgr_TimerGet(uint32_t index, ZvAlarmTimerInfo* info) {
  return alarm_manager().timers().get(index, info);
}
// The choice is independent of the timer's state: a stopped timer can be current, and stopping one
// does not deselect it.
ZvStatus Zvpub_AlarmMgr_TimerSetCurrent(uint32_t index) {
  return alarm_manager().timers().set_current(index);
}
// The missing selection is checked first, so before a TimerSetCurrent even a null info gives
// kzv_invalid_handle.
ZvStatus Zvpub_AlarmMgr_TimerGetCurrent(ZvAlarmTimerInfo* info) {
  return alarm_manager().timers().get_current(info);
}
