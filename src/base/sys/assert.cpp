/*
 * Formats assertion reports line by line and sends them to standard error, with one switch that
 * silences them all. The fatal entry points end in a single function that logs the details and
 * aborts, while the others log and return to the caller. Failed checks and access to a missing
 * installed object also arrive there, with their text placed in the message field.
 */
#include "base/sys/assert.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/installable.h"
#include "base/sys/formatted_line.h"

namespace {

// Silences the text only: a fatal assertion still aborts while this is false.
std::atomic<bool> s_logging_enabled{true};

// Passing a null pointer to %s is undefined, so optional texts go through this first.
const char* or_null(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// Linux has no console windows to open: every line goes to standard error as it is, which is
// also what WITHOUT_WINDOWS_CONSOLE asks for.
void log_line(const char* format, ...) {
  // Checked before any formatting, so a silenced line costs little. Relaxed order is enough
  // because the flag guards no other data.
  if (!s_logging_enabled.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  const zv::sys::FormattedLine line({}, format, args);
  va_end(args);
  // A line that could not be formatted is dropped without a report.
  if (line.formatted()) line.write(stderr);
}

// The exchange returns the old value in one step, so a caller can silence the output and later
// restore what it found.
bool Zv_Log_SetEnabled(bool enabled) { return s_logging_enabled.exchange(enabled); }

void ZV_Assert_Fatal(const char* file, int line, const char* func, const char* msg,
                     uintptr_t return_address) {
  log_line("Calling ZV_Assert_Fatal:");
  log_line("  file: %s", or_null(file));
  log_line("  line: %d", line);
  log_line("  func: %s", or_null(func));
  log_line("  msg : %s", or_null(msg));
  log_line("  LR  : 0x%08" PRIxPTR, return_address);
  // abort need not flush stdio buffers, so output still waiting in stdout could be lost without
  // this.
  std::fflush(stdout);
  std::abort();
}

void ZV_Assert_FatalWithFunc(const char* file, int line, const char* func, const char* msg,
                             uintptr_t return_address) {
  ZV_Assert_Fatal(file, line, func, msg, return_address);
}

// The lr field is a constant 0, as no return address is passed in.
void ASSERT_Log(uint32_t module, uintptr_t func_addr, const char* file, int line, const char* func,
                const char* expr) {
  log_line("ASSERT_Log: Type: %d func_addr: 0x%08" PRIxPTR " lr: 0x%08x, file: %s, line: %d, "
           "func: %s, expr: %s",
           static_cast<int>(module), func_addr, 0u, or_null(file), line, or_null(func),
           or_null(expr));
}

void ASSERT_LogData(uint32_t module, uintptr_t func_addr, const char* file, int line,
                    const char* func, const char* expr, const void* data, uint32_t length) {
  // The report comes first, so it appears even when there is no data to dump.
  ASSERT_Log(module, func_addr, file, line, func, expr);
  if (data == nullptr || length == 0) return;
  log_line("data: ");
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Each byte is a separate line in decimal: the bytes 0x0A and 0xFF print as 10 and 255.
  for (uint32_t i = 0; i < length; ++i) log_line("%hhu", bytes[i]);
}

void ASSERT_LogShort(uint32_t module, uintptr_t func_addr) {
  // Only the low eight bits of the module are printed, so 0x1FF shows as 255, whereas ASSERT_Log
  // prints the whole value.
  log_line("ASSERT_Log: Type: %d func_addr: 0x%08" PRIxPTR, static_cast<int>(module & 0xFFu),
           func_addr);
}

void ASSERT_Log_LowPriority(uint32_t module, uintptr_t func_addr) {
  log_line("ASSERT_Log_LowPriority: Type: %d func_addr: 0x%08" PRIxPTR, static_cast<int>(module),
           func_addr);
}

void ZV_Assert_NonFatal(const char* file, int line, const char* func, const char* msg) {
  log_line("ASSERT: %s:%d", or_null(file), line);
  // A missing function or message leaves its line out instead of printing "(null)".
  if (func != nullptr) log_line(" func: %s", func);
  if (msg != nullptr) log_line(" msg:  %s", msg);
}

namespace zv::sys {

void verify_failed(const char* expr, const char* file, int line, const char* function) {
  // The expression text takes the message place, and 0 stands for the unknown return address.
  ZV_Assert_Fatal(file, line, function, expr, 0);
}

}  // namespace zv::sys

namespace zv::detail {

void none_installed(const char* accessor) {
  // The file and line are those of this call, so the accessor name in the func field is what tells
  // which object was missing.
  ZV_Assert_Fatal(__FILE__, __LINE__, accessor,
                  "nothing installed: start-up (or the test) builds and installs it first", 0);
}

}  // namespace zv::detail
