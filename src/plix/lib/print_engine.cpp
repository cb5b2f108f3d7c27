/*
 * Formats text into a bounded buffer and computes a scaled 64-bit ratio. The format parser fills
 * one Spec per conversion, reads the argument with the width its length modifier names, and passes
 * both to the integer, text or floating-point formatter. These build their digits in local arrays
 * and write through a Sink, which drops what does not fit but goes on counting, so the full length
 * is known at the end. The parser must read arguments in exactly the order of the format, since a
 * skipped or mistyped one would shift those after it.
 */
#include "plix/lib/print_engine.h"

#include <cmath>
#include <cstring>

namespace {

// Output that keeps counting past the end of the buffer.
class Sink {
 public:
  // One byte is set aside for the terminator. With size 0 the limit is 0 as well, so the buffer is
  // never touched and may be null.
  Sink(char* buffer, size_t size) : m_buffer(buffer), m_limit(size > 0 ? size - 1 : 0) {}

  void put(char c) {
    if (m_length < m_limit) m_buffer[m_length] = c;
    ++m_length;
  }
  void put(const char* text, size_t length) {
    if (m_length < m_limit) {
      const size_t room = m_limit - m_length;
      // Stores the part that fits; the full length is counted below all the same.
      std::memcpy(m_buffer + m_length, text, length < room ? length : room);
    }
    m_length += length;
  }
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
  void finish(size_t size) {
    // Places the terminator after the last stored character, or in the reserved last byte when the
    // output was cut.
    if (size > 0) m_buffer[m_length < m_limit ? m_length : m_limit] = '\0';
  }
  size_t length() const { return m_length; }

 private:
  char* m_buffer;
  size_t m_limit;
  size_t m_length = 0;
};

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  bool group = false;
  int width = 0;
  int precision = -1;  // none
};

// Selects the type that va_arg reads, so it must match the argument the caller passed.
enum class Length { Byte, Int, Long, LongLong };

// Writes the digits of `value` in `base` backwards ending at `end`; returns the first digit.
char* digits_backwards(uint64_t value, unsigned base, bool upper, char* end) {
  // The loop body runs before its test, so 0 still yields one digit. The caller leaves room below
  // end for up to 22 characters, a full 64-bit value in octal.
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* p = end;
  do {
    *--p = set[value % base];
    value /= base;
  } while (value != 0);
  return p;
}

// Sign or prefix, zero padding, digits, and the field's spaces.
void emit_number(Sink& out, const Spec& spec, const char* prefix, const char* digits,
                 size_t count) {
  const size_t prefix_length = std::strlen(prefix);
  const int body = static_cast<int>(prefix_length + count);
  const int pad = spec.width > body ? spec.width - body : 0;
  // A given precision or left alignment turns zero padding off, and spaces are used instead.
  const bool zero_pad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zero_pad) out.repeat(' ', pad);
  // Padding spaces go before the prefix and padding zeros after it: -42 in width 8 is "     -42"
  // with spaces and "-0000042" with zeros.
  out.put(prefix, prefix_length);
  if (zero_pad) out.repeat('0', pad);
  out.put(digits, count);
  if (spec.left) out.repeat(' ', pad);
}

