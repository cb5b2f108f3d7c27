/*
 * Places, sizes and empties the line table that follows a textArea's text buffer.
 */
#include "plix/model/line_table.h"

#include "plix/model/byte_order.h"

namespace zv::plix {

uint32_t line_table_position(uint32_t capacity) {
  // The end is at least 105, then rounded up to 4: capacity 0 gives 108, capacity 10 gives 116.
  const uint32_t end = 103 + capacity;
  return ((end < 105 ? 105 : end) + 3) / 4 * 4;
}

uint32_t line_table_size(uint32_t rows) {
  // Bit 15 alone counts as no rows, so 0x8000, the unset mark, takes no bytes.
  if ((rows & 0x7FFF) == 0) return 0;
  return at_lines_lengths + 2 * rows;
}

void line_table_init(uint8_t* table, uint32_t rows) {
  // A table without rows takes no bytes: nothing may be written there.
  if (table == nullptr || line_table_size(rows) == 0) return;
  store_u32(table + at_lines_key, lines_key_none);
  store_u16(table + at_lines_height, lines_unset);
  store_u16(table + at_lines_characters, lines_unset);
  store_u16(table + at_lines_capacity, static_cast<uint16_t>(rows));
  store_u16(table + at_lines_stored, lines_unset);
  for (uint32_t i = 0; i < rows; ++i) store_u16(table + at_lines_lengths + 2 * i, lines_unset);
}

}  // namespace zv::plix
