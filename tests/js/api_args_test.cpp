// The argument converter as a table of (type, value) to what it stores or the TypeError it
// answers, its message forms, and the colour parser against the published CSS colour values.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "support/js/api_fixture.h"
#include "js/api/api_args.h"
#include "js/api/color.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// The name table handed to the converter by convert(). The entry with a null name ends the list,
// and its value is the answer when no name matches: 'monospace' stores 2, while 'other' and the
// number 5 both store 9.
constexpr ZvJsArgEnum glyph_styles[] = {{"distance", 1}, {"monospace", 2}, {nullptr, 9}};

// Reduces a conversion to one string, so that results of different types can be compared in one
// table. A test enters the app through m_app.run() or lines_of(); convert() then evaluates an
// expression, runs the converter on the value and renders either the stored bytes or the error
// that pending_message() takes from the engine. SetUp has to start the engine first, since both
// helpers use its context.
class ApiConverter : public ApiTest {
 protected:
  void SetUp() override { start_engine(); }

  // One conversion of a script value with a single argument description: what was stored, as text,
  // or "!" and the TypeError's message. The destination starts as 99.
  std::string convert(uint32_t type, const char* expression, bool setter_mode = false,
                      uint32_t extra = 4) {
    JSContext* context = engine().context();
    // The expression is script source, so "'5'" gives a string and "5" a number. The holder stays
    // in scope until convert() returns, so the argument and a stored script value can be read
    // throughout.
    js::JsValue value = engine().eval(expression, "app/values.js");
    // All destinations share one address, so a single &out suits whichever type is asked for. The
    // switch below must read the member whose width matches what that type stores.
    union {
      uint8_t u8;
      uint16_t u16;
      uint32_t u32;
      uint64_t u64;
      int8_t i8;
      int16_t i16;
      int32_t i32;
      int64_t i64;
      double f64;
      char text[64];
      char* owned;
      JSValue js;
    } out{};
    // Clearing the whole union before setting the first byte keeps the wider members predictable.
    // The 99 then shows whether the converter wrote at all: display 'block' still reads 99, while
    // optional_int16 '7' reads 0 and so was written.
    std::memset(&out, 0, sizeof out);
    out.u8 = 99;
    // The fields are destination, type, optional flag, extra and name table. For a text buffer,
    // extra is the longest text that fits: with 4, 'abcd' is stored whole and 'abcde' leaves an
    // empty text rather than a cut one.
    const ZvJsArgSpec spec{&out, type, 0, extra, glyph_styles};
    JSValueConst args[] = {value.get()};
    const JSValue result = Zv_JsAPI_ConvertArgs(1, args, &spec, 1, setter_mode);
    // The "!" keeps an error apart from a stored text with the same words. Taking the message also
    // clears the pending exception, so the next row starts without it.
    if (JS_IsException(result)) return "!" + pending_message();
    char text[64];
    // The cases are grouped by the width of what is stored, not by meaning: keyword types such as
    // display and font weight fill one byte, and a fraction fills a signed 16-bit number in which
    // 256 stands for 1.
    switch (type) {
      case kzv_js_arg_uint8:
      case kzv_js_arg_bool:
      case kzv_js_arg_enum:
      case kzv_js_arg_display:
      case kzv_js_arg_font_weight:
      case kzv_js_arg_decoration:
      case kzv_js_arg_visibility:
        return std::to_string(out.u8);
      case kzv_js_arg_uint16:
        return std::to_string(out.u16);
      case kzv_js_arg_uint32:
      case kzv_js_arg_count_32:
        return std::to_string(out.u32);
      case kzv_js_arg_color:
        // Shown as eight hex digits so that the byte order can be read off: 'red' is stored as
        // 0xFF0000FF, with alpha on top and red in the lowest byte.
        std::snprintf(text, sizeof text, "0x%08" PRIX32, out.u32);
        return text;
      case kzv_js_arg_uint64:
        return std::to_string(out.u64);
      case kzv_js_arg_int8:
        return std::to_string(out.i8);
      case kzv_js_arg_int16:
      case kzv_js_arg_fraction:
      case kzv_js_arg_optional_int16:
        return std::to_string(out.i16);
      case kzv_js_arg_int32:
        return std::to_string(out.i32);
      case kzv_js_arg_int64:
        return std::to_string(out.i64);
      case kzv_js_arg_double:
        std::snprintf(text, sizeof text, "%g", out.f64);
        return text;
      case kzv_js_arg_text_buffer:
        return out.text;
      case kzv_js_arg_text: {
        // This type hands over an allocated text that the caller must release with
        // Zv_Bramoport_Free, so it is copied before the release. A null pointer is shown as
        // "(none)".
        std::string copy = out.owned != nullptr ? out.owned : "(none)";
        Zv_Bramoport_Free(out.owned);
        return copy;
      }
      default: {
        // The remaining types store a script value, which is shown through the engine's own
        // conversion. The "value " prefix tells a stored undefined from the text type, which
        // stores the characters "undefined".
        const char* shown = JS_ToCString(context, out.js);
        std::string copy = shown != nullptr ? shown : "";
        JS_FreeCString(context, shown);
        return "value " + copy;
      }
    }
  }

