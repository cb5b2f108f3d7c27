#include "plix/font/glyph_rle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/plix/plix_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes a box through the span callback: one span per pixel run of equal non-zero
// coverage, rows top-down, as a rasteriser would deliver them. Returns the stream.
Bytes encode_pixels(const Bytes& pixels, int width, int rows, uint32_t capacity,
                    bool* out_stopped = nullptr) {
  Bytes buffer(capacity + 16, 0xEE);  // guard bytes past the capacity
  RleEncoder e;
  const int16_t left = -3;
  const int16_t top = 7;
  rle_init(&e, buffer.data(), width, rows, left, top, capacity);
  for (int r = 0; r < rows; ++r) {
    std::vector<RleSpan> spans;
    for (int c = 0; c < width;) {
      const uint8_t v = pixels[r * width + c];
      int end = c + 1;
      while (end < width && pixels[r * width + end] == v) ++end;
      if (v != 0) spans.push_back({static_cast<int16_t>(left + c), static_cast<uint16_t>(end - c), v});
      c = end;
    }
    EXPECT_EQ(rle_add_spans(top - r - 1, static_cast<int>(spans.size()), spans.data(), &e), 0);
  }
  uint32_t size = 0;
  rle_finish(&e, &size);
  for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "wrote past the capacity";
  if (out_stopped != nullptr) *out_stopped = e.stopped != 0;
  buffer.resize(size);
  return buffer;
}

Bytes decode(const Bytes& stream, size_t pixels) {
  Bytes out(pixels, 0xAA);
  rle_decode(stream.data(), stream.size(), out.data(), out.size());
  return out;
}

TEST(GlyphRle, WorkedExamplesEncodeToTheirPackets) {
  struct Case {
    const char* name;
    int width;
    int rows;
    Bytes pixels;
    Bytes expected;
  };
  const Case cases[] = {
      {"opaque 3x2", 3, 2, Bytes(6, 0xFF), {0x86, 0xFF}},
      {"run of 70", 70, 1, Bytes(70, 9), {0xC0, 9, 0x86, 9}},
      {"run of 65", 65, 1, Bytes(65, 9), {0xC0, 9, 0x01, 9}},
      {"no spans", 100, 2, Bytes(200, 0), {0xC0, 0, 0xC0, 0, 0xC0, 0, 0x88, 0}},
      {"zero rows", 4, 0, Bytes{}, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool stopped = true;
    EXPECT_EQ(encode_pixels(c.pixels, c.width, c.rows, rle_capacity_for(c.width, c.rows), &stopped),
              c.expected);
    EXPECT_FALSE(stopped);
  }
}

TEST(GlyphRle, SingleSpansOfRepeatedThenNewCoverageFormOneLiteral) {
  uint8_t buffer[32];
  RleEncoder e;
  rle_init(&e, buffer, 3, 1, 0, 1, sizeof buffer);
  const RleSpan spans[] = {{0, 1, 10}, {1, 1, 10}, {2, 1, 20}};
  for (const RleSpan& s : spans) ASSERT_EQ(rle_add_spans(0, 1, &s, &e), 0);
  uint32_t size = 0;
  rle_finish(&e, &size);
  EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{0x03, 10, 10, 20}));
}

TEST(GlyphRle, GapAcrossARowBoundaryIsFilledWithZeros) {
  // Width 5: row 0 ends at column 1, row 1 starts at column 3: 3 + 3 zero pixels between.
  uint8_t buffer[64];
  RleEncoder e;
  rle_init(&e, buffer, 5, 2, 0, 2, sizeof buffer);
  const RleSpan first{0, 2, 50};
  const RleSpan second{3, 2, 60};
  ASSERT_EQ(rle_add_spans(1, 1, &first, &e), 0);
  ASSERT_EQ(rle_add_spans(0, 1, &second, &e), 0);
  uint32_t size = 0;
  rle_finish(&e, &size);
  EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{0x82, 50, 0x86, 0, 0x82, 60}));
}

TEST(GlyphRle, RefusedRowsAndSpansStopTheCallAndAreNotEncoded) {
  uint8_t buffer[64];
  RleEncoder e;
  rle_init(&e, buffer, 6, 3, 0, 3, sizeof buffer);
  // Row 1 (y 1): a span at columns 2..3, then one that starts at column 3 again (refused),
  // then one that would have been fine.
  const RleSpan row1[] = {{2, 2, 40}, {3, 1, 41}, {5, 1, 42}};
  EXPECT_EQ(rle_add_spans(1, 3, row1, &e), 22);
  // A row above the one written, a row below the box and a span past the width.
  const RleSpan any{0, 1, 7};
  EXPECT_EQ(rle_add_spans(2, 1, &any, &e), 22);
  EXPECT_EQ(rle_add_spans(-1, 1, &any, &e), 22);
  const RleSpan wide{4, 3, 7};
  EXPECT_EQ(rle_add_spans(0, 1, &wide, &e), 22);
  uint32_t size = 0;
  rle_finish(&e, &size);
  Bytes expected(18, 0);
  expected[6 + 2] = 40;
  expected[6 + 3] = 40;
  EXPECT_EQ(decode(Bytes(buffer, buffer + size), 18), expected);
}

