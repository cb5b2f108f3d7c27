#pragma once
// The system services' state: one object per service, built in the order of the start-up
// sequence on the host context below, and the shared service thread that runs several of
// them. Start-up builds the process's and never destroys it, because the system's threads
// outlive main(). The public call shells reach the installed context through each module's
// the(), defined in services_context.cpp; C++ code gets references. The app data store, the
// companion link and the front end's user-data requests have slots of their own instead,
// which the context fills while it lives, so a test can serve the shells and the control
// server's hooks with one it builds alone. Tests build their own services, or a whole context
// that they install for the shells and tear down.

#include <cstdio>

#include "base/installable.h"
#include "host/startup/host_context.h"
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
#include "services/startup/notif_sources.h"
#include "services/startup/service_thread.h"
#include "services/startup/settings_readers.h"

namespace zv::services {

class Context : public Installable<Context> {
 public:
  // On `host` (its wall clock, and the base's queue table that the display service posts to).
  explicit Context(host::Context& host);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  host::Context& host() { return m_host; }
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
  AppDataStore& app_data() { return m_app_data; }
  AppCommLoopback& app_comm() { return m_app_comm; }
  ServiceThread& service_thread() { return m_service_thread; }

 private:
  static void on_tutorial_client_released(void* slot);

  host::Context& m_host;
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
  UserDataRequests::Install m_user_data_requests_installed{m_user_data_requests};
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
  AppDataStore::Install m_app_data_installed{m_app_data};
  VosTimer m_app_comm_throttle;
  AppCommLoopback m_app_comm{m_app_data, m_app_comm_throttle};
  AppCommLoopback::Install m_app_comm_installed{m_app_comm};
  // Last: its routes reach the services above.
  ServiceThread m_service_thread{*this};
};

}  // namespace zv::services
