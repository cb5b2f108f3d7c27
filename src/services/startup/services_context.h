#pragma once
// The system services' state: one object per service, built in the order of the start-up
// sequence. The process's is never destroyed, because the system's threads outlive main().
// Only the public call shells use Context::the(); C++ code gets references. Tests build their
// own services, or a whole context that they install for the shells and tear down.

#include "base/installable.h"
#include "host/support/device_support.h"
#include "services/exhist/exercise_history.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/frontend/user_data_requests.h"
#include "services/goals/goals.h"
#include "services/location/location.h"
#include "services/notif/notif_store.h"
#include "services/startup/notif_sources.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/settings_mutex.h"
#include "services/settings/settings_notices.h"
#include "services/settings/system_settings.h"
#include "services/switchboard/switchboard.h"
#include "services/switchboard/switchboard_host.h"

#include <cstdio>

#include "base/vos/vos_context.h"
#include "services/alarms/alarm_host.h"
#include "services/alarms/alarm_manager.h"
#include "services/alarms/user_alarms.h"
#include "services/buttons/button_service.h"
#include "services/display/display_panel.h"
#include "services/display/display_service.h"
#include "services/idle/app_idle.h"
#include "services/support/clock_and_timer.h"
#include "services/support/settings_reader.h"
#include "services/support/window_manager.h"
#include "services/startup/settings_readers.h"
#include "services/stdio/stdio_service.h"
#include "services/stdio/user_tutorial.h"

namespace zv::services {

class Context : public Installable<Context> {
 public:
  // The context the C entry points reach: the installed one, else the process's, built on
  // first use.
  static Context& the();

  // `queues`: the vOS queue table the display service posts to; `clock`: the wall clock.
  Context(vos::QueueTable& queues, host::Clock& clock) : m_queues(queues), m_clock(clock) {
    m_settings_notices.bind(m_settings_manager);
  }
  // A test's context goes: the control server's hooks stop reaching its services.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  host::Clock& clock() { return m_clock; }
  SettingsMutex& settings_mutex() { return m_settings_mutex; }
  SettingsNotices& settings_notices() { return m_settings_notices; }
  SystemSettings& settings() { return m_settings; }
  SettingsManager& settings_manager() { return m_settings_manager; }
  Goals& goals() { return m_goals; }
  Location& location() { return m_location; }
  UserDataRequests& user_data_requests() { return m_user_data_requests; }
  VosSwitchboardHost& switchboard_host() { return m_switchboard_host; }
  Switchboard& switchboard() { return m_switchboard; }

  HookedWindowManager& window_manager() { return m_window_manager; }
  DisplayService& display() { return m_display; }
  AppIdlePolicy& idle() { return m_idle; }
  ButtonService& buttons() { return m_buttons; }
  StdioService& stdio() { return m_stdio; }
  UserTutorial& user_tutorial() { return m_user_tutorial; }
  alarm::UserAlarms& user_alarms() { return m_user_alarms; }
  alarm::AlarmManager& alarm_manager() { return m_alarm_manager; }
  ExerciseHistory& exercise_history() { return m_exercise_history; }
  NotifStore& notifications() { return m_notifications; }
  void init_notifications() { m_notifications.init(&on_notif_observer_released); }
  AppDataStore& app_data() { return m_app_data; }
  AppCommLoopback& app_comm() { return m_app_comm; }

 private:
  static void on_tutorial_client_released(void* slot);
  static void on_notif_observer_released(void* slot);

  vos::QueueTable& m_queues;
  host::Clock& m_clock;
  SettingsMutex m_settings_mutex;
  SettingsNotices m_settings_notices;
  SystemSettings m_settings{m_settings_mutex, m_clock, m_settings_notices};
  SettingsManager m_settings_manager{m_settings_mutex, m_settings};
  HostActivity m_activity;
  Goals m_goals{m_activity, m_settings};
  HostGps m_gps;
  Location m_location{m_clock, m_gps};
  UserDataRequests m_user_data_requests{m_settings, m_goals, m_location};
  VosSwitchboardHost m_switchboard_host;
  Switchboard m_switchboard{m_switchboard_host};

  VosMsClock m_ms_clock;
  HookedWindowManager m_window_manager;
  SessionSettingsReader m_display_settings{m_settings_manager};
  DirectSettingsReader m_idle_settings{m_settings};
  SimulatedDisplayPanel m_panel;
  VosTimer m_brightness_timer;
  DisplayService m_display{m_queues, m_panel, m_window_manager,
                           m_display_settings, m_ms_clock, m_brightness_timer};
  DisplayServiceControl m_display_control{m_display};
  VosTimer m_backlight_timer;
  VosTimer m_display_off_timer;
  AppIdlePolicy m_idle{m_display_control, m_window_manager, m_idle_settings, m_backlight_timer,
                       m_display_off_timer};
  HostButtonDriver m_button_driver;
  VosTimer m_button_timer;
  ButtonService m_buttons{m_button_driver, m_ms_clock, m_button_timer};
  StdioService m_stdio{stdin, stdout};
  UserTutorial m_user_tutorial{&on_tutorial_client_released};

  alarm::HostWallClock m_alarm_clock;
  alarm::HookedInstalledApps m_installed_apps;
  alarm::VosAlarmPlatform m_alarm_platform;
  std::array<alarm::VosAlarmTimer, 6> m_alarm_timers;
  alarm::UserAlarms m_user_alarms{m_alarm_clock, m_installed_apps};
  alarm::AlarmManager m_alarm_manager{
      m_user_alarms, m_alarm_platform, m_installed_apps,
      alarm::AlarmManager::OsTimers{m_alarm_timers[0], m_alarm_timers[1], m_alarm_timers[2],
                                    m_alarm_timers[3], m_alarm_timers[4], m_alarm_timers[5]}};
  ExerciseHistory m_exercise_history{m_clock};
  SystemNotifHost m_notif_host{m_clock, m_ms_clock, m_display, m_settings};
  NotifStore m_notifications{m_notif_host};
  AppDataStore m_app_data;
  VosTimer m_app_comm_throttle;
  AppCommLoopback m_app_comm{m_app_data, m_app_comm_throttle};
};

}  // namespace zv::services
