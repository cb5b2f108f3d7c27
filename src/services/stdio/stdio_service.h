#pragma once
// The standard-input service: the test console's byte access to the process's standard input
// and output, and the poll tick that "SerialPoll" runs every 10 ms to tell the console's reader
// (through an event flag it registers) that input may be waiting.
//
// m_lock guards the notify target only. The poll sets the flag while holding it,
// so a reader that clears its target knows that no set into its group is still under way.

#include <cstdint>
#include <cstdio>

#include "base/vos/lock.h"
#include "base/vos/sync.h"

// Unless standard input is at its end, sets the registered notify bit (fatal on failure).
void Zv_ServiceStdio_PollInput();
// Writes the bytes to standard output and flushes; gives the number written.
uint32_t Zv_ServiceStdio_Write(const void* bytes, uint32_t count);
// 0 at the end of input; otherwise up to `count` bytes read one at a time, fewer when a read
// delivers nothing.
uint32_t Zv_ServiceStdio_Read(void* buffer, uint32_t count);
// The console reader's notify target: a group and a bit number (1..31); a null group or bit 0
// clears it.
void Zv_ServiceStdio_SetNotify(ZvVosEventFlags* group, uint8_t bit);

namespace zv::services {

// Bytes that a reader of `in` has taken from its descriptor but not yet from the stream. Read
// unlocked, as a hint: the reader may sit in a blocking read holding the stream's lock.
bool stream_bytes_buffered(FILE* in);

class StdioService {
 public:
  // The installed services context's, for the C entry points.
  static StdioService& the();

  StdioService(FILE* in, FILE* out);
  StdioService(const StdioService&) = delete;
  StdioService& operator=(const StdioService&) = delete;

  void poll_input();
  uint32_t write(const void* bytes, uint32_t count);
  uint32_t read(void* buffer, uint32_t count);
  // True when a read would not wait: bytes wait in the stream's buffer, or its descriptor is
  // readable (a byte, or its end).
  bool input_waiting();
  void set_notify(ZvVosEventFlags* group, uint8_t bit);

 private:
  FILE* m_in;
  FILE* m_out;
  vos::Lock m_lock;
  ZvVosEventFlags* m_group GUARDED_BY(m_lock) = nullptr;
  uint8_t m_bit GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::services
