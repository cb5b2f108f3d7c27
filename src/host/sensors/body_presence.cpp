/*
 * Keeps an atomic presence flag and tells one registered listener of each value set. The listener
 * slot and the control server's notices are independent: start and stop need no listener and do
 * not change the flag.
 */
#include "host/sensors/body_presence.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"

namespace zv::host {

void BodyPresence::notify(uint16_t subtype) const {
  ZV_VERIFY(m_event_queue.send(kzv_msg_offwrist, subtype, 0) == kzv_ok);
}

ZvStatus BodyPresence::set_on_wrist(uint8_t present) {
  // The flag is stored before the send, so a listener that reads it on receiving the message does
  // not find the older value.
  m_on_wrist.store(present);
  // Any non-zero value counts as on wrist: 2 sends subtype 4, though a later read of the flag
  // still gives 2.
  return m_client.send(kzv_msg_offwrist,
                       present ? kzv_offwrist_on_wrist : kzv_offwrist_off_wrist, 0);
}

int32_t BodyPresence::register_listener(int32_t queue) {
  if (queue <= 0) return zv_negated(kzv_invalid_param);
  // Success is 1 here, not kzv_ok, and errors are negative.
  return m_client.claim(queue) ? 1 : zv_negated(kzv_busy);
}

ZvStatus BodyPresence::unregister_listener() {
  return m_client.release() ? kzv_ok : kzv_invalid_handle;
}

}  // namespace zv::host

using zv::host::BodyPresence;

ZvStatus Zv_ServiceOffwrist_SetOnWrist(uint8_t present) {
  return BodyPresence::the().set_on_wrist(present);
}

ZvStatus Zv_ServiceOffwrist_IsOnWrist(uint8_t* out) {
  if (out != nullptr) *out = BodyPresence::the().on_wrist();
  return kzv_ok;
}

ZvStatus Zv_ServiceOffwrist_IsCalibrated(uint8_t* out) {
  if (out != nullptr) *out = 1;
  return kzv_ok;
}

int32_t Zv_ServiceOffwrist_RegisterListener(int32_t queue) {
  return BodyPresence::the().register_listener(queue);
}

ZvStatus Zv_ServiceOffwrist_UnregisterListener() {
  return BodyPresence::the().unregister_listener();
}

ZvStatus Zv_ServiceOffwrist_Start() {
  BodyPresence::the().start();
  return kzv_ok;
}

ZvStatus Zv_ServiceOffwrist_Stop() {
  BodyPresence::the().stop();
  return kzv_ok;
}

ZvStatus Zv_ServiceOffwrist_SetEventQueue(int32_t queue) {
  BodyPresence::the().set_event_queue(queue);
  return kzv_ok;
}
