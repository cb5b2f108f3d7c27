#pragma once
// Where the settings store's change notices go in the running system: a write's notice is
// posted to the service thread as kzv_msg_settings_mgr (79), payload the 4-byte setting id,
// whose route hands it to the manager's fan-out; the reset's notices go straight to the
// fan-out. Before start-up has given the service queue, notices are dropped (no session can
// exist yet).

#include <cstdint>

#include "host/devices/device_support.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings.h"

namespace zv::services {

class SettingsNotices : public SettingsChangeSink {
 public:
  void bind(SettingsManager& manager) { m_manager = &manager; }
  void set_service_queue(int32_t queue) { m_service_queue.set(queue); }

  void announce(uint32_t id) override;
  void notify_now(uint16_t id) override;

 private:
  SettingsManager* m_manager = nullptr;
  host::QueueSlot m_service_queue;
};

}  // namespace zv::services
