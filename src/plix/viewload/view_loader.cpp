/*
 * Opens views, fills them with elements and answers queries about single elements. open_view_with
 * checks the path and flags, resolves the path, creates the view and places it in the stack;
 * read_svgml_with adds the load and frees the view if that fails. load_view_bytes takes the
 * elements from an open definition view for a path with '#', else through read_view_store, then
 * finishes the view or marks that as pending, checks its root, walks the records and sets the
 * size. The size step relies on a root that check_root accepted; definition files skip both.
 */
#include "plix/viewload/view_loader.h"

#include <cstring>
#include <string>

#include "plix/cache/resource_cache.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/references.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/view/memory_reports.h"
#include "plix/viewcache/compiled_view_cache.h"
#include "plix/viewload/view_runtime.h"

using namespace zv::plix;

namespace {

constexpr const char* null_text = "(null)";
constexpr const char* read_only_size_file = "source/plix/libplix/svgml/read_svgml";
constexpr int read_only_size_line = 514;

// Image loading and the widget-type field.
constexpr uint32_t at_image_load = 47;
constexpr uint32_t at_image_href = 72;
constexpr uint32_t image_href_size = 96;
constexpr int8_t load_sync = 62;
constexpr uint32_t max_widget_name_offset = 65280;

constexpr uint32_t percent_100 = make_length(0, 100, false);

bool usable(const svgml* view) { return view != nullptr && view->mem != nullptr; }

const char* path_of(const svgml* view) { return usable(view) ? view->mem->path : null_text; }

// One failure: the message with the offending text against the view's path, and the code.
int report(const svgml* view, int code, const char* message, const char* text) {
  // Falls back to a placeholder for a null view, so it can be used before any view exists.
  // Returning what glue_error gives lets callers return the failure in one statement.
  const char* where = path_of(view);
  glue_report_error(where, 0, code, message, text != nullptr ? text : null_text, where);
  return glue_error(code);
}

uint32_t type_of(const uint8_t* record) { return load_u32(record) & type_code_mask; }

bool ends_with(const char* text, const char* suffix) {
  const size_t length = std::strlen(text);
  const size_t suffix_length = std::strlen(suffix);
  // The length test comes first, so the compared pointer cannot lie before the beginning of text.
  return length >= suffix_length && std::strcmp(text + length - suffix_length, suffix) == 0;
}

// Returns the index of the message in flag_messages, 0 for a valid combination; the two must be
// kept in step. The first match wins: definitions with main view gives 1 even when read-only is
// missing as well.
int flag_combination_error(uint32_t flags, const char* path) {
  if ((flags & create_definitions) && (flags & create_main_view)) return 1;
  if ((flags & create_definitions) && !(flags & create_read_only)) return 2;
  if ((flags & create_main_view) && (flags & create_read_only)) return 3;
  if ((flags & create_definitions) && std::strchr(path, '#') != nullptr) return 4;
  return 0;
}

constexpr const char* flag_messages[] = {
    "",
    "Invalid flag combination, cannot be both definition file and main view, ",
    "Invalid flag combination, definitions must be read-only, ",
    "Invalid flag combination, main view cannot be read-only, ",
    "Invalid path, cannot load just one element from a definition file",
};

// A "#" view: a copy of a top-level element of an open definition file.
int copy_definition_element(svgml* view) {
  const char* path = view->mem->path;
  ElementOffset offset = no_element;
  // A null view means no open definition file matched, while a view with offset left at no_element
  // means the file matched but the element is absent; the two get different reports.
  svgml* definitions = find_definition_view(view, path, &offset);
  if (definitions == nullptr) {
    return report(view, kplix_not_found, "Could not find the specified definition file", path);
  }
  const char* id_path = std::strchr(path, '#') + 1;
  if (offset == no_element) {
    glue_report_error(path, 0, kplix_not_found, "Could not find referred element", id_path,
                      definitions->mem->path);
    return glue_error(kplix_not_found);
  }
  const uint8_t* record = checked_record(definitions, offset);
  if (record == nullptr || load_u32(record + at_parent) != no_element) {
    return report(view, kplix_invalid,
                  "Invalid element (path must refer to a top-level element)", id_path);
  }
  return copy_top_element(view, definitions, offset);
}

// The root of a view that is not a definition file: one svg or use element over the whole
// range.
int check_root(svgml* view) {
  const uint8_t* root = checked_record(view, view->first);
  if (root == nullptr) return report(view, kplix_invalid, "Invalid path", view->mem->path);
  // The root's total must reach exactly to the end of the store. With first 0, a total of 400 and
  // an end of 640, another top-level element follows and the file is refused.
  if (view->first + load_u32(root + at_total) != view->end) {
    return report(view, kplix_invalid,
                  "Invalid file, only definition files may have multiple top-level elements",
                  view->mem->path);
  }
  const uint32_t type = type_of(root);
  if (type != type_word_svg && type != type_word_use) {
    const uint32_t id = load_u16(root + at_id);
    return report(view, kplix_invalid, "Invalid element (<svg> or <use> element required)",
                  id != 0 ? get_name_string(view, id) : null_text);
  }
  return kplix_ok;
}

// Widget types named in markup become handler ids; synchronously loaded images are read
// into the resource cache now; the last style element is remembered.
void walk_elements(svgml* view) {
  PlixContext* context = view->context;
  const PlixHandlerLookupHook lookup = context->handler_lookup;
  const bool borrowed = (view->state & view_borrowed) != 0;
  const bool read_only = (view->creation_flags & create_read_only) != 0;
  PlixCache* cache = context->cache;
  // Visits the records in storage order, advancing by each record's own length and not by its
  // subtree total, so children are visited too.
  for (ElementOffset at = view->first; at < view->end;) {
    uint8_t* record = checked_record(view, at);
    if (record == nullptr) break;
    const uint32_t type_word = load_u32(record);
    if ((type_word & type_code_mask) == type_word_style) view->mem->last_style = at;
    // Borrowed views are left out because the handler id is written into the record itself.
    if (!borrowed && lookup != nullptr && (type_word & class_widget) != 0) {
      const uint32_t name = load_u16(record + at_widget);
      if (name >= 1 && name <= max_widget_name_offset) {
        const int id = lookup(view, get_name_string(view, name), nullptr);
        // The lookup may have moved nothing, but records are re-read to stay on the safe side.
        record = checked_record(view, at);
        if (record == nullptr) break;
        // An id of 0 is not stored, so the field still holds the name offset.
        if (id != 0) store_u16(record + at_widget, static_cast<uint16_t>(id));
      }
    }
    if (!read_only && cache != nullptr && (type_word & type_code_mask) == type_word_image &&
        static_cast<int8_t>(record[at_image_load]) == load_sync) {
      // One byte longer than the field and zeroed, so the text ends even when all 96 bytes are
      // used.
      char href[image_href_size + 1] = {};
      std::memcpy(href, record + at_image_href, image_href_size);
      char resolved[resolved_path_size];
      if (href[0] != '\0' &&
          resolve_path(view->mem->path, href, resolved, sizeof resolved) == kplix_ok) {
        // The entry is released at once: the aim is to have the image in the cache, and the view
        // keeps no hold on it here. A failed load is ignored.
        if (PlixCacheEntry* entry = load_cache_entry(cache, resolved, kplix_cache_load)) {
          static_cast<void>(cache_release_entry(cache, entry));
        }
      }
    }
    at += load_u16(record + at_length);
  }
}

// A length of the root against the saved view size: unset keeps the size.
int32_t root_size(uint32_t length, int32_t saved) {
  if (length == length_unset || length == length_inherit) return saved;
  // A length may combine pixels and a percentage of the saved size: 10 pixels plus 50 percent of
  // 1280 gives 10 + 640 = 650. The product is formed before the division, so small percentages are
  // not lost.
  return length_pixels(length) + saved * length_percent(length) / 100;
}

// The view's size from its root; a writable root gets the sizes in pixels and its load
// animations start.
int apply_root_size(svgml* view, int32_t saved_width, int32_t saved_height) {
  uint8_t* root = checked_record(view, view->first);
  if (root == nullptr) return kplix_invalid;
  const uint32_t width_at = get_attribute_offset(root, lookup_attribute_code("width", 5), nullptr);
  const uint32_t height_at =
      get_attribute_offset(root, lookup_attribute_code("height", 6), nullptr);
  // Width and height count only as a pair: if the root lacks either attribute, both lengths are
  // treated as unset and the saved size stays.
  const bool sized = width_at != no_element && height_at != no_element;
  const uint32_t width = sized ? load_u32(root + width_at) : length_unset;
  const uint32_t height = sized ? load_u32(root + height_at) : length_unset;
  view->mem->width = root_size(width, saved_width);
  view->mem->height = root_size(height, saved_height);
  if ((view->creation_flags & create_read_only) != 0) {
    // A read-only root may leave a size unset or give 100 percent; both come out as the saved
    // size, so the record need not be written.
    const auto fixed = [](uint32_t v) { return v == length_unset || v == percent_100; };
    if (!fixed(width) || !fixed(height)) {
      glue_report_error(read_only_size_file, read_only_size_line, kplix_invalid,
                        "Read-only svgml must not contain width or height", nullptr,
                        view->mem->path);
      // The report does not stop the load; the function still returns success with the size
      // computed above.
      static_cast<void>(glue_error(kplix_invalid));
    }
    return kplix_ok;
  }
  // The record now holds plain pixels, so later readers of the root see the computed size and not
  // a percentage.
  if (sized) {
    store_u32(root + width_at, make_length(view->mem->width, 0, false));
    store_u32(root + height_at, make_length(view->mem->height, 0, false));
  }
  PlixContext* context = view->context;
  if (context->display != nullptr && context->graphics != nullptr) {
    const uint32_t mode = (view->creation_flags & create_animated) != 0 ? 3 : 0;
    if (const int status = trigger_view_animations(view, view->first, glue_get_time(context),
                                                   35, mode);
        status != 0) {
      return status;
    }
  }
  return kplix_ok;
}

}  // namespace

