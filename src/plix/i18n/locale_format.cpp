/*
 * Turns numbers, distances and ages into text for the user's locale, in buffers the callers own.
 * Numbers are printed as plain ASCII digits, pass through one grouping step that reads the system
 * settings afresh, and have their digits substituted last, since that swaps byte for byte and
 * leaves lengths valid. Ages and the time separator come from system texts fetched by id. No state
 * is kept between calls.
 */
#include "plix/i18n/locale_format.h"

#include <cstdio>
#include <cstring>

#include "base/i18n/string_table.h"
#include "base/sys/assert.h"
#include "plix/lib/plix_hooks.h"
#include "plix/i18n/utf8_text.h"

namespace {

constexpr uint32_t module_lib = 1;
constexpr char narrow_no_break_space[] = "\xE2\x80\xAF";

struct NumberSettings {
  char decimal_separator = '.';
  char group_separator = ',';
  uint16_t group_size = 3;
};

// One setting of `size` bytes; the default (with a log line) when it cannot be read.
template <typename T>
T read_setting(uint32_t id, T fallback) {
  T value{};
  uint16_t length = 0;
  // A reply of another length counts as unreadable, so a partly filled value never gets out.
  if (zv::plix::read_system_setting(id, &value, sizeof value, &length) != 0 ||
      length != sizeof value) {
    ASSERT_Log(module_lib, 0, __FILE__, __LINE__, "read_setting", "setting unreadable");
    return fallback;
  }
  return value;
}

NumberSettings number_settings() {
  NumberSettings s;
  s.decimal_separator = read_setting<char>(zv::plix::k_setting_decimal_separator, '.');
  s.group_separator = read_setting<char>(zv::plix::k_setting_group_separator, ',');
  s.group_size = read_setting<uint16_t>(zv::plix::k_setting_group_size, 3);
  return s;
}

// Output into a caller's buffer that always leaves room for the terminator.
class Writer {
 public:
  Writer(char* buffer, uint32_t size) : m_buffer(buffer), m_size(size) {}
  bool put(const char* bytes, uint32_t length) {
    // The + 1 keeps a byte for the terminator: a buffer of 4 takes three bytes and refuses a
    // fourth. A refused put leaves buffer and position as they were.
    if (m_position + length + 1 > m_size) return false;
    std::memcpy(m_buffer + m_position, bytes, length);
    m_position += length;
    m_buffer[m_position] = '\0';
    return true;
  }
  // A separator character: a space becomes U+202F, 0 is nothing.
  bool put_separator(char separator) {
    if (separator == '\0') return true;
    if (separator == ' ') return put(narrow_no_break_space, 3);
    return put(&separator, 1);
  }
  uint32_t position() const { return m_position; }
  // Nothing is checked here, so position must be below the size.
  void cut_at(uint32_t position) {
    m_position = position;
    m_buffer[position] = '\0';
  }

 private:
  char* m_buffer;
  uint32_t m_size;
  uint32_t m_position = 0;
};

const zv::plix::SystemTextIds* text_ids() { return zv::plix::hooks().text_ids; }

// A whole system text at the writer's position: false when it is missing or does not fit.
bool put_text(Writer& out, char* buffer, uint32_t size, uint32_t id) {
  // The text is fetched straight into the buffer, past the writer, so buffer and size must be the
  // ones the writer was made with; cut_at then brings its position up to date.
  const uint32_t at = out.position();
  if (at + 1 > size) return false;
  uint16_t length = 0;
  // The call takes a 16-bit size; without the cap a room of 0x10000 would be cast to 0.
  const uint32_t room = size - at;
  if (Uifwk_I18n_SysLocaleGetText(id, buffer + at, static_cast<uint16_t>(room > 0xFFFF ? 0xFFFF : room),
                                  &length) != kzv_ok) {
    buffer[at] = '\0';
    return false;
  }
  out.cut_at(at + length);
  return true;
}

}  // namespace

