/*
 * Converts the arguments of a script call into native values, driven by a table of specs that
 * gives a type and a destination for each position. Zv_JsAPI_ConvertArgs walks the table in order:
 * expected_type first refuses a value of the wrong script type, then convert coerces, range-checks
 * and stores it, and a failure becomes the script error. The walk ends at the first failure, so
 * destinations written before it keep their new values. File names take a separate path that also
 * reports whether the text is plain.
 */
#include "js/api/api_args.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/util/text_util.h"
#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/api/color.h"
#include "js/api/magic_strings.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

constexpr const char* expected_number = "Number";
constexpr const char* expected_color = "String ('color name' or '#hex') or Number";
constexpr const char* expected_function = "Function";
constexpr const char* expected_string = "String";

constexpr const char* out_of_bounds = "Value out of bounds for native type";
constexpr const char* invalid_color = "Expecting String ('color name' or '#hex') or Number";

constexpr size_t setter_value_bytes = 64;  // 63 and the terminator
constexpr size_t warning_bytes = 64;

// Both powers are exact as doubles, while 2^63 - 1 and 2^64 - 1 are not, so the 64-bit ranges use
// these as exclusive upper bounds.
constexpr double two_to_63 = 9223372036854775808.0;
constexpr double two_to_64 = 18446744073709551616.0;

// What a conversion answers: done, a conversion error with its text, or an error value that
// goes to the script as it is (a failed allocation).
struct Converted {
  // Null here together with an undefined `thrown` means success, which is why convert returns {}
  // once a value is stored.
  const char* error = nullptr;
  JSValue thrown = JS_UNDEFINED;
};

// The expected type of a type's validation, or none when every value passes.
const char* expected_type(uint32_t type, JSValueConst value) {
  // Only the types listed here are strict: the string "5" is refused for a uint8 although it could
  // be coerced. Functions and strings also accept undefined, so a destination of those types may
  // receive it.
  switch (type) {
    case kzv_js_arg_uint8:
    case kzv_js_arg_uint16:
    case kzv_js_arg_uint32:
    case kzv_js_arg_uint64:
    case kzv_js_arg_int8:
    case kzv_js_arg_int16:
    case kzv_js_arg_int32:
    case kzv_js_arg_int64:
    case kzv_js_arg_double:
    case kzv_js_arg_fraction:
    case kzv_js_arg_count_32:
      return JS_IsNumber(value) ? nullptr : expected_number;
    case kzv_js_arg_color:
      return JS_IsNumber(value) || JS_IsString(value) ? nullptr : expected_color;
    case kzv_js_arg_function:
      return JS_IsUndefined(value) || JS_IsFunction(api_context(), value) ? nullptr
                                                                         : expected_function;
    case kzv_js_arg_string:
      return JS_IsUndefined(value) || JS_IsString(value) ? nullptr : expected_string;
    default:
      return nullptr;
  }
}

double number_of(JSValueConst value) {
  double number = 0;
  // NaN stands for a failed conversion; store_integer then refuses it, while the clamping types
  // store 0 for it.
  if (JS_ToFloat64(api_context(), &number, value) < 0) return NAN;
  return number;
}

// The integer types: the number as given must not be below the range (NaN fails), and
// rounded half away from zero it must not be above it (255.4 is 255, 255.6 and -0.4 fail).
// The 64-bit ranges end below 2^64 and 2^63, whose conversion would not be defined.
template <typename T>
bool store_integer(double number, double low, double high, bool high_inclusive, void* out) {
  // Written as a negated >= because every comparison with NaN is false; `number < low` would let
  // NaN through. The test precedes rounding, so for int8 -128.4 fails while 127.4 is stored as
  // 127.
  if (!(number >= low)) return false;
  const double rounded = std::round(number);
  if (!(high_inclusive ? rounded <= high : rounded < high)) return false;
  T stored{};
  if constexpr (std::is_same_v<T, uint64_t>) {
    // The upper half is converted in two parts, so each cast sees a value below 2^63: 2^63 + 2048
    // becomes 2048, then 2^63 is added back as an integer. The subtraction is exact for doubles in
    // this range.
    stored = rounded >= two_to_63
                 ? static_cast<uint64_t>(rounded - two_to_63) + (uint64_t{1} << 63)
                 : static_cast<uint64_t>(rounded);
  } else {
    stored = static_cast<T>(rounded);
  }
  // Writes exactly sizeof(T) bytes, so T has to match the width of the destination behind the
  // untyped pointer.
  std::memcpy(out, &stored, sizeof stored);
  return true;
}

