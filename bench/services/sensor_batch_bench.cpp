// One "sensor.update" carrying many readings, sent by a front end over a loopback websocket to
// the control server of this process: the time from the send to the answer. Each reading is
// a heart rate, so nothing but the walk over the readings and their conversion is measured.
// Readings were found by walking the array from its start, so a request of 16,000 readings
// took seconds; the array is walked once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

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

// A request of `count` heart-rate readings (the largest message a front end may send, 512 KiB,
// holds about 13,500 of them).
std::string request_of(int count) {
  std::string request =
      R"({"jsonrpc":"2.0","method":"sensor.update","params":{"sensor":"hrm","readings":[)";
  for (int i = 0; i < count; ++i) {
    request += (i ? "," : "") + std::string(R"({"timestamp":")") + std::to_string(i) +
               R"(","heartRate":"60"})";
  }
  return request + R"(]},"id":1})";
}

void BM_SensorUpdateOfManyReadings(benchmark::State& state) {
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
  zv::test::RawWsPeer front_end;
  if (!front_end.connect(port, "/", 10s)) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string request = request_of(static_cast<int>(state.range(0)));
  const std::string expected = R"({"jsonrpc":"2.0","result":null,"id":1})";
  for (auto _ : state) {
    if (!front_end.send_text(request)) {
      state.SkipWithError("send failed");
      break;
    }
    // The server's own requests (a sensor start) may come before the answer.
    bool answered = false;
    while (!answered) {
      const auto text = front_end.read_text(60s);
      if (!text) break;
      answered = *text == expected;
    }
    if (!answered) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.counters["readings"] = static_cast<double>(state.range(0));
  state.counters["bytes"] = static_cast<double>(request.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Zv_SimControl_SetServices(nullptr);
}

BENCHMARK(BM_SensorUpdateOfManyReadings)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(12000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
