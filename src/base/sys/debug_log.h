#pragma once
// The system logger: one prefixed line per call on standard output, flushed per line so that
// a reader of a pipe sees each line as it is written.

#include <cstddef>
#include <cstdint>
#include <string_view>

enum ZvLogLevel : uint32_t {
  kzv_log_verbose = 0,
  kzv_log_debug = 10,
  kzv_log_info = 20,
  kzv_log_warning = 30,
  kzv_log_error = 40,
  kzv_log_always = 100,
};

[[gnu::format(printf, 2, 3)]] void Zv_DebugLog_Print(uint32_t level, const char* format, ...);
void Zv_DebugLog_RawPrint(const char* text);
void Zv_DebugLog_RawPrintDec(const char* label, uint32_t number, bool is_unsigned);
void Zv_DebugLog_RawPrintHex(const char* label, uint32_t number, uint8_t byte_width);
void Zv_DebugLog_RawNewline();
void Zv_DebugLog_RawHexBytes(const uint8_t* bytes, uint16_t length);
// Called by the logger for lines of level 20 and above; nothing is persisted. Returns 1.
int32_t Zv_DebugLog_PersistHook(uint32_t level, const char* text, uint32_t length);

namespace zv::sys {

// Our own diagnostics: the same line with a module tag ahead of the message ("vfs: ...").
[[gnu::format(printf, 3, 4)]] void log(uint32_t level, const char* tag, const char* format, ...);

// The one raw print: text exactly as formatted, without the log prefix (banners, progress and
// debug-command lines), flushed like the log's lines.
[[gnu::format(printf, 1, 2)]] void raw_print(const char* format, ...);

// Lines of the log held and written together with one write at flush() or when the holder
// goes, for a hot path that logs a few lines in a row (each write is a system call). Each
// line keeps the time it was printed at; lines keep their order. Nothing else may log between
// a held line and the flush, or the order on the output would change.
class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  ~LogLines() { flush(); }

  // As Zv_DebugLog_Print, held.
  [[gnu::format(printf, 3, 4)]] void print(uint32_t level, const char* format, ...);
  // As print, for a message the caller has formatted (a hot path's own digits).
  void put(uint32_t level, std::string_view message);
  void flush();

 private:
  char m_held[1024];
  size_t m_used = 0;
};

// The level letter of a line: V, D, I, W, E, A, or '?' for any other level.
char log_level_letter(uint32_t level);

}  // namespace zv::sys