void format_integer(Sink& out, const Spec& spec, char conversion, uint64_t magnitude,
                    bool negative) {
  // 64 digits of octal at most, zeros of the precision, and grouping commas.
  char raw[160];
  char* end = raw + sizeof raw;
  const bool upper = conversion == 'X';
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char* first = digits_backwards(magnitude, base, upper, end);
  int precision = spec.precision < 0 ? 1 : spec.precision;
  // Keeps the leading zeros inside raw; larger precisions are cut to 120 digits.
  if (precision > 120) precision = 120;
  // The '#' flag asks for a leading 0 in octal, which is had by raising the precision one above
  // the digit count: 8 gives "10" and then "010". A value of 0 already starts with one.
  if (conversion == 'o' && spec.alternate && *first != '0') {
    const int needed = static_cast<int>(end - first) + 1;
    if (precision < needed) precision = needed;
  }
  while (end - first < precision) *--first = '0';

  char grouped[200];
  const char* digits = first;
  size_t count = static_cast<size_t>(end - first);
  // Copies from the last digit backwards and writes a comma only when a further digit follows, so
  // 123456 becomes "123,456" without a leading comma. Zeros from the precision are grouped too. At
  // most 120 digits and 39 commas fit into grouped.
  if (spec.group && base == 10 && count > 3) {
    char* g = grouped + sizeof grouped;
    size_t in_group = 0;
    for (char* p = end; p != first;) {
      if (in_group == 3) {
        *--g = ',';
        in_group = 0;
      }
      *--g = *--p;
      ++in_group;
    }
    digits = g;
    count = static_cast<size_t>(grouped + sizeof grouped - g);
  }

  const char* prefix = "";
  if (conversion == 'd' || conversion == 'i') {
    prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  } else if ((conversion == 'x' || conversion == 'X') && spec.alternate && magnitude != 0) {
    prefix = upper ? "0X" : "0x";
  }
  emit_number(out, spec, prefix, digits, count);
}

void format_text(Sink& out, const Spec& spec, const char* text, size_t length) {
  const int pad = spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
  if (!spec.left) out.repeat(spec.zero ? '0' : ' ', pad);
  out.put(text, length);
  if (spec.left) out.repeat(' ', pad);
}

