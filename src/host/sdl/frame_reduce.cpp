#include "host/sdl/frame_reduce.h"

namespace zv::sdl {

void reduce_row_4x4(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                    const uint8_t* row3, uint8_t* destination, uint32_t width) {
  const uint8_t* rows[4] = {row0, row1, row2, row3};
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t sum0 = 0;
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
    for (const uint8_t* row : rows) {
      const uint8_t* block = row + static_cast<size_t>(x) * frame_scale * frame_bytes_per_pixel;
      for (uint32_t k = 0; k < frame_scale; ++k) {
        sum0 += block[k * 4 + 0];
        sum1 += block[k * 4 + 1];
        sum2 += block[k * 4 + 2];
      }
    }
    uint8_t* out = destination + static_cast<size_t>(x) * frame_bytes_per_pixel;
    out[0] = static_cast<uint8_t>(sum2 >> 4);
    out[1] = static_cast<uint8_t>(sum1 >> 4);
    out[2] = static_cast<uint8_t>(sum0 >> 4);
    out[3] = 255;
  }
}

void reduce_frame_4x4(const uint8_t* source, ptrdiff_t source_pitch, uint8_t* destination,
                      size_t destination_pitch, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* top = source + static_cast<ptrdiff_t>(y) * frame_scale * source_pitch;
    reduce_row_4x4(top, top + source_pitch, top + 2 * source_pitch, top + 3 * source_pitch,
                   destination + y * destination_pitch, width);
  }
}

}  // namespace zv::sdl