  std::string pending_message() {
    JSContext* context = engine().context();
    // JS_GetException moves the error out of the context and gives its reference to the caller, so
    // the holder owns it. A second call without a new failure would not find this error again.
    js::JsValue error(context, JS_GetException(context));
    js::JsValue message(context, JS_GetPropertyStr(context, error.get(), "message"));
    const char* text = JS_ToCString(context, message.get());
    // Copied because the engine's text must be given back before returning. A message that can't
    // be converted comes out as an empty string.
    std::string copy = text != nullptr ? text : "";
    JS_FreeCString(context, text);
    return copy;
  }
};

// One row of the conversion table: the type to ask for, the script source of the value, and the
// exact string that convert() must return for them.
struct ConvertCase {
  uint32_t type;
  const char* value;
  const char* stored;  // or "!" and the error's message
};

// The range message as convert() returns it, with its "!". The words "Invalid argument" belong to
// a call with one argument and one specification; with two, the message gives the index instead.
constexpr const char* bounds = "!Invalid argument: Value out of bounds for native type";

// Runs the table through convert() with one argument and setter mode off. Number types reject what
// doesn't fit, while fractions and counts are clamped. A keyword that display doesn't know is no
// error and leaves the destination as it was.
TEST_F(ApiConverter, EachTypeStoresItsValueOrAnswersItsError) {
  // Integers round halves away from zero, 0.5 to 1 and -2.5 to -3, but the two limits are tested
  // differently. The lower one applies to the value before rounding, so -0.4 is refused for uint8
  // and -128.4 for int8. The upper one allows for rounding: 255.4 gives 255 and 255.6 is refused.
  // For uint64, 2 ** 64 - 2048 is the largest double below the limit. Fractions are scaled by 256
  // and truncated, so 0.999 gives 255, not 256.
  const ConvertCase rows[] = {
      {kzv_js_arg_uint8, "255.4", "255"},
      {kzv_js_arg_uint8, "255.6", bounds},
      {kzv_js_arg_uint8, "-0.4", bounds},
      {kzv_js_arg_uint8, "0.5", "1"},
      {kzv_js_arg_uint8, "NaN", bounds},
      {kzv_js_arg_uint8, "'5'", "!Argument is not a Number"},
      {kzv_js_arg_uint16, "65535", "65535"},
      {kzv_js_arg_uint16, "65536", bounds},
      {kzv_js_arg_uint32, "4294967295", "4294967295"},
      {kzv_js_arg_uint32, "-1", bounds},
      {kzv_js_arg_uint64, "2 ** 63", "9223372036854775808"},
      {kzv_js_arg_uint64, "2 ** 64 - 2048", "18446744073709549568"},
      {kzv_js_arg_uint64, "2 ** 64", bounds},
      {kzv_js_arg_uint64, "1.5", "2"},
      {kzv_js_arg_int8, "-128.4", bounds},
      {kzv_js_arg_int8, "-127.6", "-128"},
      {kzv_js_arg_int8, "127.4", "127"},
      {kzv_js_arg_int8, "127.6", bounds},
      {kzv_js_arg_int16, "-32768.5", bounds},
      {kzv_js_arg_int16, "-32768", "-32768"},
      {kzv_js_arg_int32, "2147483647", "2147483647"},
      {kzv_js_arg_int32, "-2147483648.5", bounds},
      {kzv_js_arg_int64, "-(2 ** 63)", "-9223372036854775808"},
      {kzv_js_arg_int64, "2 ** 63", bounds},
      {kzv_js_arg_int64, "-2.5", "-3"},
      {kzv_js_arg_double, "Infinity", "inf"},
      {kzv_js_arg_double, "1.25", "1.25"},
      {kzv_js_arg_bool, "0", "0"},
      {kzv_js_arg_bool, "''", "0"},
      {kzv_js_arg_bool, "'a'", "1"},
      {kzv_js_arg_bool, "({})", "1"},
      {kzv_js_arg_text_buffer, "'abcd'", "abcd"},
      {kzv_js_arg_text_buffer, "'abcde'", ""},
      {kzv_js_arg_text_buffer, "12", "12"},
      {kzv_js_arg_text, "12.5", "12.5"},
      {kzv_js_arg_text, "undefined", "undefined"},
      {kzv_js_arg_enum, "'distance'", "1"},
      {kzv_js_arg_enum, "'monospace'", "2"},
      {kzv_js_arg_enum, "'other'", "9"},
      {kzv_js_arg_enum, "5", "9"},
      {kzv_js_arg_color, "'red'", "0xFF0000FF"},
      {kzv_js_arg_color, "'#f808'", "0x880088FF"},
      {kzv_js_arg_color, "4294901760", "0xFF0000FF"},
      {kzv_js_arg_color, "0x12345678", "0x12785634"},
      {kzv_js_arg_color, "'nope'",
       "!Invalid argument: Expecting String ('color name' or '#hex') or Number"},
      {kzv_js_arg_color, "true", "!Argument is not a String ('color name' or '#hex') or Number"},
      {kzv_js_arg_display, "'none'", "224"},
      {kzv_js_arg_display, "'inline'", "2"},
      {kzv_js_arg_display, "'inherit'", "128"},
      {kzv_js_arg_display, "''", "128"},
      {kzv_js_arg_display, "'block'", "99"},
      {kzv_js_arg_display, "5", "99"},
      {kzv_js_arg_font_weight, "'bold'", "77"},
      {kzv_js_arg_font_weight, "'li' + 'ght'", "78"},
      {kzv_js_arg_font_weight, "'regular'", "76"},
      {kzv_js_arg_decoration, "'underline'", "79"},
      {kzv_js_arg_decoration, "'none'", "224"},
      {kzv_js_arg_visibility, "'hidden'", "0"},
      {kzv_js_arg_visibility, "'visible'", "1"},
      {kzv_js_arg_fraction, "0.5", "128"},
      {kzv_js_arg_fraction, "0.999", "255"},
      {kzv_js_arg_fraction, "2", "256"},
      {kzv_js_arg_fraction, "-1", "0"},
      {kzv_js_arg_fraction, "NaN", "0"},
      {kzv_js_arg_fraction, "'1'", "!Argument is not a Number"},
      {kzv_js_arg_optional_int16, "undefined", "-32768"},
      {kzv_js_arg_optional_int16, "2.5", "3"},
      {kzv_js_arg_optional_int16, "'7'", "0"},
      {kzv_js_arg_optional_int16, "1e9", "32767"},
      {kzv_js_arg_count_32, "31.9", "31"},
      {kzv_js_arg_count_32, "33", "32"},
      {kzv_js_arg_count_32, "-1", "0"},
      {kzv_js_arg_any, "[1, 2]", "value 1,2"},
      {kzv_js_arg_function, "(function f() {})", "value function f() {}"},
      {kzv_js_arg_function, "undefined", "value undefined"},
      {kzv_js_arg_function, "5", "!Argument is not a Function"},
      {kzv_js_arg_string, "'s'", "value s"},
      {kzv_js_arg_string, "undefined", "value undefined"},
      {kzv_js_arg_string, "5", "!Argument is not a String"},
  };
  // The whole table runs in one visit to the app, so the rows share one engine and an error left
  // pending by one row could disturb the next.
  ASSERT_TRUE(m_app.run([&] {
    for (const ConvertCase& row : rows) {
      // convert() returns a std::string, so this compares characters, not pointers. The type and
      // value are printed because a failed row doesn't stop the loop and would otherwise be hard
      // to find.
      EXPECT_EQ(convert(row.type, row.value), row.stored)
          << "type " << row.type << " value " << row.value;
    }
  }));
  // Bad script values are answered with a TypeError that a script could catch. None of them may
  // mark the port fatal, unlike a bad specification, which ATypeOutsideTheTableEndsTheApp covers.
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(ApiConverter, ClampingWritesItsWarningAtTheScriptPosition) {
  // lines_of() collects what the console prints while the callback runs. The conversions are
  // called from C++ after the evaluated expression has finished, so the warnings carry the
  // position "(null):0:0".
  const Lines lines = lines_of([&] {
    EXPECT_EQ(convert(kzv_js_arg_fraction, "2"), "256");
    EXPECT_EQ(convert(kzv_js_arg_fraction, "-0.5"), "0");
    EXPECT_EQ(convert(kzv_js_arg_count_32, "40"), "32");
    EXPECT_EQ(convert(kzv_js_arg_fraction, "1"), "256");  // in range: no warning
  });
  // Three lines for four conversions, in call order: 2 is above 1, -0.5 is below 0, and 40 is
  // above 32. Comparing the whole list also proves that the value 1, which gives 256 without
  // clamping, stays silent.
  EXPECT_EQ(lines, (Lines{"(null):0:0> Value too large, clamping",
                          "(null):0:0> Value too small, clamping",
                          "(null):0:0> Value too large, clamping"}));
}

TEST_F(ApiConverter, MessagesNameTheArgumentOrTheValueSet) {
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    // Both start at 7, a value that no call below stores, so a destination that still holds 7 was
    // not written.
    uint8_t first = 7;
    uint8_t second = 7;
    const ZvJsArgSpec two[] = {{&first, kzv_js_arg_uint8, 0, 0, nullptr},
                               {&second, kzv_js_arg_uint8, 0, 0, nullptr}};
    // The third field marks the first specification as optional. With no arguments the call then
    // succeeds, although the second specification is not optional, and the first destination keeps
    // its 7.
    const ZvJsArgSpec optional_first[] = {{&first, kzv_js_arg_uint8, 1, 0, nullptr},
                                          {&second, kzv_js_arg_uint8, 0, 0, nullptr}};
    EXPECT_TRUE(JS_IsException(Zv_JsAPI_ConvertArgs(0, nullptr, two, 2, false)));
    // The message is read after each failure, which also removes it, so the next check sees its
    // own error and not this one.
    EXPECT_EQ(pending_message(), "Not enough arguments");
    EXPECT_TRUE(JS_IsUndefined(Zv_JsAPI_ConvertArgs(0, nullptr, optional_first, 2, false)));
    EXPECT_EQ(first, 7);
    // Numbers and booleans hold no reference in QuickJS, so these arrays can be passed and dropped
    // without freeing their elements.
    JSValue too_big[] = {JS_NewFloat64(context, 255.6), JS_NewInt32(context, 1)};
    EXPECT_TRUE(JS_IsException(Zv_JsAPI_ConvertArgs(2, too_big, two, 2, false)));
    // With two specifications the message gives the zero-based index in place of "Invalid
    // argument".
    EXPECT_EQ(pending_message(), "Argument at index 0 is invalid: Value out of bounds for native type");
    // The first value is good and the second has the wrong type. Arguments are converted from left
    // to right and nothing is rolled back, so a caller must not take its destinations as unchanged
    // after an error.
    JSValue wrong_second[] = {JS_NewInt32(context, 1), JS_TRUE};
    EXPECT_TRUE(JS_IsException(Zv_JsAPI_ConvertArgs(2, wrong_second, two, 2, false)));
    EXPECT_EQ(pending_message(), "Argument at index 1 is not a Number");
    EXPECT_EQ(first, 1);  // written before the second failed
    // Arguments past the specifications are not looked at.
    JSValue three[] = {JS_NewInt32(context, 3), JS_NewInt32(context, 4), JS_TRUE};
    EXPECT_TRUE(JS_IsUndefined(Zv_JsAPI_ConvertArgs(3, three, two, 2, false)));
    EXPECT_EQ(second, 4);
    // A missing argument after the first.
    EXPECT_TRUE(JS_IsException(Zv_JsAPI_ConvertArgs(1, three, two, 2, false)));
    EXPECT_EQ(pending_message(), "Not enough arguments");
  }));
  ASSERT_TRUE(m_app.run([&] {
    // Setter mode quotes the offered value instead of naming an argument. A wrong type continues
    // with ": Unexpected type. Expected a ...", and a right type with a bad value continues with
    // ". Invalid value: ...", as 300 shows.
    EXPECT_EQ(convert(kzv_js_arg_string, "42", true),
              "!Cannot set property to '42': Unexpected type. Expected a String");
    EXPECT_EQ(convert(kzv_js_arg_uint8, "300", true),
              "!Cannot set property to '300'. Invalid value: Value out of bounds for native type");
    // The value is shown in at most 63 bytes, and the message is cut at 99.
    const std::string long_value = "'" + std::string(100, 'v') + "'";
    // The value is cut to 60 characters and "...", 63 bytes in all. The opening words and quote
    // take 24 bytes, so 87 are used and 12 are left for "': Unexpecte". The substr keeps 100
    // characters because convert() adds its "!" before the 99 bytes of the message.
    EXPECT_EQ(convert(kzv_js_arg_uint8, long_value.c_str(), true),
              ("!Cannot set property to '" + std::string(60, 'v') +
               "...': Unexpected type. Expected a Number")
                  .substr(0, 100));
  }));
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(ApiConverter, ATypeOutsideTheTableEndsTheApp) {
  ASSERT_TRUE(m_app.run([&] {
    uint8_t out = 0;
    // The type count itself serves as the type, a value with no entry in the converter's table.
    // This is a mistake in native code, not in the script's data, so more than a TypeError must
    // follow.
    const ZvJsArgSpec bad{&out, kzv_js_arg_type_count, 0, 0, nullptr};
    JSValue args[] = {JS_NewInt32(engine().context(), 1)};
    EXPECT_TRUE(JS_IsException(Zv_JsAPI_ConvertArgs(1, args, &bad, 1, false)));
  }));
  // The call returned an exception like an ordinary failure; the fatal mark is what sets this case
  // apart. It is read after the visit to the app has ended.
  EXPECT_TRUE(m_js.port().fatal());
}

