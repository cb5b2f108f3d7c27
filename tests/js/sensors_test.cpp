// The sensor and device-state modules on the fake app thread: the hub's samples enqueued as
// the control server enqueues them and delivered as the runner's message switch delivers them,
// with the conversions, thinning and batching checked against hand-computed values; the clock's
// ticks, the haptics patterns and the power notices.

#include <cmath>

#include "base/msg_types.h"
#include "base/shims/public_shims.h"
#include "host/power/battery.h"
#include "host/sensors/altimeter.h"
#include "host/power/charger.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/sensor_hub.h"
#include "js/runner/js_app.h"
#include "js/sensors/sensor_entries.h"
#include "services/display/display_service.h"
#include "js/sensors/sensor_port.h"
#include "js/sensors/sensors.h"
#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// The simulated devices behind the public service calls, as the host's start-up wires them.
constexpr shims::DeviceServices devices = {
    .activity_get_steps = nullptr,
    .activity_get_calories = nullptr,
    .activity_get_distance = nullptr,
    .activity_get_elevation_gain = nullptr,
    .activity_get_active_minutes = nullptr,
    .altimeter_start = Zv_ServiceAlt_Start,
    .altimeter_stop = Zv_ServiceAlt_Stop,
    .altimeter_ack = Zv_ServiceAlt_Ack,
    .altimeter_get_sample = Zv_ServiceAlt_GetSample,
    .altimeter_is_present = Zv_ServiceAlt_IsPresent,
    .body_presence_register = Zv_ServiceOffwrist_RegisterListener,
    .body_presence_unregister = Zv_ServiceOffwrist_UnregisterListener,
    .body_presence_start = Zv_ServiceOffwrist_Start,
    .body_presence_stop = Zv_ServiceOffwrist_Stop,
    .body_presence_is_on_wrist = Zv_ServiceOffwrist_IsOnWrist,
    .motion_is_present = Zv_ServiceSensorHub_IsPresent,
};

// Each test starts an engine at a chosen API version, runs script text that sets up sensors and
// handlers, then plays the hub's part from the test body: feed() or enqueue() supplies samples, an
// OnData call delivers them, and a further script prints what the handlers saw. Top-level names
// declared by one script stay visible to the scripts after it in the same test, which is how later
// checks reach the sensor made by the first. The order of script and feed calls within a test
// therefore matters.
class Sensors : public ApiTest {
 protected:
  // The device table has to be in place before a test starts its engine, since the simulated
  // altimeter and the presence checks are reached through it.
  Sensors() {
    shims::set_device_services(&devices);
    // The clock and display modules register with the display service for its events.
    Zv_ServiceDisplay_Init();
  }
  // The engine stops while the device table is still installed, so a service call made during its
  // teardown still finds the simulated devices. Clearing the table afterwards keeps one test's
  // devices from reaching the next.
  ~Sensors() override {
    stop_engine();
    shims::set_device_services(nullptr);
  }

  // A script with `say`, which prints its arguments as one line (console.log prints one line
  // per argument).
  Lines script(const std::string& source) {
    // `var` lets this line run again in an engine that already has `say`; a repeated `const` would
    // be an error. The position prefix is stripped from the result, so expected values hold just
    // the printed words.
    return texts(run("var say = (...v) => console.log(v.map(String).join(' '));\n" + source));
  }
  // Samples whose time stamps are `first`, `first` + 1, ...; x is the raw value given.
  static void enqueue(uint32_t sensor, uint32_t first, uint32_t count, int16_t x = 0) {
    // Counts above the batch capacity go out as several batches with the time stamps running on,
    // so a test can ask for 70 samples without knowing the capacity. A count of zero enqueues
    // nothing.
    while (count > 0) {
      ZvSensorBatch batch{};
      // The minimum is taken in 32 bits and only then narrowed: casting `count` first would turn
      // 256 into 0, and the loop would never end.
      batch.count = static_cast<uint8_t>(std::min<uint32_t>(count, kzv_sensor_batch_capacity));
      for (uint8_t i = 0; i < batch.count; ++i) {
        batch.samples[i].timestamp = first + i;
        batch.samples[i].motion.x = x;
      }
      // The app's queue gets a data-ready notice; the test delivers by itself.
      (void)Zv_ServiceSensorHub_EnqueueSamples(sensor, &batch);
      first += batch.count;
      count -= batch.count;
    }
  }
  // Enqueues and delivers in hub-sized pieces, as the switch does for each notice.
  Lines feed(uint32_t sensor, uint16_t message, uint32_t first, uint32_t count, int16_t x = 0) {
    Lines lines;
    while (count > 0) {
      // Each piece fits one batch, so enqueue() makes a single hub call for it and the delivery
      // follows before more samples are added. The samples of one feed() can thus span several
      // deliveries, whose printed lines come back in order.
      const uint32_t piece = std::min<uint32_t>(count, kzv_sensor_batch_capacity);
      enqueue(sensor, first, piece, x);
      // `message` has to belong with `sensor`, as kzv_msg_gyro does with kzv_sensor_gyroscope;
      // nothing here checks the pair.
      Lines got = lines_of([message] { Zv_JsApi_Motion_OnData(message); });
      lines.insert(lines.end(), got.begin(), got.end());
      first += piece;
      count -= piece;
    }
    return lines;
  }
  static Lines texts(const Lines& lines) {
    Lines out;
    for (const std::string& line : lines) {
      // The console puts a source position and `> ` ahead of the text, as in `app/index.js:1:1>
      // Unhandled Error`. Cutting at the first mark keeps later ones that belong to the text, and
      // a line without a mark, such as a stack line, passes unchanged.
      const size_t mark = line.find("> ");
      out.push_back(mark == std::string::npos ? line : line.substr(mark + 2));
    }
    return out;
  }
};

