/*
 * Turns queue messages about sensors, the display and the developer bridge into requests and
 * notifications for the front end. Each handler returns true when the message is of its kind, even
 * if nothing was sent, and false when it is not. Sensor parameters are built here from the route
 * table and the payload, while the two status notifications take their text from service hooks, so
 * there the message is only a trigger.
 */
#include "host/simcontrol/sim_control_events.h"

#include <array>
#include <cstring>

#include "base/codec/json_writer.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::simcontrol {

namespace {

constexpr uint32_t params_size = 256;
constexpr uint32_t display_status_size = 128;
constexpr uint32_t devbridge_status_size = 128;
constexpr uint16_t wm_display_state_first = 20;
constexpr uint16_t wm_display_state_last = 21;
constexpr uint16_t notice_start = 0;
constexpr uint16_t notice_stop = 1;

// Ties a message type to the sensor name the front end is given.
struct SensorRoute {
  uint16_t type;
  const char* name;
  bool started_with_rate;  // the start notice's payload is the rate in Hz
};

constexpr std::array<SensorRoute, 7> sensor_routes{{
    {kzv_msg_heart_rate, "hrm", false},
    {kzv_msg_conn_gps, "gps", false},
    {kzv_msg_altimeter, "barometer", false},
    {kzv_msg_offwrist, "bodypresence", false},
    {kzv_msg_accel, "accelerometer", true},
    {kzv_msg_gyro, "gyroscope", true},
    {kzv_msg_orientation, "orientation", true},
}};

// {"sensor": name, "options": {} or {"frequency": rate}}
void build_params(char* buffer, const SensorRoute& route, const uint32_t* rate) {
  // The writer calls are given no position, only the buffer, so the text must be an empty string
  // before the first one.
  buffer[0] = '\0';
  bool fits = Zvutil_Json_OpenObject(buffer, params_size, nullptr, false) != 0 &&
              Zvutil_Json_AddString(buffer, params_size, "sensor", route.name, false) != 0 &&
              Zvutil_Json_OpenObject(buffer, params_size, "options", true) != 0;
  if (rate != nullptr) {
    fits = fits && Zvutil_Json_AddUint(buffer, params_size, "frequency", *rate, false) != 0;
  }
  // The first call closes "options", the second the outer object.
  fits = fits && Zvutil_Json_CloseObject(buffer, params_size) != 0 &&
         Zvutil_Json_CloseObject(buffer, params_size) != 0;
  // The longest text, an accelerometer start with a ten-digit rate, is about 60 characters, well
  // within params_size.
  ZV_VERIFY(fits);
}

}  // namespace

bool handle_sensor_event(uint16_t type, uint16_t subtype, const uint8_t* payload,
                         uint8_t length) {
  const SensorRoute* route = nullptr;
  for (const SensorRoute& entry : sensor_routes) {
    if (entry.type == type) route = &entry;
  }
  if (route == nullptr) return false;
  if (subtype != notice_start && subtype != notice_stop) return true;
  uint32_t rate = 0;
  // Only a start carries a rate; a stop of the same sensor sends empty options.
  const bool with_rate = subtype == notice_start && route->started_with_rate;
  // Without a full four-byte payload the rate stays 0 and is still sent, as "frequency" 0.
  if (with_rate && payload != nullptr && length >= sizeof rate) {
    std::memcpy(&rate, payload, sizeof rate);
  }
  char params[params_size];
  build_params(params, *route, with_rate ? &rate : nullptr);
  Zv_SimControl_SendRequest(subtype == notice_start ? "sensor.start" : "sensor.stop", params,
                            nullptr, 0);
  return true;
}

bool handle_display_event(uint16_t type, uint16_t subtype, const Services& services) {
  const bool display_event = type == kzv_msg_display;
  // Other window manager subtypes, such as 19 or 22, are not claimed and return false.
  const bool wm_state = type == kzv_msg_wm && subtype >= wm_display_state_first &&
                        subtype <= wm_display_state_last;
  if (!display_event && !wm_state) return false;
  if (services.display_status == nullptr) return true;
  char params[display_status_size] = {};
  // The hook writes the complete parameters; if it fails, no notification goes out but the message
  // still counts as handled.
  if (services.display_status(params, sizeof params) == kzv_ok) {
    Zv_SimControl_SendNotification("display.status", params);
  }
  return true;
}

bool handle_devbridge_event(uint16_t type, const Services& services) {
  if (type != kzv_msg_devbridge) return false;
  if (services.devbridge_status == nullptr) return true;
  char params[devbridge_status_size] = {};
  if (services.devbridge_status(params, sizeof params) == kzv_ok) {
    Zv_SimControl_SendNotification("devbridge.status", params);
  }
  return true;
}

}  // namespace zv::simcontrol
