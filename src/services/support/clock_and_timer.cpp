/*
 * Forwards the clock and timer interfaces to the virtual OS; create() comes first, as it fills in
 * the timer id that start() and stop() pass on.
 */
#include "services/support/clock_and_timer.h"

#include "base/vos/time.h"

namespace zv::services {

uint32_t VosMsClock::now_ms() { return Zv_Vos_TimeGetMs(); }

ZvStatus VosTimer::create(int32_t owner_queue, uint16_t subtype) {
  return Zv_Vos_TimerCreate(&m_id, owner_queue, subtype);
}

ZvStatus VosTimer::start(uint32_t milliseconds) {
  return Zv_Vos_TimerEnableRelNow(m_id, milliseconds);
}

ZvStatus VosTimer::stop() { return Zv_Vos_TimerDisable(m_id); }

}  // namespace zv::services
