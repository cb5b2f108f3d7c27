#pragma once
// The 4 × 4 reduction of a presented frame to the watch display's size.
//
// Source pixels are 32-bit with the bytes blue, green, red, alpha in memory (what GL_BGRA
// reads give); each destination pixel is the truncated mean of its 16 source pixels written
// as red, green, blue and an opaque 255. Source alpha is ignored. Integer sums and shifts only.

#include <cstddef>
#include <cstdint>

namespace zv::sdl {

inline constexpr uint32_t frame_scale = 4;
inline constexpr uint32_t frame_bytes_per_pixel = 4;

// The ways of reducing a row; all give the same bytes. reduce_row_4x4 takes the fastest the
// processor has (AVX2 where it runs, else SSE2 on x86-64, else the portable loop).
enum class ReduceKernel : uint8_t { portable, sse2, avx2 };

// Whether `kernel` is built in and the processor runs it.
bool reduce_kernel_available(ReduceKernel kernel);

// One destination row with the given kernel, which must be available.
void reduce_row_4x4_with(ReduceKernel kernel, const uint8_t* row0, const uint8_t* row1,
                         const uint8_t* row2, const uint8_t* row3, uint8_t* destination,
                         uint32_t width);

// One destination row of `width` pixels from the four source rows that lie over it (each
// 4 × width pixels).
void reduce_row_4x4(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                    const uint8_t* row3, uint8_t* destination, uint32_t width);

// A whole frame: `source` is the top row of a 4·width × 4·height image whose rows are
// `source_pitch` bytes apart (negative for an image stored bottom-up, as GL reads it);
// destination rows are `destination_pitch` bytes apart.
void reduce_frame_4x4(const uint8_t* source, ptrdiff_t source_pitch, uint8_t* destination,
                      size_t destination_pitch, uint32_t width, uint32_t height);

}  // namespace zv::sdl