int check_path(svgml* view, const char* path) {
  // A path starting with '#' names no file, so it needs a reference view from which definition
  // files can be found.
  bool valid = path != nullptr && *path != '\0' && !(view == nullptr && *path == '#');
  // For a null path valid is already false, so at is not read. Characters outside the printable
  // ASCII range are refused, which includes control characters and every byte of a multi-byte
  // UTF-8 sequence.
  for (const char* at = path; valid && *at != '\0'; ++at) {
    valid = *at >= ' ' && *at <= '~';
  }
  if (valid) return kplix_ok;
  const char* where = path_of(view);
  glue_report_error(where, 0, kplix_invalid, "Invalid path", path != nullptr ? path : null_text,
                    where);
  return glue_error(kplix_invalid);
}

svgml* find_definition_view(svgml* view, const char* path, ElementOffset* out_offset) {
  if (out_offset != nullptr) *out_offset = no_element;
  if (view == nullptr || path == nullptr) return nullptr;
  const char* hash = std::strchr(path, '#');
  if (hash == nullptr) return nullptr;
  // For "ui.defs#icon" this gives the file "ui.defs" and the id path "icon"; for "#icon" the file
  // is empty and whichever definition view has the element may supply it.
  const std::string file(path, hash);
  const char* id_path = hash + 1;
  std::string resolved_file;
  if (!file.empty() && usable(view)) {
    char resolved[resolved_path_size];
    if (resolve_path(view->mem->path, file.c_str(), resolved, sizeof resolved) == kplix_ok) {
      resolved_file = resolved;
    }
  }
  // The search begins at view itself and goes down, so the nearest matching definition view wins
  // and views above are not considered.
  for (svgml* at = view; at != nullptr; at = at->down) {
    if ((at->creation_flags & create_definitions) == 0 || !usable(at)) continue;
    if (file.empty()) {
      const ElementOffset found = find_element(at, 0, 0, kplix_find_top_only, 0, id_path);
      // Without a file name, a definition view lacking the element is passed over and the search
      // goes on; with one, the first matching file ends it.
      if (found == no_element) continue;
      if (out_offset != nullptr) *out_offset = found;
      return at;
    }
    if (file != at->mem->path && resolved_file != at->mem->path) continue;
    if (out_offset != nullptr) {
      *out_offset = find_element(at, 0, 0, kplix_find_top_only, 0, id_path);
    }
    return at;
  }
  return nullptr;
}

