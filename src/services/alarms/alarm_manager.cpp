/*
 * Turns timer messages and client calls into ring and change events for the stored alarms, one
 * detached snooze and the countdown timers. An expiry of the next-alarm timer reaches ring_due,
 * which passes due alarms to ring_one and then lets recompute arm the timer again. Changes to the
 * store come back through alarms_changed, which recomputes too unless m_processing marks a ring
 * pass under way. Client calls take the mutex and resolve an id to a Target, a store index or the
 * detached snooze. init must run first, since it creates the timers that the rest arms.
 */
#include "services/alarms/alarm_manager.h"

#include <algorithm>
#include <cinttypes>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"

namespace zv::services::alarm {

namespace {

// The most alarms of one type that alarm_set lets the store hold: 8 classic alarms, 3 of another
// type.
constexpr uint32_t type_limit(uint32_t type) { return type == kzv_alert_classic_alarm ? 8 : 3; }
constexpr uint32_t fail_safe_window_s = 1'800;
constexpr uint32_t detached_index = 0xFFFFFFFF;

unsigned long long word(const ZvUserAlarm& alarm) {
  return id_word({alarm.id, alarm.change_counter});
}

// The two special filter values cover a group: all types, or the range from kzv_alert_alarm to
// kzv_alert_timer. Another value must equal the type.
bool matches(uint32_t filter, uint32_t type) {
  if (filter == kzv_alert_all_types) return true;
  if (filter == kzv_alert_all_alerts) return type >= kzv_alert_alarm && type <= kzv_alert_timer;
  return type == filter;
}

// Copies what a client may set from an info into a record; ringing state, counters and texts
// stay.
void apply_info(ZvUserAlarm& record, const ZvAlarmInfo& info) {
  // Wraps into one day: 90000 becomes 3600, or 01:00.
  set_time_of_day(record, info.time_of_day % seconds_per_day);
  record.day_flags = static_cast<uint8_t>(info.day_flags);
  record.snooze_length = info.snooze_length;
  record.snooze_allowance = info.snooze_allowance;
  record.one_shot_time = info.one_shot_time;
  set_enabled(record, info.enabled != 0);
  record.alert_type = info.alert_type;
  record.smart_window = info.smart_window;
  // A reference of 0 means not given and keeps the record's own.
  if (info.reference != 0) record.reference = info.reference;
}

}  // namespace

// The countdown timers share the store's mutex and clock, so one lock covers them, the store and
// this manager; they report back to this manager as their listener.
AlarmManager::AlarmManager(UserAlarms& store, AlarmPlatform& platform, InstalledApps& apps,
                           const OsTimers& timers)
    : m_store(store),
      m_mutex(store.mutex()),
      m_clock(store.clock()),
      m_platform(platform),
      m_apps(apps),
      m_os(timers),
      m_countdown(store.mutex(), store.clock(), timers.countdown0, timers.countdown1, *this) {}

// Registers for outside changes, then creates the timers under the lock and computes the first
// schedule. The order matters: restart arms timers, so they must exist by then.
void AlarmManager::init(ZvProcessId owner, int32_t service_queue) {
  m_owner = owner;
  ZV_VERIFY(m_store.register_listener(*this) == kzv_ok);
  ZV_VERIFY(m_platform.register_time_change(service_queue, kzv_time_change_subtype_alarm) ==
            kzv_ok);
  ZV_VERIFY(m_apps.subscribe(service_queue) == kzv_ok);
  {
    AlarmsLock guard(m_mutex);
    m_detached = ZvUserAlarm{};
    m_detached_enabled = false;
    m_detached_expired = false;
    for (AlarmOsTimer* timer : {&m_os.next, &m_os.snooze, &m_os.fail_safe, &m_os.smart_wake}) {
      ZV_VERIFY(timer->create(service_queue, kzv_msg_alarm_timer) == kzv_ok);
    }
    ZV_VERIFY(m_countdown.create(service_queue, kzv_msg_alarm_timer));
    // Drives fail_safe once a minute for as long as the service runs.
    ZV_VERIFY(m_os.fail_safe.start_every_minute() == kzv_ok);
    restart();
  }
  ZvBitset128 installed{};
  // Orphans are judged only on a successful read; after a failure the set would be empty and make
  // running apps look uninstalled.
  if (m_apps.installed(installed) == kzv_ok) m_countdown.stop_orphans(installed);
  static_cast<void>(m_store.clean());
  m_store.save();
}

// Entry point for the service queue's messages. A time change restarts the schedule; a timer
// message is matched by timer id against the four own timers and then the countdown slots.
void AlarmManager::driver_service(uint16_t type, uint16_t subtype, uint32_t, uint32_t timer_id) {
  AlarmsLock guard(m_mutex);
  if (type == kzv_msg_time_change && subtype == kzv_time_change_subtype_alarm) {
    restart();
    return;
  }
  if (type != kzv_msg_timer || subtype != kzv_msg_alarm_timer) return;
  const auto is = [timer_id](AlarmOsTimer& timer) {
    // A null handle matches nothing, so a message without a timer id cannot hit a timer that has
    // no handle yet.
    return timer_id != ZVPUB_TIMERS_NULL_HANDLE && timer.id() == timer_id;
  };
  if (is(m_os.next)) {
    ++m_next_expiries;
    // Re-armed by the recompute whatever it finds, also after an expiry that came early.
    m_next_alarm_time = 0;
    ring_due(true);
  } else if (is(m_os.snooze)) {
    snooze_expired();
  } else if (is(m_os.fail_safe)) {
    fail_safe();
  } else if (is(m_os.smart_wake)) {
    smart_wake_check(m_clock.now_s());
  } else if (const int32_t slot = m_countdown.slot_of(timer_id); slot >= 0) {
    // slot_of gives a negative number for an id that is no countdown timer, which leads to the
    // assert below.
    m_countdown.expired(static_cast<uint32_t>(slot));
  } else {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "Zv_AlarmMgr_driver_service", "false");
  }
}

