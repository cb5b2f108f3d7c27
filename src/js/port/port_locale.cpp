/*
 * Writes numbers and distances in the locale's form and looks up an app's translated texts. A
 * number is first printed plainly with at most three decimals, then grouped by the locale library
 * into the caller's buffer, where its point is finally replaced by the locale's decimal separator.
 * The number formatter returns the bytes written without the terminator, or 0 when the value or
 * the buffer does not allow a result.
 */
#include "js/port/bramoport_locale.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/i18n/string_table.h"
#include "gui/app/gui_app.h"
#include "js/port/bramoport.h"
#include "plix/i18n/locale_format.h"
#include "services/settings/system_settings.h"

namespace {

constexpr uint32_t unit_metric = 1;
// The plain form may have at most 19 characters, sign and point included. The array is eight bytes
// larger, so 20 digits with a sign are still printed whole and the length can be tested
// afterwards.
constexpr size_t work_size = 20;

uint32_t empty(char* buffer, uint32_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}

}  // namespace

uint32_t Zv_Bramoport_Locale_FormatNumber(char* buffer, uint32_t size, double number,
                                          uint32_t glyph_style) {
  if (buffer == nullptr || size == 0) return 0;
  const double magnitude = std::fabs(number);
  // 2^64: past it the whole part has no 64-bit form.
  if (!std::isfinite(number) || magnitude >= 18446744073709551616.0) return empty(buffer, size);
  uint64_t whole = static_cast<uint64_t>(magnitude);
  auto thousandths = static_cast<uint32_t>(std::round((magnitude - static_cast<double>(whole)) * 1000));
  // Rounding can carry into the whole part: 1.9996 leaves 999.6 thousandths, which round to 1000,
  // so the number becomes 2 without a fraction.
  if (thousandths == 1000) {
    if (whole == UINT64_MAX) return empty(buffer, size);
    ++whole;
    thousandths = 0;
  }
  // A value that rounds to 0 has no sign to show.
  const bool negative = std::signbit(number) && (whole != 0 || thousandths != 0);
  char work[work_size + 8];
  int length = 0;
  uint32_t fraction_length = 0;
  if (thousandths == 0) {
    length = std::snprintf(work, sizeof work, "%s%" PRIu64, negative ? "-" : "", whole);
  } else {
    length = std::snprintf(work, sizeof work, "%s%" PRIu64 ".%03u", negative ? "-" : "", whole,
                           thousandths);
    while (work[length - 1] == '0') --length;
    work[length] = '\0';
    const char* point = std::strchr(work, '.');
    // The point counts as part of the fraction: 2.5 is printed as 2.500, trimmed to 2.5, and gives
    // 2.
    fraction_length = static_cast<uint32_t>(length - (point - work));
  }
  if (length <= 0 || static_cast<size_t>(length) >= work_size) return empty(buffer, size);
  // Leaves out the sign but not the point: -1234.5 gives 6.
  const uint32_t digits = static_cast<uint32_t>(length) - (negative ? 1 : 0);
  uint32_t written = Zvapps_Lib_LocaleGroupDigits(work, digits, fraction_length, buffer, size,
                                                  glyph_style);
  if (written == 0 || fraction_length == 0) return written;

  // The grouping copies the point: it becomes the locale's decimal separator.
  char separator[8] = {};
  const uint32_t separator_length = Zvapps_Lib_LocaleDecimalSeparator(separator, sizeof separator);
  // The last point: the group separator may be one too.
  char* point = std::strrchr(buffer, '.');
  if (point == nullptr || separator_length == 1) {
    if (point != nullptr) *point = separator[0];
    return written;
  }
  const size_t at = static_cast<size_t>(point - buffer);
  const size_t rest = written - at - 1;
  // A longer separator makes the text grow, and the terminator needs room too: 1.5 with a two-byte
  // separator takes 5 bytes.
  if (written - 1 + separator_length + 1 > size) return empty(buffer, size);
  // The tail moves first, terminator included, or the separator would overwrite the decimals.
  std::memmove(point + separator_length, point + 1, rest + 1);
  std::memcpy(point, separator, separator_length);
  written = written - 1 + separator_length;
  return written;
}

uint32_t Zv_Bramoport_Locale_FormatDistance(char* buffer, uint32_t size, uint32_t millimetres,
                                            uint32_t glyph_style) {
  // Metric stands unless the setting is read successfully with exactly four bytes.
  uint32_t unit = unit_metric;
  uint8_t value[4] = {};
  uint16_t length = 0;
  if (ZvSystemSettings_GetMeasurementType(value, sizeof value, &length) == kzv_ok &&
      length == sizeof value) {
    uint32_t word = 0;
    std::memcpy(&word, value, sizeof word);
    unit = word;
  }
  return Zvapps_Lib_LocaleFormatDistance(buffer, size, millimetres, glyph_style, unit);
}

const char* Zv_Bramoport_I18n_GetText(const char* name) {
  const ZvGuiAppContext* app = Zv_Bramoport_GetAppContext();
  // Without an app context the name itself comes back, but a missing table or text gives null, so
  // callers must expect both.
  if (app == nullptr) return name;
  const auto* table = reinterpret_cast<const UifwkI18nTable*>(app->uifwk.translation_blob);
  if (table == nullptr || name == nullptr) return nullptr;
  const int32_t id = Uifwk_I18n_GetTextId(table, name);
  return id < 0 ? nullptr : Uifwk_I18n_FindText(table, static_cast<uint32_t>(id));
}