namespace zv::plix {

svgml* open_view_with(const ViewArguments& a, int* status) {
  int ignored = 0;
  int& result = status != nullptr ? *status : ignored;
  result = check_path(a.reference, a.path);
  if (result != 0) return nullptr;
  uint32_t flags = a.flags;
  if ((flags & create_refused_flags) != 0) {
    result = report(a.reference, kplix_invalid, "Invalid flag", a.path);
    return nullptr;
  }
  // The suffix alone makes a definition view, and read-only comes with it because the check below
  // demands it. An explicit definitions flag gets no such help: without read-only it is refused.
  if (ends_with(a.path, ".defs") && (flags & (create_definitions | create_main_view)) == 0) {
    flags |= create_definitions | create_read_only;
  }
  if (const int message = flag_combination_error(flags, a.path); message != 0) {
    result = report(a.reference, kplix_invalid, flag_messages[message], a.path);
    return nullptr;
  }
  const char* base = a.reference != nullptr ? a.reference->mem->path : "";
  if (std::strchr(a.path, '#') != nullptr) {
    // No offset is asked for, so with a file name in the path a missing element goes unnoticed
    // here and comes up when the view is loaded.
    svgml* definitions = find_definition_view(a.reference, a.path, nullptr);
    if (definitions == nullptr) {
      result = report(a.reference, kplix_not_found,
                      "Could not find the specified definition file", a.path);
      return nullptr;
    }
    base = definitions->mem->path;
  }
  char resolved[resolved_path_size];
  if (const int code = resolve_path(base, a.path, resolved, sizeof resolved); code != 0) {
    result = report(a.reference, code, "Invalid path", a.path);
    return nullptr;
  }
  svgml* view = create_view(a.context, resolved, a.width, a.height, flags, a.user_data,
                            a.handler, a.event_hook, a.link_function, a.trace_hook);
  if (view == nullptr) {
    result = report(a.reference, kplix_no_memory, "Out of memory", a.path);
    return nullptr;
  }
  // Placed on top of the stack unless the flag asks for the spot directly above the reference.
  // Without a reference the view stays where create_view put it.
  if (a.reference != nullptr && view != a.reference) {
    svgml* below = (flags & create_above_reference) != 0 ? a.reference : top_view(a.context);
    if (below != nullptr && below != view) static_cast<void>(move_view_above(view, below));
  }
  note_view_changed(view);
  return view;
}

svgml* read_svgml_with(const ViewArguments& a, int* status) {
  int ignored = 0;
  int& result = status != nullptr ? *status : ignored;
  svgml* view = open_view_with(a, &result);
  // A deferred view is returned before any load; load_view_bytes has to be called to fill it.
  if (view == nullptr || (a.flags & create_deferred) != 0) return view;
  result = load_view_bytes(view, a.flags & (create_from_cache | create_animated));
  if (result == 0) return view;
  const char* where = path_of(a.reference);
  glue_report_error(where, 0, result, "Failed to read SVGML", view->mem->path, where);
  static_cast<void>(glue_error(result));
  note_view_changed(view);
  free_view(view);
  return nullptr;
}

}  // namespace zv::plix

