#pragma once
// The host's state that the process has once: built by start-up in the order of the service
// start (and never destroyed, since the system threads outlive main). Members take their
// siblings by reference. The C entry points of these services reach them through
// Context::the(); C++ code gets references, and tests build the services they need
// themselves.
//
// FIXME: the simulated devices (sensors, activity, power, wallet, media) still build
// themselves on first use; they join this context one folder at a time.

#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_server.h"
#include "host/ws/websocket_service.h"

namespace zv::host {

class Context {
 public:
  // The process's context, for the C entry points; start-up builds it.
  static Context& the();

  // `queues`: the vOS queue table its service loops use.
  explicit Context(vos::QueueTable& queues);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  SensorHub& sensor_hub() { return m_sensor_hub; }
  sdl::Hooks& display_hooks() { return m_display_hooks; }
  key::KeyService& keys() { return m_keys; }
  ws::WebSocketService& websockets() { return m_websockets; }
  simcontrol::SimControlServer& control_server() { return m_control_server; }

 private:
  SensorHub m_sensor_hub;
  sdl::Hooks m_display_hooks;
  key::KeyService m_keys;
  ws::WebSocketService m_websockets;
  simcontrol::SimControlServer m_control_server;
};

}  // namespace zv::host
