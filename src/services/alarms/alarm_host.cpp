/*
 * Implements the alarms' clock, timer and app-registry seams over the OS layer, and converts
 * between UTC and local days. The conversions learn the zone through WallClock::utc_offset alone,
 * so a test clock drives them as well as the real one. Registry calls go through a hook table
 * behind one atomic pointer, loaded once per call, so a call works with a single table even if
 * another is set meanwhile.
 */
#include "services/alarms/alarm_host.h"

#include <time.h>

#include <atomic>

#include "base/vos/time.h"
#include "services/alarms/alarm_records.h"

namespace zv::services::alarm {

namespace {

std::atomic<const AppRegistryHooks*> s_registry_hooks{nullptr};

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 / 86400 is 0 with
// remainder -1, so the day becomes -1 and its second 86399.
int64_t floor_div(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

LocalTime to_local(WallClock& clock, int64_t utc_seconds) {
  const int64_t local = utc_seconds + clock.utc_offset(utc_seconds);
  const int64_t days = floor_div(local, seconds_per_day);
  // 1970-01-01 was a Thursday.
  const int64_t weekday = ((days + 4) % 7 + 7) % 7;
  return {days, static_cast<uint32_t>(local - days * seconds_per_day),
          static_cast<uint32_t>(weekday)};
}

int64_t to_utc(WallClock& clock, int64_t local_days, uint32_t local_seconds) {
  const int64_t local = local_days * seconds_per_day + local_seconds;
  // The offsets in force a day before and a day after; at most one change lies between.
  const int32_t before = clock.utc_offset(local - seconds_per_day);
  // For 02:30 in a gap with offsets 3600 before and 7200 after, first is 01:30 UTC and second
  // 00:30 UTC. Neither has the offset it was computed with, so first is returned, which reads
  // 03:30 locally.
  const int32_t after = clock.utc_offset(local + seconds_per_day);
  const int64_t first = local - before;
  if (clock.utc_offset(first) == before) return first;  // valid, the earlier of a repeat
  const int64_t second = local - after;
  if (clock.utc_offset(second) == after) return second;
  return first;  // skipped by a spring-forward: the same distance past the change
}

// The table is kept by pointer, so it must stay alive for as long as alarms may call through it.
void set_app_registry_hooks(const AppRegistryHooks* hooks) { s_registry_hooks.store(hooks); }

uint32_t HostWallClock::now_s() { return Zv_Vos_TimeGetUtcSec(nullptr); }

uint32_t HostWallClock::now_ms() { return Zv_Vos_TimeGetMs(); }

int32_t HostWallClock::utc_offset(int64_t utc_seconds) {
  const time_t seconds = static_cast<time_t>(utc_seconds);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

ZvStatus VosAlarmTimer::create(int32_t owner_queue, uint16_t subtype) {
  return Zv_Vos_TimerCreate(&m_id, owner_queue, subtype);
}

ZvStatus VosAlarmTimer::start_ms(uint32_t milliseconds) {
  return Zv_Vos_TimerEnableRelNow(m_id, milliseconds);
}

ZvStatus VosAlarmTimer::start_every_minute() { return Zv_Vos_TimerEnableRelClock(m_id, kzv_Min); }

ZvStatus VosAlarmTimer::stop() { return Zv_Vos_TimerDisable(m_id); }

bool VosAlarmTimer::armed() {
  return m_id != ZVPUB_TIMERS_NULL_HANDLE && Zv_Vos_TimerIsEnabled(m_id) != 0;
}

uint32_t VosAlarmTimer::remaining_ms() {
  if (!armed()) return 0;
  const uint32_t expiry = Zv_Vos_TimerGetExpiry(m_id);
  // The unsigned difference read as signed survives a wrap of the millisecond clock: expiry 5 at
  // time 0xFFFFFFFB leaves 10 ms, and a past expiry comes out negative.
  const int32_t left = static_cast<int32_t>(expiry - Zv_Vos_TimeGetMs());
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

ZvStatus VosAlarmPlatform::register_time_change(int32_t queue, uint16_t subtype) {
  int32_t handle = 0;
  return Zv_Vos_TimeChangeRegister(queue, &handle, subtype);
}

ZvStatus HookedInstalledApps::installed(ZvBitset128& out) {
  const AppRegistryHooks* hooks = s_registry_hooks.load();
  if (hooks == nullptr || hooks->installed_apps == nullptr) return kzv_error;
  return hooks->installed_apps(&out);
}

ZvStatus HookedInstalledApps::subscribe(int32_t queue) {
  const AppRegistryHooks* hooks = s_registry_hooks.load();
  if (hooks == nullptr || hooks->subscribe_listener == nullptr) return kzv_ok;
  return hooks->subscribe_listener(queue);
}

}  // namespace zv::services::alarm
