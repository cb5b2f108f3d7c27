// Store images as compiled view files deliver them: any bytes must be refused with a status
// or give a store that walks, answers queries and takes edits and compaction.

#include <cstddef>
#include <cstdint>

#include "plix/glue/ui_glue.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/model/view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PlixContext* const context = glue_create_context(nullptr);
  if (size < 1) return 0;
  // The first byte picks the kind of view; the rest is the image.
  const uint32_t flags[] = {0, zv::plix::create_contiguous, zv::plix::create_read_only};
  svgml* view = create_view(context, "fuzz.gui", 348, 250, flags[data[0] % 3], nullptr, nullptr,
                            nullptr, nullptr, nullptr);
  if (view == nullptr) return 0;
  if (load_store_image(view, data + 1, size - 1) == 0) {
    uint32_t count = 0;
    for (ElementOffset at = view->first; at < view->end; ++count) {
      const uint8_t* record = zv::plix::checked_record(view, at);
      if (record == nullptr) __builtin_trap();  // the validator let a broken record through
      (void)element_id_string(view, at);
      at += zv::plix::load_u16(record + zv::plix::at_length);
    }
    (void)find_element(view, 0, 0, 0, 0, "a/b");
    (void)find_element(view, 0, 0, 2, 0x16, "x");
    view->state |= zv::plix::view_mutable;
    const ElementHandle first = acquire_element_handle(view, view->first);
    if (first != 0 && !(view->state & zv::plix::view_borrowed)) {
      (void)resize_element(view, first, 2000);
      (void)remove_element(view, get_first_child_handle(view, first));
      (void)compact_store(view);
    }
    (void)release_all_element_handles(context);
  }
  free_view(view);
  return 0;
}
