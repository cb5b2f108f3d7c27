#pragma once
// The console's writer: the queue "MftstTx" (2 messages of 48 bytes: a little-endian length
// word and up to 44 bytes of text) whose text the writer thread writes to the output.
//
// Nothing is queued before the writer is ready; output queued then is dropped, never delayed.
// Messages are taken from the queue and written only under the lock "MftstWrite", all that
// wait at once in one write, so the text goes out in the order it was queued whoever writes
// it. The writer thread does so when woken: by a sender, or by the reader before it waits for
// input (a prompt and a typist's echo). A sender that finds the queue full writes what waits
// itself and queues again, and the reader, before it runs a line, writes what is still queued
// (drain()): neither waits for the writer thread to be scheduled, a piped script's prompt and
// echo go out in one write, and a command's output follows its line's echo.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/vos/sync.h"
#include "base/vos/thread_annotations.h"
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

  // On the writer thread, once: creates the queue, the lock and the wake (failures are fatal).
  void open();
  // Marks the writer ready: from now on write() queues.
  void set_ready();
  bool ready() const { return m_ready.load(std::memory_order_acquire); }
  // Blocks until the writer is ready.
  void wait_ready();
  // The writer thread's loop. Returns only after stop(), once what was queued is written.
  void serve();
  void stop();

  // Zv_Mftest_Write: queues the text in chunks of at most 44 bytes, in order; returns when the
  // last one is queued. Nothing while the writer is not ready or output is switched off.
  void write(std::string_view text) override;
  void set_output_enabled(bool enabled) { m_output_enabled.store(enabled); }

  // As write(), without waking the writer thread: for the reader, which wakes it before it
  // waits for input, or drains.
  void queue(std::string_view text);
  // Has the writer thread write what is queued.
  void wake();
  // Writes what is still queued, in order; returns once everything queued before the call has
  // been written.
  void drain();

 private:
  // Takes every message that waits and writes their text, as few writes as the batch allows.
  void write_waiting() REQUIRES(m_write_lock);

  TextSink& m_output;
  int32_t m_queue = 0;
  ZvVosMutex m_write_lock{};
  ZvVosSemaphore m_wake{};  // "MftstWake": something was queued, or the writer is to stop
  ZvVosEventFlags m_ready_flags{};
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_output_enabled{true};
  std::atomic<bool> m_stopping{false};
  bool m_opened = false;
};

}  // namespace zv::console