TEST(SensorConversions, RawHubValuesBecomeSiUnits) {
  struct Row {
    const char* name;
    float (*convert)(int16_t);
    int16_t raw;
    double expected;
  };
  // Half scale is 16384 / 32767 of the full 39.2266, which is 19.6139 and not 19.6133, because the
  // divisor is 32767 and not 32768. The tolerance of 1e-4 is tight enough to tell the two apart.
  const Row rows[] = {
      {"accelerometer half scale", &Zv_Bramoport_Sensor_AccelToSi, 16384, 19.6138983},
      {"accelerometer negative", &Zv_Bramoport_Sensor_AccelToSi, -16384, -19.6138983},
      {"accelerometer full scale", &Zv_Bramoport_Sensor_AccelToSi, 32767, 39.2266},
      {"gyroscope full scale", &Zv_Bramoport_Sensor_GyroToSi, 32767, 34.9066},
      {"gyroscope zero", &Zv_Bramoport_Sensor_GyroToSi, 0, 0.0},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(row.convert(row.raw), row.expected, 1e-4) << row.name;
  }
  // A unit quaternion component in Q30.
  EXPECT_FLOAT_EQ(Zv_Bramoport_Sensor_QuaternionToFloat(1 << 30), 1.0f);
  // -2^29 / 2^30 is exactly -0.5; powers of two bring no rounding into the result.
  EXPECT_FLOAT_EQ(Zv_Bramoport_Sensor_QuaternionToFloat(-(1 << 29)), -0.5f);
}

// Every raw value gives the 20-bit fixed-point quotient value × scale / 32767 (truncated),
// one value at a time and three at once.
TEST(SensorConversions, EveryRawMotionValueGivesTheFixedPointQuotient) {
  struct Row {
    const char* name;
    float (*convert)(int16_t);
    __m128 (*convert3)(const ZvSensorMotion&);
    int64_t scale;
  };
  const Row rows[] = {
      {"accelerometer", &Zv_Bramoport_Sensor_AccelToSi, &zv::js::motion_to_si3<41132071>,
       41132071},
      {"gyroscope", &Zv_Bramoport_Sensor_GyroToSi, &zv::js::motion_to_si3<36602207>, 36602207},
  };
  // `scale` is 64 bits wide, so the product is too: 32768 * 41132071 is about 1.3e12, far past 32
  // bits. Raw 16384 gives 673907851264 / 32767 = 20566663 after truncation, and dividing by 2^20
  // gives about 19.6139. Only the cast to float rounds, as dividing by a power of two is exact
  // here, so the results can be compared for equality below.
  const auto expected_of = [](int32_t raw, int64_t scale) {
    return static_cast<float>(raw * scale / 32767) / 1048576.0f;
  };
  for (const Row& row : rows) {
    int mismatches = 0;
    // The counter is 32 bits wide because an int16_t could never pass 32767, and the loop would
    // not end.
    for (int32_t raw = -32768; raw <= 32767; ++raw) {
      const float expected = expected_of(raw, row.scale);
      const float got = row.convert(static_cast<int16_t>(raw));
      // Each raw value in each lane, beside others of either sign.
      ZvSensorMotion motion{};
      motion.x = static_cast<int16_t>(raw);
      // -raw - 1 runs through the same 65536 values backwards and with the opposite sign: -32768
      // becomes 32767. Plain -raw would give 32768 there, which an int16_t cannot hold.
      motion.y = static_cast<int16_t>(-raw - 1);
      // The XOR is one-to-one, so this lane also meets the full range once. Bit 15 is clear in the
      // mask, so the sign stays that of x.
      motion.z = static_cast<int16_t>(raw ^ 0x5A5A);
      // The fourth field carries a value too, so that it would show if it leaked into the three
      // results. Its own lane is stored but not compared.
      motion.reserved = static_cast<int16_t>(raw);
      float lanes[4];
      _mm_storeu_ps(lanes, row.convert3(motion));
      const float expected3[3] = {expected, expected_of(motion.y, row.scale),
                                  expected_of(motion.z, row.scale)};
      const bool same3 = lanes[0] == expected3[0] && lanes[1] == expected3[1] &&
                         lanes[2] == expected3[2];
      // `++mismatches` runs only when a comparison failed, so each failing raw value is counted
      // while just the first five are printed. A wrong scale would otherwise report tens of
      // thousands of lines.
      if ((got != expected || !same3) && ++mismatches <= 5) {
        ADD_FAILURE() << row.name << " " << raw << ": " << got << " (" << lanes[0] << ", "
                      << lanes[1] << ", " << lanes[2] << ") instead of " << expected << " ("
                      << expected3[1] << ", " << expected3[2] << ")";
      }
    }
    EXPECT_EQ(mismatches, 0) << row.name;
  }
}