// The named colours of CSS Color Module Level 4 with their published values.
constexpr struct {
  // Spelled in lower case, because the parser refuses "Red". Both spellings of the greys are
  // listed, and aliases such as aqua and cyan have rows of their own, so each name is looked up
  // separately.
  const char* name;
  // A "#" and exactly six digits with no alpha, which is the form that opaque() needs.
  const char* hex;
} published_css[] = {
    {"aliceblue", "#F0F8FF"},
    {"antiquewhite", "#FAEBD7"},
    {"aqua", "#00FFFF"},
    {"aquamarine", "#7FFFD4"},
    {"azure", "#F0FFFF"},
    {"beige", "#F5F5DC"},
    {"bisque", "#FFE4C4"},
    {"black", "#000000"},
    {"blanchedalmond", "#FFEBCD"},
    {"blue", "#0000FF"},
    {"blueviolet", "#8A2BE2"},
    {"brown", "#A52A2A"},
    {"burlywood", "#DEB887"},
    {"cadetblue", "#5F9EA0"},
    {"chartreuse", "#7FFF00"},
    {"chocolate", "#D2691E"},
    {"coral", "#FF7F50"},
    {"cornflowerblue", "#6495ED"},
    {"cornsilk", "#FFF8DC"},
    {"crimson", "#DC143C"},
    {"cyan", "#00FFFF"},
    {"darkblue", "#00008B"},
    {"darkcyan", "#008B8B"},
    {"darkgoldenrod", "#B8860B"},
    {"darkgray", "#A9A9A9"},
    {"darkgreen", "#006400"},
    {"darkgrey", "#A9A9A9"},
    {"darkkhaki", "#BDB76B"},
    {"darkmagenta", "#8B008B"},
    {"darkolivegreen", "#556B2F"},
    {"darkorange", "#FF8C00"},
    {"darkorchid", "#9932CC"},
    {"darkred", "#8B0000"},
    {"darksalmon", "#E9967A"},
    {"darkseagreen", "#8FBC8F"},
    {"darkslateblue", "#483D8B"},
    {"darkslategray", "#2F4F4F"},
    {"darkslategrey", "#2F4F4F"},
    {"darkturquoise", "#00CED1"},
    {"darkviolet", "#9400D3"},
    {"deeppink", "#FF1493"},
    {"deepskyblue", "#00BFFF"},
    {"dimgray", "#696969"},
    {"dimgrey", "#696969"},
    {"dodgerblue", "#1E90FF"},
    {"firebrick", "#B22222"},
    {"floralwhite", "#FFFAF0"},
    {"forestgreen", "#228B22"},
    {"fuchsia", "#FF00FF"},
    {"gainsboro", "#DCDCDC"},
    {"ghostwhite", "#F8F8FF"},
    {"gold", "#FFD700"},
    {"goldenrod", "#DAA520"},
    {"gray", "#808080"},
    {"green", "#008000"},
    {"greenyellow", "#ADFF2F"},
    {"grey", "#808080"},
    {"honeydew", "#F0FFF0"},
    {"hotpink", "#FF69B4"},
    {"indianred", "#CD5C5C"},
    {"indigo", "#4B0082"},
    {"ivory", "#FFFFF0"},
    {"khaki", "#F0E68C"},
    {"lavender", "#E6E6FA"},
    {"lavenderblush", "#FFF0F5"},
    {"lawngreen", "#7CFC00"},
    {"lemonchiffon", "#FFFACD"},
    {"lightblue", "#ADD8E6"},
    {"lightcoral", "#F08080"},
    {"lightcyan", "#E0FFFF"},
    {"lightgoldenrodyellow", "#FAFAD2"},
    {"lightgray", "#D3D3D3"},
    {"lightgreen", "#90EE90"},
    {"lightgrey", "#D3D3D3"},
    {"lightpink", "#FFB6C1"},
    {"lightsalmon", "#FFA07A"},
    {"lightseagreen", "#20B2AA"},
    {"lightskyblue", "#87CEFA"},
    {"lightslategray", "#778899"},
    {"lightslategrey", "#778899"},
    {"lightsteelblue", "#B0C4DE"},
    {"lightyellow", "#FFFFE0"},
    {"lime", "#00FF00"},
    {"limegreen", "#32CD32"},
    {"linen", "#FAF0E6"},
    {"magenta", "#FF00FF"},
    {"maroon", "#800000"},
    {"mediumaquamarine", "#66CDAA"},
    {"mediumblue", "#0000CD"},
    {"mediumorchid", "#BA55D3"},
    {"mediumpurple", "#9370DB"},
    {"mediumseagreen", "#3CB371"},
    {"mediumslateblue", "#7B68EE"},
    {"mediumspringgreen", "#00FA9A"},
    {"mediumturquoise", "#48D1CC"},
    {"mediumvioletred", "#C71585"},
    {"midnightblue", "#191970"},
    {"mintcream", "#F5FFFA"},
    {"mistyrose", "#FFE4E1"},
    {"moccasin", "#FFE4B5"},
    {"navajowhite", "#FFDEAD"},
    {"navy", "#000080"},
    {"oldlace", "#FDF5E6"},
    {"olive", "#808000"},
    {"olivedrab", "#6B8E23"},
    {"orange", "#FFA500"},
    {"orangered", "#FF4500"},
    {"orchid", "#DA70D6"},
    {"palegoldenrod", "#EEE8AA"},
    {"palegreen", "#98FB98"},
    {"paleturquoise", "#AFEEEE"},
    {"palevioletred", "#DB7093"},
    {"papayawhip", "#FFEFD5"},
    {"peachpuff", "#FFDAB9"},
    {"peru", "#CD853F"},
    {"pink", "#FFC0CB"},
    {"plum", "#DDA0DD"},
    {"powderblue", "#B0E0E6"},
    {"purple", "#800080"},
    {"rebeccapurple", "#663399"},
    {"red", "#FF0000"},
    {"rosybrown", "#BC8F8F"},
    {"royalblue", "#4169E1"},
    {"saddlebrown", "#8B4513"},
    {"salmon", "#FA8072"},
    {"sandybrown", "#F4A460"},
    {"seagreen", "#2E8B57"},
    {"seashell", "#FFF5EE"},
    {"sienna", "#A0522D"},
    {"silver", "#C0C0C0"},
    {"skyblue", "#87CEEB"},
    {"slateblue", "#6A5ACD"},
    {"slategray", "#708090"},
    {"slategrey", "#708090"},
    {"snow", "#FFFAFA"},
    {"springgreen", "#00FF7F"},
    {"steelblue", "#4682B4"},
    {"tan", "#D2B48C"},
    {"teal", "#008080"},
    {"thistle", "#D8BFD8"},
    {"tomato", "#FF6347"},
    {"turquoise", "#40E0D0"},
    {"violet", "#EE82EE"},
    {"wheat", "#F5DEB3"},
    {"white", "#FFFFFF"},
    {"whitesmoke", "#F5F5F5"},
    {"yellow", "#FFFF00"},
    {"yellowgreen", "#9ACD32"},
};

