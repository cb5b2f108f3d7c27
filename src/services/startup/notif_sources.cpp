/*
 * Reads the notifications setting for the notification store; the array reference fixes the size
 * at 8 bytes.
 */
#include "services/startup/notif_sources.h"

#include "services/settings/system_settings_defs.h"

namespace zv::services {

ZvStatus SystemNotifHost::read_notification_setting(uint8_t (&value)[8]) {
  return m_settings.get(kzv_system_setting_notifications, value, sizeof value);
}

}  // namespace zv::services
