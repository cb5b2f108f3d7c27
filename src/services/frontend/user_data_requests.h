#pragma once
// The front end's user data and sensor readings: "useractivity.update", "primarygoal.update",
// "userprofile.update", "usersettings.update" and "sensor.update". Each request is validated
// (numbers range-checked before they become integers), converted into the units of the
// services that keep the data, and answered; the control server calls these on its thread
// through its method hooks.

#include <cstdint>

#include "base/installable.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::simcontrol {
class Fields;
}  // namespace zv::simcontrol

namespace zv::services {

class Goals;
class Location;
class SystemSettings;

// The installed one (the services context's while it lives, or a test's) answers the control
// server's hooks.
class UserDataRequests : public Installable<UserDataRequests> {
 public:
  UserDataRequests(SystemSettings& settings, Goals& goals, Location& location)
      : m_settings(settings), m_goals(goals), m_location(location) {}
  UserDataRequests(const UserDataRequests&) = delete;
  UserDataRequests& operator=(const UserDataRequests&) = delete;

  int32_t useractivity_update(simcontrol::Request& request);
  int32_t primarygoal_update(simcontrol::Request& request);
  int32_t userprofile_update(simcontrol::Request& request);
  int32_t usersettings_update(simcontrol::Request& request);
  int32_t sensor_update(simcontrol::Request& request);

 private:
  int32_t sensor_reading(simcontrol::Request& request, const char* sensor,
                         const simcontrol::Fields& reading);
  int32_t gps_reading(simcontrol::Request& request, const simcontrol::Fields& reading,
                      double timestamp);

  SystemSettings& m_settings;
  Goals& m_goals;
  Location& m_location;
};

}  // namespace zv::services
