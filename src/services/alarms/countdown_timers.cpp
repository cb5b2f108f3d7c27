/*
 * Runs two rollover timers on the millisecond clock. A running slot's value is the clock reading
 * at which its elapsed time was zero, while a paused slot's value is the elapsed time itself, so
 * value means nothing without state. Starting and resuming set that origin and arm the OS timer
 * for the rest of the period; the expiry is matched to its slot by slot_of and handled by expired,
 * which moves the origin on and arms again, or stops. The OS timers have to be created before a
 * timer is started.
 */
#include "services/alarms/countdown_timers.h"

#include "base/sys/assert.h"

namespace zv::services::alarm {

bool CountdownTimers::create(int32_t queue, uint16_t subtype) {
  for (AlarmOsTimer* timer : m_os) {
    if (timer->create(queue, subtype) != kzv_ok) return false;
  }
  return true;
}

// Needs a running slot with a non-zero period. Origin 1000, period 60000 and clock 46000 give
// 45000 elapsed and a delay of 15000; the remainder is below the period, so the delay is at least
// 1.
void CountdownTimers::arm(uint32_t index) {
  const Slot& slot = m_slots[index];
  const uint32_t elapsed = (m_clock.now_ms() - slot.value) % slot.period;
  const int64_t delay = static_cast<int64_t>(slot.period) - elapsed;
  ZV_VERIFY(delay >= 0);
  if (m_os[index]->start_ms(static_cast<uint32_t>(delay)) != kzv_ok) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "ReprogramTimerInternal", "status == kzv_ok");
  }
}

// A paused slot's OS timer was already stopped by pause, so just a running one is stopped here.
// Period and owner are kept.
void CountdownTimers::stop_internal(uint32_t index) {
  Slot& slot = m_slots[index];
  ZV_VERIFY(slot.state <= kzv_alarm_timer_running);
  if (slot.state == kzv_alarm_timer_running && m_os[index]->stop() != kzv_ok) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "TimerStopInternal", "status == kzv_ok");
  }
  slot.state = kzv_alarm_timer_stopped;
  slot.value = 0;
}

ZvStatus CountdownTimers::start(uint32_t index, uint32_t initial_ms, uint32_t period_ms,
                                uint8_t stop, uint8_t notify) {
  AlarmsLock guard(m_mutex);
  // The cast refuses periods from 2^31 up. Period 0 fails the last test whatever the initial time,
  // which keeps the modulo in arm from dividing by zero.
  if (index >= count || static_cast<int32_t>(period_ms) < 0 || initial_ms >= period_ms) {
    return kzv_invalid_param;
  }
  stop_internal(index);
  Slot& slot = m_slots[index];
  slot.period = period_ms;
  slot.stop = stop != 0 ? 1 : 0;
  slot.notify = notify != 0 ? 1 : 0;
  // The origin is dated back: at clock 50000 an initial 15000 gives 35000, so the timer reads
  // 15000 at once.
  slot.value = m_clock.now_ms() - initial_ms;
  slot.state = kzv_alarm_timer_running;
  arm(index);
  slot.owner = Zv_Vos_ProcessGetCurrentId();
  return kzv_ok;
}

ZvStatus CountdownTimers::pause(uint32_t index) {
  AlarmsLock guard(m_mutex);
  if (index >= count) return kzv_invalid_param;
  Slot& slot = m_slots[index];
  if (slot.state != kzv_alarm_timer_running) return kzv_invalid_handle;
  if (m_os[index]->stop() != kzv_ok) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "Zvpub_AlarmMgr_TimerPause", "status == kzv_ok");
  }
  slot.state = kzv_alarm_timer_paused;
  // Turns the origin into elapsed time, which resume turns back. The modulo covers a rollover
  // whose expiry message is still waiting.
  slot.value = (m_clock.now_ms() - slot.value) % slot.period;
  return kzv_ok;
}

ZvStatus CountdownTimers::resume(uint32_t index) {
  AlarmsLock guard(m_mutex);
  if (index >= count) return kzv_invalid_param;
  Slot& slot = m_slots[index];
  if (slot.state != kzv_alarm_timer_paused) return kzv_invalid_handle;
  slot.state = kzv_alarm_timer_running;
  slot.value = m_clock.now_ms() - slot.value;
  arm(index);
  slot.owner = Zv_Vos_ProcessGetCurrentId();
  return kzv_ok;
}

ZvStatus CountdownTimers::stop(uint32_t index) {
  AlarmsLock guard(m_mutex);
  if (index >= count) return kzv_invalid_param;
  stop_internal(index);
  m_slots[index].owner = 0;
  return kzv_ok;
}

void CountdownTimers::fill(uint32_t index, ZvAlarmTimerInfo& info) {
  const Slot& slot = m_slots[index];
  uint32_t value = 0;
  if (slot.state == kzv_alarm_timer_running) {
    value = (m_clock.now_ms() - slot.value) % slot.period;
  } else if (slot.state == kzv_alarm_timer_paused) {
    value = slot.value;
  }
  info = {index, slot.state, value, slot.period, slot.stop, slot.notify};
}

ZvStatus CountdownTimers::get(uint32_t index, ZvAlarmTimerInfo* info) {
  AlarmsLock guard(m_mutex);
  if (index >= count || info == nullptr) return kzv_invalid_param;
  fill(index, *info);
  return kzv_ok;
}

ZvStatus CountdownTimers::set_current(uint32_t index) {
  AlarmsLock guard(m_mutex);
  if (index >= count) return kzv_invalid_param;
  m_current = index;
  return kzv_ok;
}

ZvStatus CountdownTimers::get_current(ZvAlarmTimerInfo* info) {
  AlarmsLock guard(m_mutex);
  if (m_current >= count) return kzv_invalid_handle;
  if (info == nullptr) return kzv_invalid_param;
  fill(m_current, *info);
  return kzv_ok;
}

int32_t CountdownTimers::slot_of(ZvTimerId id) const {
  for (uint32_t i = 0; i < count; ++i) {
    // Without the null check a null id would match a timer that has no OS handle.
    if (id != ZVPUB_TIMERS_NULL_HANDLE && m_os[i]->id() == id) return static_cast<int32_t>(i);
  }
  return -1;
}

void CountdownTimers::expired(uint32_t index) {
  AlarmsLock guard(m_mutex);
  if (index >= count) return;
  Slot& slot = m_slots[index];
  // A stop or pause that raced the expiry message leaves nothing to roll over.
  if (slot.state != kzv_alarm_timer_running) return;
  if (slot.stop != 0) {
    stop_internal(index);
  } else {
    // Advancing by the period, not to the current time, stops late messages from adding up: origin
    // 1000 becomes 61000, and handling it at 61200 arms 59800.
    slot.value += slot.period;
    arm(index);
  }
  const bool announce = slot.notify != 0;
  slot.notify = 0;
  if (announce) m_events.timer_rolled_over(index);
}

void CountdownTimers::stop_orphans(const ZvBitset128& installed) {
  AlarmsLock guard(m_mutex);
  for (uint32_t i = 0; i < count; ++i) {
    const ZvProcessId owner = m_slots[i].owner;
    // Timers whose owner is not an app are left running, whatever the installed set says.
    if (!zv_is_app_process(owner) || Zvutil_Bitset128_Test(&installed, owner) != 0) continue;
    stop_internal(i);
    m_slots[i].owner = 0;
  }
}

}  // namespace zv::services::alarm
