/*
 * Turns the tokenizer's events into element records at the end of a view's store. A tag comes as
 * tag_begin, tag_name_done, name and value pairs, then start_tag_done, where build_start_tag
 * resolves symbols, styles, data areas and masks and then drops, finishes or opens the element.
 * m_current is the element whose start tag is being read, m_open the innermost one awaiting its
 * end tag, and m_depth follows the nesting. Calls that grow the store can move records, so
 * elements are held by handle and their pointers fetched again afterwards.
 */
#include "plix/svgml/element_builder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/content_text.h"
#include "plix/svgml/markup_reports.h"
#include "plix/svgml/references.h"
#include "plix/svgml/styles.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/svgml/text_values.h"

namespace zv::plix {
namespace {

// Value of m_definitions_depth while no definition container is open, which is what makes new
// elements live.
constexpr uint32_t no_depth = 0x80000000;
constexpr uint32_t link_size = 96;
constexpr uint32_t debug_flag_13 = 1u << 13;
constexpr uint32_t debug_flag_22 = 1u << 22;
constexpr uint32_t create_definitions = 0x2;
// Byte positions inside a record. Several belong to certain kinds only (36 for a tref lies between
// the set positions 32 and 128), so the kind must be known before one is used.
constexpr uint32_t at_target = 20, at_attribute_name = 64, at_data_size = 100, at_data = 104,
                   at_tref_target = 36, at_link_rel = 29, at_set_href = 32,
                   at_set_attribute = 128, at_set_to = 168;
// 13 is "import": read like a style sheet, as markup.
constexpr int32_t rel_stylesheet = 11, rel_javascript = 12, rel_autotest = 14;
constexpr uint32_t mask_type_code = 0x07412, mask_instance_type_code = 0x07427;

bool is_definition_container(uint32_t kind) {
  return kind == kind_defs || kind == kind_style || kind == kind_symbol || kind == kind_mask;
}
bool takes_link(uint32_t kind) {
  return kind == kind_use || kind == kind_svg || kind == kind_canvas || kind == kind_mask ||
         kind == kind_symbol || kind == kind_tref || kind == kind_link;
}
bool is_animation_kind(uint32_t kind) {
  return kind == kind_animate || kind == kind_animate_color || kind == kind_animate_move ||
         (kind >= 31 && kind <= 35);
}
bool is_transform_animation(uint32_t kind) {
  return kind == kind_animate_transform || (kind >= 36 && kind <= 38);
}
bool is_text_kind(uint32_t kind) { return kind == kind_text || kind == kind_textarea; }

// A mask or symbol whose end tag has not come yet: an ancestor of the element being built, or
// that element itself. Copying it into its own content would copy each copy again, so such a
// reference counts as one that is not there.
bool is_still_open(svgml* view, svgml* found_view, ElementHandle found) {
  // An element of another view cannot be an ancestor of the one being built here.
  if (found_view != view) return false;
  const uint8_t* record = get_handle_element(found_view, found, nullptr);
  return record != nullptr && (load_u32(record) & tag_closed) == 0;
}

// A text slot of a set element: its text, or null while never set.
const char* slot_text(const uint8_t* element, uint32_t position) {
  // The byte pair 0, 1 marks a slot that was never set, which differs from a text set to be empty.
  // The result points into the record, so it must be copied before anything that may move the
  // store.
  const uint8_t* slot = element + position;
  if (slot[0] == 0 && slot[1] == 1) return nullptr;
  return reinterpret_cast<const char*>(slot);
}

}  // namespace

// The total has to cover at least the record itself and may not reach past the end of the store;
// otherwise nothing is changed.
int close_element(svgml* view, ElementHandle element, uint32_t total_size) {
  ElementOffset at = no_element;
  uint8_t* record = view != nullptr ? get_handle_element(view, element, &at) : nullptr;
  if (record == nullptr || total_size < load_u16(record + at_length) ||
      total_size > view->end - at) {
    return glue_error(kplix_invalid);
  }
  store_u32(record, load_u32(record) | tag_closed);
  store_u32(record + at_total, total_size);
  return kplix_ok;
}

int drop_current_element(svgml* view, ElementHandle handle) {
  if (view == nullptr || (view->state & view_parsing) == 0 ||
      get_handle_element(view, handle, nullptr) == nullptr) {
    return glue_error(kplix_invalid);
  }
  // Deleting releases the handle with the element.
  return delete_element(view, handle);
}

// With create_definitions the depth starts at 0. The nesting depth does not go below that, so the
// whole document counts as definitions and nothing in it is live.
ElementBuilder::ElementBuilder(svgml* view)
    : m_view(view),
      m_definitions_depth((view->creation_flags & create_definitions) != 0 ? 0 : no_depth) {}

ElementBuilder::~ElementBuilder() {
  set_current(0);
  set_open(0);
}

// The builder keeps a duplicate of its own, so a caller that owns the handle it passes must still
// release it, as tag_name_done does. set_open works the same way.
void ElementBuilder::set_current(ElementHandle handle) {
  if (m_current != 0) static_cast<void>(release_element_handle(m_view, m_current));
  m_current = handle != 0 ? duplicate_loop_handle(m_view, handle) : 0;
}

void ElementBuilder::set_open(ElementHandle handle) {
  if (m_open != 0) static_cast<void>(release_element_handle(m_view, m_open));
  m_open = handle != 0 ? duplicate_loop_handle(m_view, handle) : 0;
}

// Gives 0 when there is no current element, so kind_of_current then matches no real kind.
uint32_t ElementBuilder::current_word() {
  const uint8_t* element = get_handle_element(m_view, m_current, nullptr);
  return element != nullptr ? load_u32(element) : 0;
}

uint32_t ElementBuilder::kind_of_current() { return current_word() & 0x3F; }

// Between tags there is no current element, and the message then carries the id of the innermost
// open one.
int ElementBuilder::report(int code, const char* message, std::string_view text) {
  const ElementHandle about = m_current != 0 ? m_current : m_open;
  const uint8_t* element = get_handle_element(m_view, about, nullptr);
  const std::string shown(text);
  return report_markup_error(m_view, element_id_name(element), code, message, shown.c_str(), -1);
}

// The name is copied into m_id, so the returned pointer holds only until the next call.
const char* ElementBuilder::element_id() {
  const ElementHandle about = m_current != 0 ? m_current : m_open;
  const uint8_t* element = get_handle_element(m_view, about, nullptr);
  const uint32_t name = element_id_name(element);
  if (name == 0) return nullptr;
  m_id = get_name_string(m_view, name);
  return m_id.c_str();
}

// The first error is kept; later ones do not replace it.
void ElementBuilder::reported(int code) {
  if (m_view->mem->last_error == 0 && code != 0) m_view->mem->last_error = code;
}

// Must run before a record is appended, so that the new child lies within the range of each open
// ancestor. With the store ending at 1000, an open element at 200 gets a total of 800 and its
// parent at 40 gets 960.
void ElementBuilder::refresh_open_totals() {
  // Open elements get their final totals when they close; until then each covers the rest
  // of the store, where its new children go.
  for (ElementOffset at = get_handle_offset(m_view, m_open); at != no_element;) {
    uint8_t* record = checked_record(m_view, at);
    if (record == nullptr || (load_u32(record) & tag_closed) != 0) break;
    store_u32(record + at_total, m_view->end - at);
    at = load_u32(record + at_parent);
  }
}

// Clears what the previous tag left behind; a stale m_link would otherwise serve as the next
// element's href.
void ElementBuilder::tag_begin() {
  m_attribute_code = 0;
  m_link.clear();
  m_unknown = false;
}

void ElementBuilder::tag_name_done(std::string_view name) {
  set_current(0);
  const uint32_t kind = element_kind_by_name(name.data(), name.size());
  if (kind == 0) {
    static_cast<void>(report(kplix_invalid, "Unknown element", name));
    // Its attributes are read and ignored; it never gets a record.
    m_unknown = true;
    return;
  }
  // All mode bits set reads back as 3, which apply-style cannot give (it stores 0 to 2), so
  // build_start_tag can tell that no mode was stated.
  const uint32_t word = kind_row(kind)->type_code | tag_seen | mode_mask;
  refresh_open_totals();
  const ElementHandle created = create_element(m_view, m_view->end, m_open, word);
  if (created == 0) {
    static_cast<void>(glue_error(kplix_no_memory));
    m_unknown = true;
    return;
  }
  set_current(created);
  // set_current took its own duplicate, so the handle from the creation is given back.
  static_cast<void>(release_element_handle(m_view, created));
}

// Leaves in m_attribute_code what the following value is for; 0 makes attribute_value_done ignore
// that value. Inside a style, names other than selector become declarations instead of attributes
// of the style itself.
void ElementBuilder::attribute_name_done(std::string_view name) {
  m_attribute_code = 0;
  if (m_current == 0) return;
  const uint32_t kind = kind_of_current();
  if (kind == kind_style) {
    if (name == "selector") {
      m_attribute_code = lookup_attribute_code("selector", 8);
      return;
    }
    if (add_style_declaration(m_view, m_current, name) == kplix_ok) {
      m_attribute_code = declaration_pending;
    }
    return;
  }
  uint32_t code = lookup_attribute_code(name.data(), name.size());
  const std::string terminated(name);
  const uint8_t* element = get_handle_element(m_view, m_current, nullptr);
  // Widget attributes are tried only after the common names, and only if the container's at_widget
  // is already filled when the name arrives, so the order of attributes in the tag matters.
  if (code == 0 && is_container_kind(kind) && element != nullptr && load_u16(element + at_widget) != 0) {
    code = attribute_descriptor_by_name(m_view, m_current, terminated.c_str());
  }
  // A name with a colon is taken as belonging to another namespace and skipped without a message.
  if (code == 0 && name.find(':') == std::string_view::npos) {
    static_cast<void>(report(kplix_invalid, "Unknown attribute", name));
  }
  m_attribute_code = code;
}

void ElementBuilder::attribute_value_done(std::string_view value) {
  const uint32_t code = m_attribute_code;
  // Cleared before any return, so a code serves one value only.
  m_attribute_code = 0;
  if (m_current == 0 || code == 0) return;
  const uint32_t kind = kind_of_current();
  const uint32_t number = descriptor_number(code);
  const std::string text(value);
  // Tested first, so that a declaration's value goes to the style and is not caught by the
  // attribute cases below.
  if (code == declaration_pending) {
    static_cast<void>(set_style_declaration_value(m_view, m_current, value));
    return;
  }
  // A set keeps attributeName and to as plain texts, because the element whose attribute they
  // concern is looked up only in finish_set.
  if (kind == kind_set && number == attribute_number("attributeName")) {
    static_cast<void>(set_attribute_from_text(m_view, m_current, 252, text.c_str(), -1));
    return;
  }
  if (kind == kind_set && number == attribute_number("to")) {
    static_cast<void>(set_attribute_from_text(m_view, m_current, 253, text.c_str(), -1));
    return;
  }
  if (number == attribute_number("xmlns") || number == attribute_number("xmlns:xlink")) return;
  if (number == attribute_number("apply-style")) {
    if (kind == kind_style) {
      static_cast<void>(report(kplix_invalid, "Cannot style attribute", "apply-style"));
      return;
    }
    uint32_t mode = 0;
    if (value == "at-parse") {
      mode = 0;
    } else if (value == "at-use") {
      mode = 1;
    } else if (value == "at-load") {
      mode = 2;
    } else {
      static_cast<void>(report(kplix_invalid, "Invalid value", value));
      return;
    }
    uint8_t* element = get_handle_element(m_view, m_current, nullptr);
    // Replaces both mode bits and leaves the rest of the word, kind and flags included.
    store_u32(element, (load_u32(element) & ~mode_mask) | mode << mode_shift);
    return;
  }
  // The link stays in the builder because it is resolved only when the start tag ends. Kinds
  // outside takes_link, such as set, fall through and store their href in the record.
  if (number == attribute_number("href") && takes_link(kind)) {
    // Room for the NUL is counted, so the longest accepted link has 95 characters.
    if (value.size() >= link_size) {
      static_cast<void>(report(kplix_invalid, "Too big string", value));
      return;
    }
    m_link = text;
    return;
  }
  if (number == attribute_number("selector")) {
    // On any kind but style the selector is ignored without a message.
    if (kind == kind_style) static_cast<void>(compile_selector(m_view, m_current, text.c_str(), -1));
    return;
  }
  static_cast<void>(set_attribute_from_text(m_view, m_current, code, text.c_str(), -1));
}

void ElementBuilder::start_tag_done(TagEnd end) {
  if (m_unknown || m_current == 0) {
    m_unknown = false;
    return;
  }
  const bool self_closed = end == TagEnd::SelfClosed;
  if (self_closed) {
    uint8_t* element = get_handle_element(m_view, m_current, nullptr);
    const uint32_t word = load_u32(element);
    // No end tag will come to close this element, so it is marked closed now. Only the type code
    // and the mode survive from the old word.
    store_u32(element, (word & (type_code_mask | mode_mask)) | tag_seen | tag_empty | tag_closed);
  }
  build_start_tag(self_closed);
}

// A style sheet rule becomes a style element, and its declarations then arrive through the same
// attribute calls as those of a tag. If the rule could not be started, m_current is 0 and they are
// ignored.
void ElementBuilder::rule_begin(std::string_view selector) {
  const std::string text(selector);
  refresh_open_totals();
  const ElementHandle style = begin_style_rule(m_view, m_open, text.c_str(), -1);
  set_current(style);
  if (style != 0) static_cast<void>(release_element_handle(m_view, style));
  m_attribute_code = 0;
}

void ElementBuilder::rule_end() {
  if (m_current == 0) return;
  // A rule has no end tag of its own, so it is built like a self-closed element.
  build_start_tag(true);
}

void ElementBuilder::drop_element() { drop_current(); }

void ElementBuilder::drop_current() {
  if (m_current == 0) return;
  static_cast<void>(drop_current_element(m_view, m_current));
  // The deletion has already released the handle, so it is only forgotten here; set_current(0)
  // would release it a second time.
  m_current = 0;
}

// Settles the size of the data area behind the fixed part of the record and fills it with unset
// words. 0x8000 means no size was given; the size is then taken from the symbol, or the record
// stays as it is. A false result makes build_start_tag drop the element.
bool ElementBuilder::apply_data_size(svgml* symbol_view, ElementHandle symbol) {
  uint8_t* element = get_handle_element(m_view, m_current, nullptr);
  int32_t size = static_cast<int16_t>(load_u16(element + at_data_size));
  const bool own = load_u16(element + at_data_size) != 0x8000;
  if (symbol != 0) {
    const uint8_t* source = get_handle_element(symbol_view, symbol, nullptr);
    if (source != nullptr && is_container_kind(load_u32(source) & 0x3F) &&
        load_u16(source + at_data_size) != 0x8000) {
      // The element's own size wins over the symbol's; the clash is only reported.
      if (own) {
        static_cast<void>(report(kplix_invalid, "Conflicting use of attribute", "data-size"));
      } else {
        size = static_cast<int16_t>(load_u16(source + at_data_size));
        store_u16(element + at_data_size, static_cast<uint16_t>(size));
      }
    }
  }
  if (load_u16(element + at_data_size) == 0x8000) return true;
  if (size < 0 || size > 344) {
    static_cast<void>(report(kplix_invalid, "Invalid value", "data-size"));
    return false;
  }
  // 104 bytes of fixed record plus the data, rounded up to a multiple of 8: size 10 needs 114 and
  // gives 121 / 8 * 8 = 120, and the largest size, 344, gives exactly 448.
  const uint32_t record = (static_cast<uint32_t>(size) + 111) / 8 * 8;
  if (resize_element(m_view, m_current, record) != kplix_ok) {
    static_cast<void>(report(kplix_invalid, "Invalid value", "data-size"));
    return false;
  }
  // Resizing can move the record, so the earlier pointer must not be used any more.
  element = get_handle_element(m_view, m_current, nullptr);
  for (uint32_t i = 0; i < static_cast<uint32_t>(size) / 4; ++i) {
    store_u32(element + at_data + 4 * i, 0x80000000);
  }
  return true;
}

// Looks up the mask named in the element's mask attribute and copies it into a new mask instance,
// a child of the element. The result is true even when the mask cannot be used, so the element
// survives without it.
bool ElementBuilder::attach_mask() {
  const uint8_t* element = get_handle_element(m_view, m_current, nullptr);
  const PlixAttributeDescriptor d = find_descriptor(element, attribute_number("mask"));
  if (d == 0 || load_u16(element + descriptor_position(d)) == 0) return true;
  const std::string reference =
      std::string("#") + get_name_string(m_view, load_u16(element + descriptor_position(d)));
  svgml* mask_view = nullptr;
  ElementHandle mask = 0;
  bool ok = find_symbol_reference(m_view, mask_type_code, reference.c_str(), &mask_view, &mask) ==
            kplix_ok;
  if (ok && is_still_open(m_view, mask_view, mask)) {
    static_cast<void>(release_element_handle(mask_view, mask));
    ok = false;
  }
  if (ok) {
    // The instance takes over the mask's flags under its own type code. The closed bit is cleared
    // because the content still has to be copied in.
    const uint32_t flags = load_u32(get_handle_element(mask_view, mask, nullptr)) & ~type_code_mask;
    const ElementHandle instance =
        create_element(m_view, m_view->end, m_current, (flags & ~tag_closed) | mask_instance_type_code);
    const bool live = m_definitions_depth == no_depth;
    ok = instance != 0 && instantiate_symbol(m_view, instance, mask_view, mask, live) == kplix_ok;
    if (instance != 0) {
      ElementOffset at = no_element;
      uint8_t* record = get_handle_element(m_view, instance, &at);
      if (ok && record != nullptr) {
        store_u32(record, load_u32(record) | tag_closed);
        // The instance is the last thing in the store at this point, so everything from its start
        // to the end is its own.
        store_u32(record + at_total, m_view->end - at);
        static_cast<void>(release_element_handle(m_view, instance));
      } else if (record != nullptr) {
        static_cast<void>(delete_element(m_view, instance));  // releases the handle too
      }
    }
    static_cast<void>(release_element_handle(mask_view, mask));
    // The instance is open while the mask is copied into it, so the store does not carry
    // that growth up to the element: its total is set here over the instance (one left open
    // gets its header size back at the end of its start tag). Without it a self-closed
    // element ends inside its own instance, and a dropped one leaves the instance behind.
    ElementOffset at = no_element;
    if (uint8_t* record = get_handle_element(m_view, m_current, &at)) {
      store_u32(record + at_total, m_view->end - at);
    }
  }
  if (!ok) {
    uint8_t* record = get_handle_element(m_view, m_current, nullptr);
    // With the name cleared, later readers of the record see an element without a mask.
    store_u16(record + descriptor_position(d), 0);
    static_cast<void>(report(kplix_invalid, "Could not find mask", reference));
  }
  return true;
}

// Turns the animated attribute into a byte position inside the parent's record and stores it at
// at_target. A false result has the element dropped.
bool ElementBuilder::finish_animation(bool self_closed) {
  const uint32_t kind = kind_of_current();
  if (!self_closed) {
    static_cast<void>(report(kplix_invalid, "Unclosed element", element_kind_name(kind)));
    return true;
  }
  uint8_t* element = get_handle_element(m_view, m_current, nullptr);
  const ElementOffset parent = load_u32(element + at_parent);
  const uint8_t* parent_record = parent != no_element ? checked_record(m_view, parent) : nullptr;
  if (is_transform_animation(kind)) {
    if (parent_record == nullptr) {
      static_cast<void>(report(kplix_invalid, "Illegal element", element_kind_name(kind)));
      return false;
    }
    const uint32_t position = get_attribute_offset(parent_record, attribute_number("transform"), nullptr);
    // 0x80000000 is the answer for an attribute that the parent's kind does not have.
    if (position == 0x80000000) {
      static_cast<void>(report(kplix_invalid, "Cannot animate attribute", "transform"));
      return true;
    }
    if (kind == kind_animate_transform) {
      static_cast<void>(report(kplix_invalid, "Undefined attribute", "attributeType"));
      return false;
    }
    // Each transform animation works on its own part of the parent's transform, at byte 0 for kind
    // 38, 12 for kind 36 and 28 for kind 37. The general kind was turned away just above, so 37 is
    // the only one left for the last case.
    const uint32_t part = kind == 38 ? 0 : kind == 36 ? 12 : 28;
    store_u32(element + at_target, position + part);
    return true;
  }
  const uint32_t animated = load_u32(element + at_attribute_name);
  if (animated == 0) {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "attributeName"));
    return false;
  }
  const uint32_t position =
      parent_record != nullptr ? get_attribute_offset(parent_record, animated, nullptr) : 0x80000000;
  if (position == 0x80000000) {
    // Descriptor numbers count from 1 while attribute_name counts from 0.
    static_cast<void>(report(kplix_invalid, "Invalid value",
                             attribute_name(static_cast<int32_t>(descriptor_number(animated)) - 1, "")));
    return false;
  }
  store_u32(element + at_target, position);
  return true;
}

