#pragma once
// Fatal assertions and assertion logging. Every line goes to standard error through
// log_line; a fatal assertion aborts (the crash-report client, when running, turns the
// abort into a crash report).

#include <cstdint>

[[noreturn]] void ZV_Assert_Fatal(const char* file, int line, const char* func, const char* msg,
                                  uintptr_t return_address);
[[noreturn]] void ZV_Assert_FatalWithFunc(const char* file, int line, const char* func,
                                          const char* msg, uintptr_t return_address);

void ASSERT_Log(uint32_t module, uintptr_t func_addr, const char* file, int line, const char* func,
                const char* expr);
void ASSERT_LogData(uint32_t module, uintptr_t func_addr, const char* file, int line,
                    const char* func, const char* expr, const void* data, uint32_t length);
void ASSERT_LogShort(uint32_t module, uintptr_t func_addr);
void ASSERT_Log_LowPriority(uint32_t module, uintptr_t func_addr);
void ZV_Assert_NonFatal(const char* file, int line, const char* func, const char* msg);

// The console output of the reports: the formatted text and "\r\n" on standard error.
[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...);
// Turns the console output on or off; returns the previous setting.
bool Zv_Log_SetEnabled(bool enabled);

namespace zv::sys {

// Broken invariants: the expression text and the caller's place, then abort. The builtins
// stand in for std::source_location, which clang 14 cannot compile with libstdc++ 12.
[[noreturn]] void verify_failed(const char* expr, const char* file = __builtin_FILE(),
                                int line = __builtin_LINE(),
                                const char* function = __builtin_FUNCTION());

}  // namespace zv::sys

#define ZV_VERIFY(expr) ((expr) ? static_cast<void>(0) : ::zv::sys::verify_failed(#expr))

// A recoverable oddity: one report line, then execution goes on.
#define ZV_ASSERT_LOG(module, expr_text) \
  ASSERT_Log((module), 0, __FILE__, __LINE__, __func__, (expr_text))
