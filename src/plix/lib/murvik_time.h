#pragma once
// The UI framework's local time: seconds since 1970 broken down by the host's local time (its
// TZ), for the clock and date widgets and the screenshot's file name.

#include <cstdint>

struct ZvGuiMurvikTm {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;  // 1..31
  int32_t tm_mon;   // 0..11
  int32_t tm_year;  // year - 1900
  int32_t tm_wday;  // 0 Sunday .. 6 Saturday
  int32_t tm_yday;  // always 0
  int32_t tm_isdst;  // always 0
};

// Fills out from *seconds and returns it; a null argument is a broken invariant.
ZvGuiMurvikTm* ZvGui_MurvikTime_Localtime(const uint32_t* seconds, ZvGuiMurvikTm* out);
