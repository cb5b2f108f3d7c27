/*
 * Checks the reduction of a BGRA image to a quarter of its width and height, where each block of
 * 4×4 pixels becomes one RGBA pixel. The first test uses blocks worked out by hand, the second
 * compares whole random frames with the plain loop in reference_reduce, and the third compares the
 * faster row kernels with the portable one. Sizes in the tests count destination pixels, and
 * SourceImage multiplies them by 4. The random generators have fixed seeds, so a failure repeats
 * with the same bytes.
 */
#include "host/sdl/frame_reduce.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <random>
#include <vector>

namespace zv::sdl {
namespace {

// The fields stand in the byte order of the source image; the reduced pixels have red and blue the
// other way round.
struct Bgra {
  uint8_t b, g, r, a;
};

// A source image of 4·width × 4·height pixels, top row first, packed rows.
class SourceImage {
 public:
  SourceImage(uint32_t width, uint32_t height)
      : m_width(width * 4), m_height(height * 4), m_bytes(m_width * m_height * 4) {}
  void set(uint32_t x, uint32_t y, Bgra pixel) {
    uint8_t* p = &m_bytes[(y * m_width + x) * 4];
    p[0] = pixel.b;
    p[1] = pixel.g;
    p[2] = pixel.r;
    p[3] = pixel.a;
  }
  void fill_block(uint32_t block_x, uint32_t block_y, Bgra pixel) {
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) set(block_x * 4 + x, block_y * 4 + y, pixel);
  }
  const uint8_t* data() const { return m_bytes.data(); }
  uint8_t* data() { return m_bytes.data(); }
  // Signed, because a bottom-up source is described by the negated pitch.
  ptrdiff_t pitch() const { return static_cast<ptrdiff_t>(m_width) * 4; }
  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }

 private:
  // Both sizes must stay declared before m_bytes: members are initialised in declaration order,
  // and the buffer size is computed from them. A 5 × 3 image gets 20 · 12 · 4 = 960 bytes.
  uint32_t m_width;
  uint32_t m_height;
  std::vector<uint8_t> m_bytes;
};

// The block is listed row by row, so block[5] lands at x = 1, y = 1. The output is a single pixel,
// so its 4 bytes are also the destination pitch.
std::array<uint8_t, 4> reduce_one_block(const std::array<Bgra, 16>& block) {
  SourceImage image(1, 1);
  for (uint32_t i = 0; i < 16; ++i) image.set(i % 4, i / 4, block[i]);
  std::array<uint8_t, 4> out{};
  reduce_frame_4x4(image.data(), image.pitch(), out.data(), out.size(), 1, 1);
  return out;
}

TEST(FrameReduce, BlockBecomesTruncatedMeanInRgbaOrderWithOpaqueAlpha) {
  struct Case {
    const char* name;
    std::array<Bgra, 16> block;
    std::array<uint8_t, 4> expected;  // r, g, b, a
  };
  std::array<Bgra, 16> mixed{};
  std::array<Bgra, 16> red_sum_15{};
  std::array<Bgra, 16> red_sum_4065{};
  for (uint32_t i = 0; i < 16; ++i) {
    mixed[i] = Bgra{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i), 0};
    // 15 / 16 is 0.94, so rounding to nearest would give 1 where truncation gives 0.
    red_sum_15[i] = Bgra{0, 0, static_cast<uint8_t>(i == 0 ? 15 : 0), 255};
    // 240 + 15·255 = 4065 = 254·16 + 1, so rounding up would give 255 instead of 254.
    red_sum_4065[i] = Bgra{0, 0, static_cast<uint8_t>(i == 0 ? 240 : 255), 255};
  }
  std::array<Bgra, 16> uniform_example{};
  uniform_example.fill(Bgra{0x10, 0x20, 0x30, 0x77});
  std::array<Bgra, 16> all_red{};
  all_red.fill(Bgra{0, 0, 255, 255});
  const Case cases[] = {
      {"uniform bytes 10 20 30", uniform_example, {0x30, 0x20, 0x10, 0xFF}},
      {"red bytes all 255 (sum 4080)", all_red, {255, 0, 0, 255}},
      {"red bytes summing to 15", red_sum_15, {0, 0, 0, 255}},
      {"red sum 4065 truncates to 254", red_sum_4065, {254, 0, 0, 255}},
      // blue sum 16·(0+..+15)=1920 -> 120; green sum 16·255-120=3960 -> 247; red 120 -> 7.
      {"mixed block, alpha ignored", mixed, {7, 247, 120, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reduce_one_block(c.block), c.expected);
  }
}

