/*
 * Builds the global console object from a table of magic ids and native functions. The four level
 * methods differ only in the level they hand to one shared writer, while trace goes straight to
 * the frame dump. The object is published once its methods have been defined.
 */
#include "js/globals/console.h"

#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

constexpr size_t line_text_bytes = 250;

// Arguments are not joined: two arguments give two lines, and a call without arguments writes
// none. The one stack buffer per argument bounds the text, so a huge string costs no allocation
// here.
JSValue write_lines(JSContext*, int argc, JSValueConst* argv, int32_t level) {
  for (int i = 0; i < argc; ++i) {
    char text[line_text_bytes];
    (void)Zv_JsAPI_ToStringTruncated(argv[i], text, sizeof text, true);
    Zv_JsAPI_ConsoleLine(level, text);
  }
  return JS_UNDEFINED;
}

JSValue console_log(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return write_lines(context, argc, argv, kzv_js_console_log);
}
JSValue console_info(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return write_lines(context, argc, argv, kzv_js_console_info);
}
JSValue console_warn(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return write_lines(context, argc, argv, kzv_js_console_warn);
}
JSValue console_error(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return write_lines(context, argc, argv, kzv_js_console_error);
}
JSValue console_trace(JSContext*, JSValueConst, int, JSValueConst*) {
  Zv_JsAPI_TraceHere(kzv_js_trace_console, nullptr);
  return JS_UNDEFINED;
}

struct Method {
  uint16_t id;
  JSCFunction* function;
};

// A further console method needs a row here and a magic id for its name; the init loop picks it
// up.
constexpr Method methods[] = {
    {magic("log"), console_log},     {magic("info"), console_info},   {magic("warn"), console_warn},
    {magic("error"), console_error}, {magic("trace"), console_trace},
};

}  // namespace

}  // namespace zv::js

void Zv_JsAPI_Console_Init() {
  JSContext* context = zv::js::api_context();
  if (context == nullptr) return;
  zv::js::JsValue existing(context, Zv_JsAPI_GetProp(JS_UNDEFINED, zv::js::magic("console")));
  // Checked before anything is built, so a console that is already there is left untouched.
  if (!ZV_PORT_ASSERT(JS_IsUndefined(existing.get()))) return;
  zv::js::JsValue console(context, JS_NewObject(context));
  if (!ZV_PORT_ASSERT(JS_IsObject(console.get()))) return;
  for (const zv::js::Method& method : zv::js::methods) {
    (void)Zv_JsAPI_DefineFunction(console.get(), method.id, method.function);
  }
  Zv_JsAPI_SetProp(JS_UNDEFINED, zv::js::magic("console"), console.get());
}
