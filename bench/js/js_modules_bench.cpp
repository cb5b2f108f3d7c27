// The data modules against what they stand beside, in one run, as ratios:
// - `cbor.encode` and `cbor.decode` of a 4 KB object against `JSON.stringify` and
//   `JSON.parse` of the same object in the same engine, on the app's thread;
// - `crypto.subtle.digest('SHA-256', ...)` of 64 KB (promise made and settled included)
//   against OpenSSL's SHA-256 of the same bytes called directly;
// - a messaging round trip (`peerSocket.send` until the echo reaches `onmessage`) against the
//   companion loopback's own echo of the same bytes sent and read by native calls.
// The figures and how they were taken are in README.md beside this file.

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "host/simcontrol/sim_control_services.h"
#include "js/api/api_util.h"
#include "js/modules/module_entries.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/startup/control_hooks.h"
#include "services/startup/services_context.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr int rounds_per_script = 100;

using Bench = test::JsBench;

// The scripts' engine heap. The API at 6.0.0 starts with about 155 KiB of the default 256 KiB
// taken (the document's classes alone about 58 KiB); the value below (about 30 KiB in the
// engine), its two encodings and the result being made beside the last one's do not fit in the
// rest. A heap an app may also be
// given (ZV_JS_HEAP_KB) holds them with room, so that both sides are timed at their own work
// rather than at collections forced by a bound they both brush.
constexpr size_t script_heap_bytes = 512 * 1024;

// About 4 KB of JSON (and a little less as CBOR): records of numbers, texts, flags and arrays.
// Each benchmark makes only what it uses.
constexpr const char* value_setup =
    "var cbor = require('cbor');\n"
    "var value = []; for (var i = 0; i < 40; i++) value.push({id: i, name: 'item ' + i,\n"
    "  score: i * 1.5, tags: ['a', 'bb'], ok: i % 2 == 0, nested: {x: i, y: -i}});\n"
    "var json = JSON.stringify(value); var bytes = cbor.encode(value);\n"
    "var sink; var sizes = json.length + ' ' + bytes.byteLength;\n";
constexpr const char* block_setup =
    "var crypto = require('crypto');\n"
    "var block = new ArrayBuffer(65536); new Uint8Array(block).fill(7);\n"
    "var sink; var sizes = 'none';\n";

void run_script(benchmark::State& state, const char* body, const char* setup = value_setup) {
  js::EngineSettings settings;
  settings.heap_bytes = script_heap_bytes;
  Bench bench(settings);
  bench.start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  std::string sizes;
  (void)bench.m_app.run([&] {
    js::JsValue result = bench.engine().eval(setup, "setup.js");
    if (result.is_exception()) state.SkipWithError("the setup threw");
    js::JsValue size = bench.engine().eval("sizes", "size.js");
    const char* text = JS_ToCString(bench.engine().context(), size.get());
    sizes = text != nullptr ? text : "";
    JS_FreeCString(bench.engine().context(), text);
  });
  const std::string script = "for (var r = 0; r < " + std::to_string(rounds_per_script) +
                             "; ++r) " + body + ";";
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = Clock::now();
      js::JsValue result = bench.engine().eval(script, "bench.js");
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (result.is_exception()) {
        // What it threw, so that a failure says why.
        js::JsValue error(bench.engine().context(), JS_GetException(bench.engine().context()));
        const char* text = JS_ToCString(bench.engine().context(), error.get());
        state.SkipWithError((std::string("the script threw: ") + (text != nullptr ? text : "?")).c_str());
        JS_FreeCString(bench.engine().context(), text);
      }
      Zv_JContext_RunJobs();
      (void)bench.engine().eval("sink = undefined", "reset.js");
    });
    state.SetIterationTime(seconds);
  }
  state.SetLabel("json/cbor bytes " + sizes);
}

void BM_CborEncode(benchmark::State& state) { run_script(state, "sink = cbor.encode(value)"); }
void BM_JsonStringify(benchmark::State& state) { run_script(state, "sink = JSON.stringify(value)"); }
void BM_CborDecode(benchmark::State& state) { run_script(state, "sink = cbor.decode(bytes)"); }
void BM_JsonParse(benchmark::State& state) { run_script(state, "sink = JSON.parse(json)"); }
void BM_Digest64K(benchmark::State& state) {
  run_script(state, "sink = crypto.subtle.digest('SHA-256', block)", block_setup);
}