TEST_F(Sensors, BatchesOfFourFireAfterSamplesFourAndEightAndKeepTheRestForTheThird) {
  start_engine(true, api(3));
  // `made` keeps each readings object it has seen, and the number before the colon tells how many
  // different ones there are. The 2 in the second line thus shows that the second batch came in a
  // new object while the script still held the first.
  EXPECT_EQ(run("const A = require('accelerometer').Accelerometer;\n"
                "const a = new A({frequency: 100, batch: 4});\n"
                "let made = [];\n"
                "a.onreading = () => {\n"
                "  if (!made.includes(a.readings)) made.push(a.readings);\n"
                "  console.log(made.length + ':' + Array.from(a.readings.timestamp).join(','));\n"
                "};\n"
                "a.start();"),
            Lines{});
  // The first 100 / 100 + 13 samples after a start settle the hub and are dropped.
  EXPECT_EQ(feed(kzv_sensor_accelerometer, kzv_msg_accel, 0, 14), Lines{});
  EXPECT_EQ(texts(feed(kzv_sensor_accelerometer, kzv_msg_accel, 100, 10)),
            (Lines{"1:100,101,102,103", "2:104,105,106,107"}));
  // Ten samples fill two batches and leave 108 and 109 for a third, which is visible before it is
  // full: slots not yet written read NaN, and `timestamp` already follows the newest sample. No
  // event has fired for it, so its object is not in `made`.
  EXPECT_EQ(script(("say(Array.from(a.readings.timestamp).join(','), a.timestamp, "
                      "made.includes(a.readings))")),
            Lines{"108,109,NaN,NaN 109 false"});
}

// A new batch's readings may only be the old object refilled when no script could tell: one
// sensor per row does something to its first readings in its first event; after two more
// batches each checks that what it did or kept left no trace on the readings it now sees.
TEST_F(Sensors, ANewBatchsReadingsShowNothingOfWhatAScriptDidToTheLastOnes) {
  start_engine(true, api(3));
  // A row is a name, an action done once in the first event, and a check made at the end on the
  // readings of that time and whatever the action returned. The sensors share the same deliveries,
  // so differences between rows come from the actions alone. With 'nothing kept' a reused object
  // would go unnoticed; the other rows each leave a trace that reuse could expose.
  EXPECT_EQ(run("const A = require('accelerometer').Accelerometer;\n"
                "const weak = new WeakMap();\n"
                "const rows = [\n"
                "  ['nothing kept', r => 0, (r, k) => Object.keys(r).join() + '/' + r.x.length],\n"
                "  ['an array kept', r => r.x, (r, k) => k !== r.x && k[0] > 19 && k[3] > 19],\n"
                "  ['a buffer kept', r => r.y.buffer, (r, k) => k !== r.y.buffer],\n"
                "  ['a property added', r => { r.extra = 1; }, (r, k) => 'extra' in r],\n"
                "  ['an array property added', r => { r.x.extra = 1; }, (r, k) => 'extra' in r.x],\n"
                "  ['a weak key', r => { weak.set(r, 1); }, (r, k) => weak.has(r)],\n"
                "  ['a weak array key', r => { weak.set(r.z, 1); }, (r, k) => weak.has(r.z)],\n"
                "  ['an array made fixed', r => { Object.preventExtensions(r.z); },\n"
                "   (r, k) => Object.isExtensible(r.z)],\n"
                "  ['the object sealed', r => { Object.seal(r); }, (r, k) => Object.isSealed(r)],\n"
                "  ['a property remade last', r => { delete r.x; r.x = new Float32Array(4); },\n"
                "   (r, k) => Object.keys(r).join()],\n"
                "  ['two arrays swapped', r => { [r.x, r.timestamp] = [r.timestamp, r.x]; },\n"
                "   (r, k) => Object.keys(r).join()],\n"
                "  ['the prototype changed', r => { Object.setPrototypeOf(r, null); },\n"
                "   (r, k) => Object.getPrototypeOf(r) === Object.prototype],\n"
                "].map(([name, act, check]) => {\n"
                "  const row = {name, check, kept: undefined, events: 0,\n"
                "               sensor: new A({frequency: 100, batch: 4})};\n"
                "  row.sensor.onreading = () => {\n"
                "    if (row.events++ === 0) row.kept = act(row.sensor.readings);\n"
                "  };\n"
                "  row.sensor.start();\n"
                "  return row;\n"
                "});"),
            Lines{});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 0, 14);
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 100, 10, 16384);
  // Samples 100 to 109 fire events after 103 and 107, hence 2, and leave 108 and 109 in a partly
  // filled third batch. Raw 16384 converts to about 19.61, so `> 19` prints g for a real sample,
  // while NaN fails the comparison and prints as itself. The kept array must still hold values
  // above 19 at both ends: refilled with the third batch, it would have NaN at index 3.
  EXPECT_EQ(script("for (const row of rows) {\n"
                   "  const r = row.sensor.readings;\n"
                   "  say(row.name, row.events, Array.from(r.timestamp).join(','),\n"
                   "      Array.from(r.x).map(v => v > 19 ? 'g' : v).join(','),\n"
                   "      row.check(r, row.kept));\n"
                   "}"),
            (Lines{
                "nothing kept 2 108,109,NaN,NaN g,g,NaN,NaN x,y,z,timestamp/4",
                "an array kept 2 108,109,NaN,NaN g,g,NaN,NaN true",
                "a buffer kept 2 108,109,NaN,NaN g,g,NaN,NaN true",
                "a property added 2 108,109,NaN,NaN g,g,NaN,NaN false",
                "an array property added 2 108,109,NaN,NaN g,g,NaN,NaN false",
                "a weak key 2 108,109,NaN,NaN g,g,NaN,NaN false",
                "a weak array key 2 108,109,NaN,NaN g,g,NaN,NaN false",
                "an array made fixed 2 108,109,NaN,NaN g,g,NaN,NaN true",
                "the object sealed 2 108,109,NaN,NaN g,g,NaN,NaN false",
                "a property remade last 2 108,109,NaN,NaN g,g,NaN,NaN x,y,z,timestamp",
                "two arrays swapped 2 108,109,NaN,NaN g,g,NaN,NaN x,y,z,timestamp",
                "the prototype changed 2 108,109,NaN,NaN g,g,NaN,NaN true",
            }));
}