// The device colours as the watch's theme defines them.
constexpr struct {
  // There are 47 rows, the same number as the size that NamesGiveTheirPublishedValues expects of
  // the device table. A colour added there needs a row here and a new count in that test.
  const char* name;
  const char* hex;
} device_theme[] = {
    {"device-blue", "#61C2F2"},
    {"device-blue-sec", "#134080"},
    {"device-green", "#6CD99A"},
    {"device-green-sec", "#00664D"},
    {"device-orange", "#FFA666"},
    {"device-orange-sec", "#661A0A"},
    {"device-pink", "#FF78B7"},
    {"device-pink-sec", "#660000"},
    {"device-purple", "#C585F2"},
    {"device-purple-sec", "#3F388C"},
    {"device-red", "#FF5967"},
    {"device-red-sec", "#59002D"},
    {"device-teal", "#41D9CC"},
    {"device-teal-sec", "#004A80"},
    {"device-white", "#FFFFFF"},
    {"device-white-sec", "#505050"},
    {"device-yellow", "#FFE873"},
    {"device-yellow-sec", "#803B19"},
    {"zv-aqua", "#3BF7DE"},
    {"zv-black", "#000000"},
    {"zv-blue", "#3182DE"},
    {"zv-cerulean", "#8080FF"},
    {"zv-cyan", "#14D3F5"},
    {"zv-dark-gray", "#505050"},
    {"zv-extra-dark-gray", "#303030"},
    {"zv-gray", "#808080"},
    {"zv-green", "#00A629"},
    {"zv-green-press", "#134022"},
    {"zv-indigo", "#5B4CFF"},
    {"zv-lavender", "#BCD8F8"},
    {"zv-light-gray", "#A0A0A0"},
    {"zv-lime", "#B8FC68"},
    {"zv-magenta", "#F80070"},
    {"zv-medium-gray", "#808080"},
    {"zv-mint", "#5BE37D"},
    {"zv-orange", "#FC6B3A"},
    {"zv-peach", "#FFCC33"},
    {"zv-pink", "#F83478"},
    {"zv-plum", "#A51E7C"},
    {"zv-purple", "#BD4EFC"},
    {"zv-red", "#F83C40"},
    {"zv-slate", "#7090B5"},
    {"zv-slate-press", "#1B2C40"},
    {"zv-violet", "#D828B8"},
    {"zv-white", "#FFFFFF"},
    {"zv-yellow", "#E4FA3C"},
    {"zv-yellow-press", "#394003"},
};

