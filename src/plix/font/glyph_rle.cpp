// The run-length coder of glyph coverage.
//
// The position of the last written pixel (row, column) drives the zero gaps between spans.
// It moves only when pixels are written: a row that brings no spans, or whose spans are
// refused, leaves it where the last pixel went, so a later row's gap still counts every pixel
// in between.

#include "plix/font/glyph_rle.h"

#include <algorithm>
#include <cstring>

#include "base/sys/assert.h"

namespace {

constexpr uint32_t module_gui = 2;
constexpr int refused = 22;

void rle_flush(RleEncoder* e);

void rle_flush_unless_stopped(RleEncoder* e) {
  if (e->stopped == 0) rle_flush(e);
}

// Does not check for room; rle_flush has to do that for the whole packet beforehand.
void write_byte(RleEncoder* e, uint8_t value) {
  e->buffer[e->written++] = value;
  --e->budget;
}

// Writes the pending packet. A run is 0x80 plus its count and one value, so five pixels of 9
// become 0x85, 9; a literal is its count and the values, so 3, 7, 1 becomes 3, 3, 7, 1.
void rle_flush(RleEncoder* e) {
  const uint32_t count = e->pending_count;
  if (count == 0 || e->stopped != 0) {
    e->pending_count = 0;
    return;
  }
  // The strict comparison below makes up for the header byte that need leaves out. With a capacity
  // of 10, room is 8: a run at position 6 passes (7 < 8) and ends at 8, leaving two bytes. Signed
  // arithmetic lets a capacity of 0 give -2, which refuses every packet.
  const int64_t room = static_cast<int64_t>(e->capacity) - 2;
  const int64_t need = e->pending_run != 0 ? 1 : count;
  if (static_cast<int64_t>(e->written) + need < room) {
    if (e->pending_run != 0) {
      write_byte(e, static_cast<uint8_t>(0x80 | count));
      write_byte(e, e->pending[0]);
    } else {
      write_byte(e, static_cast<uint8_t>(count));
      for (uint32_t i = 0; i < count; ++i) write_byte(e, e->pending[i]);
    }
    e->pending_count = 0;
    return;
  }
  ASSERT_Log(module_gui, reinterpret_cast<uintptr_t>(&rle_flush_unless_stopped), __FILE__,
             __LINE__, "rle_flush", "0");
  // From here on rle_emit drops its input while add_row still accepts rows, so callers see no
  // error. The data ends on a whole packet, and rle_decode leaves the pixels beyond it zero.
  e->stopped = 1;
  e->pending_count = 0;
  // The terminating zero run goes into the two bytes the flush rule keeps free.
  if (e->written + 2 <= e->capacity) {
    const uint8_t c = e->budget > 64 ? 64 : static_cast<uint8_t>(e->budget & 0x7F);
    write_byte(e, static_cast<uint8_t>(0x80 | c));
    write_byte(e, 0);
  }
}

// A single pixel is not marked as a run, so that it can still grow into either a run or a literal.
void set_pending_run(RleEncoder* e, uint8_t value, uint32_t count) {
  e->pending[0] = value;
  e->pending_count = static_cast<uint8_t>(count);
  e->pending_run = count > 1 ? 1 : 0;
}

// Starts a packet of count values after a flush: whole runs of 64 go out at once.
void rle_restart(RleEncoder* e, uint8_t value, uint32_t count) {
  // For 150 pixels, two packets of 64 go out and 22 stay pending, open to further pixels of the
  // same value.
  while (count >= static_cast<uint32_t>(kzv_rle_packet_max)) {
    set_pending_run(e, value, kzv_rle_packet_max);
    rle_flush(e);
    count -= kzv_rle_packet_max;
  }
  if (count == 0) {
    e->pending_count = 0;
    return;
  }
  set_pending_run(e, value, count);
}

// The caller must make sure that fewer than 64 values are pending.
void append_literal(RleEncoder* e, uint8_t value) {
  e->pending[e->pending_count++] = value;
  e->pending_run = 0;
}

void rle_emit(RleEncoder* e, uint32_t n, uint8_t v) {
  if (n == 0 || e->stopped != 0) return;
  const uint32_t c = e->pending_count;
  if (c == 0) {
    rle_restart(e, v, n);
    return;
  }
  if ((e->pending_run != 0 || c == 1) && e->pending[0] == v) {
    const uint32_t total = c + n;
    // With 60 pending and 10 more of the same value, 64 go out and 6 stay pending.
    if (total > static_cast<uint32_t>(kzv_rle_packet_max)) {
      set_pending_run(e, v, kzv_rle_packet_max);
      rle_flush(e);
      rle_restart(e, v, total - kzv_rle_packet_max);
    } else {
      set_pending_run(e, v, total);
    }
    return;
  }
  if (n == 1) {
    // A run of two is turned into a literal: 5, 5, 9 takes four bytes either way, but the literal
    // can take further single pixels at one byte each. A run keeps only its first value, so the
    // second must be filled in.
    if (e->pending_run != 0 && c == 2) {
      e->pending[1] = e->pending[0];
      append_literal(e, v);
    } else if (e->pending_run != 0 || c == static_cast<uint32_t>(kzv_rle_packet_max)) {
      rle_flush(e);
      rle_restart(e, v, 1);
    } else {
      append_literal(e, v);
    }
    return;
  }
  // Two equal pixels cost two bytes inside a literal, no more than a run of their own, and the
  // literal stays open.
  if (n == 2) {
    if (e->pending_run != 0 || c == static_cast<uint32_t>(kzv_rle_packet_max)) {
      rle_flush(e);
      rle_restart(e, v, 2);
    } else if (c <= 62) {
      append_literal(e, v);
      append_literal(e, v);
    } else {  // 63: one more fills the literal
      append_literal(e, v);
      rle_flush(e);
      rle_restart(e, v, 1);
    }
    return;
  }
  // From three equal pixels on, the two bytes of a run are fewer than the literal would need.
  rle_flush(e);
  rle_restart(e, v, n);
}

struct ColumnSpan {
  int32_t column;
  int32_t length;
  uint8_t coverage;
};

// One row's spans in box coordinates: the common intake of the span callback and the bitmap
// feeder.
int add_row(RleEncoder* e, int32_t row, const ColumnSpan* spans, int count) {
  if (row >= e->rows) return refused;
  int32_t advanced = row - e->last_row;
  if (advanced < 0) return refused;
  for (int i = 0; i < count; ++i) {
    const ColumnSpan& s = spans[i];
    if (s.column < 0 || s.length < 0 || s.column + s.length > e->width) return refused;
    // Within a row, spans must come from left to right without overlap, as written pixels cannot
    // be changed afterwards.
    if (advanced == 0 && s.column <= e->last_column) return refused;
    // Counts the pixels between the last one written and this span, across row ends. With a width
    // of 10, the last pixel at row 2, column 7 and a span at row 3, column 1, the gap is 10 + 1 -
    // 7 - 1 = 3: columns 8, 9 and 0.
    const int64_t gap = static_cast<int64_t>(e->width) * advanced + s.column - e->last_column - 1;
    if (gap > 0) rle_emit(e, static_cast<uint32_t>(gap), 0);
    rle_emit(e, static_cast<uint32_t>(s.length), s.coverage);
    e->last_column = s.column + s.length - 1;
    e->last_row = row;
    // Further spans in this call lie in the same row as the one just written.
    advanced = 0;
  }
  return 0;
}

}  // namespace