// The handler and the listeners are looked up afresh for each delivery, whatever form the
// script gave them: each row changes something, then one delivery of two batches shows which
// functions it reached, in order (a handler replaced during a delivery keeps that delivery).
TEST_F(Sensors, WhatAScriptChangesBeforeADeliveryIsWhatTheDeliveryCalls) {
  struct Row {
    const char* change;
    const char* calls;
  };
  // Changes pile up from row to row on the same sensor: a listener added in one row is still there
  // when the next sets a handler. Four samples at a batch of two make two batches, so each name
  // appears twice, with the handler ahead of the listener. The `swap` handler assigns `first` in
  // its first call, yet is called for the second batch as well; the empty change after it shows
  // `first` taking over with the following delivery.
  const Row rows[] = {
      {"a.onreading = first;", "first,first"},
      {"a.onreading = second;", "second,second"},
      {"a.onreading = () => { log.push('swap'); a.onreading = first; };", "swap,swap"},
      {"", "first,first"},
      {"delete a.onreading; A.prototype.onreading = second;", "second,second"},
      {"delete A.prototype.onreading;\n"
       "Object.defineProperty(a, 'onreading', {get: () => first, configurable: true});",
       "first,first"},
      {"delete a.onreading; a.addEventListener('activate', second);", ""},
      {"a.addEventListener('reading', listener);", "listener,listener"},
      {"a.onreading = second;", "second,listener,second,listener"},
      {"a.removeEventListener('reading', listener);", "second,second"},
      {"a.onreading = 5;", ""},
  };
  start_engine(true, api(3));
  EXPECT_EQ(run("const A = require('accelerometer').Accelerometer;\n"
                "const a = new A({frequency: 100, batch: 2});\n"
                "const log = [];\n"
                "const first = () => log.push('first'), second = () => log.push('second');\n"
                "const listener = () => log.push('listener');\n"
                "a.start();"),
            Lines{});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 0, 14);
  uint32_t time = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    // `log` is a const shared by the rows, so it is emptied in place; assigning a new array would
    // throw.
    EXPECT_EQ(run(std::string("log.length = 0;\n") + row.change), Lines{});
    (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, time, 4);
    time += 4;
    // A delivery that reached no function still prints one line, the empty string, which matches a
    // row whose `calls` is empty.
    EXPECT_EQ(script("say(log.join())"), Lines{row.calls});
  }
}

// A batch that spans deliveries is finished in the arrays the readings hold when the next
// delivery comes, even when the script put new ones there in between.
TEST_F(Sensors, ABatchFinishedByALaterDeliveryStoresIntoTheArraysTheReadingsHoldThen) {
  start_engine(true, api(3));
  EXPECT_EQ(run("const a = new (require('accelerometer').Accelerometer)({frequency: 100, batch: 4});\n"
                "let seen = '';\n"
                "a.onreading = () => {\n"
                "  seen = Array.from(a.readings.x).map(v => v > 19 ? 'g' : v).join() + '/' +\n"
                "         Array.from(a.readings.timestamp).join();\n"
                "};\n"
                "a.start();"),
            Lines{});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 0, 14);
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 100, 4, 16384);
  EXPECT_EQ(script("say(seen)"), Lines{"g,g,g,g/100,101,102,103"});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 104, 2, 16384);
  // At this point slots 0 and 1 of the second batch hold samples 104 and 105. The replacement
  // arrays start out as zeros, and storing goes on at slot 2.
  EXPECT_EQ(run("a.readings.x = new Float32Array(4); a.readings.timestamp = new Float32Array(4);"),
            Lines{});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 106, 2, 16384);
  // The zeros are the new arrays' own: the two samples stored before the exchange are not copied
  // over, while 106 and 107 land in slots 2 and 3.
  EXPECT_EQ(script("say(seen)"), Lines{"0,0,g,g/0,0,106,107"});
}

TEST_F(Sensors, WithoutBatchingEverySampleIsAReadingAndTheCurrentValuesEndOnTheLast) {
  start_engine(true, api(3));
  EXPECT_EQ(run("const a = new (require('accelerometer').Accelerometer)({frequency: 100});\n"
                "let n = 0;\n"
                "a.addEventListener('reading', () => n++);\n"
                "a.start();"),
            Lines{});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 0, 14);
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 50, 5, 16384);
  // Samples 50 to 54 end on time stamp 54. Neighbouring floats near 19.6 lie about 1.9e-6 apart,
  // so a tolerance of 1e-6 leaves room for little more than rounding. Without a batch there is no
  // readings object.
  EXPECT_EQ(script(("say(n, a.timestamp, Math.abs(a.x - 19.6138983) < 1e-6, a.readings)")),
            Lines{"5 54 true undefined"});
}

