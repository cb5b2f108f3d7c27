#pragma once
// Doubles around the display service: a panel and a window manager that record what the
// Display thread asked of them, and a client queue that a test reads events from.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "support/base/vos_test_support.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "services/display/display_panel.h"
#include "services/support/window_manager.h"

namespace zv::test {

// Written on the Display thread; the test reads it after an event has told it the handling is
// over.
class FakePanel final : public services::DisplayPanel {
 public:
  int32_t backlight_on() override {
    ++backlight_ons;
    return backlight_powers.load() ? 0 : 1;
  }
  void backlight_off() override { ++backlight_offs; }
  void set_level(uint32_t value) override { level = value; }
  void set_state(uint32_t on) override { state = on; }
  void set_mode(uint32_t) override {}
  void ambient_config(uint32_t& config, bool& ambient) override {
    config = 0;
    ambient = ambient_on.load();
  }
  bool senses_ambient_light() const override { return has_sensor; }
  int32_t brightness_algorithm(bool just_on, uint32_t, uint32_t, uint32_t&, uint32_t&) override {
    ++algorithm_calls;
    algorithm_just_on = just_on;
    return algorithm_result.load();
  }

  std::atomic<uint32_t> level{0};
  std::atomic<uint32_t> state{99};
  std::atomic<int> backlight_ons{0};
  std::atomic<int> backlight_offs{0};
  std::atomic<int> algorithm_calls{0};
  std::atomic<bool> algorithm_just_on{false};
  std::atomic<int32_t> algorithm_result{250};
  bool has_sensor = true;  // set before the service starts
  std::atomic<bool> ambient_on{false};
  std::atomic<bool> backlight_powers{true};
};

class FakeWindowManager final : public services::WindowManager {
 public:
  ZvStatus display_on() override {
    ++ons;
    return kzv_ok;
  }
  ZvStatus display_off() override {
    ++offs;
    if (on_display_off) on_display_off();
    return kzv_ok;
  }
  bool is_aod_display() override { return false; }
  void mark_display_timing(uint32_t) override {}

  std::atomic<int> ons{0};
  std::atomic<int> offs{0};
  std::function<void()> on_display_off;
};

struct Event {
  uint16_t subtype;
  uint32_t value;
  uint8_t payload_length;
};

// A client's own queue, named apart from every other (channels find their queue by name).
class ClientQueue {
 public:
  ClientQueue() {
    static std::atomic<int> s_count{0};
    const std::string name = "dclient" + std::to_string(s_count++);
    m_queue = Zv_Vos_MsgQueueCreate(name.c_str(), 8, 4);
    EXPECT_GT(m_queue, 0);
  }
  ~ClientQueue() { static_cast<void>(Zv_Vos_MsgQueueDelete(m_queue)); }
  int32_t handle() const { return m_queue; }

  std::optional<Event> next(uint32_t timeout_ms = watchdog_ms) {
    ZvVosQueueMsg message{};
    if (vos::receive(m_queue, timeout_ms, message) != kzv_ok) return std::nullopt;
    EXPECT_EQ(message.type, kzv_msg_display);
    return Event{message.subtype, message.value, message.payload_length};
  }
  bool empty() {
    ZvVosQueueMsg message{};
    return vos::receive(m_queue, 0, message) == kzv_queue_empty;
  }

 private:
  int32_t m_queue = 0;
};

}  // namespace zv::test
