/*
 * Holds the charger's state and power-good flag in one shared Charger and posts a message to
 * listener queues on each set. The free functions forward to that object. A set stores both values
 * and copies the listener list under the lock, then posts from the copy, so a listener woken by it
 * finds the new values already stored. Readers load the atomics without the lock, so a state and a
 * power-good flag read one after the other may come from different sets.
 */
#include "host/power/charger.h"

#include <algorithm>

#include "base/msg_types.h"
#include "base/vos/time.h"
#include "host/support/device_support.h"

namespace zv::host {

namespace {
constexpr uint32_t mask_subtype0 = 1;
constexpr uint32_t mask_subtype1 = 2;
constexpr uint32_t mask_all = 15;
}  // namespace

void Charger::notify(const Listener& listener) {
  // A full listener queue misses one wake-up; the state stays readable.
  if (listener.mask & mask_subtype1) {
    static_cast<void>(post(listener.queue, kzv_msg_battery_event, 1, Zv_Vos_TimeGetEpochMs()));
  }
  if (listener.mask & mask_subtype0) {
    static_cast<void>(post(listener.queue, kzv_msg_battery_event, 0, Zv_Vos_TimeGetEpochMs()));
  }
}

ZvStatus Charger::set_state(uint32_t state, uint32_t power_good) {
  std::vector<Listener> listeners;
  {
    zv::vos::LockGuard guard(m_lock);
    m_state.store(state);
    m_power_good.store(power_good);
    // Posting from a copy means a listener unregistered meanwhile can still receive this notice.
    listeners = m_listeners;
  }
  for (const Listener& listener : listeners) notify(listener);
  return kzv_ok;
}

int32_t Charger::register_listener(int32_t queue, uint32_t mask) {
  // A mask of 0 is accepted and gets no notices. Errors are negated to stay apart from ids, which
  // count up from 1.
  if (queue <= 0 || mask > mask_all) return zv_negated(kzv_invalid_handle);
  Listener listener{};
  {
    zv::vos::LockGuard guard(m_lock);
    const auto found = std::find_if(m_listeners.begin(), m_listeners.end(),
                                    [queue](const Listener& l) { return l.queue == queue; });
    if (found != m_listeners.end()) {
      // The new mask is ignored here: queue 5 registered with mask 1, then with 3, still gets
      // subtype 0 alone.
      listener = *found;
    } else {
      listener = Listener{queue, m_next_id++, mask};
      m_listeners.push_back(listener);
    }
  }
  notify(listener);
  return listener.id;
}

ZvStatus Charger::unregister_listener(int32_t listener_id) {
  if (listener_id <= 0) return kzv_invalid_param;
  zv::vos::LockGuard guard(m_lock);
  const auto found = std::find_if(m_listeners.begin(), m_listeners.end(),
                                  [listener_id](const Listener& l) { return l.id == listener_id; });
  if (found == m_listeners.end()) return kzv_index_out_of_range;
  // The id counter is not wound back, so a queue that registers again gets a new id.
  m_listeners.erase(found);
  return kzv_ok;
}

}  // namespace zv::host

using zv::host::Charger;

ZvStatus Zv_ServiceCharger_SetState(uint32_t state, uint32_t power_good) {
  return Charger::the().set_state(state, power_good);
}

ZvStatus Zv_ServiceCharger_GetState(uint32_t* out_state) {
  if (out_state == nullptr) return kzv_invalid_param;
  *out_state = Charger::the().state();
  return kzv_ok;
}

bool Zv_ServiceCharger_IsCharging() {
  const uint32_t state = Charger::the().state();
  return state == 2 || state == 3;
}

// Returns the value as it was set, not reduced to 0 or 1.
uint32_t Zv_ServiceCharger_IsConnected() { return Charger::the().power_good(); }

int32_t Zv_ServiceCharger_RegisterListener(int32_t queue, uint32_t mask) {
  return Charger::the().register_listener(queue, mask);
}

ZvStatus Zv_ServiceCharger_UnregisterListener(int32_t listener_id) {
  return Charger::the().unregister_listener(listener_id);
}
