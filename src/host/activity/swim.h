#pragma once
// Swim pool length and lap reports. The pool length is kept in metres as Q7 (25 m initially),
// read back rounded in the unit of the metric flag. While a swim listener is registered each
// lap is counted and reported to it (type 72, 21-byte payload).
//
// Locking: the lap state is guarded by m_lock; the message is sent after it is released.

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

// Length in metres (metric flag set) or yards. Statuses: 0; 1 for a length above 255, which
// the 8-bit reading could not give back (nothing changes).
ZvStatus Zv_ServiceSwim_SetPoolLength(uint16_t length, uint8_t metric);
// Nothing is written when either pointer is null. Statuses: 0.
ZvStatus Zv_ServiceSwim_GetPoolLength(uint8_t* out_length, uint8_t* out_metric);
// Counts and reports a lap with the subtype while a listener is registered; otherwise 0.
ZvStatus Zv_ServiceSwim_Lap(uint16_t subtype);
ZvStatus Zv_ServiceSwim_Start(int32_t queue);
ZvStatus Zv_ServiceSwim_Stop();
ZvStatus Zv_ServiceSwim_End();

namespace zv::host {

#pragma pack(push, 1)
struct SwimLapReport {
  uint32_t speed;          // Q7 metres per second
  uint32_t distance;       // Q7 metres
  uint32_t previous_time;  // seconds
  uint16_t duration;       // seconds
  uint16_t laps;
  uint8_t stroke;          // 32
  uint32_t one;            // 1
};
#pragma pack(pop)
static_assert(sizeof(SwimLapReport) == 21);

class Swim {
 public:
  static Swim& the();
  explicit Swim(Clock& clock) : m_clock(clock) {}

  ZvStatus set_pool_length(uint16_t length, uint8_t metric);
  uint32_t pool_length_q7() const { return m_pool_q7.load(); }
  void pool_length(uint8_t& length, uint8_t& metric) const;
  ZvStatus lap(uint16_t subtype);
  void start(int32_t queue);
  void stop();

 private:
  Clock& m_clock;
  std::atomic<uint8_t> m_metric{1};
  std::atomic<uint32_t> m_pool_q7{3200};
  zv::vos::Lock m_lock;
  int32_t m_listener GUARDED_BY(m_lock) = 0;
  uint16_t m_laps GUARDED_BY(m_lock) = 0;
  uint32_t m_last_lap_s GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::host
