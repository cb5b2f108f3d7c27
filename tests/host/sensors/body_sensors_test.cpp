#include <gtest/gtest.h>

#include "support/host/host_test_support.h"
#include "base/msg_types.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/connected_gps.h"
#include "host/sensors/heart_rate.h"

namespace {

using zv::test::TestQueue;

// The rate sits in the low byte, the quality at bit 8 and again at bit 19, and bit 16 is set in
// every case. For 49 that is 49 + 256 + 65536 + 524288 = 590129. The cases 49 and 50 stand on
// either side of the step from quality 1 to 2.
TEST(HeartRate, SampleWordCarriesRateQualityTwiceAndBit16) {
  struct Case {
    uint8_t bpm;
    uint32_t word;
  };
  const Case cases[] = {
      {255, 255u | 1u << 16},                             // no reading: quality 0
      {49, 49u | 1u << 8 | 1u << 16 | 1u << 19},          // quality 1
      {120, 120u | 2u << 8 | 1u << 16 | 2u << 19},        // quality 2
      {50, 50u | 2u << 8 | 1u << 16 | 2u << 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    EXPECT_EQ(zv::host::heart_rate_sample_word(c.bpm), c.word);
  }
}

TEST(HeartRate, ClientGetsTheCurrentSampleAtOnceAndEachNewOne) {
  zv::host::HeartRate hrm;
  TestQueue client;
  EXPECT_EQ(hrm.set_rate(70), kzv_ok);  // no client yet: nothing to send
  ASSERT_EQ(hrm.register_listener(client.handle()), kzv_ok);
  ASSERT_EQ(hrm.set_rate(120), kzv_ok);
  const auto messages = client.drain();
  // Two messages although the rate was set only once since registering: the first is the 70 stored
  // earlier, sent by the registration itself.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, kzv_msg_heart_rate);
  EXPECT_EQ(messages[0].subtype, kzv_hrm_sample_subtype);
  EXPECT_EQ(messages[0].payload_as<uint32_t>(), zv::host::heart_rate_sample_word(70));
  EXPECT_EQ(messages[1].payload_as<uint32_t>(), zv::host::heart_rate_sample_word(120));
  EXPECT_EQ(hrm.rate(), 120);

  hrm.unregister_listener();
  EXPECT_EQ(hrm.set_rate(80), kzv_ok);
  EXPECT_FALSE(client.take());
}

TEST(HeartRate, StartAndStopNoticesGoToTheControlServer) {
  zv::host::HeartRate hrm;
  TestQueue events;
  hrm.start();  // not registered yet: dropped
  hrm.set_event_queue(events.handle());
  hrm.start();
  hrm.stop();
  const auto notices = events.drain();
  // A count of two also shows that the start made before the queue was registered was not held
  // back and delivered later.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].type, kzv_msg_heart_rate);
  EXPECT_EQ(notices[0].subtype, 0);
  EXPECT_EQ(notices[1].subtype, 1);
}

TEST(BodyPresence, OneClientAtATimeAndItHearsEachChange) {
  zv::host::BodyPresence presence;
  TestQueue client;
  EXPECT_EQ(presence.unregister_listener(), kzv_invalid_handle);
  // Success is 1 here, not kzv_ok, and a second registration gives -17 even for the same queue.
  // Callers that compare with kzv_ok would misread both.
  EXPECT_EQ(presence.register_listener(client.handle()), 1);
  EXPECT_EQ(presence.register_listener(client.handle()), -17);

  ASSERT_EQ(presence.set_on_wrist(1), kzv_ok);
  ASSERT_EQ(presence.set_on_wrist(0), kzv_ok);
  const auto messages = client.drain();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, kzv_msg_offwrist);
  EXPECT_EQ(messages[0].subtype, kzv_offwrist_on_wrist);
  EXPECT_EQ(messages[1].subtype, kzv_offwrist_off_wrist);
  EXPECT_EQ(presence.on_wrist(), 0);
  EXPECT_EQ(presence.unregister_listener(), kzv_ok);
}

TEST(Altimeter, StartStopAndSamples) {
  zv::host::Altimeter altimeter;
  TestQueue client;
  TestQueue events;
  altimeter.set_event_queue(events.handle());

  EXPECT_EQ(altimeter.stop(), kzv_invalid_handle);
  ASSERT_EQ(altimeter.start(client.handle()), kzv_ok);
  EXPECT_EQ(altimeter.start(client.handle()), kzv_busy);

  const ZvAltimeterSample sample{1234, 101325, 0};
  ASSERT_EQ(altimeter.set_sample(sample), kzv_ok);
  const auto data = client.take();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->type, kzv_msg_altimeter);
  EXPECT_EQ(data->subtype, 0);
  EXPECT_EQ(altimeter.sample().pressure, 101325);
  EXPECT_EQ(altimeter.sample().timestamp, 1234u);

