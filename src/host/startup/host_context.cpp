#include "host/startup/host_context.h"

#include "base/util/no_destructor.h"
#include "base/vos/vos_context.h"

namespace zv::host {

Context& Context::the() {
  // Never destroyed: the system threads outlive main.
  // On the vOS tables the calls use: in the process, the base context's, which start-up
  // builds first.
  static NoDestructor<Context> s_context(vos::Context::the().queues());
  return *s_context;
}

Context::Context(vos::QueueTable& queues)
    : m_websockets(ws::ServiceConfig::from_environment()), m_control_server(queues, m_websockets) {}

}  // namespace zv::host

// The process-wide accessors that the C entry points of each module use.

zv::host::SensorHub& zv::host::SensorHub::the() { return Context::the().sensor_hub(); }

zv::sdl::Hooks& zv::sdl::process_hooks() { return host::Context::the().display_hooks(); }

zv::key::KeyService& zv::key::process_key_service() { return host::Context::the().keys(); }

zv::ws::WebSocketService& zv::ws::WebSocketService::the() {
  return host::Context::the().websockets();
}

zv::simcontrol::SimControlServer& zv::simcontrol::SimControlServer::the() {
  return host::Context::the().control_server();
}
