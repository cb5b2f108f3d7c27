#pragma once
// The timer table and the loop of "VOSTimers". A timer keeps its next expiry twice: as a wall
// time (UTC), which the period alignment and Zv_Vos_TimerGetExpiry use, and as a monotonic
// deadline, which decides when it is due. Remaining times are taken against the wall clock
// whenever a timer is armed or rescheduled; waiting happens on the monotonic clock, so a
// change of the wall clock neither stretches nor cuts a wait.
//
// Between passes the loop sleeps on a wake timer set for the next expiry. An arming call does
// not wake it: when the new deadline comes before the planned wake it moves the wake timer
// forward, otherwise it leaves the service asleep. So "VOSTimers" wakes once per due batch.
//
// The clock and the wake timer are seams: tests drive a service with a clock of their own and
// call pass(), or sleep_after_pass() and woke() as run() does, instead of running the loop.
//
// Lock: m_lock guards the table and the planned wake. Expiry messages are posted after it is
// released, to the queues of the table the service was given.

#include <array>
#include <memory>
#include <optional>

#include "base/result.h"
#include "base/vos/condition.h"
#include "base/vos/timers.h"
#include "base/vos/wake_timer.h"

namespace zv::vos {

struct ClockReading {
  int64_t wall_ns;  // UTC since 1970
  int64_t mono_ns;  // monotonic
};

class TimerClock {
 public:
  virtual ClockReading now() const = 0;

 protected:
  ~TimerClock() = default;
};

// CLOCK_REALTIME and the monotonic clock of the deadlines.
class SystemTimerClock final : public TimerClock {
 public:
  ClockReading now() const override;
};

enum class TimerKind { Plain, TimeOfDay };

class QueueTable;

class TimerService {
 public:
  TimerService(const TimerClock& clock, QueueTable& queues);
  // Sleeps on `wake` (borrowed) instead of a timer of its own.
  TimerService(const TimerClock& clock, QueueTable& queues, WakeTimer& wake);
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // kzv_invalid_handle when all 32 slots are used.
  Result<ZvTimerId> create(int32_t owner_queue, uint16_t subtype, TimerKind kind) EXCLUDES(m_lock);
  ZvStatus remove(ZvTimerId id) EXCLUDES(m_lock);
  ZvStatus enable_rel_now(ZvTimerId id, uint32_t milliseconds) EXCLUDES(m_lock);
  ZvStatus enable_rel_clock(ZvTimerId id, uint32_t period_code) EXCLUDES(m_lock);
  ZvStatus disable(ZvTimerId id) EXCLUDES(m_lock);
  int32_t is_enabled(ZvTimerId id) EXCLUDES(m_lock);
  uint32_t expiry_ms(ZvTimerId id) EXCLUDES(m_lock);
  ZvStatus set_time_of_day(ZvTimerId id, uint32_t local_seconds, uint16_t mask) EXCLUDES(m_lock);
  // The next UTC second of a local time of day on the service's clock.
  Result<int64_t> next_time_of_day(uint32_t local_seconds, uint16_t mask) const;

  // One pass over the table: posts each due timer's expiry once and reschedules it. Returns
  // the time in ns until the next expiry (0 when one is already due), or nothing when no
  // timer is armed.
  std::optional<int64_t> pass() EXCLUDES(m_lock);
  // What the loop does after a pass.
  enum class AfterPass { Sleep, PassAgain, Stop };
  // One pass, then, unless a timer was armed while it posted or the service is stopping, the
  // wake timer set for the next expiry (at least 5 ms on) or cleared when nothing is armed.
  AfterPass sleep_after_pass() EXCLUDES(m_lock);
  // The wake timer went off: the service is awake again. False when it is stopping.
  bool woke() EXCLUDES(m_lock);
  // The service loop: sleep_after_pass(), a wait on the wake timer, woke(), and again;
  // returns only after stop().
  void run() EXCLUDES(m_lock);
  void stop() EXCLUDES(m_lock);

 private:
  struct Slot {
    bool in_use = false;
    ZvTimerId id = 0;
    TimerKind kind = TimerKind::Plain;
    bool armed = false;
    int64_t expiry_wall_ns = 0;
    int64_t deadline_mono_ns = 0;
    int64_t period_ns = 0;  // 0: one-shot
    uint16_t day_mask = 0;
    int32_t queue = 0;
    uint16_t subtype = 0;
  };
  struct Expiry {
    int32_t queue;
    uint16_t subtype;
    ZvTimerId id;
  };

  std::optional<int64_t> pass_at(const ClockReading& now) EXCLUDES(m_lock);
  Slot* find(ZvTimerId id) REQUIRES(m_lock);
  // Arms a slot for a wall-clock expiry; the deadline is the remaining wall time from now.
  void arm_at(Slot& slot, int64_t expiry_wall_ns, const ClockReading& now) REQUIRES(m_lock);
  void reschedule(Slot& slot, const ClockReading& now) REQUIRES(m_lock);
  // After an arming call: makes sure the service looks at the slot by its deadline.
  void wake_service(const Slot& slot, const ClockReading& now) REQUIRES(m_lock);

  const TimerClock& m_clock;
  QueueTable& m_queues;
  std::unique_ptr<SystemWakeTimer> m_own_wake;
  WakeTimer& m_wake;
  Mutex m_lock;
  std::array<Slot, kzv_vos_max_timers> m_slots GUARDED_BY(m_lock){};
  ZvTimerId m_last_id GUARDED_BY(m_lock) = 0;
  bool m_rescan GUARDED_BY(m_lock) = false;
  bool m_stopping GUARDED_BY(m_lock) = false;
  // Whether the service sleeps on m_wake, and until when (on m_clock's monotonic time;
  // INT64_MAX when nothing is armed). While it is awake, arming calls only ask for a rescan.
  bool m_asleep GUARDED_BY(m_lock) = false;
  int64_t m_wake_mono_ns GUARDED_BY(m_lock) = 0;
};

// The aligned period of a Zv_Vos_TimerEnableRelClock code in ns, or 0 for an unknown code.
int64_t period_of_code(uint32_t period_code);
// The first boundary of the period strictly after `wall_ns` (whole-second periods count
// seconds from 1970; shorter ones divide the second).
int64_t next_boundary(int64_t wall_ns, int64_t period_ns);

}  // namespace zv::vos
