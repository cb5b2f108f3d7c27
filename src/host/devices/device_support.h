#pragma once
// What the simulated devices share: a clock they can be given (tests drive it by hand), the
// simulator's own settings with their defaults, the queue-send helper, and the hooks through
// which services of higher subsystems are reached without linking upward (each is registered
// by that service when it starts; until then the devices skip the call).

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
