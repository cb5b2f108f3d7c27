#pragma once
// Source positions of errors. Each error's frames are written into its "stack" text when the
// error is made ("  at app/index.js:3:1", one line per script frame, innermost first; see
// zv_qjs_install_error_stacks); the positions here are read back from that text, each with its
// file, line and column (1: the engine records no columns).
//
// Error.prototype gets accessors "lineNumber", "columnNumber" and "fileName" that answer the
// innermost frame's position (undefined when the error has no script frame); assigning one
// makes an own, non-enumerable property of that error.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "js/port/bramoport_console.h"
#include "quickjs.h"

namespace zv::js {

struct ErrorFrame {
  std::string file;
  uint32_t line = 0;    // 1-based
  uint32_t column = 1;  // 1-based
};

// The frames of a stack text whose positions are known.
std::vector<ErrorFrame> parse_stack_text(std::string_view stack);
// The frames recorded in an error value (none for a value without a stack text).
std::vector<ErrorFrame> error_frames(JSContext* context, JSValueConst error);
// The backtrace text: "  at file:line:column" per frame, joined by "\n", no final line end.
std::string backtrace_text(const std::vector<ErrorFrame>& frames);

// Defines the position accessors on Error.prototype: true on success.
bool install_error_accessors(JSContext* context);

// A backtrace for the console: its arrays point into the frames, which must outlive it.
class ConsoleBacktrace {
 public:
  explicit ConsoleBacktrace(const std::vector<ErrorFrame>& frames);
  const ZvBramoportBacktrace* get() const { return &m_backtrace; }

 private:
  std::vector<const char*> m_names;
  std::vector<uint32_t> m_lines;
  std::vector<uint32_t> m_columns;
  ZvBramoportBacktrace m_backtrace{};
};

// A console line of `level` at the innermost script frame's position, or "(null)" at 0:0
// when no script runs.
void console_line_here(JSContext* context, int32_t level, const char* text);

// The report of an uncaught error: its text with the frames the error recorded, as a trace of
// kind 2; without recorded frames a console line of level 4 (at the running position).
void report_uncaught(JSContext* context, JSValueConst error);

// The uncaught-error text, at most 127 bytes: "Unhandled <name>: <message>" for an object,
// "Unhandled exception: <value>" for anything else.
std::string format_uncaught(JSContext* context, JSValueConst value);

}  // namespace zv::js
