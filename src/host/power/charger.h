#pragma once
// The simulated charger: its state (0 disconnected, 1 connected, 2 charging, 3 also counts as
// charging) and the power-good flag. Every state set wakes every listener whose mask asks for
// it (type 6: subtype 1 for mask bit 1, then subtype 0 for mask bit 0); the notices carry no
// state, listeners read it back.
//
// Locking: the listener list is guarded by m_lock; messages are sent after it is released.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "base/vos/lock.h"

// Statuses: 0.
ZvStatus Zv_ServiceCharger_SetState(uint32_t state, uint32_t power_good);
// Statuses: 0; 1 for a null out.
ZvStatus Zv_ServiceCharger_GetState(uint32_t* out_state);
bool Zv_ServiceCharger_IsCharging();
uint32_t Zv_ServiceCharger_IsConnected();
// Returns the listener id (from 1), or -7 for a queue of 0 or less or a mask above 15. A queue
// already registered keeps its record and mask. The listener's notices are sent at once.
int32_t Zv_ServiceCharger_RegisterListener(int32_t queue, uint32_t mask);
// Statuses: 0; 1 for an id of 0 or less; 14 when no listener has the id.
ZvStatus Zv_ServiceCharger_UnregisterListener(int32_t listener_id);

namespace zv::host {

class Charger {
 public:
  static Charger& the();

  ZvStatus set_state(uint32_t state, uint32_t power_good);
  uint32_t state() const { return m_state.load(); }
  uint32_t power_good() const { return m_power_good.load(); }
  int32_t register_listener(int32_t queue, uint32_t mask);
  ZvStatus unregister_listener(int32_t listener_id);

 private:
  struct Listener {
    int32_t queue;
    int32_t id;
    uint32_t mask;
  };

  static void notify(const Listener& listener);

  std::atomic<uint32_t> m_state{0};
  std::atomic<uint32_t> m_power_good{0};
  zv::vos::Lock m_lock;
  std::vector<Listener> m_listeners GUARDED_BY(m_lock);
  int32_t m_next_id GUARDED_BY(m_lock) = 1;
};

}  // namespace zv::host
