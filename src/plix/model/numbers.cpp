/*
 * Converts attribute values between markup text and the 16-bit and 32-bit words of element
 * records. The parsers other than the length one go through parse_scaled_number, which multiplies
 * by the type's scale and reports failure as 0x80000000; the length parser sums signed terms
 * itself. In the other direction format_value first turns reserved words into keywords such as
 * undefined or inherit, and hands the rest to the type's own format operation. No state is kept
 * between calls.
 */
#include "plix/model/numbers.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "plix/model/keyword_tables.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"

namespace zv::plix {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The range is symmetric, so -32768 is refused: its word, 0x8000, is the unset mark that
// init_element_record writes into 16-bit attributes.
constexpr int32_t short_limit = 32767;
// A length keeps its percentage in twelve bits, so a larger sum would wrap when make_length masks
// it.
constexpr int32_t percent_limit = 2047;
constexpr int32_t length_debug_flag_fractions = 13;

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;

// Works in integers and applies the sign last, so scaling truncates toward zero. For 1.5 at scale
// 65536 the digits become 15 and the power 10, and 15 * 65536 / 10 gives 98304, which is 0x18000.
uint32_t parse_scaled_number(const char* text, int32_t length, int32_t scale) {
  if (text == nullptr || length <= 0 || scale <= 0) return malformed_number;
  const char* p = text;
  const char* end = text + length;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    if (p == end) return malformed_number;
  }
  // The integer part must fit 32 bits; up to five kept fraction digits join it, so the
  // digit count stays below 2^49 and only the product with the scale needs a check.
  uint64_t digits = 0;
  while (p < end && is_digit(*p)) {
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (digits > 0xFFFFFFFFu) return malformed_number;
    ++p;
  }
  uint64_t power = 1;
  if (p < end) {
    if (*p != '.' || scale < 2) return malformed_number;
    ++p;
    for (; p < end; ++p) {
      if (!is_digit(*p)) return malformed_number;
      // Fraction digits count only until the power reaches the scale: three for 256 or 1000, five
      // for 65536. Later ones are still checked to be digits, then dropped.
      if (power < static_cast<uint64_t>(scale)) {
        if (digits > (UINT64_MAX - 9) / 10) return malformed_number;
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        power *= 10;
      }
    }
  }
  const uint64_t s = static_cast<uint64_t>(scale);
  // Zero is tested first to avoid dividing by it. The product can pass 64 bits even at scale
  // 65536, for instance for 4294967295.12345, which is out of range anyway.
  if (digits != 0 && s > UINT64_MAX / digits) return malformed_number;
  const uint64_t magnitude = digits * s / power;
  // Both signs stop at 2147483647. The word of -2147483648 is malformed_number itself, so a valid
  // result can't be mistaken for a failure.
  if (magnitude >= 0x80000000u) return malformed_number;
  const int32_t value = static_cast<int32_t>(magnitude);
  return static_cast<uint32_t>(negative ? -value : value);
}

namespace {

// snprintf returns the length of the full text without its terminator, so a result equal to size
// is already cut: 1234 into 4 bytes gives 132.
int finish_format(int written, size_t size) {
  return written < 0 || static_cast<size_t>(written) >= size ? 132 : 0;
}

// At scale 256 with limit 32767, 127.99 becomes 32765 and passes, while 128 becomes 32768 and is
// refused.
int parse_ranged(const char* text, int32_t length, int32_t scale, int32_t limit,
                 int32_t* out) {
  const uint32_t v = parse_scaled_number(text, length, scale);
  if (v == malformed_number) return 22;
  const int32_t value = static_cast<int32_t>(v);
  if (value < -limit || value > limit) return 22;
  *out = value;
  return 0;
}

}  // namespace

int parse_short_value(PlixContext*, const char* text, int32_t length, int16_t* out) {
  int32_t value = 0;
  if (out == nullptr || parse_ranged(text, length, 1, short_limit, &value) != 0) return 22;
  *out = static_cast<int16_t>(value);
  return 0;
}

int parse_int_value(PlixContext*, const char* text, int32_t length, int32_t* out) {
  const uint32_t v = parse_scaled_number(text, length, 1);
  if (out == nullptr || v == malformed_number) return 22;
  *out = static_cast<int32_t>(v);
  return 0;
}

int parse_fixed_value(PlixContext*, const char* text, int32_t length, int32_t* out) {
  const uint32_t v = parse_scaled_number(text, length, 65536);
  if (out == nullptr || v == malformed_number) return 22;
  *out = static_cast<int32_t>(v);
  return 0;
}

int parse_shortfixed_value(PlixContext*, const char* text, int32_t length, int16_t* out) {
  int32_t value = 0;
  if (out == nullptr || parse_ranged(text, length, 256, short_limit, &value) != 0) return 22;
  *out = static_cast<int16_t>(value);
  return 0;
}

