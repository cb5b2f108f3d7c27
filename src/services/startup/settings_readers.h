#pragma once
// How the display service and the idle policy read the settings store: the display service
// through a session of the system provider whose change notices come to its own queue, the
// idle policy straight from the store (it reads its delay at start only).

#include "services/support/settings_reader.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings.h"

namespace zv::services {

class SessionSettingsReader final : public SettingsReader {
 public:
  explicit SessionSettingsReader(SettingsManager& manager) : m_manager(manager) {}
  ZvStatus read(uint32_t id, void* out, uint32_t size) override;
  // Opens the session; its change notices go to `queue`.
  ZvStatus watch(int32_t queue) override;

 private:
  SettingsManager& m_manager;
  int32_t m_session = 0;  // the watching thread's own
};

class DirectSettingsReader final : public SettingsReader {
 public:
  explicit DirectSettingsReader(SystemSettings& settings) : m_settings(settings) {}
  ZvStatus read(uint32_t id, void* out, uint32_t size) override;
  ZvStatus watch(int32_t queue) override;

 private:
  SystemSettings& m_settings;
};

}  // namespace zv::services