void BM_OpenSslSha256_64K(benchmark::State& state) {
  const std::vector<unsigned char> block(65536, 7);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds_per_script; ++r) {
      SHA256(block.data(), block.size(), digest);
      benchmark::DoNotOptimize(digest);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

// ---- Messaging round trip -----------------------------------------------------------------

// The loopback lets an app have one message in flight: after the peer has forwarded it, a 10 s
// throttle runs before the app may send again. Each round trip here is measured on an idle
// link, as an app sees it when its sends are further apart than that: the peer starts the
// throttle as the control server does, but its timer never fires; the benchmark ends it by
// hand between round trips, out of the measured time, for both sides alike.
class HeldThrottle final : public services::OneShotTimer {
 public:
  ZvStatus create(int32_t, uint16_t) override { return kzv_ok; }
  ZvStatus start(uint32_t milliseconds) override {
    m_milliseconds.store(milliseconds);
    m_starts.fetch_add(1);
    return kzv_ok;
  }
  ZvStatus stop() override { return kzv_ok; }

  uint32_t starts() const { return m_starts.load(); }
  uint32_t milliseconds() const { return m_milliseconds.load(); }

 private:
  std::atomic<uint32_t> m_starts{0};
  std::atomic<uint32_t> m_milliseconds{0};
};

constexpr uint16_t peer_quit_message = 250;

int64_t ticks(Clock::time_point point) { return point.time_since_epoch().count(); }

// The phone's side as the control server plays it (its own hooks: take the app's message,
// then start the throttle), answering each message with the same bytes at once.
class EchoPeer {
 public:
  EchoPeer() : m_queue(Zv_Vos_MsgQueueCreate("benchPeer", 8, 16)) {
    services::fill_app_comm_hooks(m_hooks);
    (void)m_hooks.appcomm_register_peer(m_queue);
    m_thread = std::thread([this] { loop(); });
  }
  ~EchoPeer() {
    (void)Zv_Vos_MsgQueueSend(m_queue, peer_quit_message, 0, 0, nullptr, 0);
    m_thread.join();
    (void)Zv_Vos_MsgQueueDelete(m_queue);
  }
  EchoPeer(const EchoPeer&) = delete;
  EchoPeer& operator=(const EchoPeer&) = delete;

  uint32_t failures() const { return m_failures.load(); }
  // When the peer took the last message, and when it began to answer it (the app is woken
  // by the answer's notice). Both are written before the answer goes out.
  Clock::time_point took() const { return Clock::time_point(Clock::duration(m_took.load())); }
  Clock::time_point answering() const {
    return Clock::time_point(Clock::duration(m_answering.load()));
  }

 private:
  void loop() {
    std::vector<uint8_t> bytes;
    for (;;) {
      ZvVosQueueMsg message{};
      if (vos::receive(m_queue, kzv_wait_forever, message) != kzv_ok) continue;
      if (message.type == peer_quit_message) return;
      if (message.type != kzv_msg_app_comm || message.subtype != kzv_appcomm_message) continue;
      m_took.store(ticks(Clock::now()));
      uint32_t words[4] = {};
      std::memcpy(words, message.payload, sizeof words);
      bytes.resize(words[2]);
      if (m_hooks.appcomm_take_message(static_cast<int32_t>(words[3]), bytes.data(), words[2]) !=
          kzv_ok) {
        m_failures.fetch_add(1);
      } else {
        m_answering.store(ticks(Clock::now()));
        if (m_hooks.appcomm_deliver(bytes.data(), words[2]) != kzv_ok) m_failures.fetch_add(1);
      }
      m_hooks.appcomm_send_done();
    }
  }

  simcontrol::Services m_hooks{};
  int32_t m_queue;
  std::atomic<uint32_t> m_failures{0};
  std::atomic<int64_t> m_took{0};
  std::atomic<int64_t> m_answering{0};
  std::thread m_thread;
};

// The fixture's engine, a loopback of the benchmark's own (its throttle held) over the
// services' app data, and the echoing peer.
struct Link {
  Link() {
    bench.start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
    // The loopback starts a throttle only once it has a queue for the expiry; the held one
    // never posts there.
    (void)loopback.set_timer_queue(bench.m_app.queue());
  }
  ~Link() {
    // The port closes the session at the engine's end: while this loopback is the one.
    bench.stop_engine();
  }

  // Ends the throttle that the peer started for message number `number`.
  bool release(uint32_t number) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (throttle.starts() < number) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    loopback.throttle_expired();
    return true;
  }

  // On the app's thread: takes what arrives on the app's queue, handing the link's notices
  // and the module's data-sent notice to `handle`, until a message from the peer was handled.
  // False when none came in time.
  template <class Handle>
  bool until_echo(Handle handle) {
    for (;;) {
      ZvVosQueueMsg message{};
      if (vos::receive(bench.m_app.queue(), 5000, message) != kzv_ok) return false;
      const bool echo =
          message.type == kzv_msg_app_comm && message.subtype == kzv_appcomm_message;
      if (echo) echo_seen = Clock::now();
      handle(message);
      if (echo) return true;
    }
  }

  // The notices already on the app's queue (the session's opening) to `handle`.
  template <class Handle>
  void drain(Handle handle) {
    ZvVosQueueMsg message{};
    while (vos::receive(bench.m_app.queue(), 0, message) == kzv_ok) handle(message);
  }

  Bench bench;
  HeldThrottle throttle;
  services::AppCommLoopback loopback{services::Context::the().app_data(), throttle};
  services::AppCommLoopback::Install installed{loopback};
  EchoPeer peer;
  uint32_t sent = 0;  // messages sent on the link, by either side
  Clock::time_point echo_seen;  // when `until_echo` last took the echo's notice
};

