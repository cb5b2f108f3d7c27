#pragma once
// "Settings Mutex": the recursive mutex under which every system-settings read and write and
// every session change runs. Owned by the services context and shared by the settings store
// and the settings manager; created when built, and a failure to create, take or release it
// is fatal.

#include "base/vos/sync.h"

namespace zv::services {

class CAPABILITY("mutex") SettingsMutex {
 public:
  SettingsMutex();
  SettingsMutex(const SettingsMutex&) = delete;
  SettingsMutex& operator=(const SettingsMutex&) = delete;

  void lock() ACQUIRE();
  void unlock() RELEASE();

 private:
  ZvVosMutex m_mutex{};
};

// Holds the settings mutex for a scope.
class [[nodiscard]] SCOPED_CAPABILITY SettingsGuard {
 public:
  explicit SettingsGuard(SettingsMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~SettingsGuard() RELEASE() { m_mutex.unlock(); }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  SettingsMutex& m_mutex;
};

}  // namespace zv::services