[[gnu::format(printf, 1, 2)]] void clamp_warning(const char* format, ...) {
  // Longer text is cut to 63 characters. The warning only goes to the console; the conversion that
  // raised it still succeeds.
  char text[warning_bytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Zv_JsAPI_ConsoleLine(kzv_js_console_log, text);
}

// The keyword types: a value named by one of the keywords is stored, any other leaves the
// destination as it was.
struct Keyword {
  uint16_t id;
  uint8_t value;
};

constexpr Keyword display_keywords[] = {
    {magic("none"), 224}, {magic("inline"), 2}, {magic("inherit"), 128}, {magic(""), 128}};
constexpr Keyword weight_keywords[] = {{magic("bold"), 77},
                                       {magic("light"), 78},
                                       {magic("regular"), 76},
                                       {magic("inherit"), 128},
                                       {magic(""), 128}};
constexpr Keyword decoration_keywords[] = {
    {magic("none"), 224}, {magic("underline"), 79}, {magic("inherit"), 128}, {magic(""), 128}};
constexpr Keyword visibility_keywords[] = {
    {magic("hidden"), 0}, {magic("visible"), 1}, {magic("inherit"), 128}, {magic(""), 128}};

template <size_t N>
void store_keyword(const Keyword (&keywords)[N], JSValueConst value, void* out) {
  // An unknown keyword is no error for the script, so the caller must give the destination a
  // meaningful value beforehand.
  const uint16_t id = Zv_JsAPI_MagicString_IdOf(value);
  for (const Keyword& keyword : keywords) {
    if (keyword.id == id) {
      *static_cast<uint8_t*>(out) = keyword.value;
      return;
    }
  }
}

uint8_t enum_value(const ZvJsArgEnum* table, JSValueConst value) {
  if (table == nullptr) return 0;
  char text[64];
  const size_t length = Zv_JsAPI_ToStringBuffer(value, text, sizeof text);
  // The table must end with an entry whose text is null, and that entry's value is the result when
  // nothing matches. The first matching entry wins.
  const ZvJsArgEnum* pair = table;
  for (; pair->text != nullptr; ++pair) {
    // Lengths are compared first, so a mere prefix does not match. An entry with empty text also
    // needs the id test, because a text too long for the buffer comes back empty too.
    if (std::strlen(pair->text) == length && std::memcmp(pair->text, text, length) == 0 &&
        (length > 0 || Zv_JsAPI_MagicString_IdOf(value) == magic(""))) {
      break;
    }
  }
  return static_cast<uint8_t>(pair->value);
}

// Relies on expected_type having passed for the same spec and value. The destination must have the
// type that the case writes, and it is left untouched when an error is returned.
Converted convert(const ZvJsArgSpec& spec, JSValueConst value) {
  void* out = spec.destination;
  switch (spec.type) {
    case kzv_js_arg_uint8:
      if (!store_integer<uint8_t>(number_of(value), 0, 255, true, out)) return {out_of_bounds};
      return {};
    case kzv_js_arg_uint16:
      if (!store_integer<uint16_t>(number_of(value), 0, 65535, true, out)) return {out_of_bounds};
      return {};
    case kzv_js_arg_uint32:
      if (!store_integer<uint32_t>(number_of(value), 0, 4294967295.0, true, out)) {
        return {out_of_bounds};
      }
      return {};
    case kzv_js_arg_uint64:
      if (!store_integer<uint64_t>(number_of(value), 0, two_to_64, false, out)) {
        return {out_of_bounds};
      }
      return {};
    case kzv_js_arg_int8:
      if (!store_integer<int8_t>(number_of(value), -128, 127, true, out)) return {out_of_bounds};
      return {};
    case kzv_js_arg_int16:
      if (!store_integer<int16_t>(number_of(value), -32768, 32767, true, out)) {
        return {out_of_bounds};
      }
      return {};
    case kzv_js_arg_int32:
      if (!store_integer<int32_t>(number_of(value), -2147483648.0, 2147483647.0, true, out)) {
        return {out_of_bounds};
      }
      return {};
    case kzv_js_arg_int64:
      if (!store_integer<int64_t>(number_of(value), -two_to_63, two_to_63, false, out)) {
        return {out_of_bounds};
      }
      return {};
    case kzv_js_arg_double:
      *static_cast<double*>(out) = number_of(value);
      return {};
    case kzv_js_arg_bool: {
      // JS_ToBool answers -1 on an exception, which is stored as false.
      const int truth = JS_ToBool(api_context(), value);
      *static_cast<uint8_t*>(out) = truth > 0 ? 1 : 0;
      return {};
    }
    case kzv_js_arg_text_buffer: {
      // The destination must have room for extra + 1 bytes, as `extra` does not count the
      // terminator. It is widened before the addition so that its largest value cannot wrap.
      auto* buffer = static_cast<char*>(out);
      // A text that does not fit gives the empty text.
      (void)Zv_JsAPI_ToStringBuffer(value, buffer, size_t{spec.extra} + 1);
      return {};
    }
    case kzv_js_arg_text: {
      JSContext* context = api_context();
      // This can run the script's own toString, so a thrown exception is passed on instead of
      // being replaced by a conversion error.
      JSValue text_value = JS_ToString(context, value);
      if (JS_IsException(text_value)) return {nullptr, text_value};
      JSValue error = JS_UNDEFINED;
      char* text = Zv_JsAPI_StringDup(text_value, &error);
      JS_FreeValue(context, text_value);
      if (text == nullptr) return {nullptr, JS_EXCEPTION};
      *static_cast<char**>(out) = text;
      return {};
    }
    case kzv_js_arg_enum:
      *static_cast<uint8_t*>(out) = enum_value(spec.table, value);
      return {};
    case kzv_js_arg_color: {
      uint32_t color = 0;
      if (!Zv_JsAPI_Color_FromJs(value, &color)) return {invalid_color};
      *static_cast<uint32_t*>(out) = Zv_JsAPI_ColorToNative(color);
      return {};
    }
    case kzv_js_arg_display:
      store_keyword(display_keywords, value, out);
      return {};
    case kzv_js_arg_font_weight:
      store_keyword(weight_keywords, value, out);
      return {};
    case kzv_js_arg_decoration:
      store_keyword(decoration_keywords, value, out);
      return {};
    case kzv_js_arg_visibility:
      store_keyword(visibility_keywords, value, out);
      return {};
    case kzv_js_arg_fraction: {
      // Scales 0 to 1 onto 0 to 256 and truncates: 0.5 gives 128, 0.999 gives 255 and 1 gives 256.
      // NaN gives 0 without a warning.
      const double number = number_of(value);
      int16_t stored = 0;
      if (number < 0) {
        clamp_warning("Value too small, clamping");
      } else if (number > 1) {
        clamp_warning("Value too large, clamping");
        stored = 256;
      } else if (!std::isnan(number)) {
        stored = static_cast<int16_t>(static_cast<float>(number) * 256.0f);
      }
      *static_cast<int16_t*>(out) = stored;
      return {};
    }
    case kzv_js_arg_optional_int16: {
      // 0x8000, which is -32768, marks an undefined argument. Other values that are not numbers
      // give 0 rather than an error.
      int16_t stored = static_cast<int16_t>(0x8000);
      if (!JS_IsUndefined(value)) {
        const double number = JS_IsNumber(value) ? number_of(value) : 0;
        const double rounded = std::isnan(number) ? 0 : std::round(number);
        // Clamped before the cast, since converting a double outside the int16 range is undefined.
        // 40000 silently becomes 32767, and 2.5 rounds to 3.
        stored = static_cast<int16_t>(rounded < -32768 ? -32768 : rounded > 32767 ? 32767 : rounded);
      }
      *static_cast<int16_t*>(out) = stored;
      return {};
    }
    case kzv_js_arg_count_32: {
      // Fractions are truncated, so 7.9 gives 7, but the limits are tested on the number as given:
      // 32.5 warns and gives 32, and -0.5 warns and gives 0.
      const double number = number_of(value);
      uint32_t stored = 0;
      if (number < 0) {
        clamp_warning("Value too small, clamping");
      } else if (number > 32) {
        clamp_warning("Value too large, clamping");
        stored = 32;
      } else if (!std::isnan(number)) {
        stored = static_cast<uint32_t>(number);
      }
      *static_cast<uint32_t*>(out) = stored;
      return {};
    }
    // The value is stored without taking a reference, so it is borrowed from the caller's
    // arguments. Whoever keeps it beyond the call must duplicate it, and must not free it
    // otherwise.
    case kzv_js_arg_any:
    case kzv_js_arg_function:
    case kzv_js_arg_string:
      *static_cast<JSValue*>(out) = value;
      return {};
    default:
      return {};
  }
}

// The value's text for a setter's message: at most 63 bytes, "..." when cut.
struct SetterValue {
  explicit SetterValue(JSValueConst value) {
    (void)Zv_JsAPI_ToStringTruncated(value, text, sizeof text, true);
  }
  char text[setter_value_bytes];
};

}  // namespace

}  // namespace zv::js

