#pragma once
// The simulated fuel gauge: the battery level in percent that the front end or the test
// console last set, sent to every registered listener queue (type 18) when it changes and to
// a new listener at once.
//
// Locking: the listener list is guarded by m_lock; messages are sent after it is released.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "base/vos/lock.h"

inline constexpr uint8_t kzv_battery_initial_level = 50;

// The level, 0..100.
uint8_t Zv_ServiceBattery_GetLevel();
// Statuses: 0; 1 for a level above 100 (the level is not changed).
ZvStatus Zv_ServiceBattery_SetLevel(uint32_t level);
// Statuses: 0 (a queue already registered only receives the level again); 1 for a queue of 0
// or less.
ZvStatus Zv_ServiceBattery_RegisterListener(int32_t queue);
// Statuses: 0; 1 for a queue of 0 or less; 14 when the queue is not registered.
ZvStatus Zv_ServiceBattery_UnregisterListener(int32_t queue);

namespace zv::host {

class Battery {
 public:
  static Battery& the();

  uint8_t level() const { return m_level.load(); }
  ZvStatus set_level(uint32_t level);
  ZvStatus register_listener(int32_t queue);
  ZvStatus unregister_listener(int32_t queue);

 private:
  void send_level(int32_t queue, uint8_t level);

  std::atomic<uint8_t> m_level{kzv_battery_initial_level};
  zv::vos::Lock m_lock;
  std::vector<int32_t> m_listeners GUARDED_BY(m_lock);
};

}  // namespace zv::host
