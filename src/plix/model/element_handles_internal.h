#pragma once
// The handle table's layout, shared by the handle operations and the store, which
// relocates handles and updates watched pointers on every edit.

#include <cstdint>
#include <vector>

#include "plix/model/view.h"

struct PlixHandleEntry {
  svgml* view;  // null when free
  ElementOffset offset;
  uint16_t generation;
  uint16_t flags;  // bit 0 marker, bit 1 in use, bit 2 held by the event loop
  uint16_t next;
  uint16_t previous;
};

struct PlixHandleTable {
  PlixContext* context;
  uint32_t next_view_id;
  uint8_t** watched[5];
  uint32_t watched_count;
  uint32_t entry_count;  // handle table size + 4
  std::vector<PlixHandleEntry> entries;
};

namespace zv::plix {

inline constexpr uint16_t entry_null = 0, head_free = 1, head_elements = 2, head_loop = 3;
inline constexpr uint32_t first_handle_slot = 4;
inline constexpr uint16_t handle_marker = 0x1, handle_in_use = 0x2, handle_loop = 0x4;
inline constexpr uint32_t max_watched_pointers = 5;

// After an edit at a by s bytes (s < 0: a deletion) in a view whose end was old_end.
void relocate_handles(svgml* view, ElementOffset a, int64_t s, ElementOffset old_end);
// Every handle of the view resolves to nothing (its store was freed).
void empty_view_handles(svgml* view);

}  // namespace zv::plix
