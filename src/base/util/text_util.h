#pragma once
// Small stateless helpers shared by the whole system: typed minimum/maximum/clamp, integer
// to text in a fixed buffer, bounded copy and search, CSV quoting and byte-wise UTF-8.
// Everything runs on the caller's thread and keeps no state.
//
// The zv::util number conversions at the end always use the "C" conventions (a dot as the
// decimal point, no grouping) whatever locale the process has switched to: JSON and the
// JSON-RPC texts are read by peers that expect exactly that.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

uint32_t Zvutil_MaxU32(uint32_t a, uint32_t b);
uint32_t Zvutil_MinU32(uint32_t a, uint32_t b);
int32_t Zvutil_MaxS32(int32_t a, int32_t b);
int32_t Zvutil_MinS32(int32_t a, int32_t b);
uint16_t Zvutil_MaxU16(uint16_t a, uint16_t b);
uint16_t Zvutil_MinU16(uint16_t a, uint16_t b);
int16_t Zvutil_MinS16(int16_t a, int16_t b);
// When the comparison is false (a NaN on either side) the second argument is returned.
float Zvutil_MaxFloat(float a, float b);
float Zvutil_MinFloat(float a, float b);
int32_t Zvutil_Clamp(int32_t value, int32_t low, int32_t high);

// Writes `value` in base 10 or 16 (upper-case) into buffer[0..size-1] and returns the
// terminating NUL, or null when size <= 1, the base is neither 10 nor 16, or the text does not
// fit (the buffer's last byte is then NUL). Base 10 reads the bits as negative only when
// is_signed and the sign bit is set. zero_pad fills the text to exactly size - 1 characters.
char* Zvutil_IntToString(uint32_t value, char* buffer, uint8_t size, uint8_t base,
                         bool is_signed, bool zero_pad);

// strlcpy: returns strlen(source); writes at most size - 1 bytes and a NUL unless
// destination is null or size is 0. A null source is a broken invariant (fatal).
uint32_t Zvutil_String_Copy(char* destination, const char* source, uint32_t size);

// First place in the first `length` bytes of `text` (stopping at a NUL) where `pattern`
// starts and fits wholly inside those bytes; an empty pattern matches at `text`; else null.
const char* Zvutil_String_FindN(const char* text, uint32_t length, const char* pattern);

// True when the field holds a double quote, a comma, CR or LF; false for null.
bool Zvutil_Csv_NeedsQuoting(const char* field);
// Bytes the field needs as CSV, NUL included; 0 for null.
uint32_t Zvutil_Csv_QuotedLength(const char* field);
// Statuses: kzv_ok (quoted and terminated), kzv_invalid_param (null argument or size 0),
// kzv_not_needed (nothing to quote, nothing written), kzv_buffer_too_small.
ZvStatus Zvutil_Csv_Quote(const char* field, char* buffer, uint32_t size);

// Sequence length by the lead byte: 1..6, or 0 for continuation bytes, 0xFE and 0xFF.
uint8_t Zvutil_Utf8_SequenceLength(uint8_t lead);
// Bytes written (1..4), or 0 when size is 0, the code point is 0x200000 or above, or the
// encoding is longer than size. Surrogates are not refused.
uint8_t Zvutil_Utf8_Encode(uint32_t code_point, char* buffer, uint8_t size);
// The code point at `text`, or 0 for null, a stray continuation byte or a broken sequence.
// Never reads past a NUL. Overlong forms are accepted.
uint32_t Zvutil_Utf8_Decode(const char* text);

namespace zv::util {

// printf "%g" (precision 6) in the "C" locale. Returns the characters written (no NUL), or 0
// when they do not fit `out`.
size_t format_double_g(double value, std::span<char> out);
// printf "%.<decimals>f" in the "C" locale; same result convention.
size_t format_double_fixed(double value, int decimals, std::span<char> out);

// strtod in the "C" locale: the same accepted forms and `end` convention.
double strtod_c(const char* text, char** end);
// A decimal floating-point number that must use the whole text (leading blanks allowed, as
// strtod takes them); nullopt for empty or partly numeric text.
std::optional<double> parse_double(std::string_view text);

// atoi without undefined behaviour: leading whitespace, an optional sign, decimal digits;
// 0 when there are none. Values beyond 32 bits saturate.
int32_t parse_int_prefix(std::string_view text);

// True when the text holds a C0 control character (NUL, CR, LF, ...) or DEL: such text must
// not become part of a header line or a command.
bool has_control_characters(std::string_view text);

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF. What peers must send as text, and what we send.
bool is_valid_utf8(std::string_view text);

// Bytes of peer text that a log line shows before it is cut.
inline constexpr size_t log_text_limit = 256;

// Text that came from a peer, made safe for one log line: control characters (C0, DEL and
// the C1 range U+0080..U+009F) are escaped as \r, \n, \t or \xNN (\u00NN for C1), so no
// peer can start a line of its own or send the terminal a command; text longer than `limit`
// bytes is cut there (never inside a UTF-8 sequence) and ends with "..." and its full length,
// as in `abc... (524288 bytes)`.
std::string loggable_text(std::string_view text, size_t limit = log_text_limit);

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zv::util
