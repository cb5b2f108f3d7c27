// Reading a typical control request: the JSON-RPC envelope's members and then the params of
// "sensor.update" with one accelerometer reading, as the control server does. Side by side:
// RapidJSON parsing the message and looking up the same members.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/codec/json_reader.h"
#include "base/codec/json_rpc_session.h"
#include "host/simcontrol/sim_control_params.h"
#include "host/simcontrol/sim_control_services.h"

namespace {

constexpr char kRequest[] =
    R"({"jsonrpc":"2.0","method":"sensor.update","params":{"sensor":"accelerometer",)"
    R"("readings":[{"timestamp":1000,"x":0.981,"y":-0.12,"z":9.81}]},"id":17})";

// The same request with `count` readings (a front end sending a batch).
std::string request_with_readings(int64_t count) {
  std::string text =
      R"({"jsonrpc":"2.0","method":"sensor.update","params":{"sensor":"accelerometer",)"
      R"("readings":[)";
  for (int64_t i = 0; i < count; ++i) {
    text += (i ? "," : "") + std::string(R"({"timestamp":)") + std::to_string(1000 + i) +
            R"(,"x":0.981,"y":-0.12,"z":9.81})";
  }
  return text + R"(]},"id":17})";
}

struct Reading {
  double timestamp, x, y, z;
};

// A number field as the control server's requests read it; on failure the error message is
// built as the server builds it before answering.
std::optional<double> number(const zv::simcontrol::Fields& reading, std::string_view key) {
  std::string error;
  const auto value = zv::simcontrol::read_number(reading, key, error);
  benchmark::DoNotOptimize(error);
  return value;
}

// One reading as the server takes an accelerometer reading: the timestamp, then the axes.
bool read_reading(const zv::simcontrol::Fields& reading, Reading& out) {
  const auto timestamp = number(reading, "timestamp");
  if (!timestamp || !(std::fabs(*timestamp) < 9.2e18)) return false;
  constexpr std::string_view keys[3] = {"x", "y", "z"};
  double* axes[3] = {&out.x, &out.y, &out.z};
  for (int i = 0; i < 3; ++i) {
    const auto value = number(reading, keys[i]);
    if (!value || !(std::fabs(*value) <= 39.2266)) return false;
    *axes[i] = *value;
  }
  out.timestamp = *timestamp;
  return true;
}

// The request handler's reading of "sensor.update": the method looked up by name, the
// params taken as the server's handler takes them (indexed when the session read the request
// in one pass), the "sensor" text checked against the known sensors, the readings walked once
// and each reading's numbers read.
int32_t on_request(ZvJsonRpcSession* session, const char* id, const char*, const char* params,
                   uint32_t params_length, void* user_data) {
  auto* out = static_cast<Reading*>(user_data);
  // The method as the server takes it from the session.
  if (zv::codec::json_rpc_call_method(session) != "sensor.update") return -32601;
  static constexpr zv::simcontrol::Services services{};
  const zv::simcontrol::Request request{session, id, params, params_length, services};
  const zv::simcontrol::Fields fields = zv::simcontrol::request_fields(request);
  const auto sensor = zv::simcontrol::read_field(fields, "sensor", 32);
  if (!sensor) return -32602;
  zv::codec::JsonIndexedValue indexed;
  const zv::codec::JsonFound found = fields.find("readings", -1, &indexed);
  if (found.status != kzv_json_ok) return -32602;
  constexpr std::string_view known[] = {"gps",           "hrm",       "orientation", "gyroscope",
                                        "accelerometer", "barometer", "bodypresence"};
  bool recognised = false;
  for (const std::string_view name : known) recognised = recognised || *sensor == name;
  if (!recognised || *sensor != "accelerometer") return -32602;
  zv::simcontrol::ElementCursor readings(found, indexed);
  if (!readings.is_array()) return -32602;
  char copy[256];
  for (;;) {
    zv::simcontrol::Fields reading(nullptr);
    const int32_t status = readings.next(copy, sizeof copy, reading);
    if (status == kzv_json_index_past_end || (status == 0 && reading.text()[0] == '\0')) break;
    if (status != 0 || !read_reading(reading, *out)) return -32602;
  }
  benchmark::DoNotOptimize(id);
  return 0;
}

void BM_Ours_ControlRequest(benchmark::State& state) {
  static char work[8192];
  static char params[8192];
  Reading reading{};
  ZvJsonRpcHandlers handlers{};
  handlers.request = on_request;
  handlers.user_data = &reading;
  const ZvJsonRpcReader reader{Zvutil_Json_GetMember};
  zv::codec::JsonRpcSessionPtr session(
      Zvutil_JsonRpc_Create(&handlers, &reader, work, params, sizeof work));
  for (auto _ : state) {
    Zvutil_JsonRpc_Parse(session.get(), kRequest, sizeof kRequest - 1);
    benchmark::DoNotOptimize(reading);
  }
  if (reading.z != 9.81) state.SkipWithError("the reading was not read");
}
BENCHMARK(BM_Ours_ControlRequest);

// RapidJSON's reading of the request; false when something is missing.
bool rapidjson_read(rapidjson::Document& document, Reading& reading,
                    std::string_view request = {kRequest, sizeof kRequest - 1}) {
  document.Parse(request.data(), request.size());
  const auto version = document.FindMember("jsonrpc");
  const auto method = document.FindMember("method");
  const auto id = document.FindMember("id");
  const auto params = document.FindMember("params");
  if (document.HasParseError() || version == document.MemberEnd() ||
      std::strcmp(version->value.GetString(), "2.0") != 0 || method == document.MemberEnd() ||
      std::strcmp(method->value.GetString(), "sensor.update") != 0 ||
      params == document.MemberEnd() || id == document.MemberEnd()) {
    return false;
  }
  const auto sensor = params->value.FindMember("sensor");
  const auto readings = params->value.FindMember("readings");
  if (sensor == params->value.MemberEnd() ||
      std::strcmp(sensor->value.GetString(), "accelerometer") != 0 ||
      readings == params->value.MemberEnd() || !readings->value.IsArray()) {
    return false;
  }
  for (const auto& element : readings->value.GetArray()) {
    reading.timestamp = element.FindMember("timestamp")->value.GetDouble();
    reading.x = element.FindMember("x")->value.GetDouble();
    reading.y = element.FindMember("y")->value.GetDouble();
    reading.z = element.FindMember("z")->value.GetDouble();
  }
  benchmark::DoNotOptimize(id->value.GetInt());
  return true;
}

void BM_RapidJson_ControlRequest(benchmark::State& state) {
  rapidjson::Document document;  // kept across messages, as a server would
  Reading reading{};
  for (auto _ : state) {
    if (!rapidjson_read(document, reading)) {
      state.SkipWithError("bad request");
      break;
    }
    benchmark::DoNotOptimize(reading);
  }
}
BENCHMARK(BM_RapidJson_ControlRequest);

// Both in one loop, a batch of each in turn, so that the machine's load falls on both alike:
// the time shown is our batch's, "ours_ns" and "rapidjson_ns" one request's, and "ratio" ours
// over RapidJSON's. The argument is the number of readings in the request.
void BM_ControlRequestVersusRapidJson(benchmark::State& state) {
  const std::string request = state.range(0) == 1 ? std::string(kRequest)
                                                  : request_with_readings(state.range(0));
  static char work[8192];
  static char params[8192];
  Reading ours{};
  ZvJsonRpcHandlers handlers{};
  handlers.request = on_request;
  handlers.user_data = &ours;
  const ZvJsonRpcReader reader{Zvutil_Json_GetMember};
  zv::codec::JsonRpcSessionPtr session(
      Zvutil_JsonRpc_Create(&handlers, &reader, work, params, sizeof work));
  rapidjson::Document document;
  Reading theirs{};
  constexpr int batch = 64;
  double ours_seconds = 0;
  double theirs_seconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) {
      Zvutil_JsonRpc_Parse(session.get(), request.c_str(),
                           static_cast<uint32_t>(request.size()));
      benchmark::DoNotOptimize(ours);
    }
    const auto middle = Clock::now();
    for (int i = 0; i < batch; ++i) {
      if (!rapidjson_read(document, theirs, request)) state.SkipWithError("bad request");
      benchmark::DoNotOptimize(theirs);
    }
    const auto end = Clock::now();
    const double ours_batch = std::chrono::duration<double>(middle - start).count();
    ours_seconds += ours_batch;
    theirs_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(ours_batch);
  }
  if (ours.z != 9.81 || theirs.z != 9.81) state.SkipWithError("the reading was not read");
  state.counters["ours_ns"] = benchmark::Counter(
      ours_seconds * 1e9 / (static_cast<double>(state.iterations()) * batch));
  state.counters["rapidjson_ns"] = benchmark::Counter(
      theirs_seconds * 1e9 / (static_cast<double>(state.iterations()) * batch));
  state.counters["ratio"] = benchmark::Counter(ours_seconds / theirs_seconds);
}
BENCHMARK(BM_ControlRequestVersusRapidJson)->Arg(1)->Arg(20)->UseManualTime();

// The elements of one array of n readings, each copied out: by index (each walk starts at the
// array's first element again) and with the one-pass cursor.
std::string readings_array(int64_t count) {
  std::string text = "[";
  for (int64_t i = 0; i < count; ++i) {
    text += (i ? "," : "") + std::string(R"({"timestamp":")") + std::to_string(i) +
            R"(","heartRate":"60"})";
  }
  return text + "]";
}

void BM_ArrayElementsByIndex(benchmark::State& state) {
  const std::string text = readings_array(state.range(0));
  char element[256];
  for (auto _ : state) {
    int32_t index = 0;
    while (Zvutil_Json_GetValue(text.c_str(), nullptr, index, element, sizeof element) == 0 &&
           element[0] != '\0') {
      ++index;
    }
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrayElementsByIndex)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ArrayElementsWithCursor(benchmark::State& state) {
  const std::string text = readings_array(state.range(0));
  char element[256];
  for (auto _ : state) {
    zv::codec::JsonArrayCursor cursor(text.c_str());
    int32_t count = 0;
    while (cursor.next(element, sizeof element) == 0 && element[0] != '\0') ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrayElementsWithCursor)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
