// Bitmaps: the 13 pixel formats, run-length data, the checks of a caller's claims, nine-patch
// images and texture reuse, on a real offscreen context; the CPU decoders on their own.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plix/gfx/bitmap.h"
#include "plix/gfx/graphics.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red_paint = 0xFF0000FFu;

class PlixBitmapTest : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    make_graphics();
  }

  // Draws a 2 × 2 bitmap over the whole display.
  Frame draw_format(uint32_t format, uint32_t colour, std::vector<uint8_t> data) {
    return draw([&](PlixGraphics* g, PlixDisplay*) {
      EXPECT_EQ(draw_bitmap(g, 0, 0, width, height, colour, kplix_one, -1, 0, format, 0, 0, 0, 0,
                            0, 2, 2, static_cast<uint32_t>(data.size()), data.data()),
                0);
    });
  }
};

// Each format's encoding of opaque red (the alpha formats take red from the colour, the 1-bit
// colour format is white where its bits are set), in rows padded to 32 bits.
TEST_F(PlixBitmapTest, EveryPixelFormatDrawsItsColour) {
  struct Case {
    uint32_t format;
    uint32_t colour;
    std::vector<uint8_t> row;  // one row of two pixels, padded
    uint32_t expected;
  };
  const Case cases[] = {
      {0x10001, red_paint, {0x03, 0, 0, 0}, 0xFF0000},
      {0x10010, white, {0x03, 0, 0, 0}, 0xFFFFFF},
      {0x80008, red_paint, {0xFF, 0xFF, 0, 0}, 0xFF0000},
      {0x180888, white, {255, 0, 0, 255, 0, 0, 0, 0}, 0xFF0000},
      {0x208888, white, {255, 0, 0, 255, 255, 0, 0, 255}, 0xFF0000},
      {0x1100565, white, {0x00, 0xF8, 0x00, 0xF8}, 0xFF0000},
      {0x1104444, white, {0x00, 0xFF, 0x00, 0xFF}, 0xFF0000},
      {0x1105551, white, {0x01, 0xF8, 0x01, 0xF8}, 0xFF0000},
      {0x1180888, white, {0, 0, 255, 0, 0, 255, 0, 0}, 0xFF0000},
      {0x1208888, white, {0, 0, 255, 255, 0, 0, 255, 255}, 0xFF0000},
      {0x2101555, white, {0x00, 0xFC, 0x00, 0xFC}, 0xFF0000},
      {0x2186666, white, {0x3F, 0x00, 0xFC, 0x3F, 0x00, 0xFC, 0, 0}, 0xFF0000},
      {0x2208888, white, {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF}, 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.format));
    std::vector<uint8_t> data = c.row;
    data.insert(data.end(), c.row.begin(), c.row.end());
    const Frame f = draw_format(c.format, c.colour, data);
    EXPECT_TRUE(near_rgb(f, 32, 24, c.expected)) << hex(f.rgb(32, 24));
  }
}

TEST_F(PlixBitmapTest, RunLengthDataExpandsWithinTheBitmap) {
  // A run of four opaque pixels; then a stream that claims more than the bitmap holds.
  const Frame full = draw_format(0x10080008, red_paint, {0x84, 0xFF});
  EXPECT_TRUE(near_rgb(full, 32, 24, 0xFF0000)) << hex(full.rgb(32, 24));
  const Frame longer = draw_format(0x10080008, red_paint, {0xFF, 0xFF, 0x7F, 0x00});
  EXPECT_TRUE(near_rgb(longer, 32, 24, 0xFF0000)) << hex(longer.rgb(32, 24));
  // Two pixels only: the bottom row stays transparent.
  const Frame half = draw_format(0x10080008, red_paint, {0x82, 0xFF});
  EXPECT_TRUE(near_rgb(half, 32, 4, 0xFF0000)) << hex(half.rgb(32, 4));
  EXPECT_TRUE(near_rgb(half, 32, 44, 0x000000)) << hex(half.rgb(32, 44));
}