// ---- ids, infos and events

ZvStatus AlarmManager::resolve(ZvAlarmId* id, bool check_counter, bool allow_detached,
                               Target& out) {
  // Ids other than 0 belong to stored alarms. check_counter decides whether an outdated change
  // counter counts as stale; callers that only read pass false.
  if (id->id != 0) {
    uint32_t index = 0;
    switch (m_store.find(*id, check_counter, index)) {
      case Lookup::Found:
        out = {false, index};
        return kzv_ok;
      case Lookup::Stale:
        return kzv_alarm_stale;
      case Lookup::Absent:
        return kzv_invalid_param;
    }
  }
  // Id 0 names the detached snooze. Its counter must match whatever check_counter says, as nothing
  // else tells one snooze from the next.
  if (allow_detached && id->change_counter == m_detached.change_counter) {
    out = {true, detached_index};
    return kzv_ok;
  }
  *id = {0, 0};
  return kzv_invalid_param;
}

// Reads the id afresh from the record, because a store change may have given it a new change
// counter. {0, 0} means that the index holds no record.
ZvAlarmId AlarmManager::current_id(const Target& target) {
  if (target.detached) return {0, m_detached.change_counter};
  ZvUserAlarm alarm{};
  if (!m_store.get(target.index, alarm)) return {0, 0};
  return {alarm.id, alarm.change_counter};
}

bool AlarmManager::is_ringing(const Target& target) {
  if (target.detached) return m_detached_expired;
  ZvUserAlarm alarm{};
  return m_store.get(target.index, alarm) && alarm.ringing != 0;
}

// Describes a target as clients see it. For the detached snooze, enabled and ringing come from the
// manager's flags instead of the copied record. If the index holds no record, info stays as it
// was.
void AlarmManager::fill_info(const Target& target, ZvAlarmInfo& info) {
  ZvUserAlarm alarm{};
  if (target.detached) {
    alarm = m_detached;
  } else if (!m_store.get(target.index, alarm)) {
    return;
  }
  const uint32_t now = m_clock.now_s();
  // -1 means no snooze timing. A running detached snooze reports the seconds left: an end of 1600
  // at time 1000 gives 600.
  int32_t timing = -1;
  if (target.detached) {
    if (m_detached_enabled) {
      timing = m_snooze_end > now ? static_cast<int32_t>(m_snooze_end - now) : 0;
    }
  } else if (alarm.snoozes != 0 && alarm.one_shot_time != 0) {
    timing = now > alarm.one_shot_time ? static_cast<int32_t>(now - alarm.one_shot_time) : 0;
  }
  info.id = {alarm.id, alarm.change_counter};
  info.time_of_day = time_of_day(alarm);
  info.day_flags = alarm.day_flags;
  info.snooze_length = alarm.snooze_length;
  info.snooze_allowance = alarm.snooze_allowance;
  info.enabled = target.detached ? m_detached_enabled : is_enabled(alarm);
  info.one_shot_time = alarm.one_shot_time;
  info.alert_type = alarm.alert_type;
  info.smart_window = alarm.smart_window;
  info.ringing = target.detached ? m_detached_expired : alarm.ringing;
  // The field has 16 bits, so longer times are reported as 32767.
  info.snooze_timing = static_cast<int16_t>(std::clamp(timing, -1, 32767));
  info.snooze_count = alarm.snoozes;
  info.auto_snooze_count = alarm.auto_snoozes;
  info.reference = alarm.reference;
  info.smart_rang_early = alarm.smart_rang_early;
}

// Hands the event to the mutex's queue together with the client channels, so it must be called
// with the mutex held. A refusal goes to the assert log and is not reported to the caller.
void AlarmManager::send_event(uint16_t subtype, ZvAlarmId id, uint32_t time) {
  PendingEvent pending{subtype, m_clock.now_ms(), ZvAlarmEvent{0, 0, id, time, 0}, m_clients};
  if (!m_mutex.queue_event(pending)) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "AlarmsNotifyInternal", "status == kzv_ok");
  }
}

// The store's listener callback. Without the m_processing test, a record updated while ringing
// would start a recompute in the middle of ring_due's walk. The change event goes out in either
// case; a null id is sent as {0, 0}.
void AlarmManager::alarms_changed(uint32_t time, uint32_t, const ZvAlarmId* id) {
  AlarmsLock guard(m_mutex);
  if (!m_processing) recompute(time);
  send_event(kzv_alarm_event_changed, id != nullptr ? *id : ZvAlarmId{0, 0}, time);
}

void AlarmManager::timer_rolled_over(uint32_t index) {
  // Called by the countdown timers from this manager's dispatch, under the mutex.
  AlarmsLock guard(m_mutex);
  send_event(kzv_alarm_event_timer, {index, 0}, m_clock.now_s());
}

// ---- schedule

void AlarmManager::restart() {
  Zv_DebugLog_Print(kzv_log_info, "Restarting alarms");
  // Makes recompute arm the timer even if the next alarm time is the same as before.
  m_next_alarm_time = 0;
  const uint32_t now = m_clock.now_s();
  // After the clock went back from 5000 to 3000, a reference of 5000 would hide the alarms between
  // the two, so it drops to 3000. After a jump forward it stays, and the alarms jumped over still
  // ring.
  m_store.set_reference_time(std::min(m_store.reference_time(), now));
  ring_due(true);
  // The snooze timer counts milliseconds and is not touched by a clock change, so its end in
  // wall-clock seconds is derived again from what remains.
  if (m_detached_enabled && m_os.snooze.armed()) {
    m_snooze_end = m_clock.now_s() + m_os.snooze.remaining_ms() / 1000;
  }
}

