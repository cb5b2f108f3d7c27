/*
 * Carries console text through a two-message queue to a sink. queue() cuts text into chunks with a
 * length in front, and write_waiting() joins them again in a stack buffer; the writer thread, a
 * sender that meets a full queue and drain() all call it with the write lock held. open() must
 * come before set_ready(), which lets the other threads past ready() to the queue, the lock and
 * the semaphore.
 */
#include "console/io/console_writer.h"

#include <algorithm>
#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"

namespace zv::console {

namespace {

constexpr uint16_t text_message = 0;  // kzv_msg_mftest_output
constexpr uint16_t queue_capacity = 2;
// Messages written with one call when they wait together.
constexpr size_t batch_messages = 64;

uint32_t text_length(const uint8_t* payload) {
  const uint32_t length = static_cast<uint32_t>(payload[0]) |
                          static_cast<uint32_t>(payload[1]) << 8 |
                          static_cast<uint32_t>(payload[2]) << 16 |
                          static_cast<uint32_t>(payload[3]) << 24;
  // A length word above 44 is cut to the chunk size, so the copy in write_waiting() stays inside
  // the 48-byte payload.
  return std::min<uint32_t>(length, ConsoleWriter::chunk_size);
}

}  // namespace

ConsoleWriter::ConsoleWriter(TextSink& output) : m_output(output) {
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_ready_flags, "MftstReady") == kzv_ok);
}

ConsoleWriter::~ConsoleWriter() {
  if (m_opened) {
    (void)Zv_Vos_MsgQueueDelete(m_queue);
    (void)Zv_Vos_MutexDelete(&m_write_lock);
    (void)Zv_Vos_SemaphoreDelete(&m_wake);
  }
  (void)Zv_Vos_EventFlagsDelete(&m_ready_flags);
}

void ConsoleWriter::open() {
  ZV_VERIFY(!m_opened);
  m_queue = Zv_Vos_MsgQueueCreate("MftstTx", queue_capacity, message_size);
  ZV_VERIFY(m_queue > 0);
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_write_lock, "MftstWrite") == kzv_ok);
  ZV_VERIFY(Zv_Vos_SemaphoreCreate(&m_wake, "MftstWake", 0) == kzv_ok);
  m_opened = true;
}

void ConsoleWriter::set_ready() {
  ZV_VERIFY(m_opened);
  // The release store pairs with the acquire load in ready(): a thread that sees true also sees
  // the handles open() made.
  m_ready.store(true, std::memory_order_release);
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_ready_flags, 1, true) == kzv_ok);
}

void ConsoleWriter::wait_ready() {
  uint32_t flags = 0;
  ZV_VERIFY(Zv_Vos_EventFlagsGet(&m_ready_flags, 1, &flags, true, false, kzv_wait_forever) ==
            kzv_ok);
}

void ConsoleWriter::write_waiting() {
  char batch[batch_messages * chunk_size];
  size_t used = 0;
  ZvVosQueueMsg message{};
  while (vos::receive(m_queue, 0, message) == kzv_ok) {
    const uint32_t length = text_length(message.payload);
    // The batch holds 64 * 44 = 2816 bytes; when the next chunk does not fit, what is gathered
    // goes out first, which keeps the order.
    if (used + length > sizeof batch) {
      m_output.write(std::string_view(batch, used));
      used = 0;
    }
    std::memcpy(batch + used, message.payload + 4, length);
    used += length;
  }
  if (used != 0) m_output.write(std::string_view(batch, used));
}

void ConsoleWriter::serve() {
  for (;;) {
    ZV_VERIFY(Zv_Vos_SemaphoreGet(&m_wake, kzv_wait_forever) == kzv_ok);
    {
      vos::VosMutexGuard guard(m_write_lock);
      write_waiting();
    }
    Zv_Vos_ThreadCheckIn();
    if (m_stopping.load()) return;
  }
}

void ConsoleWriter::stop() {
  // Stored before the wake, so the pass of serve() that this wake starts finds it set.
  m_stopping.store(true);
  ZV_VERIFY(Zv_Vos_SemaphoreCeilingPut(&m_wake, 1) == kzv_ok);
}

void ConsoleWriter::write(std::string_view text) {
  if (!ready() || !m_output_enabled.load() || text.empty()) return;
  queue(text);
  wake();
}

void ConsoleWriter::wake() {
  // One wake serves several queued messages, since write_waiting() goes on until the queue gives
  // nothing more.
  if (ready()) ZV_VERIFY(Zv_Vos_SemaphoreCeilingPut(&m_wake, 1) == kzv_ok);
}

void ConsoleWriter::queue(std::string_view text) {
  if (!ready() || !m_output_enabled.load()) return;
  while (!text.empty()) {
    const size_t length = std::min<size_t>(text.size(), chunk_size);
    uint8_t payload[message_size] = {};
    // 44 fits in one byte, so the length word's other three bytes stay zero. 100 bytes of text
    // become chunks of 44, 44 and 12.
    payload[0] = static_cast<uint8_t>(length);
    std::memcpy(payload + 4, text.data(), length);
    for (;;) {
      const ZvStatus status =
          Zv_Vos_MsgQueueSend(m_queue, text_message, 0, 0, payload, sizeof payload);
      if (status == kzv_ok) break;
      ZV_VERIFY(status == kzv_queue_full);
      // The lock is released at the end of each round, before the send is tried again; another
      // sender may take the free place first, hence the loop.
      vos::VosMutexGuard guard(m_write_lock);
      write_waiting();
    }
    text.remove_prefix(length);
  }
}

void ConsoleWriter::drain() {
  if (!ready()) return;
  // Taking the lock also waits for a thread that has taken messages off the queue but is still
  // writing them.
  vos::VosMutexGuard guard(m_write_lock);
  write_waiting();
}

}  // namespace zv::console