// A caller's claimed size must match its data: a short buffer is refused (22) and the box
// shows what the texture held; so is a bitmap over the texture limit or 64 MB decoded.
TEST_F(PlixBitmapTest, ClaimsBeyondTheDataAreRefusedAndTheOldTextureIsKept) {
  std::vector<uint8_t> pixels(4 * 4 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i + 1] = 255;
    pixels[i + 3] = 255;
  }
  int status = -1;
  Frame f = draw([&](PlixGraphics* g, PlixDisplay*) {
    status = draw_bitmap(g, 0, 0, width, height, white, kplix_one, 3, 1, 0x208888, 0, 0, 0, 0, 0,
                         4, 4, static_cast<uint32_t>(pixels.size()), pixels.data());
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(near_rgb(f, 32, 24, 0x00FF00));
  struct Case {
    const char* name;
    uint32_t format;
    int32_t w, h;
    uint32_t length;
  };
  const Case cases[] = {
      {"data shorter than 4 rows", 0x208888, 4, 4, 10},
      {"wider than the texture limit", 0x208888, 70000, 1, 64},
      {"over 64 MB decoded", 0x10208888, 4096, 4097, 64},
      {"unknown format", 0x123456, 4, 4, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f = draw([&](PlixGraphics* g, PlixDisplay*) {
      status = draw_bitmap(g, 0, 0, width, height, white, kplix_one, 3, 2, c.format, 0, 0, 0, 0,
                           0, c.w, c.h, c.length, pixels.data());
    });
    EXPECT_EQ(status, 22);
    EXPECT_TRUE(near_rgb(f, 32, 24, 0x00FF00)) << hex(f.rgb(32, 24));
    EXPECT_EQ(graphics()->textures[3].width, 4);
  }
}

// A smaller picture in the same entry keeps the larger texture, uploads into its corner and
// clears up to four columns right of it and four rows below it.
TEST_F(PlixBitmapTest, ASmallerPictureReusesTheTextureAndClearsItsEdges) {
  std::vector<uint8_t> green(30 * 30 * 4);
  for (size_t i = 0; i < green.size(); i += 4) {
    green[i + 1] = 255;
    green[i + 3] = 255;
  }
  std::vector<uint8_t> red(20 * 10 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255;
    red[i + 3] = 255;
  }
  const Frame f = draw([&](PlixGraphics* g, PlixDisplay*) {
    draw_bitmap(g, 0, 0, 30, 30, white, kplix_one, 5, 1, 0x208888, 0, 0, 0, 0, 0, 30, 30,
                static_cast<uint32_t>(green.size()), green.data());
    graphics_clear(g, 0xFF000000u);
    draw_bitmap(g, 0, 0, 20, 10, white, kplix_one, 5, 2, 0x208888, 0, 0, 0, 0, 0, 20, 10,
                static_cast<uint32_t>(red.size()), red.data());
    // The whole texture, two display pixels per texel.
    draw_texture_quad(g, white, kplix_one, 0x208888, 0, 0, 60, 48, 0, 0, 30, 24, 30, 30);
  });
  EXPECT_EQ(graphics()->textures[5].width, 30);
  EXPECT_EQ(graphics()->textures[5].height, 30);
  const auto texel = [&](uint32_t tx, uint32_t ty) { return f.rgb(2 * tx + 1, 2 * ty + 1); };
  EXPECT_TRUE(near_rgb(f, 11, 11, 0xFF0000)) << hex(texel(5, 5));
  EXPECT_TRUE(near_rgb(f, 2 * 21 + 1, 11, 0x000000)) << hex(texel(21, 5));
  EXPECT_TRUE(near_rgb(f, 2 * 26 + 1, 11, 0x00FF00)) << hex(texel(26, 5));
  EXPECT_TRUE(near_rgb(f, 11, 2 * 11 + 1, 0x000000)) << hex(texel(5, 11));
  EXPECT_TRUE(near_rgb(f, 11, 2 * 16 + 1, 0x00FF00)) << hex(texel(5, 16));
}

// A 6 × 6 nine-patch picture (marker row and column around a 4 × 4 body of 1-pixel margins)
// stretches its centre; a box narrower than the margins draws nothing.
TEST_F(PlixBitmapTest, NinePatchStretchesTheCentreOnly) {
  std::vector<uint8_t> picture(6 * 6 * 4, 0);
  const auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &picture[(static_cast<size_t>(y) * 6 + static_cast<size_t>(x)) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  };
  for (int y = 1; y < 5; ++y) {
    for (int x = 1; x < 5; ++x) {
      const bool edge = x == 1 || x == 4 || y == 1 || y == 4;
      put(x, y, edge ? 255 : 0, edge ? 0 : 0, edge ? 0 : 255);
    }
  }
  const Frame f = draw([&](PlixGraphics* g, PlixDisplay*) {
    draw_bitmap(g, 0, 0, 40, 40, white, kplix_one, 6, 1, 0x208888, 0, 1, 1, 1, 1, 6, 6,
                static_cast<uint32_t>(picture.size()), picture.data());
  });
  EXPECT_TRUE(near_rgb(f, 0, 20, 0xFF0000)) << hex(f.rgb(0, 20));
  EXPECT_TRUE(near_rgb(f, 39, 20, 0xFF0000)) << hex(f.rgb(39, 20));
  EXPECT_TRUE(near_rgb(f, 20, 20, 0x0000FF)) << hex(f.rgb(20, 20));
  EXPECT_TRUE(near_rgb(f, 2, 20, 0x0000FF)) << hex(f.rgb(2, 20));
  const Frame narrow = draw([&](PlixGraphics* g, PlixDisplay*) {
    draw_bitmap(g, 0, 0, 1, 40, white, kplix_one, 6, 1, 0x208888, 0, 1, 1, 1, 1, 6, 6,
                static_cast<uint32_t>(picture.size()), picture.data());
  });
  EXPECT_TRUE(near_rgb(narrow, 0, 20, 0x000000)) << hex(narrow.rgb(0, 20));
}

TEST(BitmapDecoding, RunLengthStaysInsideDataAndOutput) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t bytes_per_pixel;
    size_t out_pixels;
    size_t written;
    size_t counted;
  };
  const Case cases[] = {
      {"run and literal", {0x83, 7, 0x02, 1, 2}, 1, 8, 5, 5},
      {"run cut by the output", {0xFF, 9}, 1, 4, 4, 127},
      {"literal cut by the data", {0x05, 1, 2}, 1, 8, 0, 0},
      {"two-byte pixels", {0x82, 1, 2, 0x01, 3, 4}, 2, 8, 3, 3},
      {"empty", {}, 1, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.out_pixels * c.bytes_per_pixel + 4, 0xEE);
    EXPECT_EQ(expand_run_length(c.data.data(), c.data.size(), c.bytes_per_pixel, out.data(),
                                c.out_pixels),
              c.written);
    EXPECT_EQ(run_length_pixels(c.data.data(), c.data.size(), c.bytes_per_pixel), c.counted);
    // Nothing past the output.
    for (size_t i = c.out_pixels * c.bytes_per_pixel; i < out.size(); ++i) {
      EXPECT_EQ(out[i], 0xEE);
    }
  }
  uint8_t out[8] = {};
  const uint8_t run[] = {0x83, 7, 0x02, 1, 2};
  expand_run_length(run, sizeof run, 1, out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{7, 7, 7, 1, 2}));
}

TEST(BitmapDecoding, SixBitChannelsWidenTo255) {
  // Channels 0x3F, 0x15, 0x2A and 0 packed six bits each, lowest first.
  const uint8_t in[3] = {0x7F, 0xA5, 0x02};
  uint8_t out[4] = {};
  expand_six_bit(in, 1, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0x15 * 255 / 63);
  EXPECT_EQ(out[2], 0x2A * 255 / 63);
  EXPECT_EQ(out[3], 0);
}

}  // namespace
}  // namespace zv::plix::test