int parse_duration_value(PlixContext*, const char* text, int32_t length, uint32_t* out) {
  if (text == nullptr || out == nullptr || length <= 0) return 22;
  // Walks back to the last digit, so what follows it is the suffix: 1.5s splits into 1.5 and s.
  // Text without a digit leaves an empty number, which parse_scaled_number refuses.
  int32_t number_end = length;
  while (number_end > 0 && !is_digit(text[number_end - 1])) --number_end;
  const std::string_view suffix(text + number_end, static_cast<size_t>(length - number_end));
  const bool millis = suffix == "ms";
  if (!suffix.empty() && suffix != "s" && !millis) return 22;
  // Plain numbers and s are seconds, so 1.5s gives 1500. Milliseconds take the same path and are
  // divided back: 250ms goes through 250000 to 250, and 1.5ms loses its fraction.
  const uint32_t v = parse_scaled_number(text, number_end, 1000);
  if (v == malformed_number || static_cast<int32_t>(v) < 0) return 22;
  *out = millis ? v / 1000 : v;
  return 0;
}

// Sums a chain of terms joined by signs, each a pen-relative mark, a percentage or a pixel count.
// For 50% - 10 the first pass adds 50 to percent, the second takes 10 from pixels, and make_length
// packs them as 0x0032FFF6.
int parse_length_value(PlixContext* context, const char* text, int32_t length, uint32_t* out,
                       const char* element_id) {
  (void)element_id;
  if (text == nullptr || out == nullptr || length <= 0) return 22;
  const char* p = text;
  const char* end = text + length;
  while (p < end && is_space(*p)) ++p;
  while (end > p && is_space(end[-1])) --end;
  // The blanks at the end had to go first: the loop below would take one left after 10 for the
  // start of a second term and fail.
  if (p == end) return 22;

  int32_t pixels = 0;
  int32_t percent = 0;
  bool relative = false;
  bool first = true;
  while (p < end) {
    bool has_sign = false;
    bool negative = false;
    // Signs may repeat with blanks between them, and each minus flips the result, so - - 5 adds 5.
    // Blanks alone do not join terms: 10 20 is refused.
    for (; p < end && (is_space(*p) || *p == '+' || *p == '-'); ++p) {
      if (*p == '-') negative = !negative;
      if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') has_sign = true;
    }
    if (p == end) return 22;  // a trailing sign
    if (!first && !has_sign) return 22;
    first = false;
    if (*p == '$') {
      if (!negative) relative = true;
      ++p;
      continue;
    }
    if (!is_digit(*p) && *p != '.') return 22;
    int32_t amount = 0;
    for (; p < end && is_digit(*p); ++p) {
      amount = amount * 10 + (*p - '0');
      if (amount > short_limit) return 22;  // beyond every sum's range already
    }
    if (p < end && *p == '.') {
      if (context == nullptr || !test_debug_flag(context, length_debug_flag_fractions)) return 22;
      for (++p; p < end && is_digit(*p); ++p) {
      }
    }
    if (negative) amount = -amount;
    if (p < end && *p == '%') {
      percent += amount;
      ++p;
      // Checked after each term, so a sum that leaves the range midway fails even if a later term
      // would bring it back.
      if (percent < -percent_limit || percent > percent_limit) return 22;
    } else {
      pixels += amount;
      if (pixels < -short_limit || pixels > short_limit) return 22;
    }
  }
  *out = make_length(pixels, percent, relative);
  return 0;
}

int format_short_value(PlixContext*, int32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return 132;
  return finish_format(std::snprintf(output, size, "%d", value), size);
}

int format_int_value(PlixContext*, int32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return 132;
  return finish_format(std::snprintf(output, size, "%d", value), size);
}

int format_trimmed_real(const char* format, char* output, size_t size, double value) {
  if (output == nullptr || size == 0) return 132;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  // Zeros are trimmed only behind a decimal point, so 100 would stay whole; 1.500 becomes 1.5, and
  // 2.000 becomes 2 without its point.
  if (std::strchr(buffer, '.') != nullptr) {
    size_t n = std::strlen(buffer);
    while (n > 0 && buffer[n - 1] == '0') buffer[--n] = '\0';
    if (n > 0 && buffer[n - 1] == '.') buffer[--n] = '\0';
  }
  return finish_format(std::snprintf(output, size, "%s", buffer), size);
}

int format_fixed_value(PlixContext*, int32_t value, char* output, size_t size) {
  return format_trimmed_real("%.3f", output, size, value / 65536.0);
}

int format_shortfixed_value(PlixContext*, int32_t value, char* output, size_t size) {
  return format_trimmed_real("%.2f", output, size, value / 256.0);
}

int format_duration_value(PlixContext*, uint32_t value, char* output, size_t size) {
  return format_trimmed_real("%.3f", output, size, value / 1000.0);
}

