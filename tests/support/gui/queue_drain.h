// Reading back what a test's queue holds, without waiting: the launcher's and the app
// framework's tests compare what was posted as (type, subtype, words).

#pragma once

#include <cstdint>
#include <vector>

#include "base/vos/msg_queue.h"

namespace zv::gui::test {

struct QueueMessage {
  uint16_t type;
  uint16_t subtype;
  std::vector<uint32_t> words;
  bool operator==(const QueueMessage&) const = default;
};

// Everything waiting on the queue, without waiting.
inline std::vector<QueueMessage> drain_queue(int32_t queue) {
  std::vector<QueueMessage> out;
  for (;;) {
    uint16_t type = 0, subtype = 0;
    uint32_t value = 0;
    uint8_t length = 0;
    uint32_t words[12] = {};
    if (Zv_Vos_MsgQueueReceive(queue, 0, &type, &subtype, &value, words, sizeof words,
                               &length) != kzv_ok) {
      return out;
    }
    out.push_back(QueueMessage{type, subtype, std::vector<uint32_t>(words, words + length / 4)});
  }
}

}  // namespace zv::gui::test
