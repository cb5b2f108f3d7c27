#pragma once
// What the simulated devices share: a clock they can be given (tests drive it by hand), the
// simulator's own settings with their defaults, the queue-send helper, and the hooks through
// which services of higher subsystems are reached without linking upward (each is registered
// by that service when it starts; until then the devices skip the call).

#include <atomic>
#include <cstdint>

#include "base/status.h"

namespace zv::host {

// Milliseconds since 1970 on the host's wall clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_ms() = 0;
};

// The virtual-OS wall clock.
Clock& system_clock();

// Posts one message; a queue of 0 or less is refused with 7 without reaching the queue layer.
ZvStatus post(int32_t queue, uint16_t type, uint16_t subtype, uint32_t value,
              const void* payload = nullptr, uint32_t length = 0);

// One queue a device service posts to once somebody has registered it (0 or less: none): a
// sensor's one client, the control server's event queue, the launcher's exit listener. It is
// a single word, so registration and sends need no lock.
class QueueSlot {
 public:
  int32_t queue() const { return m_queue.load(); }
  void set(int32_t queue) { m_queue.store(queue); }
  // Takes the empty slot; false when a queue already holds it.
  bool claim(int32_t queue) {
    int32_t none = 0;
    return m_queue.compare_exchange_strong(none, queue);
  }
  // Empties the slot; false when it was empty.
  bool release() { return m_queue.exchange(0) != 0; }
  // Empties the slot when `holder` holds it; false otherwise.
  bool release(int32_t holder) { return m_queue.compare_exchange_strong(holder, 0); }
  // Posts to the registered queue and returns the send's status; 0, sending nothing, while no
  // queue is registered.
  ZvStatus send(uint16_t type, uint16_t subtype, uint32_t value, const void* payload = nullptr,
                uint32_t length = 0) const;

 private:
  std::atomic<int32_t> m_queue{0};
};

// Simulator settings, read once from the environment; a missing or malformed value keeps
// the default (and logs one line).
//   ZV_SIM_WALLET_PIN    four decimal digits, default 1234
//   ZV_SIM_PAIRING_CODE  four decimal digits, default 9406
struct SimSettings {
  uint8_t wallet_pin[4];
  uint16_t pairing_code;
};
const SimSettings& sim_settings();
// The same parsing, for tests: `pin` and `pairing` may be null (default kept).
SimSettings parse_sim_settings(const char* pin, const char* pairing);

// Hooks into higher subsystems.
using GoalsActivityUpdatedHook = ZvStatus (*)(uint32_t goal_index);
using LocationSetFixStateHook = void (*)(uint8_t fix_state);

void set_goals_activity_updated_hook(GoalsActivityUpdatedHook hook);
GoalsActivityUpdatedHook goals_activity_updated_hook();
void set_location_fix_state_hook(LocationSetFixStateHook hook);
LocationSetFixStateHook location_fix_state_hook();

}  // namespace zv::host
