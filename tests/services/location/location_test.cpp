/*
 * Drives the location service with hand-made GPS readings, a manual clock and a counting receiver.
 * Clients register a queue with a mode, a minimum interval and an optional buffer; location_update
 * then stores the reading, fills buffers and posts messages, while the query functions answer from
 * the stored fix. Modes 1 and 2 start the receiver and mode 3 only listens in. When the last
 * active client leaves, the receiver is stopped and the fix is forgotten.
 */
#include "services/location/location.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/msg_types.h"
#include "support/host/host_test_support.h"
#include "support/services/named_queue.h"

namespace {

using zv::test::NamedQueue;

class FakeGps final : public zv::services::GpsReceiver {
 public:
  void start() override { ++starts; }
  // Like the connected-GPS stub: stopping re-publishes the fix with state 0.
  void stop() override {
    // The call back into the service happens while its unregister call is still running, so the
    // service must cope with being entered again from stop().
    ++stops;
    if (location != nullptr) location->set_fix_state(0);
  }
  int starts = 0;
  int stops = 0;
  // Set by the fixture after construction, because the service needs the receiver first.
  zv::services::Location* location = nullptr;
};

// Minutes carry 14 fraction bits, so 30 << 14 is 30 minutes. Altitude is in sixteenths (-200 / 16
// = -12.5), and accuracy in 128ths: 5 * 128 + 64 = 704, which is 5.5.
ZvGpsFix reading(uint8_t degrees, int32_t minutes_q14, uint8_t fix_state = 1) {
  ZvGpsFix fix{};
  fix.timestamp = 1234;
  fix.fix_state = fix_state;
  fix.latitude_degrees = degrees;
  fix.latitude_minutes = minutes_q14;
  fix.longitude_hemisphere = 1;
  fix.longitude_degrees = 2;
  fix.longitude_minutes = 15 << 14;
  fix.altitude = -200;  // -12.5 m
  fix.accuracy = 5 * 128 + 64;
  fix.heading = 90 * 128;
  fix.speed = 10 * 128;
  return fix;
}

class LocationTest : public testing::Test {
 protected:
  void SetUp() override {
    // The static initialiser runs once per process, although SetUp runs for each test.
    static const bool initialised = [] {
      Zv_Vos_Init();
      return true;
    }();
    static_cast<void>(initialised);
    m_gps.location = &m_location;
    m_location.init();
  }