// Each path returns true: a tref with a bad link stays in the tree, only without a target written.
// The target is kept as a store offset and must be a text or textarea.
bool ElementBuilder::finish_tref() {
  static_cast<void>(report(0, "Deprecated element", "tref"));
  if (m_link.empty()) {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "href"));
    return true;
  }
  const ElementOffset target = find_element(m_view, 0, 0, 0x4, 0, m_link.c_str());
  const uint8_t* record = target != no_element ? checked_record(m_view, target) : nullptr;
  if (record == nullptr || !is_text_kind(load_u32(record) & 0x3F)) {
    static_cast<void>(report(kplix_invalid, "Invalid value", m_link));
    return true;
  }
  store_u32(get_handle_element(m_view, m_current, nullptr) + at_tref_target, target);
  return true;
}

// Carries out the set at once by writing the attribute of an element that already exists. Each
// path returns false, so the set itself is dropped afterwards whether or not it had an effect.
bool ElementBuilder::finish_set(bool self_closed) {
  if (!self_closed) {
    static_cast<void>(report(kplix_invalid, "Unclosed element", "set"));
    return false;
  }
  if (m_open == 0) {
    static_cast<void>(report(kplix_invalid, "Illegal element", "set"));
    return false;
  }
  ElementOffset at = no_element;
  const uint8_t* element = get_handle_element(m_view, m_current, &at);
  const char* href = slot_text(element, at_set_href);
  const char* name = slot_text(element, at_set_attribute);
  if (href == nullptr || href[0] == '\0') {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "href"));
    return false;
  }
  if (name == nullptr) {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "attributeName"));
    return false;
  }
  // Copied out of the record, because setting the target's attribute may move the store under
  // these pointers.
  const std::string reference(href), attribute(name);
  const char* to_text = slot_text(element, at_set_to);
  const std::string to(to_text != nullptr ? to_text : "");
  // Only elements before the set can be reached: from its parent up to the set itself.
  const ElementOffset parent = load_u32(element + at_parent);
  const ElementOffset target = find_element(m_view, parent, at, 0, 0, reference.c_str());
  if (target == no_element) {
    static_cast<void>(report(kplix_invalid, "Could not find element", reference));
    return false;
  }
  // The handle keeps hold of the target while its attribute is looked up and written, and is
  // released on both outcomes below.
  const ElementHandle handle = acquire_element_handle(m_view, target);
  const PlixAttributeDescriptor d = attribute_descriptor_by_name(m_view, handle, attribute.c_str());
  if (d == 0) {
    static_cast<void>(report(kplix_invalid, "Unknown attribute", attribute));
  } else {
    static_cast<void>(set_attribute_from_text(m_view, handle, d, to.c_str(), -1));
  }
  static_cast<void>(release_element_handle(m_view, handle));
  return false;  // a set never survives its start tag
}

