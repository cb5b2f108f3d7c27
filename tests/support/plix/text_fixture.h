/*
 * Hands the formatting tests two tables that meet only through numeric ids: one function fills a
 * SystemTextIds with ids, the other maps those same ids to English text. The numbers are written
 * out separately in both, so a change to one needs the matching change in the other. The number
 * settings are independent of both and go through the caller's HookScope.
 */
#pragma once
// English system texts and number settings for the formatting tests.

#include <map>
#include <string>

#include "support/plix/plix_test_support.h"

namespace zv::plix::test {

inline SystemTextIds english_ids() {
  SystemTextIds ids{};
  // Each kind of name has its own block of a hundred ids, so index i is simply added to the base:
  // March, index 2, gets 102 in full and 202 abbreviated.
  for (uint32_t i = 0; i < 12; ++i) {
    ids.month_names[i] = 100 + i;
    ids.month_abbreviations[i] = 200 + i;
  }
  for (uint32_t i = 0; i < 7; ++i) {
    ids.weekday_names[i] = 300 + i;
    ids.weekday_abbreviations[i] = 400 + i;
  }
  ids.am_pm[0] = 500;
  ids.am_pm[1] = 501;
  ids.am_pm_second[0] = 502;
  ids.am_pm_second[1] = 503;
  ids.time_separator = 510;
  ids.age_just_now = 600;
  ids.age_minutes_prefix = 601;
  ids.age_minutes_suffix = 602;
  ids.age_hour_prefix = 603;
  ids.age_hour_suffix = 604;
  ids.age_hours_prefix = 605;
  ids.age_hours_suffix = 606;
  ids.age_one_day = 607;
  ids.age_days_prefix = 608;
  ids.age_days_suffix = 609;
  return ids;
}

inline std::map<uint32_t, std::string> english_texts() {
  const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
                          "August", "September", "October", "November", "December"};
  // The week starts at Sunday here, so weekday index 0 is id 300, "Sunday", and 400, "Sun".
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                        "Saturday"};
  std::map<uint32_t, std::string> texts;
  for (uint32_t i = 0; i < 12; ++i) {
    texts[100 + i] = months[i];
    texts[200 + i] = std::string(months[i]).substr(0, 3);
  }
  for (uint32_t i = 0; i < 7; ++i) {
    texts[300 + i] = days[i];
    texts[400 + i] = std::string(days[i]).substr(0, 3);
  }
  texts[500] = "am";
  texts[501] = "pm";
  texts[502] = "AM";
  texts[503] = "PM";
  texts[510] = ":";
  texts[600] = "Just now";
  texts[601] = "";
  texts[602] = " min ago";
  texts[603] = "";
  texts[604] = " hour ago";
  texts[605] = "";
  texts[606] = " hours ago";
  texts[607] = "Yesterday";
  texts[608] = "";
  texts[609] = " days ago";
  return texts;
}

// Decimal separator, group separator and group size as the settings store holds them.
inline void set_number_settings(HookScope& hooks, char decimal, char group, uint16_t group_size) {
  // The explicit template arguments fix the stored width: one byte for each separator, two for the
  // group size.
  hooks.set_setting<char>(k_setting_decimal_separator, decimal);
  hooks.set_setting<char>(k_setting_group_separator, group);
  hooks.set_setting<uint16_t>(k_setting_group_size, group_size);
}

}  // namespace zv::plix::test