TEST_F(Sensors, TheRunnersSwitchReadsTheAccelerometerOnEitherDataNotice) {
  struct Row {
    uint16_t type;
    uint16_t subtype;
    uint32_t delivered;
  };
  // The older notice (1) reads the hub whatever its subtype; the hub's own (65) on data-ready.
  const Row rows[] = {{kzv_msg_accel, kzv_sensor_event_data_ready, 2},
                      {kzv_msg_accel_notice, 0, 2},
                      {kzv_msg_accel_notice, 7, 2},
                      {kzv_msg_accel, 0, 0}};
  start_engine(true, api(3));
  EXPECT_EQ(run("var a = new (require('accelerometer').Accelerometer)({frequency: 100});\n"
                "var n = 0;\n"
                "a.onreading = () => n++;\n"
                "a.start();"),
            Lines{});
  (void)feed(kzv_sensor_accelerometer, kzv_msg_accel, 0, 14);
  uint32_t first = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.type << "/" << row.subtype);
    EXPECT_EQ(run("n = 0;"), Lines{});
    // enqueue() is used alone, since the delivery has to come from the runner's switch and not
    // from feed().
    enqueue(kzv_sensor_accelerometer, first, 2);
    first += 2;
    (void)lines_of([&] { (void)Zv_JsApp_HandleMessage(nullptr, row.type, row.subtype, nullptr); });
    EXPECT_EQ(script("say(n)"), Lines{std::to_string(row.delivered)});
    // What a refused notice left in the hub goes with the next test row.
    (void)lines_of([] { Zv_JsApi_Motion_OnData(kzv_msg_accel); });
  }
}

TEST_F(Sensors, TheFrequencyThinsTheHubsHundredSamplesASecond) {
  struct Row {
    int frequency;
    uint32_t dropped;  // after the start
    uint32_t every;
  };
  // `every` is 100 / frequency in whole numbers and at least 1; `dropped` is that plus 13. So 7
  // gives 100 / 7 = 14 and 14 + 13 = 27, and the readings are samples 27, 41, 55 and 69 of the 70
  // fed. At 250 the quotient is 0 and counts as 1, which makes it behave like 100.
  const Row rows[] = {{10, 23, 10}, {7, 27, 14}, {100, 14, 1}, {250, 14, 1}};
  start_engine(true, api(3));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frequency);
    // `var` allows the same names to be declared again for each row. The `s.stop()` at the row's
    // end lets the next sensor begin with a start of its own, so its settling samples are dropped
    // afresh.
    EXPECT_EQ(run("var got = [];\n"
                  "var s = new (require('gyroscope').Gyroscope)({frequency: " +
                  std::to_string(row.frequency) +
                  "});\n"
                  "s.onreading = () => got.push(s.timestamp);\n"
                  "s.start();"),
              Lines{});
    (void)feed(kzv_sensor_gyroscope, kzv_msg_gyro, 0, 70);
    std::string expected;
    // Feeding starts at 0, so a time stamp equals the sample's position and the expected list can
    // be counted out directly.
    for (uint32_t t = row.dropped; t < 70; t += row.every) {
      expected += (expected.empty() ? "" : ",") + std::to_string(t);
    }
    // Console lines are cut at 127 bytes: the script compares, and shows the start on a miss.
    EXPECT_EQ(script(("s.stop(); say(got.join(',') === '" + expected +
                      "' ? 'same' : got.slice(0, 12).join(','));")),
              Lines{"same"});
  }
}

TEST_F(Sensors, EveryObjectOfAKindGetsEachDeliveryAndTheHubStopsWithTheLast) {
  start_engine(true, api(3));
  EXPECT_EQ(run("const G = require('gyroscope').Gyroscope;\n"
                "const a = new G({frequency: 100}), b = new G({frequency: 100});\n"
                "let na = 0, nb = 0;\n"
                "a.onreading = () => na++; b.onreading = () => nb++;\n"
                "a.start(); b.start();"),
            Lines{});
  (void)feed(kzv_sensor_gyroscope, kzv_msg_gyro, 0, 14 + 3);
  // Fourteen samples settle the hub and three count, once for each sensor. `a` is stopped after
  // printing, so the next delivery moves only `nb`, from 3 to 5. Stopping `a` must not restart
  // `b`, or samples 20 and 21 would be dropped as settling.
  EXPECT_EQ(script(("say(na, nb); a.stop();")), Lines{"3 3"});
  (void)feed(kzv_sensor_gyroscope, kzv_msg_gyro, 20, 2);
  EXPECT_EQ(script(("say(na, nb, a.activated, b.activated)")),
            Lines{"3 5 false true"});
  // With the last one stopped the hub is free for another client.
  EXPECT_EQ(run("b.stop();"), Lines{});
  ZvHandle handle = 0;
  EXPECT_EQ(Zv_ServiceSensorHub_Open(kzv_sensor_gyroscope, m_app.queue(), 0, 100, &handle),
            kzv_ok);
  EXPECT_EQ(Zv_ServiceSensorHub_Close(kzv_sensor_gyroscope, 0, handle), kzv_ok);
}

TEST_F(Sensors, ACollectedRunningSensorStopsTheHubUnlessAnotherRuns) {
  start_engine(true, api(3));
  // The function keeps `s` out of the global scope, so the script has no name for it after the
  // call, though it was started and not stopped.
  EXPECT_EQ(run("(function() {\n"
                "  const s = new (require('orientation').OrientationSensor)();\n"
                "  s.start();\n"
                "})();"),
            Lines{});
  // The collection goes through m_app.run, onto the app's thread, and also frees objects held only
  // by reference cycles. The hub has to be released by the time it returns, since the Open below
  // follows at once.
  ASSERT_TRUE(m_app.run([&] { JS_RunGC(JS_GetRuntime(engine().context())); }));
  ZvHandle handle = 0;
  EXPECT_EQ(Zv_ServiceSensorHub_Open(kzv_sensor_orientation, m_app.queue(), 0, 100, &handle),
            kzv_ok);
  EXPECT_EQ(Zv_ServiceSensorHub_Close(kzv_sensor_orientation, 0, handle), kzv_ok);
}