// Builds the expected value without using the parser under test. It skips the "#", reads the
// digits as hex and sets alpha to 255: "#F0F8FF" gives 0xFFF0F8FF. Eight digits would spill into
// the alpha byte, so only six are allowed.
uint32_t opaque(const char* hex) {
  return 0xFF000000u | static_cast<uint32_t>(std::strtoul(hex + 1, nullptr, 16));
}

TEST(ApiColor, NamesGiveTheirPublishedValues) {
  EXPECT_EQ(std::size(published_css), 148u);
  // Three more than the published list. The parser also takes words outside that list, such as
  // "transparent", "clear" and "inherit", which TextsParseOrAreRefused checks.
  EXPECT_EQ(js::css_colors().size(), 151u);
  EXPECT_EQ(js::device_colors().size(), 47u);
  for (const auto& row : published_css) {
    // Set anew for each row, so that a colour left from the row before can't pass for this one.
    uint32_t color = 0;
    EXPECT_TRUE(Zv_JsAPI_Color_Parse(row.name, &color)) << row.name;
    EXPECT_EQ(color, opaque(row.hex)) << row.name;
  }
  for (const auto& row : device_theme) {
    uint32_t color = 0;
    EXPECT_TRUE(Zv_JsAPI_Color_Parse(row.name, &color)) << row.name;
    EXPECT_EQ(color, opaque(row.hex)) << row.name;
  }
}