TEST(GlyphRle, AnEmptyRowKeepsTheGapCountingFromTheLastPixel) {
  uint8_t buffer[64];
  RleEncoder e;
  rle_init(&e, buffer, 4, 4, 0, 4, sizeof buffer);
  const RleSpan a{1, 1, 90};
  const RleSpan b{2, 1, 91};
  ASSERT_EQ(rle_add_spans(3, 1, &a, &e), 0);   // row 0
  ASSERT_EQ(rle_add_spans(1, 0, nullptr, &e), 0);  // row 2, no spans
  ASSERT_EQ(rle_add_spans(0, 1, &b, &e), 0);   // row 3
  uint32_t size = 0;
  rle_finish(&e, &size);
  Bytes expected(16, 0);
  expected[1] = 90;
  expected[12 + 2] = 91;
  EXPECT_EQ(decode(Bytes(buffer, buffer + size), 16), expected);
}

// Literal boxes: every pixel differs from its neighbour, so the stream is all literals. A
// buffer of rows × (width + 1) bytes cannot hold them with their headers and the two bytes
// kept free; the renderer's capacity can.
TEST(GlyphRle, AllLiteralBoxesFitTheRenderersCapacityAndDecodeExactly) {
  const struct {
    int width;
    int rows;
  } boxes[] = {{1, 1}, {5, 1}, {30, 3}, {2, 2}, {64, 1}, {65, 2}, {200, 1}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(std::to_string(box.width) + "x" + std::to_string(box.rows));
    Bytes pixels(static_cast<size_t>(box.width * box.rows));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(1 + i % 250);
    bool stopped = true;
    const Bytes stream =
        encode_pixels(pixels, box.width, box.rows, rle_capacity_for(box.width, box.rows), &stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(decode(stream, pixels.size()), pixels);

    zv::plix::test::StderrCapture quiet;
    const uint32_t old_capacity = static_cast<uint32_t>(box.rows * (box.width + 1));
    encode_pixels(pixels, box.width, box.rows, old_capacity, &stopped);
    EXPECT_TRUE(stopped) << "the old capacity was expected to overflow";
  }
}

// Every box up to 8 × 8 with patterns that mix single values, pairs and runs in every
// phase: the stream never overflows the renderer's capacity and decodes back exactly.
TEST(GlyphRle, WorstCaseBoxesUpToEightByEightRoundTrip) {
  std::mt19937 random(1234);
  for (int width = 1; width <= 8; ++width) {
    for (int rows = 1; rows <= 8; ++rows) {
      const size_t n = static_cast<size_t>(width * rows);
      for (int trial = 0; trial < 300; ++trial) {
        Bytes pixels(n);
        const int alphabet = 2 + trial % 4;  // few values: many runs of 1, 2 and 3
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % alphabet * 85);
        bool stopped = true;
        const Bytes stream =
            encode_pixels(pixels, width, rows, rle_capacity_for(width, rows), &stopped);
        ASSERT_FALSE(stopped) << width << "x" << rows << " trial " << trial;
        ASSERT_EQ(decode(stream, n), pixels) << width << "x" << rows << " trial " << trial;
      }
    }
  }
}

TEST(GlyphRle, OverflowStopsWithAZeroRunAndTheRestDecodesAsZero) {
  zv::plix::test::StderrCapture capture;
  Bytes pixels(40);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(1 + i);
  bool stopped = false;
  const Bytes stream = encode_pixels(pixels, 40, 1, 12, &stopped);
  EXPECT_TRUE(stopped);
  ASSERT_EQ(stream.size(), 2u);  // nothing fitted: only the terminating run
  EXPECT_EQ(stream[0], 0x80 | 40);
  EXPECT_EQ(stream[1], 0);
  EXPECT_EQ(decode(stream, 40), Bytes(40, 0));
  EXPECT_EQ(zv::plix::test::count_of(capture.text(), "rle_flush"), 1);
}

TEST(GlyphRle, BitmapRowsAreFedTopDownAndClippedToTheBox) {
  // A 6 × 4 bitmap whose top-left pixel lies one column left of and one row above the 4 × 3
  // box: the box shows bitmap columns 1..4 of rows 1..3.
  const int bw = 6;
  const int br = 4;
  const int pitch = 8;
  Bytes bitmap(static_cast<size_t>(pitch * br), 0);
  for (int r = 0; r < br; ++r) {
    for (int c = 0; c < bw; ++c) bitmap[r * pitch + c] = static_cast<uint8_t>(r * 16 + c + 1);
  }
  bitmap[2 * pitch + 3] = 0;  // a hole inside
  const int16_t left = 10;
  const int16_t top = 20;
  Bytes buffer(rle_capacity_for(4, 3));
  RleEncoder e;
  rle_init(&e, buffer.data(), 4, 3, left, top, static_cast<uint32_t>(buffer.size()));
  rle_add_bitmap(&e, bitmap.data(), bw, br, pitch, left - 1, top + 1);
  uint32_t size = 0;
  rle_finish(&e, &size);
  EXPECT_EQ(e.stopped, 0);
  Bytes expected;
  for (int r = 1; r < 4; ++r) {
    for (int c = 1; c < 5; ++c) expected.push_back(bitmap[r * pitch + c]);
  }
  buffer.resize(size);
  EXPECT_EQ(decode(buffer, 12), expected);
}

TEST(GlyphRle, DecoderStopsAtTheDataAndAtTheBox) {
  // A literal cut by the end of the data, and a run that reaches past the box.
  const Bytes cut{0x05, 1, 2};
  EXPECT_EQ(decode(cut, 6), (Bytes{1, 2, 0, 0, 0, 0}));
  const Bytes over{0x90, 7, 0x05, 1, 2, 3, 4, 5};
  EXPECT_EQ(decode(over, 4), (Bytes{7, 7, 7, 7}));
  const Bytes run_without_value{0x83};
  EXPECT_EQ(decode(run_without_value, 3), (Bytes{0, 0, 0}));
}

}  // namespace
