#pragma once
// The CPU side of drawing bitmaps: pixel-format words, run-length expansion and the 6-bit
// format's widening. Pure functions over caller buffers: nothing here reads beyond the data
// length or writes beyond the output.
//
// A pixel-format word: bit 28 run-length coded, bits 16..23 bits per pixel, bits 19..23 bytes
// per pixel, the low 28 bits the conversion.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::plix {

inline constexpr uint32_t format_run_length = 0x10000000;
inline constexpr uint32_t format_conversion_mask = 0x0FFFFFFF;

inline constexpr uint32_t format_bits_lsb_alpha = 0x10001;
inline constexpr uint32_t format_bits_rgb = 0x10010;
inline constexpr uint32_t format_alpha8 = 0x80008;
inline constexpr uint32_t format_rgb888 = 0x180888;
inline constexpr uint32_t format_rgba8888 = 0x208888;
inline constexpr uint32_t format_rgb565 = 0x1100565;
inline constexpr uint32_t format_bgra4444 = 0x1104444;
inline constexpr uint32_t format_rgba5551 = 0x1105551;
inline constexpr uint32_t format_bgr888 = 0x1180888;
inline constexpr uint32_t format_bgra8888 = 0x1208888;
inline constexpr uint32_t format_bgra1555 = 0x2101555;
inline constexpr uint32_t format_six_bit = 0x2186666;
inline constexpr uint32_t format_rgba8888_int = 0x2208888;

// The most bytes a bitmap may decode into.
inline constexpr size_t max_decoded_bytes = size_t{64} << 20;

constexpr uint32_t format_bits_per_pixel(uint32_t format) { return (format >> 16) & 0xFF; }
constexpr uint32_t format_bytes_per_pixel(uint32_t format) { return (format >> 19) & 0x1F; }
// Bytes of one stored row: rows are padded to 32 bits.
constexpr size_t format_row_stride(uint32_t format, uint32_t pixels) {
  return (size_t{pixels} * format_bits_per_pixel(format) + 31) / 32 * 4;
}
// Whether the conversion is one of the 13 supported ones.
bool format_supported(uint32_t format);

// The sum of the packet counts of a run-length stream (its decoded pixel count), reading no
// byte beyond length.
size_t run_length_pixels(const uint8_t* data, size_t length, uint32_t bytes_per_pixel);
// Expands packets into out (out_pixels pixels of bytes_per_pixel bytes) until the data or the
// output ends; pixels the data does not reach are left as they are. Returns the pixels
// written.
size_t expand_run_length(const uint8_t* data, size_t length, uint32_t bytes_per_pixel,
                         uint8_t* out, size_t out_pixels);
// Widens pixels of the 6-bit format (3 bytes in, 4 out: c × 255 / 63 per channel).
void expand_six_bit(const uint8_t* in, size_t pixels, uint8_t* out);
// Unpacks 1-bit rows (least significant bit first, rows of stride bytes) to one byte per
// pixel: 0 or 255.
void expand_bits(const uint8_t* in, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);

// The pixels of a bitmap ready for upload: width × height pixels of the format's upload
// layout, rows aligned to alignment bytes; they lie in the caller's data or in buffer.
struct PreparedBitmap {
  const uint8_t* pixels = nullptr;
  int alignment = 4;
};

// Checks a caller's claim before anything is read or allocated and prepares the pixels: 0;
// 22 for an unknown format, no data, a size of 0 or above max_size, data shorter than the
// rows the size claims, or more than 64 MB decoded.
int prepare_bitmap(uint32_t format, int32_t width, int32_t height, int32_t max_size,
                   uint32_t data_length, const uint8_t* data, std::vector<uint8_t>& buffer,
                   PreparedBitmap* out);

}  // namespace zv::plix
