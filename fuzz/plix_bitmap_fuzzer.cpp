// The CPU side of drawing a bitmap over arbitrary bytes: the claim check, run-length expansion,
// 1-bit unpacking and 6-bit widening. The first four bytes pick the format (byte 0), the width
// and height (bytes 1 and 2, up to 255) and whether the data is run-length coded (byte 3); the
// rest is the data. Every buffer is exactly as large as it must be, so the sanitizers see any
// read beyond the data or write beyond the bitmap; an accepted claim is read whole.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plix/gfx/bitmap.h"

namespace {

constexpr uint32_t formats[] = {0x10001, 0x10010, 0x80008, 0x180888, 0x208888, 0x1100565,
                                0x1104444, 0x1105551, 0x1180888, 0x1208888, 0x2101555,
                                0x2186666, 0x2208888, 0x123456};

// Bytes per pixel of the prepared upload layout.
size_t prepared_bytes(uint32_t format) {
  const uint32_t conversion = format & zv::plix::format_conversion_mask;
  if (conversion == zv::plix::format_six_bit) return 4;
  if (conversion == zv::plix::format_bits_lsb_alpha || conversion == zv::plix::format_bits_rgb) {
    return 1;
  }
  return zv::plix::format_bytes_per_pixel(format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t format = formats[data[0] % (sizeof formats / sizeof formats[0])];
  if ((data[3] & 1) != 0) format |= zv::plix::format_run_length;
  const int32_t width = data[1];
  const int32_t height = data[2];
  // The data in a buffer of its own exact size.
  const std::vector<uint8_t> bytes(data + 4, data + size);
  std::vector<uint8_t> buffer;
  zv::plix::PreparedBitmap prepared;
  const int status = zv::plix::prepare_bitmap(format, width, height, 16384,
                                              static_cast<uint32_t>(bytes.size()),
                                              bytes.empty() ? nullptr : bytes.data(), buffer,
                                              &prepared);
  if (status != 0) return 0;
  // What the upload reads: rows of the prepared layout (tight, or padded to 4 bytes).
  const size_t row = size_t(width) * prepared_bytes(format);
  const size_t stride = prepared.alignment == 1 ? row : (row + 3) / 4 * 4;
  const size_t total = stride * size_t(height - 1) + row;
  const uint8_t* begin = prepared.pixels;
  const bool in_data = begin >= bytes.data() && begin + total <= bytes.data() + bytes.size();
  const bool in_buffer = !buffer.empty() && begin >= buffer.data() &&
                         begin + total <= buffer.data() + buffer.size();
  if (!in_data && !in_buffer) __builtin_trap();
  uint32_t sum = 0;
  for (size_t i = 0; i < total; ++i) sum += begin[i];
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
