// `toLocaleString` of every number: the user's locale (grouping, decimal separator, glyph
// style) instead of the engine's own, and distances with the option style "distance".

#include <cmath>
#include <cstdint>

#include "js/api/api_args.h"
#include "js/api/api_steps.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport_locale.h"

namespace zv::js {
namespace {

constexpr uint8_t style_distance = 1;
constexpr ZvJsArgEnum styles[] = {{"distance", style_distance}, {nullptr, 0}};
constexpr ZvJsArgEnum glyphs[] = {
    {"monospace", 1}, {"monospace-skip-leading-1", 2}, {nullptr, 0}};
constexpr uint32_t number_format_text_size = 32;

// An option of the object as an enumeration; 0 when absent or not listed.
uint8_t option(JSContext* context, JSValueConst options, uint16_t id, const ZvJsArgEnum* table) {
  JsValue value(context, Zv_JsAPI_GetProp(options, id));
  uint8_t result = 0;
  const ZvJsArgSpec spec{&result, kzv_js_arg_enum, 0, 0, table};
  JSValueConst argv[] = {value.get()};
  JsValue error(context, Zv_JsAPI_ConvertArgs(1, argv, &spec, 1, false));
  return error.is_exception() ? 0 : result;
}

JSValue to_locale_string(JSContext* context, JSValueConst this_value, int argc,
                         JSValueConst* argv) {
  double number = 0;
  if (JS_ToFloat64(context, &number, this_value) != 0) return JS_EXCEPTION;
  uint8_t style = 0;
  uint8_t glyph_style = 0;
  if (argc > 1 && JS_IsObject(argv[1])) {
    style = option(context, argv[1], magic("style"), styles);
    glyph_style = option(context, argv[1], magic("glyphs"), glyphs);
  }
  char text[number_format_text_size] = {};
  if (style == style_distance) {
    // Millimetres: rounded half away from zero, and kept within what the formatter takes.
    const double rounded = std::round(number);
    const uint32_t millimetres =
        !(rounded > 0) ? 0u : rounded >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rounded);
    (void)Zv_Bramoport_Locale_FormatDistance(text, number_format_text_size, millimetres,
                                             glyph_style);
  } else {
    (void)Zv_Bramoport_Locale_FormatNumber(text, number_format_text_size, number, glyph_style);
  }
  return JS_NewString(context, text);
}

}  // namespace
}  // namespace zv::js

void Zv_JsAPI_NumberFormat_Init() {
  using namespace zv::js;
  JSContext* context = api_context();
  if (context == nullptr) return;
  JsValue number(context, Zv_JsAPI_GetProp(JS_UNDEFINED, magic("Number")));
  JsValue prototype(context, Zv_JsAPI_GetProp(number.get(), magic("prototype")));
  if (!JS_IsObject(prototype.get())) return;
  // Replaces the engine's own method.
  JsValue method(context, JS_NewCFunction(context, &to_locale_string, "toLocaleString", 0));
  Zv_JsAPI_SetProp(prototype.get(), magic("toLocaleString"), method.get());
}