  ASSERT_EQ(altimeter.stop(), kzv_ok);
  const auto notices = events.drain();
  // Still only two notices after a sample was set: samples go to the client queue and leave the
  // event queue alone.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].subtype, 0);  // start
  EXPECT_EQ(notices[1].subtype, 1);  // stop
  EXPECT_EQ(notices[1].type, kzv_msg_altimeter);
}

TEST(Altimeter, AStartWithoutAClientQueueIsRefusedAndAnnouncesNothing) {
  zv::host::Altimeter altimeter;
  TestQueue client;
  TestQueue events;
  altimeter.set_event_queue(events.handle());
  for (const int32_t queue : {0, -3}) {
    SCOPED_TRACE(queue);
    EXPECT_EQ(altimeter.start(queue), kzv_invalid_param);
  }
  EXPECT_TRUE(events.drain().empty());
  ASSERT_EQ(altimeter.start(client.handle()), kzv_ok);  // the refusals took nothing
  ASSERT_EQ(altimeter.stop(), kzv_ok);
  EXPECT_EQ(events.drain().size(), 2u);
}

TEST(BodyPresence, ARegistrationWithoutAQueueIsRefused) {
  zv::host::BodyPresence presence;
  TestQueue client;
  for (const int32_t queue : {0, -3}) {
    SCOPED_TRACE(queue);
    EXPECT_EQ(presence.register_listener(queue), -1);
  }
  // Unregistering fails because the refused calls left no client behind, and the slot is still
  // free for the registration that follows.
  EXPECT_EQ(presence.unregister_listener(), kzv_invalid_handle);
  EXPECT_EQ(presence.register_listener(client.handle()), 1);
}

// Starts at -1, which a uint8_t state cannot produce, so a hook that was not called shows up as a
// failure. The 99 below serves the same end for the count.
int s_fix_state = -1;
size_t s_notices_when_fix_lost = 99;
// The hook is a plain function and carries no context, so the test passes its queue through this
// pointer. It refers to a local of the test and is of use only while that test runs.
const TestQueue* s_gps_events = nullptr;

// Draining at the moment the fix changes counts what was posted before it. A stop notice sent too
// early would be counted here and would then be absent from the later take.
void record_fix_state(uint8_t state) {
  s_fix_state = state;
  s_notices_when_fix_lost = s_gps_events->drain().size();
}

TEST(ConnectedGps, StopLosesTheFixBeforeTheStopNotice) {
  zv::host::ConnectedGps gps;
  TestQueue events;
  s_gps_events = &events;
  zv::host::set_location_fix_state_hook(record_fix_state);
  gps.set_event_queue(events.handle());

  ASSERT_EQ(gps.start(), kzv_ok);
  // Taking the start notice now leaves the queue empty, so the hook's count can only come from the
  // stop.
  EXPECT_EQ(events.take()->subtype, 0);
  ASSERT_EQ(gps.stop(), kzv_ok);
  EXPECT_EQ(s_fix_state, 0);
  EXPECT_EQ(s_notices_when_fix_lost, 0u);
  const auto stop = events.take();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->type, kzv_msg_conn_gps);
  EXPECT_EQ(stop->subtype, 1);
  // The hook is set through a free function and outlives the gps object, so it is cleared before
  // the queue it drains goes away.
  zv::host::set_location_fix_state_hook(nullptr);
}

TEST(ConnectedGpsDeathTest, RegisteringASecondEventQueueIsFatal) {
  zv::host::ConnectedGps gps;
  gps.set_event_queue(5);
  // The death check runs the statement in a child process, so this process still holds queue 5
  // afterwards.
  EXPECT_DEATH(gps.set_event_queue(6), "");
}

}  // namespace