// Follows a link to a style sheet, script or further markup. The link element itself does not stay
// in the tree, whichever way this ends.
void ElementBuilder::finish_link(bool self_closed) {
  if (!self_closed) {
    static_cast<void>(report(kplix_invalid, "Unclosed element", "link"));
    drop_current();
    return;
  }
  const uint8_t* element = get_handle_element(m_view, m_current, nullptr);
  const auto rel = static_cast<int8_t>(element[at_link_rel]);
  // 0x80 is the byte of a rel that was never given. It has to be told apart here, since as a
  // signed value it would only count as out of range below.
  if (static_cast<uint8_t>(rel) == 0x80) {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "rel"));
    drop_current();
    return;
  }
  if (rel < rel_stylesheet || rel > rel_autotest) {
    static_cast<void>(report(kplix_invalid, "Invalid attribute", "rel"));
    drop_current();
    return;
  }
  if (m_link.empty()) {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "href"));
    drop_current();
    return;
  }
  char resolved[resolved_path_size];
  // Reading the included file runs tag_begin, which clears m_link, so the text is copied for the
  // messages.
  const std::string link = m_link;
  // The link is resolved against the path of the file being read, which include changes for nested
  // files.
  const int status = resolve_path(m_view->mem->path, link.c_str(), resolved, sizeof resolved);
  // Dropped before the include, so that the file's elements are built under m_open with no
  // half-built link in the way.
  drop_current();
  if (status != kplix_ok) {
    static_cast<void>(report(kplix_invalid, "Too big string", link));
    return;
  }
  // Only the script's path is noted here; its content is not read.
  if (rel == rel_javascript) {
    m_view->mem->script_name = add_name_string(m_view, resolved);
    return;
  }
  // Autotest markup is passed over without a message unless debug flag 22 is set.
  if (rel == rel_autotest && (m_view->context->debug_flags & debug_flag_22) == 0) return;
  include(resolved, rel == rel_stylesheet ? MarkupSource::StyleSheet : MarkupSource::View, link);
}

