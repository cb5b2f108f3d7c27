#pragma once
// Views parsed straight from markup keep their widget types as names; the loader turns them into
// handler ids when a view loads. Tests and benchmarks that parse a view themselves do the same
// here, once the types are registered on the view's context.

#include <algorithm>
#include <cstdint>

#include "plix/dispatch/widget_types.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/view.h"

namespace zv::test {

inline void resolve_widget_type_names(svgml* view) {
  using namespace zv::plix;
  for (ElementOffset at = view->first; at < view->end;) {
    uint8_t* record = checked_record(view, at);
    if (record == nullptr) return;
    const uint32_t name = load_u16(record + at_widget);
    if ((load_u32(record) & class_widget) != 0 && name >= 1 && name <= 0xFF00) {
      const int id = handler_by_name(view, get_name_string(view, name), nullptr);
      if (id != 0) store_u16(record + at_widget, static_cast<uint16_t>(id));
    }
    at += std::max<uint32_t>(load_u16(record + at_length), record_header_size);
  }
}

}  // namespace zv::test
