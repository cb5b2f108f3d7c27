/*
 * Turns numbers, CSV fields and UTF-8 into checked text and back, using caller-owned buffers or
 * returned values. The C-style functions report trouble through a null, a zero or a status, while
 * a null source in the bounded copy is fatal. parse_double first tries an exact integer-and-power
 * route and hands the rest to strtod_c, which uses a cached "C" locale handle. The CSV length and
 * quoting functions share one test, so they agree on which fields stay bare. That locale handle is
 * the one piece of state kept between calls.
 */
#include "base/util/text_util.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/sys/assert.h"

uint32_t Zvutil_MaxU32(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t Zvutil_MinU32(uint32_t a, uint32_t b) { return a < b ? a : b; }
int32_t Zvutil_MaxS32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Zvutil_MinS32(int32_t a, int32_t b) { return a < b ? a : b; }
uint16_t Zvutil_MaxU16(uint16_t a, uint16_t b) { return a > b ? a : b; }
uint16_t Zvutil_MinU16(uint16_t a, uint16_t b) { return a < b ? a : b; }
int16_t Zvutil_MinS16(int16_t a, int16_t b) { return a < b ? a : b; }
float Zvutil_MaxFloat(float a, float b) { return a > b ? a : b; }
float Zvutil_MinFloat(float a, float b) { return a < b ? a : b; }

int32_t Zvutil_Clamp(int32_t value, int32_t low, int32_t high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// Digits are produced backwards, padded and signed at the tail, then reversed in place, so no
// second buffer is needed. Zero-padded -42 with size 6 is built as "24", "24000", "2400-" and
// comes out as "-0042".
char* Zvutil_IntToString(uint32_t value, char* buffer, uint8_t size, uint8_t base,
                         bool is_signed, bool zero_pad) {
  if (buffer == nullptr || size <= 1) return nullptr;
  const uint32_t end = size - 1u;
  if (base != 10 && base != 16) {
    buffer[end] = '\0';
    return nullptr;
  }
  const bool negative = base == 10 && is_signed && (value & 0x80000000u) != 0;
  // Negating in unsigned arithmetic is defined for the lowest value too: 0x80000000 stays
  // 0x80000000 and prints as -2147483648.
  uint32_t magnitude = negative ? (0u - value) : value;

  // Digits from the least significant one, reversed at the end.
  uint32_t pos = 0;
  do {
    if (pos == end) {
      buffer[end] = '\0';
      return nullptr;
    }
    const uint32_t digit = magnitude % base;
    buffer[pos++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    magnitude /= base;
  } while (magnitude != 0);

  if (zero_pad) {
    if (negative && pos == end) {  // no fill byte left to carry the sign
      buffer[end] = '\0';
      return nullptr;
    }
    while (pos < end) buffer[pos++] = '0';
    // The sign replaces the last fill zero, which becomes the first character after the reversal.
    if (negative) buffer[end - 1] = '-';
  } else if (negative) {
    if (pos == end) {
      buffer[end] = '\0';
      return nullptr;
    }
    buffer[pos++] = '-';
  }
  buffer[pos] = '\0';
  std::reverse(buffer, buffer + pos);
  return buffer + pos;
}

// A result of size or more tells the caller that the text was cut: copying "abcdef" with size 4
// stores "abc" and returns 6.
uint32_t Zvutil_String_Copy(char* destination, const char* source, uint32_t size) {
  ZV_VERIFY(source != nullptr);
  const size_t length = std::strlen(source);
  if (destination != nullptr && size != 0) {
    const size_t n = std::min<size_t>(length, size - 1u);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
  }
  return static_cast<uint32_t>(length);
}

const char* Zvutil_String_FindN(const char* text, uint32_t length, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  const size_t pattern_length = std::strlen(pattern);
  if (pattern_length == 0) return text;
  // strnlen keeps the search inside the first length bytes, so text needs no NUL when it is at
  // least that long.
  const size_t usable = strnlen(text, length);
  if (pattern_length > usable) return nullptr;
  const void* hit = memmem(text, usable, pattern, pattern_length);
  return static_cast<const char*>(hit);
}

bool Zvutil_Csv_NeedsQuoting(const char* field) {
  return field != nullptr && std::strpbrk(field, "\",\r\n") != nullptr;
}

uint32_t Zvutil_Csv_QuotedLength(const char* field) {
  if (field == nullptr) return 0;
  const size_t length = std::strlen(field);
  if (!Zvutil_Csv_NeedsQuoting(field)) return static_cast<uint32_t>(length + 1);
  const auto quotes = std::count(field, field + length, '"');
  // Two outer quotes, the NUL and one extra byte for each doubled quote: a"b has 3 characters and
  // one quote, so 3 + 3 + 1 = 7.
  return static_cast<uint32_t>(length + 3 + static_cast<size_t>(quotes));
}

// The bound is checked byte by byte in put, so a failure can leave an unterminated beginning in
// buffer. Use the buffer as text only after kzv_ok; Zvutil_Csv_QuotedLength gives the size that
// fits.
ZvStatus Zvutil_Csv_Quote(const char* field, char* buffer, uint32_t size) {
  if (field == nullptr || buffer == nullptr || size == 0) return kzv_invalid_param;
  if (!Zvutil_Csv_NeedsQuoting(field)) return kzv_not_needed;
  uint32_t pos = 0;
  auto put = [&](char c) {
    if (pos >= size) return false;
    buffer[pos++] = c;
    return true;
  };
  if (!put('"')) return kzv_buffer_too_small;
  for (const char* p = field; *p != '\0'; ++p) {
    if (*p == '"' && !put('"')) return kzv_buffer_too_small;
    if (!put(*p)) return kzv_buffer_too_small;
  }
  if (!put('"') || !put('\0')) return kzv_buffer_too_small;
  return kzv_ok;
}

uint8_t Zvutil_Utf8_SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 0;
}

uint8_t Zvutil_Utf8_Encode(uint32_t code_point, char* buffer, uint8_t size) {
  // Four bytes carry 3 + 3 * 6 = 21 payload bits, hence the 0x200000 bound.
  if (buffer == nullptr || size == 0 || code_point >= 0x200000) return 0;
  uint8_t length;
  uint8_t lead_bits;
  if (code_point <= 0x7F) {
    length = 1;
    lead_bits = 0x00;
  } else if (code_point <= 0x7FF) {
    length = 2;
    lead_bits = 0xC0;
  } else if (code_point <= 0xFFFF) {
    length = 3;
    lead_bits = 0xE0;
  } else {
    length = 4;
    lead_bits = 0xF0;
  }
  if (length > size) return 0;
  // Fills from the last byte, six bits at a time, until what remains fits beside the lead bits.
  // U+20AC gives AC, then 82, and the remaining 2 makes the lead byte E2.
  for (int i = length - 1; i > 0; --i) {
    buffer[i] = static_cast<char>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  buffer[0] = static_cast<char>(lead_bits | code_point);
  return length;
}

uint32_t Zvutil_Utf8_Decode(const char* text) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const uint8_t length = Zvutil_Utf8_SequenceLength(p[0]);
  if (length == 0) return 0;
  if (length == 1) return p[0];
  // The lead byte keeps 7 - length payload bits.
  uint32_t code_point = p[0] & (0x7Fu >> length);
  for (uint8_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at a NUL
    code_point = (code_point << 6) | (p[i] & 0x3Fu);
  }
  return code_point;
}

namespace zv::util {

namespace {

locale_t c_locale() {
  // Created once and kept for the life of the process (a plain handle, nothing to destroy).
  static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return s_locale;
}

}  // namespace

size_t format_double_g(double value, std::span<char> out) {
  // to_chars ignores the locale and writes no terminator, so the length is the distance from the
  // start of out to the returned pointer.
  const auto result =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::general, 6);
  if (result.ec != std::errc()) return 0;
  return static_cast<size_t>(result.ptr - out.data());
}

size_t format_double_fixed(double value, int decimals, std::span<char> out) {
  const auto result = std::to_chars(out.data(), out.data() + out.size(), value,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return 0;
  return static_cast<size_t>(result.ptr - out.data());
}

double strtod_c(const char* text, char** end) {
  const locale_t locale = c_locale();
  // newlocale can fail, and the null handle is then kept, so strtod reads by the process locale in
  // force.
  if (locale == static_cast<locale_t>(nullptr)) return std::strtod(text, end);
  return strtod_l(text, end, locale);
}

namespace {

// Plain decimals ("-12.375", "9.81") of at most 2^53 as an integer and at most 22 digits
// after the point: the integer and the power of ten are exact doubles, so their one quotient
// is the correctly rounded value, which is also what strtod gives. Anything else (exponents,
// blanks, longer digits): nullopt, and strtod decides.
std::optional<double> exact_plain_decimal(std::string_view text) {
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t mantissa = 0;
  size_t digits = 0;
  size_t fraction = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Leading zeros count too. Sixteen digits cannot overflow the 64-bit mantissa but can pass
      // 2^53, which the test after the loop catches.
      if (++digits > 16) return std::nullopt;  // may pass 2^53
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || mantissa > (uint64_t{1} << 53) || fraction >= std::size(powers)) {
    return std::nullopt;
  }
  // "-12.375" arrives as mantissa 12375 with fraction 3: 12375 / 1000 = 12.375, then negated.
  // Applying the sign last lets "-0" give negative zero, as strtod does.
  const double value = static_cast<double>(mantissa) / powers[fraction];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_double(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (const auto plain = exact_plain_decimal(text)) return plain;
  // strtod needs a terminated text; numbers worth converting are short.
  char local[64];
  std::string heap;
  const char* terminated;
  if (text.size() < sizeof(local)) {
    std::memcpy(local, text.data(), text.size());
    local[text.size()] = '\0';
    terminated = local;
  } else {
    heap.assign(text);
    terminated = heap.c_str();
  }
  // strtod would stop at an embedded NUL and *end would look like the end of the text, so the
  // lengths are compared first.
  if (std::strlen(terminated) != text.size()) return std::nullopt;  // an embedded NUL
  char* end = nullptr;
  const double value = strtod_c(terminated, &end);
  // Blanks alone leave end at the start; trailing characters, as in "1e3x", leave it short of the
  // NUL. Range errors are not refused: "1e999" gives infinity.
  if (end == terminated || *end != '\0') return std::nullopt;
  return value;
}

int32_t parse_int_prefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Pinning after each digit keeps the next multiplication far from overflow however many digits
    // follow. The pin is 2^31, not INT32_MAX, so that "-2147483648" comes out exact; the final
    // clamp lowers a positive value to 2147483647.
    if (value > (int64_t{1} << 31)) value = int64_t{1} << 31;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool has_control_characters(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Alternates between skipping ASCII in blocks and checking one multi-byte sequence. A block with a
// high bit set drops to smaller steps until p stands on the byte itself; after each sequence the
// outer loop tries the large blocks again.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  while (p < end) {
    // ASCII sixteen or eight bytes at a time: most of what we check is.
#if defined(__SSE2__)
    const auto load = [](const uint8_t* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    while (end - p >= 64) {
      // A set top bit survives the OR, so a single mask test covers all 64 bytes.
      const __m128i any = _mm_or_si128(_mm_or_si128(load(p), load(p + 16)),
                                       _mm_or_si128(load(p + 32), load(p + 48)));
      if (_mm_movemask_epi8(any) != 0) break;
      p += 64;
    }
    while (end - p >= 16) {
      if (_mm_movemask_epi8(load(p)) != 0) break;
      p += 16;
    }
    // The last few bytes of a longer text as the block that ends with them (its bytes before
    // p were checked already): all ASCII ends the check.
    if (p < end && end - p < 16 && text.size() >= 16 && _mm_movemask_epi8(load(end - 16)) == 0) {
      break;
    }
#endif
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080u) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The allowed range of the second byte narrows it for E0, ED, F0 and F4 (overlong forms,
    // surrogates, beyond U+10FFFF); the other continuation bytes are 80..BF.
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Tested before p[1] is read, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (static_cast<size_t>(end - p) < length) return false;
    // ED A0 80 would decode to the surrogate U+D800; high is 9F for ED, so A0 fails here.
    if (p[1] < low || p[1] > high) return false;
    for (size_t i = 2; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

std::string loggable_text(std::string_view text, size_t limit) {
  size_t cut = std::min(text.size(), limit);
  // Back to the start of a sequence the limit would split.
  if (cut < text.size()) {
    size_t back = 0;
    // text[cut] is the first byte left out; while it is a continuation byte, its sequence began
    // earlier. For "ab" plus E2 82 AC and limit 4, cut moves from 4 to 2 and the whole character
    // goes. Three steps suffice for a four-byte sequence and bound the walk on malformed text.
    while (cut > 0 && back < 3 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) {
      --cut;
      ++back;
    }
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(cut + 32);
  for (size_t i = 0; i < cut; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (c == 0xC2 && i + 1 < cut && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F: 8-bit terminal controls (0x9B starts a command like ESC [).
      const auto low = static_cast<uint8_t>(text[++i]);
      out += "\\u00";
      out += hex[low >> 4];
      out += hex[low & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (cut < text.size()) {
    char tail[40];
    std::snprintf(tail, sizeof tail, "... (%zu bytes)", text.size());
    out += tail;
  }
  return out;
}

}  // namespace zv::util
