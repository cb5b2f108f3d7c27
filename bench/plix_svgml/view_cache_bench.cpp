// Opening a large view from its compiled file against parsing its text, both through the
// file system in a temporary root, in the same binary run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/view.h"
#include "plix/viewcache/compiled_view_cache.h"

namespace {

constexpr const char* view_path = "/system/apps/bench/main.gui";

// About 400 KB of markup: style rules, then groups of shapes and texts (names stay few, so
// the view is far below the name limit).
std::string large_view() {
  std::string text = "<svg id='root' width='100%' height='100%'>\n";
  for (int i = 0; i < 20; ++i) {
    text += "<style selector='.c" + std::to_string(i) + " > rect' fill='#1020" +
            std::to_string(10 + i) + "' opacity='0.5'/>\n";
  }
  for (int g = 0; text.size() < 400000; ++g) {
    text += "<g id='g' class='c" + std::to_string(g % 20) + "' transform='translate(" +
            std::to_string(g % 300) + ",10) rotate(15)'>\n";
    for (int r = 0; r < 4; ++r) {
      text += "  <rect id='r" + std::to_string(r) + "' x='" + std::to_string(r * 10) +
              "' y='4' width='40' height='20' rx='3'/>\n";
    }
    text += "  <text id='t' x='5' y='30'>Item " + std::to_string(g) + "</text>\n";
    text += "</g>\n";
  }
  return text + "</svg>\n";
}

// A temporary root holding the view, the process acting as the system with an app area.
class Root {
 public:
  Root() {
    m_path = std::filesystem::temp_directory_path() / "zv_view_cache_bench";
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path / "apps/bench");
    std::ofstream(m_path / "apps/bench/main.gui", std::ios::binary) << large_view();
    zv::fs::vfs_set_main_root(m_path.c_str());
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/bench/", "/private/data/");
  }
  bool has_compiled_file() const {
    return std::filesystem::exists(m_path / "apps/bench/assets/cache/#system-apps-bench-main.gui.cache");
  }
  ~Root() {
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, nullptr, nullptr);
    std::filesystem::remove_all(m_path);
  }

 private:
  std::filesystem::path m_path;
};

void open_view(benchmark::State& state, uint32_t cache_flags) {
  Root root;
  PlixContext* context = glue_create_context(nullptr);
  static_cast<void>(context_set_property(context, 13, 64));
  static_cast<void>(set_debug_flag(context, zv::plix::debug_flag_read_cache, 1));
  // A first parse writes the compiled file.
  svgml* first = create_view(context, view_path, 348, 250, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
  if (read_view_store(first, 0) != 0 || !root.has_compiled_file()) {
    state.SkipWithError("the first parse wrote no compiled file");
  }
  state.counters["store_bytes"] = static_cast<double>(first->end - first->first);
  free_view(first);
  static_cast<void>(release_all_element_handles(context));
  for (auto _ : state) {
    svgml* view = create_view(context, view_path, 348, 250, 0, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    if (read_view_store(view, cache_flags) != 0) state.SkipWithError("the view did not load");
    benchmark::DoNotOptimize(view->end);
    free_view(view);
    static_cast<void>(release_all_element_handles(context));
  }
  static_cast<void>(glue_destroy_context(context));
}

// Parsing the text (each parse also rewrites the compiled file, as every load does).
void BM_OpenParsed(benchmark::State& state) { open_view(state, 0); }
BENCHMARK(BM_OpenParsed)->Unit(benchmark::kMillisecond);

// The compiled file written by a first parse, read, checked and copied into the store.
void BM_OpenCompiled(benchmark::State& state) { open_view(state, zv::plix::load_from_cache); }
BENCHMARK(BM_OpenCompiled)->Unit(benchmark::kMillisecond);

}  // namespace
