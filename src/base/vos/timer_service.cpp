#include "base/vos/timer_service.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue_internal.h"
#include "base/vos/time_of_day.h"
#include "base/vos/vos_context.h"

namespace zv::vos {

namespace {

constexpr int64_t ns_per_ms = 1'000'000;
constexpr int64_t ns_per_second = 1'000'000'000;
constexpr int64_t due_within_ns = 1 * ns_per_ms;
constexpr uint32_t module_timers = 11;
// A disagreement between wall and monotonic lateness beyond this means the wall clock was
// set, not that the service ran late.
constexpr int64_t clock_step_ns = 100 * ns_per_ms;
constexpr int64_t min_wait_ns = std::chrono::nanoseconds(min_wait).count();
constexpr int64_t no_wake = std::numeric_limits<int64_t>::max();

int64_t floor_div(int64_t value, int64_t divisor) {
  const int64_t q = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? q - 1 : q;
}

}  // namespace

int64_t period_of_code(uint32_t period_code) {
  constexpr int64_t periods_ms[] = {0,     86'400'000, 60'000, 30'000, 10'000, 1'000,
                                    500,   100,        50,     25,     3'600'000};
  if (period_code < 1 || period_code > 10) return 0;
  return periods_ms[period_code] * ns_per_ms;
}

int64_t next_boundary(int64_t wall_ns, int64_t period_ns) {
  if (period_ns >= ns_per_second) {
    const int64_t period_s = period_ns / ns_per_second;
    const int64_t seconds = floor_div(wall_ns, ns_per_second);
    return (floor_div(seconds, period_s) + 1) * period_s * ns_per_second;
  }
  const int64_t seconds = floor_div(wall_ns, ns_per_second);
  const int64_t fraction = wall_ns - seconds * ns_per_second;
  const int64_t next = (fraction / period_ns + 1) * period_ns;
  return next >= ns_per_second ? (seconds + 1) * ns_per_second : seconds * ns_per_second + next;
}

ClockReading SystemTimerClock::now() const {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const auto mono = std::chrono::duration_cast<std::chrono::nanoseconds>(
      MonoClock::now().time_since_epoch());
  return ClockReading{static_cast<int64_t>(wall.tv_sec) * ns_per_second + wall.tv_nsec,
                      mono.count()};
}

TimerService::Slot* TimerService::find(ZvTimerId id) {
  if (id == ZVPUB_TIMERS_NULL_HANDLE) return nullptr;
  for (Slot& slot : m_slots) {
    if (slot.in_use && slot.id == id) return &slot;
  }
  return nullptr;
}

TimerService::TimerService(const TimerClock& clock, QueueTable& queues)
    : m_clock(clock),
      m_queues(queues),
      m_own_wake(std::make_unique<SystemWakeTimer>()),
      m_wake(*m_own_wake) {}

TimerService::TimerService(const TimerClock& clock, QueueTable& queues, WakeTimer& wake)
    : m_clock(clock), m_queues(queues), m_wake(wake) {}

void TimerService::wake_service(const Slot& slot, const ClockReading& now) {
  if (!m_asleep) {
    m_rescan = true;  // the pass under way, or the first, may have missed it
    return;
  }
  if (slot.deadline_mono_ns >= m_wake_mono_ns) return;  // the planned wake comes first
  // A timer that is due already (at most 1 ms left) is posted by a pass at once, as the pass
  // would if it ran now; any other wakes the service at its deadline.
  const int64_t left = slot.deadline_mono_ns - now.mono_ns;
  const int64_t after = left > due_within_ns ? left : 0;
  m_wake_mono_ns = now.mono_ns + after;
  m_wake.set_after_ns(after);
}

void TimerService::arm_at(Slot& slot, int64_t expiry_wall_ns, const ClockReading& now) {
  slot.armed = true;
  slot.expiry_wall_ns = expiry_wall_ns;
  slot.deadline_mono_ns = now.mono_ns + (expiry_wall_ns - now.wall_ns);
}

Result<ZvTimerId> TimerService::create(int32_t owner_queue, uint16_t subtype, TimerKind kind) {
  MutexLock guard(m_lock);
  for (Slot& slot : m_slots) {
    if (slot.in_use) continue;
    if (++m_last_id == ZVPUB_TIMERS_NULL_HANDLE) ++m_last_id;
    slot = Slot{};
    slot.in_use = true;
    slot.id = m_last_id;
    slot.kind = kind;
    slot.queue = owner_queue;
    slot.subtype = subtype;
    return slot.id;
  }
  return kzv_invalid_handle;
}

ZvStatus TimerService::remove(ZvTimerId id) {
  MutexLock guard(m_lock);
  Slot* slot = find(id);
  if (slot == nullptr) return kzv_invalid_handle;
  *slot = Slot{};
  return kzv_ok;
}

ZvStatus TimerService::enable_rel_now(ZvTimerId id, uint32_t milliseconds) {
  const ClockReading now = m_clock.now();
  MutexLock guard(m_lock);
  Slot* slot = find(id);
  if (slot == nullptr || slot->kind != TimerKind::Plain) return kzv_invalid_handle;
  slot->period_ns = 0;
  arm_at(*slot, now.wall_ns + static_cast<int64_t>(milliseconds) * ns_per_ms, now);
  wake_service(*slot, now);
  return kzv_ok;
}

ZvStatus TimerService::enable_rel_clock(ZvTimerId id, uint32_t period_code) {
  const ClockReading now = m_clock.now();
  MutexLock guard(m_lock);
  Slot* slot = find(id);
  if (slot == nullptr || slot->kind != TimerKind::Plain) return kzv_invalid_handle;
  const int64_t period = period_of_code(period_code);
  if (period == 0) return kzv_invalid_param;
  slot->period_ns = period;
  arm_at(*slot, next_boundary(now.wall_ns, period), now);
  wake_service(*slot, now);
  return kzv_ok;
}

ZvStatus TimerService::disable(ZvTimerId id) {
  MutexLock guard(m_lock);
  Slot* slot = find(id);
  if (slot == nullptr) return kzv_invalid_handle;
  slot->armed = false;
  slot->expiry_wall_ns = 0;
  slot->deadline_mono_ns = 0;
  return kzv_ok;
}

int32_t TimerService::is_enabled(ZvTimerId id) {
  MutexLock guard(m_lock);
  const Slot* slot = find(id);
  return slot == nullptr || slot->armed ? 1 : 0;
}

uint32_t TimerService::expiry_ms(ZvTimerId id) {
  MutexLock guard(m_lock);
  const Slot* slot = find(id);
  if (slot == nullptr || !slot->armed) return 0;
  return static_cast<uint32_t>(slot->expiry_wall_ns / ns_per_ms);
}

Result<int64_t> TimerService::next_time_of_day(uint32_t local_seconds, uint16_t mask) const {
  const ClockReading now = m_clock.now();
  return vos::next_time_of_day(floor_div(now.wall_ns, ns_per_second), local_seconds, mask);
}

ZvStatus TimerService::set_time_of_day(ZvTimerId id, uint32_t local_seconds, uint16_t mask) {
  const ClockReading now = m_clock.now();
  MutexLock guard(m_lock);
  Slot* slot = find(id);
  if (slot == nullptr || slot->kind != TimerKind::TimeOfDay) return kzv_invalid_handle;
  slot->day_mask = mask;
  auto next = vos::next_time_of_day(floor_div(now.wall_ns, ns_per_second), local_seconds, mask);
  if (!next) {
    slot->armed = false;
    return kzv_invalid_param;
  }
  arm_at(*slot, *next * ns_per_second, now);
  wake_service(*slot, now);
  return kzv_ok;
}

void TimerService::reschedule(Slot& slot, const ClockReading& now) {
  if (slot.kind == TimerKind::TimeOfDay) {
    if ((slot.day_mask & day_mask_repeat) == 0) {
      slot.armed = false;
      return;
    }
    const int64_t expiry_s = floor_div(slot.expiry_wall_ns, ns_per_second);
    const int days = days_to_next_marked(local_weekday(expiry_s), slot.day_mask);
    arm_at(slot, (expiry_s + days * int64_t{seconds_per_day}) * ns_per_second, now);
    return;
  }
  if (slot.period_ns == 0) {
    slot.armed = false;
    return;
  }
  // Missed periods are replayed one per pass, from the previous expiry. When the wall clock
  // was set in between, the timer aligns afresh to the clock as it now reads. A smaller
  // disagreement (a pass inside the due window, a small step back) is no clock set: aligning
  // afresh then would give the boundary just taken again.
  const int64_t wall_lag = now.wall_ns - slot.expiry_wall_ns;
  const int64_t mono_lag = now.mono_ns - slot.deadline_mono_ns;
  const int64_t from =
      std::llabs(wall_lag - mono_lag) > clock_step_ns ? now.wall_ns : slot.expiry_wall_ns;
  arm_at(slot, next_boundary(from, slot.period_ns), now);
}

std::optional<int64_t> TimerService::pass() { return pass_at(m_clock.now()); }

std::optional<int64_t> TimerService::pass_at(const ClockReading& now) {
  std::array<Expiry, kzv_vos_max_timers> due{};
  size_t due_count = 0;
  std::optional<int64_t> sleep;
  auto consider = [&sleep](int64_t left) { sleep = std::min(sleep.value_or(left), left); };
  {
    MutexLock guard(m_lock);
    m_rescan = false;
    for (Slot& slot : m_slots) {
      if (!slot.in_use || !slot.armed) continue;
      const int64_t left = slot.deadline_mono_ns - now.mono_ns;
      if (left > due_within_ns) {
        consider(left);
        continue;
      }
      due[due_count++] = Expiry{slot.queue, slot.subtype, slot.id};
      reschedule(slot, now);
      if (slot.armed) consider(std::max<int64_t>(0, slot.deadline_mono_ns - now.mono_ns));
    }
  }
  if (due_count > 0) {
    const auto stamp = static_cast<uint32_t>(m_clock.now().wall_ns / ns_per_ms);
    for (size_t i = 0; i < due_count; ++i) {
      const Expiry& expiry = due[i];
      // "VOSTimers" is a system thread, and system threads see every queue.
      const auto queue = m_queues.find(expiry.queue, kzv_app_id_system);
      const ZvStatus rc = queue == nullptr ? kzv_invalid_param
                                           : queue->send(kzv_msg_timer, expiry.subtype, stamp,
                                                         &expiry.id, sizeof expiry.id);
      if (rc != kzv_ok) {
        ASSERT_Log(module_timers, 0, __FILE__, __LINE__, "Zv_VosTimers_Service", "kzv_ok == rc");
      }
    }
  }
  return sleep;
}

TimerService::AfterPass TimerService::sleep_after_pass() {
  const ClockReading started = m_clock.now();
  const std::optional<int64_t> sleep = pass_at(started);
  MutexLock guard(m_lock);
  if (m_stopping) return AfterPass::Stop;
  if (m_rescan) return AfterPass::PassAgain;  // armed while the pass posted
  m_asleep = true;
  if (!sleep) {
    m_wake_mono_ns = no_wake;
    m_wake.clear();
    return AfterPass::Sleep;
  }
  // The sleep counts from the pass's reading, not from after the posting.
  const int64_t now = m_clock.now().mono_ns;
  const int64_t wait = std::max(*sleep - (now - started.mono_ns), min_wait_ns);
  m_wake_mono_ns = now + wait;
  m_wake.set_after_ns(wait);
  return AfterPass::Sleep;
}

bool TimerService::woke() {
  MutexLock guard(m_lock);
  m_asleep = false;
  return !m_stopping;
}

void TimerService::run() {
  for (;;) {
    switch (sleep_after_pass()) {
      case AfterPass::Sleep:
        m_wake.wait();
        if (!woke()) return;
        break;
      case AfterPass::PassAgain:
        break;
      case AfterPass::Stop:
        return;
    }
  }
}

void TimerService::stop() {
  MutexLock guard(m_lock);
  m_stopping = true;
  // Wakes the service now, and keeps arming calls from moving that wake later.
  m_wake_mono_ns = std::numeric_limits<int64_t>::min();
  m_wake.set_after_ns(0);
}

}  // namespace zv::vos

