/*
 * Relays start and stop requests to the control server as notices, and on stop first has the
 * location service's hook report the fix as lost. The event queue must be registered just once,
 * since it is claimed rather than replaced.
 */
#include "host/sensors/connected_gps.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"

namespace zv::host {

ZvStatus ConnectedGps::start() const {
  ZV_VERIFY(m_event_queue.send(kzv_msg_conn_gps, 0, 0) == kzv_ok);
  return kzv_ok;
}

ZvStatus ConnectedGps::stop() const {
  // Apps must see the fix lost before the front end stops sending readings.
  if (const LocationSetFixStateHook hook = location_fix_state_hook(); hook != nullptr) hook(0);
  // Sent after the hook has returned, which keeps that order, and sent also when no hook is
  // registered.
  ZV_VERIFY(m_event_queue.send(kzv_msg_conn_gps, 1, 0) == kzv_ok);
  return kzv_ok;
}

void ConnectedGps::set_event_queue(int32_t queue) { ZV_VERIFY(m_event_queue.claim(queue)); }

}  // namespace zv::host

using zv::host::ConnectedGps;

ZvStatus Zv_ServiceConnGps_Start() { return ConnectedGps::the().start(); }
ZvStatus Zv_ServiceConnGps_Stop() { return ConnectedGps::the().stop(); }
ZvStatus Zv_ServiceConnGps_SetEventQueue(int32_t queue) {
  ConnectedGps::the().set_event_queue(queue);
  return kzv_ok;
}
