/*
 * Checks the buffer and the open state that the hub keeps for each sensor. Batches go in through
 * enqueue, which stores samples and tells the client that opened the sensor; read_batch and
 * read_samples take out everything held and empty the buffer. Buffering does not depend on a
 * sensor being open, only the data-ready messages do. Start and stop notices go to a separate
 * event queue once one is registered. The fixture gives each test a fresh hub and fresh queues.
 */
#include "host/sensors/sensor_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "support/host/host_test_support.h"

namespace {

using zv::host::SensorHub;
using zv::test::TestQueue;

// Builds consecutive samples whose motion.x repeats the time stamp, so a sample can be recognised
// by either. batch_of(6, 900) gives 900 to 905 with 905 as the newest. The count has to be at
// least 1, or the newest would fall below the first, and no larger than the samples array. Time
// stamps above 32767 would no longer fit motion.x.
ZvSensorBatch batch_of(uint8_t count, uint32_t first_timestamp) {
  ZvSensorBatch batch{};
  batch.count = count;
  for (uint8_t i = 0; i < count; ++i) {
    batch.samples[i].timestamp = first_timestamp + i;
    batch.samples[i].motion.x = static_cast<int16_t>(first_timestamp + i);
  }
  batch.newest_timestamp = first_timestamp + count - 1;
  return batch;
}

class SensorHubTest : public testing::Test {
 protected:
  ZvHandle open(uint32_t sensor, const TestQueue& queue, uint32_t rate = 100) {
    ZvHandle handle = 0;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failed open the test goes on with whatever handle is left, 0 unless the hub wrote one.
    EXPECT_EQ(hub.open(sensor, queue.handle(), rate, &handle), kzv_ok);
    return handle;
  }

  SensorHub hub;
  TestQueue client;
  TestQueue events{64, 24};
};

TEST_F(SensorHubTest, FourteenSamplesFitTheFifteenthIsRefusedAndAReadMakesRoom) {
  open(kzv_sensor_accelerometer, client);
  // Fourteen batches of one sample, stamped 1000 to 1013, fill the buffer exactly; the limit
  // counts samples, not batches.
  for (uint32_t i = 0; i < 14; ++i) {
    ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 1000 + i)), kzv_ok) << i;
  }
  EXPECT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 2000)), kzv_busy);
  EXPECT_EQ(client.drain().size(), 14u);  // one data-ready per accepted batch, none for the refusal

  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_accelerometer, read), kzv_ok);
  ASSERT_EQ(read.count, 14);
  EXPECT_EQ(read.samples[0].timestamp, 1000u);  // oldest first
  EXPECT_EQ(read.samples[13].timestamp, 1013u);
  EXPECT_EQ(read.newest_timestamp, 1013u);
  // An empty buffer is reported as kzv_invalid_handle, the same status that a wrong handle gives
  // in close.
  EXPECT_EQ(hub.read_batch(kzv_sensor_accelerometer, read), kzv_invalid_handle);
  EXPECT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 3000)), kzv_ok);
}

TEST_F(SensorHubTest, ABatchThatDoesNotFitIsRefusedWhole) {
  ASSERT_EQ(hub.enqueue(kzv_sensor_gyroscope, batch_of(13, 1)), kzv_ok);
  // 13 + 2 = 15 is one more than the buffer holds. One sample would still fit, but nothing is
  // taken, and the newest time stamp stays 13 instead of becoming 101.
  EXPECT_EQ(hub.enqueue(kzv_sensor_gyroscope, batch_of(2, 100)), kzv_busy);
  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_gyroscope, read), kzv_ok);
  EXPECT_EQ(read.count, 13);
  EXPECT_EQ(read.newest_timestamp, 13u);
}

TEST_F(SensorHubTest, DataReadyGoesToTheQueueOfTheAppThatOpenedThatSensor) {
  TestQueue other;
  open(kzv_sensor_accelerometer, client);
  open(kzv_sensor_orientation, other);

  ASSERT_EQ(hub.enqueue(kzv_sensor_orientation, batch_of(1, 5)), kzv_ok);
  EXPECT_FALSE(client.take());
  auto ready = other.take();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->type, kzv_msg_orientation);
  EXPECT_EQ(ready->subtype, kzv_sensor_event_data_ready);
  EXPECT_EQ(ready->value, 0u);
  EXPECT_TRUE(ready->payload.empty());

  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 6)), kzv_ok);
  ready = client.take();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->type, kzv_msg_accel);
  EXPECT_FALSE(other.take());
}