// An independent oracle: the floor of the mean of each channel, pixel by pixel.
std::vector<uint8_t> reference_reduce(const SourceImage& image, uint32_t width, uint32_t height,
                                      bool bottom_up) {
  std::vector<uint8_t> out(width * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sums[3] = {0, 0, 0};
      for (uint32_t dy = 0; dy < 4; ++dy) {
        uint32_t row = y * 4 + dy;
        // In a bottom-up source the picture's top row is the last one in memory: with 12 rows, row
        // 0 is read from 11 and row 4 from 7.
        if (bottom_up) row = image.height() - 1 - row;
        for (uint32_t dx = 0; dx < 4; ++dx) {
          const uint8_t* p = image.data() + row * image.pitch() + (x * 4 + dx) * 4;
          for (int c = 0; c < 3; ++c) sums[c] += p[c];
        }
      }
      uint8_t* o = &out[(y * width + x) * 4];
      // The sums are in source order, blue first, so they are written back in reverse to give red,
      // green, blue. Sixteen bytes add up to at most 4080, and a sixteenth of that is 255, which
      // still fits a byte.
      o[0] = static_cast<uint8_t>(sums[2] / 16);
      o[1] = static_cast<uint8_t>(sums[1] / 16);
      o[2] = static_cast<uint8_t>(sums[0] / 16);
      o[3] = 255;
    }
  }
  return out;
}

TEST(FrameReduce, WholeFrameMatchesMeanOfEveryBlockTopDownAndBottomUp) {
  struct Size {
    uint32_t width, height;
  };
  // The watch display, and an odd width whose last column takes the one-pixel path.
  for (const Size size : {Size{348, 250}, Size{5, 3}}) {
  for (const bool bottom_up : {false, true}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height
                                    << (bottom_up ? " bottom-up source" : " top-down source"));
    const uint32_t width = size.width;
    const uint32_t height = size.height;
    SourceImage image(width, height);
    // Seeded anew for each case, so both directions of one size reduce the same bytes.
    std::mt19937 random(12345);
    for (uint32_t i = 0; i < image.width() * image.height() * 4; ++i) {
      image.data()[i] = static_cast<uint8_t>(random());
    }
    // A destination pitch wider than a row: the bytes between rows stay untouched.
    const size_t pitch = width * 4 + 8;
    std::vector<uint8_t> out(pitch * height, 0xAB);
    // The function is given the picture's top row. For a bottom-up source that is the last row in
    // memory, and the negative pitch steps backwards from there.
    const uint8_t* first = bottom_up ? image.data() + (image.height() - 1) * image.pitch()
                                     : image.data();
    reduce_frame_4x4(first, bottom_up ? -image.pitch() : image.pitch(), out.data(), pitch, width,
                     height);
    const std::vector<uint8_t> expected = reference_reduce(image, width, height, bottom_up);
    for (uint32_t y = 0; y < height; ++y) {
      // Compared row by row, because the output rows are 8 bytes longer than the packed rows of
      // the reference.
      ASSERT_EQ(0, std::memcmp(&out[y * pitch], &expected[y * width * 4], width * 4)) << "row " << y;
      for (size_t k = width * 4; k < pitch; ++k) ASSERT_EQ(out[y * pitch + k], 0xAB);
    }
  }
  }
}

// Every kernel the processor runs gives the portable loop's bytes, on random frames whose
// widths take the wide steps, their tails and the one-pixel remainder; bytes past the row
// stay untouched.
TEST(FrameReduce, EveryKernelGivesThePortableBytes) {
  struct Size {
    uint32_t width, height;
  };
  // Widths lie on and beside 8, 16 and 32 pixels, such as 7, 8, 9 and 31, 33, so rows end both at
  // such a boundary and just off it.
  const Size sizes[] = {{348, 250}, {1, 1}, {2, 3}, {7, 2}, {8, 1}, {9, 4}, {15, 3},
                        {16, 2}, {17, 5}, {23, 1}, {31, 2}, {33, 3}};
  const ReduceKernel kernels[] = {ReduceKernel::sse2, ReduceKernel::avx2};
  std::mt19937 random(2026);
  for (const Size size : sizes) {
    SourceImage image(size.width, size.height);
    for (uint32_t i = 0; i < image.width() * image.height() * 4; ++i) {
      image.data()[i] = static_cast<uint8_t>(random());
    }
    const size_t row_bytes = size_t{size.width} * 4;
    std::vector<uint8_t> expected(row_bytes * size.height);
    for (uint32_t y = 0; y < size.height; ++y) {
      // Each destination row uses four source rows: for y = 2 they are rows 8 to 11.
      const uint8_t* top = image.data() + y * 4 * image.pitch();
      reduce_row_4x4_with(ReduceKernel::portable, top, top + image.pitch(),
                          top + 2 * image.pitch(), top + 3 * image.pitch(),
                          &expected[y * row_bytes], size.width);
    }
    for (const ReduceKernel kernel : kernels) {
      // Must come before the call, since running instructions the processor lacks would end the
      // whole test program.
      if (!reduce_kernel_available(kernel)) continue;
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " kernel "
                                      << static_cast<int>(kernel));
      // The 32 extra bytes follow the last row, the one row whose overrun no later row would write
      // over.
      std::vector<uint8_t> out(row_bytes * size.height + 32, 0xCD);
      for (uint32_t y = 0; y < size.height; ++y) {
        const uint8_t* top = image.data() + y * 4 * image.pitch();
        reduce_row_4x4_with(kernel, top, top + image.pitch(), top + 2 * image.pitch(),
                            top + 3 * image.pitch(), &out[y * row_bytes], size.width);
      }
      ASSERT_EQ(0, std::memcmp(out.data(), expected.data(), expected.size()));
      for (size_t k = expected.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 0xCD) << k;
    }
  }
}

}  // namespace
}  // namespace zv::sdl