// Feeds another file through the same tokenizer, whose events come back to this builder, so the
// file's elements become children of the element now open.
void ElementBuilder::include(const char* path, MarkupSource source, const std::string& link) {
  if (m_tokenizer == nullptr) return;
  // Only files of the watch's own tree are read: a network address is never fetched.
  if (std::strncmp(path, "http://", 7) == 0) {
    static_cast<void>(report(kplix_invalid, "Invalid value", link));
    return;
  }
  // Through the resource cache first, like the view's own file.
  MarkupFileSource file(m_view, path);
  // Tested before begin_include, so an absent file leaves the tokenizer's state as it was.
  if (!file.found()) {
    static_cast<void>(report(kplix_invalid, "Invalid value", link));
    return;
  }
  MarkupTokenizer::IncludeMark mark{};
  // A full stack (deep includes, a file that links itself) ends this include unread.
  if (!m_tokenizer->begin_include(source, &mark)) {
    static_cast<void>(report(kplix_invalid, "Too many nested includes", link));
    return;
  }
  const std::string saved_path = m_view->mem->path;
  // Links inside the included file are resolved against its own path; the outer path is put back
  // after the file has been read.
  std::snprintf(m_view->mem->path, sizeof m_view->mem->path, "%s", path);
  static_cast<void>(file.feed(m_view));
  m_tokenizer->end_include(mark);
  // A construct the file left unfinished does not reach into the outer file.
  drop_current();
  std::snprintf(m_view->mem->path, sizeof m_view->mem->path, "%s", saved_path.c_str());
}

