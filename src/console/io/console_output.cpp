/*
 * Pushes console text through the stdio service until all of it is taken or the stream stalls, and
 * formats printf-style text into strings of any length.
 */
#include "console/io/console_output.h"

#include <cstdio>

#include "base/sys/debug_log.h"
#include "base/vos/thread.h"
#include "services/stdio/stdio_service.h"

namespace zv::console {

namespace {
// Yields of 1 ms without a byte taken before a write gives up.
constexpr int stalled_limit = 1000;
}  // namespace

void StdioOutput::write(std::string_view bytes) {
  int stalled = 0;
  while (!bytes.empty()) {
    const uint32_t written = m_stdio.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.remove_prefix(written);
    if (bytes.empty()) return;
    // Any progress resets the count, so only 1000 empty writes in a row give up; a slow stream is
    // never cut off.
    stalled = written != 0 ? 0 : stalled + 1;
    if (stalled == stalled_limit) return;
    (void)Zv_Vos_ThreadSleep(1);
  }
}

std::string formatted_v(const char* format, va_list args) {
  char text[512];
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  std::string result;
  if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
    result.assign(text, static_cast<size_t>(length));
  } else if (length >= 0) {
    // A text of 512 characters no longer fits with its terminator: 513 bytes are reserved and the
    // terminator is then dropped.
    result.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(result.data(), result.size(), format, again);
    result.pop_back();
  }
  va_end(again);
  return result;
}

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = formatted_v(format, args);
  va_end(args);
  return result;
}

void StdioOutput::log(uint32_t level, std::string_view message) {
  Zv_DebugLog_Print(level, "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace zv::console
