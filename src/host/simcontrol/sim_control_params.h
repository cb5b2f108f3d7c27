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

namespace zv::simcontrol {

// The text of `key` in `params` when it is present and shorter than `size` bytes.
std::optional<std::string> read_field(const char* params, const char* key, uint32_t size);

// The text of element `index` of the array `key`, when present and shorter than `size`.
std::optional<std::string> read_element(const char* params, const char* key, int32_t index,
                                        uint32_t size);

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

}  // namespace zv::simcontrol