// Finds the next trigger after the reference time, rings first if that is already due, and arms
// the next-alarm timer. The reference time marks how far triggers were handled, so one that fell
// between it and now is not lost.
void AlarmManager::recompute(uint32_t now) {
  const uint32_t reference = m_store.reference_time();
  uint32_t from = reference != 0 && reference <= now ? reference : now;
  // Two rounds at most: after ringing what was due, the next alarm lies after now.
  for (int round = 0; round < 4; ++round) {
    ZvUserAlarmNext next{};
    // With nothing to come, the timer stops and both the reference and the remembered time go to
    // 0, their value for none. The smart-wake check still runs, so that its own timer is stopped
    // as well.
    if (m_store.get_next(from, 0, next, false) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_info, "No upcoming alarms. Disabling alarm");
      static_cast<void>(m_os.next.stop());
      m_store.set_reference_time(0);
      m_next_alarm_time = 0;
      smart_wake_check(now);
      m_store.save();
      return;
    }
    if (now >= next.time) {
      // Searches look past their starting time, so the reference goes one second before the due
      // trigger: for 1000 it is 999, and ring_due finds 1000 again.
      m_store.set_reference_time(next.time - 1);
      // Passing false keeps ring_due from calling back into recompute; this loop goes on with the
      // schedule itself.
      ring_due(false);
      now = std::max(now, m_clock.now_s());
      from = now;
      continue;
    }
    m_store.set_reference_time(now);
    // An unchanged time leaves the running timer alone. A caller that needs it armed again clears
    // m_next_alarm_time first.
    if (next.time != m_next_alarm_time) {
      m_next_alarm_time = next.time;
      // Computed in 64 bits, since the product can exceed 32. An alarm 30 days off needs
      // 2,592,000,000 ms and is cut to 2,147,483,647, nearly 25 days; that expiry finds nothing
      // due and arms the rest.
      const uint64_t ms = (static_cast<uint64_t>(next.time) - now) * 1000;
      // A far one-shot alarm is approached in steps; each expiry recomputes.
      ZV_VERIFY(m_os.next.start_ms(static_cast<uint32_t>(std::min<uint64_t>(ms, 0x7FFFFFFF))) ==
                kzv_ok);
    }
    smart_wake_check(now);
    m_store.save();
    return;
  }
}

// Rings what fell due between the reference time and now, in time order. m_processing is set
// meanwhile, so that the store changes made by ringing do not start recomputes of their own.
void AlarmManager::ring_due(bool recompute_after) {
  const bool was_processing = m_processing;
  m_processing = true;
  uint32_t now = m_clock.now_s();
  uint32_t from = m_store.reference_time();
  bool reread = false;
  ZvUserAlarmNext next{};
  while (m_store.get_next(from, 0, next, false) == kzv_ok) {
    // Ringing takes time, so the clock is read once more before the walk ends. An alarm that fell
    // due in the meantime is then rung in this pass.
    if (next.time > now) {
      if (reread) break;
      reread = true;
      now = m_clock.now_s();
      if (next.time > now) break;
    }
    for (uint32_t index = 0; index < kzv_user_alarms_max; ++index) {
      // Alarms with the same trigger time share one step; bit n of the mask stands for store index
      // n.
      if ((next.mask & (1u << index)) != 0) ring_one(index, next.time, false);
    }
    from = next.time;
  }
  if (recompute_after) {
    // m_processing is still set here, so changes that the recompute makes do not nest another one.
    // It is cleared afterwards.
    recompute(m_clock.now_s());
    m_processing = false;
  } else {
    // Restored rather than left set, so that later store changes recompute the schedule.
    m_processing = was_processing;
  }
}

// Rings one stored alarm. A repeating alarm with a smart window can meet this twice for one
// trigger: first early with smart set, then at its regular time. smart_rang_early links the two,
// so that the user is alerted once.
void AlarmManager::ring_one(uint32_t index, uint32_t trigger, bool smart) {
  static constexpr const char* function = "prv_alarm_mgr_ring";
  ZvUserAlarm alarm{};
  if (!m_store.get(index, alarm)) {
    Zv_DebugLog_Print(kzv_log_error, "%s retrieval of alarm at index:%d failed!", function,
                      static_cast<int>(index));
    return;
  }
  // The alarm rings now, so its smart-wake slot is given back whichever way the ring came.
  if (forget_smart(alarm.id)) {
    Zv_DebugLog_Print(kzv_log_info, "%s: Clearing alarm_id %16.16llx from smart wake algo.",
                      function, word(alarm));
  }
  const uint32_t now = m_clock.now_s();
  if (alarm.ringing != 0) {
    // Still ringing from the early ring when the regular time comes: no second event is sent. With
    // the mark cleared, the next dismissal takes the full path instead of the short one for early
    // rings.
    if (alarm.smart_rang_early != 0 && !smart) {
      alarm.smart_rang_early = 0;
      static_cast<void>(m_store.set_alarm(index, alarm, now));
      m_store.save();
    }
    return;
  }
  if (alarm.smart_rang_early == 0 || !is_repeating(alarm)) {
    alarm.ringing = 1;
    alarm.smart_rang_early = smart ? 1 : 0;
    // An alarm set by time of day without repeat days is switched off as it rings, or it would
    // ring again the next day. Its record stays for the user to enable again.
    if (!is_repeating(alarm) && alarm.one_shot_time == 0) set_enabled(alarm, false);
    static_cast<void>(m_store.set_alarm(index, alarm, now));
    m_store.save();
    // Read after the store change, so the event carries the counter that clients need to snooze or
    // dismiss this ring.
    const ZvAlarmId id = current_id({false, index});
    Zv_DebugLog_Print(kzv_log_info,
                      "%s: Notifying alarm_id: %16.16llx at index %d triggered at %u, "
                      "is_smart_wake:%u.",
                      function, static_cast<unsigned long long>(id_word(id)),
                      static_cast<int>(index), trigger, smart ? 1u : 0u);
    send_event(kzv_alarm_event_rings, id, trigger);
    return;
  }
  if (!smart) {
    // Rang early and was dismissed then: the regular ring only closes the round.
    alarm.smart_rang_early = 0;
    // Marked as ringing so that dismiss finds the record as after a normal ring and resets the
    // snooze counts and the reference. No ring event is sent.
    alarm.ringing = 1;
    static_cast<void>(m_store.set_alarm(index, alarm, now));
    m_store.save();
    static_cast<void>(dismiss({false, index}));
  }
}

