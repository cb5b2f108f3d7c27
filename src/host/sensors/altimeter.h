#pragma once
// The simulated barometric altimeter: the last sample the front end sent, a new-sample
// message to the one client (type 3, subtype 0), and start and stop notices to the control
// server's event queue (type 3, subtypes 0 and 1; a failed notice is fatal).
//
// Locking: the 12-byte sample is guarded by m_lock so a reader never sees half of a new one.

#include <cstdint>

#include "base/shims/device_records.h"
#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

// Statuses: 0; 17 when a client is registered; 1 for a client queue of 0 or less.
ZvStatus Zv_ServiceAlt_Start(int32_t client_queue);
// Statuses: 0; 7 when no client is registered.
ZvStatus Zv_ServiceAlt_Stop();
// Stores the sample; with a client, returns the new-sample send's status, else 0 (1 for null).
ZvStatus Zv_ServiceAlt_SetSample(const ZvAltimeterSample* sample);
// Copies the sample; the handle is not used. Statuses: 0; 1 for a null out.
ZvStatus Zv_ServiceAlt_GetSample(int32_t handle, ZvAltimeterSample* out);
// Statuses: 0 with the flag set; 7 for a null out.
ZvStatus Zv_ServiceAlt_IsPresent(bool* out);
ZvStatus Zv_ServiceAlt_Ack();
ZvStatus Zv_ServiceAlt_SetEventQueue(int32_t queue);

namespace zv::host {

class Altimeter {
 public:
  static Altimeter& the();

  ZvStatus start(int32_t client_queue);
  ZvStatus stop();
  ZvStatus set_sample(const ZvAltimeterSample& sample);
  ZvAltimeterSample sample();
  void set_event_queue(int32_t queue) { m_event_queue.set(queue); }

 private:
  void notify(uint16_t subtype) const;

  QueueSlot m_client;
  QueueSlot m_event_queue;
  zv::vos::Lock m_lock;
  ZvAltimeterSample m_sample GUARDED_BY(m_lock){};
};

}  // namespace zv::host
