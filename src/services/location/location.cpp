/*
 * Takes GPS readings in, keeps the latest one, and turns it into messages for subscriber queues
 * and answers for callers that ask. A full reading enters through location_update, which first
 * runs fix_update; set_fix_state sends a changed copy of the stored fix down the same path. Both
 * updates store data under one lock, pick the receivers under the other and collect them in a
 * local Sends array, which send_all delivers once the locks are released. init must run before the
 * first registration, because it fills the tags through which subscriber_released finds its slot.
 */
#include "services/location/location.h"

#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/fixed_point.h"
#include "base/vos/msg_queue.h"
#include "host/sensors/connected_gps.h"

namespace zv::services {

namespace {

constexpr uint32_t location_module = 23;
constexpr uint16_t status_gps_in_use = 1;

ZvLocationPosition position_of(const ZvGpsFix& fix) {
  // Zeroed first so that the unused bytes are defined: the whole struct is later copied into
  // subscriber buffers.
  ZvLocationPosition position{};
  position.latitude_hemisphere = fix.latitude_hemisphere;
  position.latitude_degrees = fix.latitude_degrees;
  position.latitude_minutes = fix.latitude_minutes;
  position.longitude_hemisphere = fix.longitude_hemisphere;
  position.longitude_degrees = fix.longitude_degrees;
  position.longitude_minutes = fix.longitude_minutes;
  return position;
}

// Signed decimal degrees, south and west negative. 48 degrees and 499712 in Q14 (30.5 minutes)
// split into 30 and 5000, so the value is 48 + 30.5 / 60 = 48.5083.
double degrees_of(uint8_t hemisphere, uint8_t degrees, int32_t minutes_q14) {
  uint32_t whole = 0;
  uint32_t ten_thousandths = 0;
  Zv_Math_Q14ToDecimal4(static_cast<uint32_t>(minutes_q14), &whole, &ten_thousandths);
  const double value = degrees + (whole + ten_thousandths / 10000.0) / 60.0;
  return hemisphere == 1 ? -value : value;
}

// Q7 to two decimals. The fields are signed; the rounding helper takes magnitudes.
double q7_value(int32_t q7) {
  // Negating in unsigned arithmetic keeps the most negative int32_t from overflowing. The sign
  // goes back on at the end: -192 becomes 192, then 1 and 50, then -1.5.
  const uint32_t magnitude = q7 < 0 ? 0u - static_cast<uint32_t>(q7) : static_cast<uint32_t>(q7);
  uint32_t whole = 0;
  uint32_t hundredths = 0;
  Zv_Math_Q7ToDecimal2(magnitude, &whole, &hundredths);
  const double value = whole + hundredths / 100.0;
  return q7 < 0 ? -value : value;
}

// Q4 to one decimal; altitudes below sea level are negative.
double q4_value(int32_t q4) {
  // The same split as for Q7: -40 gives magnitude 40, then 2 and 5, then -2.5.
  const uint32_t magnitude = q4 < 0 ? 0u - static_cast<uint32_t>(q4) : static_cast<uint32_t>(q4);
  uint32_t whole = 0;
  uint32_t tenths = 0;
  Zv_Math_Q4ToDecimal1(magnitude, &whole, &tenths);
  const double value = whole + tenths / 10.0;
  return q4 < 0 ? -value : value;
}

}  // namespace

// The status is dropped because the GpsReceiver interface returns nothing, so callers cannot tell
// whether the receiver started.
void HostGps::start() { static_cast<void>(Zv_ServiceConnGps_Start()); }
void HostGps::stop() { static_cast<void>(Zv_ServiceConnGps_Stop()); }

void Location::init() {
  // Channels keep the address of a tag as their release argument, so the tags, and with them this
  // object, must stay where they are while a channel is open.
  for (uint32_t slot = 0; slot < subscriber_count; ++slot) m_tags[slot] = {this, slot};
  zv::vos::LockGuard guard(m_service);
  m_status = 0;
  m_fix_received = false;
  m_location_received = false;
}

void Location::send_all(const Sends& sends, uint32_t now) {
  for (const Send& send : sends) {
    // Sends is indexed by slot and starts zeroed, so slots that were not chosen still have channel
    // 0.
    if (send.channel <= 0) continue;
    // The payload is the reference of the subscriber's own buffer, just filled.
    const ZvStatus status =
        send.buffer != nullptr
            ? Zv_Vos_MsgChannelSend(send.channel, kzv_msg_location,
                                    static_cast<uint16_t>(send.kind), now, &send.buffer,
                                    sizeof send.buffer)
            : Zv_Vos_MsgChannelSend(send.channel, kzv_msg_location,
                                    static_cast<uint16_t>(send.kind), now, nullptr, 0);
    // Only a lost fix-state message is logged; a position that cannot be sent is dropped without a
    // word.
    if (status != kzv_ok && send.kind == kzv_location_fix_state) {
      ASSERT_Log(location_module, 0, "zv_service_location", __LINE__, "GpsSystemFixUpdate",
                 "status == kzv_ok");
    }
  }
}

void Location::fix_update(const ZvGpsFix& fix) {
  const uint32_t now = now_seconds();
  uint8_t previous = 0;
  {
    zv::vos::LockGuard guard(m_data);
    // The old state is read under the same lock that replaces the fix, so the comparison below is
    // against exactly the record being overwritten.
    previous = m_fix.fix_state;
    m_fix = fix;
  }
  Sends sends{};
  {
    zv::vos::LockGuard guard(m_service);
    // Set before the early return, so that queries start answering even when the state has not
    // changed. The stored state begins at 0, so a first reading with state 0 notifies nobody.
    m_fix_received = true;
    if (fix.fix_state == previous) return;
    for (uint32_t slot = 0; slot < subscriber_count; ++slot) {
      ZvLocationSubscriber& s = m_subscribers[slot];
      if (s.channel <= 0 || s.kind != kzv_location_fix_state) continue;
      if (s.buffer != nullptr) *static_cast<uint8_t*>(s.buffer) = fix.fix_state;
      sends[slot] = {s.channel, s.kind, s.buffer};
    }
  }
  send_all(sends, now);
}

void Location::location_update(const ZvGpsFix& fix) {
  // Runs first so that the fix is stored and state changes are announced before any position goes
  // out. It takes both locks itself, so none may be held here.
  fix_update(fix);
  const uint32_t now = now_seconds();
  const ZvLocationPosition position = position_of(fix);
  int32_t progress = 0;
  {
    zv::vos::LockGuard guard(m_data);
    // One knot taken as 66/128 m/s; 64 bits so that no speed overflows the product.
    m_record.speed = static_cast<int32_t>((static_cast<int64_t>(fix.speed) * 66) >> 7);
    m_record.heading = fix.heading;
    m_record.accuracy = fix.accuracy;
    m_record.position = position;
    // The milliseconds count from the start of the minute and so carry the seconds: 12:34 with
    // 56789 ms gives 43200 + 2040 + 56 = 45296, leaving 789 for the next field.
    m_record.time_of_day = fix.hour * 3600u + fix.minute * 60u + fix.milliseconds / 1000u;
    m_record.milliseconds = static_cast<uint16_t>(fix.milliseconds % 1000u);
    progress = m_live_data[2];
  }
  Sends sends{};
  {
    zv::vos::LockGuard guard(m_service);
    m_location_received = true;
    // The record above is refreshed even without a fix, but no position is sent.
    if (fix.fix_state == 0) return;
    for (uint32_t slot = 0; slot < subscriber_count; ++slot) {
      ZvLocationSubscriber& s = m_subscribers[slot];
      if (s.channel <= 0 || s.mode > 2 || s.kind != kzv_location_position) continue;
      s.current_value = progress;
      // Seconds since the last position sent, or since registration. With an interval of 5 and a
      // last time of 100, 104 is held back and 105 passes. The unsigned difference stays right
      // when the clock value wraps.
      if (s.minimum_interval != 0 && now - s.last_time < s.minimum_interval) continue;
      const int32_t moved = s.current_value - s.last_value;
      // Holds back only small forward steps: with a minimum change of 50, a step of 20 waits,
      // while 0 or a negative step passes.
      if (s.minimum_change > 0 && moved > 0 && moved < s.minimum_change) continue;
      if (s.buffer != nullptr) std::memcpy(s.buffer, &position, sizeof position);
      sends[slot] = {s.channel, s.kind, s.buffer};
      // The reference value and time move only when a message is queued, so small steps that were
      // held back add up.
      s.last_value = s.current_value;
      s.last_time = now;
    }
  }
  send_all(sends, now);
}

void Location::set_fix_state(uint8_t state) {
  ZvGpsFix fix{};
  {
    zv::vos::LockGuard guard(m_data);
    fix = m_fix;
  }
  // Only the state is replaced, so the last position stays stored. Going through fix_update also
  // tells the fix-state subscribers.
  fix.fix_state = state;
  fix_update(fix);
}

uint32_t Location::register_position(uint8_t mode, uint32_t minimum_interval,
                                     int32_t minimum_change, int32_t queue,
                                     ZvLocationPosition* buffer) {
  ZvLocationPosition stored{};
  {
    zv::vos::LockGuard guard(m_data);
    // Copied before the service lock is taken, because the two locks are not nested.
    stored = m_record.position;
  }
  bool start = false;
  {
    zv::vos::LockGuard guard(m_service);
    uint32_t slot = 0;
    while (slot < subscriber_count && m_subscribers[slot].channel != 0) ++slot;
    if (slot == subscriber_count) {
      Zv_DebugLog_RawPrint("No available location queue.\r\n");
      return 0;
    }
    // Opened before the slot is written, so a refused channel leaves the slot free. The tag lets
    // the release callback find this slot again.
    const int32_t channel =
        Zv_Vos_MsgChannelOpen(queue, kzv_msg_location, subscriber_released, &m_tags[slot]);
    if (channel <= 0) return 0;
    // The subscriber's buffer starts with the last known position, or zeros when no location has
    // arrived since the service last forgot it.
    if (buffer != nullptr) *buffer = m_location_received ? stored : ZvLocationPosition{};
    m_subscribers[slot] = ZvLocationSubscriber{.channel = channel,
                                               .kind = kzv_location_position,
                                               .mode = mode,
                                               .current_value = 0,
                                               .last_value = 0,
                                               .last_time = now_seconds(),
                                               .minimum_change = minimum_change,
                                               .minimum_interval = minimum_interval,
                                               .second_value = 0,
                                               .buffer = buffer};
    if (mode == 1 || mode == 2) {
      ++m_active_users;
      m_status |= status_gps_in_use;
      start = true;
    }
  }
  // Called for each registration in mode 1 or 2, also when others already use the receiver, and
  // outside the lock because the receiver may publish a fix.
  if (start) m_gps.start();
  return 1;
}

// Finds the first slot whose channel belongs to the queue and has this kind, so one call closes at
// most one subscription. The slot itself is cleared by subscriber_released.
bool Location::unregister(int32_t queue, uint32_t kind) {
  int32_t channel = 0;
  {
    zv::vos::LockGuard guard(m_service);
    for (const ZvLocationSubscriber& s : m_subscribers) {
      if (s.channel > 0 && s.kind == kind &&
          Zv_Vos_MsgChannelGetQueue(s.channel, kzv_msg_location) == queue) {
        channel = s.channel;
        break;
      }
    }
  }
  if (channel == 0) {
    Zv_DebugLog_RawPrint("Attempt to unregister queue not registered.");
    return false;
  }
  // Closed without the lock, since the release callback registered for the channel takes m_service
  // itself.
  return Zv_Vos_MsgChannelClose(channel) == kzv_ok;
}

void Location::subscriber_released(void* user_data) {
  const ReleaseTag& tag = *static_cast<const ReleaseTag*>(user_data);
  Location& self = *tag.location;
  bool last_user = false;
  {
    zv::vos::LockGuard guard(self.m_service);
    // The mode must be read before the slot is cleared, as it decides whether a receiver user is
    // leaving.
    const uint32_t mode = self.m_subscribers[tag.slot].mode;
    self.m_subscribers[tag.slot] = {};
    if ((mode == 1 || mode == 2) && self.m_active_users > 0) {
      // With two users, the first release takes the count to 1 and changes nothing more; the
      // second reaches 0 and stops the receiver.
      last_user = --self.m_active_users == 0;
    }
  }
  if (!last_user) return;
  // Stopping re-publishes the fix with state 0; the fix is forgotten after that, so that
  // queries answer false until the next reading.
  self.m_gps.stop();
  zv::vos::LockGuard guard(self.m_service);
  // A new subscriber may have registered while the lock was free for the stop; its status bit and
  // received flags must then survive.
  if (self.m_active_users != 0) return;
  self.m_status &= static_cast<uint16_t>(~status_gps_in_use);
  self.m_fix_received = false;
  self.m_location_received = false;
}

// The result tells whether a reading has arrived, not whether there is a fix: true can come with
// state 0.
bool Location::fix_state(uint8_t* out_state) {
  bool received = false;
  {
    zv::vos::LockGuard guard(m_service);
    received = m_fix_received;
  }
  if (received && out_state != nullptr) {
    zv::vos::LockGuard guard(m_data);
    *out_state = m_fix.fix_state;
  }
  return received;
}

bool Location::lat_lon(uint32_t* out_timestamp, double* out_latitude, double* out_longitude) {
  bool received = false;
  {
    zv::vos::LockGuard guard(m_service);
    received = m_fix_received;
  }
  // Unlike usable_fix, this does not look at the fix state, so the last stored position is still
  // given while the state is 0.
  if (!received) return false;
  ZvGpsFix fix{};
  {
    zv::vos::LockGuard guard(m_data);
    // One copy under the lock keeps timestamp, latitude and longitude from the same reading.
    fix = m_fix;
  }
  if (out_timestamp != nullptr) *out_timestamp = fix.timestamp;
  if (out_latitude != nullptr) {
    *out_latitude = degrees_of(fix.latitude_hemisphere, fix.latitude_degrees, fix.latitude_minutes);
  }
  if (out_longitude != nullptr) {
    *out_longitude =
        degrees_of(fix.longitude_hemisphere, fix.longitude_degrees, fix.longitude_minutes);
  }
  return true;
}

bool Location::usable_fix(ZvGpsFix& out) {
  {
    zv::vos::LockGuard guard(m_service);
    if (!m_fix_received) return false;
  }
  zv::vos::LockGuard guard(m_data);
  // out is overwritten even when the result is false, so callers pass a local copy and check the
  // result first.
  out = m_fix;
  return out.fix_state != 0;
}

uint8_t Location::accuracy(double* out) {
  ZvGpsFix fix{};
  if (!usable_fix(fix)) return 0;
  if (out != nullptr) *out = q7_value(fix.accuracy);
  return fix.fix_state;
}

uint8_t Location::heading(double* out) {
  ZvGpsFix fix{};
  if (!usable_fix(fix)) return 0;
  if (out != nullptr) *out = q7_value(fix.heading);
  return fix.fix_state;
}

uint8_t Location::altitude(double* out) {
  ZvGpsFix fix{};
  if (!usable_fix(fix)) return 0;
  if (out != nullptr) *out = q4_value(fix.altitude);
  return fix.fix_state;
}

uint8_t Location::speed(double* out) {
  ZvGpsFix fix{};
  if (!usable_fix(fix)) return 0;
  // 128611 / 250000 is 0.514444 m/s per knot, so 10 knots gives 5.14444. This is finer than the
  // 66/128 used for the stored record.
  if (out != nullptr) *out = q7_value(fix.speed) * 128611.0 / 250000.0;
  return fix.fix_state;
}

// Reads the same entry that position subscribers are measured against. It needs no fix and returns
// 1 in every case.
uint32_t Location::distance(uint32_t* out) {
  zv::vos::LockGuard guard(m_data);
  if (out != nullptr) *out = static_cast<uint32_t>(m_live_data[2]);
  return 1;
}

uint32_t Location::live_counter(uint32_t* out) {
  zv::vos::LockGuard guard(m_data);
  // Drops 14 fraction bits: 49152 gives 3.
  if (out != nullptr) *out = static_cast<uint32_t>(m_live_data[13] >> 14);
  return 1;
}

bool Location::gps_in_use() {
  zv::vos::LockGuard guard(m_service);
  // The bit is set on registration and cleared only after the receiver has been stopped, so it can
  // still read true for a moment after the last user leaves.
  return (m_status & status_gps_in_use) != 0;
}

}  // namespace zv::services
