#pragma once
// Widget types: the 41 built-in types (handler ids 0xFF01 + index, sorted by name, 0xFF2A for
// the empty name) and the application's registered types (0xFF2B + slot of the loop). Names
// resolve to ids when a view loads; ids resolve to handlers when an event reaches an element.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

// The handler id of a widget-type name: built-in, the reserved empty name, then the registered
// slots, as a negative 16-bit value (id - 65536); 0 when not found or empty. The entry goes
// through out_entry (null when not found) when it is non-null; a registered type's entry is its
// loop slot, a built-in one (whose handler is null while that widget is not built) lasts until
// the thread's next lookup of the same type.
int32_t lookup_handler(PlixLoop* loop, const char* name, const PlixWidgetType** out_entry);
// lookup_handler on the view's loop, the handler through out_handler (a WidgetHandler*): the
// context's handler lookup hook.
int handler_by_name(svgml* view, const char* name, void* out_handler);
// The name of a handler id (or of a name offset 1..0xFF00) with its handler through
// out_handler (a WidgetHandler*); null for an unknown id: the handler name hook.
const char* handler_name(svgml* view, uint32_t id, void* out_handler);

namespace zv::plix {

inline constexpr uint32_t builtin_widget_count = 41;
inline constexpr uint32_t first_builtin_id = 0xFF01;
inline constexpr uint32_t empty_type_id = 0xFF2A;
inline constexpr uint32_t first_registered_id = 0xFF2B;
inline constexpr uint32_t last_registered_id = 0xFF50;

// The built-in names in id order.
const char* builtin_widget_name(uint32_t index);
// The built-in index of a name, or -1.
int32_t builtin_widget_index(const char* name);
// The built-in handler of an index (null while that widget is not built).
WidgetHandler builtin_widget_handler(uint32_t index);

// The handler that runs for a stored widget-type word: built-in and registered ids through
// their tables, a name offset by its name (types registered after the view loaded still
// run); null for none, the empty name, unknown ids and unknown names.
WidgetHandler resolve_widget_handler(svgml* view, PlixLoop& loop, uint32_t type);

}  // namespace zv::plix
