#pragma once
// Reading the fields of a control request's parameters. Every field is read as text with the
// JSON reader (the key is found anywhere in the parameters) into a buffer of the field's
// size; numbers are decimal texts that must convert whole. "nan", "inf", hexadecimal and
// exponent forms are refused, and every number is range-checked before it becomes an
// integer.

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/codec/json_reader.h"

struct ZvJsonRpcSession;

namespace zv::simcontrol {

struct Request;

// Where fields are read from: a NUL-terminated text, searched for each key, or a value of a
// request the session indexed in its one pass over it (see codec::json_rpc_call_params),
// where each key is looked up instead: the same answers either way.
class Fields {
 public:
  // Text (null: no parameters); every reader took text before.
  Fields(const char* text) : m_text(text) {}  // NOLINT(google-explicit-constructor)
  explicit Fields(const codec::JsonIndexedValue& value)
      : m_text(value.value()), m_indexed(value) {}
  // The value's first byte; null when there are no parameters.
  const char* text() const { return m_text; }
  // As codec::json_find_value(text, key, index); out_value (may be null) receives the
  // indexed handle of the value found for index -1, when the fields are indexed.
  [[gnu::always_inline]] codec::JsonFound find(
      std::string_view key, int32_t index, codec::JsonIndexedValue* out_value = nullptr) const {
    if (m_indexed.valid()) return m_indexed.find(key, index, out_value);
    if (m_text == nullptr) return {kzv_json_bad_argument, nullptr};
    return codec::json_find_value(m_text, key, index);
  }

 private:
  const char* m_text;
  codec::JsonIndexedValue m_indexed;
};

// The request's parameters: indexed when the session read the request in one pass.
Fields request_fields(const Request& request);

// The elements of an array field, one by one, each as codec::JsonArrayCursor copies it out;
// but an object of indexed fields that fits the buffer is read where it stands, uncopied.
class ElementCursor {
 public:
  // The array as Fields::find found it (with its handle when indexed).
  ElementCursor(const codec::JsonFound& found, const codec::JsonIndexedValue& indexed);
  bool is_array() const { return m_array.valid() || m_cursor.is_array(); }
  // The status of codec::JsonArrayCursor::next for the next element; on 0, `element` holds
  // it (copied into buffer[0..size-1], or the object in place).
  int32_t next(char* buffer, uint32_t size, Fields& element);

 private:
  codec::JsonArrayCursor m_cursor;
  codec::JsonIndexedValue m_array;  // when indexed
  codec::JsonIndexedValue m_next;   // the next element, when indexed
  bool m_started = false;
};

// The text of `key` in `params` when it is present and shorter than `size` bytes.
std::optional<std::string> read_field(const char* params, const char* key, uint32_t size);
std::optional<std::string> read_field(const Fields& params, std::string_view key, uint32_t size);
// The same for a text that names a file: one holding a NUL, which would cut the name, is
// refused (nullopt) rather than read up to it.
std::optional<std::string> read_name_field(const Fields& params, std::string_view key,
                                           uint32_t size);

// The text of element `index` of the array `key`, when present and shorter than `size`.
std::optional<std::string> read_element(const char* params, const char* key, int32_t index,
                                        uint32_t size);
std::optional<std::string> read_element(const Fields& params, std::string_view key,
                                        int32_t index, uint32_t size);

// A decimal number that uses the whole text: optional sign, digits, optional fraction.
std::optional<double> parse_decimal(std::string_view text);

// A decimal integer from the leading digits of the text (optional sign first), when it lies
// in [min, max]; nothing for no digits or a value outside the range.
std::optional<int64_t> parse_leading_integer(std::string_view text, int64_t min, int64_t max);

// 1 to 16 hexadecimal digits, nothing else.
std::optional<uint64_t> parse_hex64(std::string_view text);

// A UUID in its text form: 32 hexadecimal digits of either case, dashes anywhere.
std::optional<std::array<uint8_t, 16>> parse_uuid(std::string_view text);

// The parameters as the log lines of unknown methods show them: "(null)" for none; withheld
// whole when they name an authorization (in any case, also spelt with escapes such as
// "\u0061uthorization"), which never reaches the log; otherwise escaped and cut as peer text
// is (zv::util::loggable_text).
std::string loggable_params(const char* params);

// The number field reader shared by the requests: on failure `error` receives the message
// ("%s field missing, too long, or too few members" or "%s field not a valid number").
std::optional<double> read_number(const char* params, const char* key, std::string& error);
// The same for a field found (or not) by Fields::find.
std::optional<double> read_number(const codec::JsonFound& found, std::string_view key,
                                  std::string& error);
// Inline: a request's readings hold a few numbers each, most of them plain decimals the
// index has already converted.
inline std::optional<double> read_number(const Fields& params, std::string_view key,
                                         std::string& error) {
  codec::JsonIndexedValue value;
  const codec::JsonFound found = params.find(key, -1, &value);
  // Copying such a decimal out stops where its digits end and converts the same digits to
  // the same correctly rounded value, so the noted one is the answer.
  double number = 0;
  if (value.valid() && value.exact_decimal(number)) return number;
  return read_number(found, key, error);
}

}  // namespace zv::simcontrol