// The decimal digits of an integral double of 2^64 or more, exactly: its mantissa times a
// power of two, in base 10^9 limbs.
size_t big_integer_digits(double value, char* out, size_t room) {
  int exponent = 0;
  // The mantissa lies in [0.5, 1), so scaling it by 2^53 gives an exact integer. For 2^64 that is
  // 2^52 with exponent 12; the exponent left over is positive for this function's range, and
  // doubling alone restores the value.
  const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent
  uint64_t bits = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  exponent -= 53;
  uint32_t limbs[40] = {};  // 360 decimal digits; doubles stop at 309
  size_t used = 0;
  while (bits != 0) {
    // Limbs are stored with the least significant first.
    limbs[used++] = static_cast<uint32_t>(bits % 1000000000u);
    bits /= 1000000000u;
  }
  for (int i = 0; i < exponent; ++i) {
    // A doubled limb plus carry stays below 2 * 10^9, so the carry is 0 or 1 and at most one limb
    // is added per doubling.
    uint32_t carry = 0;
    for (size_t k = 0; k < used; ++k) {
      const uint64_t v = static_cast<uint64_t>(limbs[k]) * 2 + carry;
      limbs[k] = static_cast<uint32_t>(v % 1000000000u);
      carry = static_cast<uint32_t>(v / 1000000000u);
    }
    if (carry != 0) limbs[used++] = carry;
  }
  char text[400];
  char* end = text + sizeof text;
  char* p = end;
  for (size_t k = 0; k < used; ++k) {
    uint32_t limb = limbs[k];
    // Lower limbs print all nine digits, zeros included, while the top limb stops at its first
    // digit: limbs 5 and 1 give "1000000005".
    const bool top = k + 1 == used;
    for (int d = 0; d < 9 && (!top || limb != 0); ++d) {
      *--p = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  const size_t count = static_cast<size_t>(end - p);
  const size_t copied = count < room ? count : room;
  std::memcpy(out, p, copied);
  return copied;
}

void format_double(Sink& out, const Spec& spec, char conversion, double value) {
  const bool upper = conversion == 'F';
  const bool negative = std::signbit(value);
  if (std::isnan(value) || std::isinf(value)) {
    const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    char signed_text[5];
    size_t length = 0;
    if (negative) signed_text[length++] = '-';
    std::memcpy(signed_text + length, text, 3);
    length += 3;
    format_text(out, spec, signed_text, length);
    return;
  }
  int precision = spec.precision < 0 ? 6 : spec.precision;
  // Bounds the text to 309 digits, the point and 300 decimals, which fit into body.
  if (precision > 300) precision = 300;
  double magnitude = std::fabs(value);

  char body[720];
  size_t count = 0;
  // From 2^64 on the value no longer fits uint64_t, so the cast in the other branch could not be
  // used.
  if (magnitude >= 18446744073709551616.0) {
    // Integral already: no fraction to round, so the digits are exact zeros after the point.
    count = big_integer_digits(magnitude, body, 400);
    if (precision > 0 || spec.alternate) body[count++] = '.';
    for (int i = 0; i < precision; ++i) body[count++] = '0';
  } else {
    uint64_t whole = static_cast<uint64_t>(magnitude);
    double fraction = magnitude - static_cast<double>(whole);
    // Adds half a unit of the last printed place, after which the digits can simply be cut off.
    // 1.999 with precision 2 gives a fraction of about 1.004, which carries into the whole part
    // and prints "2.00".
    fraction += 0.5 * std::pow(10.0, -precision);
    if (fraction >= 1.0) {
      ++whole;
      fraction -= 1.0;
    }
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = digits_backwards(whole, 10, false, end);
    count = static_cast<size_t>(end - first);
    std::memcpy(body, first, count);
    if (precision > 0 || spec.alternate) body[count++] = '.';
    for (int i = 0; i < precision; ++i) {
      fraction *= 10.0;
      int digit = static_cast<int>(fraction);
      // Guards against a product that rounds up to 10.0, which would give a character beyond '9'.
      if (digit > 9) digit = 9;
      fraction -= digit;
      body[count++] = static_cast<char>('0' + digit);
    }
  }
  const char* prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  Spec padding = spec;
  padding.precision = -1;  // a precision does not stop zero padding of f
  emit_number(out, padding, prefix, body, count);
}

}  // namespace

int vprint_to_buffer(char* buffer, size_t size, const char* format, va_list args) {
  Sink out(buffer, size);
  va_list list;
  // Reading from a copy leaves the caller's args where they were.
  va_copy(list, args);
  const char* p = format != nullptr ? format : "";
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      out.put(run, static_cast<size_t>(p - run));
      continue;
    }
    ++p;
    if (*p == '\0') break;  // a '%' at the very end prints nothing

    Spec spec;
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '+') {
        spec.plus = true;
      } else if (*p == ' ') {
        spec.space = true;
      } else if (*p == '#') {
        spec.alternate = true;
      } else if (*p == '0') {
        spec.zero = true;
      } else if (*p == '\'') {
        spec.group = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      const int width = va_arg(list, int);
      if (width < 0) {
        spec.left = true;
        // INT32_MIN has no positive counterpart in 32 bits, so it becomes the largest width.
        spec.width = width == INT32_MIN ? INT32_MAX : -width;
      } else {
        spec.width = width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        // Below the bound one more digit gives at most 999999999, so the int cannot overflow;
        // further digits are read and ignored.
        if (spec.width < 100000000) spec.width = spec.width * 10 + (*p - '0');
        ++p;
      }
    }
    if (*p == '.') {
      ++p;
      spec.precision = 0;
      if (*p == '*') {
        const int precision = va_arg(list, int);
        spec.precision = precision < 0 ? 0 : precision;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (spec.precision < 100000000) spec.precision = spec.precision * 10 + (*p - '0');
          ++p;
        }
      }
    }
    if (spec.left) spec.zero = false;

    Length length = Length::Int;
    if (*p == 'h') {
      ++p;
      if (*p == 'h') {
        length = Length::Byte;
        ++p;
      }
    } else if (*p == 'l') {
      ++p;
      length = Length::Long;
      if (*p == 'l') {
        length = Length::LongLong;
        ++p;
      }
    } else if (*p == 'z' || *p == 't') {
      length = Length::Long;
      ++p;
    } else if (*p == 'j') {
      length = Length::LongLong;
      ++p;
    } else if (*p == 'L') {
      ++p;
    }

    const char conversion = *p;
    // The format ended inside a conversion: nothing is printed for it, and the text before it
    // stays.
    if (conversion == '\0') break;
    ++p;
    switch (conversion) {
      case 'd':
      case 'i': {
        int64_t value = 0;
        switch (length) {
          // A char arrives promoted to int and is narrowed again here, so 300 under hh prints 44.
          case Length::Byte: value = static_cast<int8_t>(va_arg(list, int)); break;
          case Length::Int: value = va_arg(list, int); break;
          case Length::Long: value = va_arg(list, long); break;
          case Length::LongLong: value = va_arg(list, long long); break;
        }
        // Negates in unsigned arithmetic, because the lowest int64_t has no positive counterpart:
        // it becomes 9223372036854775808.
        const uint64_t magnitude =
            value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
        format_integer(out, spec, conversion, magnitude, value < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t value = 0;
        switch (length) {
          case Length::Byte: value = static_cast<uint8_t>(va_arg(list, unsigned)); break;
          case Length::Int: value = va_arg(list, unsigned); break;
          case Length::Long: value = va_arg(list, unsigned long); break;
          case Length::LongLong: value = va_arg(list, unsigned long long); break;
        }
        format_integer(out, spec, conversion, value, false);
        break;
      }
      case 'p':
      case 'P': {
        const auto value = reinterpret_cast<uintptr_t>(va_arg(list, void*));
        Spec hex = spec;
        hex.alternate = true;
        hex.group = false;
        format_integer(out, hex, 'x', value, false);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(list, int));
        format_text(out, spec, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(list, const char*);
        if (text == nullptr) text = "(null)";
        // With a precision the scan stops at that many bytes, so such text needs no terminator.
        const size_t text_length =
            spec.precision >= 0 ? strnlen(text, static_cast<size_t>(spec.precision))
                                : std::strlen(text);
        format_text(out, spec, text, text_length);
        break;
      }
      case 'f':
      case 'F':
        format_double(out, spec, conversion, va_arg(list, double));
        break;
      default: {
        // '%' and the letters this engine does not convert print themselves.
        Spec letter = spec;
        letter.zero = false;
        format_text(out, letter, &conversion, 1);
        break;
      }
    }
  }
  va_end(list);
  out.finish(size);
  const size_t total = out.length();
  // The count can exceed what an int holds and is then reported as INT32_MAX.
  return total > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(total);
}

