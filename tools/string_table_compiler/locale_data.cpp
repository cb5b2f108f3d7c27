#include "locale_data.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <string_view>

namespace zv::tools {

namespace {

// Where the C library's data does not fit the watch.
struct LocaleOverride {
  std::string_view key;
  std::string_view c_library_name;  // empty: "ll_CC" from the key
  std::string_view time_separator;  // empty: taken from the time format
  bool nominative_from_alt_mon;     // "mon" holds genitive forms ("января")
};

constexpr std::array<LocaleOverride, 5> s_overrides{{
    // The C library has no no_NO; Norwegian Bokmål is what the watch shows.
    {"no_no", "nb_NO", "", false},
    // The time formats write 時/时/시 between the numbers; the watch uses ':'.
    {"ja_jp", "", ":", false},
    {"zh_cn", "", ":", false},
    {"zh_tw", "", ":", false},
    {"ko_kr", "", ":", false},
}};

constexpr std::array<std::string_view, 1> s_genitive_month_locales{"ru_ru"};

// The watch shows the English pair where a locale writes none (de, fr, ru and most of Europe).
constexpr std::string_view s_english_am = "AM";
constexpr std::string_view s_english_pm = "PM";

const LocaleOverride* override_for(std::string_view key) {
  for (const LocaleOverride& entry : s_overrides) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// The C library pads some abbreviations (" 1月").
std::string trimmed(const char* text) {
  std::string_view view(text);
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  return std::string(view);
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The text between the hour and the minute conversions of a time format.
std::string separator_of(std::string format, locale_t locale) {
  const auto expand = [&format](std::string_view from, std::string_view to) {
    for (size_t at = format.find(from); at != std::string::npos; at = format.find(from, at)) {
      format.replace(at, from.size(), to);
      at += to.size();
    }
  };
  expand("%r", nl_langinfo_l(T_FMT_AMPM, locale));
  expand("%T", "%H:%M:%S");
  expand("%R", "%H:%M");
  size_t hour = format.find("%H");
  if (hour == std::string::npos) hour = format.find("%I");
  if (hour == std::string::npos) return {};
  const size_t minute = format.find("%M", hour + 2);
  if (minute == std::string::npos) return {};
  return format.substr(hour + 2, minute - hour - 2);
}

}  // namespace

std::optional<LocaleTexts> read_locale_texts(const std::string& locale_key, std::string& error) {
  const LocaleOverride* fix = override_for(locale_key);
  std::string name;
  if (fix != nullptr && !fix->c_library_name.empty()) {
    name = std::string(fix->c_library_name);
  } else {
    name = locale_key.substr(0, 3) + static_cast<char>(locale_key[3] - 'a' + 'A') +
           static_cast<char>(locale_key[4] - 'a' + 'A');
  }
  name += ".UTF-8";
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    error = "no C library locale " + name + " for " + locale_key + " (install locales-all)";
    return std::nullopt;
  }

  const bool genitive = std::find(s_genitive_month_locales.begin(), s_genitive_month_locales.end(),
                                  locale_key) != s_genitive_month_locales.end();
  LocaleTexts texts;
  for (int i = 0; i < 12; ++i) {
    texts.month[i] = trimmed(nl_langinfo_l((genitive ? ALTMON_1 : MON_1) + i, locale));
    texts.month_short[i] = trimmed(nl_langinfo_l(ABMON_1 + i, locale));
  }
  for (int i = 0; i < 7; ++i) {
    texts.weekday[i] = trimmed(nl_langinfo_l(DAY_1 + i, locale));
    texts.weekday_short[i] = trimmed(nl_langinfo_l(ABDAY_1 + i, locale));
  }
  texts.am = trimmed(nl_langinfo_l(AM_STR, locale));
  texts.pm = trimmed(nl_langinfo_l(PM_STR, locale));
  if (texts.am.empty() || texts.pm.empty()) {
    texts.am = std::string(s_english_am);
    texts.pm = std::string(s_english_pm);
  }
  texts.am_lower = ascii_lower(texts.am);
  texts.pm_lower = ascii_lower(texts.pm);
  texts.time_separator = fix != nullptr && !fix->time_separator.empty()
                             ? std::string(fix->time_separator)
                             : separator_of(nl_langinfo_l(T_FMT, locale), locale);
  freelocale(locale);

  if (texts.time_separator.empty()) {
    error = "the time format of " + name + " shows no separator between hours and minutes";
    return std::nullopt;
  }
  return texts;
}

}  // namespace zv::tools
