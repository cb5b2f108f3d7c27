// The accelerometer at 100 Hz in batches of 10 into a script against the hub's own delivery
// to a native queue, in one run, per sample:
// - `BM_AccelIntoScript`: ten hub samples stored, then the app's data-ready handling as the
//   runner's switch calls it (read, thinning, conversion, batching into the readings arrays and
//   one `onreading` call), for an app below API 4.1.0, on the app's thread of the framework's
//   test fixture;
// - `BM_AccelIntoScriptWarm`: the same, timed on the second of two deliveries made in one go
//   on the app's thread, so that it finds the caches warm as each loop of the native
//   reference does;
// - `BM_AccelIntoNativeQueue`: ten hub samples stored, the data-ready notice taken from a
//   native client's queue and the batch read.
// The figures and how they were taken are in README.md beside this file.

#include <benchmark/benchmark.h>

#include <chrono>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "host/sensors/sensor_hub.h"
#include "js/sensors/sensor_entries.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr uint8_t samples_per_delivery = 10;

using Bench = test::JsBench;

ZvSensorBatch batch_of(uint32_t first, uint8_t count) {
  ZvSensorBatch batch{};
  batch.count = count;
  for (uint8_t i = 0; i < count; ++i) {
    batch.samples[i].timestamp = first + i;
    batch.samples[i].motion.x = static_cast<int16_t>(1000 + i);
    batch.samples[i].motion.y = -2000;
    batch.samples[i].motion.z = 16384;
  }
  return batch;
}

// The script's sensor of 10-sample batches, started, and its settling samples delivered.
bool start_script_sensor(Bench& bench) {
  bench.start_engine(true, ZvJsApiVersion{4, 0, 0, {}});
  bool started = false;
  (void)bench.m_app.run([&] {
    js::JsValue result = bench.engine().eval(
        "var a = new (require('accelerometer').Accelerometer)({frequency: 100, batch: 10});\n"
        "var events = 0, sum = 0;\n"
        "a.onreading = function () { events++; sum += a.readings.x[9]; };\n"
        "a.start();",
        "setup.js");
    started = !result.is_exception();
    // The samples a start drops.
    const ZvSensorBatch settling = batch_of(0, kzv_sensor_batch_capacity);
    (void)Zv_ServiceSensorHub_EnqueueSamples(kzv_sensor_accelerometer, &settling);
    Zv_JsApi_Motion_OnData(kzv_msg_accel);
  });
  return started;
}

// The script's `events` against the deliveries made.
void check_script_events(Bench& bench, benchmark::State& state, int64_t deliveries) {
  int32_t events = 0;
  (void)bench.m_app.run([&] {
    js::JsValue value = bench.engine().eval("events", "events.js");
    (void)JS_ToInt32(bench.engine().context(), &events, value.get());
  });
  if (events != deliveries) state.SkipWithError("a delivery did not end in one reading event");
}

// `untimed` deliveries, then one timed, in each call on the app's thread.
void accel_into_script(benchmark::State& state, int untimed) {
  Bench bench;
  if (!start_script_sensor(bench)) {
    state.SkipWithError("the setup threw");
    return;
  }
  uint32_t time = 100;
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      for (int i = 0; i < untimed; ++i) {
        const ZvSensorBatch batch = batch_of(time, samples_per_delivery);
        (void)Zv_ServiceSensorHub_EnqueueSamples(kzv_sensor_accelerometer, &batch);
        Zv_JsApi_Motion_OnData(kzv_msg_accel);
        time += samples_per_delivery;
      }
      const ZvSensorBatch batch = batch_of(time, samples_per_delivery);
      const auto start = Clock::now();
      (void)Zv_ServiceSensorHub_EnqueueSamples(kzv_sensor_accelerometer, &batch);
      Zv_JsApi_Motion_OnData(kzv_msg_accel);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      time += samples_per_delivery;
    });
    state.SetIterationTime(seconds);
  }
  check_script_events(bench, state, static_cast<int64_t>(state.iterations()) * (untimed + 1));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples_per_delivery);
}

// The delivery as the app's thread makes it when a notice wakes it.
void BM_AccelIntoScript(benchmark::State& state) { accel_into_script(state, 0); }

// The same delivery made right after another on the same wake, as the native reference's loop
// makes each of its own: the caches and the core as the last delivery left them.
void BM_AccelIntoScriptWarm(benchmark::State& state) { accel_into_script(state, 1); }

void BM_AccelIntoNativeQueue(benchmark::State& state) {
  // The fixture's contexts (the hub among them); no engine.
  Bench bench;
  const int32_t queue = Zv_Vos_MsgQueueCreate("benchq", 32, 24);
  ZvHandle handle = 0;
  if (queue <= 0 ||
      Zv_ServiceSensorHub_Open(kzv_sensor_accelerometer, queue, Zv_Vos_ProcessGetCurrentId(), 100,
                               &handle) != kzv_ok ||
      Zv_ServiceSensorHub_Start(kzv_sensor_accelerometer) != kzv_ok) {
    state.SkipWithError("the hub could not be opened");
    return;
  }
  uint32_t time = 100;
  uint32_t read = 0;
  for (auto _ : state) {
    const ZvSensorBatch batch = batch_of(time, samples_per_delivery);
    const auto start = Clock::now();
    (void)Zv_ServiceSensorHub_EnqueueSamples(kzv_sensor_accelerometer, &batch);
    uint16_t type = 0;
    uint16_t subtype = 0;
    uint32_t value = 0;
    uint8_t length = 0;
    uint8_t payload[24];
    if (Zv_Vos_MsgQueueReceive(queue, 0, &type, &subtype, &value, payload, sizeof payload,
                               &length) == kzv_ok &&
        subtype == kzv_sensor_event_data_ready) {
      ZvSensorBatch out{};
      if (Zv_ServiceSensorHub_ReadBatch(kzv_sensor_accelerometer, &out) == kzv_ok) {
        read += out.count;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(read);
    time += samples_per_delivery;
  }
  (void)Zv_ServiceSensorHub_Stop(kzv_sensor_accelerometer);
  (void)Zv_ServiceSensorHub_Close(kzv_sensor_accelerometer, Zv_Vos_ProcessGetCurrentId(), handle);
  (void)Zv_Vos_MsgQueueDelete(queue);
  if (read != state.iterations() * samples_per_delivery) {
    state.SkipWithError("a delivery did not reach the native client");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples_per_delivery);
}

BENCHMARK(BM_AccelIntoScript)->UseManualTime();
BENCHMARK(BM_AccelIntoScriptWarm)->UseManualTime();
BENCHMARK(BM_AccelIntoNativeQueue)->UseManualTime();

}  // namespace
