#include "services/alarms/alarms_mutex.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"

namespace zv::services::alarm {

void AlarmsMutex::lock() {
  m_lock.lock();
  ++m_depth;
}

void AlarmsMutex::unlock() {
  if (m_depth > 1) {
    --m_depth;
    m_lock.unlock();
    return;
  }
  // Taken out in batches: a send never runs under the lock, and events queued by another
  // thread meanwhile are sent by that thread's own unlock.
  const uint32_t count = m_pending_count;
  std::array<PendingEvent, max_pending> out;
  for (uint32_t i = 0; i < count; ++i) out[i] = m_pending[i];
  m_pending_count = 0;
  m_depth = 0;
  m_lock.unlock();
  for (uint32_t i = 0; i < count; ++i) send(out[i]);
}

// The caller holds this mutex, hence m_lock; the analysis sees them as two capabilities.
bool AlarmsMutex::queue_event(const PendingEvent& event) NO_THREAD_SAFETY_ANALYSIS {
  if (m_pending_count >= max_pending) return false;
  m_pending[m_pending_count++] = event;
  return true;
}

void AlarmsMutex::send(const PendingEvent& pending) {
  for (int32_t channel : pending.channels) {
    if (channel <= 0) continue;
    ZvAlarmEvent event = pending.event;
    event.channel = static_cast<uint32_t>(channel);
    if (Zv_Vos_MsgChannelSend(channel, kzv_msg_alarm, pending.subtype, pending.value, &event,
                              sizeof event) != kzv_ok) {
      ASSERT_Log(17, 0, __FILE__, __LINE__, "AlarmsNotifyInternal", "status == kzv_ok");
    }
  }
}

}  // namespace zv::services::alarm
