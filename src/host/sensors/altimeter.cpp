#include "host/sensors/altimeter.h"

#include <memory>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "host/devices/device_support.h"

namespace zv::host {

Altimeter& Altimeter::the() {
  static Altimeter& altimeter = *std::make_unique<Altimeter>().release();
  return altimeter;
}

void Altimeter::notify(uint16_t subtype) const {
  if (const int32_t queue = m_event_queue.load(); queue > 0) {
    ZV_VERIFY(post(queue, kzv_msg_altimeter, subtype, 0) == kzv_ok);
  }
}

ZvStatus Altimeter::start(int32_t client_queue) {
  int32_t none = 0;
  if (!m_client.compare_exchange_strong(none, client_queue)) return kzv_busy;
  notify(0);
  return kzv_ok;
}

ZvStatus Altimeter::stop() {
  if (m_client.exchange(0) == 0) return kzv_invalid_handle;
  notify(1);
  return kzv_ok;
}

ZvStatus Altimeter::set_sample(const ZvAltimeterSample& sample) {
  {
    zv::vos::LockGuard guard(m_lock);
    m_sample = sample;
  }
  if (const int32_t client = m_client.load(); client > 0) return post(client, kzv_msg_altimeter, 0, 0);
  return kzv_ok;
}

ZvAltimeterSample Altimeter::sample() {
  zv::vos::LockGuard guard(m_lock);
  return m_sample;
}

}  // namespace zv::host

using zv::host::Altimeter;

ZvStatus Zv_ServiceAlt_Start(int32_t client_queue) { return Altimeter::the().start(client_queue); }
ZvStatus Zv_ServiceAlt_Stop() { return Altimeter::the().stop(); }

ZvStatus Zv_ServiceAlt_SetSample(const ZvAltimeterSample* sample) {
  if (sample == nullptr) return kzv_invalid_param;
  return Altimeter::the().set_sample(*sample);
}

ZvStatus Zv_ServiceAlt_GetSample(int32_t, ZvAltimeterSample* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Altimeter::the().sample();
  return kzv_ok;
}

ZvStatus Zv_ServiceAlt_IsPresent(bool* out) {
  if (out == nullptr) return kzv_invalid_handle;
  *out = true;
  return kzv_ok;
}

ZvStatus Zv_ServiceAlt_Ack() { return kzv_ok; }

ZvStatus Zv_ServiceAlt_SetEventQueue(int32_t queue) {
  Altimeter::the().set_event_queue(queue);
  return kzv_ok;
}
