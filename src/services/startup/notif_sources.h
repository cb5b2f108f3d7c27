#pragma once
// What the notification store reads of its neighbours in the running system: the wall and
// millisecond clocks, whether the display is on, and the notifications setting.

#include "host/support/device_support.h"
#include "services/display/display_service.h"
#include "services/notif/notif_store.h"
#include "services/settings/system_settings.h"
#include "services/support/clock_and_timer.h"

namespace zv::services {

class SystemNotifHost final : public NotifHost {
 public:
  SystemNotifHost(host::Clock& clock, MsClock& ms_clock, DisplayService& display,
                  SystemSettings& settings)
      : m_clock(clock), m_ms_clock(ms_clock), m_display(display), m_settings(settings) {}

  uint32_t utc_seconds() override { return static_cast<uint32_t>(m_clock.now_ms() / 1000); }
  uint32_t now_ms() override { return m_ms_clock.now_ms(); }
  bool display_on() override { return m_display.is_on(); }
  ZvStatus read_notification_setting(uint8_t (&value)[8]) override;

 private:
  host::Clock& m_clock;
  MsClock& m_ms_clock;
  DisplayService& m_display;
  SystemSettings& m_settings;
};

}  // namespace zv::services