JSValue Zv_JsAPI_ConvertArgs(int argc, JSValueConst* argv, const ZvJsArgSpec* specs,
                             size_t spec_count, bool setter_mode) {
  // The setter wording needs exactly one spec; with more, setter_mode has no effect and errors
  // name the zero-based index.
  const bool single = spec_count == 1;
  for (size_t i = 0; i < spec_count; ++i) {
    const ZvJsArgSpec& spec = specs[i];
    if (spec.type >= kzv_js_arg_type_count) {
      Zv_Bramoport_Fatal(__FILE__, __LINE__);
      return JS_EXCEPTION;
    }
    // A negative argc is tested before the cast, which would turn it into a huge count. A missing
    // optional argument ends the walk successfully, leaving its destination and all later ones
    // unwritten, so defaults must be set beforehand. An explicit undefined is not missing: for a
    // uint8 it still fails as not a Number.
    if (argc < 0 || static_cast<size_t>(argc) <= i) {
      return spec.optional != 0 ? JS_UNDEFINED : Zv_JsAPI_ErrorNotEnoughArguments();
    }
    const JSValueConst value = argv[i];
    if (const char* expected = zv::js::expected_type(spec.type, value); expected != nullptr) {
      if (setter_mode && single) {
        const zv::js::SetterValue shown(value);
        return Zv_JsAPI_Error(kzv_js_type_error,
                              "Cannot set property to '%s': Unexpected type. Expected a %s",
                              shown.text, expected);
      }
      if (single) return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", expected);
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is not a %s",
                            static_cast<unsigned>(i), expected);
    }
    const zv::js::Converted converted = zv::js::convert(spec, value);
    // Checked before the error text, because such a failure carries none and would otherwise pass
    // for success.
    if (JS_IsException(converted.thrown)) return converted.thrown;
    if (converted.error != nullptr) {
      if (setter_mode && single) {
        const zv::js::SetterValue shown(value);
        return Zv_JsAPI_Error(kzv_js_type_error, "Cannot set property to '%s'. Invalid value: %s",
                              shown.text, converted.error);
      }
      if (single) return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", converted.error);
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s",
                            static_cast<unsigned>(i), converted.error);
    }
  }
  return JS_UNDEFINED;
}