TEST(ApiColor, TextsParseOrAreRefused) {
  // Text puts alpha last and the parsed value puts it first: "#12345678" gives 0x78123456. Short
  // forms double their digits, so "#f808" reads as ff, 88, 00 and alpha 88. An alpha of 0 clears
  // the whole value, as "#f800" shows. Hex digits may be in either case, but names may not, and
  // spaces are refused.
  const struct {
    const char* text;
    bool parsed;
    uint32_t color;
  } rows[] = {
      {"red", true, 0xFFFF0000},
      {"Red", false, 0},
      {"grey", true, 0xFF808080},
      {"gray", true, 0xFF808080},
      {"transparent", true, 0},
      {"clear", true, 0},
      {"inherit", true, 0xC0000000},
      {"device-blue", true, 0xFF61C2F2},
      {"zv-black", true, 0xFF000000},
      {"#f80", true, 0xFFFF8800},
      {"#f808", true, 0x88FF8800},
      {"#f800", true, 0},
      {"#FF8800", true, 0xFFFF8800},
      {"#FF000080", true, 0x80FF0000},
      {"#12345678", true, 0x78123456},
      {"#00ff0000", true, 0},
      {"#12345", false, 0},
      {"#GGG", false, 0},
      {"#ff88 0", false, 0},
      {"#", false, 0},
      {"", false, 0},
      {" red", false, 0},
      {"f80", false, 0},
  };
  for (const auto& row : rows) {
    // An arbitrary pattern that no row expects. A refused text must leave it in place, so callers
    // may preset a default before parsing.
    uint32_t color = 0x5A5A5A5A;
    EXPECT_EQ(Zv_JsAPI_Color_Parse(row.text, &color), row.parsed) << row.text;
    EXPECT_EQ(color, row.parsed ? row.color : 0x5A5A5A5Au) << row.text;
  }
}

