#pragma once
// The system settings store: the 48 values of the settings table, each kept in key/value
// store 112 under key id + 704 as its modification time (seconds since 1970) followed by the
// value, cached in a 468-byte area on first use. Reads and writes run on the caller's thread
// under the settings mutex; a write that changed a value is announced through the change sink
// (to the service thread) after the mutex is released, and its change hook runs.
//
// Statuses: kzv_invalid_param (1) for an id not in the table, a wrong size or a value the
// validator refuses; kzv_corrupt (16) when store 112 is not open; the key/value store's own
// status when a write fails; 832 when a time is not newer than the stored one.

#include <array>
#include <cstdint>

#include "base/fs/kv_store.h"
#include "base/status.h"
#include "host/support/device_support.h"
#include "services/settings/settings_mutex.h"
#include "services/settings/system_settings_defs.h"

// Settings-store results beside the shared status space.
inline constexpr ZvStatus kzv_settings_not_newer = static_cast<ZvStatus>(832);
inline constexpr ZvStatus kzv_settings_unchanged = static_cast<ZvStatus>(833);

ZvStatus ZvSystemSettings_Get(ZvSystemSettingId id, void* buffer, uint16_t size);
ZvStatus ZvSystemSettings_GetWithTime(ZvSystemSettingId id, void* buffer, uint16_t size,
                                      int32_t* out_time);
ZvStatus ZvSystemSettings_Put(ZvSystemSettingId id, const void* value, uint16_t size);
ZvStatus ZvSystemSettings_PutIfNewer(ZvSystemSettingId id, const void* value, uint16_t size,
                                     int32_t time);
// -1 (and a log line) for an id not in the table or a size other than 1, 2 or 4.
int32_t ZvSystemSettings_Get_Primitive(ZvSystemSettingId id);
// 1 for an id not in the table; 0 without writing for a size other than 1, 2 or 4.
ZvStatus ZvSystemSettings_Put_Primitive(ZvSystemSettingId id, int32_t value);
uint16_t ZvSystemSettings_GetSize(ZvSystemSettingId id);
void ZvSystemSettings_Reset();
ZvStatus ZvSystemSettings_GetMeasurementType(void* buffer, uint16_t size, uint16_t* out_length);
ZvStatus ZvSystemSettings_GetClockType(void* buffer, uint16_t size, uint16_t* out_length);
ZvStatus ZvSystemSettings_GetGroupSize(void* buffer, uint16_t size, uint16_t* out_length);
ZvStatus ZvSystemSettings_GetDateTimeFormat(void* buffer, uint16_t size, uint16_t* out_length);
ZvStatus ZvSystemSettings_GetFirstDayOfWeek(void* buffer, uint16_t size, uint16_t* out_length);
// The separator's character with length 1; 1 for a null pointer.
ZvStatus ZvSystemSettings_GetDecimalSeparator(char* out, uint16_t size, uint16_t* out_length);
ZvStatus ZvSystemSettings_GetGroupSeparator(char* out, uint16_t size, uint16_t* out_length);

// The settings apps may read (locale, units, clock type, first day of week, vibe, airplane
// mode, developer flag): ZvSystemSettings_Get's status; 6 for any other id.
ZvStatus Zvpub_SystemSettings_Get(uint32_t id, void* buffer, uint16_t size, uint16_t* out_length);

namespace zv::services {

// Where change notices go: announce() hands a write's notice to the service thread;
// notify_now() runs the sessions' fan-out at once (the reset's notices).
class SettingsChangeSink {
 public:
  virtual ~SettingsChangeSink() = default;
  virtual void announce(uint32_t id) = 0;
  virtual void notify_now(uint16_t id) = 0;
};

class SystemSettings {
 public:
  // The installed services context's, for the C entry points.
  static SystemSettings& the();

  SystemSettings(SettingsMutex& mutex, host::Clock& clock, SettingsChangeSink& sink)
      : m_mutex(mutex), m_clock(clock), m_sink(sink) {}
  SystemSettings(const SystemSettings&) = delete;
  SystemSettings& operator=(const SystemSettings&) = delete;

  // Opens store 112 (fatal on failure) and runs the legacy migration.
  void open();
  void close();
  bool is_open() const {
    SettingsGuard guard(m_mutex);
    return m_store != 0;
  }

  // Unpacks the legacy packed record (key 263, 104 bytes) once and deletes it. 0, or 3 when
  // a write failed.
  ZvStatus migrate_legacy();

  ZvStatus get(uint32_t id, void* buffer, uint16_t size, int32_t* out_time = nullptr);
  ZvStatus put(uint32_t id, const void* value, uint16_t size);
  ZvStatus put_if_newer(uint32_t id, const void* value, uint16_t size, int32_t time);
  int32_t get_primitive(uint32_t id);
  ZvStatus put_primitive(uint32_t id, int32_t value);
  void reset();

 private:
  static constexpr uint16_t cache_size = 468;

  int32_t now() { return static_cast<int32_t>(m_clock.now_ms() / 1000); }
  // Reserves the setting's cache record; kzv_no_mem when the area is full.
  ZvStatus allocate(const ZvSystemSettingDef& def) REQUIRES(m_mutex);
  // The setting's cache record, loading it (or its default) on first use.
  uint8_t* load(const ZvSystemSettingDef& def) REQUIRES(m_mutex);
  ZvStatus store_write(const ZvSystemSettingDef& def, const void* value, int32_t time)
      REQUIRES(m_mutex);
  // Announces a write that changed the value and runs its change hook (mutex not held).
  void changed(uint32_t id);
  void run_change_hook(uint32_t id);

  SettingsMutex& m_mutex;
  host::Clock& m_clock;
  SettingsChangeSink& m_sink;
  // The store, the cache of values read once and where each sits in it.
  ZvHandle m_store GUARDED_BY(m_mutex) = 0;
  std::array<uint8_t, cache_size> m_cache GUARDED_BY(m_mutex){};
  std::array<uint16_t, kzv_system_setting_count> m_position GUARDED_BY(m_mutex){};  // 0: none
  uint16_t m_next_free GUARDED_BY(m_mutex) = 2;
};

// Zvpub_SystemSettings_Get's logic: only the settings apps may read (bit id - 1 of
// 0x8020061F); 6 for any other id, out_length untouched.
ZvStatus public_setting_get(SystemSettings& store, uint32_t id, void* buffer, uint16_t size,
                            uint16_t* out_length);

}  // namespace zv::services
