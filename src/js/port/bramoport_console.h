#pragma once
// The app console: lines on standard output ("%s:%u:%u> %s%s", at most 127 bytes, never
// splitting a character and keeping a requested "\r\n") and the same messages queued to the
// developer bridge with 0-based positions (texts cut at 255 bytes on a character boundary).

#include <cstdint>

struct ZvBramoportBacktrace {
  uint32_t count;
  const char* const* names;
  const uint32_t* lines;    // 0-based
  const uint32_t* columns;  // 0-based
};

void Zv_Bramoport_Console_WriteRaw(int32_t level, const char* text);
void Zv_Bramoport_Console_Message(int32_t level, const char* name, uint32_t line,
                                  uint32_t column, bool newline, const char* text);
void Zv_Bramoport_Console_Trace(int32_t kind, const ZvBramoportBacktrace* backtrace,
                                bool newline, const char* text);

// The engine's log: formats (at most 127 bytes) and writes without a position, with the
// console level for the engine level (0 → 4, 1 → 3, 2 → 1, 3 → 0, higher → 2).
[[gnu::format(printf, 2, 3)]] void jerry_port_log(int32_t level, const char* format, ...);
