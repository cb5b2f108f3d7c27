/*
 * Stores the heart rate and sends it to the client as a packed word, both when it is set and when
 * a client registers. Start and stop only notify the control server; they neither gate the samples
 * nor change the rate.
 */
#include "host/sensors/heart_rate.h"

#include "base/msg_types.h"
#include "base/vos/time.h"

namespace zv::host {

ZvStatus HeartRate::send_sample(uint8_t bpm) const {
  // For 65 the quality is 2, so the word is 65 + 0x200 + 0x10000 + 0x100000 = 0x110241.
  const uint32_t word = heart_rate_sample_word(bpm);
  return m_client.send(kzv_msg_heart_rate, kzv_hrm_sample_subtype, Zv_Vos_TimeGetUtcSec(nullptr),
                       &word, sizeof word);
}

void HeartRate::notify(uint16_t subtype) const {
  static_cast<void>(m_event_queue.send(kzv_msg_heart_rate, subtype, 0));
}

ZvStatus HeartRate::set_rate(uint8_t bpm) {
  m_rate.store(bpm);
  return send_sample(bpm);
}

ZvStatus HeartRate::register_listener(int32_t queue) {
  // Stored before the send below, which goes to whatever queue the slot holds.
  m_client.set(queue);
  // The new client learns the current rate; a full queue only delays that to the next set.
  static_cast<void>(send_sample(m_rate.load()));
  return kzv_ok;
}

}  // namespace zv::host

using zv::host::HeartRate;

ZvStatus Zv_ServiceHrm_SetHeartRate(uint8_t bpm) { return HeartRate::the().set_rate(bpm); }
uint8_t Zv_ServiceHrm_GetHeartRate() { return HeartRate::the().rate(); }
ZvStatus Zv_ServiceHrm_RegisterListener(int32_t queue) {
  return HeartRate::the().register_listener(queue);
}
ZvStatus Zv_ServiceHrm_UnregisterListener() {
  HeartRate::the().unregister_listener();
  return kzv_ok;
}
ZvStatus Zv_ServiceHrm_Start() {
  HeartRate::the().start();
  return kzv_ok;
}
ZvStatus Zv_ServiceHrm_Stop() {
  HeartRate::the().stop();
  return kzv_ok;
}
ZvStatus Zv_ServiceHrm_SetEventQueue(int32_t queue) {
  HeartRate::the().set_event_queue(queue);
  return kzv_ok;
}
