#pragma once
// Text records and a textArea's line table (the text-layout cache the renderer fills). Text
// records: capacity (16 bits at byte 82), length (16 bits at 84), flags (byte 86: bit 0 text
// started while parsing, bit 1 a textArea's line table follows the buffer), the cached rows
// (16 bits at 96). The line table, after the text buffer on a 4-byte boundary:
//   size key (32 bits): box height + 131 × box width of the last fitting, 0x80000000 none;
//   text height and characters placed (16 bits each), 0x8000 when not fitted;
//   capacity (16 bits): the number of line slots;
//   lines stored (16 bits), 0x8000 when none;
//   line lengths (16 bits each, capacity many), 0x8000 when not fitted.

#include <cstdint>

namespace zv::plix {

inline constexpr uint32_t at_text_capacity = 82, at_text_length = 84, at_text_flags = 86;
inline constexpr uint32_t at_cached_rows = 96;
inline constexpr uint8_t text_started = 0x1, text_has_lines = 0x2;

inline constexpr uint32_t at_lines_key = 0, at_lines_height = 4, at_lines_characters = 6,
                          at_lines_capacity = 8, at_lines_stored = 10, at_lines_lengths = 12;
inline constexpr uint32_t lines_key_none = 0x80000000u;
inline constexpr uint16_t lines_unset = 0x8000;

// Where a textArea's line table starts for a buffer of capacity bytes.
uint32_t line_table_position(uint32_t capacity);
// 12 + 2n bytes for n lines; 0 when n has none of bits 0..14 set.
uint32_t line_table_size(uint32_t rows);
// Empties a table of n lines; a table of no bytes is left alone.
void line_table_init(uint8_t* table, uint32_t rows);

}  // namespace zv::plix
