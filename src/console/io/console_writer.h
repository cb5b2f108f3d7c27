#pragma once
// The console's writer: the queue "MftstTx" (2 messages of 48 bytes: a little-endian length
// word and up to 44 bytes of text) that the writer thread empties onto the output.
//
// Nothing is queued before the writer is ready; output queued then is dropped, never delayed.
// A sender that finds the queue full waits until the writer has taken a message (the semaphore
// "MftstSlot"), so a full queue costs no more than the write it waits for. The writer counts
// what it has written and gives "MfgWaitRsp" after each write, so that the reader can wait
// until the echo of a line is out before the line's command prints (drain()).
//
// The writer takes every message that waits when it wakes and writes them with one call.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/vos/sync.h"
#include "console/io/console_output.h"

namespace zv::console {

class ConsoleWriter final : public TextSink {
 public:
  static constexpr uint8_t chunk_size = 44;
  static constexpr uint8_t message_size = 48;

  explicit ConsoleWriter(TextSink& output);
  ~ConsoleWriter();  // deletes what open() made (tests; the process's writer lives for ever)
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // The installed context's, for the C entry points.
  static ConsoleWriter& the();

  // On the writer thread, once: creates the queue and the semaphores (failures are fatal).
  void open();
  // Marks the writer ready: from now on write() queues.
  void set_ready();
  bool ready() const { return m_ready.load(std::memory_order_acquire); }
  // Blocks until the writer is ready.
  void wait_ready();
  // The writer thread's loop: takes messages and writes their text. Returns only after stop().
  void serve();
  // Ends serve() once what was queued before is written (tests).
  void stop();

  // Zv_Mftest_Write: queues the text in chunks of at most 44 bytes, in order; returns when the
  // last one is queued. Nothing while the writer is not ready or output is switched off.
  void write(std::string_view text) override;
  void set_output_enabled(bool enabled) { m_output_enabled.store(enabled); }

  // Returns once everything queued before the call has been written.
  void drain();

 private:
  void send_chunk(const uint8_t (&payload)[message_size]);

  TextSink& m_output;
  int32_t m_queue = 0;
  ZvVosSemaphore m_slot_freed{};  // "MftstSlot": the writer took a message
  ZvVosSemaphore m_written_sem{};  // "MfgWaitRsp": the writer wrote what it took
  ZvVosEventFlags m_ready_flags{};
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_output_enabled{true};
  std::atomic<uint64_t> m_queued{0};
  std::atomic<uint64_t> m_written{0};
  bool m_opened = false;
};

}  // namespace zv::console
