// The settings calls of the system: thin shells over the services context's settings store
// and manager.

#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings.h"

namespace {

zv::services::SystemSettings& system_settings() { return zv::services::SystemSettings::the(); }
zv::services::SettingsManager& settings_manager() { return zv::services::SettingsManager::the(); }

// The store accepts only a buffer of exactly the setting's size, so on success the length reported
// is the caller's own size. On failure, a null buffer included, the length is 0. A caller may pass
// no length pointer.
ZvStatus read_named(uint32_t id, void* buffer, uint16_t size, uint16_t* out_length) {
  const ZvStatus status =
      buffer != nullptr ? system_settings().get(id, buffer, size) : kzv_invalid_param;
  if (out_length != nullptr) *out_length = status == kzv_ok ? size : 0;
  return status;
}

// The store holds a 4-byte index, not the character itself; it is read here and turned into one
// char. No terminator is written, so callers must go by the length of 1. On failure neither output
// is touched.
ZvStatus read_separator(uint32_t id, char* out, uint16_t* out_length) {
  if (out == nullptr || out_length == nullptr) return kzv_invalid_param;
  uint32_t index = 0;
  const ZvStatus status = system_settings().get(id, &index, sizeof index);
  if (status != kzv_ok) return status;
  *out = zv::services::separator_character(index);
  *out_length = 1;
  return kzv_ok;
}

}  // namespace

// Null is refused here because the store's own get() accepts a null buffer and would report
// success with nothing copied.
ZvStatus ZvSystemSettings_Get(ZvSystemSettingId id, void* buffer, uint16_t size) {
  if (buffer == nullptr) return kzv_invalid_param;
  return system_settings().get(id, buffer, size);
}

// A null buffer goes through on purpose of the store's rule: the call then checks the size and
// yields just the time of the last write.
ZvStatus ZvSystemSettings_GetWithTime(ZvSystemSettingId id, void* buffer, uint16_t size,
                                      int32_t* out_time) {
  return system_settings().get(id, buffer, size, out_time);
}

ZvStatus ZvSystemSettings_Put(ZvSystemSettingId id, const void* value, uint16_t size) {
  return system_settings().put(id, value, size);
}

// The caller supplies the time that is compared and stored, whereas a plain put stamps the value
// with the current time.
ZvStatus ZvSystemSettings_PutIfNewer(ZvSystemSettingId id, const void* value, uint16_t size,
                                     int32_t time) {
  return system_settings().put_if_newer(id, value, size, time);
}

// A result of -1 is ambiguous for a 4-byte setting, since it can be the stored value as well as a
// failure.
int32_t ZvSystemSettings_Get_Primitive(ZvSystemSettingId id) {
  return system_settings().get_primitive(id);
}

ZvStatus ZvSystemSettings_Put_Primitive(ZvSystemSettingId id, int32_t value) {
  return system_settings().put_primitive(id, value);
}

// An unknown id gives 0.
uint16_t ZvSystemSettings_GetSize(ZvSystemSettingId id) {
  const ZvSystemSettingDef* def = zv::services::find_system_setting(id);
  return def != nullptr ? zv::services::setting_size(*def) : 0;
}

void ZvSystemSettings_Reset() { system_settings().reset(); }

ZvStatus ZvSystemSettings_GetMeasurementType(void* buffer, uint16_t size, uint16_t* out_length) {
  return read_named(kzv_system_setting_measurementType, buffer, size, out_length);
}
ZvStatus ZvSystemSettings_GetClockType(void* buffer, uint16_t size, uint16_t* out_length) {
  return read_named(kzv_system_setting_clockType, buffer, size, out_length);
}
ZvStatus ZvSystemSettings_GetGroupSize(void* buffer, uint16_t size, uint16_t* out_length) {
  return read_named(kzv_system_setting_groupSize, buffer, size, out_length);
}
ZvStatus ZvSystemSettings_GetDateTimeFormat(void* buffer, uint16_t size, uint16_t* out_length) {
  return read_named(kzv_system_setting_dateTimeFormat, buffer, size, out_length);
}
ZvStatus ZvSystemSettings_GetFirstDayOfWeek(void* buffer, uint16_t size, uint16_t* out_length) {
  return read_named(kzv_system_setting_firstDayOfWeek, buffer, size, out_length);
}
// The size argument is ignored; the caller must provide room for one char.
ZvStatus ZvSystemSettings_GetDecimalSeparator(char* out, uint16_t, uint16_t* out_length) {
  return read_separator(kzv_system_setting_decimalSeparator, out, out_length);
}
ZvStatus ZvSystemSettings_GetGroupSeparator(char* out, uint16_t, uint16_t* out_length) {
  return read_separator(kzv_system_setting_groupSeparator, out, out_length);
}

// Unlike the calls above, this one first checks the id against the list of publicly readable
// settings.
ZvStatus Zvpub_SystemSettings_Get(uint32_t id, void* buffer, uint16_t size, uint16_t* out_length) {
  return zv::services::public_setting_get(system_settings(), id, buffer, size, out_length);
}

void ZvSettingsMgr_Init() { settings_manager().init(); }

// Change notices need a queue above 0; the session must later be closed by the process that opened
// it.
int32_t ZvSettingsMgr_Open(uint32_t provider, int32_t queue) {
  return settings_manager().open(provider, queue);
}

ZvStatus ZvSettingsMgr_Close(ZvHandle handle) { return settings_manager().close(handle); }

ZvStatus ZvSettingsMgr_Get(ZvHandle handle, uint16_t id, void* buffer, uint16_t size,
                           uint16_t* out_length) {
  return settings_manager().get(handle, id, buffer, size, out_length);
}

ZvStatus ZvSettingsMgr_Put(ZvHandle handle, uint16_t id, const void* value, uint16_t size) {
  return settings_manager().put(handle, id, value, size);
}

// The setting id is fixed, but the write still goes through the provider of the session, so a stub
// session cannot make it.
ZvStatus ZvSettingsMgr_PutAodAppAvailable(ZvHandle handle, const void* value, uint16_t size) {
  return settings_manager().put(handle, kzv_system_setting_aod_app_available, value, size);
}

// Sends the notices on the calling thread, without going through the service thread's queue.
void ZvSettingsMgr_NotifyChange(uint16_t id) { settings_manager().notify_change(id); }

// Callers hold the lock across a sequence of calls, so the analysis cannot pair them here.
void ZvSettingsMgr_Lock() NO_THREAD_SAFETY_ANALYSIS { settings_manager().mutex().lock(); }

// Must run on the thread that took the lock, once for each ZvSettingsMgr_Lock(), because the mutex
// is recursive and stays held until the counts match.
void ZvSettingsMgr_Unlock() NO_THREAD_SAFETY_ANALYSIS { settings_manager().mutex().unlock(); }
