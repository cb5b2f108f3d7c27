// A screen of text through the font glue against FreeType alone: ten lines of thirty Latin
// characters at 24 pixels and one CJK line (taken from the CJK fallback face in an English
// view). Cold: a fresh font state (empty glyph and kerning caches) gets every glyph the
// screen draws, rendered and coded; warm: the same lookups answered by the caches. FreeType
// alone loads and renders the same glyphs from the same files with its own memory and files.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "plix/font/font_manager.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/i18n/text_glue.h"
#include "plix/i18n/utf8_text.h"
#include "support/runtime_tree.h"

namespace {

using namespace zv::plix;

const char* const latin_lines[] = {
    "The quick brown fox jumps over", "Pack my box with five dozen li", "Sphinx of black quartz, judge ",
    "How vexingly quick daft zebras", "Waltz, bad nymph, for quick jig", "Jackdaws love my big sphinx of",
    "The five boxing wizards jump q", "Bright vixens jump; dozy fowl q", "Quick zephyrs blow, vexing daf",
    "Amazingly few discotheques pro"};
const char* const cjk_line = "今日は良い天気ですね。明日も晴れるでしょう。";

std::vector<uint32_t> code_points(const char* text) {
  std::vector<uint32_t> out;
  const size_t length = std::strlen(text);
  for (size_t at = 0; at < length;) {
    uint32_t bytes = 0;
    const uint32_t c = utf8_next(text + at, length - at, &bytes);
    if (c == 0) break;
    out.push_back(c);
    at += bytes;
  }
  return out;
}

// The deployed fonts, a started font manager and one app's library context.
struct Screen {
  Screen() {
    root = zv::test::copy_runtime_tree("zv_text_bench");
    zv::fs::vfs_set_main_root(root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "", "");
    fonts = std::make_unique<FontManager>();
    install = std::make_unique<FontManager::Install>(*fonts);
    if (Zv_Gui_FontInit() != 0 || Zv_Gui_FontSetLanguage(0x656E7573) != 0) std::abort();
    heap = std::make_unique<uint8_t[]>(heap_size);
    static_cast<void>(ZvGui_MurvikCtx_Init(&framework, 100, 200, 0, nullptr, tail, sizeof tail,
                                           heap_size, heap.get(), -1, 0));
    Hooks h{};
    h.app_ui_framework = [](void* record) { return static_cast<ZvGuiMurvikCtx*>(record); };
    set_hooks(h);
    context = glue_create_context(&framework);
    static_cast<void>(context_set_platform(context, &framework));
  }
  ~Screen() {
    static_cast<void>(glue_destroy_context(context));
    set_hooks(Hooks{});
    install.reset();
    fonts.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // What drawing the screen asks of the font glue: per line a selection, per character the
  // kerning with the one before, the metrics and the coded glyph.
  static void draw_requests(PlixFontState* state) {
    for (const char* line : latin_lines) draw_line(state, line);
    draw_line(state, cjk_line);
  }
  static void draw_line(PlixFontState* state, const char* line) {
    const int16_t id = font_select(state, "OpenSans-Regular", 24, 0);
    uint32_t previous = 0;
    for (uint32_t c : code_points(line)) {
      int32_t advance = 0, left = 0, width = 0;
      benchmark::DoNotOptimize(previous != 0 ? font_kerning(state, id, previous, c) : 0);
      benchmark::DoNotOptimize(font_glyph_metrics(state, id, c, &advance, &left, &width));
      benchmark::DoNotOptimize(font_draw_glyph(state, id, c, nullptr));
      previous = c;
    }
  }

  static constexpr uint32_t heap_size = 256 * 1024;
  std::string root;
  std::unique_ptr<FontManager> fonts;
  std::unique_ptr<FontManager::Install> install;
  ZvGuiMurvikCtx framework{};
  alignas(16) uint8_t tail[1024]{};
  std::unique_ptr<uint8_t[]> heap;
  PlixContext* context = nullptr;
};

Screen& screen() {
  static Screen* s = new Screen();  // lives for the process: benchmarks share the fonts
  return *s;
}

void BM_ScreenGlueColdCaches(benchmark::State& state) {
  Screen& s = screen();
  for (auto _ : state) {
    PlixFontState* fonts = nullptr;
    if (font_state_create(s.context, &fonts) != 0) std::abort();
    Screen::draw_requests(fonts);
    static_cast<void>(font_state_destroy(fonts));
  }
}
BENCHMARK(BM_ScreenGlueColdCaches)->Unit(benchmark::kMicrosecond);

void BM_ScreenGlueWarmCaches(benchmark::State& state) {
  Screen& s = screen();
  PlixFontState* fonts = nullptr;
  if (font_state_create(s.context, &fonts) != 0) std::abort();
  Screen::draw_requests(fonts);
  for (auto _ : state) Screen::draw_requests(fonts);
  static_cast<void>(font_state_destroy(fonts));
}
BENCHMARK(BM_ScreenGlueWarmCaches)->Unit(benchmark::kMicrosecond);

void BM_ScreenFreeTypeAlone(benchmark::State& state) {
  Screen& s = screen();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) std::abort();
  FT_Face latin = nullptr;
  FT_Face cjk = nullptr;
  const std::string fonts = s.root + "/Resources/fonts/";
  if (FT_New_Face(library, (fonts + "OpenSans-Regular.ttf").c_str(), 0, &latin) != 0 ||
      FT_New_Face(library, (fonts + "NotoSansCJK-Light.ttf").c_str(), 0, &cjk) != 0) {
    std::abort();
  }
  FT_Set_Char_Size(latin, 0, 24 * 64, 0, 0);
  FT_Set_Char_Size(cjk, 0, 24 * 64, 0, 0);
  const auto render_line = [](FT_Face face, const char* line) {
    FT_UInt previous = 0;
    for (uint32_t c : code_points(line)) {
      const FT_UInt index = FT_Get_Char_Index(face, c);
      FT_Vector kerning{};
      if (previous != 0) FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning);
      benchmark::DoNotOptimize(kerning);
      FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
      previous = index;
    }
  };
  for (auto _ : state) {
    for (const char* line : latin_lines) render_line(latin, line);
    render_line(cjk, cjk_line);
  }
  FT_Done_Face(latin);
  FT_Done_Face(cjk);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_ScreenFreeTypeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
