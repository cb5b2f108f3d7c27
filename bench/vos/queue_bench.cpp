// Round trip of one message between two threads: post to the echo thread's queue, receive its
// answer. The same ping-pong over a plain mutex + condition-variable queue runs beside it as
// the yardstick (target: the vOS queue within 1.5 times of it).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"

namespace {

constexpr uint16_t type_ping = 1;
constexpr uint16_t type_stop = 2;

struct Echo {
  int32_t in;
  int32_t out;
  ZvVosSemaphore done;
};

void echo_entry(void* raw) {
  auto* echo = static_cast<Echo*>(raw);
  for (;;) {
    ZvVosQueueMsg msg{};
    if (zv::vos::receive(echo->in, kzv_wait_forever, msg) != kzv_ok) break;
    if (msg.type == type_stop) break;
    static_cast<void>(Zv_Vos_MsgQueueSend(echo->out, msg.type, msg.subtype, msg.value, msg.payload,
                                          msg.payload_length));
  }
  static_cast<void>(Zv_Vos_SemaphorePut(&echo->done));
}

void BM_VosQueueRoundTrip(benchmark::State& state) {
  Echo echo{Zv_Vos_MsgQueueCreate("bench in", 16, 24), Zv_Vos_MsgQueueCreate("bench out", 16, 24), {}};
  static_cast<void>(Zv_Vos_SemaphoreCreate(&echo.done, "bench done", 0));
  const ZvVosThreadDef def{0, "bench echo", &echo_entry, 0, 112, 1};
  if (Zv_Vos_ThreadCreate(&def, &echo, nullptr) != kzv_ok) {
    state.SkipWithError("no echo thread");
    return;
  }
  const uint8_t payload[24] = {};
  uint32_t sequence = 0;
  for (auto _ : state) {
    static_cast<void>(Zv_Vos_MsgQueueSend(echo.in, type_ping, 0, ++sequence, payload, sizeof payload));
    ZvVosQueueMsg answer{};
    static_cast<void>(zv::vos::receive(echo.out, kzv_wait_forever, answer));
    benchmark::DoNotOptimize(answer.value);
  }
  static_cast<void>(Zv_Vos_MsgQueueSend(echo.in, type_stop, 0, 0, nullptr, 0));
  static_cast<void>(Zv_Vos_SemaphoreGet(&echo.done, kzv_wait_forever));
  static_cast<void>(Zv_Vos_SemaphoreDelete(&echo.done));
  static_cast<void>(Zv_Vos_MsgQueueDelete(echo.in));
  static_cast<void>(Zv_Vos_MsgQueueDelete(echo.out));
}
BENCHMARK(BM_VosQueueRoundTrip)->UseRealTime();

// One message through a channel and back out of its queue on the same thread: the cost a
// broadcasting service pays per client and event, without a thread switch.
void BM_ChannelSendReceive(benchmark::State& state) {
  const int32_t queue = Zv_Vos_MsgQueueCreate("bench chan", 16, 24);
  const int32_t channel = Zv_Vos_MsgChannelOpen(queue, type_ping, [](void*) {}, nullptr);
  if (channel <= 0) {
    state.SkipWithError("no channel");
    return;
  }
  const uint8_t payload[24] = {};
  uint32_t sequence = 0;
  for (auto _ : state) {
    static_cast<void>(Zv_Vos_MsgChannelSend(channel, type_ping, 0, ++sequence, payload,
                                            sizeof payload));
    ZvVosQueueMsg message{};
    static_cast<void>(zv::vos::receive(queue, 0, message));
    benchmark::DoNotOptimize(message.value);
  }
  static_cast<void>(Zv_Vos_MsgChannelClose(channel));
  static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
}
BENCHMARK(BM_ChannelSendReceive);

// The yardstick: an unbounded FIFO of the same 36-byte messages under one mutex.
struct Message {
  uint16_t type;
  uint16_t subtype;
  uint32_t value;
  uint8_t length;
  uint8_t payload[24];
};

class PlainQueue {
 public:
  void send(const Message& message) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_messages.push_back(message);
    }
    m_arrived.notify_one();
  }
  Message receive() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_arrived.wait(guard, [this] { return !m_messages.empty(); });
    Message message = m_messages.front();
    m_messages.pop_front();
    return message;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<Message> m_messages;
};

void BM_PlainQueueRoundTrip(benchmark::State& state) {
  PlainQueue in;
  PlainQueue out;
  std::thread echo([&] {
    for (;;) {
      const Message message = in.receive();
      if (message.type == type_stop) return;
      out.send(message);
    }
  });
  Message ping{type_ping, 0, 0, 24, {}};
  for (auto _ : state) {
    ++ping.value;
    in.send(ping);
    const Message answer = out.receive();
    benchmark::DoNotOptimize(answer.value);
  }
  in.send(Message{type_stop, 0, 0, 0, {}});
  echo.join();
}
BENCHMARK(BM_PlainQueueRoundTrip)->UseRealTime();

}  // namespace
