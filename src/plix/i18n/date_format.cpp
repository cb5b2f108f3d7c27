/*
 * Expands date patterns into a caller's buffer. glue_strftime copies plain bytes and hands each
 * '%' to _formatConversion, which parses the modifier, letter and suffix, has convert build the
 * text in a local buffer, applies the upper-casing and copies the result only when it fits whole.
 * Names, AM/PM and the separator are looked up as system texts through the ids in the hooks;
 * without those ids they come out empty. No state is kept between calls.
 */
#include "plix/i18n/date_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/i18n/string_table.h"
#include "base/sys/assert.h"
#include "plix/lib/plix_hooks.h"
#include "plix/i18n/utf8_text.h"

namespace {

constexpr uint32_t module_gui = 2;
constexpr size_t conversion_size = 160;  // one system text
constexpr size_t output_size = 512;      // one conversion's result

// Setting value 0 means the 12-hour clock. A value that is not exactly four bytes counts as a
// failed read.
bool twelve_hour_clock() {
  uint32_t clock_type = 0;
  uint16_t length = 0;
  if (zv::plix::read_system_setting(zv::plix::k_setting_clock_type, &clock_type,
                                    sizeof clock_type, &length) != 0 ||
      length != sizeof clock_type) {
    return true;
  }
  return clock_type == 0;
}

// Midnight and noon both show as 12: 0 gives 12, 12 gives 12, 13 gives 1.
int hour_12(int hour) {
  const int h = hour % 12;
  return h == 0 ? 12 : h;
}

// A system text into out (conversion_size bytes); empty when missing or the id is out of the
// table.
void system_text(const uint32_t* ids, int count, int index, char* out) {
  out[0] = '\0';
  // The index comes straight from a tm field, so a value such as month 12 or -1 gives an empty
  // text instead of a read outside the id table.
  if (ids == nullptr || index < 0 || index >= count) return;
  uint16_t length = 0;
  if (Uifwk_I18n_SysLocaleGetText(ids[index], out, conversion_size, &length) != kzv_ok) {
    out[0] = '\0';
  }
}

const zv::plix::SystemTextIds* text_ids() { return zv::plix::hooks().text_ids; }

void name_text(char letter, const struct tm& t, char* out) {
  const zv::plix::SystemTextIds* ids = text_ids();
  if (ids == nullptr) {
    out[0] = '\0';
    return;
  }
  switch (letter) {
    case 'a': system_text(ids->weekday_abbreviations, 7, t.tm_wday, out); break;
    case 'A': system_text(ids->weekday_names, 7, t.tm_wday, out); break;
    case 'b':
    case 'h': system_text(ids->month_abbreviations, 12, t.tm_mon, out); break;
    case 'B': system_text(ids->month_names, 12, t.tm_mon, out); break;
    default: out[0] = '\0'; break;
  }
}

void am_pm_text(bool second_form, const struct tm& t, char* out) {
  const zv::plix::SystemTextIds* ids = text_ids();
  if (ids == nullptr) {
    out[0] = '\0';
    return;
  }
  system_text(second_form ? ids->am_pm_second : ids->am_pm, 2, t.tm_hour >= 12 ? 1 : 0, out);
}

// The time separator: at most four bytes, else nothing.
void separator_text(char (&out)[5]) {
  out[0] = '\0';
  const zv::plix::SystemTextIds* ids = text_ids();
  if (ids == nullptr) return;
  char text[conversion_size];
  system_text(&ids->time_separator, 1, 0, text);
  if (std::strlen(text) <= 4) std::strcpy(out, text);
}

// Formats one conversion letter into out (output_size bytes).
void convert(char letter, int modifier, const struct tm& t, char* out) {
  out[0] = '\0';
  const int year = t.tm_year + 1900;
  const int month = t.tm_mon + 1;
  // Modifier 1 drops the leading space: on the 5th, "%1e" gives "5" and "%e" gives " 5".
  const char* padded = modifier == 1 ? "%d" : "%2d";
  char a[5];
  char b[conversion_size];
  switch (letter) {
    case '%': std::strcpy(out, "%"); break;
    case 'n': std::strcpy(out, "\n"); break;
    case 't': std::strcpy(out, "\t"); break;
    case 'a':
    case 'A':
      name_text(letter, t, out);
      // The modifier is the number of characters to keep, while the length passed is in bytes.
      // Month letters ignore the modifier.
      if (modifier == 1 || modifier == 2) {
        Zvapps_Lib_Utf8KeepChars(out, static_cast<uint32_t>(std::strlen(out)),
                                 static_cast<uint32_t>(modifier));
      }
      break;
    case 'b':
    case 'h':
    case 'B': name_text(letter, t, out); break;
    // tm_year counts from 1900, so 2024 is 124: 124 / 100 + 19 gives century 20.
    case 'C': std::snprintf(out, output_size, "%02d", t.tm_year / 100 + 19); break;
    case 'd': std::snprintf(out, output_size, "%02d", t.tm_mday); break;
    case 'e': std::snprintf(out, output_size, padded, t.tm_mday); break;
    case 'D':
      std::snprintf(out, output_size, "%02d/%02d/%02d", month, t.tm_mday, t.tm_year % 100);
      break;
    case 'F': std::snprintf(out, output_size, "%4d-%02d-%02d", year, month, t.tm_mday); break;
    case 'H': std::snprintf(out, output_size, "%02d", t.tm_hour); break;
    case 'I': std::snprintf(out, output_size, "%02d", hour_12(t.tm_hour)); break;
    case 'k': std::snprintf(out, output_size, padded, t.tm_hour); break;
    case 'l': std::snprintf(out, output_size, padded, hour_12(t.tm_hour)); break;
    case 'M': std::snprintf(out, output_size, "%02d", t.tm_min); break;
    case 'S': std::snprintf(out, output_size, "%02d", t.tm_sec); break;
    case 'm': std::snprintf(out, output_size, "%02d", month); break;
    case 'p':
    case 'P': am_pm_text(letter == 'P', t, out); break;
    case 'q':
    case 'Q':
      // With the 24-hour clock this writes nothing, so one pattern can serve both clocks.
      if (twelve_hour_clock()) am_pm_text(letter == 'Q', t, out);
      break;
    case 'R':
      separator_text(a);
      std::snprintf(out, output_size, "(%02d%s%02d)", t.tm_hour, a, t.tm_min);
      break;
    case 'T':
      separator_text(a);
      std::snprintf(out, output_size, "(%02d%s%02d%s%02d)", t.tm_hour, a, t.tm_min, a,
                    t.tm_sec);
      break;
    case 'r':
      separator_text(a);
      am_pm_text(false, t, b);
      std::snprintf(out, output_size, "%02d%s%02d%s%02d %s", hour_12(t.tm_hour), a, t.tm_min,
                    a, t.tm_sec, b);
      break;
    case 'u': std::snprintf(out, output_size, "%d", t.tm_wday == 0 ? 7 : t.tm_wday); break;
    case 'w': std::snprintf(out, output_size, "%d", t.tm_wday); break;
    case 'x':
    case 'X': {
      // The hour follows the clock setting. At 15:00 on the 12-hour clock, "%1x" gives "3", "%x"
      // gives " 3" and "%X" gives "03"; on the 24-hour clock all three give "15".
      const int hour = twelve_hour_clock() ? hour_12(t.tm_hour) : t.tm_hour;
      const char* form = modifier == 1 ? "%d" : letter == 'x' ? "%2d" : "%02d";
      std::snprintf(out, output_size, form, hour);
      break;
    }
    case 'y': std::snprintf(out, output_size, "%02d", t.tm_year % 100); break;
    case 'Y': std::snprintf(out, output_size, "%4d", year); break;
    default: break;  // consumed, nothing written
  }
}

bool takes_suffix(char letter) {
  return letter == 'a' || letter == 'A' || letter == 'b' || letter == 'h' || letter == 'B';
}

}  // namespace

