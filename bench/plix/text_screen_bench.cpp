// A screen of text drawn warm on the host's GL context (SDL's offscreen driver, Mesa llvmpipe
// when there is no GPU): ten text elements of thirty Latin characters at 24 pixels and one CJK
// line that an English view takes from the CJK fallback face, painted through the library's
// loop with the glyph and kerning caches filled by a first paint. Glyphs come from the
// graphics' glyph atlas (uploaded by the first paint), a line's glyphs in one draw. The same
// view without its texts gives the cost of the clear and the root. Each paint ends with a one-pixel read, so the
// time includes the GL's work. Run by hand: build/bench/plix_text_screen_bench; the figures
// are in bench/plix/README.md.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_scene.h"
#include "support/runtime_tree.h"

namespace {

using zv::plix::bench::Scene;
using zv::plix::bench::SceneOptions;

const char* const latin_lines[] = {
    "The quick brown fox jumps over", "Pack my box with five dozen li", "Sphinx of black quartz, judge ",
    "How vexingly quick daft zebras", "Waltz, bad nymph, for quick jig", "Jackdaws love my big sphinx of",
    "The five boxing wizards jump q", "Bright vixens jump; dozy fowl q", "Quick zephyrs blow, vexing daf",
    "Amazingly few discotheques pro"};
const char* const cjk_line = "今日は良い天気ですね。明日も晴れるでしょう。";

// The lines sit 22 pixels apart (a little closer than their line height, so that eleven fit
// the display): drawing cost does not depend on overlap.
std::string view(bool with_text) {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black' "
                  "font-family='OpenSans-Regular' font-size='24' fill='white'>";
  if (!with_text) return v + "</svg>";
  int y = 20;
  for (const char* line : latin_lines) {
    v += "<text x='4' y='" + std::to_string(y) + "'>" + line + "</text>";
    y += 22;
  }
  v += "<text x='4' y='" + std::to_string(y) + "'>" + cjk_line + "</text>";
  return v + "</svg>";
}

void BM_TextScreenWarm(benchmark::State& state) {
  const bool with_text = state.range(0) != 0;
  // The app record's UI heap is larger than the other benchmarks' (the caches' glyphs), and its
  // cache sizes are the framework's defaults; the fonts come from a copied runtime tree.
  SceneOptions options;
  options.ui_heap_size = 256 * 1024;
  options.glyph_cache = 0;
  options.kern_cache = 0;
  options.fonts = true;
  Scene scene(zv::test::copy_runtime_tree("zv_text_screen_bench"), view(with_text), options);
  scene.paint();  // caches filled, fit caches of the elements filled
  for (auto _ : state) scene.paint();
  state.SetLabel(with_text ? "eleven lines of text" : "the clear and the root alone");
}
BENCHMARK(BM_TextScreenWarm)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