TEST(ApiColor, ColoursConvertToTextAndBack) {
  const struct {
    uint32_t color;
    const char* text;
  } rows[] = {
      {0x80FF0000, "#FF000080"}, {0xFF00FF00, "#00FF00"}, {0xFFFF8800, "#FF8800"},
      {0x00000000, "#00000000"}, {0x0A0B0C0D, "#0B0C0D0A"},
  };
  for (const auto& row : rows) {
    // Just enough for "#", eight digits and the terminator.
    char text[10];
    // The returned length leaves out the terminator: 7 for an opaque colour, whose alpha is
    // dropped, and 9 otherwise. So 0x0A0B0C0D becomes "#0B0C0D0A".
    EXPECT_EQ(js::color_text(row.color, text), std::strlen(row.text));
    EXPECT_STREQ(text, row.text);
    uint32_t back = 0;
    EXPECT_TRUE(Zv_JsAPI_Color_Parse(text, &back));
    // The 0 branch is for a colour with alpha 0 and other bytes set, which the parser would turn
    // into 0. The only row with alpha 0 is 0 itself, so every row here comes back unchanged.
    EXPECT_EQ(back, row.color == 0 || (row.color >> 24) != 0 ? row.color : 0u) << row.text;
  }
  // Red and blue trade places both ways.
  EXPECT_EQ(Zv_JsAPI_ColorToNative(0x80FF8800), 0x800088FFu);
  EXPECT_EQ(Zv_JsAPI_ColorToNative(Zv_JsAPI_ColorToNative(0x12345678)), 0x12345678u);
}