// Puts a separator wherever the integer digits still to come are a nonzero multiple of the group
// size: "1234567" in threes gets one after 1 (6 to come) and one after 4 (3 to come).
uint32_t Zvapps_Lib_LocaleGroupDigits(const char* text, uint32_t length, uint32_t fraction_length,
                                      char* buffer, uint32_t size, uint32_t digit_style) {
  if (buffer == nullptr || size == 0 || text == nullptr) return 0;
  buffer[0] = '\0';
  if (size == 1) return 0;
  Writer out(buffer, size);
  // length leaves out the sign, so past this step text and length describe the same characters.
  if (text[0] == '-') {
    if (!out.put("-", 1)) return 0;
    ++text;
  }
  const NumberSettings settings = number_settings();
  const uint32_t g = settings.group_size;
  const uint32_t integer_digits = length > fraction_length ? length - fraction_length : 0;
  // The length compared here includes the fraction, so "12.34" enters the loop too, but with 1 and
  // then 0 integer digits to come it gets no separator.
  if (settings.group_separator != '\0' && g != 0 && g < length) {
    for (uint32_t i = 0; i < length; ++i) {
      if (text[i] == '.') {
        if (!out.put(text + i, length - i)) return 0;
        break;
      }
      if (!out.put(text + i, 1)) return 0;
      const uint32_t still_to_come = integer_digits > i + 1 ? integer_digits - i - 1 : 0;
      if (still_to_come != 0 && still_to_come % g == 0 &&
          !out.put_separator(settings.group_separator)) {
        ASSERT_LogShort(module_lib, 0);
        return 0;
      }
    }
  } else if (!out.put(text, length)) {
    return 0;  // the buffer holds only the sign
  }
  Zvapps_Lib_LocaleApplyDigitStyle(buffer, size, digit_style);
  return out.position();
}

uint32_t Zvapps_Lib_LocaleFormatUnsigned(char* buffer, uint32_t size, uint32_t value,
                                         uint32_t digit_style) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%u", value);
  return Zvapps_Lib_LocaleGroupDigits(digits, static_cast<uint32_t>(length), 0, buffer, size,
                                      digit_style);
}

uint32_t Zvapps_Lib_LocaleFormatInteger(char* buffer, uint32_t size, int32_t value,
                                        uint32_t digit_style) {
  // Negating in unsigned arithmetic also covers the lowest value: -2147483648 gives 2147483648,
  // where negating the int32_t would overflow.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%s%u", value < 0 ? "-" : "", magnitude);
  return Zvapps_Lib_LocaleGroupDigits(digits, static_cast<uint32_t>(length) - (value < 0 ? 1 : 0),
                                      0, buffer, size, digit_style);
}

// Adding half a unit before dividing rounds to the nearest hundredth: 1234567 mm gives (123456700
// + 500000) / 1000000 = 123, that is 1.23 km. The product needs 64 bits, since 32 would overflow
// above 42949672 mm, about 43 km.
uint32_t Zvapps_Lib_LocaleDistanceHundredths(uint32_t millimetres, uint32_t unit) {
  const uint64_t scaled = static_cast<uint64_t>(millimetres) * 100;
  if (unit == 1) return static_cast<uint32_t>((scaled + 500000) / 1000000);
  return static_cast<uint32_t>((scaled + 804672) / 1609344);
}

uint32_t Zvapps_Lib_LocaleFormatDistance(char* buffer, uint32_t size, uint32_t millimetres,
                                         uint32_t digit_style, uint32_t unit) {
  if (buffer == nullptr || size == 0) return 0;
  const uint32_t hundredths = Zvapps_Lib_LocaleDistanceHundredths(millimetres, unit);
  // Style 0 leaves these digits alone, so that the one pass at the end covers whole and fraction
  // together.
  const uint32_t whole = Zvapps_Lib_LocaleFormatInteger(
      buffer, size, static_cast<int32_t>(hundredths / 100), 0);
  if (whole == 0 || whole + 1 >= size) {
    buffer[0] = '\0';
    return 0;
  }
  Writer out(buffer + whole, size - whole);
  out.put_separator(read_setting<char>(zv::plix::k_setting_decimal_separator, '.'));
  char fraction[4];
  // The padding keeps a leading zero: 105 hundredths are 1.05, not 1.5.
  std::snprintf(fraction, sizeof fraction, "%02u", hundredths % 100);
  out.put(fraction, 2);
  Zvapps_Lib_LocaleApplyDigitStyle(buffer, size, digit_style);
  return whole + out.position();
}

