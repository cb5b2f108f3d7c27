#pragma once
// What the notification thread sends the front end for the events that services post to
// "SimControlNotif". Built in here: the start and stop notices of the simulated sensors, which
// become "sensor.start" and "sensor.stop" requests, and the display's changes, which become
// "display.status" notifications. Events of services that register a
// handler of their own (Zv_SimControl_SetEventHandler) go to that handler instead.

#include <cstdint>

namespace zv::simcontrol {

struct Services;

// Handles one message of the notification queue when its type is a sensor's: a start
// (subtype 0) or stop (subtype 1) notice is sent to the front end as a request whose answer
// is not awaited; other subtypes are ignored. Returns whether the type was a sensor's.
bool handle_sensor_event(uint16_t type, uint16_t subtype, const uint8_t* payload,
                         uint8_t length);

// The display service's events (type 45, any subtype) and the window manager's display states
// (type 73, subtypes 20 and 21) become the notification "display.status". Returns whether the
// message was one of them.
bool handle_display_event(uint16_t type, uint16_t subtype, const Services& services);

// The developer bridge's state notices (type 85, any subtype) become the notification
// "devbridge.status". Returns whether the message was one.
bool handle_devbridge_event(uint16_t type, const Services& services);

}  // namespace zv::simcontrol