// Ends a ring. kzv_alarm_dismissed means that the target no longer exists and its id must be
// dropped; kzv_ok means that the record stays, ready for its next trigger.
ZvStatus AlarmManager::dismiss(const Target& target) {
  static constexpr const char* function = "prv_alarm_mgr_dismiss";
  if (target.detached) {
    remove(target);
    return kzv_alarm_dismissed;
  }
  ZvUserAlarm alarm{};
  if (!m_store.get(target.index, alarm)) return kzv_invalid_param;
  const uint32_t now = m_clock.now_s();
  // Dismissed after an early smart ring: just the ringing ends. smart_rang_early stays set until
  // the regular time, when ring_one closes the round silently.
  if (alarm.smart_rang_early != 0) {
    alarm.ringing = 0;
    ZV_VERIFY(m_store.set_alarm(target.index, alarm, now) == kzv_ok);
    m_store.save();
    return kzv_ok;
  }
  // A one-shot alarm without repeat days has no further trigger, so its record goes.
  if (alarm.one_shot_time != 0 && !is_repeating(alarm)) {
    remove(target);
    return kzv_alarm_dismissed;
  }
  Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx dismissed.", function, word(alarm));
  alarm.ringing = 0;
  alarm.snoozes = 0;
  alarm.auto_snoozes = 0;
  if (is_repeating(alarm) && alarm.one_shot_time != 0) {
    // A repeating alarm that carries an absolute time moves on to its next trigger after now. This
    // also replaces a time that a snooze had shifted.
    alarm.one_shot_time = m_store.next_trigger(alarm, now);
    alarm.reference = 0;
  } else {
    // Records when the alarm was last handled, as the base for its later triggers.
    alarm.reference = now;
  }
  ZV_VERIFY(m_store.set_alarm(target.index, alarm, now) == kzv_ok);
  m_store.save();
  return kzv_ok;
}

void AlarmManager::remove(const Target& target) {
  static constexpr const char* function = "prv_alarm_mgr_delete";
  const uint32_t now = m_clock.now_s();
  if (target.detached) {
    Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx deleted.", function,
                      word(m_detached));
    // A snooze that has already expired has no running timer, so the stop is needed just while it
    // is enabled.
    if (m_detached_enabled) static_cast<void>(m_os.snooze.stop());
    m_detached_enabled = false;
    m_detached_expired = false;
    // The event names the id that clients hold. Raising the counter after it makes that id fail to
    // resolve from then on.
    send_event(kzv_alarm_event_changed, {0, m_detached.change_counter}, now);
    ++m_detached.change_counter;
    return;
  }
  ZvUserAlarm alarm{};
  if (!m_store.get(target.index, alarm)) return;
  Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx deleted.", function, word(alarm));
  ZV_VERIFY(m_store.remove(target.index, now) == kzv_ok);
  m_store.save();
}

