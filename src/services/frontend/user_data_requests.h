#pragma once
// The front end's user data and sensor readings: "useractivity.update", "primarygoal.update",
// "userprofile.update", "usersettings.update" and "sensor.update". Each request is validated
// (numbers range-checked before they become integers), converted into the units of the
// services that keep the data, and answered; the control server calls these on its thread
// through its method hooks.

#include <cstdint>

#include "host/simcontrol/sim_control_services.h"

namespace zv::services {

class Goals;
class Location;
class SystemSettings;

class UserDataRequests {
 public:
  UserDataRequests(SystemSettings& settings, Goals& goals, Location& location)
      : m_settings(settings), m_goals(goals), m_location(location) {}
  UserDataRequests(const UserDataRequests&) = delete;
  UserDataRequests& operator=(const UserDataRequests&) = delete;

  // Makes this object the one the control server's hooks call (null: none).
  static void install(UserDataRequests* requests);
  // Unhooks `requests` if the hooks call it (its owner is going).
  static void uninstall(UserDataRequests* requests);
  // The service table `base` with the five method hooks filled in.
  static simcontrol::Services with_hooks(const simcontrol::Services& base);

  int32_t useractivity_update(simcontrol::Request& request);
  int32_t primarygoal_update(simcontrol::Request& request);
  int32_t userprofile_update(simcontrol::Request& request);
  int32_t usersettings_update(simcontrol::Request& request);
  int32_t sensor_update(simcontrol::Request& request);

 private:
  int32_t sensor_reading(simcontrol::Request& request, const char* sensor, const char* reading);
  int32_t gps_reading(simcontrol::Request& request, const char* reading, double timestamp);

  SystemSettings& m_settings;
  Goals& m_goals;
  Location& m_location;
};

}  // namespace zv::services
