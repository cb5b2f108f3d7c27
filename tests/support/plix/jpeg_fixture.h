/*
 * Paints a picture from a colour function, compresses it in memory, and decodes such a file again
 * to give pixels another decoder can be held against. The specification chooses the layout, the
 * encoder returns the whole file as a string, and the 5-6-5 helpers compare pixels with a
 * tolerance, since JPEG is lossy. Both directions use the library's standard error manager, whose
 * fatal errors end the process, so nothing here returns a failure.
 */
#pragma once
// JPEG files made by the tests with libjpeg-turbo's encoder, and libjpeg-turbo's own decode of
// them to RGB for comparison.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace zv::plix::test {

struct Rgb {
  uint8_t r, g, b;
};

struct JpegSpec {
  uint32_t width;
  uint32_t height;
  int components = 3;  // 1 gray, 3 colour, 4 CMYK
  int quality = 100;
  bool progressive = false;
  bool subsampled = false;  // 4:2:0 chroma instead of 4:4:4
};

// Encodes the picture that `colour` paints (gray pictures take the red channel).
inline std::string encode_jpeg(const JpegSpec& spec, const std::function<Rgb(uint32_t, uint32_t)>& colour) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // The library allocates and grows this buffer itself; the pointer and size are final only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&encoder, &bytes, &size);
  encoder.image_width = spec.width;
  encoder.image_height = spec.height;
  encoder.input_components = spec.components;
  encoder.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also reset quality and
  // sampling, so those settings must follow.
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, spec.quality, TRUE);
  // Chroma keeps factor 1, so a luma factor of 2 halves it both ways. The factor is written even
  // when it is 1 because the defaults subsample.
  if (spec.components == 3) {
    const int factor = spec.subsampled ? 2 : 1;
    encoder.comp_info[0].h_samp_factor = factor;
    encoder.comp_info[0].v_samp_factor = factor;
  }
  if (spec.progressive) jpeg_simple_progression(&encoder);
  jpeg_start_compress(&encoder, TRUE);
  std::vector<JSAMPLE> row(size_t{spec.width} * spec.components);
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      const Rgb c = colour(x, y);
      JSAMPLE* p = &row[size_t{x} * spec.components];
      p[0] = c.r;
      if (spec.components >= 3) {
        p[1] = c.g;
        p[2] = c.b;
      }
      // The colour function supplies three channels, so the fourth is a constant.
      if (spec.components == 4) p[3] = 0;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  // Destroying the encoder leaves the output buffer to the caller, hence the copy and the free.
  std::string file(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return file;
}

inline std::string flat_jpeg(const JpegSpec& spec, Rgb colour) {
  return encode_jpeg(spec, [colour](uint32_t, uint32_t) { return colour; });
}

// libjpeg-turbo's own decode: RGB triplets, row after row.
inline std::vector<uint8_t> reference_rgb(const std::string& file, uint32_t* width, uint32_t* height) {
  jpeg_decompress_struct decoder{};
  jpeg_error_mgr errors{};
  decoder.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decoder);
  jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&decoder, TRUE);
  // Reading the header picks a default output space, so the override comes after it. Gray files
  // expand to RGB, but the library has no CMYK to RGB conversion.
  decoder.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decoder);
  *width = decoder.output_width;
  *height = decoder.output_height;
  std::vector<uint8_t> pixels(size_t{*width} * *height * 3);
  while (decoder.output_scanline < decoder.output_height) {
    JSAMPROW row = &pixels[size_t{decoder.output_scanline} * *width * 3];
    jpeg_read_scanlines(&decoder, &row, 1);
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  return pixels;
}

// Scales each channel with truncation: 128 gives 15, 31 and 15, so mid gray packs to 0x7BEF, and
// white to 0xFFFF.
inline uint16_t rgb565_of(Rgb c) {
  return static_cast<uint16_t>((c.r * 31 / 255) << 11 | (c.g * 63 / 255) << 5 | (c.b * 31 / 255));
}

// The 5-6-5 channels of two pixels differ by at most `tolerance` steps each.
inline bool rgb565_near(uint16_t a, uint16_t b, int tolerance) {
  const auto channel = [](uint16_t v, int shift, int mask) { return (v >> shift) & mask; };
  return std::abs(channel(a, 11, 31) - channel(b, 11, 31)) <= tolerance &&
         std::abs(channel(a, 5, 63) - channel(b, 5, 63)) <= tolerance &&
         std::abs(channel(a, 0, 31) - channel(b, 0, 31)) <= tolerance;
}

}  // namespace zv::plix::test