TEST_F(Sensors, OptionsAreCheckedAndSetOptionsRestartsOnlyOnAChange) {
  start_engine(true, api(5));
  // An error that no script catches is printed as two console lines: the message with its
  // position, then the stack without the `> ` mark. The output of run() is left unstripped so that
  // both are compared whole.
  const char* error_at = "app/index.js:1:1> Unhandled Error: ";
  EXPECT_EQ(run("new (require('gyroscope').Gyroscope)({frequency: 0});"),
            (Lines{std::string(error_at) + "Invalid sensor frequency option",
                   "  at app/index.js:1:1"}));
  EXPECT_EQ(run("new (require('gyroscope').Gyroscope)({batch: -1});"),
            (Lines{std::string(error_at) + "Invalid sensor batch option", "  at app/index.js:1:1"}));
  // An option left out keeps its value: `{}` changes nothing, and `{frequency: 10}` leaves the
  // batch at 4. A batch of 0 takes the readings object away, and the later batch of 8 shows none
  // until a sample arrives.
  EXPECT_EQ(script(("const g = new (require('gyroscope').Gyroscope)({batch: 4});\n"
                      "g.start();\n"
                      "g.setOptions({}); g.setOptions({frequency: 10});\n"
                      "say(g.frequency, g.batch, typeof g.readings);\n"
                      "g.setOptions({batch: 0});\n"
                      "say(g.batch, g.readings);\n"
                      "g.setOptions({batch: 8, frequency: 100});\n"
                      "say(g.frequency, g.batch, g.readings);")),
            (Lines{"10 4 object", "0 undefined", "100 8 undefined"}));
  (void)feed(kzv_sensor_gyroscope, kzv_msg_gyro, 0, 14 + 1);
  // The settling count follows the new frequency: 100 / 100 + 13 = 14 samples are dropped, and the
  // fifteenth, with time stamp 14, is the first one stored. The arrays have the full batch length
  // of 8 from that first sample on.
  EXPECT_EQ(script(("say(g.readings.x.length, g.readings.timestamp[0])")),
            Lines{"8 14"});
}

// A handler that changes the batch during a delivery: the delivery's next samples go by the
// new batch (a new size starts new readings; none makes every sample a reading).
TEST_F(Sensors, ABatchChangedByTheHandlerRulesTheRestOfTheDelivery) {
  start_engine(true, api(5));
  // Samples 100 to 109 split by the batch in force when each is stored: two, then three after the
  // first event, three more, and single readings after the third event. With a batch of 0
  // `a.readings` is undefined, which selects the 'at' form.
  EXPECT_EQ(run("const a = new (require('gyroscope').Gyroscope)({frequency: 100, batch: 2});\n"
                "const seen = [];\n"
                "a.onreading = () => {\n"
                "  seen.push(a.readings ? Array.from(a.readings.timestamp).join() : 'at ' + a.timestamp);\n"
                "  if (seen.length === 1) a.setOptions({batch: 3});\n"
                "  if (seen.length === 3) a.setOptions({batch: 0});\n"
                "};\n"
                "a.start();"),
            Lines{});
  (void)feed(kzv_sensor_gyroscope, kzv_msg_gyro, 0, 14);
  (void)feed(kzv_sensor_gyroscope, kzv_msg_gyro, 100, 10);
  EXPECT_EQ(script("say(seen.join(' / '))"),
            Lines{"100,101 / 102,103,104 / 105,106,107 / at 108 / at 109"});
}

TEST_F(Sensors, BeforeApiThreeTheBatchOptionIsIgnored) {
  start_engine(true, api(2));
  // The sensor is not started, so `x` is still null. `batch` reads 0 although the option asked for
  // 4, and `in`, which searches the prototypes too, finds no `setOptions`.
  EXPECT_EQ(script(("const g = new (require('gyroscope').default)({batch: 4});\n"
                      "say(g.batch, g.readings, g.x, 'setOptions' in g);")),
            Lines{"0 undefined null false"});
}

TEST_F(Sensors, AppsFromApiFourOneGetOnlyTheSensorsTheDeviceHas) {
  start_engine(true, api(4, 1));
  // Tests at API 3 build an Accelerometer on the same simulated hub, so it is the version together
  // with the device's lack of the sensor that removes it here. The module still loads, with no
  // exports, and a script has to test for the class before using it.
  EXPECT_EQ(script(("const m = require('accelerometer');\n"
                      "say(Object.keys(m).length, m.Accelerometer, "
                      "typeof require('gyroscope').Gyroscope);")),
            Lines{"0 undefined function"});
}

