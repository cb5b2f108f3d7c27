/*
 * Moves bytes between the console and two C streams, and signals an event flag while input may be
 * waiting. poll_input() and set_notify() share the notify target under m_lock; read() and write()
 * do not take that lock, so a blocked read never holds up the poll. The C entry points turn null
 * buffers away before they reach the service.
 */
#include "services/stdio/stdio_service.h"

#include <poll.h>

#include "base/sys/assert.h"

namespace zv::services {

// Compares glibc's own read pointers: when they are equal the buffer is used up and the next getc
// goes to the descriptor.
bool stream_bytes_buffered(FILE* in) {
#ifdef __GLIBC__
  return in->_IO_read_ptr < in->_IO_read_end;
#else
  static_cast<void>(in);
  return true;  // cannot tell
#endif
}

StdioService::StdioService(FILE* in, FILE* out) : m_in(in), m_out(out) {}

void StdioService::poll_input() {
  // Unlocked: the console reader may sit in a blocking read holding the stream's lock, and the
  // tick must not wait for it.
  if (feof_unlocked(m_in)) return;
  vos::LockGuard guard(m_lock);
  if (m_group == nullptr || m_bit == 0) return;
  ZV_VERIFY(Zv_Vos_EventFlagsSet(m_group, 1u << m_bit, true) == kzv_ok);
}

uint32_t StdioService::write(const void* bytes, uint32_t count) {
  const size_t written = std::fwrite(bytes, 1, count, m_out);
  std::fflush(m_out);
  return static_cast<uint32_t>(written);
}

uint32_t StdioService::read(void* buffer, uint32_t count) {
  if (std::feof(m_in)) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  while (got < count) {
    const int c = std::getc(m_in);
    if (c == EOF) break;
    bytes[got++] = static_cast<uint8_t>(c);
  }
  return got;
}

bool StdioService::input_waiting() {
  // The buffer is checked first because poll() sees only the descriptor, not bytes that stdio has
  // already taken from it. The zero timeout makes poll() return at once.
  if (stream_bytes_buffered(m_in)) return true;
  pollfd fd{fileno_unlocked(m_in), POLLIN, 0};
  return fd.fd >= 0 && poll(&fd, 1, 0) > 0;
}

void StdioService::set_notify(ZvVosEventFlags* group, uint8_t bit) {
  vos::LockGuard guard(m_lock);
  // A bit of 32 or more also clears the target, since poll_input() shifts 1u by it; bit 5 gives
  // the mask 0x20.
  const bool valid = group != nullptr && bit != 0 && bit < 32;
  m_group = valid ? group : nullptr;
  m_bit = valid ? bit : 0;
}

}  // namespace zv::services

namespace {

zv::services::StdioService& stdio_service() { return zv::services::StdioService::the(); }

}  // namespace

void Zv_ServiceStdio_PollInput() { stdio_service().poll_input(); }

uint32_t Zv_ServiceStdio_Write(const void* bytes, uint32_t count) {
  if (bytes == nullptr) return 0;
  return stdio_service().write(bytes, count);
}

uint32_t Zv_ServiceStdio_Read(void* buffer, uint32_t count) {
  if (buffer == nullptr) return 0;
  return stdio_service().read(buffer, count);
}

void Zv_ServiceStdio_SetNotify(ZvVosEventFlags* group, uint8_t bit) {
  stdio_service().set_notify(group, bit);
}
