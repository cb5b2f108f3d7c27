#include "host/sdl/frame_reduce.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define ZV_REDUCE_AVX2 1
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

#if defined(ZV_REDUCE_AVX2)

// Eight destination pixels per step. Each 16-byte lane holds one source row of a block (four
// pixels); a byte shuffle groups it by channel as red, green, blue, alpha, so that adding
// neighbouring bytes (maddubs) and then neighbouring 16-bit sums (madd) leaves the block's
// channel sums in the lane's four 32-bit words, already in the destination's order. The sums
// are exact, so the result is the truncated mean of the other kernels to the byte.
#define ZV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// One source row's two blocks as 16-bit sums of neighbouring same-channel bytes.
ZV_AVX2 __m256i channel_pairs(const uint8_t* row) {
  const __m256i by_channel = _mm256_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15,
                                              2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, by_channel), _mm256_set1_epi8(1));
}

// Two blocks' truncated channel means, red, green, blue, alpha in 32-bit words.
ZV_AVX2 __m256i block_pair_means(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                                 const uint8_t* row3) {
  const __m256i column = _mm256_add_epi16(_mm256_add_epi16(channel_pairs(row0), channel_pairs(row1)),
                                          _mm256_add_epi16(channel_pairs(row2), channel_pairs(row3)));
  return _mm256_srli_epi32(_mm256_madd_epi16(column, _mm256_set1_epi16(1)), 4);
}

__attribute__((target("avx2"))) void reduce_row_avx2(const uint8_t* row0, const uint8_t* row1,
                                                     const uint8_t* row2, const uint8_t* row3,
                                                     uint8_t* destination, uint32_t width) {
  constexpr size_t block_bytes = frame_scale * frame_bytes_per_pixel;
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // Packing works within 128-bit lanes: blocks come out as 0 2 4 6 | 1 3 5 7.
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const size_t at = size_t{x} * block_bytes;
    const __m256i blocks01 = block_pair_means(row0 + at, row1 + at, row2 + at, row3 + at);
    const __m256i blocks23 =
        block_pair_means(row0 + at + 32, row1 + at + 32, row2 + at + 32, row3 + at + 32);
    const __m256i blocks45 =
        block_pair_means(row0 + at + 64, row1 + at + 64, row2 + at + 64, row3 + at + 64);
    const __m256i blocks67 =
        block_pair_means(row0 + at + 96, row1 + at + 96, row2 + at + 96, row3 + at + 96);
    const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(blocks01, blocks23),
                                              _mm256_packus_epi32(blocks45, blocks67));
    const __m256i pixels =
        _mm256_or_si256(_mm256_permutevar8x32_epi32(words, in_order), opaque);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(destination + size_t{x} * frame_bytes_per_pixel), pixels);
  }
  if (x < width) {
    const size_t at = size_t{x} * block_bytes;
    reduce_row_sse2(row0 + at, row1 + at, row2 + at, row3 + at,
                    destination + size_t{x} * frame_bytes_per_pixel, width - x);
  }
}

#undef ZV_AVX2

#endif

bool cpu_has_avx2() {
#if defined(ZV_REDUCE_AVX2)
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
#else
  return false;
#endif
}

}  // namespace

bool reduce_kernel_available(ReduceKernel kernel) {
  switch (kernel) {
    case ReduceKernel::portable: return true;
    case ReduceKernel::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case ReduceKernel::avx2: return cpu_has_avx2();
  }
  return false;
}

void reduce_row_4x4_with(ReduceKernel kernel, const uint8_t* row0, const uint8_t* row1,
                         const uint8_t* row2, const uint8_t* row3, uint8_t* destination,
                         uint32_t width) {
  switch (kernel) {
#if defined(ZV_REDUCE_AVX2)
    case ReduceKernel::avx2:
      if (cpu_has_avx2()) {
        reduce_row_avx2(row0, row1, row2, row3, destination, width);
        return;
      }
      break;
#endif
#if defined(__SSE2__)
    case ReduceKernel::sse2: reduce_row_sse2(row0, row1, row2, row3, destination, width); return;
#endif
    default: break;
  }
  reduce_row_portable(row0, row1, row2, row3, destination, width);
}

void reduce_row_4x4(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                    const uint8_t* row3, uint8_t* destination, uint32_t width) {
#if defined(ZV_REDUCE_AVX2)
  if (cpu_has_avx2()) {
    reduce_row_avx2(row0, row1, row2, row3, destination, width);
    return;
  }
#endif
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
