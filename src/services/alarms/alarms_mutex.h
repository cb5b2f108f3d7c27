#pragma once
// "Alarms Mutex": the one recursive lock of the alarm store, the alarm manager and the
// countdown timers. Client events are queued under it and sent by the outermost unlock after
// the lock is released, in the order they were queued, so no send happens under the lock.

#include <array>
#include <cstdint>

#include "base/vos/lock.h"
#include "services/alarms/alarm_records.h"

namespace zv::services::alarm {

inline constexpr uint32_t max_clients = 4;

struct PendingEvent {
  uint16_t subtype;
  uint32_t value;
  ZvAlarmEvent event;  // the channel field is filled per client
  std::array<int32_t, max_clients> channels;
};

class CAPABILITY("mutex") AlarmsMutex {
 public:
  AlarmsMutex() = default;
  AlarmsMutex(const AlarmsMutex&) = delete;
  AlarmsMutex& operator=(const AlarmsMutex&) = delete;

  void lock() ACQUIRE();
  // The outermost unlock sends the queued events once the lock is free.
  void unlock() RELEASE();

  // Queues an event for the channels given; false (and nothing queued) when the queue is full.
  bool queue_event(const PendingEvent& event) REQUIRES(this);

 private:
  static constexpr uint32_t max_pending = 96;
  static void send(const PendingEvent& event);

  vos::Lock m_lock;
  uint32_t m_depth GUARDED_BY(m_lock) = 0;
  std::array<PendingEvent, max_pending> m_pending GUARDED_BY(m_lock){};
  uint32_t m_pending_count GUARDED_BY(m_lock) = 0;
};

class [[nodiscard]] SCOPED_CAPABILITY AlarmsLock {
 public:
  explicit AlarmsLock(AlarmsMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~AlarmsLock() RELEASE() { m_mutex.unlock(); }
  AlarmsLock(const AlarmsLock&) = delete;
  AlarmsLock& operator=(const AlarmsLock&) = delete;

 private:
  AlarmsMutex& m_mutex;
};

}  // namespace zv::services::alarm