TEST_F(SensorHubTest, SamplesOfAClosedSensorAreKeptSilentlyUntilAStartClearsThem) {
  ASSERT_EQ(hub.enqueue(kzv_sensor_gyroscope, batch_of(2, 10)), kzv_ok);
  open(kzv_sensor_gyroscope, client);
  // Opening neither clears what was stored before nor announces it, so a client that wants old
  // samples has to read without waiting for a message.
  EXPECT_FALSE(client.take());

  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_gyroscope, read), kzv_ok);
  EXPECT_EQ(read.count, 2);

  ASSERT_EQ(hub.enqueue(kzv_sensor_gyroscope, batch_of(1, 20)), kzv_ok);
  // Start empties the buffer, so a sample stored just before it is lost; stop, tested further
  // down, does not.
  ASSERT_EQ(hub.start(kzv_sensor_gyroscope), kzv_ok);
  EXPECT_EQ(hub.read_batch(kzv_sensor_gyroscope, read), kzv_invalid_handle);
}

TEST_F(SensorHubTest, StartAndStopAreAnnouncedOnlyOnceTheEventQueueIsRegistered) {
  open(kzv_sensor_orientation, client, 50);
  ASSERT_EQ(hub.start(kzv_sensor_orientation), kzv_ok);
  // The start succeeded but its notice was dropped. The two notices counted below show that it was
  // not kept for later either.
  EXPECT_FALSE(events.take());

  hub.set_event_queue(events.handle());
  ASSERT_EQ(hub.start(kzv_sensor_orientation), kzv_ok);
  ASSERT_EQ(hub.stop(kzv_sensor_orientation), kzv_ok);
  const auto notices = events.drain();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].type, kzv_msg_orientation);
  EXPECT_EQ(notices[0].subtype, kzv_sensor_event_started);
  // The started notice carries the rate given to open, while the stopped one has no payload.
  EXPECT_EQ(notices[0].payload_as<uint32_t>(), 50u);
  EXPECT_EQ(notices[1].subtype, kzv_sensor_event_stopped);
  EXPECT_TRUE(notices[1].payload.empty());
}

TEST_F(SensorHubTest, StopKeepsTheBuffer) {
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(3, 1)), kzv_ok);
  ASSERT_EQ(hub.stop(kzv_sensor_accelerometer), kzv_ok);
  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_accelerometer, read), kzv_ok);
  EXPECT_EQ(read.count, 3);
}

TEST_F(SensorHubTest, OpenAndCloseRefusals) {
  ZvHandle handle = 0;
  struct Case {
    const char* what;
    uint32_t sensor;
    int32_t queue;
    uint32_t rate;
    ZvStatus expected;
  };
  const Case cases[] = {
      {"rate 0", kzv_sensor_accelerometer, client.handle(), 0, kzv_invalid_param},
      {"rate 0 in 16 bits", kzv_sensor_accelerometer, client.handle(), 0x10000, kzv_invalid_param},
      {"unknown sensor", 3, client.handle(), 100, kzv_invalid_param},
      {"no client queue", kzv_sensor_gyroscope, 0, 100, kzv_invalid_param},
  };
  // 0x10000 is refused because its low 16 bits are zero: the rate is judged as a 16-bit value, so
  // checking only the full 32 bits for zero would let it through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hub.open(c.sensor, c.queue, c.rate, &handle), c.expected);
  }
  EXPECT_EQ(hub.sample_period_us(kzv_sensor_accelerometer), 0u);  // nothing opened

  handle = open(kzv_sensor_accelerometer, client);
  // The period is 1,000,000 / 100 = 10000 microseconds. Before the open it was 0, so code that
  // divides by it has to check first.
  EXPECT_EQ(hub.sample_period_us(kzv_sensor_accelerometer), 10000u);
  ZvHandle second = 0;
  EXPECT_EQ(hub.open(kzv_sensor_accelerometer, client.handle(), 100, &second), kzv_busy);
  EXPECT_EQ(hub.close(kzv_sensor_accelerometer, handle), kzv_ok);
  EXPECT_EQ(hub.close(kzv_sensor_accelerometer, handle), kzv_invalid_handle);
}

TEST_F(SensorHubTest, AHandleIsValidOnlyForItsSensorAndUntilClosed) {
  const ZvHandle handle = open(kzv_sensor_gyroscope, client);
  EXPECT_TRUE(hub.is_valid_handle(kzv_sensor_gyroscope, handle));
  EXPECT_FALSE(hub.is_valid_handle(kzv_sensor_accelerometer, handle));
  ASSERT_EQ(hub.close(kzv_sensor_gyroscope, handle), kzv_ok);
  EXPECT_FALSE(hub.is_valid_handle(kzv_sensor_gyroscope, handle));
}