svgml* open_view(svgml* reference, PlixContext* context, const char* path, int32_t width,
                 int32_t height, uint32_t flags, void* user_data, PlixViewFunction handler,
                 PlixViewFunction event_hook, PlixViewFunction link_function,
                 PlixViewFunction trace_hook) {
  return open_view_with({reference, context, path, width, height, flags, user_data, handler,
                         event_hook, link_function, trace_hook},
                        nullptr);
}

svgml* read_svgml(svgml* reference, PlixContext* context, const char* path, int32_t width,
                  int32_t height, uint32_t flags, void* user_data, PlixViewFunction handler,
                  PlixViewFunction event_hook, PlixViewFunction link_function,
                  PlixViewFunction trace_hook) {
  return read_svgml_with({reference, context, path, width, height, flags, user_data, handler,
                          event_hook, link_function, trace_hook},
                         nullptr);
}

int load_view_bytes(svgml* view, uint32_t cache_flags) {
  if (!usable(view) || context_check(view->context) != 0 ||
      (cache_flags & ~(create_from_cache | create_animated)) != 0) {
    return glue_error(kplix_invalid);
  }
  // Taken before the store is replaced, because percentages in the root refer to the size the view
  // had before this load.
  const int32_t saved_width = view->mem->width;
  const int32_t saved_height = view->mem->height;
  // The store's reset forgets the activation point, which the load event still carries.
  struct ActivationPoint {
    svgmlumem& mem;
    int32_t x;
    int32_t y;
    ~ActivationPoint() {
      mem.activation_x = x;
      mem.activation_y = y;
    }
  } const activation{*view->mem, view->mem->activation_x, view->mem->activation_y};
  int status = kplix_ok;
  if (std::strchr(view->mem->path, '#') != nullptr) {
    view->creation_flags |= cache_flags & create_animated;
    static_cast<void>(reset_store(view));
    status = copy_definition_element(view);
  } else {
    // The compiled file, else the markup; the compiled file is rewritten after a parse.
    status = read_view_store(view, cache_flags);
    // A view that is being parsed already is left to that parse.
    if (status == kplix_busy) return status;
    if (status == kplix_invalid && view->end <= view->first) {
      status = report(view, kplix_invalid, "Invalid path", view->mem->path);
    }
  }
  // A source that succeeds without giving elements is a failure as well, since the size step and
  // the root check need a first record.
  if (status == kplix_ok && view->end <= view->first) {
    status = report(view, kplix_invalid, "Invalid path", view->mem->path);
  }
  if (status != kplix_ok) {
    static_cast<void>(reset_store(view));
    return status;
  }
  note_view_changed(view);
  // Late styles, localised texts and compaction, once per load: a view that takes input gets
  // them in its "load" preparation (after "preload", so that elements inserted there get them
  // too); any other view here. A failure is reported where it happens.
  if ((view->state & view_takes_input) != 0 && dispatch_hooks().deliver_input != nullptr) {
    view->mem->finish_pending = 1;
  } else {
    view->mem->finish_pending = 0;
    static_cast<void>(finish_view_load(view));
  }
  // Definition files may hold several top-level elements, so neither the root check nor the size
  // step applies to them.
  if ((view->creation_flags & create_definitions) == 0) {
    if (const int code = check_root(view); code != 0) {
      static_cast<void>(reset_store(view));
      return code;
    }
  }
  // Comes after the root check, so a view refused there causes no handler lookups or image loads
  // in this walk.
  walk_elements(view);
  if ((view->creation_flags & create_definitions) == 0) {
    if (const int code = apply_root_size(view, saved_width, saved_height); code != 0) {
      static_cast<void>(reset_store(view));
      return code;
    }
  }
  if (view->mem->trace_hook != nullptr) static_cast<void>(print_view_memory_report(view));
  return kplix_ok;
}