TEST_F(Sensors, TheBarometerReadsTheAltimetersLastSampleOnItsNotice) {
  start_engine(true, api(3));
  // No hub samples are involved: the barometer has a service of its own, and `pressure` stays null
  // until the first notice.
  EXPECT_EQ(script("const b = new (require('barometer').Barometer)();\n"
                   "b.onreading = () => say('reading', b.pressure, b.timestamp);\n"
                   "b.start(); say(b.frequency, b.pressure);"),
            Lines{"1 null"});
  // The sample is stored before the notice, which carries no data itself. The first field comes
  // back as `timestamp` and the second as `pressure`.
  const ZvAltimeterSample sample{4321, 101325, 0};
  EXPECT_EQ(Zv_ServiceAlt_SetSample(&sample), kzv_ok);
  EXPECT_EQ(texts(lines_of([] { Zv_JsApi_Barometer_OnSample(); })),
            Lines{"reading 101325 4321"});
  // Stopped, the service's client is gone: another may start it.
  EXPECT_EQ(script("b.stop();"), Lines{});
  EXPECT_EQ(Zv_ServiceAlt_Start(m_app.queue()), kzv_ok);
  EXPECT_EQ(Zv_ServiceAlt_Stop(), kzv_ok);
}

TEST_F(Sensors, SensorMethodsOnAnObjectThatIsNoSensorThrow) {
  start_engine(true, api(3));
  // An object made from the prototype inherits the methods and getters but was not built by the
  // constructor. `start` reports that with an error, while reading `x` quietly gives undefined.
  EXPECT_EQ(script(("const G = require('gyroscope').Gyroscope;\n"
                      "const fake = Object.create(G.prototype);\n"
                      "try { fake.start(); } catch (e) { console.log(e.message); }\n"
                      "console.log(fake.x);")),
            (Lines{"No internal sensor obj", "undefined"}));
}

// ---- System ---------------------------------------------------------------------------------

TEST(MemoryPressure, LevelsMoveWithHysteresis) {
  struct Row {
    uint32_t level;
    uint8_t js;
    bool critical;
    uint32_t next;
  };
  // Level 0 rises to 1 above 85, and level 1 falls back to 0 below 80, so a heap wavering between
  // those marks keeps its level and does not cause one change after another. `critical` gives
  // level 2 whatever the percentage, even at 50. Without it, level 2 drops to 1 at 85 and straight
  // to 0 at 70, yet holds at 90.
  const Row rows[] = {
      {0, 85, false, 0}, {0, 86, false, 1}, {1, 80, false, 1}, {1, 79, false, 0},
      {2, 85, false, 1}, {2, 70, false, 0}, {2, 90, false, 2}, {0, 50, true, 2},
      {2, 99, true, 2},
  };
  for (const Row& row : rows) {
    // The braces turn the percentage into an int for the message; a stream would print a uint8_t
    // as a character.
    EXPECT_EQ(js::next_pressure_level(row.level, row.js, 0, row.critical), row.next)
        << row.level << " at " << int{row.js};
  }
  // The native heap counts too on the way up and down.
  EXPECT_EQ(js::next_pressure_level(0, 10, 86, false), 1u);
  // The first heap at 10 would by itself bring level 1 down to 0; the native heap at 80 holds it.
  EXPECT_EQ(js::next_pressure_level(1, 10, 80, false), 1u);
}

TEST_F(Sensors, SystemReportsTheHeapAndTellsPressureFromThePoll) {
  start_engine(true, api(4));
  // Appending the current length makes the strings differ, so each takes memory of its own, and
  // `hog` keeps them alive. The loop ends above 90, clear of the mark of 85 at which the level
  // rises.
  EXPECT_EQ(script("const m = require('system').memory;\n"
                   "let events = 0;\n"
                   "m.monitor.onmemorypressurechange = () => events++;\n"
                   "say(m.native.total, m.native.used, m.native.peak, m.monitor.pressure,\n"
                   "    m.js.total > 0, m.js.used > 0, m.js.used < m.js.total,\n"
                   "    m.js.peak >= m.js.used);\n"
                   "var hog = [];\n"
                   "// Well above the mark, so that garbage collected meanwhile keeps it above.\n"
                   "while (m.js.used * 100 / m.js.total <= 90) hog.push('x'.repeat(256) + hog.length);"),
            Lines{"1 0 0 normal true true true true"});
  const auto poll = [this] { return lines_of([] { Zv_JsApi_System_PollMemoryPressure(); }); };
  // The first two polls after a change are skipped.
  (void)poll();
  (void)poll();
  // The heap is already past the mark, but the skipped polls leave the level and the event count
  // as they were.
  EXPECT_EQ(script("say(m.monitor.pressure, events)"), Lines{"normal 0"});
  (void)poll();
  // The strings are let go only after this line is printed. The collection that follows makes the
  // used share fall before polling goes on.
  EXPECT_EQ(script("say(m.monitor.pressure, events); hog = null;"), Lines{"high 1"});
  ASSERT_TRUE(m_app.run([&] { JS_RunGC(JS_GetRuntime(engine().context())); }));
  (void)poll();
  (void)poll();
  EXPECT_EQ(script("say(m.monitor.pressure, events)"), Lines{"high 1"});
  (void)poll();
  // Returning to normal is a change too, so it counts as the second event, again on the third
  // poll.
  EXPECT_EQ(script("say(m.monitor.pressure, events)"), Lines{"normal 2"});
}

TEST_F(Sensors, LaunchAppRefusesLargeArgumentsAndBadUuids) {
  start_engine(true, api(4));
  // The first call has a well-formed uuid, so only the argument's size can be refused; the second
  // passes no argument, so only the uuid can. Both failures reach the script as exceptions it can
  // catch.
  EXPECT_EQ(script("const s = require('system');\n"
                   "try { s.launchApp('5e1f0c2a-7b3d-4c8e-9a01-23456789abcd', 'x'.repeat(126)); }\n"
                   "catch (e) { say(e.message); }\n"
                   "try { s.launchApp('not-a-uuid'); } catch (e) { say(e.message); }"),
            (Lines{"Arguments are too large", "Unable to launch app with uuid: \"not-a-uuid\""}));
}

