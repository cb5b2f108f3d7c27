// A display-sized (348 x 250) PNG decoded by the cache's loader, fed 256 bytes at a time to
// libpng's progressive reader, against libpng's simplified reader decoding the same bytes to
// the same RGBA layout in one call. Target: at most 1.3 times the simplified reader.

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "plix/cache/cache_loaders.h"
#include "plix/cache/resource_cache.h"
#include "plix/glue/ui_glue.h"

namespace {

constexpr uint32_t width = 348;
constexpr uint32_t height = 250;

// A picture with smooth gradients and some detail, like a watch face background.
std::string make_png(bool alpha) {
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> pixels(size_t{width} * height * channels);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t{y} * width + x) * channels];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>(128 + 127 * std::sin((x + y) * 0.05));
      if (alpha) p[3] = static_cast<uint8_t>((x * y) % 256);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

void BM_CacheLoader(benchmark::State& state) {
  const std::string png = make_png(state.range(0) != 0);
  PlixContext* context = glue_create_context(nullptr);
  PlixCache* cache = create_cache(context);
  PlixLoadOutput out{};
  const PlixMemorySource source{reinterpret_cast<const uint8_t*>(png.data()), png.size()};
  for (auto _ : state) {
    if (load_png_file(cache, &source, kplix_source_memory, &out) != 0) state.SkipWithError("load");
    benchmark::DoNotOptimize(out.buffer);
  }
  glue_free(context, out.buffer);
  context_set_cache(context, cache);
  glue_destroy_context(context);
  state.SetLabel(state.range(0) != 0 ? "RGBA" : "RGB");
}

void BM_SimplifiedReader(benchmark::State& state) {
  const std::string png = make_png(state.range(0) != 0);
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
      state.SkipWithError("begin");
    }
    image.format = PNG_FORMAT_RGBA;
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
      state.SkipWithError("finish");
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(state.range(0) != 0 ? "RGBA" : "RGB");
}

BENCHMARK(BM_CacheLoader)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimplifiedReader)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
