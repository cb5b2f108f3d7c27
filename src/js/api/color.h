#pragma once
// Colours as apps give them: a CSS or device colour name, a hex form ("#f80", "#f808",
// "#ff8800", "#ff880080") or a number, turned into 0xAARRGGBB and back into text. Pure
// functions (the value forms read an engine value on the app's thread).

#include <cstdint>
#include <span>
#include <string_view>

#include "quickjs.h"

inline constexpr uint32_t kzv_js_color_inherit = 0xC0000000;

// Named colours (exact, case-sensitive), then the hex forms; the out colour is written only
// on success. A form with alpha whose alpha is 0 is the colour 0.
bool Zv_JsAPI_Color_Parse(const char* text, uint32_t* out_color);
// A number rounded half away from zero and taken as 0xAARRGGBB: from -2^31 up to 2^32 - 1
// (numbers of 2^31 or more as unsigned 32 bits); other numbers are refused. A string of at
// most 49 bytes parsed (a longer one is refused); any other value is refused.
bool Zv_JsAPI_Color_FromJs(JSValueConst value, uint32_t* out_color);
// "#RRGGBB" when alpha is 0xFF, else "#RRGGBBAA" (upper case), as a new string value.
JSValue Zv_JsAPI_Color_ToText(uint32_t color);

namespace zv::js {

// The parse of a text (Zv_JsAPI_Color_Parse), for C++ callers.
bool parse_color(std::string_view text, uint32_t& out_color);
// The text form into `out` (at least 10 bytes); its length.
size_t color_text(uint32_t color, char* out);

// The name tables, in lookup order: 151 CSS names, then 47 device names.
struct NamedColor {
  std::string_view name;
  uint32_t color;  // 0xAARRGGBB
};
std::span<const NamedColor> css_colors();
std::span<const NamedColor> device_colors();

}  // namespace zv::js