// Snoozes a ringing target in one of three ways: the detached snooze runs again, a one-shot alarm
// gets its time moved in place, and a time-of-day alarm is copied into the detached snooze so that
// its own schedule goes on. On success the caller's id is replaced by the one to use next.
ZvStatus AlarmManager::snooze(ZvAlarmId* id, bool automatic) {
  static constexpr const char* function = "prv_alarm_mgr_snooze";
  Target target{};
  if (const ZvStatus status = resolve(id, true, true, target); status != kzv_ok) return status;
  ZvUserAlarm alarm{};
  if (target.detached) {
    alarm = m_detached;
  } else {
    ZV_VERIFY(m_store.get(target.index, alarm));
  }
  Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id: %16.16llx at index %d snoozed.", function,
                    word(alarm), target.detached ? -1 : static_cast<int>(target.index));
  if (!is_ringing(target)) return kzv_alarm_invalid;
  // The allowance limits automatic snoozes. With 3 allowed and 3 taken, a further automatic one
  // counts as 4 and dismisses the alarm, while one by the user still passes. An allowance of 0
  // turns both into a dismissal.
  const uint32_t taken = alarm.auto_snoozes + (automatic ? 1u : 0u);
  if (alarm.snooze_allowance == 0 || taken > alarm.snooze_allowance || alarm.snoozes == 255) {
    // Both outcomes return kzv_alarm_dismissed. The id tells them apart: {0, 0} when the target is
    // gone, the current id when its record remains.
    if (dismiss(target) == kzv_alarm_dismissed) {
      *id = {0, 0};
    } else {
      *id = current_id(target);
    }
    return kzv_alarm_dismissed;
  }
  const uint32_t now = m_clock.now_s();
  if (target.detached) {
    // Closes the old id of the detached snooze before the shared steps below start it again under
    // the next counter.
    send_event(kzv_alarm_event_changed, {0, m_detached.change_counter}, now);
    ++m_detached.change_counter;
    *id = {0, 0};
  } else {
    // Reached only with snoozes still allowed; a reminder or timer whose allowance is 0 was
    // dismissed above instead.
    if (alarm.alert_type == kzv_alert_reminder || alarm.alert_type == kzv_alert_timer) {
      return kzv_alarm_cannot_snooze;
    }
    if (alarm.one_shot_time != 0) {
      Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx snoozed.",
                        "prv_alarm_mgr_timestamped_snooze", word(alarm));
      ++alarm.snoozes;
      if (automatic) ++alarm.auto_snoozes;
      // At time 1000 with a length of 600 the alarm moves to 1600, and the normal schedule rings
      // it then; the snooze timer is not used.
      alarm.one_shot_time = now + alarm.snooze_length;
      alarm.ringing = 0;
      ZV_VERIFY(m_store.set_alarm(target.index, alarm, now) == kzv_ok);
      m_store.save();
      *id = current_id(target);
      return kzv_ok;
    }
    // There is one detached snooze, so this replaces one still running from another alarm. The
    // counter continues from the old snooze and not from the copied alarm, so earlier detached ids
    // stop resolving.
    const uint32_t previous = m_detached.change_counter;
    m_detached = alarm;
    // Comes after the copy, because dismissing resets the very fields that the copy needs and may
    // remove the record.
    static_cast<void>(dismiss(target));
    m_detached.id = 0;
    m_detached.change_counter = previous + 1;
    // The copy starts its own count of snoozes and drops the smart-wake state, which belongs to
    // the stored alarm.
    m_detached.snoozes = 0;
    m_detached.auto_snoozes = 0;
    m_detached.smart_rang_early = 0;
    m_detached.smart_window = 0;
    m_detached.ringing = 0;
  }
  Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx snoozed.", function, word(m_detached));
  // The counters stop at 255 instead of wrapping to 0, which would make the snoozes look unused.
  if (m_detached.snoozes < 255) ++m_detached.snoozes;
  if (automatic && m_detached.auto_snoozes < 255) ++m_detached.auto_snoozes;
  m_detached_enabled = true;
  m_detached_expired = false;
  // Kept in wall-clock seconds for clients and for the check on expiry; the timer itself runs in
  // milliseconds.
  m_snooze_end = now + m_detached.snooze_length;
  if (m_os.snooze.start_ms(static_cast<uint32_t>(m_detached.snooze_length) * 1000) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "%s: snooze timer could not be started", function);
  }
  *id = {0, m_detached.change_counter};
  return kzv_ok;
}

// Turns the running detached snooze into a ringing one. An expiry is ignored when no snooze runs,
// when it has already rung, or when its end is still a second or more away, as with an end of 1600
// at 1599.
void AlarmManager::snooze_expired() {
  const uint32_t now = m_clock.now_s();
  if (!m_detached_enabled || m_detached_expired ||
      static_cast<int64_t>(m_snooze_end) - static_cast<int64_t>(now) >= 1) {
    return;
  }
  m_detached_enabled = false;
  m_detached_expired = true;
  send_event(kzv_alarm_event_changed, {0, m_detached.change_counter}, now);
  // Raised between the two events: the change event closes the id that clients hold, and the ring
  // event brings the new one.
  ++m_detached.change_counter;
  Zv_DebugLog_Print(kzv_log_info, "%s: Notifying system that alarm_id: %16.16llx triggered at %u.",
                    "prv_alarm_mgr_snooze_expired", word(m_detached), now);
  send_event(kzv_alarm_event_rings, {0, m_detached.change_counter}, now);
  m_snooze_end = 0;
}

// Runs each minute as a net under the timers. It repeats the ring event for one ringing alarm, in
// case the first was missed, dismisses rings that have become too old, and rings what a lost
// next-alarm expiry left behind.
void AlarmManager::fail_safe() {
  static constexpr const char* function = "prv_alarm_mgr_fail_safe";
  const uint32_t now = m_clock.now_s();
  bool chosen = false;
  ZvAlarmId announce{};
  uint32_t time = 0;
  // The detached snooze goes first; stored alarms are looked at only when it is not ringing.
  if (m_detached_expired) {
    chosen = true;
    announce = {0, m_detached.change_counter};
  } else {
    uint32_t index = 0;
    ZvUserAlarm alarm{};
    while (m_store.get(index, alarm)) {
      if (alarm.ringing == 0) {
        ++index;
        continue;
      }
      // A one-shot alarm is announced however old its ring is; the 30-minute limit applies to
      // alarms set by time of day.
      if (alarm.one_shot_time != 0) {
        chosen = true;
        announce = {alarm.id, alarm.change_counter};
        time = alarm.one_shot_time;
        break;
      }
      // The trigger this ring belongs to, if it lies within the last 30 minutes.
      const uint32_t trigger = m_store.next_trigger(alarm, now - fail_safe_window_s);
      // At time 10000 the search starts at 8200. A trigger at 9000 explains the ring and is
      // announced again; if the first one found is 12000, the ring is older than the window and is
      // dismissed.
      if (trigger <= now) {
        chosen = true;
        announce = {alarm.id, alarm.change_counter};
        time = trigger;
        break;
      }
      Zv_DebugLog_Print(kzv_log_warning, "%s: alarm_id %16.16llx dismissed as >30 mins expired.",
                        function, word(alarm));
      ASSERT_Log(17, 0, __FILE__, __LINE__, function, "false");
      // The index moves on only if the count is unchanged. Had a record been removed, the one
      // after it would now stand at this index and be skipped.
      const uint32_t before = m_store.count();
      static_cast<void>(dismiss({false, index}));
      if (m_store.count() == before) ++index;
    }
  }
  // Five seconds of grace keep a normal expiry still waiting in the queue from being taken for a
  // lost one: for an alarm at 1000 this acts from 1006 on.
  if (m_next_alarm_time != 0 && now > m_next_alarm_time + 5) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, function, "next_alarm_time in the past");
    ring_due(true);
  }
  if (chosen) {
    Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx expired msg sent.", function,
                      static_cast<unsigned long long>(id_word(announce)));
    send_event(kzv_alarm_event_rings, announce, time);
  }
}

