/*
 * Turns uncaught errors, script positions and the API's notices into console output. A trace
 * gathers frames, from a getter or from an error value, wraps them in a ConsoleBacktrace and hands
 * that to the console port; without usable frames it falls back to one error line through
 * Zv_JsAPI_ConsoleLine. Reports of uncaught values share one formatter and differ in the callback
 * that gets the text: trace_text leads to the trace, print_text to the engine's log. Both reports
 * fall silent once the app is stopping.
 */
#include "js/api/api_console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "js/api/api_util.h"
#include "js/jcontext/error_positions.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport_console.h"
#include "js/support/text_cut.h"

namespace zv::js {

namespace {

constexpr size_t notice_bytes = 128;  // 127 and the terminator
constexpr size_t printed_value_bytes = 256;

std::string text_of(JSContext* context, JSValueConst value) {
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, value);
  if (text == nullptr) {
    // JS_GetException takes the pending exception out of the context; left there, it could surface
    // in unrelated script code later. The caller just gets an empty string.
    JsValue dropped(context, JS_GetException(context));
    return {};
  }
  std::string result(text, length);
  JS_FreeCString(context, text);
  return result;
}

bool running_frame(uint32_t index, JSValue* out_name, uint32_t* out_line, uint32_t* out_column,
                   void*) {
  return jerry_get_frame_position(index, out_name, out_line, out_column);
}

void print_text(const char* text, JSValueConst) { jerry_port_log(3, "%s\n", text); }

// Once the app is stopping (a fatal error, the launcher's stop) nothing more is reported: an
// error that unwinds the script then is the stop itself.
bool stopping() { return api_context() != nullptr && Engine::the().stopping(); }

void trace_text(const char* text, JSValueConst value) {
  Zv_JsAPI_TraceError(kzv_js_trace_uncaught, text, value);
}

// A notice formatted into 127 bytes, cut where a character ends.
[[gnu::format(printf, 2, 3)]] void notice(int32_t level, const char* format, ...) {
  char text[notice_bytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf cuts at a byte, so a full buffer may end in half a character; the text is ended
  // before it.
  text[utf8_prefix_length(text, sizeof text - 1)] = '\0';
  Zv_JsAPI_ConsoleLine(level, text);
}

}  // namespace

}  // namespace zv::js

void Zv_JsAPI_ConsoleLine(int32_t level, const char* text) {
  zv::js::console_line_here(zv::js::api_context(), level, text);
}

void Zv_JsAPI_Trace(int32_t kind, const char* text, uint32_t count, ZvJsFrameGetter getter,
                    void* data) {
  JSContext* context = zv::js::api_context();
  std::vector<zv::js::ErrorFrame> frames;
  bool answered = getter != nullptr && context != nullptr;
  // All or nothing: one unanswered frame ends the loop and the frames gathered so far are dropped,
  // so no trace goes out with its outer part missing.
  for (uint32_t i = 0; answered && i < count; ++i) {
    JSValue name = JS_UNDEFINED;
    zv::js::ErrorFrame frame;
    answered = getter(i, &name, &frame.line, &frame.column, data);
    // Owned before the answer is looked at, so a name set by a getter that then returns false is
    // released too.
    zv::js::JsValue owned(context, name);
    if (answered) {
      frame.file = zv::js::text_of(context, owned.get());
      frames.push_back(std::move(frame));
    }
  }
  if (!answered) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_error, text != nullptr ? text : "");
    return;
  }
  const zv::js::ConsoleBacktrace backtrace(frames);
  Zv_Bramoport_Console_Trace(kind, backtrace.get(), true, text);
}

void Zv_JsAPI_TraceHere(int32_t kind, const char* text) {
  Zv_JsAPI_Trace(kind, text, jerry_get_frame_count(), zv::js::running_frame, nullptr);
}

void Zv_JsAPI_TraceError(int32_t kind, const char* text, JSValueConst error) {
  JSContext* context = zv::js::api_context();
  const std::vector<zv::js::ErrorFrame> frames = zv::js::error_frames(context, error);
  if (frames.empty()) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_error, text != nullptr ? text : "");
    return;
  }
  const zv::js::ConsoleBacktrace backtrace(frames);
  Zv_Bramoport_Console_Trace(kind, backtrace.get(), true, text);
}

void Zv_JsAPI_FormatUncaught(JSValueConst value,
                             void (*output)(const char* text, JSValueConst value)) {
  if (output == nullptr) return;
  const std::string text = zv::js::format_uncaught(zv::js::api_context(), value);
  // The text lives only until output returns; an output that keeps it must copy it.
  output(text.c_str(), value);
}

void Zv_JsAPI_ReportUncaught(JSValueConst value) {
  if (zv::js::stopping()) return;
  Zv_JsAPI_FormatUncaught(value, zv::js::trace_text);
}

void Zv_JsAPI_PrintUncaught(JSValueConst value) {
  if (zv::js::stopping()) return;
  Zv_JsAPI_FormatUncaught(value, zv::js::print_text);
}

void Zv_JsAPI_PrintValue(JSValueConst value) {
  JSContext* context = zv::js::api_context();
  // An Error takes the path of uncaught reports and so is not printed while the app stops; any
  // other value is printed even then.
  if (context != nullptr && JS_IsError(context, value)) {
    Zv_JsAPI_PrintUncaught(value);
    return;
  }
  char text[zv::js::printed_value_bytes];
  (void)Zv_JsAPI_ToStringTruncated(value, text, sizeof text, false);
  jerry_port_log(3, "%s\n", text);
}

void Zv_JsAPI_Deprecated(const char* old_name, const char* new_name, const char* version) {
  // The fixed words take 94 of the 127 bytes, leaving 33 for the old name twice, the new name and
  // the version: two names of 10 bytes and a version of 3 just fit, and anything longer cuts the
  // end of the sentence.
  zv::js::notice(kzv_js_console_warn,
                 "%s is deprecated and has been replaced with %s in Velqor OS %s. %s may be "
                 "removed in a future release.",
                 old_name, new_name, version, old_name);
}

void Zv_JsAPI_NoPermission(const char* api_name) {
  zv::js::notice(kzv_js_console_error, "No permission to access the %s API", api_name);
}
