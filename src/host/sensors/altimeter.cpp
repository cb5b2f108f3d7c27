/*
 * Holds the latest altitude sample and signals its arrival to a single client, which then fetches
 * it with a separate call. Start claims the client slot and stop frees it, and the control server
 * is notified only after either has succeeded. Samples are stored whether or not a client is
 * registered.
 */
#include "host/sensors/altimeter.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"

namespace zv::host {

void Altimeter::notify(uint16_t subtype) const {
  ZV_VERIFY(m_event_queue.send(kzv_msg_altimeter, subtype, 0) == kzv_ok);
}

ZvStatus Altimeter::start(int32_t client_queue) {
  // Without a client the start notice would have no stop to end it: a stop finds no client.
  if (client_queue <= 0) return kzv_invalid_param;
  // A refused claim returns before the notice, so a second start announces nothing.
  if (!m_client.claim(client_queue)) return kzv_busy;
  notify(0);
  return kzv_ok;
}

ZvStatus Altimeter::stop() {
  if (!m_client.release()) return kzv_invalid_handle;
  notify(1);
  return kzv_ok;
}

ZvStatus Altimeter::set_sample(const ZvAltimeterSample& sample) {
  {
    // The inner scope releases the lock before the send below; the message carries no sample data.
    zv::vos::LockGuard guard(m_lock);
    m_sample = sample;
  }
  return m_client.send(kzv_msg_altimeter, 0, 0);
}

ZvAltimeterSample Altimeter::sample() {
  // The returned copy is made before the guard unlocks.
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