void rle_init(RleEncoder* encoder, uint8_t* buffer, int32_t width, int32_t rows, int16_t left,
              int16_t top, uint32_t capacity) {
  RleEncoder& e = *encoder;
  e.buffer = buffer;
  // Without a buffer the capacity is 0, so the first flush stops the encoder before it writes a
  // byte.
  e.capacity = buffer == nullptr ? 0 : capacity;
  e.width = width;
  e.rows = rows;
  e.left = left;
  e.top = top;
  // Stands just before the first pixel, so a first span at column 3 of row 0 gets a gap of 3 -
  // (-1) - 1 = 3.
  e.last_column = -1;
  e.last_row = 0;
  e.pending_run = 0;
  e.pending_count = 0;
  e.written = 0;
  e.budget = width > 0 && rows > 0 ? static_cast<uint32_t>(width) * static_cast<uint32_t>(rows) : 0;
  e.stopped = 0;
}

int rle_add_spans(int y, int count, const RleSpan* spans, void* encoder) {
  auto* e = static_cast<RleEncoder*>(encoder);
  if (e == nullptr || count < 0 || (count > 0 && spans == nullptr)) return refused;
  // The y coordinate grows upward and rows grow downward: with top at 12, y = 11 is row 0. Rows
  // must therefore arrive with y falling.
  const int32_t row = e->top - y - 1;
  if (row >= e->rows || row < e->last_row) return refused;
  for (int i = 0; i < count; ++i) {
    const ColumnSpan s{spans[i].x - e->left, spans[i].len, spans[i].coverage};
    if (add_row(e, row, &s, 1) != 0) return refused;
  }
  return 0;
}

