// The virtual-OS clocks over the host's wall clock and local calendar. Only waits use the
// monotonic clock (deadline.h); these stamp messages and tell the time.

#include <time.h>

#include "base/vos/time.h"

namespace {

timespec wall_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

uint64_t epoch_ms64() {
  const timespec now = wall_now();
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

void fill_date(const tm& calendar, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
               int32_t* minute, int32_t* second) {
  // Two-digit years of the 2000s: the true year from 2000 to 2099.
  if (year != nullptr) *year = 2000 + (calendar.tm_year % 100);
  if (month != nullptr) *month = calendar.tm_mon + 1;
  if (day != nullptr) *day = calendar.tm_mday;
  if (hour != nullptr) *hour = calendar.tm_hour;
  if (minute != nullptr) *minute = calendar.tm_min;
  if (second != nullptr) *second = calendar.tm_sec;
}

}  // namespace

uint32_t Zv_Vos_TimeGetMs() { return static_cast<uint32_t>(epoch_ms64()); }

uint32_t Zv_Vos_TimeGetEpochMs() { return Zv_Vos_TimeGetMs(); }

uint64_t* Zv_Vos_TimeGetEpochMs64(uint64_t* out) {
  if (out != nullptr) *out = epoch_ms64();
  return out;
}

uint32_t Zv_Vos_TimeGetUs() {
  const timespec now = wall_now();
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1'000'000u +
                               static_cast<uint64_t>(now.tv_nsec / 1000));
}

uint32_t Zv_Vos_TimeGetSec() { return static_cast<uint32_t>(wall_now().tv_sec); }

uint32_t Zv_Vos_TimeGetUtcSec(uint16_t* out_ms) {
  const timespec now = wall_now();
  if (out_ms != nullptr) *out_ms = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
  return static_cast<uint32_t>(now.tv_sec);
}

void Zv_Vos_TimeGetLocalDate(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                             int32_t* minute, int32_t* second) {
  const time_t now = wall_now().tv_sec;
  tm calendar{};
  localtime_r(&now, &calendar);
  fill_date(calendar, year, month, day, hour, minute, second);
}

void Zv_Vos_TimeGetUtcDate(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                           int32_t* minute, int32_t* second) {
  const time_t now = wall_now().tv_sec;
  tm calendar{};
  gmtime_r(&now, &calendar);
  fill_date(calendar, year, month, day, hour, minute, second);
}

// Local time minus UTC: both calendar readings of one moment counted as seconds.
int32_t Zv_Vos_TimeGetUtcOffset() {
  const time_t now = wall_now().tv_sec;
  tm local{};
  tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  local.tm_isdst = 0;
  return static_cast<int32_t>(timegm(&local) - timegm(&utc));
}

void Zv_Vos_TimeSetZoneOffset(int32_t, int32_t) {}

// The host clock belongs to the host: always kzv_not_permitted, and nothing changes.
ZvStatus Zv_Vos_TimeSetUtcSec(uint32_t) { return kzv_not_permitted; }
