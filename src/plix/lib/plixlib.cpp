/*
 * Small helpers that keep no state of their own: an error line for the console log, bounded string
 * copy and append, calendar arithmetic, bitmap row sizes and an option scan. The string functions
 * are stacked: a copy empties the destination and then appends, so plixlib_strlcat does the
 * cutting and terminating, and the strict forms add a check before or after it. The calendar
 * conversion is plain integer arithmetic on a count of seconds.
 */
#include "plix/lib/plixlib.h"

#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/time.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Device paths and host paths are long; the line keeps what follows the last separator among
// the first four characters (a drive or mount prefix), and the rest unshortened.
const char* short_file_name(const char* file) {
  // The result points into file. "d:/src/a.cpp" has its separator at index 2 and shows as
  // "src/a.cpp"; a first separator at index 4 or later leaves the name whole.
  const char* shown = file;
  for (int i = 0; i < 4 && file[i] != '\0'; ++i) {
    if (is_separator(file[i])) shown = file + i + 1;
  }
  return shown;
}

bool present(const char* s) { return s != nullptr; }

// Seconds of the calendar's cycles, counted from 0001-01-01.
constexpr int64_t seconds_before_1970 = 62135596800;
// 146097 days: 400 years of 365 days plus 97 leap days.
constexpr int64_t seconds_per_400_years = 12622780800;
// 36524 days, a century whose last year is no leap year; the last century of a 400-year cycle is
// one day longer.
constexpr int64_t seconds_per_100_years = 3155673600;
constexpr int64_t seconds_per_4_years = 126230400;
constexpr int64_t seconds_per_year = 31536000;
constexpr int64_t seconds_per_day = 86400;

bool is_leap_year(int64_t year) {
  return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

}  // namespace

int print_error_line(const char* file, int line, int code, const char* message, const char* text,
                     const char* place) {
  if (file == nullptr) return kplix_invalid;
  const char* name = short_file_name(file);
  const bool has_message = present(message);
  const bool has_text = text != nullptr;
  const bool has_place = present(place);
  if (has_message && has_text && has_place) {
    log_line("PLIX: %s:%d: Error %d %s '%s' in %s", name, line, code, message, text, place);
  } else if (has_message && has_text) {
    log_line("PLIX: %s:%d: Error %d %s '%s'", name, line, code, message, text);
  } else if (has_message && has_place) {
    log_line("PLIX: %s:%d: Error %d %s in %s", name, line, code, message, place);
  } else if (has_message) {
    log_line("PLIX: %s:%d: Error %d %s", name, line, code, message);
  } else if (has_text) {
    log_line("PLIX: %s:%d: Error %d '%s'", name, line, code, text);
  } else if (has_place) {
    log_line("PLIX: %s:%d: Error %d in %s", name, line, code, place);
  } else {
    log_line("PLIX: %s:%d: Error %d", name, line, code);
  }
  return 0;
}

size_t plixlib_strlcat(char* dst, const char* src, size_t size) {
  if (dst == nullptr || src == nullptr) return glue_error(kplix_invalid);
  // Cuts a huge size such as SIZE_MAX to the bytes above dst, so that dst + size cannot wrap round
  // the address space.
  const uintptr_t room_to_end = UINTPTR_MAX - reinterpret_cast<uintptr_t>(dst);
  if (size > room_to_end) size = room_to_end;
  // Measured before the move, which may overwrite the terminator of an overlapping src; the return
  // value needs the full length too.
  const size_t src_length = std::strlen(src);
  const size_t dst_length = strnlen(dst, size);
  // No terminator within size bytes, which includes size 0: nothing is written, and the result is
  // at least size, so callers see it as cut.
  if (dst_length == size) {
    glue_report_error(__FILE__, __LINE__, kplix_does_not_fit, "Unterminated destination string",
                      nullptr, nullptr);
    return size + src_length;
  }
  // One byte is kept for the terminator. With size 8, "abc" in dst and "defghi" in src, room is 4,
  // dst becomes "abcdefg" and 9 is returned; 9 >= 8 tells the caller of the cut.
  const size_t room = size - dst_length - 1;
  const size_t copied = src_length < room ? src_length : room;
  // dst and src may overlap (a copy of a string onto itself).
  std::memmove(dst + dst_length, src, copied);
  dst[dst_length + copied] = '\0';
  if (copied < src_length) {
    glue_report_error(__FILE__, __LINE__, kplix_does_not_fit, "Truncated output string", nullptr,
                      nullptr);
  }
  return dst_length + src_length;
}

size_t plixlib_strlcpy(char* dst, const char* src, size_t size) {
  if (dst == nullptr || src == nullptr) return glue_error(kplix_invalid);
  if (size > 0 && dst != src) dst[0] = '\0';
  return plixlib_strlcat(dst, src, size);
}

// The text is copied in either case. limit is compared with the length of src, not with what
// fitted: ten characters with size 16 and limit 8 arrive whole but still report 22.
size_t plixlib_strlcpy_strict(char* dst, const char* src, size_t size, size_t limit) {
  const size_t result = plixlib_strlcpy(dst, src, size);
  if (result >= limit) glue_error(kplix_invalid);
  return result;
}

