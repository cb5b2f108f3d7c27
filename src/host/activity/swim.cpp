/*
 * Turns a pool length and lap events into swim reports. Lengths are kept as Q7 metres, so distance
 * and speed need integer arithmetic only. Starting sets the listener and resets the lap state,
 * each lap then advances it, and stopping clears the listener, after which laps are ignored.
 */
#include "host/activity/swim.h"

#include <algorithm>

#include "base/msg_types.h"

namespace zv::host {

namespace {
constexpr uint16_t lap_end_subtype = 2;
}  // namespace

// The factor 116992 is 0.914 × 128 × 1000, so 25 yards are stored as 2924 and 25 metres as 3200.
ZvStatus Swim::set_pool_length(uint16_t length, uint8_t metric) {
  if (length > UINT8_MAX) return kzv_invalid_param;
  m_metric.store(metric);
  // Yards are taken as 0.914 m.
  m_pool_q7.store(metric ? length * 128u : static_cast<uint32_t>(length * 116992ull / 1000));
  return kzv_ok;
}

void Swim::pool_length(uint8_t& length, uint8_t& metric) const {
  // Adding 64 rounds to the nearest metre: 2924 gives 23, and 23 × 1000 / 914 gives 25 yards.
  const uint32_t metres = (m_pool_q7.load() + 64) / 128;
  metric = m_metric.load();
  length = static_cast<uint8_t>(metric ? metres : metres * 1000 / 914);
}

ZvStatus Swim::lap(uint16_t subtype) {
  SwimLapReport report{};
  int32_t listener = 0;
  {
    zv::vos::LockGuard guard(m_lock);
    listener = m_listener;
    if (listener <= 0) return kzv_ok;
    const uint32_t now_s = static_cast<uint32_t>(m_clock.now_ms() / 1000);
    ++m_laps;
    // This is the total since the start: four laps at 3200 make 12800, which is 100 m.
    const uint32_t distance = m_laps * m_pool_q7.load();
    // A clock set back since the last lap gives no time rather than a wrapped one, and a
    // lap longer than the 16-bit field reports its top value rather than the remainder.
    const uint32_t duration = now_s > m_last_lap_s ? now_s - m_last_lap_s : 0;
    report.speed = duration == 0 ? 0 : distance / duration;
    report.distance = distance;
    report.previous_time = m_last_lap_s;
    report.duration = static_cast<uint16_t>(std::min<uint32_t>(duration, UINT16_MAX));
    report.laps = m_laps;
    report.stroke = 32;
    report.one = 1;
    // Stored even when the clock went back, so the next lap is timed from the new clock.
    m_last_lap_s = now_s;
  }
  return post(listener, kzv_msg_swim, subtype, 0, &report, sizeof report);
}

void Swim::start(int32_t queue) {
  zv::vos::LockGuard guard(m_lock);
  m_listener = queue;
  m_laps = 0;
  // The first lap is timed from here.
  m_last_lap_s = static_cast<uint32_t>(m_clock.now_ms() / 1000);
}

void Swim::stop() {
  zv::vos::LockGuard guard(m_lock);
  m_listener = 0;
}

}  // namespace zv::host

using zv::host::Swim;

ZvStatus Zv_ServiceSwim_SetPoolLength(uint16_t length, uint8_t metric) {
  return Swim::the().set_pool_length(length, metric);
}

ZvStatus Zv_ServiceSwim_GetPoolLength(uint8_t* out_length, uint8_t* out_metric) {
  if (out_length == nullptr || out_metric == nullptr) return kzv_ok;
  Swim::the().pool_length(*out_length, *out_metric);
  return kzv_ok;
}

ZvStatus Zv_ServiceSwim_Lap(uint16_t subtype) { return Swim::the().lap(subtype); }

ZvStatus Zv_ServiceSwim_Start(int32_t queue) {
  Swim::the().start(queue);
  return kzv_ok;
}

ZvStatus Zv_ServiceSwim_Stop() {
  Swim::the().stop();
  return kzv_ok;
}

// Ending goes through lap(), so it adds one to the count and must come before stopping, which
// removes the listener.
ZvStatus Zv_ServiceSwim_End() { return Swim::the().lap(zv::host::lap_end_subtype); }
