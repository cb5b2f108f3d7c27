#pragma once
// What the alarms need from around them, as seams that tests replace: the wall clock with the
// local time zone, the service thread's timers, the time-change and smart-wake registrations,
// and the app registry (built above the services, reached through hooks its start-up sets).
//
// Local time: trigger times are the UTC seconds at which a local time of day falls on a local
// date, so an alarm at 07:00 rings at 07:00 on both sides of a daylight-saving change. A local
// time that a spring-forward skips rings at the same distance after the change (02:30 in a
// 02:00 -> 03:00 gap rings at 03:30); one that a fall-back repeats rings at its first passing.

#include <cstdint>

#include "base/status.h"
#include "base/util/bitset.h"
#include "base/vos/timers.h"

namespace zv::services::alarm {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // UTC seconds since 1970.
  virtual uint32_t now_s() = 0;
  // The millisecond clock that stamps messages and measures the countdown timers.
  virtual uint32_t now_ms() = 0;
  // Local time minus UTC, in seconds, at a UTC second.
  virtual int32_t utc_offset(int64_t utc_seconds) = 0;
};

// A local calendar position: days since 1970-01-01 in local time and the second of that day.
struct LocalTime {
  int64_t days;
  uint32_t seconds;
  uint32_t weekday;  // Sunday 0
};

LocalTime to_local(WallClock& clock, int64_t utc_seconds);
// The UTC second of a local day and second (see the note above for gaps and repeats).
int64_t to_utc(WallClock& clock, int64_t local_days, uint32_t local_seconds);

// A timer whose expiries arrive on the service queue as type 13, subtype 23, with its id.
class AlarmOsTimer {
 public:
  virtual ~AlarmOsTimer() = default;
  virtual ZvStatus create(int32_t owner_queue, uint16_t subtype) = 0;
  virtual ZvStatus start_ms(uint32_t milliseconds) = 0;
  // Expires at every full minute of the clock.
  virtual ZvStatus start_every_minute() = 0;
  virtual ZvStatus stop() = 0;
  virtual bool armed() = 0;
  virtual uint32_t remaining_ms() = 0;
  virtual ZvTimerId id() const = 0;
};

class AlarmPlatform {
 public:
  virtual ~AlarmPlatform() = default;
  // Asks for time-change messages (type 22) with `subtype` on `queue`.
  virtual ZvStatus register_time_change(int32_t queue, uint16_t subtype) = 0;
  // The smart-wake algorithm takes an alarm for a window of `minutes`; false when it refuses.
  virtual bool smart_wake_register(uint32_t alarm_id, uint8_t minutes) = 0;
};

// The app registry as the alarms see it.
class InstalledApps {
 public:
  virtual ~InstalledApps() = default;
  // The installed and complete apps; a failure is the registry's status.
  virtual ZvStatus installed(ZvBitset128& out) = 0;
  // Subscribes a queue to the registry's announcements (type 35) as a listener that never
  // answers them: the registry must not wait for it.
  virtual ZvStatus subscribe(int32_t queue) = 0;
};

// The hooks through which the app registry's start-up lets the alarms reach it. Until they
// are set, the installed apps cannot be read (kzv_error) and subscribing does nothing.
struct AppRegistryHooks {
  ZvStatus (*installed_apps)(ZvBitset128* out);
  ZvStatus (*subscribe_listener)(int32_t queue);
};
void set_app_registry_hooks(const AppRegistryHooks* hooks);

// Production forms of the seams.
class HostWallClock final : public WallClock {
 public:
  uint32_t now_s() override;
  uint32_t now_ms() override;
  int32_t utc_offset(int64_t utc_seconds) override;
};

class VosAlarmTimer final : public AlarmOsTimer {
 public:
  ZvStatus create(int32_t owner_queue, uint16_t subtype) override;
  ZvStatus start_ms(uint32_t milliseconds) override;
  ZvStatus start_every_minute() override;
  ZvStatus stop() override;
  bool armed() override;
  uint32_t remaining_ms() override;
  ZvTimerId id() const override { return m_id; }

 private:
  ZvTimerId m_id = ZVPUB_TIMERS_NULL_HANDLE;
};

class VosAlarmPlatform final : public AlarmPlatform {
 public:
  ZvStatus register_time_change(int32_t queue, uint16_t subtype) override;
  // This system has no smart-wake algorithm: every registration is taken and never called
  // back.
  bool smart_wake_register(uint32_t, uint8_t) override { return true; }
};

class HookedInstalledApps final : public InstalledApps {
 public:
  ZvStatus installed(ZvBitset128& out) override;
  ZvStatus subscribe(int32_t queue) override;
};

}  // namespace zv::services::alarm