// Moves *pattern past the conversion before any return, even when nothing is written;
// glue_strftime relies on this to make progress. "%BU" is read as letter B with suffix U and moves
// it three bytes.
size_t _formatConversion(PlixContext*, char* output, size_t room, const char** pattern,
                         const struct tm* time) {
  const char* p = *pattern;
  if (*p == '%') ++p;
  int modifier = 0;
  bool doubled = false;
  while (*p == '1' || *p == '2') {
    // A second modifier digit, as in "%12a", is reported through the assert log and the whole
    // conversion is dropped.
    if (modifier != 0) doubled = true;
    modifier = *p - '0';
    ++p;
  }
  const char letter = *p;
  // A pattern that ends after '%' leaves the pointer on the terminator, so the caller's loop stops
  // there.
  if (letter != '\0') ++p;
  char suffix = '\0';
  // Only name letters take a suffix: in "%HU" the U is left in the pattern and copied as plain
  // text.
  if (takes_suffix(letter) && (*p == 'U' || *p == 'u')) suffix = *p++;
  *pattern = p;
  if (doubled) {
    ASSERT_Log(module_gui, 0, __FILE__, __LINE__, "_formatConversion", "0");
    return 0;
  }
  if (letter == '\0' || time == nullptr) return 0;

  char text[output_size];
  convert(letter, modifier, *time, text);
  if (suffix == 'U') Zvapps_Lib_Utf8ToUpper(text, static_cast<uint32_t>(std::strlen(text)));
  if (suffix == 'u') Zvapps_Lib_Utf8CharToUpper(text);
  const size_t length = std::strlen(text);
  // The terminator needs a byte too: five bytes of text need a room of six. A conversion is never
  // cut in the middle.
  if (length + 1 > room) return 0;
  std::memcpy(output, text, length + 1);
  return length;
}

size_t glue_strftime(PlixContext* context, char* buffer, size_t size, const char* pattern,
                     const struct tm* time) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (pattern == nullptr || time == nullptr) return 0;
  size_t position = 0;
  const char* p = pattern;
  // Two free bytes are needed, one for output and one for the terminator, so position stays at
  // most size - 1. After a conversion that did not fit, the loop goes on and later, shorter pieces
  // may still be added.
  while (*p != '\0' && size - position >= 2) {
    if (*p == '%') {
      position += _formatConversion(context, buffer + position, size - position, &p, time);
    } else {
      buffer[position++] = *p++;
    }
  }
  buffer[position] = '\0';
  return position;
}
