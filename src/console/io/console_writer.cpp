#include "console/io/console_writer.h"

#include <algorithm>
#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"

namespace zv::console {

namespace {

constexpr uint16_t text_message = 0;  // kzv_msg_mftest_output
constexpr uint16_t stop_message = 1;
constexpr uint16_t queue_capacity = 2;
// Messages the writer takes into one write when they wait together.
constexpr size_t batch_messages = 64;

uint32_t text_length(const uint8_t* payload) {
  const uint32_t length = static_cast<uint32_t>(payload[0]) |
                          static_cast<uint32_t>(payload[1]) << 8 |
                          static_cast<uint32_t>(payload[2]) << 16 |
                          static_cast<uint32_t>(payload[3]) << 24;
  return std::min<uint32_t>(length, ConsoleWriter::chunk_size);
}

}  // namespace

ConsoleWriter::ConsoleWriter(TextSink& output) : m_output(output) {
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_ready_flags, "MftstReady") == kzv_ok);
}

ConsoleWriter::~ConsoleWriter() {
  if (m_opened) {
    (void)Zv_Vos_MsgQueueDelete(m_queue);
    (void)Zv_Vos_SemaphoreDelete(&m_slot_freed);
    (void)Zv_Vos_SemaphoreDelete(&m_written_sem);
  }
  (void)Zv_Vos_EventFlagsDelete(&m_ready_flags);
}

void ConsoleWriter::open() {
  ZV_VERIFY(!m_opened);
  m_queue = Zv_Vos_MsgQueueCreate("MftstTx", queue_capacity, message_size);
  ZV_VERIFY(m_queue > 0);
  ZV_VERIFY(Zv_Vos_SemaphoreCreate(&m_slot_freed, "MftstSlot", 0) == kzv_ok);
  ZV_VERIFY(Zv_Vos_SemaphoreCreate(&m_written_sem, "MfgWaitRsp", 0) == kzv_ok);
  m_opened = true;
}

void ConsoleWriter::set_ready() {
  ZV_VERIFY(m_opened);
  m_ready.store(true, std::memory_order_release);
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_ready_flags, 1, true) == kzv_ok);
}

void ConsoleWriter::wait_ready() {
  uint32_t flags = 0;
  ZV_VERIFY(Zv_Vos_EventFlagsGet(&m_ready_flags, 1, &flags, true, false, kzv_wait_forever) ==
            kzv_ok);
}

void ConsoleWriter::serve() {
  char batch[batch_messages * chunk_size];
  ZvVosQueueMsg message{};
  for (;;) {
    ZV_VERIFY(vos::receive(m_queue, kzv_wait_forever, message) == kzv_ok);
    // What waits behind the first message goes into the same write.
    size_t used = 0;
    uint64_t taken = 0;
    bool stopping = false;
    do {
      ZV_VERIFY(Zv_Vos_SemaphoreCeilingPut(&m_slot_freed, 1) == kzv_ok);
      if (message.type == stop_message) {
        stopping = true;
        break;
      }
      const uint32_t length = text_length(message.payload);
      std::memcpy(batch + used, message.payload + 4, length);
      used += length;
      ++taken;
    } while (taken < batch_messages && vos::receive(m_queue, 0, message) == kzv_ok);
    if (used != 0) m_output.write(std::string_view(batch, used));
    if (taken != 0) {
      m_written.fetch_add(taken);
      ZV_VERIFY(Zv_Vos_SemaphoreCeilingPut(&m_written_sem, 1) == kzv_ok);
    }
    Zv_Vos_ThreadCheckIn();
    if (stopping) return;
  }
}

void ConsoleWriter::stop() {
  const uint8_t payload[message_size] = {};
  while (Zv_Vos_MsgQueueSend(m_queue, stop_message, 0, 0, payload, sizeof payload) ==
         kzv_queue_full) {
    ZV_VERIFY(Zv_Vos_SemaphoreGet(&m_slot_freed, kzv_wait_forever) == kzv_ok);
  }
}

void ConsoleWriter::send_chunk(const uint8_t (&payload)[message_size]) {
  for (;;) {
    const ZvStatus status =
        Zv_Vos_MsgQueueSend(m_queue, text_message, 0, 0, payload, sizeof payload);
    if (status == kzv_ok) return;
    ZV_VERIFY(status == kzv_queue_full);
    // Woken when the writer takes a message; a token left from an earlier take only costs one
    // more try.
    ZV_VERIFY(Zv_Vos_SemaphoreGet(&m_slot_freed, kzv_wait_forever) == kzv_ok);
  }
}

void ConsoleWriter::write(std::string_view text) {
  if (!ready() || !m_output_enabled.load()) return;
  while (!text.empty()) {
    const size_t length = std::min<size_t>(text.size(), chunk_size);
    uint8_t payload[message_size] = {};
    payload[0] = static_cast<uint8_t>(length);
    std::memcpy(payload + 4, text.data(), length);
    m_queued.fetch_add(1);
    send_chunk(payload);
    text.remove_prefix(length);
  }
}

void ConsoleWriter::drain() {
  const uint64_t queued = m_queued.load();
  while (m_written.load() < queued) {
    ZV_VERIFY(Zv_Vos_SemaphoreGet(&m_written_sem, kzv_wait_forever) == kzv_ok);
  }
}

}  // namespace zv::console
