// Round trips of a small request from one loopback client: through the websocket layer's
// server (service thread, owner queue, owner thread echoing), through the control server
// (the same path plus the JSON-RPC session and the method table, answering with an error),
// and against a bare libwebsockets echo server on a thread of its own. Counters p50_us and p99_us give the latencies; the
// items-per-second column gives the requests per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_types.h"
#include "base/util/no_destructor.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "host/ws/websocket.h"
#include "host/ws/websocket_service.h"
#include "support/host/bare_echo_server.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string s_request = R"({"jsonrpc":"2.0","method":"input.button","params":{"button":"up","pressed":"true"},"id":1})";
// Answered by the control server without any service or log line: "initialize" without
// parameters is refused with -32602.
const std::string s_control_request = R"({"jsonrpc":"2.0","method":"initialize","id":1})";

// ---- The websocket layer's server with an owner thread that echoes ----------------------

int32_t s_echo_queue = 0;

void echo_owner(void*) {
  std::vector<char> buffer(65536);
  for (;;) {
    ZvVosQueueMsg message{};
    if (zv::vos::receive(s_echo_queue, kzv_wait_forever, message) != kzv_ok) continue;
    if (message.type != kzv_msg_websocket || message.subtype != kzv_websocket_received) continue;
    sZvWebSocket* socket = nullptr;
    std::memcpy(&socket, message.payload, sizeof socket);
    const uint32_t length = Zv_WebSocket_Receive(socket, buffer.data(), buffer.size());
    if (length > 0) (void)Zv_WebSocket_SendText(socket, buffer.data(), length);
  }
}

uint16_t layer_server_port() {
  static uint16_t s_port = [] {
    // The control server's threads bring the websocket service thread with them; never
    // stopped, since the echo owner serves until the program ends.
    static zv::NoDestructor<zv::test::ControlServerThreads> s_threads(
        zv::test::ControlServerThreads::Start::ThreadsOnly);
    if (!s_threads->up()) return uint16_t{0};
    s_echo_queue = Zv_Vos_MsgQueueCreate("echo", 64, 24);
    static const ZvVosThreadDef def = {0, "EchoOwner", echo_owner, 0, 112, 1};
    ZvVosThread thread = 0;
    (void)Zv_Vos_ThreadCreate(&def, nullptr, &thread);
    const ZvWebSocketServerInfo info{"127.0.0.1", 0, s_echo_queue, 0};
    if (Zv_WebSocket_CreateServer(&info) != kzv_ok) return uint16_t{0};
    return Zv_WebSocket_GetServerPort(s_echo_queue);
  }();
  return s_port;
}

// The same layer's server with an owner that echoes every message on the service thread as it
// arrives (the way the control server answers its quick requests): the layer's own cost
// without the hand-over to an owner's thread.
class DirectEcho final : public zv::ws::DirectReceiver {
 public:
  bool take(sZvWebSocket& socket, const uint8_t* data, size_t length) override {
    return Zv_WebSocket_SendText(&socket, reinterpret_cast<const char*>(data),
                                 static_cast<uint32_t>(length)) == length;
  }
  void not_queued() override {}
};

uint16_t direct_server_port() {
  static uint16_t s_port = [] {
    if (layer_server_port() == 0) return uint16_t{0};
    // Its queue only ever gets the connections' notices.
    const int32_t queue = Zv_Vos_MsgQueueCreate("echodir", 64, 24);
    static DirectEcho s_echo;
    zv::ws::WebSocketService::the().set_direct_receiver(queue, &s_echo);
    const ZvWebSocketServerInfo info{"127.0.0.1", 0, queue, 0};
    if (Zv_WebSocket_CreateServer(&info) != kzv_ok) return uint16_t{0};
    return Zv_WebSocket_GetServerPort(queue);
  }();
  return s_port;
}

