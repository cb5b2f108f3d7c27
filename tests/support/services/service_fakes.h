/*
 * Time moves only when a test writes ManualMsClock, and RecordingTimer reads that clock when it is
 * started. The timer never fires; it just keeps what start() was given. MemorySettings holds each
 * setting as raw bytes under its id, so a read must ask for exactly the stored size.
 */
#pragma once
// Doubles of the display, idle and button services' seams: a clock the test sets, a timer that
// records what was armed (its deadline on that clock), and settings held in memory.

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "services/support/clock_and_timer.h"
#include "services/support/settings_reader.h"

namespace zv::test {

class ManualMsClock final : public services::MsClock {
 public:
  uint32_t now_ms() override { return now; }
  uint32_t now = 0;
};

class RecordingTimer final : public services::OneShotTimer {
 public:
  explicit RecordingTimer(ManualMsClock& clock) : m_clock(clock) {}
  ZvStatus create(int32_t queue, uint16_t timer_subtype) override {
    owner = queue;
    subtype = timer_subtype;
    return kzv_ok;
  }
  ZvStatus start(uint32_t milliseconds) override {
    armed = true;
    last_ms = milliseconds;
    // Wraps with the 32-bit clock: 0xFFFFFFF0 plus 32 gives 0x10.
    deadline = m_clock.now + milliseconds;
    return kzv_ok;
  }
  ZvStatus stop() override {
    // last_ms and deadline keep their old values, so they describe a pending timer only while
    // `armed` is true.
    armed = false;
    return kzv_ok;
  }

  int32_t owner = 0;
  uint16_t subtype = 0;
  bool armed = false;
  uint32_t last_ms = 0;
  uint32_t deadline = 0;

 private:
  ManualMsClock& m_clock;
};

class MemorySettings final : public services::SettingsReader {
 public:
  MemorySettings() {
    set(services::setting_backlight, uint32_t{0});
    set(services::setting_backlight_delay, uint16_t{10000});
    // set_sleep_mode() writes the same five words with only the first one changed; keep the two
    // arrays alike.
    const uint32_t sleep_mode[5] = {0, 0, 0, 82800, 25200};
    set_bytes(services::setting_sleepmode_enabled, sleep_mode, sizeof sleep_mode);
  }
  template <typename T>
  void set(uint32_t id, T value) {
    // The type of `value` fixes the stored size: a uint16_t can be read back as 2 bytes but not as
    // 4. Its bytes are copied as they are, so it must be a plain value.
    set_bytes(id, &value, sizeof value);
  }
  void set_bytes(uint32_t id, const void* bytes, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    m_values[id].assign(begin, begin + size);
  }
  void set_sleep_mode(uint32_t on) {
    const uint32_t sleep_mode[5] = {on, 0, 0, 82800, 25200};
    set_bytes(services::setting_sleepmode_enabled, sleep_mode, sizeof sleep_mode);
  }
  // Later reads of this id answer kzv_not_found until it is set again.
  void forget(uint32_t id) { m_values.erase(id); }

  ZvStatus read(uint32_t id, void* out, uint32_t size) override {
    const auto found = m_values.find(id);
    if (found == m_values.end()) return kzv_not_found;
    if (found->second.size() != size) return kzv_invalid_param;
    std::memcpy(out, found->second.data(), size);
    return kzv_ok;
  }
  ZvStatus watch(int32_t queue) override {
    watched_queue = queue;
    return kzv_ok;
  }

  int32_t watched_queue = 0;

 private:
  std::map<uint32_t, std::vector<uint8_t>> m_values;
};

}  // namespace zv::test
