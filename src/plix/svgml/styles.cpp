/*
 * Compiles selectors into 16-bit items, packs a style's items, strings and declarations into one
 * growing record, and copies the declarations of matching styles into elements. A rule starts in
 * begin_style_rule; each declaration is then added in two steps, its name through
 * add_style_declaration and its value through set_style_declaration_value. apply_styles gathers
 * and sorts the matching styles of one element, and apply_pending_styles does this for the
 * elements of a view whose mode delays it. Records can move when they grow, so handles and offsets
 * are kept and pointers are fetched again after a call that may resize.
 */
#include "plix/svgml/styles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/line_table.h"
#include "plix/model/schema.h"
#include "plix/model/timed_record.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/content_text.h"
#include "plix/svgml/markup_reports.h"
#include "plix/svgml/render_seams.h"
#include "plix/svgml/text_values.h"

using namespace zv::plix;

namespace {

constexpr uint32_t create_definitions = 0x2;
constexpr uint32_t max_matches = 10;
// The top bit of an item marks a class rather than an id. Below it stand seven bits of name length
// and eight bits of the name's start in the selector text.
constexpr uint16_t item_class = 0x8000;
// These two bits of a compound's header stand between its name count (bits 0 to 7) and its element
// kind (from bit 10), and tell how the compound is joined to the one on its left.
constexpr uint16_t header_child = 0x100, header_descendant = 0x200;
// The low six bits are 22, the kind that marks a record as a style.
constexpr uint32_t style_type_word = 0x37000016;

int report(svgml* view, ElementHandle handle, const char* message, const char* text,
           int32_t length = -1) {
  const uint8_t* element = get_handle_element(view, handle, nullptr);
  return report_markup_error_if_parsing(view, element_id_name(element), kplix_invalid, message,
                                        text, length);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
// '+' ends a compound although it is not supported, so that compile_selector can report it as a
// combinator and not as an illegal character.
bool is_separator(char c) { return is_markup_space(c) || c == '>' || c == '+'; }

uint32_t record_size(const uint8_t* style) { return load_u16(style + at_length); }
uint32_t items_length(const uint8_t* style) { return load_u16(style + style_at_items_length); }
uint32_t strings_length(const uint8_t* style) {
  return load_u16(style + style_at_strings_length);
}
uint32_t declaration_count(const uint8_t* style) { return style[style_at_count]; }
// The string area begins right after the items, so it moves whenever their length changes.
// Declarations therefore hold offsets from this start, which stay valid through such a move.
uint32_t strings_start(const uint8_t* style) { return style_at_items + items_length(style); }

// Makes room for extra bytes in the items and string area (and one more declaration when
// declarations is set). The style's record is returned afresh (its bytes may have moved), or
// null.
uint8_t* grow_style(svgml* view, ElementHandle handle, uint32_t extra, uint32_t declarations) {
  // The free space lies between the string area and the declarations. The record is resized only
  // when that gap is too small, and a pointer the caller fetched earlier must be dropped in either
  // case.
  uint8_t* style = get_handle_element(view, handle, nullptr);
  if (style == nullptr) return nullptr;
  const uint32_t used = strings_start(style) + strings_length(style) + extra +
                        8 * (declaration_count(style) + declarations);
  if (used <= record_size(style)) return style;
  if (resize_element_tail(view, handle, extra + 8 * declarations) != kplix_ok) return nullptr;
  return get_handle_element(view, handle, nullptr);
}

// Appends bytes to the string area: their offset in it, or -1.
int32_t append_string(svgml* view, ElementHandle handle, const char* text, size_t length) {
  // One byte more than the text is asked for, since the strings are read back as null-terminated
  // ones.
  uint8_t* style = grow_style(view, handle, static_cast<uint32_t>(length + 1), 0);
  if (style == nullptr) return -1;
  const uint32_t offset = strings_length(style);
  uint8_t* at = style + strings_start(style) + offset;
  std::memcpy(at, text, length);
  at[length] = 0;
  store_u16(style + style_at_strings_length, static_cast<uint16_t>(offset + length + 1));
  return static_cast<int32_t>(offset);
}

// Entries are counted back from the end of the record: in one of 200 bytes the first declared
// stands at 192 and the second at 184. A new entry thus needs no move of the older ones.
uint8_t* declaration(uint8_t* style, uint32_t n) {  // n: 1 the first declared
  return style + record_size(style) - 8 * n;
}

// The words of a class attribute, compared with one name.
bool has_class_word(std::string_view classes, std::string_view name) {
  size_t at = 0;
  while (at < classes.size()) {
    while (at < classes.size() && classes[at] == ' ') ++at;
    const size_t start = at;
    while (at < classes.size() && classes[at] != ' ') ++at;
    // Trailing spaces give an empty word here; it matches nothing, because compile_selector
    // refuses empty names.
    if (classes.substr(start, at - start) == name) return true;
  }
  return false;
}

// Tests one element against one compound: its kind, then each of the class and id items that stand
// before the header. All must hold; kind 0 fits any element, and a compound without names is
// decided by kind alone.
bool compound_matches(svgml* view, const uint8_t* element, std::string_view selector,
                      const uint16_t* items, uint16_t header) {
  const uint32_t kind = header >> 10;
  if (kind != 0 && (load_u32(element) & 0x3F) != kind) return false;
  const uint32_t names = header & 0xFFu;
  if (names == 0) return true;
  // The class and id fields are read only from elements whose type word has the tc_core bit;
  // others fail a compound that asks for a name.
  if ((load_u32(element) & tc_core) == 0) return false;
  for (uint32_t i = 0; i < names; ++i) {
    const uint16_t item = items[i];
    const size_t start = item & 0xFFu;
    const size_t length = (item >> 8) & 0x7Fu;
    // Items are only offsets into the selector text, so one that reaches past its end counts as no
    // match.
    if (start + length > selector.size()) return false;
    const std::string_view name = selector.substr(start, length);
    if (item & item_class) {
      if (!has_class_word(get_name_string(view, load_u16(element + at_class)), name)) return false;
    } else if (name != get_name_string(view, load_u16(element + at_id))) {
      return false;
    }
  }
  return true;
}

const uint8_t* parent_of(svgml* view, const uint8_t* element) {
  const ElementOffset parent = load_u32(element + at_parent);
  // Both 0 and no_element stand for no parent, which ends the ancestor walk in style_matches.
  if (parent == no_element || parent == 0) return nullptr;
  return checked_record(view, parent);
}

// Right to left over the compounds: each ends with its header, whose count tells how many
// class and id items stand before it. A descendant combinator keeps the first ancestor that
// matches (no backtracking).
bool style_matches(svgml* view, svgml* style_view, const uint8_t* style, const uint8_t* element) {
  const uint32_t count = items_length(style) / 2;
  uint16_t items[256 * 2];
  // A selector with more than 512 items does not fit the local array and matches nothing, as does
  // a style without items.
  if (count == 0 || count > sizeof items / sizeof items[0]) return false;
  // Most styles fail on the rightmost compound's kind: tested before anything is copied.
  const uint16_t last = load_u16(style + style_at_items + 2 * (count - 1));
  if ((last >> 10) != 0 && (last >> 10) != (load_u32(element) & 0x3F)) return false;
  std::memcpy(items, style + style_at_items, 2 * count);
  // The selector text is a name of the view that holds the style, while the class and id of the
  // element are names of the element's own view. The two views differ when a definitions view
  // supplies the style.
  const std::string_view selector =
      get_name_string(style_view, load_u16(style + style_at_selector));
  const uint8_t* current = element;
  bool rightmost = true;
  uint16_t combinator = 0;  // of the compound to the right of the one being matched
  // For "#ab .c" the items are 0x0201, 0x0001, 0x8105, 0x0201. The walk starts at index 3, whose
  // header counts one name at index 2, goes on to the header at index 1 with its name at index 0,
  // and ends at -1.
  for (int64_t at = static_cast<int64_t>(count) - 1; at >= 0;) {
    const uint16_t header = items[static_cast<size_t>(at)];
    const int64_t names = header & 0xFF;
    // The count in a header must not reach back before the first item.
    if (names > at) return false;
    const uint16_t* first = items + (at - names);
    if (rightmost) {
      if (!compound_matches(view, current, selector, first, header)) return false;
      rightmost = false;
    } else {
      const uint8_t* candidate = parent_of(view, current);
      // A child combinator tests the direct parent only; the other branch climbs until an ancestor
      // fits or none is left.
      if (combinator == header_child) {
        if (candidate == nullptr || !compound_matches(view, candidate, selector, first, header)) {
          return false;
        }
      } else {
        while (candidate != nullptr &&
               !compound_matches(view, candidate, selector, first, header)) {
          candidate = parent_of(view, candidate);
        }
        if (candidate == nullptr) return false;
      }
      current = candidate;
    }
    // The header just matched says how it is joined to its left neighbour, which is the compound
    // tested in the next round.
    combinator = header & (header_child | header_descendant);
    at -= names + 1;
  }
  return true;
}

}  // namespace

namespace zv::plix {

// Adds the entry with a placeholder value; set_style_declaration_value must follow before another
// name is added, since it fills the newest entry only.
int add_style_declaration(svgml* view, ElementHandle handle, std::string_view name) {
  static constexpr std::array<std::string_view, 7> not_styled = {
      "attributeName", "attributeType", "type", "id", "ns", "class", "apply-style"};
  const std::string terminated(name);
  if (std::find(not_styled.begin(), not_styled.end(), name) != not_styled.end()) {
    return report(view, handle, "Cannot style attribute", terminated.c_str());
  }
  // A known attribute is stored by its code. For an unknown one the name goes to the string area
  // and the word holds its offset with the top bit set, so offset 12 gives 0x8000000C;
  // apply_styles then looks the name up on the element it styles.
  uint32_t word = lookup_attribute_code(name.data(), name.size());
  if (word == 0) {
    const int32_t offset = append_string(view, handle, name.data(), name.size());
    if (offset < 0) return glue_error(kplix_no_memory);
    word = declaration_by_name | static_cast<uint32_t>(offset);
  }
  // The name is appended first because that can move the record; the pointer used for the new
  // entry is taken after both steps that may grow it.
  uint8_t* style = grow_style(view, handle, 0, 1);
  if (style == nullptr) return glue_error(kplix_no_memory);
  const uint32_t count = declaration_count(style) + 1;
  style[style_at_count] = static_cast<uint8_t>(count);
  uint8_t* entry = declaration(style, count);
  store_u32(entry, word);
  store_u32(entry + 4, 0x80000000);
  return kplix_ok;
}

int set_style_declaration_value(svgml* view, ElementHandle handle, std::string_view value) {
  uint8_t* style = get_handle_element(view, handle, nullptr);
  if (style == nullptr || declaration_count(style) == 0) return kplix_invalid;
  const uint32_t n = declaration_count(style);
  const uint32_t word = load_u32(declaration(style, n));
  uint32_t stored = 0;
  int status = kplix_ok;
  // With no known type, or a type kept as text, the value word is an offset into the string area,
  // and the text is parsed only when the style is applied to an element.
  if ((word & declaration_by_name) != 0 || value_type_kept_as_text(word)) {
    const int32_t offset = append_string(view, handle, value.data(), value.size());
    if (offset < 0) return glue_error(kplix_no_memory);
    stored = static_cast<uint32_t>(offset);
  } else {
    const std::string terminated(value);
    alignas(8) uint8_t parsed[max_value_size] = {};
    status = parse_attribute_value(view, 0, word, terminated.c_str(),
                                   static_cast<int32_t>(terminated.size()), parsed, sizeof parsed);
    const uint32_t size = stored_value_size(word);
    // At most four bytes go into the value word; a narrower value leaves the remaining bytes 0.
    std::memcpy(&stored, parsed, size < 4 ? size : 4);
  }
  // Appending the text may have moved the record, so the pointer from the start of the method can
  // no longer be used.
  style = get_handle_element(view, handle, nullptr);
  if (style == nullptr) return kplix_invalid;
  if (status != kplix_ok) {
    // A value that does not parse leaves no declaration behind.
    std::memmove(style + record_size(style) - 8 * (n - 1), style + record_size(style) - 8 * n,
                 8 * (n - 1));
    style[style_at_count] = static_cast<uint8_t>(n - 1);
    return status;
  }
  store_u32(declaration(style, n) + 4, stored);
  return kplix_ok;
}

int resize_element_tail(svgml* view, ElementHandle handle, uint32_t extra) {
  uint8_t* style = view != nullptr ? get_handle_element(view, handle, nullptr) : nullptr;
  if (style == nullptr || (load_u32(style) & 0x3F) != kind_style) return glue_error(kplix_invalid);
  const uint32_t size = record_size(style);
  const uint32_t count = declaration_count(style);
  // Rounded up to a multiple of 8. With 8 bytes of items, 20 of strings, two declarations and 8
  // extra bytes this is 28 + 8 + 20 + 8 + 16 = 80; a record of 72 bytes then grows to 80 + 128 =
  // 208.
  const uint32_t needed =
      (strings_start(style) + strings_length(style) + extra + 8 * count + 7) / 8 * 8;
  if (needed == size) return kplix_ok;
  // Room for a few more declarations, so a rule does not resize at every one.
  const uint32_t wanted = needed > size ? needed + 128 : needed;
  // When shrinking, the declarations must move to the new end before the resize, which cuts off
  // the bytes where they stand now.
  if (wanted < size) std::memmove(style + wanted - 8 * count, style + size - 8 * count, 8 * count);
  int status = 0;
  {
    const MutableScope scope(view);
    status = resize_element(view, handle, wanted);
  }
  // The resize may move the record, so it is found again through its handle before the
  // declarations are touched.
  style = get_handle_element(view, handle, nullptr);
  if (status != kplix_ok || style == nullptr) {
    // A failed shrink puts the entries back at the unchanged end.
    if (style != nullptr && wanted < size) {
      std::memmove(style + size - 8 * count, style + wanted - 8 * count, 8 * count);
    }
    return status != kplix_ok ? status : glue_error(kplix_invalid);
  }
  // When growing, the declarations can move only now that the new end exists. Their order and
  // their distance from the end stay the same.
  if (wanted > size) std::memmove(style + wanted - 8 * count, style + size - 8 * count, 8 * count);
  return kplix_ok;
}

}  // namespace zv::plix

// Parses the text from left to right into items, writing for each compound its names and then a
// header, and stores them only once the whole selector is accepted. A refused selector leaves the
// style with no items, so it matches no element.
int compile_selector(svgml* view, ElementHandle handle, const char* text, int32_t length) {
  uint8_t* style = get_handle_element(view, handle, nullptr);
  if (style == nullptr || text == nullptr) return kplix_invalid;
  // Earlier items go: the string area moves down over them.
  const uint32_t old_items = items_length(style);
  std::memmove(style + style_at_items, style + style_at_items + old_items, strings_length(style));
  // Cleared together with the move above, so that strings_start finds the string area in its new
  // place during the calls below.
  store_u16(style + style_at_items_length, 0);
  store_u16(style + style_at_specificity, 0);
  const char* selector = text;
  int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  while (n > 0 && is_markup_space(*selector)) {
    ++selector;
    --n;
  }
  while (n > 0 && is_markup_space(selector[n - 1])) --n;
  const std::string trimmed(selector, static_cast<size_t>(n));
  // The items hold offsets into the trimmed text, so it is this form that must be stored as the
  // selector name.
  const uint32_t name = add_name_string(view, trimmed.c_str());
  style = get_handle_element(view, handle, nullptr);
  if (style == nullptr) return kplix_invalid;
  store_u16(style + style_at_selector, static_cast<uint16_t>(name));

  std::vector<uint16_t> items;
  uint32_t specificity = 0;
  uint16_t combinator = 0;
  size_t at = 0;
  const auto fail = [&](const char* message, const char* shown) {
    if (message != nullptr) static_cast<void>(report(view, handle, message, shown));
    return kplix_invalid;
  };
  if (trimmed.empty()) return kplix_invalid;
  while (true) {
    uint32_t kind = 0;
    uint16_t names = 0;
    const size_t compound_start = at;
    while (at < trimmed.size() && !is_separator(trimmed[at])) {
      const char c = trimmed[at];
      if (c == '*') {
        kind = 0;
        specificity += 1;
        ++at;
      } else if (c == '.' || c == '#') {
        const size_t start = ++at;
        while (at < trimmed.size() && is_name_char(trimmed[at])) ++at;
        if (at == start) return fail("Empty simple selector", trimmed.c_str());
        // These limits are those of the item's bit fields. They also bound the names of a
        // compound: each takes at least two characters, so at most 128 can start by position 255,
        // which fits the header's eight-bit count.
        if (start > 255 || at - start > 127) {
          return fail("Length of style selector or simple selector exceeds supported maximum",
                      trimmed.c_str());
        }
        // In "#ab .c" the id starts at 1 with length 2 and gives 0x0201; the class starts at 5
        // with length 1 and gives 0x8105.
        items.push_back(static_cast<uint16_t>(start | (at - start) << 8 |
                                              (c == '.' ? item_class : 0)));
        // An id weighs 1000, a class 10, and an element name or '*' 1, summed over all compounds:
        // "#ab .c" has 1010.
        specificity += c == '.' ? 10 : 1000;
        ++names;
      } else if (is_name_char(c)) {
        const size_t start = at;
        while (at < trimmed.size() && is_name_char(trimmed[at])) ++at;
        const std::string element(trimmed, start, at - start);
        kind = element_kind_by_name(element.c_str(), element.size());
        if (kind == 0) return fail("Unknown element", element.c_str());
        specificity += 1;
      } else {
        return fail("Selector has illegal character", trimmed.c_str());
      }
    }
    // A selector that begins with a combinator fails without a message.
    if (at == compound_start) return fail(nullptr, nullptr);
    // The header follows its names because matching runs from right to left and must meet the
    // count first. The combinator in it is the one read before this compound, and is 0 for the
    // leftmost.
    items.push_back(static_cast<uint16_t>(names | combinator | kind << 10));
    if (at >= trimmed.size()) break;
    bool child = false;
    while (at < trimmed.size() && is_separator(trimmed[at])) {
      if (trimmed[at] == '+') return fail("Unsupported selector combinator", "+");
      if (trimmed[at] == '>') {
        if (child) return fail("Multiple combinators between selectors", trimmed.c_str());
        child = true;
      }
      // White space around '>' is taken in the same run, so "a > b" and "a>b" give the same
      // combinator; a run of spaces alone means descendant.
      ++at;
    }
    if (at >= trimmed.size()) {
      return fail("Missing simple selector after combinator", trimmed.c_str());
    }
    combinator = child ? header_child : header_descendant;
  }
  style = grow_style(view, handle, static_cast<uint32_t>(2 * items.size()), 0);
  if (style == nullptr) return glue_error(kplix_no_memory);
  const uint32_t bytes = static_cast<uint32_t>(2 * items.size());
  // The strings move up before the items are copied into the gap; the other order would overwrite
  // them.
  std::memmove(style + style_at_items + bytes, style + style_at_items, strings_length(style));
  std::memcpy(style + style_at_items, items.data(), bytes);
  store_u16(style + style_at_items_length, static_cast<uint16_t>(bytes));
  // Capped at 65535 because the field has 16 bits; 66 ids would already sum to 66000.
  store_u16(style + style_at_specificity, static_cast<uint16_t>(specificity > 0xFFFF ? 0xFFFF : specificity));
  return kplix_ok;
}

// Creates the style at the end of the store and compiles its selector. A selector that is refused
// still gives a valid handle, so the declarations of the rule can be read into a style that
// matches nothing.
ElementHandle begin_style_rule(svgml* view, ElementHandle open_element, const char* selector,
                               int32_t length) {
  if (view == nullptr) return 0;
  const ElementHandle style = create_element(view, view->end, open_element, style_type_word);
  if (style == 0) {
    static_cast<void>(glue_error(kplix_no_memory));
    return 0;
  }
  static_cast<void>(compile_selector(view, style, selector, length));
  return style;
}

// Works in two passes: it first collects the matching styles as view and offset, then applies them
// from strongest to weakest. Since only unset attributes are filled, the first style to give a
// value wins.
int apply_styles(svgml* view, ElementHandle handle) {
  const uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  struct Match {
    uint32_t key;
    svgml* view;
    ElementOffset offset;
  };
  std::array<Match, max_matches> matches{};
  uint32_t found = 0;
  uint32_t running = 0;
  bool overflow = false;
  for (svgml* v = view; v != nullptr && !overflow; v = v->down) {
    // The element's own view always takes part; a view below it does so only when it was created
    // with the definitions flag.
    if (v != view && (v->creation_flags & create_definitions) == 0) continue;
    for (ElementOffset at = v->mem->last_style; at != no_element && !overflow;) {
      const uint8_t* style = checked_record(v, at);
      if (style == nullptr || (load_u32(style) & 0x3F) != kind_style) break;
      const ElementOffset next = load_u32(style + style_at_next);
      const uint32_t items = items_length(style);
      if (items < 2 || items % 2 != 0) {
        static_cast<void>(glue_error(kplix_bad_address));
      } else if (style_matches(view, v, style, element)) {
        // An eleventh match ends the search in all views. The ten already kept are named in
        // reports and are still applied.
        if (found == max_matches) {
          overflow = true;
          break;
        }
        const uint32_t specificity = load_u16(style + style_at_specificity);
        // The specificity fills the upper 16 bits and the order of discovery the lower ones, where
        // an earlier find counts more. A second match of specificity 11 gets 11 * 65536 + 65534 =
        // 786430.
        matches[found++] = {specificity * 65536 + (65535 - running++), v, at};
      }
      at = next;
    }
  }
  if (overflow) {
    static_cast<void>(report(view, handle, "Too many matching styles", ""));
    for (uint32_t i = 0; i < found; ++i) {
      const uint8_t* style = checked_record(matches[i].view, matches[i].offset);
      static_cast<void>(report(view, handle, "Info: matched style with selector",
                               get_name_string(matches[i].view, load_u16(style + style_at_selector))));
    }
  }
  // The running number makes the keys differ, so the unstable sort still gives one fixed order.
  std::sort(matches.begin(), matches.begin() + found,
            [](const Match& a, const Match& b) { return a.key > b.key; });
  for (uint32_t i = 0; i < found; ++i) {
    svgml* source = matches[i].view;
    const uint8_t* style = checked_record(source, matches[i].offset);
    if (style == nullptr) continue;
    // Counting down from the last declared entry lets it win over an earlier one for the same
    // attribute.
    for (uint32_t n = declaration_count(style); n >= 1; --n) {
      // Fetched anew for each declaration: setting an attribute can move records, and the source
      // may be the very view being changed.
      style = checked_record(source, matches[i].offset);
      if (style == nullptr) break;
      const uint8_t* entry = style + record_size(style) - 8 * n;
      const uint32_t word = load_u32(entry);
      const uint32_t stored = load_u32(entry + 4);
      const char* strings = reinterpret_cast<const char*>(style + strings_start(style));
      const std::string declared_name =
          (word & declaration_by_name) != 0 ? std::string(strings + (word & 0xFFFF)) : std::string();
      // A declaration by name is resolved against the element being styled, so one style can set
      // it on some elements and pass over others that have no such attribute.
      const PlixAttributeDescriptor d =
          (word & declaration_by_name) != 0
              ? attribute_descriptor_by_name(view, handle, declared_name.c_str())
              : get_attribute_descriptor(get_handle_element(view, handle, nullptr), word);
      if (d == 0 || is_attribute_unset(view, handle, d) != 1) continue;
      int status = kplix_ok;
      const uint32_t type = descriptor_type(d);
      if ((word & declaration_by_name) != 0 || value_type_kept_as_text(word)) {
        // Copied out of the record because setting the attribute may move the bytes it was read
        // from.
        const std::string value(strings + stored);
        status = set_attribute_from_text(view, handle, d, value.c_str(), -1);
      } else if (type == vt_name && source != view) {
        // A name number is valid only in its own view, so the string is looked up in the source
        // and added to the names of the element's view. An empty name becomes 0.
        const std::string name = get_name_string(source, stored & 0xFFFF);
        const uint32_t here = name.empty() ? 0 : add_name_string(view, name.c_str());
        if (!name.empty() && here == 0) break;
        const auto value = static_cast<uint16_t>(here);
        status = set_element_attribute(view, handle, d, &value);
      } else {
        // The buffer is zeroed and as wide as the widest value, so the four stored bytes can be
        // handed on whatever the width of the type.
        alignas(8) uint8_t value[max_value_size] = {};
        std::memcpy(value, &stored, sizeof stored);
        status = set_element_attribute(view, handle, d, value);
      }
      if (status != kplix_ok) {
        const char* name = attribute_descriptor_name(view, handle, d);
        static_cast<void>(report(view, handle, "Failed to set styled attribute",
                                 name != nullptr ? name : declared_name.c_str()));
      }
      // The attribute is marked as specified even when setting it failed and was reported.
      if (uint8_t* target = get_handle_element(view, handle, nullptr)) {
        static_cast<void>(mark_attribute_specified(target, d));
      }
    }
  }
  return kplix_ok;
}

namespace {

// Whether a stored value of the slot's width is its unset pattern (each word for three).
bool value_unset(const uint8_t* value, uint32_t width) {
  switch (width) {
    case 1:
      return value[0] == 0x80;
    case 2:
      return load_u16(value) == 0x8000;
    case 4:
      return load_u32(value) == 0x80000000u;
    default:
      // A wider value is unset only when all its words are; a single word that is set makes it
      // count as a value.
      for (uint32_t i = 0; i < width; i += 4) {
        if (load_u32(value + i) != 0x80000000u) return false;
      }
      return true;
  }
}

// An animation that puts back the value of the view as read: the target's value goes to its
// end-value slot, and to its to when that is unset.
void record_restore_value(svgml* view, uint8_t* animation) {
  using namespace timed;
  if (animation[at_fill] != fill_restore) return;
  const uint32_t code = load_u32(animation) & type_code_mask;
  const ValueSlots slots = value_slots(code);
  // Rotations and pointer moves keep no value of the view as read.
  if (slots.width == 0 || code == tc_rotate || code == tc_move) return;
  // Position and width are checked against the parent's own record length, so the copy stays
  // within the target.
  const uint32_t position = load_u32(animation + at_value_position);
  const ElementOffset parent = load_u32(animation + at_parent);
  const uint8_t* target = parent != no_element ? checked_record(view, parent) : nullptr;
  if (target == nullptr || position == unset_word ||
      position + slots.width > load_u16(target + at_length)) {
    return;
  }
  std::memcpy(animation + slots.end, target + position, slots.width);
  if (value_unset(animation + slots.to, slots.width)) {
    std::memcpy(animation + slots.to, target + position, slots.width);
  }
}

// A text area's fitted lines start again from its cached rows.
void reset_line_table(uint8_t* element) {
  constexpr uint32_t at_cached_rows = 96;
  if ((load_u32(element) & 0x3F) != kind_textarea) return;
  if (uint8_t* lines = get_textarea_lines(element)) {
    // A negative cached row count is taken as 0.
    const auto rows = static_cast<int16_t>(load_u16(element + at_cached_rows));
    line_table_init(lines, rows > 0 ? static_cast<uint32_t>(rows) : 0);
  }
}

}  // namespace

// Walks the store in order, stepping by a record's own length to reach its children. A failure to
// style one element is remembered and the walk goes on; a record that cannot be resolved ends it.
int apply_pending_styles(svgml* view, uint32_t flags) {
  if (view == nullptr) return kplix_invalid;
  int result = kplix_ok;
  for (ElementOffset at = view->first; at < view->end;) {
    uint8_t* element = checked_record(view, at);
    if (element == nullptr) return kplix_invalid;
    const uint32_t word = load_u32(element);
    const uint32_t kind = word & 0x3F;
    // The total length skips the whole subtree, so elements inside symbols, defs and masks are
    // neither styled nor given restore values here.
    if (kind == kind_symbol || kind == kind_defs || kind == kind_mask) {
      at += load_u32(element + at_total);
      continue;
    }
    if ((flags & record_restore_values) != 0) {
      // The target of an animation is its parent, which the walk has already passed, so styles
      // applied to it in this pass are included in the recorded value.
      if ((word & tc_timing) != 0) record_restore_value(view, element);
      reset_line_table(element);
    }
    const uint32_t mode = (word >> 28) & 0x3;
    const ElementOffset next = at + load_u16(element + at_length);
    // Mode 1 is served by the at-use flag and mode 2 by the at-load flag; elements of another mode
    // are only stepped over.
    if ((mode == 1 && (flags & apply_at_use) != 0) || (mode == 2 && (flags & apply_at_load) != 0)) {
      const ElementHandle handle = acquire_element_handle(view, at);
      if (handle == 0) return kplix_invalid;
      if (apply_styles(view, handle) != kplix_ok) result = kplix_invalid;
      // Styling can resize or move the element, so both its offset and its length are read again
      // before the step to the next one.
      const ElementOffset moved = get_handle_offset(view, handle);
      uint8_t* record = checked_record(view, moved);
      // Styled text attributes lay a text area out anew.
      if (record != nullptr && kind == kind_textarea && (record[at_text_flags] & text_has_lines)) {
        line_table_init(record + line_table_position(load_u16(record + at_text_capacity)),
                        load_u16(record + at_cached_rows));
      }
      static_cast<void>(release_element_handle(view, handle));
      if (record == nullptr) return kplix_invalid;
      at = moved + load_u16(record + at_length);
      continue;
    }
    at = next;
  }
  return result;
}

// Here n counts from 0, so the entry lies 8 * (n + 1) bytes before the end. The returned name
// points into the record and lasts only until that record moves or changes.
int read_style_entry(svgml* view, const uint8_t* style, uint32_t n, const char** out_name,
                     uint32_t* out_code, uint32_t* out_value) {
  if (view == nullptr || style == nullptr || n >= declaration_count(style)) return kplix_invalid;
  const uint8_t* entry = style + record_size(style) - 8 * (n + 1);
  const uint32_t word = load_u32(entry);
  const char* strings = reinterpret_cast<const char*>(style + strings_start(style));
  if (out_name != nullptr) {
    *out_name = (word & declaration_by_name) != 0 ? strings + (word & 0xFFFF) : nullptr;
  }
  if (out_code != nullptr) *out_code = word;
  if (out_value != nullptr) *out_value = load_u32(entry + 4);
  return kplix_ok;
}
