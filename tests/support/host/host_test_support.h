#pragma once
// Helpers for the simulated-device tests: a real queue of the virtual OS that a test reads
// without waiting (the devices post synchronously on the caller's thread), and a clock the
// test sets by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/vos/msg_queue.h"
#include "host/support/device_support.h"

namespace zv::test {

struct Message {
  uint16_t type = 0;
  uint16_t subtype = 0;
  uint32_t value = 0;
  std::vector<uint8_t> payload;

  template <typename T>
  T payload_as() const {
    T out{};
    EXPECT_EQ(payload.size(), sizeof(T));
    std::memcpy(&out, payload.data(), std::min(payload.size(), sizeof(T)));
    return out;
  }
};

class TestQueue {
 public:
  explicit TestQueue(uint16_t capacity = 20, uint8_t max_payload = 48)
      : m_handle(Zv_Vos_MsgQueueCreate("devtest", capacity, max_payload)) {
    EXPECT_GT(m_handle, 0);
  }
  ~TestQueue() {
    if (m_handle > 0) static_cast<void>(Zv_Vos_MsgQueueDelete(m_handle));
  }
  TestQueue(const TestQueue&) = delete;
  TestQueue& operator=(const TestQueue&) = delete;

  int32_t handle() const { return m_handle; }

  // The next message already queued, or nothing.
  std::optional<Message> take() const { return receive(0); }
  // The next message, waiting at most `timeout_ms` for it.
  std::optional<Message> receive(uint32_t timeout_ms) const {
    Message m;
    uint8_t buffer[kzv_vos_max_queue_payload];
    uint8_t length = 0;
    if (Zv_Vos_MsgQueueReceive(m_handle, timeout_ms, &m.type, &m.subtype, &m.value, buffer,
                               sizeof buffer, &length) != kzv_ok) {
      return std::nullopt;
    }
    m.payload.assign(buffer, buffer + length);
    return m;
  }
  // Every message already queued, oldest first.
  std::vector<Message> drain() const {
    std::vector<Message> all;
    while (auto m = take()) all.push_back(*m);
    return all;
  }

 private:
  int32_t m_handle;
};

class ManualClock final : public zv::host::Clock {
 public:
  explicit ManualClock(uint64_t now_ms = 0) : m_now(now_ms) {}
  uint64_t now_ms() override { return m_now; }
  void set(uint64_t now_ms) { m_now = now_ms; }
  void advance(uint64_t ms) { m_now += ms; }

 private:
  uint64_t m_now;
};

// Milliseconds since 1970 of a time of day on 2024-01-01 (UTC).
constexpr uint64_t day_ms(uint32_t hour, uint32_t minute, uint32_t second) {
  return (1704067200ull + hour * 3600ull + minute * 60ull + second) * 1000ull;
}

}  // namespace zv::test
