#pragma once
// The settings manager: handle-based sessions on a settings provider (the system settings, or
// a stub that refuses everything), each optionally with a queue that receives a
// kzv_msg_settings (60) notice, payload the 16-bit setting id, for every change of a system
// setting. Ten sessions in a fixed table behind the handle table "StgMgr" (2 per app, 10 for
// system processes); a session handle is valid only for the app that opened it.
//
// Locking: everything runs on the caller's thread under the recursive "Settings Mutex"; the
// session destructor and the channel release callback take it again while it is held.
// Providers' gets and puts and the fan-out's sends run after it is released.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/msg_queue.h"
#include "services/settings/settings_mutex.h"
#include "services/settings/system_settings.h"

enum ZvSettingsProviderId : uint32_t {
  kzv_settings_provider_stub = 0,
  kzv_settings_provider_system = 1,
};

namespace zv::services {
class SettingsManager;
}

struct ZvSettingsSession;

struct ZvSettingsProviderOps {
  uint32_t id;
  void (*init)(zv::services::SettingsManager& manager);
  void (*deinit)(zv::services::SettingsManager& manager);
  ZvStatus (*open_session)(ZvSettingsSession* session, ZvProcessId owner);
  ZvStatus (*close_session)(ZvSettingsSession* session);
  ZvStatus (*get)(ZvSettingsSession* session, uint16_t id, void* buffer, uint16_t size,
                  uint16_t* out_length);
  ZvStatus (*put)(ZvSettingsSession* session, uint16_t id, const void* value, uint16_t size);
  ZvStatus (*reserved1)(ZvSettingsSession* session);
  ZvStatus (*reserved2)(ZvSettingsSession* session);
  ZvStatus (*reserved3)(ZvSettingsSession* session);
};

struct ZvSettingsSession {
  uint8_t flags;  // bit 0: in use
  const ZvSettingsProviderOps* provider;
  uint32_t provider_word;
  ZvProcessId owner;
  ZvHandle handle;
  int32_t channel;
  zv::services::SettingsManager* manager;
};

inline constexpr uint16_t kzv_settings_session_count = 10;

void ZvSettingsMgr_Init();
// A session handle (> 0); 0 when no slot is free (or the channel was refused without a
// status); -1 for an unknown provider; the negated channel, provider-open or handle-table
// status otherwise. A queue <= 0 asks for no change notices.
int32_t ZvSettingsMgr_Open(uint32_t provider, int32_t queue);
ZvStatus ZvSettingsMgr_Close(ZvHandle handle);
// The provider's status; 14 for a handle that is not a session of the caller.
ZvStatus ZvSettingsMgr_Get(ZvHandle handle, uint16_t id, void* buffer, uint16_t size,
                           uint16_t* out_length);
ZvStatus ZvSettingsMgr_Put(ZvHandle handle, uint16_t id, const void* value, uint16_t size);
ZvStatus ZvSettingsMgr_PutAodAppAvailable(ZvHandle handle, const void* value, uint16_t size);
void ZvSettingsMgr_NotifyChange(uint16_t id);
void ZvSettingsMgr_Lock();
void ZvSettingsMgr_Unlock();

namespace zv::services {

class SettingsManager {
 public:
  // The installed services context's, for the C entry points.
  static SettingsManager& the();

  SettingsManager(SettingsMutex& mutex, SystemSettings& system)
      : m_mutex(mutex), m_system(system) {}
  SettingsManager(const SettingsManager&) = delete;
  SettingsManager& operator=(const SettingsManager&) = delete;

  // Creates the handle table and runs both providers' init (the system provider opens store
  // 112 and migrates the legacy record); failures are fatal.
  void init();

  int32_t open(uint32_t provider, int32_t queue);
  ZvStatus close(ZvHandle handle);
  ZvStatus get(ZvHandle handle, uint16_t id, void* buffer, uint16_t size, uint16_t* out_length);
  ZvStatus put(ZvHandle handle, uint16_t id, const void* value, uint16_t size);
  void notify_change(uint16_t id);
  // The service thread's handler of kzv_msg_settings_mgr (79): the fan-out for the low 16
  // bits of the first payload word.
  void on_change_message(const ZvVosQueueMsg& message);

  SettingsMutex& mutex() { return m_mutex; }
  SystemSettings& system() { return m_system; }

 private:
  static ZvStatus destroy_session(void* resource);
  static void channel_released(void* user_data);
  ZvSettingsSession* session_of_caller(ZvHandle handle);
  const ZvSettingsProviderOps* provider_of(ZvHandle handle, ZvSettingsSession*& out_session);

  SettingsMutex& m_mutex;
  SystemSettings& m_system;
  ZvHandleTable m_table{};
  std::array<ZvHandleSlot, kzv_settings_session_count> m_slots{};
  std::array<ZvSettingsSession, kzv_settings_session_count> m_sessions GUARDED_BY(m_mutex){};
  bool m_table_ready = false;
};

}  // namespace zv::services
