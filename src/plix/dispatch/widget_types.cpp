/*
 * Translates between widget type names, numeric type ids and handler functions. Built-in names sit
 * in a sorted table whose index also selects the handler in the hook table, while types registered
 * by the app live in the slots of the context's loop. Wherever a name is looked up, the built-in
 * table is asked first, so a registered type cannot replace a built-in of the same name. Ids below
 * the built-in range are offsets of names in the view, resolved when they are needed. Without a
 * loop, only built-in types are found by name.
 */
#include "plix/dispatch/widget_types.h"

#include <array>
#include <cstring>
#include <string_view>

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_store.h"

namespace zv::plix {
namespace {

// Sorted by byte order: entry i is handler id 0xFF01 + i.
constexpr std::array<std::string_view, builtin_widget_count> builtin_names = {
    "aligned-content",
    "application-widget",
    "baseview",
    "baseview-animated-header",
    "baseview-background",
    "baseview-command",
    "baseview-header",
    "baseview-item",
    "check-button",
    "clock-indicator",
    "clock-widget",
    "command-bar",
    "command-button",
    "date-text",
    "default-widget",
    "delay-button",
    "dynamic-text",
    "dynamic-textarea",
    "horizontal-spring",
    "layout",
    "link-text",
    "longpress-button",
    "longtap-button",
    "null-type",
    "panoramaview-button",
    "popup-dialog",
    "progress-bar",
    "push-button",
    "radio-button",
    "scroll-indicator-pages",
    "scroll-indicator-pages-item",
    "scroll-indicator-scrollbar",
    "sprite-image",
    "static-image",
    "static-text",
    "static-textarea",
    "swipeback-button",
    "time-text",
    "timer-widget",
    "toggle-button",
    "widget-container",
};

// The strict comparison also rejects duplicates, and a list that is too short, since its missing
// entries would be empty names after longer ones.
constexpr bool sorted(const std::array<std::string_view, builtin_widget_count>& names) {
  for (size_t i = 1; i < names.size(); ++i) {
    if (!(names[i - 1] < names[i])) return false;
  }
  return true;
}
static_assert(sorted(builtin_names), "the built-in widget names are searched by bisection");
// Ids become indexes by subtracting the first id of their range, so the ranges must match the
// table sizes exactly; adding a built-in name means moving these constants too.
static_assert(first_builtin_id + builtin_widget_count == empty_type_id);
static_assert(first_registered_id + kplix_handler_slots - 1 == last_registered_id);

// Entries handed out by lookup_handler for built-in types: their handlers come from the hook
// table, so the entry is filled at each lookup.
thread_local std::array<PlixWidgetType, builtin_widget_count> t_builtin_entries{};

PlixLoop* loop_of_view(svgml* view) {
  if (view == nullptr || view->context == nullptr) return nullptr;
  // The magic is checked before the loop pointer is used, so a context without it is treated as
  // having no loop.
  if (view->context->magic != kplix_context_magic) return nullptr;
  return view->context->loop;
}

int32_t registered_slot(PlixLoop& loop, const char* name) {
  for (uint32_t slot = 0; slot < kplix_handler_slots; ++slot) {
    const PlixWidgetType& s = loop.handlers[slot];
    // Unregistering clears the handler but leaves the name, so a slot counts as taken only when
    // both are present.
    if (s.name != nullptr && s.handler != nullptr && std::strcmp(s.name, name) == 0) {
      return static_cast<int32_t>(slot);
    }
  }
  return -1;
}

}  // namespace

const char* builtin_widget_name(uint32_t index) {
  // The views are made from string literals, so data() is zero-terminated and can be handed out as
  // a C string.
  return index < builtin_widget_count ? builtin_names[index].data() : nullptr;
}

int32_t builtin_widget_index(const char* name) {
  if (name == nullptr) return -1;
  const std::string_view wanted(name);
  size_t low = 0;
  size_t high = builtin_names.size();
  // Finds the first name not less than the wanted one. For "layout" the middles are 20, 10, 15, 18
  // and 19, and the search ends at 19, which is id 0xFF14.
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (builtin_names[middle] < wanted) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // For an unknown name, low is where it would be inserted, possibly one past the end, so the
  // range is tested before the entry is compared.
  return low < builtin_names.size() && builtin_names[low] == wanted ? static_cast<int32_t>(low)
                                                                     : -1;
}

WidgetHandler builtin_widget_handler(uint32_t index) {
  const WidgetHandler* table = dispatch_hooks().builtin_handlers;
  return table != nullptr && index < builtin_widget_count ? table[index] : nullptr;
}

WidgetHandler resolve_widget_handler(svgml* view, PlixLoop& loop, uint32_t type) {
  if (type >= first_builtin_id && type < empty_type_id) {
    return builtin_widget_handler(type - first_builtin_id);
  }
  if (type >= first_registered_id && type <= last_registered_id) {
    return loop.handlers[type - first_registered_id].handler;
  }
  // Both id ranges are handled above, so this drops zero, the empty type and any other high id;
  // what remains is a name offset.
  if (type == 0 || type >= first_builtin_id) return nullptr;
  // A name the view could not resolve when it loaded: the app may have registered it since.
  const char* name = get_name_string(view, type);
  if (name == nullptr || name[0] == '\0') return nullptr;
  const int32_t index = builtin_widget_index(name);
  if (index >= 0) return builtin_widget_handler(static_cast<uint32_t>(index));
  const int32_t slot = registered_slot(loop, name);
  return slot >= 0 ? loop.handlers[static_cast<uint32_t>(slot)].handler : nullptr;
}

}  // namespace zv::plix