namespace {

zv::vos::TimerService& timers() { return zv::vos::Context::the().timers(); }

}  // namespace

// Returns kzv_ok, kzv_invalid_handle (all 32 slots used) or kzv_invalid_param (null out).
ZvStatus Zv_Vos_TimerCreate(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype) {
  if (out_id == nullptr) return kzv_invalid_param;
  auto id = timers().create(owner_queue, subtype, zv::vos::TimerKind::Plain);
  if (!id) return id.status();
  *out_id = *id;
  return kzv_ok;
}

ZvStatus Zv_Vos_AlarmTimerCreate(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype) {
  if (out_id == nullptr) return kzv_invalid_param;
  auto id = timers().create(owner_queue, subtype, zv::vos::TimerKind::TimeOfDay);
  if (!id) return id.status();
  *out_id = *id;
  return kzv_ok;
}

// Returns kzv_ok or kzv_invalid_handle.
ZvStatus Zv_Vos_TimerDelete(ZvTimerId id) { return timers().remove(id); }

// Returns kzv_ok or kzv_invalid_handle (no such timer, or a time-of-day timer).
ZvStatus Zv_Vos_TimerEnableRelNow(ZvTimerId id, uint32_t milliseconds) {
  return timers().enable_rel_now(id, milliseconds);
}