char* plixlib_strcpy_or_null(char* dst, const char* src, size_t size) {
  // The length excludes the terminator, so a string of exactly size characters is already cut. dst
  // then holds the shortened text although null is returned.
  if (plixlib_strlcpy(dst, src, size) >= size) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  return dst;
}

size_t plixlib_strlcat_strict(char* dst, const char* src, size_t size, size_t capacity) {
  if (dst == nullptr || src == nullptr || capacity < size) {
    glue_error(kplix_invalid);
    return 0;
  }
  // Both tests come before the append, so a refused call leaves dst as it was, where
  // plixlib_strlcat would store a shortened text.
  const size_t dst_length = strnlen(dst, size);
  if (dst_length == size || dst_length + std::strlen(src) >= size) {
    glue_error(kplix_invalid);
    return 0;
  }
  return plixlib_strlcat(dst, src, size);
}

int64_t plixlib_time(void*, int64_t* out) {
  const int64_t now = Zv_Vos_TimeGetUtcSec(nullptr);
  if (out != nullptr) *out = now;
  return now;
}

struct tm* plixlib_gmtime(int32_t seconds, struct tm* out) {
  if (out == nullptr) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  int64_t rest = static_cast<int64_t>(seconds) + seconds_before_1970;  // never negative
  const int64_t days_total = rest / seconds_per_day;
  // Peels off the largest cycles first. For second 0 of 1970 the counts are 4, 3, 17 and 1, which
  // gives 1 + 1600 + 300 + 68 + 1 = 1970.
  const int64_t cycles_400 = rest / seconds_per_400_years;
  rest -= cycles_400 * seconds_per_400_years;
  int64_t cycles_100 = rest / seconds_per_100_years;
  if (cycles_100 > 3) cycles_100 = 3;  // the fourth century holds the leap day of year 400
  rest -= cycles_100 * seconds_per_100_years;
  const int64_t cycles_4 = rest / seconds_per_4_years;
  rest -= cycles_4 * seconds_per_4_years;
  int64_t years = rest / seconds_per_year;
  if (years > 3) years = 3;  // the fourth year holds the leap day
  rest -= years * seconds_per_year;
  const int64_t year = 1 + cycles_400 * 400 + cycles_100 * 100 + cycles_4 * 4 + years;

  const int64_t day_of_year = rest / seconds_per_day;
  rest -= day_of_year * seconds_per_day;
  static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  int64_t day = day_of_year;
  // Stops at December without testing its length. Day 59 of a leap year loses 31 for January, and
  // the remaining 28 is below February's 29, so it is 29 February.
  while (month < 11) {
    const int length = month_days[month] + (month == 1 && is_leap_year(year) ? 1 : 0);
    if (day < length) break;
    day -= length;
    ++month;
  }
  *out = {};
  out->tm_sec = static_cast<int>(rest % 60);
  out->tm_min = static_cast<int>(rest / 60 % 60);
  out->tm_hour = static_cast<int>(rest / 3600);
  out->tm_mday = static_cast<int>(day + 1);
  out->tm_mon = month;
  out->tm_year = static_cast<int>(year - 1900);
  // 0001-01-01 was a Monday, hence the 1. 1970-01-01 is day 719162, and 719163 % 7 is 4, a
  // Thursday.
  out->tm_wday = static_cast<int>((days_total + 1) % 7);
  out->tm_yday = static_cast<int>(day_of_year);
  out->tm_isdst = 0;
  return out;
}

int bitmap_geometry(uint32_t format, uint32_t border, uint32_t width, uint32_t height,
                    uint32_t* out_right, uint32_t* out_bottom, uint32_t* out_stride) {
  const uint64_t bits = (format >> 16) & 0xFFu;
  const uint64_t right = static_cast<uint64_t>(width) + border;
  const uint64_t bottom = static_cast<uint64_t>(height) + border;
  if (out_right != nullptr) *out_right = static_cast<uint32_t>(right);
  if (out_bottom != nullptr) *out_bottom = static_cast<uint32_t>(bottom);
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32
  // * 4 gives 16 bytes. The 64-bit product cannot overflow for 32-bit inputs.
  if (out_stride != nullptr) *out_stride = static_cast<uint32_t>((right * bits + 31) / 32 * 4);
  return 0;
}

int platform_thread_begin() { return 1; }

int platform_thread_end() { return 0; }

int set_logging(int on) { return Zv_Log_SetEnabled(on != 0) ? 1 : 0; }

int scan_options(int argc, char** argv) {
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr) continue;
    if (std::strcmp(argv[i], "--autotest") == 0) {
      glue_report_error(__FILE__, __LINE__, kplix_invalid, "Compiled WITHOUT_AUTOTEST", nullptr,
                        nullptr);
    } else if (std::strcmp(argv[i], "--create-rom-files") == 0) {
      glue_report_error(__FILE__, __LINE__, kplix_invalid, "Compiled WITHOUT_CREATE_ROM_FILES",
                        nullptr, nullptr);
    }
  }
  return 0;
}
