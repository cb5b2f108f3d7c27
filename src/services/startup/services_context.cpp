/*
 * Builds the services context and answers the service classes' static the() calls from the
 * installed one. The constructor body only links the change notices to the settings manager; the
 * services are built before it by the member initialisers in the header, in declaration order.
 */
#include "services/startup/services_context.h"

namespace zv::services {

Context::Context(host::Context& host)
    : m_host(host), m_queues(host.base().queues()), m_clock(host.clock()) {
  // The notices object is built before the manager, because the settings store between them takes
  // it by reference, so the manager can be handed over only here.
  m_settings_notices.bind(m_settings_manager);
}

// The release callback is a plain function pointer with no object attached, so it finds the
// tutorial through the installed context.
void Context::on_tutorial_client_released(void* slot) { the().user_tutorial().released(slot); }

// The doors through which each module's C entry points reach the installed services context.

SystemSettings& SystemSettings::the() { return Context::the().settings(); }
SettingsManager& SettingsManager::the() { return Context::the().settings_manager(); }
Goals& Goals::the() { return Context::the().goals(); }
Location& Location::the() { return Context::the().location(); }
ExerciseHistory& ExerciseHistory::the() { return Context::the().exercise_history(); }
NotifStore& NotifStore::the() { return Context::the().notifications(); }
alarm::UserAlarms& alarm::UserAlarms::the() { return Context::the().user_alarms(); }
alarm::AlarmManager& alarm::AlarmManager::the() { return Context::the().alarm_manager(); }
Switchboard& Switchboard::the() { return Context::the().switchboard(); }
DisplayService& DisplayService::the() { return Context::the().display(); }
AppIdlePolicy& AppIdlePolicy::the() { return Context::the().idle(); }
ButtonService& ButtonService::the() { return Context::the().buttons(); }
StdioService& StdioService::the() { return Context::the().stdio(); }
UserTutorial& UserTutorial::the() { return Context::the().user_tutorial(); }

}  // namespace zv::services
