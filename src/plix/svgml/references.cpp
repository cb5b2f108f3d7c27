/*
 * Turns references such as "icons.svg#gear" into paths and elements, and fills a referring element
 * from the symbol it names. resolve_path works on text alone, while find_symbol_reference searches
 * the loaded views along their down links and yields a view and a handle, the pair that
 * instantiate_symbol takes as its source. Instantiation fills unset fields first and then copies
 * the symbol's children behind the element, which must be the last in its store if there are any.
 * Handles carry an element's identity between steps, because adding names or records may leave
 * plain element pointers stale.
 */
#include "plix/svgml/references.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/styles.h"

using namespace zv::plix;

namespace {

constexpr uint32_t find_flags = 0x2;
constexpr uint32_t mode_shift = 28;
// The most element bytes instantiation may bring a view to. Each copy may itself hold copies,
// so a few hundred bytes of markup could otherwise ask for gigabytes.
constexpr uint64_t instance_budget = 4 * 1024 * 1024;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The path must not be empty, since its first character is read unchecked; resolve_path returns
// earlier for an empty one. A path starting with "./" also counts as absolute and is therefore not
// joined to the base.
bool absolute_path(std::string_view path) {
  return is_separator(path[0]) || path.substr(0, 2) == "./" || path.substr(0, 2) == ".\\" ||
         (path.size() >= 2 && path[1] == ':') || path.substr(0, 7) == "http://";
}

// Whether a view's path ends with "/file" or "\file".
bool path_names_file(const char* path, std::string_view file) {
  const std::string_view p(path);
  // The path must be longer than the file name so that a separator can stand before it. That
  // separator keeps "ui/bigicons.svg" from matching "icons.svg"; a path that is just "icons.svg"
  // does not match either.
  if (p.size() <= file.size() || p.substr(p.size() - file.size()) != file) return false;
  return is_separator(p[p.size() - file.size() - 1]);
}

// Returns 0 when nothing matches. A non-zero handle is acquired here and not released in this
// function, so it passes to the caller.
ElementHandle find_in(svgml* view, uint32_t type_code, const std::string& id) {
  const ElementOffset at = find_element(view, 0, 0, find_flags, type_code, id.c_str());
  return at == no_element ? 0 : acquire_element_handle(view, at);
}

// The mode is two bits, 28 and 29, of an element's first word, so it ranges from 0 to 3.
uint32_t mode_of(uint32_t word) { return (word >> mode_shift) & 0x3; }

// Fields a symbol gives the elements that use it, where they are unset.
constexpr std::array<const char*, 33> inherited_fields = {
    "layer",       "shortcut",       "focusable",       "pointer-events", "system-events",
    "script-events", "cursor",       "display",         "visibility",     "filter",
    "brightness",  "opacity",        "fill-opacity",    "fill",           "mask",
    "font-family", "font-size",      "font-weight",     "text-decoration", "min-font-size",
    "font-step-size", "line-increment", "x",            "y",              "width",
    "height",      "overflow",       "viewport-fill",   "viewport-orientation",
    "rendering-hint", "mode",        "value",           "data-binding"};

// Name numbers belong to one view, so a name crosses views by its text: it is looked up in the
// source and added to the target, which gives the number valid there. Zero, meaning no name, stays
// zero. On failure the output is left unwritten.
int copy_name(svgml* view, svgml* source_view, uint32_t name, uint16_t* out) {
  if (name == 0) {
    *out = 0;
    return kplix_ok;
  }
  const char* text = get_name_string(source_view, name);
  const uint32_t here = add_name_string(view, text);
  if (here == 0) return kplix_invalid;
  *out = static_cast<uint16_t>(here);
  return kplix_ok;
}

}  // namespace

// With base "ui/main.svg#a", the path "icons.svg#b" gives "ui/icons.svg#b" and "#b" gives
// "ui/main.svg#b". An empty path gives an empty result and succeeds. When the result does not fit,
// the output buffer is left untouched.
int resolve_path(const char* base_path, const char* path, char* out, size_t size) {
  if (base_path == nullptr || path == nullptr || out == nullptr) return kplix_bad_address;
  if (size == 0) return kplix_invalid;
  std::string result;
  const std::string_view relative(path);
  if (relative.empty()) {
    out[0] = '\0';
    return kplix_ok;
  }
  if (absolute_path(relative)) {
    result = relative;
  } else {
    std::string_view base(base_path);
    // The base loses its fragment first; otherwise "#b" would be appended after an old "#a", and a
    // slash inside the fragment would be taken for the end of the directory.
    base = base.substr(0, base.find('#'));
    if (relative[0] != '#') {
      const size_t last = base.find_last_of("/\\");
      base = last == std::string_view::npos ? std::string_view() : base.substr(0, last + 1);
    }
    result.assign(base);
    result.append(relative);
  }
  // A path that does not fit is refused: a cut path would name another file.
  if (result.size() >= resolved_path_size || result.size() >= size) return kplix_does_not_fit;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return kplix_ok;
}

