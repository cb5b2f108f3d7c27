// A front end replaying an accelerometer trace: one "sensor.update" with one reading every
// 5 ms (200 readings per second) for 30 s over a loopback websocket into the control server
// of this process, whose sensor hub tells the open sensor's client queue that data is ready.
//
// Counters: p50_us and p99_us from the front end's send of the request to the client's
// receipt of the data-ready message (so they include the loopback transfer to the server);
// server_cpu_us_per_reading, the CPU time per reading of every thread but the benchmark's own
// (the websocket service, the control server, the request's conversion and the hub), and
// front_end_cpu_us_per_reading, the benchmark thread's (building and sending the request,
// pacing, reading the answer and the batch). The wakes counters are voluntary context
// switches per reading (/proc): of the websocket service thread, of the control server's two
// threads, and of every thread but the benchmark's own, which is the sensor client and wakes
// once a reading for its data-ready message. ZV_REPLAY_SECONDS shortens the run.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "base/vos/msg_queue.h"
#include "idle/proc_threads.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_services.h"
#include "services/frontend/user_data_requests.h"
#include "services/goals/goals.h"
#include "services/location/location.h"
#include "services/settings/system_settings.h"
#include "services/startup/control_hooks.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class NoSink final : public zv::services::SettingsChangeSink {
 public:
  void announce(uint32_t) override {}
  void notify_now(uint16_t) override {}
};

class NoActivity final : public zv::services::ActivitySource {
 public:
  bool available() override { return false; }
  uint32_t value(uint32_t) override { return 0; }
};

class NoGps final : public zv::services::GpsReceiver {
 public:
  void start() override {}
  void stop() override {}
};

double cpu_us(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Voluntary switches of the server's threads: the websocket service's, the control server's
// two (whose names share their first 15 bytes) and all but the benchmark's own.
struct Wakes {
  uint64_t websocket = 0;
  uint64_t control = 0;
  uint64_t all_but_own = 0;
};

Wakes server_wakes(const std::string& own_name) {
  Wakes wakes;
  for (const auto& [name, count] : zv::bench::voluntary_switches(getpid())) {
    if (name == own_name) continue;
    wakes.all_but_own += count;
    if (name.rfind("SimWebSocket", 0) == 0) wakes.websocket += count;
    if (name.rfind("SimControl", 0) == 0) wakes.control += count;
  }
  return wakes;
}

std::string own_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// CPU time of every thread but this one: the server's side of the work.
double server_cpu_us() {
  return cpu_us(CLOCK_PROCESS_CPUTIME_ID) - cpu_us(CLOCK_THREAD_CPUTIME_ID);
}

void BM_SensorUpdateReplay(benchmark::State& state) {
  zv::test::ControlServerThreads server;
  const uint16_t port = server.port();
  if (port == 0) {
    state.SkipWithError("no control server");
    return;
  }
  zv::services::SettingsMutex mutex;
  NoSink sink;
  zv::services::SystemSettings settings(mutex, zv::host::system_clock(), sink);
  NoActivity activity;
  zv::services::Goals goals(activity, settings);
  NoGps gps;
  zv::services::Location location(zv::host::system_clock(), gps);
  zv::services::UserDataRequests requests(settings, goals, location);
  const zv::services::UserDataRequests::Install requests_installed(requests);
  static zv::simcontrol::Services s_hooks{};
  s_hooks = zv::simcontrol::Services{};
  zv::services::fill_user_data_hooks(s_hooks);
  Zv_SimControl_SetServices(&s_hooks);

  const int32_t client = Zv_Vos_MsgQueueCreate("replayc", 20, 16);
  ZvHandle handle = 0;
  if (client <= 0 ||
      Zv_ServiceSensorHub_Open(kzv_sensor_accelerometer, client, kzv_app_id_system, 200,
                               &handle) != kzv_ok ||
      Zv_ServiceSensorHub_Start(kzv_sensor_accelerometer) != kzv_ok) {
    state.SkipWithError("sensor not opened");
    return;
  }
  zv::test::RawWsPeer front_end;
  if (!front_end.connect(port, "/", 10s)) {
    state.SkipWithError("no connection");
    return;
  }
  // The hub tells the server's event queue that the sensor started: a "sensor.start" request.
  static_cast<void>(front_end.read_text(2s));

  const char* seconds_text = std::getenv("ZV_REPLAY_SECONDS");
  const int seconds = seconds_text != nullptr ? std::max(1, std::atoi(seconds_text)) : 30;
  const int readings = seconds * 200;
  std::vector<double> latencies;
  latencies.reserve(static_cast<size_t>(readings));
  double server_us = 0;
  double front_end_us = 0;
  const std::string own_name = own_thread_name();
  Wakes wakes_before;
  Wakes wakes_after;
  for (auto _ : state) {
    wakes_before = server_wakes(own_name);
    const double server_start = server_cpu_us();
    const double front_end_start = cpu_us(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    for (int i = 0; i < readings; ++i) {
      std::this_thread::sleep_until(start + i * 5ms);
      const double x = 9.81 * ((i % 200) - 100) / 100.0;
      const std::string request =
          R"({"jsonrpc":"2.0","method":"sensor.update","params":{"sensor":"accelerometer",)"
          R"("readings":[{"timestamp":")" + std::to_string(i * 5) + R"(","x":")" +
          std::to_string(x) + R"(","y":"0.5","z":"-9.81"}]},"id":)" + std::to_string(i + 1) +
          "}";
      const auto sent = Clock::now();
      if (!front_end.send_text(request)) {
        state.SkipWithError("send failed");
        return;
      }
      ZvVosQueueMsg ready{};
      if (zv::vos::receive(client, 2000, ready) != kzv_ok ||
          ready.subtype != kzv_sensor_event_data_ready) {
        state.SkipWithError("no data-ready message");
        return;
      }
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      ZvSensorBatch batch{};
      static_cast<void>(Zv_ServiceSensorHub_ReadBatch(kzv_sensor_accelerometer, &batch));
      if (!front_end.read_text(2s)) {
        state.SkipWithError("no answer");
        return;
      }
    }
    server_us = server_cpu_us() - server_start;
    front_end_us = cpu_us(CLOCK_THREAD_CPUTIME_ID) - front_end_start;
    wakes_after = server_wakes(own_name);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["readings"] = static_cast<double>(latencies.size());
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  state.counters["max_us"] = latencies.back();
  state.counters["server_cpu_us_per_reading"] = server_us / static_cast<double>(latencies.size());
  state.counters["front_end_cpu_us_per_reading"] =
      front_end_us / static_cast<double>(latencies.size());
  const auto per_reading = [&](uint64_t before, uint64_t after) {
    return static_cast<double>(after - before) / static_cast<double>(latencies.size());
  };
  state.counters["websocket_wakes_per_reading"] =
      per_reading(wakes_before.websocket, wakes_after.websocket);
  state.counters["control_wakes_per_reading"] =
      per_reading(wakes_before.control, wakes_after.control);
  state.counters["server_wakes_per_reading"] =
      per_reading(wakes_before.all_but_own, wakes_after.all_but_own);
  state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));

  static_cast<void>(Zv_ServiceSensorHub_Stop(kzv_sensor_accelerometer));
  static_cast<void>(Zv_ServiceSensorHub_Close(kzv_sensor_accelerometer, kzv_app_id_system, handle));
  Zv_SimControl_SetServices(nullptr);
}

BENCHMARK(BM_SensorUpdateReplay)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