// ---- Clock, haptics, power ------------------------------------------------------------------

TEST_F(Sensors, ClockTicksOncePerSecondAndRefusesUnknownGranularities) {
  start_engine(true, api(2));
  // Both bad values throw in the setter and leave the granularity off, which the silent tick below
  // relies on. `ontick` reduces the event's date to seconds past the hour, so the check does not
  // depend on the hour of the local time zone.
  EXPECT_EQ(script(("const c = require('clock').clock;\n"
                      "console.log(c.granularity);\n"
                      "let ticks = [];\n"
                      "c.ontick = (e) => ticks.push(e.date.getMinutes() * 60 + e.date.getSeconds());\n"
                      "try { c.granularity = 'weeks'; } catch (e) { console.log(e.message); }\n"
                      "try { c.granularity = 5; } catch (e) { console.log(e.message); }")),
            (Lines{"off", "Cannot set property to 'weeks'. Invalid value: Unknown tick granularity",
                   "Cannot set property to '5'. Invalid value: Unknown tick granularity"}));
  // Nothing while off.
  EXPECT_EQ(lines_of([] { Zv_JsApi_Clock_OnTick(100, true); }), Lines{});
  EXPECT_EQ(run("c.granularity = 'hours';"), Lines{});
  // The handler only stores into `ticks`, so nothing is printed and the count is read afterwards.
  // A tick for the same second as the last, or for an earlier one, gives no event.
  EXPECT_EQ(lines_of([] {
              Zv_JsApi_Clock_OnTick(200, true);
              Zv_JsApi_Clock_OnTick(200, true);  // the same second: no second event
              Zv_JsApi_Clock_OnTick(199, true);
            }),
            Lines{});
  // The one event's date is rounded down to the hour: 200 seconds are 3 minutes 20, which
  // unrounded would store 3 * 60 + 20 = 200 and not 0.
  EXPECT_EQ(script(("say(ticks.length, ticks[0], c.granularity)")),
            Lines{"1 0 hours"});
}

TEST_F(Sensors, ClockModuleShapeFollowsTheApiVersion) {
  start_engine(true, api(1));
  // At API 1 the module object is itself the clock, while the test above gets it from the `clock`
  // export at API 2.
  EXPECT_EQ(script(("const m = require('clock');\n"
                      "say(m.granularity, m.clock, m.default)")),
            Lines{"off undefined undefined"});
}

TEST(HapticsPatterns, NamesMapToTheServicesPatterns) {
  // The match is exact: a capital letter, an empty name or a trailing space gives -1. Zero could
  // not serve as the answer for an unknown name, since it is a real pattern.
  const std::pair<const char*, int32_t> rows[] = {
      {"celebration-short", 0}, {"ring", 2}, {"confirmation-max", 8}, {"bump", 11},
      {"Bump", -1},             {"", -1},    {"bump ", -1}};
  for (const auto& [name, pattern] : rows) EXPECT_EQ(js::vibration_pattern(name), pattern) << name;
}

TEST_F(Sensors, HapticsPlaysKnownPatternsAndRefusesOthers) {
  start_engine(true, api(2));
  // 'Bump' differs from the accepted name by its capital alone, and the refusal is a TypeError
  // thrown to the script, not a false result.
  EXPECT_EQ(script(("const v = require('haptics').vibration;\n"
                      "say(v.start('bump'), v.stop(), require('haptics').default === v);\n"
                      "try { v.start('Bump'); } catch (e) { say(e.name, e.message); }")),
            (Lines{"true true true", "TypeError Invalid argument: Unknown vibration pattern"}));
}

TEST_F(Sensors, PowerReportsChargerAndBatteryAndTheirChanges) {
  // The level is set before the engine starts, so that the first script reads 64 and not whatever
  // the simulated battery held.
  ASSERT_EQ(Zv_ServiceBattery_SetLevel(64), kzv_ok);
  start_engine(true, api(2));
  EXPECT_EQ(script(("const p = require('power');\n"
                      "say(p.battery.chargeLevel, p.charger.connected === "
                      "p.charger.powerIsGood);\n"
                      "p.battery.onchange = () => say('battery', p.battery.chargeLevel);\n"
                      "p.charger.addEventListener('change', () => console.log('charger'));")),
            (Lines{"64 true"}));
  // The callbacks are called by hand with no value changed in between, so the handlers answer to
  // the notice itself. The charger uses a listener and the battery a handler property, which
  // covers both ways to subscribe.
  EXPECT_EQ(texts(lines_of([] {
              Zv_JsApi_Power_OnChargerChange();
              Zv_JsApi_Power_OnBatteryChange();
            })),
            (Lines{"charger", "battery 64"}));
  // Registering sent the charger's state and the battery's level at once.
  ASSERT_TRUE(m_app.heartbeat());
  int charger = 0;
  int battery = 0;
  for (const ZvVosQueueMsg& message : m_app.other_messages()) {
    if (message.type == kzv_msg_battery_event) ++charger;
    if (message.type == kzv_msg_battery_level) ++battery;
  }
  // The counts are lower bounds: what matters is that registering sent a notice of each kind, not
  // how many came in all.
  EXPECT_GE(charger, 1);
  EXPECT_GE(battery, 1);
}

}  // namespace
}  // namespace zv::test
