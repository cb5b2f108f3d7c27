// The asset monitor from a saved file to the reload request on the app's queue: an edit of a
// view in a watched source tree of 200 files, the 100 ms of quiet that settles it, the
// comparison and copy, and the request. Wall time per save. Target: at most 200 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/vos/msg_queue.h"
#include "plix/assets/asset_monitor.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"

namespace {

struct AppRecord {
  int32_t queue = -1;
  PlixGlueState glue{};
};

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void BM_SaveToReloadRequest(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zv_assets.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::filesystem::path root = pattern;
  // A resource tree of 200 views and images in 10 folders, copied as the build lays it out.
  for (int folder = 0; folder < 10; ++folder) {
    for (int file = 0; file < 20; ++file) {
      const std::string name = "f" + std::to_string(folder) + "/v" + std::to_string(file) + ".gui";
      const std::string content(2000 + 37 * file, static_cast<char>('a' + folder));
      write_file(root / "src" / name, content);
      write_file(root / "dst" / name, content);
    }
  }
  zv::plix::Hooks hooks{};
  hooks.app_glue_state = [](void* record) { return &static_cast<AppRecord*>(record)->glue; };
  hooks.app_queue = [](const void* record) { return static_cast<const AppRecord*>(record)->queue; };
  zv::plix::set_hooks(hooks);
  AppRecord app;
  app.queue = Zv_Vos_MsgQueueCreate("appq_bench", 8, 24);
  PlixContext* context = glue_create_context(&app);
  context_set_platform(context, &app);
  auto monitor = zv::plix::AssetMonitor::start(*context, (root / "src").c_str(), (root / "dst").c_str());
  if (monitor == nullptr) state.SkipWithError("start");

  int round = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    write_file(root / "src/f4/v7.gui", "<svg round='" + std::to_string(++round) + "'/>");
    ZvVosQueueMsg message{};
    if (zv::vos::receive(app.queue, 10000, message) != kzv_ok) state.SkipWithError("no request");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }

  monitor.reset();
  glue_destroy_context(context);
  static_cast<void>(Zv_Vos_MsgQueueDelete(app.queue));
  zv::plix::set_hooks(zv::plix::Hooks{});
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_SaveToReloadRequest)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