TEST_F(SensorHubTest, AStrayCloseLeavesTheSensorWithTheAppThatOpenedIt) {
  const ZvHandle handle = open(kzv_sensor_accelerometer, client);
  const ZvHandle gyro = open(kzv_sensor_gyroscope, client);
  // One stray handle is 0, the other is live but belongs to the gyroscope. Both have to fail
  // without closing either sensor, which the busy open and the delivered message below confirm.
  for (const ZvHandle stray : {ZvHandle{0}, gyro}) {
    SCOPED_TRACE(stray);
    EXPECT_EQ(hub.close(kzv_sensor_accelerometer, stray), kzv_invalid_handle);
  }
  ZvHandle second = 0;
  EXPECT_EQ(hub.open(kzv_sensor_accelerometer, client.handle(), 100, &second), kzv_busy);
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 1)), kzv_ok);
  EXPECT_TRUE(client.take());  // still told: still open
  EXPECT_TRUE(hub.is_valid_handle(kzv_sensor_gyroscope, gyro));
  EXPECT_EQ(hub.close(kzv_sensor_accelerometer, handle), kzv_ok);
}

TEST_F(SensorHubTest, AnOlderBatchLeavesTheNewestTimeStamp) {
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 500)), kzv_ok);
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 100)), kzv_ok);
  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_accelerometer, read), kzv_ok);
  // The newest time stamp is the largest seen, max(500, 100) = 500, while the samples themselves
  // stay in order of arrival.
  EXPECT_EQ(read.newest_timestamp, 500u);
  EXPECT_EQ(read.samples[1].timestamp, 100u);
}

TEST_F(SensorHubTest, ReadingSamplesTakesOnlyTheHeldOnesAndLeavesTheBufferAsAFullRead) {
  ZvSensorSample out[kzv_sensor_batch_capacity];
  uint32_t count = 0;
  EXPECT_EQ(hub.read_samples(kzv_sensor_accelerometer, out, count), kzv_invalid_handle);
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(6, 900)), kzv_ok);

  // Every slot is marked with 77 so that a write beyond the six held samples would be seen at
  // out[6].
  ZvSensorSample untouched{};
  untouched.timestamp = 77;
  std::fill(std::begin(out), std::end(out), untouched);
  ASSERT_EQ(hub.read_samples(kzv_sensor_accelerometer, out, count), kzv_ok);
  ASSERT_EQ(count, 6u);
  EXPECT_EQ(out[0].timestamp, 900u);
  EXPECT_EQ(out[5].timestamp, 905u);
  EXPECT_EQ(out[5].motion.x, 905);
  EXPECT_EQ(out[6].timestamp, 77u);  // nothing written past the held samples
  EXPECT_EQ(hub.read_samples(kzv_sensor_accelerometer, out, count), kzv_invalid_handle);

  // What the next full read sees is what it would after a full read: fewer samples than
  // before, clear behind them, and only their own newest time stamp.
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(2, 50)), kzv_ok);
  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_accelerometer, read), kzv_ok);
  EXPECT_EQ(read.count, 2);
  EXPECT_EQ(read.newest_timestamp, 51u);
  // The earlier six samples must not show through behind the two new ones. The newest stamp is 51,
  // not 905, so the partial read has to reset that as well.
  for (uint32_t i = 2; i < kzv_sensor_batch_capacity; ++i) {
    EXPECT_EQ(read.samples[i].timestamp, 0u) << i;
    EXPECT_EQ(read.samples[i].motion.x, 0) << i;
  }
  EXPECT_EQ(Zv_ServiceSensorHub_ReadSamples(kzv_sensor_accelerometer, nullptr, &count),
            kzv_invalid_param);
  EXPECT_EQ(hub.read_samples(kzv_sensor_count, out, count), kzv_invalid_param);
}

TEST_F(SensorHubTest, AFullClientQueueIsReportedButTheSamplesStay) {
  TestQueue tiny{1, 4};
  open(kzv_sensor_accelerometer, tiny);
  ASSERT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 1)), kzv_ok);
  // The tiny queue holds one message, which the first batch used up. kzv_queue_full therefore
  // means stored but not announced, unlike kzv_busy, where nothing was stored; enqueuing the batch
  // again after kzv_queue_full would duplicate it.
  EXPECT_EQ(hub.enqueue(kzv_sensor_accelerometer, batch_of(1, 2)), kzv_queue_full);
  ZvSensorBatch read{};
  ASSERT_EQ(hub.read_batch(kzv_sensor_accelerometer, read), kzv_ok);
  EXPECT_EQ(read.count, 2);
}

TEST(SensorHubShim, MotionSensorIsPresent) {
  bool present = false;
  EXPECT_EQ(Zv_ServiceSensorHub_IsPresent(&present), kzv_ok);
  EXPECT_TRUE(present);
  // A null pointer gives kzv_invalid_handle here, whereas ReadSamples answers one with
  // kzv_invalid_param.
  EXPECT_EQ(Zv_ServiceSensorHub_IsPresent(nullptr), kzv_invalid_handle);
}

}  // namespace
