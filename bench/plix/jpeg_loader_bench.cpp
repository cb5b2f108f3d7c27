// A display-sized (348 x 250) photo decoded into RGB 5-6-5 by the cache's JPEG loader (one
// decoder per load, each row converted as it is decoded), against libjpeg-turbo alone
// decoding the same bytes to RGB with the same settings. Target: at most 1.2 times
// libjpeg-turbo alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "plix/cache/cache_loaders.h"
#include "plix/cache/resource_cache.h"
#include "plix/glue/ui_glue.h"

namespace {

constexpr uint32_t width = 348;
constexpr uint32_t height = 250;

// Smooth gradients, a sine band and some grain, like a photo behind a watch face; the way a
// camera or an image editor saves it (quality 85, chroma subsampled 2 x 2).
std::string make_photo() {
  std::vector<JSAMPLE> pixels(size_t{width} * height * 3);
  uint32_t grain = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      grain = grain * 1103515245u + 12345u;
      const int noise = static_cast<int>((grain >> 16) % 17) - 8;
      JSAMPLE* p = &pixels[(size_t{y} * width + x) * 3];
      p[0] = static_cast<JSAMPLE>(std::clamp(static_cast<int>(x * 255 / width) + noise, 0, 255));
      p[1] = static_cast<JSAMPLE>(std::clamp(static_cast<int>(y * 255 / height) + noise, 0, 255));
      p[2] = static_cast<JSAMPLE>(128 + 120 * std::sin((x + 2 * y) * 0.04));
    }
  }
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &bytes, &size);
  encoder.image_width = width;
  encoder.image_height = height;
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 85, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  while (encoder.next_scanline < height) {
    JSAMPROW row = &pixels[size_t{encoder.next_scanline} * width * 3];
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  std::string file(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return file;
}

void BM_JpegCacheLoader(benchmark::State& state) {
  const std::string jpeg = make_photo();
  PlixContext* context = glue_create_context(nullptr);
  PlixCache* cache = create_cache(context);
  PlixLoadOutput out{};
  const PlixMemorySource source{reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()};
  for (auto _ : state) {
    if (load_jpeg_file(cache, &source, kplix_source_memory, &out) != 0) state.SkipWithError("load");
    benchmark::DoNotOptimize(out.buffer);
  }
  glue_free(context, out.buffer);
  context_set_cache(context, cache);
  glue_destroy_context(context);
  state.SetLabel(std::to_string(jpeg.size()) + " bytes");
}

void BM_LibjpegTurboAlone(benchmark::State& state) {
  const std::string jpeg = make_photo();
  std::vector<JSAMPLE> pixels(size_t{width} * height * 3);
  std::vector<JSAMPROW> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = &pixels[size_t{y} * width * 3];
  for (auto _ : state) {
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height) {
      jpeg_read_scanlines(&decoder, &rows[decoder.output_scanline], height - decoder.output_scanline);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(std::to_string(jpeg.size()) + " bytes");
}

BENCHMARK(BM_JpegCacheLoader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegTurboAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