// ---- smart wake

bool AlarmManager::forget_smart(uint32_t alarm_id) {
  // A slot of 0 is free, so 0 is never matched as an alarm id. The result says whether the alarm
  // was registered.
  bool had = false;
  for (uint32_t& slot : m_smart) {
    if (slot != 0 && slot == alarm_id) {
      slot = 0;
      had = true;
    }
  }
  return had;
}

// Registers classic alarms whose smart window is open with the platform and sets the smart-wake
// timer to the earliest window still to open. It uses list, which takes no lock itself, so the
// mutex must be held.
void AlarmManager::smart_wake_check(uint32_t now) {
  static constexpr const char* function = "prv_alarm_mgr_smart_wake_check";
  ZvAlarmId ids[smart_slots] = {};
  uint32_t listed = 0;
  static_cast<void>(list(kzv_alert_classic_alarm, smart_slots, ids, &listed));
  bool found = false;
  uint32_t earliest = 0;
  for (uint32_t k = listed; k-- > 0;) {
    uint32_t index = 0;
    ZvAlarmId id = ids[k];
    // The ids were listed under the same lock, so a missing record would mean a broken store.
    ZV_VERIFY(m_store.find(id, false, index) == Lookup::Found);
    ZvUserAlarm alarm{};
    ZV_VERIFY(m_store.get(index, alarm));
    // An alarm that has already rung early is left out, or it would be registered again within the
    // same window.
    const bool eligible =
        is_enabled(alarm) && alarm.smart_window != 0 && alarm.smart_rang_early == 0;
    if (!eligible) {
      static_cast<void>(forget_smart(alarm.id));
      continue;
    }
    const uint32_t trigger =
        alarm.one_shot_time != 0 ? alarm.one_shot_time : m_store.next_trigger(alarm, now);
    // The window is stored in minutes. A trigger at 36000 with 30 minutes gives 1800 and a start
    // at 34200; the start stops at 0 rather than wrapping.
    const uint32_t window = static_cast<uint32_t>(alarm.smart_window) * 60;
    const uint32_t start = trigger > window ? trigger - window : 0;
    if (start <= now && now < trigger) {
      const uint32_t alarm_id = alarm.id;  // a copy: the packed field is not aligned
      const bool registered = std::find(m_smart.begin(), m_smart.end(), alarm_id) != m_smart.end();
      // Registered by an earlier check, so asking the platform again would register it twice.
      if (registered) continue;
      auto free = std::find(m_smart.begin(), m_smart.end(), 0u);
      if (free == m_smart.end() || !m_platform.smart_wake_register(alarm.id, alarm.smart_window)) {
        // With no free slot or a refusal, the check is tried again in a second. The alarms not yet
        // looked at are handled then.
        static_cast<void>(m_os.smart_wake.start_ms(1000));
        return;
      }
      *free = alarm.id;
      Zv_DebugLog_Print(kzv_log_info, "%s: Registered alarm_id %16.16llx with smart wake algo.",
                        "prv_DoSmartWakeRegistrationIfNeeded", word(alarm));
      continue;
    }
    // Outside its window, as after its time was changed, the alarm must not hold a slot; otherwise
    // a late callback would ring it.
    static_cast<void>(forget_smart(alarm.id));
    if (!found || start < earliest) {
      earliest = start;
      found = true;
    }
  }
  if (found) {
    // At least one second: a start that already lies in the past would make the difference wrap.
    const uint32_t seconds = earliest > now ? earliest - now : 1;
    static_cast<void>(m_os.smart_wake.start_ms(seconds * 1000));
    Zv_DebugLog_Print(kzv_log_info,
                      "%s: Vos timer set to %d sec from now for next smart alarm window start at "
                      "ts:%u.",
                      function, static_cast<int>(seconds), earliest);
  } else if (m_os.smart_wake.armed()) {
    Zv_DebugLog_Print(kzv_log_info, "No upcoming smart alarm windows. Disabling Vos timer");
    static_cast<void>(m_os.smart_wake.stop());
  }
}

// Called when the smart-wake algorithm picks the moment to ring. Only alarms holding a slot are
// accepted, so a callback that comes after the ring or a change of plan is ignored. Id 0 is
// refused first, since it would match a free slot.
void AlarmManager::smart_alarm_callback(uint32_t id, uint32_t change_counter) {
  static constexpr const char* function = "Zv_AlarmMgr_SmartAlarmCallback";
  AlarmsLock guard(m_mutex);
  ZvAlarmId alarm_id{id, change_counter};
  const bool registered = id != 0 && std::find(m_smart.begin(), m_smart.end(), id) != m_smart.end();
  uint32_t index = 0;
  // The counter is not checked, so an alarm changed since its registration is still found.
  if (!registered || m_store.find(alarm_id, false, index) != Lookup::Found) {
    Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx callback by smart wake algo ignored.",
                      function, static_cast<unsigned long long>(id_word({id, change_counter})));
    return;
  }
  Zv_DebugLog_Print(kzv_log_info, "%s: alarm_id %16.16llx triggered by smart wake algo.", function,
                    static_cast<unsigned long long>(id_word({id, change_counter})));
  ring_one(index, m_clock.now_s(), true);
}