// An answer of the expected length, or an echo of the request itself.
void round_trips(benchmark::State& state, uint16_t port, const std::string& request,
                 size_t answer_length) {
  zv::test::RawWsPeer client;
  if (port == 0 || !client.connect(port, "/", 5s)) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<double> latencies;
  latencies.reserve(200000);
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!client.send_text(request)) {
      state.SkipWithError("send failed");
      break;
    }
    const auto echo = client.read_text(5s);
    if (!echo || echo->size() != answer_length) {
      state.SkipWithError("no echo");
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
}

void BM_RoundTripThroughWebsocketLayer(benchmark::State& state) {
  round_trips(state, layer_server_port(), s_request, s_request.size());
}

void BM_RoundTripThroughControlServer(benchmark::State& state) {
  static const std::string answer =
      R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid Params"},"id":1})";
  const zv::test::ControlServerThreads server;
  round_trips(state, server.port(), s_control_request, answer.size());
}

void BM_RoundTripThroughWebsocketLayerOnItsThread(benchmark::State& state) {
  round_trips(state, direct_server_port(), s_request, s_request.size());
}

void BM_RoundTripThroughBareLibwebsockets(benchmark::State& state) {
  round_trips(state, zv::test::bare_echo_server_port(), s_request, s_request.size());
}

// The control server's round trip and the bare server's, taken in turn by one client thread
// (which goes first alternates), so that both see the same moments of the machine: runs of
// their own put each on its own stretch of time, and the bare side's p50 alone moves by 10 %
// between runs. The time is the control side's; counters: both p50s and their ratio.
void BM_ControlBesideBare(benchmark::State& state) {
  static const std::string answer =
      R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid Params"},"id":1})";
  const zv::test::ControlServerThreads server;
  zv::test::RawWsPeer control;
  zv::test::RawWsPeer bare;
  if (server.port() == 0 || !control.connect(server.port(), "/", 5s) ||
      zv::test::bare_echo_server_port() == 0 ||
      !bare.connect(zv::test::bare_echo_server_port(), "/", 5s)) {
    state.SkipWithError("no server");
    return;
  }
  const auto one = [](zv::test::RawWsPeer& peer, const std::string& request,
                      size_t answer_length) -> double {
    const auto start = Clock::now();
    if (!peer.send_text(request)) return -1;
    const auto echo = peer.read_text(5s);
    if (!echo || echo->size() != answer_length) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  std::vector<double> control_us;
  std::vector<double> bare_us;
  control_us.reserve(200000);
  bare_us.reserve(200000);
  bool control_first = true;
  for (auto _ : state) {
    double control_time = 0;
    double bare_time = 0;
    if (control_first) {
      control_time = one(control, s_control_request, answer.size());
      bare_time = one(bare, s_request, s_request.size());
    } else {
      bare_time = one(bare, s_request, s_request.size());
      control_time = one(control, s_control_request, answer.size());
    }
    control_first = !control_first;
    if (control_time < 0 || bare_time < 0) {
      state.SkipWithError("no answer");
      break;
    }
    state.SetIterationTime(control_time / 1e6);
    control_us.push_back(control_time);
    bare_us.push_back(bare_time);
  }
  if (control_us.empty()) return;
  std::sort(control_us.begin(), control_us.end());
  std::sort(bare_us.begin(), bare_us.end());
  const double control_p50 = control_us[control_us.size() / 2];
  const double bare_p50 = bare_us[bare_us.size() / 2];
  state.counters["p50_us"] = control_p50;
  state.counters["bare_p50_us"] = bare_p50;
  state.counters["ratio"] = control_p50 / bare_p50;
  state.SetItemsProcessed(static_cast<int64_t>(control_us.size()));
}

BENCHMARK(BM_RoundTripThroughWebsocketLayer)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RoundTripThroughWebsocketLayerOnItsThread)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RoundTripThroughControlServer)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RoundTripThroughBareLibwebsockets)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ControlBesideBare)->MinTime(2.0)->UseManualTime();

}  // namespace