// Where one side's round trips went, summed: from the start to the peer taking the message,
// from the peer's answer to the app taking its notice (the app's wake-up), and from there to
// the end (the app's handling of the answer).
struct Phases {
  void add(const Link& link, Clock::time_point start, Clock::time_point end) {
    to_peer += std::chrono::duration<double>(link.peer.took() - start).count();
    wake += std::chrono::duration<double>(link.echo_seen - link.peer.answering()).count();
    after += std::chrono::duration<double>(end - link.echo_seen).count();
  }
  void report(benchmark::State& state, const std::string& side, size_t count) const {
    if (count == 0) return;
    const auto micro = [&](double seconds) { return seconds * 1e6 / static_cast<double>(count); };
    state.counters[side + "_to_peer_us"] = micro(to_peer);
    state.counters[side + "_wake_us"] = micro(wake);
    state.counters[side + "_after_us"] = micro(after);
  }

  double to_peer = 0;
  double wake = 0;
  double after = 0;
};

// The message: `records` of the cbor benchmarks' records (one record alone for 1), and with
// `socket`, the socket whose handler keeps the echo.
std::string message_setup(int64_t records, bool socket) {
  const std::string value_script =
      "var cbor = require('cbor');\n"
      "function record(i) { return {id: i, name: 'item ' + i, score: i * 1.5,\n"
      "  tags: ['a', 'bb'], ok: i % 2 == 0, nested: {x: i, y: -i}}; }\n"
      "var value = " +
      (records == 1 ? std::string("record(1)")
                    : "[]; for (var i = 0; i < " + std::to_string(records) +
                          "; i++) value.push(record(i))") +
      ";\nvar bytes = cbor.encode(value);\n";
  if (!socket) return value_script;
  return value_script +
      "var socket = require('messaging').peerSocket; var echoes = 0, echoed;\n"
      "socket.onmessage = function(e) { ++echoes; echoed = e.data; };\n"
      "function ping() { socket.send(value); }\n";
}

void open_link() {
  const ZvAppCommSessionState open{2, 0};
  (void)Zv_AppComm_SetSessionState(&open);
}

// What the runner does with the app's messages 61 and 86/0.
void runner_dispatch(const ZvVosQueueMsg& message) {
  if (message.type == kzv_msg_app_comm) {
    Zvapp_Calyx_HandleAppCommMsg(message.subtype, message.payload);
  } else if (message.type == kzv_msg_js_port && message.subtype == 0) {
    Zv_JsApi_Messaging_OnDataSent();
  }
}

// The script's side: its `ping()` (which sends the value) and the link, set up on the app's
// thread by `open`.
struct ScriptSide {
  // Loads the message's script with its socket, opens the link and takes the session's
  // opening. False when the script threw.
  bool open(Link& link, int64_t records) {
    bool ok = true;
    (void)link.bench.m_app.run([&] {
      js::JsValue result = link.bench.engine().eval(message_setup(records, true), "setup.js");
      ok = !result.is_exception();
      JSContext* context = link.bench.engine().context();
      js::JsValue bytes = link.bench.engine().eval("bytes", "bytes.js");
      size_t length = 0;
      const uint8_t* data = JS_GetArrayBuffer(context, &length, bytes.get());
      if (data != nullptr) message.assign(data, data + length);
      JSValue global = JS_GetGlobalObject(context);
      ping = JS_GetPropertyStr(context, global, "ping");
      JS_FreeValue(context, global);
      open_link();
      link.drain(runner_dispatch);
    });
    return ok;
  }