// Does the work that depends on the kind, then copies the symbol's content. False tells
// build_start_tag to drop the element.
bool ElementBuilder::complete_kind(bool self_closed, bool resolved_symbol, svgml* symbol_view,
                                   ElementHandle symbol) {
  const uint32_t kind = kind_of_current();
  if (kind != kind_use && kind != kind_canvas && kind != kind_mask && kind != kind_symbol &&
      kind != kind_mask_instance) {
    if (is_animation_kind(kind) || is_transform_animation(kind)) {
      if (!finish_animation(self_closed)) return false;
    } else if (kind == kind_tref) {
      if (!finish_tref()) return false;
    } else if (kind == kind_set) {
      return finish_set(self_closed);
    } else if (is_text_kind(kind)) {
      const uint8_t* element = get_handle_element(m_view, m_current, nullptr);
      const uint16_t length = load_u16(element + 78);
      // One more than text-length leaves room for the NUL: a length of 20 asks for a capacity of
      // 21. If that fails the element stays and the failure is reported.
      if (length != 0x8000 && set_text_capacity(m_view, m_current, length + 1) != kplix_ok) {
        static_cast<void>(report(kplix_invalid, "Invalid value", "text-length"));
      }
    }
  }
  // A use consists of nothing but its symbol, so without one it is dropped.
  if (kind == kind_use && !resolved_symbol) {
    static_cast<void>(report(kplix_invalid, "Undefined attribute", "href"));
    return false;
  }
  // An svg takes only its mode and data size from the symbol; the other kinds get the symbol's
  // content copied into them.
  if (resolved_symbol && kind != kind_svg) {
    const bool live = m_definitions_depth == no_depth;
    const int status = instantiate_symbol(m_view, m_current, symbol_view, symbol, live);
    if (status != kplix_ok) {
      static_cast<void>(report(kplix_invalid, "Invalid value", m_link));
      // A copy past the view's store budget: the instance goes.
      if (status == kplix_no_memory) return false;
    }
  }
  return true;
}