  zv::test::ManualClock m_clock{1'700'000'000'000ull};
  FakeGps m_gps;
  zv::services::Location m_location{m_clock, m_gps};
};

TEST_F(LocationTest, MinimumIntervalLimitsPositionMessages) {
  NamedQueue limited("loclim");
  NamedQueue every("locall");
  ZvLocationPosition buffer{};
  // Limited to one message per 5 seconds and given a buffer; the next client has no limit and no
  // buffer.
  ASSERT_EQ(m_location.register_position(2, 5, 0, limited.handle(), &buffer), 1u);
  ASSERT_EQ(m_location.register_position(2, 0, 0, every.handle(), nullptr), 1u);
  std::vector<int> heard_at;
  for (int second = 1; second <= 12; ++second) {
    m_clock.advance(1000);
    m_location.location_update(reading(static_cast<uint8_t>(second), 0));
    m_location.location_update(reading(static_cast<uint8_t>(second), 0));  // same second
    const auto messages = limited.drain();
    ASSERT_LE(messages.size(), 1u);
    if (!messages.empty()) {
      heard_at.push_back(second);
      EXPECT_EQ(messages[0].type, kzv_msg_location);
      EXPECT_EQ(messages[0].subtype, kzv_location_position);
      EXPECT_EQ(messages[0].value, 1'700'000'000u + second);
      // The payload is the address of the client's own buffer, not a copy of the position. The
      // buffer must therefore outlive the registration.
      void* reference = nullptr;
      ASSERT_EQ(messages[0].payload_length, sizeof reference);
      std::memcpy(&reference, messages[0].payload, sizeof reference);
      EXPECT_EQ(reference, &buffer);
      EXPECT_EQ(buffer.latitude_degrees, second);
    }
  }
  // The interval counts from the registration, so nothing arrives at second 1; the messages come
  // at seconds 5 and 10.
  EXPECT_EQ(heard_at, (std::vector<int>{5, 10}));
  const auto all = every.drain();
  EXPECT_EQ(all.size(), 20u);  // the queue holds 20; 24 readings were sent
  EXPECT_EQ(all[0].payload_length, 0);
}

TEST_F(LocationTest, ReadingWithoutFixIsStoredButSendsNoPosition) {
  NamedQueue queue("locnofix");
  ASSERT_EQ(m_location.register_position(2, 0, 0, queue.handle(), nullptr), 1u);
  m_location.location_update(reading(10, 0, 0));
  EXPECT_TRUE(queue.drain().empty());
  uint8_t state = 9;
  // The reading is stored with state 0, so this query succeeds, while accuracy answers 0 and
  // leaves its output untouched.
  EXPECT_TRUE(m_location.fix_state(&state));
  EXPECT_EQ(state, 0);
  double value = 7;
  EXPECT_EQ(m_location.accuracy(&value), 0);
  EXPECT_EQ(value, 7);
}

TEST_F(LocationTest, RegistrationBufferHoldsTheLastPositionOnceOneArrived) {
  NamedQueue queue("locbuf");
  ZvLocationPosition before;
  // The filler shows that registering writes zeros into the buffer when there is no position yet.
  std::memset(&before, 0xAB, sizeof before);
  ASSERT_EQ(m_location.register_position(3, 0, 0, queue.handle(), &before), 1u);
  EXPECT_EQ(before.latitude_degrees, 0);
  EXPECT_EQ(before.latitude_minutes, 0);
  m_location.location_update(reading(48, 30 << 14));
  EXPECT_TRUE(queue.drain().empty()) << "passive subscribers get no positions";
  ZvLocationPosition after{};
  // A later registration gets the last position at once, without waiting for another reading.
  ASSERT_EQ(m_location.register_position(3, 0, 0, queue.handle(), &after), 1u);
  EXPECT_EQ(after.latitude_degrees, 48);
  EXPECT_EQ(after.latitude_minutes, 30 << 14);
  EXPECT_EQ(after.longitude_hemisphere, 1);
  EXPECT_EQ(m_gps.starts, 0);
}

TEST_F(LocationTest, SixthRegistrationFindsNoSlot) {
  NamedQueue queue("locsix");
  // One queue may hold several registrations, and each takes its own slot.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m_location.register_position(3, 0, 0, queue.handle(), nullptr), 1u);
  EXPECT_EQ(m_location.register_position(3, 0, 0, queue.handle(), nullptr), 0u);
  EXPECT_TRUE(m_location.unregister(queue.handle(), kzv_location_position));
  EXPECT_EQ(m_location.register_position(3, 0, 0, queue.handle(), nullptr), 1u);
}

TEST_F(LocationTest, LastActiveSubscriberLeavingStopsTheGpsAndForgetsTheFix) {
  NamedQueue first("locfirst");
  NamedQueue second("locsecond");
  ASSERT_EQ(m_location.register_position(1, 0, 0, first.handle(), nullptr), 1u);
  ASSERT_EQ(m_location.register_position(2, 0, 0, second.handle(), nullptr), 1u);
  // Each active registration calls start, even if the receiver is already running.
  EXPECT_EQ(m_gps.starts, 2);
  EXPECT_TRUE(m_location.gps_in_use());
  m_location.location_update(reading(48, 30 << 14));
  uint32_t timestamp = 0;
  double latitude = 0;
  double longitude = 0;
  ASSERT_TRUE(m_location.lat_lon(&timestamp, &latitude, &longitude));
  EXPECT_EQ(timestamp, 1234u);
  // 48 degrees and 30 minutes is 48 + 30 / 60 = 48.5. The longitude is 2.25 and negative because
  // its hemisphere flag is 1.
  EXPECT_DOUBLE_EQ(latitude, 48.5);
  EXPECT_DOUBLE_EQ(longitude, -2.25);
  double altitude = 0;
  EXPECT_EQ(m_location.altitude(&altitude), 1);
  EXPECT_DOUBLE_EQ(altitude, -12.5);
  double accuracy = 0;
  EXPECT_EQ(m_location.accuracy(&accuracy), 1);
  EXPECT_DOUBLE_EQ(accuracy, 5.5);
  double speed = 0;
  EXPECT_EQ(m_location.speed(&speed), 1);
  EXPECT_NEAR(speed, 10 * 128611.0 / 250000.0, 1e-9);

  // The queue is registered for positions only, so another topic is refused and the registration
  // stays.
  EXPECT_FALSE(m_location.unregister(first.handle(), kzv_location_fix_state));
  EXPECT_TRUE(m_location.unregister(first.handle(), kzv_location_position));
  EXPECT_EQ(m_gps.stops, 0);
  // Null outputs are skipped, and the fix is still there because one active client remains.
  EXPECT_TRUE(m_location.lat_lon(nullptr, &latitude, nullptr));
  EXPECT_TRUE(m_location.unregister(second.handle(), kzv_location_position));
  EXPECT_EQ(m_gps.stops, 1);
  EXPECT_FALSE(m_location.gps_in_use());
  EXPECT_FALSE(m_location.lat_lon(nullptr, &latitude, nullptr));
  uint8_t state = 9;
  EXPECT_FALSE(m_location.fix_state(&state));
  // A failed query leaves the caller's value alone.
  EXPECT_EQ(state, 9);
  // The fix was re-published with state 0 before it was forgotten.
  m_location.location_update(reading(1, 0, 0));
  EXPECT_TRUE(m_location.fix_state(&state));
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(m_location.unregister(second.handle(), kzv_location_position));
}

TEST_F(LocationTest, QueriesAnswerNothingBeforeTheFirstFix) {
  double value = 3;
  uint32_t out = 8;
  EXPECT_FALSE(m_location.lat_lon(nullptr, &value, &value));
  EXPECT_EQ(m_location.heading(&value), 0);
  EXPECT_EQ(m_location.speed(&value), 0);
  EXPECT_EQ(value, 3);
  // Unlike the fix queries, these two succeed before any reading and give 0.
  EXPECT_EQ(m_location.distance(&out), 1u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(m_location.live_counter(&out), 1u);
  EXPECT_EQ(out, 0u);
}

}  // namespace
