#include "host/sdl/frame_reduce.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zv::sdl {

namespace {

void reduce_row_portable(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                         const uint8_t* row3, uint8_t* destination, uint32_t width) {
  constexpr size_t block_bytes = frame_scale * frame_bytes_per_pixel;
  for (uint32_t x = 0; x < width; ++x) {
    const size_t at = size_t{x} * block_bytes;
    uint16_t column[block_bytes];
    for (size_t i = 0; i < block_bytes; ++i) {
      column[i] = static_cast<uint16_t>(row0[at + i] + row1[at + i] + row2[at + i] + row3[at + i]);
    }
    const uint32_t blue = column[0] + column[4] + column[8] + column[12];
    const uint32_t green = column[1] + column[5] + column[9] + column[13];
    const uint32_t red = column[2] + column[6] + column[10] + column[14];
    uint8_t* out = destination + size_t{x} * frame_bytes_per_pixel;
    out[0] = static_cast<uint8_t>(red >> 4);
    out[1] = static_cast<uint8_t>(green >> 4);
    out[2] = static_cast<uint8_t>(blue >> 4);
    out[3] = 255;
  }
}

#if defined(__SSE2__)

// Two destination pixels per step: each source row's 16 bytes over a block are widened to
// 16-bit lanes and summed down the four rows, then the block's left and right halves are
// folded onto each other, leaving the blue, green, red and alpha sums in four lanes.
__m128i block_sums(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                   const uint8_t* row3) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row2));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row3));
  const __m128i low = _mm_add_epi16(
      _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
      _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  const __m128i high = _mm_add_epi16(
      _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
      _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  const __m128i halves = _mm_add_epi16(low, high);
  return _mm_add_epi16(halves, _mm_srli_si128(halves, 8));
}

void reduce_row_sse2(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                     const uint8_t* row3, uint8_t* destination, uint32_t width) {
  constexpr size_t block_bytes = frame_scale * frame_bytes_per_pixel;
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  uint32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    const size_t left = size_t{x} * block_bytes;
    const size_t right = left + block_bytes;
    __m128i sums = _mm_unpacklo_epi64(block_sums(row0 + left, row1 + left, row2 + left, row3 + left),
                                      block_sums(row0 + right, row1 + right, row2 + right,
                                                 row3 + right));
    sums = _mm_srli_epi16(sums, 4);
    // Blue, green, red, alpha lanes become red, green, blue, alpha.
    sums = _mm_shufflelo_epi16(sums, _MM_SHUFFLE(3, 0, 1, 2));
    sums = _mm_shufflehi_epi16(sums, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i pixels = _mm_or_si128(_mm_packus_epi16(sums, sums), opaque);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + size_t{x} * frame_bytes_per_pixel),
                     pixels);
  }
  if (x < width) {
    const size_t at = size_t{x} * block_bytes;
    reduce_row_portable(row0 + at, row1 + at, row2 + at, row3 + at,
                        destination + size_t{x} * frame_bytes_per_pixel, width - x);
  }
}

#endif

}  // namespace

void reduce_row_4x4(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                    const uint8_t* row3, uint8_t* destination, uint32_t width) {
#if defined(__SSE2__)
  reduce_row_sse2(row0, row1, row2, row3, destination, width);
#else
  reduce_row_portable(row0, row1, row2, row3, destination, width);
#endif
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
