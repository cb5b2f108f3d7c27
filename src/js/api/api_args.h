#pragma once
// The argument and property converter: a native function describes the arguments it expects
// in a table of specifications and calls Zv_JsAPI_ConvertArgs, which checks them in order,
// converts each into its native destination and answers the API's uniform TypeError on the
// first mismatch. Property setters use it in setter mode (one argument description), whose
// messages name the offending value. App thread only.

#include <cstddef>
#include <cstdint>

#include "quickjs.h"

enum ZvJsArgType : uint32_t {
  kzv_js_arg_uint8 = 0,
  kzv_js_arg_uint16 = 1,
  kzv_js_arg_uint32 = 2,
  kzv_js_arg_uint64 = 3,
  kzv_js_arg_int8 = 4,
  kzv_js_arg_int16 = 5,
  kzv_js_arg_int32 = 6,
  kzv_js_arg_int64 = 7,
  kzv_js_arg_double = 8,
  kzv_js_arg_bool = 9,            // uint8_t: the value's truthiness
  kzv_js_arg_text_buffer = 10,    // char[extra + 1]
  kzv_js_arg_text = 11,           // char*, port-allocated; the caller frees it
  kzv_js_arg_enum = 12,           // uint8_t from the ZvJsArgEnum table in `table`
  kzv_js_arg_color = 13,          // uint32_t, red in the low byte
  kzv_js_arg_display = 14,        // uint8_t keyword
  kzv_js_arg_font_weight = 15,    // uint8_t keyword
  kzv_js_arg_decoration = 16,     // uint8_t keyword
  kzv_js_arg_visibility = 17,     // uint8_t keyword
  kzv_js_arg_fraction = 18,       // int16_t in 1/256
  kzv_js_arg_optional_int16 = 19, // int16_t, 0x8000 for undefined
  kzv_js_arg_count_32 = 20,       // uint32_t 0..32
  kzv_js_arg_any = 21,            // JSValue, borrowed
  kzv_js_arg_function = 22,       // JSValue, borrowed: a function or undefined
  kzv_js_arg_string = 23,         // JSValue, borrowed: a string or undefined
  kzv_js_arg_type_count = 24,
};

// One pair of an enumeration table; the table ends with a pair without text, whose value is
// the one of texts that are in no pair.
struct ZvJsArgEnum {
  const char* text;
  uint32_t value;
};

struct ZvJsArgSpec {
  void* destination;
  uint32_t type;
  uint8_t optional;
  // Type 10: the buffer's size less its terminator; type 12: the enumeration table.
  uint32_t extra;
  const ZvJsArgEnum* table;
};

// Undefined, or the TypeError of the first argument that does not fit (JS_EXCEPTION). A type
// of 24 or more ends the app. Destinations of earlier arguments may have been written when a
// later one fails (a type 11 text included: the caller frees it).
JSValue Zv_JsAPI_ConvertArgs(int argc, JSValueConst* argv, const ZvJsArgSpec* specs,
                             size_t spec_count, bool setter_mode);
// A text argument that names a file: converted as type 11 is (the value's string, a
// port-allocated copy in *out_text that the caller frees) and judged. *out_plain is false when
// the text cannot name a host file: a NUL inside would cut the name the host is given, and a
// lone surrogate has no UTF-8 form. The caller refuses such a name with its own error.
// Undefined, or the conversion's exception (nothing to free then).
JSValue Zv_JsAPI_ConvertFileName(JSValueConst value, char** out_text, bool* out_plain);
// Swaps red and blue (0x00RRGGBB and 0x00BBGGRR), keeping the top byte.
uint32_t Zv_JsAPI_ColorToNative(uint32_t color);

namespace zv::js {

// A file-name argument converted by Zv_JsAPI_ConvertFileName; its copy goes with the holder.
class FileNameArg {
 public:
  FileNameArg() = default;
  ~FileNameArg();
  FileNameArg(const FileNameArg&) = delete;
  FileNameArg& operator=(const FileNameArg&) = delete;

  JSValue convert(JSValueConst value) { return Zv_JsAPI_ConvertFileName(value, &m_text, &m_plain); }
  bool plain() const { return m_plain; }
  // The text up to its first NUL, for messages ("" before a conversion).
  const char* shown() const { return m_text != nullptr ? m_text : ""; }
  // The text for the port: null when it cannot name a host file, which every port call
  // refuses as a path it may not use, so the call answers with its own error.
  const char* port() const { return m_plain ? m_text : nullptr; }

 private:
  char* m_text = nullptr;
  bool m_plain = false;
};

}  // namespace zv::js