JSValue Zv_JsAPI_ConvertFileName(JSValueConst value, char** out_text, bool* out_plain) {
  *out_text = nullptr;
  *out_plain = false;
  JSContext* context = zv::js::api_context();
  // One conversion: a toString that answered differently a second time could slip a name past
  // the check.
  JSValue string = JS_ToString(context, value);
  if (JS_IsException(string)) return string;
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, string);
  JS_FreeValue(context, string);
  if (text == nullptr) return JS_EXCEPTION;
  const std::string_view view(text, length);
  // The whole length is copied, including any embedded zero byte. For "a", a zero byte and "b", a
  // C reader sees just "a", which is why out_plain is false then and callers must check it even on
  // success.
  auto* copy = static_cast<char*>(Zv_Bramoport_Malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  *out_plain = view.find('\0') == std::string_view::npos && zv::util::is_valid_utf8(view);
  // The view points into this text, so it can be released only after the copy and the check. The
  // failed allocation is reported afterwards so that this path releases it too.
  JS_FreeCString(context, text);
  if (copy == nullptr) return Zv_JsAPI_ErrorOutOfMemory("string copy");
  *out_text = copy;
  return JS_UNDEFINED;
}

// The text must come from the Zv_Bramoport allocator, as the copy made by Zv_JsAPI_ConvertFileName
// does.
zv::js::FileNameArg::~FileNameArg() { Zv_Bramoport_Free(m_text); }

uint32_t Zv_JsAPI_ColorToNative(uint32_t color) {
  // Swaps the lowest byte with the third and keeps the other two: 0x11223344 becomes 0x11443322.
  // Applying it twice restores the input.
  return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}