// The outputs are written only on success, and the handle handed out is an acquired one. A
// reference without '#', or with nothing after it, is refused.
int find_symbol_reference(svgml* view, uint32_t type_code, const char* reference,
                          svgml** out_view, ElementHandle* out_handle) {
  if (view == nullptr || reference == nullptr || out_view == nullptr || out_handle == nullptr) {
    return kplix_invalid;
  }
  const std::string_view text(reference);
  const size_t hash = text.find('#');
  if (hash == std::string_view::npos || hash + 1 >= text.size()) return kplix_invalid;
  const std::string id(text.substr(hash + 1));
  const std::string_view file = text.substr(0, hash);
  if (file.empty()) {
    if (const ElementHandle h = find_in(view, type_code, id)) {
      *out_view = view;
      *out_handle = h;
      return kplix_ok;
    }
    // A bare "#id" is tried in the view itself and then in the bottom view only; views in between
    // are not searched.
    svgml* bottom = view;
    while (bottom->down != nullptr) bottom = bottom->down;
    if (bottom == view) return kplix_invalid;
    if (const ElementHandle h = find_in(bottom, type_code, id)) {
      *out_view = bottom;
      *out_handle = h;
      return kplix_ok;
    }
    return kplix_invalid;
  }
  // The search for a named file starts below the given view. The first view whose path matches
  // decides: if the id is missing there, the lookup fails without trying views further down.
  for (svgml* v = view->down; v != nullptr; v = v->down) {
    if (!path_names_file(v->mem->path, file)) continue;
    const ElementHandle h = find_in(v, type_code, id);
    if (h == 0) return kplix_invalid;
    *out_view = v;
    *out_handle = h;
    return kplix_ok;
  }
  return kplix_invalid;
}

