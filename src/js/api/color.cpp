/*
 * Turns colour text and engine numbers into 0xAARRGGBB and writes such a value back as hex text.
 * Text goes through parse_color, which tries the CSS table, then the device table, then the hex
 * reader, and stops at the first that accepts it. Numbers skip that path and are range-checked and
 * converted directly. The device table is the only state set up at run time: it is filled from the
 * widget library on first use and then only read. The global functions wrap the namespace ones
 * with null checks and the handling of engine values.
 */
#include "js/api/color.h"

#include <array>
#include <cmath>
#include <cstring>

#include "js/api/api_util.h"
#include "plix/model/keyword_tables.h"

namespace zv::js {

namespace {

// The CSS names: the basic names, the extended names in alphabetical order, then
// rebeccapurple and the three keywords. The first match wins.
constexpr std::array<NamedColor, 151> css_table = {{
    {"black", 0xFF000000},
    {"silver", 0xFFC0C0C0},
    {"gray", 0xFF808080},
    {"white", 0xFFFFFFFF},
    {"maroon", 0xFF800000},
    {"red", 0xFFFF0000},
    {"purple", 0xFF800080},
    {"fuchsia", 0xFFFF00FF},
    {"green", 0xFF008000},
    {"lime", 0xFF00FF00},
    {"olive", 0xFF808000},
    {"yellow", 0xFFFFFF00},
    {"navy", 0xFF000080},
    {"blue", 0xFF0000FF},
    {"teal", 0xFF008080},
    {"aqua", 0xFF00FFFF},
    {"orange", 0xFFFFA500},
    {"aliceblue", 0xFFF0F8FF},
    {"antiquewhite", 0xFFFAEBD7},
    {"aquamarine", 0xFF7FFFD4},
    {"azure", 0xFFF0FFFF},
    {"beige", 0xFFF5F5DC},
    {"bisque", 0xFFFFE4C4},
    {"blanchedalmond", 0xFFFFEBCD},
    {"blueviolet", 0xFF8A2BE2},
    {"brown", 0xFFA52A2A},
    {"burlywood", 0xFFDEB887},
    {"cadetblue", 0xFF5F9EA0},
    {"chartreuse", 0xFF7FFF00},
    {"chocolate", 0xFFD2691E},
    {"coral", 0xFFFF7F50},
    {"cornflowerblue", 0xFF6495ED},
    {"cornsilk", 0xFFFFF8DC},
    {"crimson", 0xFFDC143C},
    {"cyan", 0xFF00FFFF},
    {"darkblue", 0xFF00008B},
    {"darkcyan", 0xFF008B8B},
    {"darkgoldenrod", 0xFFB8860B},
    {"darkgray", 0xFFA9A9A9},
    {"darkgreen", 0xFF006400},
    {"darkgrey", 0xFFA9A9A9},
    {"darkkhaki", 0xFFBDB76B},
    {"darkmagenta", 0xFF8B008B},
    {"darkolivegreen", 0xFF556B2F},
    {"darkorange", 0xFFFF8C00},
    {"darkorchid", 0xFF9932CC},
    {"darkred", 0xFF8B0000},
    {"darksalmon", 0xFFE9967A},
    {"darkseagreen", 0xFF8FBC8F},
    {"darkslateblue", 0xFF483D8B},
    {"darkslategray", 0xFF2F4F4F},
    {"darkslategrey", 0xFF2F4F4F},
    {"darkturquoise", 0xFF00CED1},
    {"darkviolet", 0xFF9400D3},
    {"deeppink", 0xFFFF1493},
    {"deepskyblue", 0xFF00BFFF},
    {"dimgray", 0xFF696969},
    {"dimgrey", 0xFF696969},
    {"dodgerblue", 0xFF1E90FF},
    {"firebrick", 0xFFB22222},
    {"floralwhite", 0xFFFFFAF0},
    {"forestgreen", 0xFF228B22},
    {"gainsboro", 0xFFDCDCDC},
    {"ghostwhite", 0xFFF8F8FF},
    {"gold", 0xFFFFD700},
    {"goldenrod", 0xFFDAA520},
    {"greenyellow", 0xFFADFF2F},
    {"grey", 0xFF808080},
    {"honeydew", 0xFFF0FFF0},
    {"hotpink", 0xFFFF69B4},
    {"indianred", 0xFFCD5C5C},
    {"indigo", 0xFF4B0082},
    {"ivory", 0xFFFFFFF0},
    {"khaki", 0xFFF0E68C},
    {"lavender", 0xFFE6E6FA},
    {"lavenderblush", 0xFFFFF0F5},
    {"lawngreen", 0xFF7CFC00},
    {"lemonchiffon", 0xFFFFFACD},
    {"lightblue", 0xFFADD8E6},
    {"lightcoral", 0xFFF08080},
    {"lightcyan", 0xFFE0FFFF},
    {"lightgoldenrodyellow", 0xFFFAFAD2},
    {"lightgray", 0xFFD3D3D3},
    {"lightgreen", 0xFF90EE90},
    {"lightgrey", 0xFFD3D3D3},
    {"lightpink", 0xFFFFB6C1},
    {"lightsalmon", 0xFFFFA07A},
    {"lightseagreen", 0xFF20B2AA},
    {"lightskyblue", 0xFF87CEFA},
    {"lightslategray", 0xFF778899},
    {"lightslategrey", 0xFF778899},
    {"lightsteelblue", 0xFFB0C4DE},
    {"lightyellow", 0xFFFFFFE0},
    {"limegreen", 0xFF32CD32},
    {"linen", 0xFFFAF0E6},
    {"magenta", 0xFFFF00FF},
    {"mediumaquamarine", 0xFF66CDAA},
    {"mediumblue", 0xFF0000CD},
    {"mediumorchid", 0xFFBA55D3},
    {"mediumpurple", 0xFF9370DB},
    {"mediumseagreen", 0xFF3CB371},
    {"mediumslateblue", 0xFF7B68EE},
    {"mediumspringgreen", 0xFF00FA9A},
    {"mediumturquoise", 0xFF48D1CC},
    {"mediumvioletred", 0xFFC71585},
    {"midnightblue", 0xFF191970},
    {"mintcream", 0xFFF5FFFA},
    {"mistyrose", 0xFFFFE4E1},
    {"moccasin", 0xFFFFE4B5},
    {"navajowhite", 0xFFFFDEAD},
    {"oldlace", 0xFFFDF5E6},
    {"olivedrab", 0xFF6B8E23},
    {"orangered", 0xFFFF4500},
    {"orchid", 0xFFDA70D6},
    {"palegoldenrod", 0xFFEEE8AA},
    {"palegreen", 0xFF98FB98},
    {"paleturquoise", 0xFFAFEEEE},
    {"palevioletred", 0xFFDB7093},
    {"papayawhip", 0xFFFFEFD5},
    {"peachpuff", 0xFFFFDAB9},
    {"peru", 0xFFCD853F},
    {"pink", 0xFFFFC0CB},
    {"plum", 0xFFDDA0DD},
    {"powderblue", 0xFFB0E0E6},
    {"rosybrown", 0xFFBC8F8F},
    {"royalblue", 0xFF4169E1},
    {"saddlebrown", 0xFF8B4513},
    {"salmon", 0xFFFA8072},
    {"sandybrown", 0xFFF4A460},
    {"seagreen", 0xFF2E8B57},
    {"seashell", 0xFFFFF5EE},
    {"sienna", 0xFFA0522D},
    {"skyblue", 0xFF87CEEB},
    {"slateblue", 0xFF6A5ACD},
    {"slategray", 0xFF708090},
    {"slategrey", 0xFF708090},
    {"snow", 0xFFFFFAFA},
    {"springgreen", 0xFF00FF7F},
    {"steelblue", 0xFF4682B4},
    {"tan", 0xFFD2B48C},
    {"thistle", 0xFFD8BFD8},
    {"tomato", 0xFFFF6347},
    {"turquoise", 0xFF40E0D0},
    {"violet", 0xFFEE82EE},
    {"wheat", 0xFFF5DEB3},
    {"whitesmoke", 0xFFF5F5F5},
    {"yellowgreen", 0xFF9ACD32},
    {"rebeccapurple", 0xFF663399},
    {"transparent", 0x00000000},
    {"clear", 0x00000000},
    {"inherit", kzv_js_color_inherit},
}};

// The device names are the widget library's theme colours (0xBBGGRR there), opaque.
constexpr size_t device_count = 47;

// Green and alpha stay in place while the lowest byte and the byte at bits 16 to 23 trade places,
// so 0x00563412 becomes 0x00123456. Applying it twice gives the input back, so it converts in
// either direction.
constexpr uint32_t swap_red_blue(uint32_t color) {
  return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// Only the first `count` rows are filled; the rest stay empty, so readers must stop at `count` and
// not at the array's size.
struct DeviceTable {
  std::array<NamedColor, device_count> rows{};
  size_t count = 0;
};

// Built once from the library's table, which is fixed: the same names and values.
const DeviceTable& device_table() {
  // A function-local static is initialised on the first call, and the language makes callers that
  // arrive at the same time wait until it is complete.
  static const DeviceTable table = [] {
    DeviceTable built;
    const plix::NamedTable theme = plix::theme_color_table();
    // Both limits matter: the library's count keeps the reads inside its table, and device_count
    // keeps the writes inside `rows` should the library list more than 47 colours.
    for (uint32_t i = 0; i < theme.count && built.count < device_count; ++i) {
      // The top byte is cleared so that only the three colour bytes reach the swap; alpha is then
      // set to 0xFF whatever the library's value held there.
      const uint32_t bgr = static_cast<uint32_t>(theme.rows[i].value) & 0xFFFFFFu;
      built.rows[built.count++] = NamedColor{theme.rows[i].name, 0xFF000000u | swap_red_blue(bgr)};
    }
    return built;
  }();
  return table;
}

// Returns -1 for anything but a hex digit, which parse_hex takes as a reason to refuse the whole
// text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs a leading '#' and exactly 3, 4, 6 or 8 hex digits after it. Every refusal returns before
// out_color is assigned, so the caller's value survives a failed parse.
bool parse_hex(std::string_view text, uint32_t& out_color) {
  if (text.empty() || text.front() != '#') return false;
  const std::string_view digits = text.substr(1);
  size_t width = 0;  // digits a component
  size_t components = 0;
  switch (digits.size()) {
    case 3:
      width = 1;
      components = 3;
      break;
    case 4:
      width = 1;
      components = 4;
      break;
    case 6:
      width = 2;
      components = 3;
      break;
    case 8:
      width = 2;
      components = 4;
      break;
    default:
      return false;
  }
  // Order is red, green, blue, alpha. Alpha starts at 0xFF, so the forms without an alpha
  // component come out opaque.
  uint32_t parts[4] = {0, 0, 0, 0xFF};
  for (size_t c = 0; c < components; ++c) {
    uint32_t value = 0;
    for (size_t d = 0; d < width; ++d) {
      const int digit = hex_digit(digits[c * width + d]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    // A single digit stands for the same digit twice, and multiplying by 17 does that: 8 becomes
    // 136, which is 0x88. Thus "#f80" gives FF, 88, 00 and the result 0xFFFF8800, the same as
    // "#ff8800".
    parts[c] = width == 1 ? value * 17 : value;
  }
  // Drops the red, green and blue of a fully transparent colour, so "#ff880000" yields 0, the
  // value the table holds for "transparent".
  if (components == 4 && parts[3] == 0) {
    out_color = 0;
    return true;
  }
  out_color = (parts[3] << 24) | (parts[0] << 16) | (parts[1] << 8) | parts[2];
  return true;
}

// Strings longer than this are refused without being copied.
constexpr size_t color_text_bytes = 50;

}  // namespace

std::span<const NamedColor> css_colors() { return css_table; }

// The span covers only the filled rows. It points into the static table, so it stays valid after
// the call.
std::span<const NamedColor> device_colors() {
  const DeviceTable& table = device_table();
  return std::span<const NamedColor>(table.rows.data(), table.count);
}

// Names are compared byte for byte in table order, so a device name spelled like a CSS name is
// never reached and the CSS colour is returned. "Red" does not match "red", while hex digits may
// be in either case.
bool parse_color(std::string_view text, uint32_t& out_color) {
  for (const NamedColor& row : css_table) {
    if (row.name == text) {
      out_color = row.color;
      return true;
    }
  }
  for (const NamedColor& row : device_colors()) {
    if (row.name == text) {
      out_color = row.color;
      return true;
    }
  }
  return parse_hex(text, out_color);
}

size_t color_text(uint32_t color, char* out) {
  constexpr char digits[] = "0123456789ABCDEF";
  // The bytes are laid out in the order they are printed, with alpha last although it is the top
  // byte of the value. 0x88FF8800 is therefore written as "#FF880088", and 0xFFFF8800 as "#FF8800"
  // because an opaque alpha is left out.
  const uint8_t bytes[4] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 24)};
  const size_t count = bytes[3] == 0xFF ? 3 : 4;
  size_t length = 0;
  out[length++] = '#';
  for (size_t i = 0; i < count; ++i) {
    out[length++] = digits[bytes[i] >> 4];
    out[length++] = digits[bytes[i] & 0xF];
  }
  // The longest text is '#', eight digits and this terminator, which makes the 10 bytes `out` must
  // hold. The returned length leaves the terminator out.
  out[length] = '\0';
  return length;
}

}  // namespace zv::js

bool Zv_JsAPI_Color_Parse(const char* text, uint32_t* out_color) {
  // The null check must come first, because building a string_view from a null pointer is
  // undefined. The text must end in a zero byte, since its length is found that way.
  if (text == nullptr || out_color == nullptr) return false;
  return zv::js::parse_color(text, *out_color);
}

bool Zv_JsAPI_Color_FromJs(JSValueConst value, uint32_t* out_color) {
  if (out_color == nullptr) return false;
  JSContext* context = zv::js::api_context();
  if (JS_IsNumber(value)) {
    double number = 0;
    if (JS_ToFloat64(context, &number, value) < 0 || !std::isfinite(number)) return false;
    // Rounding comes before the range check, so 4294967295.4 is accepted and 4294967295.5 is
    // refused. The check in turn must precede the casts, because converting an out-of-range double
    // to an integer is undefined. Negative numbers pass through int32_t to keep their bit pattern:
    // -1 becomes 0xFFFFFFFF.
    const double rounded = std::round(number);  // halves away from zero
    // 0xAARRGGBB as written, also when it reads as a negative 32-bit number.
    if (rounded < -2147483648.0 || rounded > 4294967295.0) return false;
    *out_color = rounded < 0 ? static_cast<uint32_t>(static_cast<int32_t>(rounded))
                             : static_cast<uint32_t>(rounded);
    return true;
  }
  if (JS_IsString(value)) {
    char text[zv::js::color_text_bytes];
    size_t length = 0;
    const char* chars = JS_ToCStringLen(context, &length, value);
    if (chars == nullptr) return false;
    // The strict comparison leaves room for the terminator, which the copy of length + 1 bytes
    // includes: 49 bytes of text fill the 50-byte buffer exactly. Length is counted in the
    // engine's UTF-8 bytes, not in characters.
    const bool fits = length < sizeof text;
    if (fits) std::memcpy(text, chars, length + 1);
    // The engine's string is released on the long and the short path alike; parsing then reads
    // only the local copy.
    JS_FreeCString(context, chars);
    // A text too long for any colour is refused as the empty text is.
    return zv::js::parse_color(fits ? std::string_view(text, length) : std::string_view(),
                               *out_color);
  }
  return false;
}

// The engine copies the characters, so the local buffer may go out of scope. The caller owns the
// returned value and must free it or hand it on.
JSValue Zv_JsAPI_Color_ToText(uint32_t color) {
  char text[10];
  const size_t length = zv::js::color_text(color, text);
  return JS_NewStringLen(zv::js::api_context(), text, length);
}