// Finishes the element once its attributes are known. The order of the steps matters: the symbol
// comes first because the mode and data size may come from it, and styles are applied before data
// size and mask are read, so that what they write to the record counts. An element that passes
// becomes m_open, or is complete if self-closed.
void ElementBuilder::build_start_tag(bool self_closed) {
  if (m_current == 0) return;
  uint32_t kind = kind_of_current();
  if (kind == kind_link) {
    // A link with a separate end tag is gone by the time that tag arrives, so its name is noted
    // for end_tag to match.
    if (!self_closed) m_dropped.push_back({element_kind_name(kind), m_depth});
    finish_link(self_closed);
    return;
  }
  bool keep = true;
  // 1. Top level.
  if (m_open == 0 && kind != kind_style) {
    uint8_t* element = get_handle_element(m_view, m_current, nullptr);
    if ((load_u32(element) & tc_core) != 0 && load_u16(element + at_id) == 0) {
      // The debug flag silences only the message; the element gets the name "unnamed" either way.
      if ((m_view->context->debug_flags & debug_flag_13) == 0) {
        static_cast<void>(report(kplix_invalid, "Unnamed top-level element", element_kind_name(kind)));
      }
      const uint32_t unnamed = add_name_string(m_view, "unnamed");
      // Adding a name can move the store, so the record is fetched again before the id is written.
      element = get_handle_element(m_view, m_current, nullptr);
      store_u16(element + at_id, static_cast<uint16_t>(unnamed));
    }
    // This is only reported; the element is still built.
    if (kind != kind_svg && kind != kind_use && (m_view->creation_flags & create_definitions) == 0) {
      static_cast<void>(report(kplix_invalid, "Illegal top-level element", element_kind_name(kind)));
    }
  }
  // 2. Live unless a definition container is open.
  const bool live = m_definitions_depth == no_depth;
  // 3. The referenced symbol.
  svgml* symbol_view = nullptr;
  ElementHandle symbol = 0;
  bool resolved = false;
  if ((kind == kind_svg || kind == kind_use || kind == kind_canvas || kind == kind_mask ||
       kind == kind_symbol) &&
      !m_link.empty()) {
    resolved = find_symbol_reference(m_view, type_word_symbol & type_code_mask, m_link.c_str(),
                                     &symbol_view, &symbol) == kplix_ok;
    // A symbol that is still open counts as not found. Its handle is released and zeroed here, so
    // the common release after step 8 does not touch it again.
    if (resolved && is_still_open(m_view, symbol_view, symbol)) {
      static_cast<void>(release_element_handle(symbol_view, symbol));
      symbol = 0;
      symbol_view = nullptr;
      resolved = false;
    }
    if (!resolved) static_cast<void>(report(kplix_invalid, "Could not find symbol", m_link));
  }
  // 4. Apply-style mode.
  if (kind != kind_style) {
    uint8_t* element = get_handle_element(m_view, m_current, nullptr);
    // The mode comes from the element itself, else from its symbol, else from its parent.
    // Definition containers and live top-level elements skip the parent.
    uint32_t mode = (load_u32(element) >> mode_shift) & 0x3;
    if (mode == mode_unspecified && resolved) {
      mode = (load_u32(get_handle_element(symbol_view, symbol, nullptr)) >> mode_shift) & 0x3;
    }
    if (mode == mode_unspecified && !is_definition_container(kind) && !(m_open == 0 && live)) {
      const uint8_t* parent = get_handle_element(m_view, m_open, nullptr);
      if (parent != nullptr) mode = (load_u32(parent) >> mode_shift) & 0x3;
    }
    store_u32(element, (load_u32(element) & ~mode_mask) | mode << mode_shift);
    // Styles are applied now for at-parse and for no mode at all. An at-use element waits if it is
    // inside definitions, and at-load is left out here altogether.
    if (mode == 0 || mode == mode_unspecified || (mode == 1 && live)) {
      static_cast<void>(apply_styles(m_view, m_current));
    }
  }
  // 5. Styles need a selector.
  if (kind == kind_style) {
    const uint8_t* element = get_handle_element(m_view, m_current, nullptr);
    // No compiled selector items means the style could match nothing, so it is dropped before it
    // joins the list of styles.
    if (load_u16(element + style_at_items_length) == 0) {
      static_cast<void>(report(kplix_invalid, "Undefined attribute", "selector"));
      keep = false;
    }
  }
  // 6. Data areas.
  if (keep && (kind == kind_svg || kind == kind_use || kind == kind_canvas)) {
    keep = apply_data_size(symbol_view, symbol);
  }
  // 7. The mask attribute.
  if (keep) keep = attach_mask();
  // 8. Per kind.
  if (keep) keep = complete_kind(self_closed, resolved, symbol_view, symbol);
  // The symbol's handle is held through steps 4 to 8 and released before the branch below, so that
  // both outcomes give it back.
  if (symbol != 0) static_cast<void>(release_element_handle(symbol_view, symbol));
  if (!keep) {
    // The end tag of this element is still to come. Noting name and depth lets end_tag take it for
    // the dropped element instead of closing an open one of the same name.
    if (!self_closed) m_dropped.push_back({element_kind_name(kind), m_depth});
    drop_current();
    return;
  }
  // The steps above can grow and move the store, so both offset and pointer are taken anew.
  ElementOffset at = no_element;
  uint8_t* element = get_handle_element(m_view, m_current, &at);
  if (element == nullptr) return;
  kind = load_u32(element) & 0x3F;
  if (!self_closed) store_u32(element + at_total, load_u16(element + at_length));
  // 9. Namespace from the nearest core ancestor.
  if ((load_u32(element) & tc_core) != 0 && load_u16(element + at_ns) == 0) {
    // The search ends at the first core ancestor, even if that one has no namespace itself.
    for (const uint8_t* up = get_handle_element(m_view, m_open, nullptr); up != nullptr;) {
      if ((load_u32(up) & tc_core) != 0) {
        store_u16(element + at_ns, load_u16(up + at_ns));
        break;
      }
      const ElementOffset parent = load_u32(up + at_parent);
      up = parent != no_element ? checked_record(m_view, parent) : nullptr;
    }
  }
  // 11. Bookkeeping.
  if (kind == kind_style) {
    // Styles form a list from the newest to the oldest, linked by store offsets and headed by
    // last_style. Joining it only now keeps dropped styles out.
    store_u32(element + style_at_next, m_view->mem->last_style);
    m_view->mem->last_style = at;
  }
  if (!self_closed) {
    set_open(m_current);
    ++m_depth;
    // Only the outermost container sets the depth. A defs opened at depth 1 records 2, a symbol
    // inside it leaves that alone, and closing the defs brings m_depth back to 1, below 2, which
    // makes elements live again.
    if (is_definition_container(kind) && m_definitions_depth == no_depth) {
      m_definitions_depth = static_cast<uint32_t>(m_depth);
    }
  }
  // m_open holds its own duplicate by now, so the current handle can go.
  set_current(0);
}