  // From the script's `socket.send(value)` until the echo has been decoded and handed to
  // `onmessage`, on the app's thread; then the link's throttle ended, untimed. The seconds,
  // or a negative value when no echo came.
  double round_trip(Link& link) {
    double seconds = -1;
    (void)link.bench.m_app.run([&] {
      JSContext* context = link.bench.engine().context();
      const auto start = Clock::now();
      JSValue result = JS_Call(context, ping, JS_UNDEFINED, 0, nullptr);
      const bool threw = JS_IsException(result);
      JS_FreeValue(context, result);
      const bool echoed = !threw && link.until_echo(runner_dispatch);
      const auto end = Clock::now();
      if (echoed) {
        seconds = std::chrono::duration<double>(end - start).count();
        phases.add(link, start, end);
      }
      // The peer may answer before `send` has posted its data-sent notice; the runner then
      // handles the notice after `onmessage`, here out of the measured time. Left on the
      // queue, the fixture's own loop would take it and the module would wait for it for
      // ever, posting no notice again.
      link.drain(runner_dispatch);
    });
    if (seconds < 0 || !link.release(++link.sent)) return -1;
    ++round_trips;
    return seconds;
  }

  // Empty when every round trip's echo reached `onmessage` whole; else what went wrong.
  std::string check(Link& link) {
    std::string echoes;
    (void)link.bench.m_app.run([&] {
      JSContext* context = link.bench.engine().context();
      JS_FreeValue(context, ping);
      ping = JS_UNDEFINED;
      js::JsValue count = link.bench.engine().eval(
          "echoes + ' ' + (cbor.encode(echoed).byteLength == bytes.byteLength)", "count.js");
      const char* text = JS_ToCString(context, count.get());
      echoes = text != nullptr ? text : "";
      JS_FreeCString(context, text);
    });
    if (round_trips > 0 && echoes != std::to_string(round_trips) + " true") {
      return "the echoes were not all received whole";
    }
    return {};
  }

  JSValue ping = JS_UNDEFINED;
  std::vector<uint8_t> message;  // the value's CBOR bytes, as the script encoded them
  uint32_t round_trips = 0;
  Phases phases;
};

// The native side: the same bytes sent with `Zv_AppComm_Send` on the session `session`, the
// answer read whole and deleted with `Zv_AppData_GetSize`, `Zv_AppData_Read` and
// `Zv_AppData_Delete`, on the app's thread; then the link's throttle ended, untimed. The
// seconds, or a negative value when no echo came.
struct NativeSide {
  double echo(Link& link) {
    double seconds = -1;
    (void)link.bench.m_app.run([&] {
      const auto start = Clock::now();
      if (Zv_AppComm_Send(session, static_cast<uint32_t>(bytes.size()), bytes.data()) != kzv_ok) {
        return;
      }
      const bool echoed = link.until_echo([&](const ZvVosQueueMsg& message) {
        if (message.type != kzv_msg_app_comm || message.subtype != kzv_appcomm_message) return;
        uint32_t words[4] = {};
        std::memcpy(words, message.payload, sizeof words);
        const auto handle = static_cast<ZvAppDataHandle>(words[3]);
        ZvAppDataSize info{};
        uint32_t count = 0;
        whole = whole && Zv_AppData_GetSize(handle, &info) == kzv_ok &&
                info.count * info.element_size == answer.size() &&
                Zv_AppData_Read(handle, 0, answer.data(), static_cast<uint32_t>(answer.size()),
                                &count) == kzv_ok &&
                count == answer.size();
        (void)Zv_AppData_Delete(handle);
      });
      const auto end = Clock::now();
      if (echoed) {
        seconds = std::chrono::duration<double>(end - start).count();
        phases.add(link, start, end);
      }
    });
    if (seconds < 0 || !link.release(++link.sent)) return -1;
    return seconds;
  }

  bool received_whole() const { return whole && answer == bytes; }

  int32_t session = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> answer;
  bool whole = true;
  Phases phases;
};

std::string link_label(const Link& link, size_t bytes) {
  return "cbor bytes " + std::to_string(bytes) + ", throttle " +
         std::to_string(link.throttle.milliseconds()) + " ms held";
}