int ratio64(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint32_t s, uint32_t* out_whole,
            uint32_t* out_fraction) {
  uint64_t numerator = 0;
  uint64_t denominator = 0;
  if (__builtin_mul_overflow(a, b, &numerator) || __builtin_mul_overflow(c, d, &denominator)) {
    return 0;
  }
  if (denominator == 0 || s == 0) return 0;
  uint64_t whole = numerator / denominator;
  const uint64_t remainder = numerator % denominator;
  uint64_t scaled = 0;
  // Only the remainder is scaled, which overflows far later than scaling the whole numerator
  // would.
  if (__builtin_mul_overflow(remainder, static_cast<uint64_t>(s), &scaled)) return 0;
  uint64_t fraction = scaled / denominator;
  const uint64_t left = scaled % denominator;
  // Compares left with the rest of the divisor rather than doubling it, which could overflow. For
  // 2/3 with s = 1000, 2000 / 3 is 666 with 2 left, and 2 >= 1 rounds it to 667.
  if (left >= denominator - left) ++fraction;  // half a unit or more rounds up
  // Rounding can fill the unit: 9999/10000 with s = 1000 rounds 999.9 to 1000, which becomes whole
  // 1 and fraction 0.
  if (fraction >= s) {
    fraction = 0;
    ++whole;
  }
  // Tested after the carry, which may have raised the whole part, and before either output is
  // written.
  if (whole > UINT32_MAX) return 0;
  if (out_whole != nullptr) *out_whole = static_cast<uint32_t>(whole);
  if (out_fraction != nullptr) *out_fraction = static_cast<uint32_t>(fraction);
  return 1;
}
