/*
 * Gives the simulated devices their time, message posting, settings and upward hooks.
 * QueueSlot::send reads its slot and goes through post, which checks the queue handle before the
 * virtual-OS send. The first sim_settings call hands the environment's texts to
 * parse_sim_settings, which fills in the defaults and then replaces each field whose text is
 * valid. Each hook is one atomic pointer, so it can be set and read on different threads without a
 * lock.
 */
#include "host/support/device_support.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/sys/debug_log.h"
#include "base/util/no_destructor.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"

namespace zv::host {

namespace {

class SystemClock final : public Clock {
 public:
  uint64_t now_ms() override {
    // The call's status is not looked at; starting from 0 keeps the result defined if nothing is
    // written.
    uint64_t now = 0;
    Zv_Vos_TimeGetEpochMs64(&now);
    return now;
  }
};

// Null until a service registers, so whoever loads a hook must test it before calling.
std::atomic<GoalsActivityUpdatedHook> s_goals_hook{nullptr};
std::atomic<LocationSetFixStateHook> s_location_hook{nullptr};

constexpr uint8_t default_pin[4] = {1, 2, 3, 4};
constexpr uint16_t default_pairing_code = 9406;

// Four decimal digits, exactly.
bool parse_four_digits(const char* text, uint8_t (&digits)[4]) {
  // The length is checked before any digit. A failure can still leave digits partly written
  // ("12x4" stores 1 and 2), so callers parse into a local array and copy only on success.
  if (text == nullptr || std::strlen(text) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    digits[i] = static_cast<uint8_t>(text[i] - '0');
  }
  return true;
}

}  // namespace

Clock& system_clock() {
  // Never destroyed: threads may still read the clock after main returns.
  static NoDestructor<SystemClock> s_clock;
  return s_clock.get();
}

ZvStatus post(int32_t queue, uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
              uint32_t length) {
  if (queue <= 0) return kzv_invalid_handle;
  return Zv_Vos_MsgQueueSend(queue, type, subtype, value, payload, length);
}

ZvStatus QueueSlot::send(uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
                         uint32_t length) const {
  // Read once, so the test and the send use the same handle. With a second read, a release in
  // between could turn the quiet 0 into kzv_invalid_handle.
  const int32_t registered = queue();
  if (registered <= 0) return kzv_ok;
  return post(registered, type, subtype, value, payload, length);
}

SimSettings parse_sim_settings(const char* pin, const char* pairing) {
  SimSettings settings{};
  std::memcpy(settings.wallet_pin, default_pin, sizeof default_pin);
  settings.pairing_code = default_pairing_code;
  if (pin != nullptr) {
    uint8_t digits[4];
    if (parse_four_digits(pin, digits)) {
      std::memcpy(settings.wallet_pin, digits, sizeof digits);
    } else {
      Zv_DebugLog_Print(kzv_log_warning, "sim: ZV_SIM_WALLET_PIN is not four digits; default kept");
    }
  }
  if (pairing != nullptr) {
    uint8_t digits[4];
    if (parse_four_digits(pairing, digits)) {
      // "0042" gives 42, so code that shows the number must pad it to four digits; the largest,
      // 9999, fits in 16 bits.
      settings.pairing_code =
          static_cast<uint16_t>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
    } else {
      Zv_DebugLog_Print(kzv_log_warning,
                        "sim: ZV_SIM_PAIRING_CODE is not four digits; default kept");
    }
  }
  return settings;
}

const SimSettings& sim_settings() {
  // Initialized by the first call, and C++ makes concurrent first callers wait; later changes to
  // the environment have no effect.
  static const SimSettings settings =
      parse_sim_settings(std::getenv("ZV_SIM_WALLET_PIN"), std::getenv("ZV_SIM_PAIRING_CODE"));
  return settings;
}

void set_goals_activity_updated_hook(GoalsActivityUpdatedHook hook) { s_goals_hook.store(hook); }
GoalsActivityUpdatedHook goals_activity_updated_hook() { return s_goals_hook.load(); }
void set_location_fix_state_hook(LocationSetFixStateHook hook) { s_location_hook.store(hook); }
LocationSetFixStateHook location_fix_state_hook() { return s_location_hook.load(); }

}  // namespace zv::host