using namespace zv::plix;

int32_t lookup_handler(PlixLoop* loop, const char* name, const PlixWidgetType** out_entry) {
  if (out_entry != nullptr) *out_entry = nullptr;
  if (name == nullptr || name[0] == '\0') return 0;
  uint32_t id = 0;
  const PlixWidgetType* entry = nullptr;
  if (const int32_t index = builtin_widget_index(name); index >= 0) {
    const auto i = static_cast<uint32_t>(index);
    // Refilled on each lookup because the hook table supplies the handler. The array is per
    // thread, so the entry handed out lasts as long as the calling thread and other threads do not
    // overwrite it.
    t_builtin_entries[i] = {builtin_widget_name(i), builtin_widget_handler(i)};
    entry = &t_builtin_entries[i];
    id = first_builtin_id + i;
  } else if (loop != nullptr) {
    if (const int32_t slot = registered_slot(*loop, name); slot >= 0) {
      entry = &loop->handlers[static_cast<uint32_t>(slot)];
      id = first_registered_id + static_cast<uint32_t>(slot);
    }
  }
  if (id == 0) return 0;
  if (out_entry != nullptr) *out_entry = entry;
  // The id is returned as a negative number, the value its 16 bits have when read as signed:
  // 0xFF01 becomes 65281 - 65536 = -255. Zero is left to mean not found.
  return static_cast<int32_t>(id) - 65536;
}

int handler_by_name(svgml* view, const char* name, void* out_handler) {
  const PlixWidgetType* entry = nullptr;
  const int32_t id = lookup_handler(loop_of_view(view), name, &entry);
  // The untyped pointer must address a WidgetHandler; it is written even when the name is unknown,
  // and then receives null.
  if (out_handler != nullptr) {
    *static_cast<WidgetHandler*>(out_handler) = entry != nullptr ? entry->handler : nullptr;
  }
  return id;
}

const char* handler_name(svgml* view, uint32_t id, void* out_handler) {
  WidgetHandler handler = nullptr;
  const char* name = nullptr;
  PlixLoop* loop = loop_of_view(view);
  if (id >= first_builtin_id && id < empty_type_id) {
    name = builtin_widget_name(id - first_builtin_id);
    handler = builtin_widget_handler(id - first_builtin_id);
  } else if (id == empty_type_id) {
    name = "";
  } else if (id >= first_registered_id && id <= last_registered_id) {
    if (loop != nullptr) {
      // A slot whose type was unregistered still yields its old name, together with a null
      // handler.
      const PlixWidgetType& s = loop->handlers[id - first_registered_id];
      name = s.name;
      handler = s.handler;
    }
  } else if (id >= 1 && id < first_builtin_id && view != nullptr) {
    name = get_name_string(view, id);
    // The handler is resolved only when the caller asks for it and a loop exists; the name is
    // returned either way.
    if (out_handler != nullptr && loop != nullptr) handler = resolve_widget_handler(view, *loop, id);
  }
  if (out_handler != nullptr) *static_cast<WidgetHandler*>(out_handler) = handler;
  return name;
}
