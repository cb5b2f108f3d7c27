// A 1 MB bundle installed through the developer bridge as the developer tools send it
// ("app.install.stream.begin", base64 "io.write" pieces one answer at a time,
// "app.install.stream.finalize") from the tests' fake relay, against the same messages echoed
// by a bare libwebsockets server. The installer is the seam the bridge tests use, so the figure
// is the bridge's own: websocket, JSON-RPC, base64, the staging file and opening the bundle.
// And a screenshot stream: from the capture request to the last byte of the stream, with the
// display of the benchmark's own repainted (one clear and a flip) when the capture asks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "appmgr/bundle/app_bundle_api.h"
#include "base/util/base64.h"
#include "base/util/uuid.h"
#include "support/appmgr/bridge_fixture.h"
#include "support/host/gl_pattern.h"
#include "host/sdl/screenshot_file.h"
#include "host/sdl/sdl_display.h"
#include "support/host/bare_echo_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Raw bytes per "io.write": its base64 and the envelope stay under the bridge's 8 KiB message.
constexpr size_t piece_size = 5952;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bundle of 1 MiB of stored random assets (images do not shrink), written by Python's zipfile.
const std::string& bundle() {
  static const std::string s_bundle = [] {
    const fs::path path = fs::temp_directory_path() / ("zv_devbridge_bench_" +
                                                       std::to_string(getpid()) + ".zip");
    const std::string script =
        "import zipfile,sys,os\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_STORED)\n"
        "z.writestr('manifest.json','{\"uuid\":\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"}')\n"
        "z.writestr('main.js','console.log(1)\\n'*200)\n"
        "[z.writestr('res/img%d.bin'%i,os.urandom(32768)) for i in range(32)]\n"
        "z.close()\n";
    const fs::path script_path = path.string() + ".py";
    std::ofstream(script_path) << script;
    const std::string command = "/usr/bin/python3 " + script_path.string() + " " + path.string();
    if (std::system(command.c_str()) != 0) return std::string();
    std::string bytes = file_text(path);
    fs::remove(path);
    fs::remove(script_path);
    return bytes;
  }();
  return s_bundle;
}

std::string base64_of(const std::string& bytes) {
  std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 8, '\0');
  size_t written = 0;
  (void)Zvutil_Base64_EncodeAppend(out.data(), out.size(), 0, &written,
                                   reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(out.data(), written);
}

// The messages of one install, as the tools send them.
const std::vector<std::string>& install_messages() {
  static const std::vector<std::string> s_messages = [] {
    std::vector<std::string> out;
    int id = 2;
    out.push_back(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":)" +
                  std::to_string(id++) + "}");
    const std::string& bytes = bundle();
    for (size_t at = 0; at < bytes.size(); at += piece_size) {
      out.push_back(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"encoding":"base64","data":")" +
                    base64_of(bytes.substr(at, piece_size)) + R"("},"id":)" + std::to_string(id++) +
                    "}");
    }
    out.push_back(R"({"jsonrpc":"2.0","method":"app.install.stream.finalize","params":{"stream":0},"id":)" +
                  std::to_string(id++) + "}");
    return out;
  }();
  return s_messages;
}

