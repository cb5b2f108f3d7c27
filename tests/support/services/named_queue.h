#pragma once
// A real queue of the virtual OS with a name of its own (queues of the same name are one
// queue), read by the test without waiting.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/vos/msg_queue.h"

namespace zv::test {

class NamedQueue {
 public:
  explicit NamedQueue(const char* name, uint16_t capacity = 20)
      : m_handle(Zv_Vos_MsgQueueCreate(name, capacity, 48)) {
    EXPECT_GT(m_handle, 0);
  }
  ~NamedQueue() {
    if (m_handle > 0) static_cast<void>(Zv_Vos_MsgQueueDelete(m_handle));
  }
  NamedQueue(const NamedQueue&) = delete;
  NamedQueue& operator=(const NamedQueue&) = delete;

  int32_t handle() const { return m_handle; }

  std::vector<ZvVosQueueMsg> drain() const {
    std::vector<ZvVosQueueMsg> all;
    ZvVosQueueMsg message{};
    while (zv::vos::receive(m_handle, 0, message) == kzv_ok) all.push_back(message);
    return all;
  }

 private:
  int32_t m_handle;
};

inline uint32_t payload_word(const ZvVosQueueMsg& message) {
  uint32_t word = 0;
  std::memcpy(&word, message.payload, std::min<size_t>(message.payload_length, sizeof word));
  return word;
}

}  // namespace zv::test