uint32_t Zvapps_Lib_LocaleDecimalSeparator(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  const char separator = read_setting<char>(zv::plix::k_setting_decimal_separator, '.');
  if (separator == '\0') return 0;
  // A space turns into the three bytes of U+202F and needs 4 with the terminator, another
  // separator needs 2. With this checked first, the put below has room.
  if (separator == ' ') {
    if (size <= 3) return 0;
  } else if (size <= 1) {
    return 0;
  }
  Writer out(buffer, size);
  out.put_separator(separator);
  return out.position();
}

uint32_t Zvapps_Lib_LocaleTimeSeparator(char* buffer, uint32_t size) {
  char separator[8] = ":";
  uint16_t length = 1;
  const zv::plix::SystemTextIds* ids = text_ids();
  if (ids == nullptr ||
      Uifwk_I18n_SysLocaleGetText(ids->time_separator, separator, sizeof separator, &length) !=
          kzv_ok ||
      length > 4) {
    ASSERT_Log(module_lib, 0, __FILE__, __LINE__, "Zvapps_Lib_LocaleTimeSeparator",
               "time separator missing");
    // The fetch may have overwritten the default, so text and length are both put back.
    std::strcpy(separator, ":");
    length = 1;
  }
  if (buffer == nullptr || length + 1u > size) return 0;
  std::memcpy(buffer, separator, length + 1u);
  return length;
}

// Works in place and steps by whole UTF-8 sequences. '5' (0x35) becomes 0x15; under style 2 "11"
// keeps its first 1 and changes the second, while "-1" changes its 1 because the sign holds
// position 0.
void Zvapps_Lib_LocaleApplyDigitStyle(char* buffer, uint32_t size, uint32_t style) {
  if (buffer == nullptr || (style != 1 && style != 2)) return;
  uint32_t position = 0;
  while (position < size && buffer[position] != '\0') {
    const uint8_t byte = static_cast<uint8_t>(buffer[position]);
    const uint32_t length = Zvapps_Lib_Utf8CharLength(byte);
    if (length == 1 && byte >= '0' && byte <= '9' && !(style == 2 && position == 0 && byte == '1')) {
      buffer[position] = static_cast<char>(byte - 0x20);
    }
    // A byte whose length comes back as 0 is stepped over singly; otherwise the loop would never
    // end.
    position += length == 0 ? 1 : length;
  }
}

// Units are rounded down: 150 s is 2 minutes, 7199 s is still 1 hour, 200000 s is 2 days. The
// limits at two minutes, two hours and two days let the plural texts start at 2.
uint32_t Zvapps_Lib_LocaleFormatAge(uint32_t age_seconds, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 1;
  buffer[0] = '\0';
  const zv::plix::SystemTextIds* ids = text_ids();
  if (ids == nullptr) return 3;
  Writer out(buffer, size);
  const auto alone = [&](uint32_t id) -> uint32_t {
    return put_text(out, buffer, size, id) ? 0 : 3;
  };
  const auto with_number = [&](uint32_t prefix, uint32_t number, uint32_t suffix) -> uint32_t {
    if (!put_text(out, buffer, size, prefix)) return 3;
    char digits[12];
    const int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
    out.put(digits, static_cast<uint32_t>(length));  // only when it fits
    return put_text(out, buffer, size, suffix) ? 0 : 3;
  };
  if (age_seconds < 120) return alone(ids->age_just_now);
  if (age_seconds < 3600) {
    return with_number(ids->age_minutes_prefix, age_seconds / 60, ids->age_minutes_suffix);
  }
  if (age_seconds < 7200) return with_number(ids->age_hour_prefix, 1, ids->age_hour_suffix);
  if (age_seconds < 86400) {
    return with_number(ids->age_hours_prefix, age_seconds / 3600, ids->age_hours_suffix);
  }
  if (age_seconds < 172800) return alone(ids->age_one_day);
  return with_number(ids->age_days_prefix, age_seconds / 86400, ids->age_days_suffix);
}
