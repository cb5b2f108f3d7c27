#include "host/sensors/heart_rate.h"

#include <memory>

#include "base/msg_types.h"
#include "base/vos/time.h"
#include "host/devices/device_support.h"

namespace zv::host {

HeartRate& HeartRate::the() {
  static HeartRate& hrm = *std::make_unique<HeartRate>().release();
  return hrm;
}

ZvStatus HeartRate::send_sample(int32_t queue, uint8_t bpm) const {
  const uint32_t word = heart_rate_sample_word(bpm);
  return post(queue, kzv_msg_heart_rate, kzv_hrm_sample_subtype, Zv_Vos_TimeGetUtcSec(nullptr),
              &word, sizeof word);
}

void HeartRate::notify(uint16_t subtype) const {
  if (const int32_t queue = m_event_queue.load(); queue > 0) {
    static_cast<void>(post(queue, kzv_msg_heart_rate, subtype, 0));
  }
}

ZvStatus HeartRate::set_rate(uint8_t bpm) {
  m_rate.store(bpm);
  if (const int32_t client = m_client.load(); client > 0) return send_sample(client, bpm);
  return kzv_ok;
}

ZvStatus HeartRate::register_listener(int32_t queue) {
  m_client.store(queue);
  // The new client learns the current rate; a full queue only delays that to the next set.
  if (queue > 0) static_cast<void>(send_sample(queue, m_rate.load()));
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
