/*
 * Builds the settings lock on one system mutex; lock() waits without a time limit, so it returns
 * only with the mutex held.
 */
#include "services/settings/settings_mutex.h"

#include "base/sys/assert.h"

namespace zv::services {

SettingsMutex::SettingsMutex() { ZV_VERIFY(Zv_Vos_MutexCreate(&m_mutex, "Settings Mutex") == kzv_ok); }

void SettingsMutex::lock() { ZV_VERIFY(Zv_Vos_MutexLock(&m_mutex, kzv_wait_forever) == kzv_ok); }

void SettingsMutex::unlock() { ZV_VERIFY(Zv_Vos_MutexUnlock(&m_mutex) == kzv_ok); }

}  // namespace zv::services