int format_length_value(PlixContext*, uint32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return 132;
  if (value & length_unset) return finish_format(std::snprintf(output, size, "undefined"), size);
  if (value & length_inherit) return finish_format(std::snprintf(output, size, "inherit"), size);
  const int32_t d = length_pixels(value);
  const int32_t p = length_percent(value);
  const char* dsign = d < 0 ? "-" : "+";
  const int32_t dabs = d < 0 ? -d : d;
  const int32_t pabs = p < 0 ? -p : p;
  int n = 0;
  if ((value & length_relative) == 0) {
    // The first term has its minus tight against the number and no plus. Later terms need a sign
    // in either case, since parse_length_value refuses them without one.
    const char* lead = (p == 0 ? d : p) < 0 ? "-" : "";
    if (p == 0) {
      n = std::snprintf(output, size, "%s%d", lead, dabs);
    } else if (d == 0) {
      n = std::snprintf(output, size, "%s%d%%", lead, pabs);
    } else {
      n = std::snprintf(output, size, "%s%d%% %s %d", lead, pabs, dsign, dabs);
    }
  } else {
    const char* psign = p < 0 ? "-" : "+";
    if (p == 0) {
      n = d == 0 ? std::snprintf(output, size, "$") : std::snprintf(output, size, "$ %s %d", dsign, dabs);
    } else if (d == 0) {
      n = std::snprintf(output, size, "$ %s %d%%", psign, pabs);
    } else {
      n = std::snprintf(output, size, "$ %s %d%% %s %d", psign, pabs, dsign, dabs);
    }
  }
  return finish_format(n, size);
}

int append_text(char** cursor, size_t* room, const char* text) {
  if (cursor == nullptr || *cursor == nullptr || room == nullptr || *room == 0) return 132;
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  // The terminator needs a byte too, so text of exactly room bytes is cut. Room then drops to 1,
  // and later calls with non-empty text fail as well.
  if (n + 1 > *room) {
    std::memcpy(*cursor, text, *room - 1);
    (*cursor)[*room - 1] = '\0';
    *cursor += *room - 1;
    *room = 1;
    return 132;
  }
  std::memcpy(*cursor, text, n);
  (*cursor)[n] = '\0';
  *cursor += n;
  *room -= n;
  return 0;
}

namespace {

// These are attribute numbers, row + 1 in the sorted name table of schema.cpp, so a name inserted
// before filter or repeatCount there shifts them.
constexpr uint32_t filter_attribute = 25;
constexpr uint32_t repeat_count_attribute = 64;

uint32_t width_mask(const PlixValueType& type) {
  switch (type.size) {
    case 1: return 0xFF;
    case 2: return 0xFFFF;
    default: return 0xFFFFFFFF;
  }
}

}  // namespace

int format_value(PlixContext* context, const PlixValueType* type,
                 PlixAttributeDescriptor descriptor, uint32_t value, char* output, size_t size) {
  if (type == nullptr || output == nullptr || size == 0) return 22;
  output[0] = '\0';
  const uint32_t number = descriptor_number(descriptor);
  const uint32_t v = value & width_mask(*type);
  // The filter word is a set of flags or one of two marks. Value 5 prints both flag names with a
  // comma between them, 0 gives an empty text and succeeds, and other bits are refused.
  if (number == filter_attribute) {
    if (v == 0x8000) return append_text(&output, &size, "undefined");
    if (v == 0xE000) return append_text(&output, &size, "none");
    if (v & ~0x5u) return 22;
    char* cursor = output;
    size_t room = size;
    int status = 0;
    for (uint32_t bit : {0x1u, 0x4u}) {
      if ((v & bit) == 0) continue;
      if (cursor != output) status |= append_text(&cursor, &room, ", ");
      status |= append_text(&cursor, &room, filter_flag_name(static_cast<int32_t>(bit), ""));
    }
    return status != 0 ? 132 : 0;
  }
  if (number == repeat_count_attribute && v == 0x7FFF) {
    return append_text(&output, &size, "indefinite");
  }
  // Both sides are masked to the stored width, so a sign-extended 0xFFFF8000 matches a 16-bit mark
  // of 0x8000.
  if (type->has_unset && v == (type->unset & width_mask(*type))) {
    return append_text(&output, &size, "undefined");
  }
  if (type->has_inherit && v == (type->inherit & width_mask(*type))) {
    return append_text(&output, &size, "inherit");
  }
  if (type->has_none && v == (type->none & width_mask(*type))) {
    return append_text(&output, &size, "none");
  }
  if (type->format == nullptr) return 22;
  return type->format(context, v, output, size);
}

// Unlike format_value, this applies no width mask and tests no keywords, so marks reach the format
// operation as they are. A count of 0 gives an empty text.
int format_value_list(PlixContext* context, const PlixValueType* type, const uint32_t* values,
                      uint32_t count, char* output, size_t size) {
  if (type == nullptr || output == nullptr || size == 0 || (values == nullptr && count > 0)) {
    return 22;
  }
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (room < 2) return 132;
      *cursor++ = ',';
      *cursor = '\0';
      --room;
    }
    if (type->format == nullptr) return 22;
    const int status = type->format(context, values[i], cursor, room);
    // Measures what was written before looking at the status, which relies on the format operation
    // leaving a terminated text within room.
    const size_t n = std::strlen(cursor);
    cursor += n;
    room -= n;
    if (status != 0) return status;
  }
  return 0;
}