// Trims the collected characters and sets them as the element's text. An element that received no
// characters leaves early and keeps the text it has.
void ElementBuilder::finish_text(ElementHandle handle) {
  uint8_t* element = get_handle_element(m_view, handle, nullptr);
  if (element == nullptr || !is_text_kind(load_u32(element) & 0x3F)) return;
  if ((element[at_text_flags] & text_started) == 0) return;
  const char* buffer = reinterpret_cast<const char*>(element + text_buffer_position(element));
  // Every byte up to 32 is trimmed, not just the four markup blanks. The unsigned comparison keeps
  // bytes from 128 up, as in UTF-8 text, from passing as negative and being cut.
  size_t begin = 0;
  size_t end = load_u16(element + at_text_length);
  while (begin < end && static_cast<uint8_t>(buffer[begin]) <= 32) ++begin;
  while (end > begin && static_cast<uint8_t>(buffer[end - 1]) <= 32) --end;
  // Copied first, because the source lies in the very record that set_element_text changes.
  const std::string text(buffer + begin, end - begin);
  static_cast<void>(set_element_text(m_view, handle, text.c_str(), static_cast<int32_t>(text.size()),
                                     element_id_name(element)));
}

// Completes m_open and makes its parent the open element. The text must be finished before the
// total is taken, since setting it can change the record's size.
void ElementBuilder::close_open_element() {
  ElementOffset at = no_element;
  uint8_t* element = get_handle_element(m_view, m_open, &at);
  // The element no longer exists. m_depth is not lowered here, so end_document notices the
  // mismatch.
  if (element == nullptr) {
    set_open(0);
    return;
  }
  finish_text(m_open);
  if (get_handle_element(m_view, m_open, &at) != nullptr) {
    // The innermost open element is the last one in the store, so its total runs to the end.
    static_cast<void>(close_element(m_view, m_open, m_view->end - at));
  }
  // Fetched while m_open is still held, since set_open gives that handle up.
  const ElementHandle parent = get_handle_parent(m_view, m_open);
  set_open(parent);
  if (parent != 0) static_cast<void>(release_element_handle(m_view, parent));
  if (m_depth > 0) --m_depth;
  // A dropped element inside the one just closed is over too.
  while (!m_dropped.empty() && m_dropped.back().depth > m_depth) m_dropped.pop_back();
  if (m_definitions_depth != no_depth && static_cast<uint32_t>(m_depth) < m_definitions_depth &&
      (m_view->creation_flags & create_definitions) == 0) {
    m_definitions_depth = no_depth;
  }
}

