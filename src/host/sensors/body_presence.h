#pragma once
// The simulated on-wrist detector: the presence flag the front end last set, sent to the one
// client (type 52, subtype 4 on wrist, 3 off wrist), and start and stop notices to the control
// server's event queue (type 52, subtypes 0 and 1; a failed notice is fatal).

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "host/support/device_support.h"

inline constexpr uint16_t kzv_offwrist_off_wrist = 3;
inline constexpr uint16_t kzv_offwrist_on_wrist = 4;

// Stores the flag; with a client, sends it the change and returns the send's status, else 0.
ZvStatus Zv_ServiceOffwrist_SetOnWrist(uint8_t present);
// Copies the flag when the pointer is not null. Statuses: 0.
ZvStatus Zv_ServiceOffwrist_IsOnWrist(uint8_t* out);
// Sets 1 when the pointer is not null. Statuses: 0.
ZvStatus Zv_ServiceOffwrist_IsCalibrated(uint8_t* out);
// Returns 1 when the queue became the client, -17 when a client is registered, -1 for a queue
// of 0 or less.
int32_t Zv_ServiceOffwrist_RegisterListener(int32_t queue);
// Statuses: 0; 7 when no client is registered.
ZvStatus Zv_ServiceOffwrist_UnregisterListener();
ZvStatus Zv_ServiceOffwrist_Start();
ZvStatus Zv_ServiceOffwrist_Stop();
ZvStatus Zv_ServiceOffwrist_SetEventQueue(int32_t queue);

namespace zv::host {

class BodyPresence {
 public:
  static BodyPresence& the();

  ZvStatus set_on_wrist(uint8_t present);
  uint8_t on_wrist() const { return m_on_wrist.load(); }
  int32_t register_listener(int32_t queue);
  ZvStatus unregister_listener();
  void start() const { notify(0); }
  void stop() const { notify(1); }
  void set_event_queue(int32_t queue) { m_event_queue.set(queue); }

 private:
  void notify(uint16_t subtype) const;

  std::atomic<uint8_t> m_on_wrist{0};
  QueueSlot m_client;
  QueueSlot m_event_queue;
};

}  // namespace zv::host