// ---- public calls

ZvStatus AlarmManager::alarm_set(ZvAlarmInfo* info) {
  if (info == nullptr) return kzv_invalid_param;
  // Also keeps the type within per_type, which it indexes below.
  if (info->alert_type > kzv_alert_timer) return kzv_alarm_invalid;
  // Snoozes of length 0 would ring again at once, so these types need a length as soon as they
  // allow snoozes.
  if (info->alert_type <= kzv_alert_alarm && info->snooze_length == 0 &&
      info->snooze_allowance != 0) {
    return kzv_alarm_invalid;
  }
  AlarmsLock guard(m_mutex);
  uint32_t per_type[4] = {};
  ZvUserAlarm stored{};
  for (uint32_t i = 0; m_store.get(i, stored); ++i) {
    ZV_VERIFY(stored.alert_type <= kzv_alert_timer);
    ++per_type[stored.alert_type];
  }
  const uint32_t type = info->alert_type;
  const uint32_t now = m_clock.now_s();
  Target target{};
  // An id with all bits set asks for a new alarm; another id must name a stored alarm with its
  // current counter.
  if (info->id.id == 0xFFFFFFFF && info->id.change_counter == 0xFFFFFFFF) {
    // With 8 classic alarms stored, a ninth makes 9 > 8 and is refused.
    if (per_type[type] + 1 > type_limit(type)) return kzv_alarm_type_limit;
    ZvUserAlarm record{};
    apply_info(record, *info);
    if (m_store.set_new(record, now) != kzv_ok) return kzv_alarm_store_failure;
    target = {false, m_store.count() - 1};
  } else {
    if (const ZvStatus status = resolve(&info->id, true, false, target); status != kzv_ok) {
      return status;
    }
    ZV_VERIFY(m_store.get(target.index, stored));
    // A change of type must fit the limit of the new type; an alarm that keeps its type is already
    // counted there.
    if (stored.alert_type != type && per_type[type] + 1 > type_limit(type)) {
      return kzv_alarm_type_limit;
    }
    ZvAlarmInfo given = *info;
    // apply_info would keep the old reference when given 0; an edited alarm is to count from now
    // instead.
    if (given.reference == 0) given.reference = now;
    apply_info(stored, given);
    if (m_store.set_alarm(target.index, stored, now) != kzv_ok) return kzv_alarm_store_failure;
  }
  m_store.save();
  // Find it again by id: the recompute that the change started may have moved indices.
  ZvAlarmId id = current_id(target);
  ZvUserAlarm alarm{};
  // find also refreshes target.index, which the lines below use. A one-shot time that has already
  // passed rings at once: 900 set at 1000 rings with trigger 900.
  if (m_store.find(id, false, target.index) == Lookup::Found && m_store.get(target.index, alarm) &&
      alarm.one_shot_time != 0 && alarm.one_shot_time < now) {
    ring_one(target.index, alarm.one_shot_time, false);
  }
  fill_info(target, *info);
  return kzv_ok;
}

