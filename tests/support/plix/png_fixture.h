#pragma once
// PNG files made by the tests with libpng's writer: any colour type, bit depth, palette,
// transparency chunk and interlacing. Rows are given packed as the PNG stores them.

#include <png.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::plix::test {

struct PngSpec {
  uint32_t width;
  uint32_t height;
  int color_type;
  int bit_depth;
  bool interlaced = false;
  std::vector<png_color> palette = {};
  std::vector<uint8_t> palette_alpha = {};  // tRNS of a palette image
  bool gray_trns = false;              // tRNS of a gray image: gray_trns_value is transparent
  uint16_t gray_trns_value = 0;
  bool rgb_trns = false;
  png_color_16 rgb_trns_value{};
};

inline std::string encode_png(const PngSpec& spec, const std::vector<std::vector<uint8_t>>& rows) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.palette_alpha.empty()) {
    png_set_tRNS(png, info, spec.palette_alpha.data(), static_cast<int>(spec.palette_alpha.size()),
                 nullptr);
  }
  if (spec.gray_trns) {
    png_color_16 value{};
    value.gray = spec.gray_trns_value;
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  if (spec.rgb_trns) {
    png_color_16 value = spec.rgb_trns_value;
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// An RGBA picture of width x height from a function of (x, y) giving {r, g, b, a}.
template <typename Pixel>
std::string rgba_png(uint32_t width, uint32_t height, Pixel pixel, bool interlaced = false) {
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * 4));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const std::array<uint8_t, 4> p = pixel(x, y);
      for (int c = 0; c < 4; ++c) rows[y][x * 4 + c] = p[c];
    }
  }
  PngSpec spec{width, height, PNG_COLOR_TYPE_RGBA, 8};
  spec.interlaced = interlaced;
  return encode_png(spec, rows);
}

// A texture-info file: the 40-byte header and the data at data_offset (0 or 40: right after).
inline std::string make_txi(uint32_t format, uint32_t origin, uint32_t width, uint32_t height,
                            const std::string& data, uint32_t data_offset = 0,
                            uint32_t declared_length = UINT32_MAX) {
  const uint32_t words[10] = {0x0A697874, 0x20000028, static_cast<uint32_t>(data.size()),
                              data_offset, format, origin, width, height,
                              declared_length == UINT32_MAX ? static_cast<uint32_t>(data.size())
                                                            : declared_length,
                              0xDEADBEEF};
  std::string file(reinterpret_cast<const char*>(words), sizeof words);
  if (data_offset > 40) file.resize(data_offset, '\x55');
  return file + data;
}

}  // namespace zv::plix::test