// From the script's `socket.send(value)` until the echo has been decoded and handed to
// `onmessage`, on the app's thread.
void BM_MessagingRoundTrip(benchmark::State& state) {
  Link link;
  ScriptSide script;
  if (!script.open(link, state.range(0))) state.SkipWithError("the setup threw");
  for (auto _ : state) {
    const double seconds = script.round_trip(link);
    if (seconds < 0) {
      state.SkipWithError("no echo");
      break;
    }
    state.SetIterationTime(seconds);
  }
  const std::string fault = script.check(link);
  if (!fault.empty() || link.peer.failures() != 0) {
    state.SkipWithError("the echoes were not all received whole");
  }
  state.SetLabel(link_label(link, script.message.size()));
}

// The loopback's own echo of the same bytes: sent with `Zv_AppComm_Send` and the answer read
// whole and deleted with the app data calls, on the app's thread.
void BM_LoopbackEcho(benchmark::State& state) {
  Link link;
  NativeSide native;
  (void)link.bench.m_app.run([&] {
    js::JsValue result = link.bench.engine().eval(message_setup(state.range(0), false), "setup.js");
    if (result.is_exception()) state.SkipWithError("the setup threw");
    JSContext* context = link.bench.engine().context();
    js::JsValue buffer = link.bench.engine().eval("bytes", "bytes.js");
    size_t length = 0;
    const uint8_t* data = JS_GetArrayBuffer(context, &length, buffer.get());
    if (data != nullptr) native.bytes.assign(data, data + length);
  });
  native.answer.resize(native.bytes.size());
  (void)link.bench.m_app.run([&] {
    native.session = Zv_AppComm_OpenSession(link.bench.m_app.queue());
    open_link();
    link.drain([](const ZvVosQueueMsg&) {});
  });
  for (auto _ : state) {
    const double seconds = native.echo(link);
    if (seconds < 0) {
      state.SkipWithError("no echo");
      break;
    }
    state.SetIterationTime(seconds);
  }
  (void)link.bench.m_app.run([&] { (void)Zv_AppComm_CloseSession(native.session); });
  if (!native.received_whole() || link.peer.failures() != 0) {
    state.SkipWithError("the echoes were not all received whole");
  }
  state.SetLabel(link_label(link, native.bytes.size()));
}

// The two above side by side on one link: the same engine, app thread, peer thread and
// session, each iteration one round trip and one echo of the same bytes (which goes first
// alternates), so that both meet the same thread placement, the same state of the caches and
// the same stretch of the machine's time. The iteration's time is the round trip's; counters:
// `echo_us` the echoes' mean, `ratio` the round trips' total over the echoes', and for each
// side (`rt`, `echo`) the mean of its phases: `to_peer_us` from the start until the peer took
// the message, `wake_us` from the peer's answer until the app took its notice, `after_us` from
// there to the end.
void BM_RoundTripBesideEcho(benchmark::State& state) {
  Link link;
  ScriptSide script;
  if (!script.open(link, state.range(0))) state.SkipWithError("the setup threw");
  NativeSide native;
  native.session = kzv_appcomm_session;  // the one the module opened
  native.bytes = script.message;
  native.answer.resize(native.bytes.size());
  double round_trip_total = 0;
  double echo_total = 0;
  size_t pairs = 0;
  bool echo_first = true;
  for (auto _ : state) {
    double round_trip = 0;
    double echo = 0;
    if (echo_first) {
      echo = native.echo(link);
      if (echo >= 0) round_trip = script.round_trip(link);
    } else {
      round_trip = script.round_trip(link);
      if (round_trip >= 0) echo = native.echo(link);
    }
    echo_first = !echo_first;
    if (round_trip < 0 || echo < 0) {
      state.SkipWithError("no echo");
      break;
    }
    round_trip_total += round_trip;
    echo_total += echo;
    ++pairs;
    state.SetIterationTime(round_trip);
  }
  const std::string fault = script.check(link);
  if (!fault.empty() || !native.received_whole() || link.peer.failures() != 0) {
    state.SkipWithError("the echoes were not all received whole");
  }
  state.counters["echo_us"] =
      benchmark::Counter(echo_total * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = echo_total > 0 ? round_trip_total / echo_total : 0;
  script.phases.report(state, "rt", pairs);
  native.phases.report(state, "echo", pairs);
  state.SetLabel(link_label(link, native.bytes.size()));
}

BENCHMARK(BM_CborEncode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonStringify)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CborDecode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Digest64K)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslSha256_64K)->UseManualTime()->Unit(benchmark::kMicrosecond);
// One record (61 bytes of CBOR) and 15 (857 bytes, near the largest message).
BENCHMARK(BM_MessagingRoundTrip)->Arg(1)->Arg(15)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopbackEcho)->Arg(1)->Arg(15)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripBesideEcho)->Arg(1)->Arg(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