// Three cases are told apart: the end of a dropped element, an end tag with nothing to close, and
// the normal one, which closes open elements from the inside out.
void ElementBuilder::end_tag(std::string_view name) {
  set_current(0);
  const uint32_t kind = element_kind_by_name(name.data(), name.size());
  // By name: the internal animation kinds close with the end tag of the element they came from.
  const std::string wanted = kind != 0 ? element_kind_name(kind_row(kind)->type_code) : "";
  // An element dropped at depth 2 may have had a child opened after it, raising m_depth to 3. Its
  // end tag closes that child, returns to 2 and removes the note, while the elements around it
  // stay open.
  if (kind != 0 && !m_dropped.empty() && m_dropped.back().name == wanted) {
    // The end tag of a dropped element: what was opened inside it closes, nothing around it.
    while (m_open != 0 && m_depth > m_dropped.back().depth) {
      static_cast<void>(report(kplix_invalid, "Unclosed element", innermost_open_name()));
      close_open_element();
    }
    if (!m_dropped.empty()) m_dropped.pop_back();
    return;
  }
  if (m_open == 0) {
    static_cast<void>(report(kplix_invalid, "Illegal element", name));
    return;
  }
  if (kind == 0) {
    static_cast<void>(report(kplix_invalid, "Unknown element", name));
    return;
  }
  // Inner elements left open are reported and closed on the way to the matching one. If no open
  // element has this name, the loop ends with all of them closed.
  while (m_open != 0) {
    const uint32_t open_kind = load_u32(get_handle_element(m_view, m_open, nullptr)) & 0x3F;
    if (wanted == element_kind_name(open_kind)) {
      close_open_element();
      return;
    }
    static_cast<void>(report(kplix_invalid, "Unclosed element", element_kind_name(open_kind)));
    close_open_element();
  }
}

// Adds one character to the open text element; characters inside other kinds are ignored. Leading
// blanks are skipped until text_started is set.
void ElementBuilder::text_char(char c) {
  uint8_t* element = get_handle_element(m_view, m_open, nullptr);
  if (element == nullptr || !is_text_kind(load_u32(element) & 0x3F)) return;
  if ((element[at_text_flags] & text_started) == 0) {
    if (is_markup_space(c)) return;
    // The first real character replaces any text the element already had, for example from an
    // attribute.
    element[text_buffer_position(element)] = 0;
    element[text_buffer_position(element) + 1] = 0;
    store_u16(element + at_text_length, 0);
    element[at_text_flags] |= text_started;
  }
  const uint32_t length = load_u16(element + at_text_length);
  // The new character and the NUL must both fit: with 7 characters held and a capacity of 8, the
  // capacity is raised to 9. At max_text_capacity the character is left out and the text stays
  // terminated.
  if (length + 1 >= load_u16(element + at_text_capacity)) {
    if (length + 2 > max_text_capacity ||
        set_text_capacity(m_view, m_open, static_cast<int32_t>(length + 2)) != kplix_ok) {
      static_cast<void>(glue_error(kplix_no_memory));
      return;
    }
    // Raising the capacity can move the record, so the buffer position is worked out again from a
    // new pointer.
    element = get_handle_element(m_view, m_open, nullptr);
  }
  char* buffer = reinterpret_cast<char*>(element + text_buffer_position(element));
  buffer[length] = c;
  buffer[length + 1] = '\0';
  store_u16(element + at_text_length, static_cast<uint16_t>(length + 1));
}

const char* ElementBuilder::innermost_open_name() {
  const uint8_t* element = get_handle_element(m_view, m_open, nullptr);
  return element != nullptr ? element_kind_name(load_u32(element)) : nullptr;
}

void ElementBuilder::close_innermost() { close_open_element(); }

// Closes what the document left open, so that each of these elements still gets its final total
// and closed flag.
int ElementBuilder::end_document() {
  set_current(0);
  m_dropped.clear();
  while (m_open != 0) {
    static_cast<void>(report(kplix_invalid, "Unclosed element", innermost_open_name()));
    close_open_element();
  }
  // With every element closed the depth must be back at 0; anything else means that opening and
  // closing did not pair up.
  if (m_depth != 0) return glue_error(kplix_bad_address);
  return kplix_ok;
}

}  // namespace zv::plix
