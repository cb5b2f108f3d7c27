#pragma once
// Console lines and traces that carry the script's position, the report of uncaught errors,
// and the API's standard notices (deprecation, a missing permission). App thread only.

#include <cstdint>

#include "quickjs.h"

// Console levels.
enum ZvJsConsoleLevel : int32_t {
  kzv_js_console_log = 1,
  kzv_js_console_info = 2,
  kzv_js_console_warn = 3,
  kzv_js_console_error = 4,
};

// Trace kinds.
enum ZvJsTraceKind : int32_t {
  kzv_js_trace_console = 0,
  kzv_js_trace_uncaught = 2,
};

// One line at the innermost script frame's position ("(null)" at 0:0 without one).
void Zv_JsAPI_ConsoleLine(int32_t level, const char* text);
// A frame's file name (a new string value), line and column (1-based); false when the frame
// cannot be answered.
typedef bool (*ZvJsFrameGetter)(uint32_t index, JSValue* out_name, uint32_t* out_line,
                                uint32_t* out_column, void* data);
// A trace of `count` frames (0 innermost) from the getter; when a frame is not answered (or
// the trace cannot be built) the text as a line of level 4 instead.
void Zv_JsAPI_Trace(int32_t kind, const char* text, uint32_t count, ZvJsFrameGetter getter,
                    void* data);
// The trace of the running script's frames.
void Zv_JsAPI_TraceHere(int32_t kind, const char* text);
// The trace of the frames an error recorded when it was made; without any, a line of level 4.
void Zv_JsAPI_TraceError(int32_t kind, const char* text, JSValueConst error);
// The report text (at most 127 bytes): "Unhandled <name>: <message>" for an object ("Unhandled
// exception" without a name, no ": ..." without a message), "Unhandled exception: <value>"
// for anything else; handed to `output` with the value.
void Zv_JsAPI_FormatUncaught(JSValueConst value, void (*output)(const char* text,
                                                               JSValueConst value));
// The report on the console: the text and the error's frames (the bridge gets a trace).
void Zv_JsAPI_ReportUncaught(JSValueConst value);
// The report text in the engine's log ("%s\n").
void Zv_JsAPI_PrintUncaught(JSValueConst value);
// An error as Zv_JsAPI_PrintUncaught; any other value as its text (at most 256 bytes).
void Zv_JsAPI_PrintValue(JSValueConst value);
// A warning: "<old> is deprecated and has been replaced with <new> in Velqor OS <version>.
// <old> may be removed in a future release." (at most 127 bytes).
void Zv_JsAPI_Deprecated(const char* old_name, const char* new_name, const char* version);
// An error line "No permission to access the <api> API"; raises nothing.
void Zv_JsAPI_NoPermission(const char* api_name);
