#pragma once
// The locale texts of one supported locale, read from the C library's locale data (Debian's
// locales-all) and mended by a small override table where that data does not suit the watch.

#include <array>
#include <optional>
#include <string>

namespace zv::tools {

struct LocaleTexts {
  std::array<std::string, 12> month;          // January first, nominative
  std::array<std::string, 12> month_short;
  std::array<std::string, 7> weekday;         // Sunday first
  std::array<std::string, 7> weekday_short;
  std::string am;                             // the AM/PM pair as the locale writes it
  std::string pm;
  std::string am_lower;                       // the same with ASCII letters in lower case
  std::string pm_lower;
  std::string time_separator;                 // between hours and minutes
};

// The texts of `locale_key` ("fi_fi"); nothing, with `error` set, when the C library has no
// data for it or its time format shows no separator.
std::optional<LocaleTexts> read_locale_texts(const std::string& locale_key, std::string& error);

}  // namespace zv::tools
