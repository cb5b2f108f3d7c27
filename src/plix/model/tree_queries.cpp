/*
 * Walks a view's element tree, which lies as records in document order, to answer questions by
 * byte offset and to drop cached surfaces. A step of a record's own length leads to its first
 * child or, without children, to what follows; a step of its total passes the whole subtree, and
 * parent offsets lead upwards. Records are reached through checked_record, whose null ends the
 * query. The id functions and the path search share element_id, so they agree on which elements
 * count as unnamed. The invalidation is the part that writes: it clears surface fields inside the
 * records.
 */
#include "plix/model/tree_queries.h"

#include <cstring>
#include <string_view>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/render_hooks.h"
#include "plix/model/schema.h"

using namespace zv::plix;

namespace {

// Elements whose type has neither class_names nor the style code give an empty id, and their bytes
// at at_id are not read as a name. Callers hand data() out as a C string, so both branches have to
// end in a zero byte.
std::string_view element_id(svgml* view, const uint8_t* record) {
  const uint32_t type_word = load_u32(record);
  const bool named = (type_word & class_names) || (type_word & type_code_mask) == type_word_style;
  return named ? std::string_view(get_name_string(view, load_u16(record + at_id))) : "";
}

// Kinds that keep a cached surface: canvas, mask, svg, symbol, use and mask instances.
bool caches_surface(uint32_t type_word) {
  return is_container_kind(type_word & 0x3F) && kind_row(type_word) != nullptr;
}

void drop_surface(svgml* view, uint8_t* record) {
  if (!caches_surface(load_u32(record))) return;
  // A record too short to reach the valid byte has no surface fields to read or clear.
  if (load_u16(record + at_length) < at_surface_valid + 1) return;
  const uint32_t id = load_u32(record + at_surface_id);
  if (id == no_surface_id) return;
  if (const auto release = render_hooks().release_surface) {
    release(view->context, static_cast<int32_t>(id));
  }
  // Forgetting the id after the release keeps a second call from releasing the same surface again.
  store_u32(record + at_surface_id, no_surface_id);
  record[at_surface_valid] = 0;
}

bool skipped_container(uint32_t type_code, uint32_t wanted) {
  return (type_code == type_word_style || type_code == type_word_symbol ||
          type_code == type_word_mask) &&
         type_code != wanted;
}

}  // namespace

// There is no backtracking: once a component matches, the range shrinks to that element. With two
// elements "a" and a "b" in the second one alone, "a/b" is not found. The type is tested on the
// last component alone, and an empty path matches an element without an id.
ElementOffset find_element(svgml* view, ElementOffset start, ElementOffset end, uint32_t flags,
                           uint32_t type, const char* path) {
  if (view == nullptr || path == nullptr || view->end <= view->first) return no_element;
  std::string_view rest(path);
  if (rest == ".") return start;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);

  const ElementOffset origin = start == 0 ? view->first : start;
  const uint8_t* origin_record = checked_record(view, origin);
  if (origin_record == nullptr) return no_element;
  ElementOffset limit = view->end;
  if (start != 0) {
    limit = end != 0 ? end : origin + load_u32(origin_record + at_total);
    if (limit > view->end) limit = view->end;
  }
  // Without these flags the search begins after start's header, at its first child, so start
  // itself is not a candidate.
  const bool compare_start = flags & (kplix_find_top_only | kplix_find_compare_start);
  ElementOffset at = compare_start ? origin : origin + load_u16(origin_record + at_length);

  size_t slash = rest.find('/');
  std::string_view component = rest.substr(0, slash);
  bool last = slash == std::string_view::npos;
  while (at < limit) {
    const uint8_t* record = checked_record(view, at);
    if (record == nullptr) return no_element;
    const uint32_t type_code = load_u32(record) & type_code_mask;
    const uint32_t length = load_u16(record + at_length);
    const uint32_t total = load_u32(record + at_total);
    if (total < length) return no_element;
    if (skipped_container(type_code, type)) {
      at += total;
      continue;
    }
    const std::string_view id = element_id(view, record);
    if (id == component) {
      if (last && (type == 0 || type_code == type)) return at;
      if (!last) {
        // The next component is looked for only inside this element.
        rest.remove_prefix(slash + 1);
        slash = rest.find('/');
        component = rest.substr(0, slash);
        last = slash == std::string_view::npos;
        limit = at + total;
        at += length;
        continue;
      }
    }
    const bool past = (flags & kplix_find_top_only) ||
                      ((flags & kplix_find_unnamed_only) && !id.empty());
    at += past ? total : length;
  }
  return no_element;
}

bool is_descendant(svgml* view, ElementOffset ancestor, ElementOffset offset) {
  const uint8_t* record = checked_record(view, ancestor);
  if (record == nullptr) return false;
  return offset >= ancestor + load_u16(record + at_length) &&
         offset < ancestor + load_u32(record + at_total);
}

const char* element_id_string(svgml* view, ElementOffset offset) {
  if (offset == system_endpoint) return "SYSTEM";
  if (offset == application_endpoint) return "APPLICATION";
  if (offset == no_element) return "UNDEFINED";
  if (view == nullptr || view->end <= view->first) return "NULL";
  const uint8_t* record = checked_record(view, offset);
  if (record == nullptr) {
    glue_error(22);
    return nullptr;
  }
  return element_id(view, record).data();
}

const char* handle_id_string(svgml* view, ElementHandle handle) {
  const uint8_t* record = get_handle_element(view, handle, nullptr);
  if (record == nullptr) {
    glue_error(22);
    return nullptr;
  }
  return element_id(view, record).data();
}

int invalidate_render_caches(svgml* view, ElementOffset offset) {
  if (view == nullptr || context_get_display(view->context) == nullptr) {
    return glue_error(kplix_invalid);
  }
  uint8_t* record = checked_record(view, offset);
  if (record == nullptr) return glue_error(kplix_invalid);
  // The element and its ancestors: parents lie before their children.
  ElementOffset at = offset;
  // A top element's parent is 0x80000000, which is not below its own offset, so the climb ends
  // there. Requiring smaller offsets also ends it if parent links were to form a loop.
  for (uint8_t* r = record; r != nullptr;) {
    drop_surface(view, r);
    const ElementOffset up = load_u32(r + at_parent);
    if (up >= at || up < view->first) break;
    at = up;
    r = checked_record(view, up);
  }
  // The descendants.
  const ElementOffset end = offset + load_u32(record + at_total);
  // Stepping by length visits nested records too; a zero length would keep the loop on one record.
  for (ElementOffset d = offset + load_u16(record + at_length); d < end && d < view->end;) {
    uint8_t* r = checked_record(view, d);
    if (r == nullptr) return glue_error(kplix_invalid);
    drop_surface(view, r);
    const uint32_t step = load_u16(r + at_length);
    if (step == 0) return glue_error(kplix_invalid);
    d += step;
  }
  return 0;
}
