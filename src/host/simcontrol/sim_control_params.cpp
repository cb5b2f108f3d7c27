#include "host/simcontrol/sim_control_params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/codec/json_reader.h"
#include "base/codec/json_rpc_session.h"
#include "host/simcontrol/sim_control_services.h"
#include "base/util/text_util.h"
#include "base/util/uuid.h"

namespace zv::simcontrol {

namespace {

constexpr uint32_t number_field_size = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The common number field, converted where it stands: a plain decimal (optional sign, digits,
// optional fraction) shorter than a number field, ended directly by `,`, `}`, `]` or the
// text's end. Then copying it out as a field and checking the copy accepts exactly this text,
// so the value is the same; anything else (spaces, exponents, strings, long texts) is left
// to that path, which also words the errors.
std::optional<double> plain_number_at(const char* value) {
  const char* p = value + (*value == '-' || *value == '+' ? 1 : 0);
  const char* const digits_start = p;
  // Up to 16 digits are summed on the way, for the exact division parse_double makes of them.
  uint64_t mantissa = 0;
  for (uint32_t digit; (digit = static_cast<unsigned char>(*p) - '0') < 10; ++p) {
    mantissa = mantissa * 10 + digit;
  }
  size_t digits = static_cast<size_t>(p - digits_start);
  size_t fraction = 0;
  if (*p == '.') {
    const char* fraction_start = ++p;
    for (uint32_t digit; (digit = static_cast<unsigned char>(*p) - '0') < 10; ++p) {
      mantissa = mantissa * 10 + digit;
    }
    fraction = static_cast<size_t>(p - fraction_start);
    digits += fraction;
  }
  const auto length = static_cast<size_t>(p - value);
  const char end = *p;
  if (digits == 0 || length >= number_field_size ||
      (end != ',' && end != '}' && end != ']' && end != '\0')) {
    return std::nullopt;
  }
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Fifteen digits or fewer stay below 2^53; sixteen (and so every fraction) fit the table.
  if (digits <= 15 || (digits == 16 && mantissa <= (uint64_t{1} << 53))) {
    // Both exact doubles: the quotient is the correctly rounded value, as parse_double's.
    const double number = static_cast<double>(mantissa) / powers[fraction];
    return *value == '-' ? -number : number;
  }
  const auto number = zv::util::parse_double(std::string_view(value, length));
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

}  // namespace

namespace {

// The field found (or not), copied out when it is shorter than `size` bytes.
// `whole`: a text with a NUL inside is refused rather than cut there.
std::optional<std::string> copy_field(const codec::JsonFound& found, uint32_t size,
                                      bool whole = false) {
  // Fields are short: no allocation for the copy unless one is asked for long.
  char local[256];
  std::vector<char> heap;
  char* buffer = local;
  if (size > sizeof local) {
    heap.resize(size);
    buffer = heap.data();
  }
  uint32_t copied = 0;
  if (found.status != kzv_json_ok ||
      codec::json_copy_value(found.value, buffer, size, nullptr, &copied) != kzv_json_ok) {
    return std::nullopt;
  }
  // The text up to its first NUL (an escaped one ends it), found within the bytes copied.
  char* end = std::find(buffer, buffer + copied, '\0');
  if (whole && end != buffer + copied) return std::nullopt;
  return std::string(buffer, end);
}

// A number field that is not a plain decimal where it stands (see plain_number_at), or is
// missing: copied out and converted, or `error` receives the message. Kept apart from the
// common case, which then sets up none of its buffers.
[[gnu::noinline]] std::optional<double> copied_number_field(const codec::JsonFound& found,
                                                           std::string_view key,
                                                           std::string& error) {
  char message[96];
  char text[number_field_size];
  const int key_length = static_cast<int>(key.size());
  if (found.status != kzv_json_ok ||
      codec::json_copy_value(found.value, text, number_field_size, nullptr, nullptr) !=
          kzv_json_ok) {
    std::snprintf(message, sizeof message, "%.*s field missing, too long, or too few members",
                  key_length, key.data());
    error = message;
    return std::nullopt;
  }
  // The text up to its first NUL, as read_field gives it.
  const auto value = parse_decimal(std::string_view(text, std::strlen(text)));
  if (!value) {
    std::snprintf(message, sizeof message, "%.*s field not a valid number", key_length,
                  key.data());
    error = message;
  }
  return value;
}

// The number field found (or not); on failure `error` receives the message.
std::optional<double> number_field(const codec::JsonFound& found, std::string_view key,
                                   std::string& error) {
  if (found.status == kzv_json_ok) {
    if (const auto value = plain_number_at(found.value)) return value;
  }
  return copied_number_field(found, key, error);
}

}  // namespace

Fields request_fields(const Request& request) {
  const codec::JsonIndexedValue indexed = codec::json_rpc_call_params(request.session);
  if (indexed.valid() && indexed.value() == request.params) return Fields(indexed);
  return Fields(request.params);
}

ElementCursor::ElementCursor(const codec::JsonFound& found, const codec::JsonIndexedValue& indexed)
    : m_cursor(indexed.valid() || found.status != kzv_json_ok ? nullptr : found.value) {
  // An indexed value found starts at its first byte, as the cursor takes it.
  if (indexed.valid() && *indexed.value() == '[') {
    m_array = indexed;
    m_next = indexed.first_child();
  }
}

int32_t ElementCursor::next(char* buffer, uint32_t size, Fields& element) {
  if (!m_array.valid()) {
    if (!m_cursor.is_array()) return kzv_json_malformed;
    const int32_t status = m_cursor.next(buffer, size);
    if (status == kzv_json_ok) element = Fields(buffer);
    return status;
  }
  // As the cursor: each element copied from where it starts, or an object in place when its
  // copy would fit (the copy of an object is its text); an empty array gives one empty text.
  const bool first = !m_started;
  m_started = true;
  const char* at = nullptr;
  if (m_next.valid()) {
    const codec::JsonIndexedValue current = m_next;
    m_next = current.next_sibling();
    if (*current.value() == '{' && current.size() < size) {
      element = Fields(current);
      return kzv_json_ok;
    }
    at = current.value();
  } else if (first) {
    at = m_array.value() + m_array.size() - 1;  // the closing bracket
  } else {
    return kzv_json_index_past_end;
  }
  const int32_t status = codec::json_copy_value(at, buffer, size, nullptr, nullptr);
  if (status == kzv_json_ok) element = Fields(buffer);
  return status;
}

std::optional<std::string> read_field(const char* params, const char* key, uint32_t size) {
  return read_element(params, key, -1, size);
}

std::optional<std::string> read_field(const Fields& params, std::string_view key, uint32_t size) {
  return read_element(params, key, -1, size);
}

std::optional<std::string> read_element(const char* params, const char* key, int32_t index,
                                        uint32_t size) {
  if (params == nullptr || size == 0) return std::nullopt;
  return copy_field(codec::json_find_value(params, key, index), size);
}

namespace {

std::optional<std::string> read_fields_element(const Fields& params, std::string_view key,
                                               int32_t index, uint32_t size, bool whole) {
  if (params.text() == nullptr || size == 0) return std::nullopt;
  codec::JsonIndexedValue value;
  const codec::JsonFound found = params.find(key, index, &value);
  if (value.valid() && *value.value() == '"') {
    // An indexed text has no escapes: a string's text is its bytes between the quotes (none
    // of them a NUL), which the copy would give when they fit.
    const uint32_t length = value.size() - 2;
    if (length >= size) return std::nullopt;
    return std::string(value.value() + 1, length);
  }
  return copy_field(found, size, whole);
}

}  // namespace

std::optional<std::string> read_element(const Fields& params, std::string_view key,
                                        int32_t index, uint32_t size) {
  return read_fields_element(params, key, index, size, false);
}

std::optional<std::string> read_name_field(const Fields& params, std::string_view key,
                                           uint32_t size) {
  return read_fields_element(params, key, -1, size, true);
}

std::optional<double> parse_decimal(std::string_view text) {
  // Checked by hand first: strtod alone would also take "nan", "inf", "0x1p3" and "1e400".
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) { ++i; ++digits; }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) { ++i; ++digits; }
  }
  if (digits == 0 || i != text.size()) return std::nullopt;
  const auto value = zv::util::parse_double(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<int64_t> parse_leading_integer(std::string_view text, int64_t min, int64_t max) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
  int64_t value = 0;
  constexpr int64_t limit = int64_t{1} << 40;  // far above any range asked for
  while (i < text.size() && is_digit(text[i])) {
    value = value * 10 + (text[i++] - '0');
    if (value > limit) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<uint64_t> parse_hex64(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = zv::util::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<std::array<uint8_t, 16>> parse_uuid(std::string_view text) {
  ZvUuid uuid{};
  if (Zvutil_Uuid_FromString(std::string(text).c_str(), &uuid) != 1) return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), uuid.bytes, bytes.size());
  return bytes;
}

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [&](char a, char b) {
           return lower(a) == lower(b);
         }) != text.end();
}