// Wall time per request and answer, shown in seconds.
benchmark::Counter time_per_message(const benchmark::State& state, size_t messages) {
  return benchmark::Counter(static_cast<double>(state.iterations() * messages),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Takes the bundle the bridge opened and counts its entries; installs nothing.
class SeamInstaller final : public zv::appmgr::BridgeInstaller {
 public:
  zv::appmgr::InstallOutcome install(ZvAppBundle& bundle) override {
    entries = Zv_AppBundle_GetEntryCount(&bundle);
    zv::appmgr::InstallOutcome outcome{};
    outcome.installed = true;
    (void)Zvutil_Uuid_FromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", &outcome.uuid);
    outcome.build_id = 1;
    return outcome;
  }
  ZvStatus list_assets(uint32_t, void (*)(const zv::appmgr::ManifestEntry&, void*),
                       void*) override {
    return kzv_not_found;
  }
  uint32_t entries = 0;
};

// The bridge tests' fixture, driven from a benchmark instead of a test.
class BenchBridge : public zv::test::BridgeTest {
 public:
  void TestBody() override {}
  void bring_up(zv::appmgr::BridgeInstaller* installer,
                zv::appmgr::BridgeScreenshots* screenshots = nullptr) {
    start(nullptr, nullptr, installer, screenshots);
    initialize_bridge();
  }
  void take_down() { finish(); }
  std::string request(const std::string& text) { return call(text); }
  bool send(const std::string& text) { return m_relay.send_text(text); }
  std::string answer() { return next_answer(); }
  std::string sent() { return next_sent(); }
};

void BM_InstallThroughBridge(benchmark::State& state) {
  if (bundle().size() < 1000000) {
    state.SkipWithError("no bundle");
    return;
  }
  SeamInstaller installer;
  BenchBridge bridge;
  bridge.bring_up(&installer);
  const auto& messages = install_messages();
  for (auto _ : state) {
    for (const std::string& message : messages) {
      const std::string answer = bridge.request(message);
      if (answer.find("\"result\"") == std::string::npos) {
        state.SkipWithError(("refused: " + answer.substr(0, 200)).c_str());
        bridge.take_down();
        return;
      }
    }
  }
  if (installer.entries != 34) state.SkipWithError("the bundle did not open whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bundle().size()));
  state.counters["messages"] = static_cast<double>(messages.size());
  state.counters["per_message"] = time_per_message(state, messages.size());
  bridge.take_down();
}

void BM_SameMessagesThroughBareEcho(benchmark::State& state) {
  if (bundle().size() < 1000000) {
    state.SkipWithError("no bundle");
    return;
  }
  zv::test::RawWsPeer client;
  const uint16_t port = zv::test::bare_echo_server_port();
  if (port == 0 || !client.connect(port, "/", 5s)) {
    state.SkipWithError("no server");
    return;
  }
  const auto& messages = install_messages();
  for (auto _ : state) {
    for (const std::string& message : messages) {
      if (!client.send_text(message)) {
        state.SkipWithError("send failed");
        return;
      }
      const auto echo = client.read_text(5s);
      if (!echo || echo->size() != message.size()) {
        state.SkipWithError("no echo");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bundle().size()));
  state.counters["per_message"] = time_per_message(state, messages.size());
}

// The bridge's screenshots from the benchmark's display, as the bridge tests take them.
class DisplayScreenshots final : public zv::appmgr::BridgeScreenshots {
 public:
  explicit DisplayScreenshots(zv::sdl::Display& display) : m_display(display) {}
  int32_t write(const char* path, FILE** out_file) override {
    const zv::sdl::FileAccess files{zv_vfs_fopen, zv_vfs_remove};
    return zv::sdl::write_screenshot_file(m_display, files, path, out_file, 10000);
  }

 private:
  zv::sdl::Display& m_display;
};

ZvVosSemaphore s_repaint{};
void on_invalidate(PlixContext*) { (void)Zv_Vos_SemaphorePut(&s_repaint); }

void BM_ScreenshotStream(benchmark::State& state) {
  if (Zv_Vos_SemaphoreCreate(&s_repaint, "repaint", 0) != kzv_ok) {
    state.SkipWithError("no semaphore");
    return;
  }
  zv::sdl::Hooks hooks;
  hooks.invalidate.store(on_invalidate);
  auto display = zv::sdl::Display::create({"Velqor Simulator", 348, 250, true}, hooks);
  if (!display.ok()) {
    state.SkipWithError("no display");
    return;
  }
  std::unique_ptr<zv::sdl::Display> shown = std::move(*display);
  DisplayScreenshots screenshots(*shown);
  BenchBridge bridge;
  bridge.bring_up(nullptr, &screenshots);
  const std::string capture =
      R"({"jsonrpc":"2.0","method":"app.screenshot.stream.capture","params":{"stream":7,"imageFormat":"P6.sRGB"},"id":2})";
  uint8_t shade = 0;
  size_t pieces = 0;
  for (auto _ : state) {
    if (!bridge.send(capture) || Zv_Vos_SemaphoreGet(&s_repaint, 10000) != kzv_ok) {
      state.SkipWithError("no repaint");
      break;
    }
    {
      zv::sdl::GlContextGuard gl(*shown);
      zv::sdl::test::clear_to(shade, static_cast<uint8_t>(255 - shade), 128);
    }
    ++shade;
    shown->flip();
    if (bridge.answer().find(R"("result":{"length":261015})") == std::string::npos) {
      state.SkipWithError("capture refused");
      break;
    }
    pieces = 0;
    std::string last;
    while ((last = bridge.sent()).find(R"("method":"io.write")") != std::string::npos) ++pieces;
    if (last.find("app.screenshot.stream.finalize") == std::string::npos) {
      state.SkipWithError("no finalize");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 261015));
  state.counters["pieces"] = static_cast<double>(pieces);
  bridge.take_down();
  shown.reset();
  (void)Zv_Vos_SemaphoreDelete(&s_repaint);
}

BENCHMARK(BM_InstallThroughBridge)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameMessagesThroughBareEcho)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotStream)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
