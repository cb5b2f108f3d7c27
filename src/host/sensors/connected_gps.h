#pragma once
// The simulated GPS receiver that the location service switches on and off. Its only state is
// the control server's event queue, which receives start and stop notices (type 83, subtypes
// 0 and 1; a failed notice is fatal). Stopping first re-publishes the location service's fix
// with fix state 0 through the hook that service registers.

#include <cstdint>

#include "base/status.h"
#include "host/support/device_support.h"

// Statuses: 0 (also when the control server has not registered).
ZvStatus Zv_ServiceConnGps_Start();
ZvStatus Zv_ServiceConnGps_Stop();
// Registering while a queue is registered is fatal. Statuses: 0.
ZvStatus Zv_ServiceConnGps_SetEventQueue(int32_t queue);

namespace zv::host {

class ConnectedGps {
 public:
  static ConnectedGps& the();

  ZvStatus start() const;
  ZvStatus stop() const;
  void set_event_queue(int32_t queue);

 private:
  QueueSlot m_event_queue;
};

}  // namespace zv::host