// True when some string of the text (a member name or a value) reads "authorization" once its
// escapes are decoded, or when a string cannot be decoded and so cannot be judged.
bool names_an_authorization(const char* params) {
  constexpr std::string_view word = "authorization";
  if (contains_ignoring_case(params, word)) return true;
  if (std::strchr(params, '\\') == nullptr) return false;  // no escapes: the raw text is it
  std::vector<char> buffer(std::strlen(params) + 1);
  for (const char* p = std::strchr(params, '"'); p != nullptr;) {
    uint32_t consumed = 0;
    uint32_t copied = 0;
    if (zv::codec::json_copy_value(p, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                   &consumed, &copied) != kzv_json_ok) {
      return true;
    }
    if (contains_ignoring_case(std::string_view(buffer.data(), copied), word)) return true;
    p = std::strchr(p + consumed, '"');
  }
  return false;
}

}  // namespace

std::string loggable_params(const char* params) {
  if (params == nullptr) return "(null)";
  if (names_an_authorization(params)) return "(withheld: holds an authorization)";
  return zv::util::loggable_text(params);
}

std::optional<double> read_number(const char* params, const char* key, std::string& error) {
  const codec::JsonFound found = params != nullptr ? codec::json_find_value(params, key, -1)
                                                   : codec::JsonFound{kzv_json_bad_argument, nullptr};
  return number_field(found, key, error);
}

std::optional<double> read_number(const codec::JsonFound& found, std::string_view key,
                                  std::string& error) {
  return number_field(found, key, error);
}

}  // namespace zv::simcontrol
