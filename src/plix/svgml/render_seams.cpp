#include "plix/svgml/render_seams.h"

#include <cstring>

namespace zv::plix {

// FIXME: the renderer's font catalogue, string tables, line tables and invalidation replace
// these pass-throughs when it lands.

bool font_family_selectable(svgml*, const char*, int32_t) { return true; }

int32_t localize_hook(svgml*, int32_t length, int32_t, char*) { return length; }

uint32_t line_table_size(uint32_t rows) { return rows * 4; }

void line_table_init(uint8_t* table, uint32_t rows) {
  if (table != nullptr) std::memset(table, 0, line_table_size(rows));
}

void invalidate_view(svgml*) {}

}  // namespace zv::plix