// Returns kzv_ok, kzv_invalid_handle, or kzv_invalid_param for a code outside 1..10.
ZvStatus Zv_Vos_TimerEnableRelClock(ZvTimerId id, uint32_t period_code) {
  return timers().enable_rel_clock(id, period_code);
}

// Returns kzv_ok or kzv_invalid_handle.
ZvStatus Zv_Vos_TimerDisable(ZvTimerId id) { return timers().disable(id); }

int32_t Zv_Vos_TimerIsEnabled(ZvTimerId id) { return timers().is_enabled(id); }

uint32_t Zv_Vos_TimerGetExpiry(ZvTimerId id) { return timers().expiry_ms(id); }

// Returns kzv_ok, kzv_invalid_handle (no such time-of-day timer) or kzv_invalid_param (bad
// time or mask, or nothing matches; the timer is left unarmed).
ZvStatus Zv_Vos_TimerSetAlarmSecondsOfDay(ZvTimerId id, uint32_t local_seconds,
                                          uint16_t weekday_mask) {
  return timers().set_time_of_day(id, local_seconds, weekday_mask);
}

// Returns kzv_invalid_param for an hour above 23 or a minute or second above 59; otherwise
// as Zv_Vos_TimerSetAlarmSecondsOfDay.
ZvStatus Zv_Vos_TimerSetAlarm(ZvTimerId id, uint8_t hour, uint8_t minute, uint8_t second,
                              uint16_t weekday_mask) {
  if (hour > 23 || minute > 59 || second > 59) return kzv_invalid_param;
  return Zv_Vos_TimerSetAlarmSecondsOfDay(id, hour * 3600u + minute * 60u + second, weekday_mask);
}

// Returns kzv_ok, or kzv_invalid_param for seconds past the day, a null out, an invalid mask
// or a once-only time that has passed.
ZvStatus Zvutil_Timer_NextTimeOfDay(uint32_t local_seconds, uint16_t weekday_mask,
                                    uint32_t* out_utc_seconds) {
  if (out_utc_seconds == nullptr) return kzv_invalid_param;
  auto next = timers().next_time_of_day(local_seconds, weekday_mask);
  if (!next) return next.status();
  *out_utc_seconds = static_cast<uint32_t>(*next);
  return kzv_ok;
}

// The simulator's clock never changes, so there is nothing to register for.
ZvStatus Zv_Vos_TimeChangeRegister(int32_t, int32_t* out_handle, uint16_t) {
  if (out_handle != nullptr) *out_handle = 0;
  return kzv_ok;
}

ZvStatus Zv_Vos_TimeChangeRegisterQueue(int32_t) { return kzv_ok; }

void Zv_VosTimers_Service(void*) { timers().run(); }