TEST_F(ApiConverter, ScriptValuesBecomeColours) {
  ASSERT_TRUE(m_app.run([&] {
    // Numbers are taken as alpha, red, green and blue, and keep an alpha of 0: 16711680 gives
    // 0x00FF0000, where a text with alpha 0 would give 0. Negative numbers wrap, so -1 is opaque
    // white, and 1.5 rounds to 2. Both 2^32 and -2^31 - 1 are out of range. Trailing spaces spoil
    // a name here too.
    const struct {
      const char* expression;
      bool parsed;
      uint32_t color;
    } rows[] = {
        {"16711680", true, 0x00FF0000},
        {"4294901760", true, 0xFFFF0000},  // 2^31 and more: unsigned
        {"-1", true, 0xFFFFFFFF},
        {"1.5", true, 2},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"NaN", false, 0},
        {"'device-red'", true, 0xFFFF5967},
        {"'#abc'", true, 0xFFAABBCC},
        {"'red'.padEnd(49, ' ')", false, 0},
        {"'x'.repeat(500)", false, 0},
        {"null", false, 0},
        {"({})", false, 0},
    };
    for (const auto& row : rows) {
      js::JsValue value = engine().eval(row.expression, "app/values.js");
      uint32_t color = 0x5A5A5A5A;
      EXPECT_EQ(Zv_JsAPI_Color_FromJs(value.get(), &color), row.parsed) << row.expression;
      // The colour is compared only after a success, so this test says nothing about the
      // destination after a refusal.
      if (row.parsed) {
        EXPECT_EQ(color, row.color) << row.expression;
      }
    }
    // The returned string is owned by the holder, and its C text must be given back while the
    // context is still alive.
    js::JsValue text(engine().context(), Zv_JsAPI_Color_ToText(0x80FF0000));
    const char* shown = JS_ToCString(engine().context(), text.get());
    EXPECT_STREQ(shown, "#FF000080");
    JS_FreeCString(engine().context(), shown);
  }));
}

}  // namespace
}  // namespace zv::test