// Values the element already has win over the symbol's, except for the id of an instance element,
// which is overwritten. A failure part way returns at once and leaves the fields copied so far in
// place.
int instantiate_symbol(svgml* view, ElementHandle handle, svgml* source_view,
                       ElementHandle source, bool live) {
  ElementOffset at = no_element;
  uint8_t* element = get_handle_element(view, handle, &at);
  ElementOffset source_at = no_element;
  const uint8_t* symbol = get_handle_element(source_view, source, &source_at);
  if (element == nullptr || symbol == nullptr) return kplix_invalid;
  const uint32_t word = load_u32(element);
  const bool has_names = (word & tc_core) != 0 && (load_u32(symbol) & tc_core) != 0;

  if ((word & 0x3F) == kind_mask_instance) {
    uint16_t id = 0;
    if (copy_name(view, source_view, load_u16(symbol + at_id), &id) != kplix_ok) return kplix_invalid;
    element = get_handle_element(view, handle, nullptr);
    store_u16(element + at_id, id);
    // An instance takes its namespace and mode from its parent, not from the symbol; only the two
    // mode bits of its word are replaced.
    if (const uint8_t* parent = checked_record(view, load_u32(element + at_parent))) {
      if (load_u32(parent) & tc_core) store_u16(element + at_ns, load_u16(parent + at_ns));
      const uint32_t mode = mode_of(load_u32(parent));
      store_u32(element, (load_u32(element) & ~(0x3u << mode_shift)) | mode << mode_shift);
    }
  }
  if (has_names && load_u16(element + at_class) == 0) {
    uint16_t name = 0;
    if (copy_name(view, source_view, load_u16(symbol + at_class), &name) != kplix_ok) return kplix_invalid;
    element = get_handle_element(view, handle, nullptr);
    store_u16(element + at_class, name);
  }
  symbol = get_handle_element(source_view, source, nullptr);
  if ((word & tc_interaction) != 0 && (load_u32(symbol) & tc_interaction) != 0 &&
      load_u16(element + at_widget) == 0) {
    const uint16_t type = load_u16(symbol + at_widget);
    uint16_t id = type;
    // Zero and values above 0xFF00 are carried over as numbers. The rest are name numbers of the
    // source view and have to be translated.
    if (type != 0 && type <= 0xFF00 &&
        copy_name(view, source_view, type, &id) != kplix_ok) {
      return kplix_invalid;
    }
    element = get_handle_element(view, handle, nullptr);
    store_u16(element + at_widget, id);
  }
  for (const char* name : inherited_fields) {
    element = get_handle_element(view, handle, nullptr);
    symbol = get_handle_element(source_view, source, nullptr);
    const uint32_t code = lookup_attribute_code(name, std::strlen(name));
    const PlixAttributeDescriptor mine = find_descriptor(element, code);
    const PlixAttributeDescriptor theirs = find_descriptor(symbol, code);
    // The two elements may keep the field at different positions, or lack it, so each has its own
    // descriptor. Equal types are required because the raw bytes are copied using the size of the
    // target's field.
    if (mine == 0 || theirs == 0 || descriptor_type(mine) != descriptor_type(theirs)) continue;
    if (is_attribute_unset(view, handle, mine) != 1) continue;
    const uint32_t type = descriptor_type(mine);
    uint8_t* to = element + descriptor_position(mine);
    const uint8_t* from = symbol + descriptor_position(theirs);
    if (type == vt_name) {
      uint16_t copied = 0;
      if (copy_name(view, source_view, load_u16(from), &copied) != kplix_ok) return kplix_invalid;
      store_u16(get_handle_element(view, handle, nullptr) + descriptor_position(mine), copied);
    } else {
      std::memcpy(to, from, stored_value_size(mine));
    }
  }

  // The symbol's children follow the element's header.
  symbol = get_handle_element(source_view, source, nullptr);
  // Total size less header size leaves the bytes of all descendants: a total of 200 with a header
  // of 80 means 120 bytes to copy.
  const uint32_t children = load_u32(symbol + at_total) - load_u16(symbol + at_length);
  if (children != 0) {
    element = get_handle_element(view, handle, &at);
    const ElementOffset end = at + load_u16(element + at_length);
    if (view->end != end) return kplix_invalid;  // the element must be the store's last
    // The budget covers the whole store, not just this copy, and is checked before anything is
    // copied. With the end at 4194000, 400 more bytes would pass 4194304 and are refused. The
    // 64-bit sum cannot wrap.
    if (static_cast<uint64_t>(view->end) + children > instance_budget) {
      return glue_error(kplix_no_memory);
    }
    // Remembered so that an element still open on entry can be reopened after its children are
    // styled.
    const uint32_t was_complete = load_u32(element) & element_complete;
    if (copy_subtree(view, end, at, source_view, source_at + load_u16(symbol + at_length),
                     children) != kplix_ok) {
      return kplix_invalid;
    }
    element = get_handle_element(view, handle, &at);
    // Closed while its children are styled, so the store sees its final size.
    store_u32(element, load_u32(element) | element_complete);
    store_u32(element + at_total, view->end - at);
    const uint32_t mode = mode_of(load_u32(element));
    const bool everything = mode == 0 || mode == 3;
    // Records lie one after another, parents before children, so stepping by header length instead
    // of total size visits nested descendants too. The end is read again on each round because
    // styling may change the store.
    for (ElementOffset child = end; child < view->end;) {
      uint8_t* record = checked_record(view, child);
      if (record == nullptr) break;
      const uint32_t child_mode = mode_of(load_u32(record));
      const ElementOffset next = child + load_u16(record + at_length);
      // Under an element of mode 0 or 3 every child is styled. Otherwise a child of mode 1 needs a
      // live call, a child of mode 2 needs a live call and an element of mode 1, and other
      // children are skipped.
      bool apply = everything;
      if (child_mode == 1) apply = everything || live;
      if (child_mode == 2) apply = everything || (mode == 1 && live);
      // Without a live call, a mode 2 child under a mode 1 element is turned into mode 1 and left
      // unstyled this time.
      if (child_mode == 2 && mode == 1 && !live) {
        store_u32(record, (load_u32(record) & ~(0x3u << mode_shift)) | 1u << mode_shift);
      }
      if (apply) {
        const ElementHandle h = acquire_element_handle(view, child);
        if (h != 0) {
          static_cast<void>(apply_styles(view, h));
          // The handle is asked for the offset before its release, since styling may have moved
          // the record or changed its length; the step to the next record uses the fresh values. A
          // styling failure does not fail the instantiation.
          const ElementOffset moved = get_handle_offset(view, h);
          record = checked_record(view, moved);
          static_cast<void>(release_element_handle(view, h));
          if (record == nullptr) break;
          child = moved + load_u16(record + at_length);
          continue;
        }
      }
      child = next;
    }
    element = get_handle_element(view, handle, &at);
    if (element != nullptr && was_complete == 0) {
      store_u32(element, load_u32(element) & ~element_complete);
    }
  }
  return kplix_ok;
}