void rle_add_bitmap(RleEncoder* encoder, const uint8_t* pixels, int32_t bitmap_width,
                    int32_t bitmap_rows, int32_t pitch, int32_t bitmap_left, int32_t bitmap_top) {
  RleEncoder& e = *encoder;
  if (pixels == nullptr || e.width <= 0 || e.rows <= 0) return;
  // Columns and rows of the bitmap that fall inside the box.
  const int32_t column_offset = bitmap_left - e.left;
  const int32_t row_offset = e.top - bitmap_top;
  // With the bitmap's left at 2 and the box's at 5, the column offset is -3, so the first three
  // bitmap columns are skipped.
  const int32_t first_c = std::max(0, -column_offset);
  const int32_t end_c = std::min(bitmap_width, e.width - column_offset);
  const int32_t first_r = std::max(0, -row_offset);
  const int32_t end_r = std::min(bitmap_rows, e.rows - row_offset);
  ColumnSpan spans[kzv_rle_packet_max];
  for (int32_t r = first_r; r < end_r; ++r) {
    const uint8_t* line = pixels + static_cast<ptrdiff_t>(r) * pitch;
    int count = 0;
    int32_t c = first_c;
    while (c < end_c) {
      const uint8_t value = line[c];
      int32_t end = c + 1;
      while (end < end_c && line[end] == value) ++end;
      // Zero pixels make no span; add_row writes them as part of the next gap.
      if (value != 0) {
        spans[count++] = ColumnSpan{c + column_offset, end - c, value};
        if (count == kzv_rle_packet_max) {
          if (add_row(&e, r + row_offset, spans, count) != 0) return;
          count = 0;
        }
      }
      c = end;
    }
    if (count > 0 && add_row(&e, r + row_offset, spans, count) != 0) return;
  }
}

void rle_finish(RleEncoder* encoder, uint32_t* out_size) {
  RleEncoder& e = *encoder;
  if (e.width > 0 && e.rows > 0 && (e.last_row != e.rows - 1 || e.last_column != e.width - 1)) {
    // One zero pixel in the last corner makes add_row fill everything before it. In a box 10 wide
    // and 4 high whose last pixel is at row 2, column 7, that is a gap of 11 plus the pixel
    // itself, 12 zeros.
    const ColumnSpan last{e.width - 1, 1, 0};
    static_cast<void>(add_row(&e, e.rows - 1, &last, 1));
  }
  // The last packet is still pending here and would be missing from the size without this flush.
  rle_flush_unless_stopped(&e);
  if (out_size != nullptr) *out_size = e.written;
}

// Returns the pixels that packets supplied; the others stay zero from the initial fill.
size_t rle_decode(const uint8_t* data, size_t length, uint8_t* out, size_t pixel_count) {
  if (out == nullptr) return 0;
  std::memset(out, 0, pixel_count);
  if (data == nullptr) return 0;
  size_t at = 0;
  size_t pixel = 0;
  while (at < length && pixel < pixel_count) {
    const uint8_t header = data[at++];
    const size_t count = std::min<size_t>(header & 0x7F, pixel_count - pixel);
    if ((header & 0x80) != 0) {
      if (at >= length) break;
      std::memset(out + pixel, data[at++], count);
      pixel += count;
    } else {
      const size_t available = std::min(count, length - at);
      std::memcpy(out + pixel, data + at, available);
      pixel += available;
      // Skips the literal's full length even if fewer pixels were copied. This may pass the end of
      // the data, which the loop condition catches.
      at += header & 0x7F;
    }
  }
  return pixel;
}
