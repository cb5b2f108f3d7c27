/*
 * Holds the current battery level and posts it to the registered message queues. Setting a level
 * stores it and copies the listener list under the lock, then sends from the copy, so posting
 * never happens with the lock held. The free functions at the end forward to the one shared
 * object.
 */
#include "host/power/battery.h"

#include <algorithm>

#include "base/msg_types.h"
#include "base/vos/time.h"
#include "host/support/device_support.h"

namespace zv::host {

void Battery::send_level(int32_t queue, uint8_t level) {
  const uint16_t payload = level;
  // A listener whose queue is full misses this level; it gets the next one.
  static_cast<void>(post(queue, kzv_msg_battery_level, 0, Zv_Vos_TimeGetEpochMs(), &payload,
                         sizeof payload));
}

ZvStatus Battery::set_level(uint32_t level) {
  if (level > 100) return kzv_invalid_param;
  std::vector<int32_t> listeners;
  {
    // Storing and copying under one lock means a queue registering meanwhile is either in the copy
    // or added later, when it reads the new level itself.
    zv::vos::LockGuard guard(m_lock);
    m_level.store(static_cast<uint8_t>(level));
    listeners = m_listeners;
  }
  for (int32_t queue : listeners) send_level(queue, static_cast<uint8_t>(level));
  return kzv_ok;
}

ZvStatus Battery::register_listener(int32_t queue) {
  if (queue <= 0) return kzv_invalid_param;
  {
    zv::vos::LockGuard guard(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), queue) == m_listeners.end()) {
      m_listeners.push_back(queue);
    }
  }
  send_level(queue, m_level.load());
  return kzv_ok;
}

ZvStatus Battery::unregister_listener(int32_t queue) {
  if (queue <= 0) return kzv_invalid_param;
  zv::vos::LockGuard guard(m_lock);
  // A set_level already sending from its copy may still post to this queue after it is removed.
  const auto found = std::find(m_listeners.begin(), m_listeners.end(), queue);
  if (found == m_listeners.end()) return kzv_index_out_of_range;
  m_listeners.erase(found);
  return kzv_ok;
}

}  // namespace zv::host

uint8_t Zv_ServiceBattery_GetLevel() { return zv::host::Battery::the().level(); }

ZvStatus Zv_ServiceBattery_SetLevel(uint32_t level) {
  return zv::host::Battery::the().set_level(level);
}

ZvStatus Zv_ServiceBattery_RegisterListener(int32_t queue) {
  return zv::host::Battery::the().register_listener(queue);
}

ZvStatus Zv_ServiceBattery_UnregisterListener(int32_t queue) {
  return zv::host::Battery::the().unregister_listener(queue);
}
