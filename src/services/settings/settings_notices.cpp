/*
 * announce() defers the fan-out through a queue; notify_now() runs it on the caller's thread, or
 * does nothing before a manager is bound.
 */
#include "services/settings/settings_notices.h"

#include "base/msg_types.h"

namespace zv::services {

void SettingsNotices::announce(uint32_t id) {
  static_cast<void>(m_service_queue.send(kzv_msg_settings_mgr, 0, 0, &id, sizeof id));
}

void SettingsNotices::notify_now(uint16_t id) {
  if (m_manager != nullptr) m_manager->notify_change(id);
}

}  // namespace zv::services
