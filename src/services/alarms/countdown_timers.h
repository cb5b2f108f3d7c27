#pragma once
// The two countdown/stopwatch timers that the alarm manager hosts. Each measures elapsed
// milliseconds within a rollover period on the millisecond clock and rolls over on its own OS
// timer; the first rollover after a start can be announced as event 2. They share "Alarms
// Mutex" with the alarm manager, whose timer dispatch hands them their expiries.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "base/util/bitset.h"
#include "base/vos/thread.h"
#include "services/alarms/alarm_host.h"
#include "services/alarms/alarm_records.h"
#include "services/alarms/alarms_mutex.h"

ZvStatus Zvpub_AlarmMgr_TimerStart(uint32_t index, uint32_t initial_ms, uint32_t period_ms,
                                   uint8_t stop, uint8_t notify);
ZvStatus Zvpub_AlarmMgr_TimerPause(uint32_t index);
ZvStatus Zvpub_AlarmMgr_TimerResume(uint32_t index);
ZvStatus Zvpub_AlarmMgr_TimerStop(uint32_t index);
ZvStatus Zvpub_AlarmMgr_TimerGet(uint32_t index, ZvAlarmTimerInfo* info);
ZvStatus Zvpub_AlarmMgr_TimerSetCurrent(uint32_t index);
ZvStatus Zvpub_AlarmMgr_TimerGetCurrent(ZvAlarmTimerInfo* info);

namespace zv::services::alarm {

enum ZvAlarmTimerState : uint32_t {
  kzv_alarm_timer_stopped = 0,
  kzv_alarm_timer_paused = 1,
  kzv_alarm_timer_running = 2,
};

// Where a rollover's announcement goes (the alarm manager's clients).
class TimerEvents {
 public:
  virtual ~TimerEvents() = default;
  virtual void timer_rolled_over(uint32_t index) = 0;
};

class CountdownTimers {
 public:
  static constexpr uint32_t count = 2;

  CountdownTimers(AlarmsMutex& mutex, WallClock& clock, AlarmOsTimer& first,
                  AlarmOsTimer& second, TimerEvents& events)
      : m_mutex(mutex), m_clock(clock), m_os{&first, &second}, m_events(events) {}
  CountdownTimers(const CountdownTimers&) = delete;
  CountdownTimers& operator=(const CountdownTimers&) = delete;

  // Creates the OS timers on the service queue; false when one cannot be made.
  bool create(int32_t queue, uint16_t subtype);

  // 1 for an index above 1, a negative period or an initial time not below the period.
  ZvStatus start(uint32_t index, uint32_t initial_ms, uint32_t period_ms, uint8_t stop,
                 uint8_t notify);
  // 1 for an index above 1, 7 when not running.
  ZvStatus pause(uint32_t index);
  // 1 for an index above 1, 7 when not paused.
  ZvStatus resume(uint32_t index);
  // 1 for an index above 1.
  ZvStatus stop(uint32_t index);
  // 1 for an index above 1 or a null info.
  ZvStatus get(uint32_t index, ZvAlarmTimerInfo* info);
  // 1 for an index above 1.
  ZvStatus set_current(uint32_t index);
  // 7 with no current timer, 1 for a null info.
  ZvStatus get_current(ZvAlarmTimerInfo* info);

  // The slot whose OS timer has this id, or -1.
  int32_t slot_of(ZvTimerId id) const;
  // The OS timer of a slot expired: the rollover.
  void expired(uint32_t index);
  // Stops the timers whose owner app is not installed.
  void stop_orphans(const ZvBitset128& installed);

 private:
  struct Slot {
    uint32_t value = 0;
    uint32_t period = 0;
    uint32_t state = kzv_alarm_timer_stopped;
    uint8_t notify = 0;
    uint8_t stop = 0;
    ZvProcessId owner = 0;
  };

  void arm(uint32_t index) REQUIRES(m_mutex);
  void stop_internal(uint32_t index) REQUIRES(m_mutex);
  void fill(uint32_t index, ZvAlarmTimerInfo& info) REQUIRES(m_mutex);

  AlarmsMutex& m_mutex;
  WallClock& m_clock;
  std::array<AlarmOsTimer*, count> m_os;
  TimerEvents& m_events;
  std::array<Slot, count> m_slots GUARDED_BY(m_mutex){};
  uint32_t m_current GUARDED_BY(m_mutex) = count;
};

}  // namespace zv::services::alarm
