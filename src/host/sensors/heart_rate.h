#pragma once
// The simulated optical heart-rate sensor: the rate the front end or the console last set,
// sent to the one client queue as a sample word (type 8, subtype 128), and start and stop
// notices to the control server's event queue (type 8, subtypes 0 and 1).

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "host/support/device_support.h"

inline constexpr uint8_t kzv_hrm_initial_rate = 65;
inline constexpr uint16_t kzv_hrm_sample_subtype = 128;

// Stores the rate; with a client, sends it the sample and returns the send's status, else 0.
ZvStatus Zv_ServiceHrm_SetHeartRate(uint8_t bpm);
uint8_t Zv_ServiceHrm_GetHeartRate();
// Stores the client queue and, when above 0, sends it the current sample. Statuses: 0.
ZvStatus Zv_ServiceHrm_RegisterListener(int32_t queue);
ZvStatus Zv_ServiceHrm_UnregisterListener();
// Notices to the control server when it has registered; a failed notice is ignored.
// Statuses: 0.
ZvStatus Zv_ServiceHrm_Start();
ZvStatus Zv_ServiceHrm_Stop();
ZvStatus Zv_ServiceHrm_SetEventQueue(int32_t queue);

namespace zv::host {

// The sample word: rate in bits 0..7, the quality (0 for 255, 1 below 50, else 2) in bits 8..9
// and again in bits 19..20, bit 16 set.
constexpr uint32_t heart_rate_sample_word(uint8_t bpm) {
  const uint32_t quality = bpm == 255 ? 0 : bpm < 50 ? 1 : 2;
  return bpm + (quality << 8) + (1u << 16) + (quality << 19);
}

class HeartRate {
 public:
  static HeartRate& the();

  ZvStatus set_rate(uint8_t bpm);
  uint8_t rate() const { return m_rate.load(); }
  ZvStatus register_listener(int32_t queue);
  void unregister_listener() { m_client.set(0); }
  void start() const { notify(0); }
  void stop() const { notify(1); }
  void set_event_queue(int32_t queue) { m_event_queue.set(queue); }

 private:
  ZvStatus send_sample(uint8_t bpm) const;
  void notify(uint16_t subtype) const;

  std::atomic<uint8_t> m_rate{kzv_hrm_initial_rate};
  QueueSlot m_client;
  QueueSlot m_event_queue;
};

}  // namespace zv::host