// The range is tested before the record is looked up. A type of 0 accepts an element of any kind;
// otherwise only the type-code bits are compared, so a full type word may be passed.
uint8_t* get_element(svgml* view, ElementOffset offset, uint32_t type) {
  if (!usable(view) || offset < view->first || offset >= view->end) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  uint8_t* record = checked_record(view, offset);
  if (record == nullptr || (type != 0 && type_of(record) != (type & type_code_mask))) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  return record;
}

const char* get_element_class(svgml* view, ElementOffset offset) {
  const uint8_t* record = get_element(view, offset, 0);
  if (record == nullptr) return nullptr;
  // An element without class names gives an empty string, which callers can tell from the null of
  // a bad offset.
  if ((load_u32(record) & class_names) == 0) return "";
  return get_name_string(view, load_u16(record + at_class));
}

// Tries the record's widget field first, then the built-in default widget. An element that is no
// widget, or a view without a loop, goes straight to the default; a bad offset gives null without
// it.
WidgetHandler get_element_handler(svgml* view, ElementOffset offset) {
  const uint8_t* record = get_element(view, offset, 0);
  if (record == nullptr) return nullptr;
  WidgetHandler handler = nullptr;
  PlixLoop* loop = loop_of(view);
  if (loop != nullptr && (load_u32(record) & class_widget) != 0) {
    handler = resolve_widget_handler(view, *loop, load_u16(record + at_widget));
  }
  if (handler != nullptr) return handler;
  const int32_t fallback = builtin_widget_index("default-widget");
  // A negative index means the default widget was not found, and it must not reach the unsigned
  // cast.
  return fallback >= 0 ? builtin_widget_handler(static_cast<uint32_t>(fallback)) : nullptr;
}
