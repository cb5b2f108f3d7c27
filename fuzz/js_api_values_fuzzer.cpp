// Arbitrary text as scripts hand it to the API: the colour parser on the raw bytes, and the
// argument converter's text types (buffers, copies, enumerations, colours, keywords, the
// string type) on a string value of them, alone, in setter mode and among other arguments.
// One engine with the API installed serves every input. Nothing may abort or make a
// sanitizer report, and no input may leave anything behind in the engine.

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "base/vos/msg_queue.h"
#include "js_app_stack.h"
#include "host/support/device_support.h"
#include "js/api/api_args.h"
#include "js/api/color.h"
#include "js/port/bramoport.h"
#include "js/startup/js_context.h"
#include "plix/glue/ui_glue.h"

namespace {

using namespace zv;

using Stack = fuzz::JsAppStack;

Stack* stack = nullptr;

constexpr ZvJsArgEnum modes[] = {{"walk", 1}, {"run", 2}, {"", 3}, {nullptr, 9}};

void convert(JSContext* context, JSValueConst value) {
  char buffer[17];
  char* text = nullptr;
  uint8_t byte = 0;
  uint32_t color = 0;
  JSValue borrowed = JS_UNDEFINED;
  uint32_t number = 0;
  const ZvJsArgSpec specs[] = {
      {buffer, kzv_js_arg_text_buffer, 0, sizeof buffer - 1, nullptr},
      {&text, kzv_js_arg_text, 0, 0, nullptr},
      {&byte, kzv_js_arg_enum, 0, 0, modes},
      {&color, kzv_js_arg_color, 0, 0, nullptr},
      {&byte, kzv_js_arg_display, 0, 0, nullptr},
      {&byte, kzv_js_arg_font_weight, 0, 0, nullptr},
      {&byte, kzv_js_arg_decoration, 0, 0, nullptr},
      {&byte, kzv_js_arg_visibility, 0, 0, nullptr},
      {&borrowed, kzv_js_arg_string, 0, 0, nullptr},
  };
  const auto settle = [&](JSValue result) {
    if (JS_IsException(result)) JS_FreeValue(context, JS_GetException(context));
    if (text != nullptr) Zv_Bramoport_Free(text);
    text = nullptr;
  };
  for (const ZvJsArgSpec& spec : specs) {
    JSValueConst args[] = {value};
    settle(Zv_JsAPI_ConvertArgs(1, args, &spec, 1, false));
    settle(Zv_JsAPI_ConvertArgs(1, args, &spec, 1, true));
    // Second of two: the messages that name the argument's index.
    const ZvJsArgSpec pair[] = {{&number, kzv_js_arg_uint32, 0, 0, nullptr}, spec};
    JSValueConst two[] = {JS_NewInt32(context, 7), value};
    settle(Zv_JsAPI_ConvertArgs(2, two, pair, 2, false));
  }
  // A text where a number is expected: the setter's message quotes it.
  const ZvJsArgSpec wants_number{&number, kzv_js_arg_uint8, 0, 0, nullptr};
  JSValueConst args[] = {value};
  settle(Zv_JsAPI_ConvertArgs(1, args, &wants_number, 1, true));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stack = fuzz::make_in_scratch_folder("js_api");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t color = 0;
  (void)Zv_JsAPI_Color_Parse(text.c_str(), &color);
  char back[16];
  (void)zv::js::color_text(color, back);

  JSContext* context = stack->js.engine().context();
  JSValue value = JS_NewStringLen(context, text.data(), text.size());
  if (JS_IsException(value)) {
    JS_FreeValue(context, JS_GetException(context));
    return 0;
  }
  if (Zv_JsAPI_Color_FromJs(value, &color)) JS_FreeValue(context, Zv_JsAPI_Color_ToText(color));
  convert(context, value);
  JS_FreeValue(context, value);
  return 0;
}
