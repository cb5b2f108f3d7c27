#pragma once
// Glyph coverage as a byte-oriented run-length stream. Packets cover the glyph's box row by
// row, top row first, each row left to right, with no row markers:
//   header bit 7 set: a run, followed by one coverage byte repeated (header & 0x7F) times;
//   header bit 7 clear: a literal, followed by (header & 0x7F) coverage bytes.
// The stream's length is the glyph's data size. The encoder takes rows of spans (the row
// coordinate counted upwards, as the rasteriser's), one pass, with a 64-value pending packet;
// rows must arrive top row first, spans left to right.

#include <cstddef>
#include <cstdint>

// One span of a row: x in the rasteriser's pixel coordinates, its length and coverage.
struct RleSpan {
  int16_t x;
  uint16_t len;
  uint8_t coverage;
};

inline constexpr int kzv_rle_packet_max = 64;
// The pixel format word of run-length coded 8-bit coverage.
inline constexpr uint32_t kzv_pixel_format_rle_a8 = 0x10080008;

struct RleEncoder {
  uint8_t* buffer;
  uint32_t capacity;
  int32_t width;  // the box; 32-bit so that a gap across a large box cannot wrap
  int32_t rows;
  int16_t left;
  int16_t top;
  int32_t last_column;  // -1 at start
  int32_t last_row;     // 0 at start
  uint8_t pending[kzv_rle_packet_max];
  uint8_t pending_run;    // 1: the pending packet is a run
  uint8_t pending_count;  // 0: nothing pending
  uint32_t written;
  uint32_t budget;
  uint8_t stopped;
};

// Bytes a glyph renderer gives the encoder for a width × rows box: enough for an all-literal
// stream (one header per 64 pixels) and the two bytes the flush rule keeps free.
constexpr uint32_t rle_capacity_for(int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return 0;
  const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(rows);
  return static_cast<uint32_t>(rows) * (static_cast<uint32_t>(width) + 1) + (pixels + 63) / 64 + 3;
}

void rle_init(RleEncoder* encoder, uint8_t* buffer, int32_t width, int32_t rows, int16_t left,
              int16_t top, uint32_t capacity);
// The span callback: 0, or 22 when the row or a span is refused (spans taken before the
// refusal stay encoded; nothing after it in this call is).
int rle_add_spans(int y, int count, const RleSpan* spans, void* encoder);
// Pads the box to its last pixel with zeros and flushes; out_size gets the bytes written.
void rle_finish(RleEncoder* encoder, uint32_t* out_size);

// Feeds an 8-bit coverage bitmap (pitch bytes per row, top row first) whose top-left pixel
// lies at (bitmap_left, bitmap_top) in the rasteriser's coordinates; pixels outside the
// encoder's box are clipped. Rows go in top-down, each as spans of equal non-zero coverage.
void rle_add_bitmap(RleEncoder* encoder, const uint8_t* pixels, int32_t bitmap_width,
                    int32_t bitmap_rows, int32_t pitch, int32_t bitmap_left, int32_t bitmap_top);

// Expands a stream into pixel_count bytes: pixels the stream does not reach are 0, packets
// beyond the box are ignored, and a packet cut by the end of the data is taken as far as it
// goes. Returns the pixels the stream covered (at most pixel_count).
size_t rle_decode(const uint8_t* data, size_t length, uint8_t* out, size_t pixel_count);