// Reads an alarm by id, or by info->id when id is null. An outdated counter is accepted for a
// stored alarm, and the current id is written back, so this is how a client refreshes a stale id.
ZvStatus AlarmManager::alarm_get(ZvAlarmId* id, ZvAlarmInfo* info) {
  if (info == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  ZvAlarmId* which = id != nullptr ? id : &info->id;
  Target target{};
  if (const ZvStatus status = resolve(which, false, true, target); status != kzv_ok) {
    return status;
  }
  fill_info(target, *info);
  if (id != nullptr) *id = info->id;
  return kzv_ok;
}

// Succeeds even when no snooze runs; enabled and ringing are then 0 and the snooze timing is -1.
ZvStatus AlarmManager::detached_snooze_get(ZvAlarmInfo* info) {
  if (info == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  fill_info({true, detached_index}, *info);
  return kzv_ok;
}

ZvStatus AlarmManager::alarm_delete(ZvAlarmId* id) {
  if (id == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  Target target{};
  if (const ZvStatus status = resolve(id, true, true, target); status != kzv_ok) return status;
  remove(target);
  *id = {0, 0};
  return kzv_ok;
}

// Switching off a ringing alarm dismisses it first, so that it does not ring on while disabled. If
// that removes it, nothing is left to switch off and the call ends with kzv_alarm_dismissed.
ZvStatus AlarmManager::alarm_enable(ZvAlarmId* id, bool enable) {
  if (id == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  Target target{};
  if (const ZvStatus status = resolve(id, true, true, target); status != kzv_ok) return status;
  if (!enable && is_ringing(target) && dismiss(target) == kzv_alarm_dismissed) {
    *id = {0, 0};
    return kzv_alarm_dismissed;
  }
  // The detached snooze has no stored record to enable or disable; it can only be ended while it
  // rings.
  if (target.detached) return kzv_alarm_invalid;
  if (m_store.enable(target.index, enable, m_clock.now_s()) != kzv_ok) return kzv_alarm_invalid;
  m_store.save();
  *id = current_id(target);
  return kzv_ok;
}

ZvStatus AlarmManager::alarm_snooze(ZvAlarmId* id, bool automatic) {
  if (id == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  return snooze(id, automatic);
}

ZvStatus AlarmManager::alarm_dismiss(ZvAlarmId* id) {
  if (id == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  Target target{};
  if (const ZvStatus status = resolve(id, true, true, target); status != kzv_ok) return status;
  // An alarm that does not ring is refused, or the dismissal would remove a one-shot alarm before
  // its time.
  if (!is_ringing(target)) return kzv_alarm_invalid;
  const ZvStatus status = dismiss(target);
  *id = status == kzv_alarm_dismissed ? ZvAlarmId{0, 0} : current_id(target);
  return status;
}

ZvStatus AlarmManager::set_msg_and_token(ZvAlarmId* id, const char* message,
                                         uint16_t message_length, const char* token,
                                         uint16_t token_length) {
  if (id == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  Target target{};
  // The detached snooze is not accepted, as the texts are kept in the store by index.
  if (const ZvStatus status = resolve(id, true, false, target); status != kzv_ok) return status;
  if (m_store.set_msg_and_token(target.index, message, message_length, token, token_length) !=
      kzv_ok) {
    return kzv_alarm_store_failure;
  }
  m_store.save();
  *id = current_id(target);
  return kzv_ok;
}

ZvStatus AlarmManager::get_text(ZvAlarmId* id, bool token, uint16_t size, char* buffer,
                                uint16_t* out_length) {
  if (id == nullptr) return kzv_invalid_param;
  AlarmsLock guard(m_mutex);
  Target target{};
  // Reading accepts an outdated counter, so a client can still show the text of an alarm that
  // changed since it was announced.
  if (const ZvStatus status = resolve(id, false, false, target); status != kzv_ok) return status;
  return token ? m_store.get_token(target.index, size, buffer, out_length)
               : m_store.get_message(target.index, size, buffer, out_length);
}

// Takes the lock for clients; code that already holds it calls list directly.
ZvStatus AlarmManager::alarm_list(uint32_t type_filter, uint32_t maximum, ZvAlarmId* ids,
                                  uint32_t* out_count) {
  AlarmsLock guard(m_mutex);
  return list(type_filter, maximum, ids, out_count);
}

// Collects the matching alarms, sorts them by when they are due and returns as many ids as fit.
// The count given is that of the ids written, not of the matches.
ZvStatus AlarmManager::list(uint32_t type_filter, uint32_t maximum, ZvAlarmId* ids,
                            uint32_t* out_count) {
  if (ids == nullptr || out_count == nullptr) return kzv_invalid_param;
  *out_count = 0;
  if (maximum == 0) return kzv_ok;
  struct Entry {
    bool overdue;
    uint32_t time;
    uint32_t index;
    ZvAlarmId id;
  };
  std::array<Entry, kzv_user_alarms_max> entries{};
  uint32_t count = 0;
  const uint32_t now = m_clock.now_s();
  ZvUserAlarm alarm{};
  for (uint32_t i = 0; m_store.get(i, alarm); ++i) {
    if (!matches(type_filter, alarm.alert_type)) continue;
    const bool overdue = alarm.one_shot_time != 0 && alarm.one_shot_time <= now;
    uint32_t time = alarm.one_shot_time;
    if (time == 0) time = m_store.next_of(alarm, now, true);
    // An alarm without a next time sorts to the end.
    if (time == 0) time = UINT32_MAX;
    entries[count++] = {overdue, time, i, {alarm.id, alarm.change_counter}};
  }
  // Overdue one-shots come first, then the nearest time; the index settles ties, so the order is
  // stable between calls. At 1000, times of 900, 1200 and none list in that order.
  std::sort(entries.begin(), entries.begin() + count, [](const Entry& a, const Entry& b) {
    if (a.overdue != b.overdue) return a.overdue;
    if (a.time != b.time) return a.time < b.time;
    return a.index < b.index;
  });
  const uint32_t given = std::min(count, maximum);
  for (uint32_t i = 0; i < given; ++i) ids[i] = entries[i].id;
  *out_count = given;
  return kzv_ok;
}

// Returns a positive channel, -1 when the queue cannot be used or the channel not opened, or -2
// when the client slots are full. The queue must belong to what the calling process may use and
// hold a whole ZvAlarmEvent.
int32_t AlarmManager::register_client(int32_t queue) {
  if (!Zv_Vos_MsgQueueCanUse(queue, Zv_Vos_ProcessGetCurrentId()) ||
      Zv_Vos_MsgQueueGetMaxPayload(queue) < sizeof(ZvAlarmEvent)) {
    return -1;
  }
  AlarmsLock guard(m_mutex);
  uint32_t slot = 0;
  while (slot < max_clients && m_clients[slot] != 0) ++slot;
  if (slot == max_clients) return -2;
  // The channel keeps a pointer to this tag until its release, so the tag lives in the manager and
  // not on the stack.
  m_release_tags[slot] = {this, slot};
  const int32_t channel =
      Zv_Vos_MsgChannelOpen(queue, kzv_msg_alarm, &client_released, &m_release_tags[slot]);
  if (channel <= 0) return -1;
  // Filled only once the channel is open; after a failure the slot stays 0 and free.
  m_clients[slot] = channel;
  return channel;
}

// Runs when a client's channel is released and frees its slot, found through the tag. It takes the
// mutex itself.
void AlarmManager::client_released(void* user_data) {
  const auto* tag = static_cast<const ReleaseTag*>(user_data);
  AlarmsLock guard(tag->manager->m_mutex);
  tag->manager->m_clients[tag->slot] = 0;
}

ZvStatus AlarmManager::unregister_client(int32_t channel) {
  {
    // The lock covers the lookup and ends before the channel is closed, because the release
    // callback takes the same mutex.
    AlarmsLock guard(m_mutex);
    if (channel <= 0 || std::find(m_clients.begin(), m_clients.end(), channel) == m_clients.end()) {
      return kzv_invalid_param;
    }
  }
  // The channel's release clears the slot.
  return Zv_Vos_MsgChannelClose(channel);
}

}  // namespace zv::services::alarm
