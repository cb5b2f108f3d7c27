/*
 * Answers questions about one element's font and text attributes by reading its record and, where
 * a value is unset or inherited, the records of its ancestors. Two walks, one for 16-bit values
 * and one for bytes, serve the font attributes; they may hand back an unset or inherit mark when
 * the top is reached, and each getter decides whether to turn that into a default. Letter spacing
 * has a walk of its own, because it belongs to text kinds and an unset value there does not
 * inherit. Nothing is cached or written to the view.
 */
#include "plix/dispatch/text_attributes.h"

#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/lib/glue_base.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"

using namespace zv::plix;

namespace {

constexpr int invalid = 22;
constexpr uint16_t short_unset = 0x8000, short_inherit = 0xC000;
constexpr uint8_t byte_unset = 0x80, byte_inherit = 0xC0;

bool has_font_group(const uint8_t* record) { return (load_u32(record + at_type) & tc_font) != 0; }

bool is_text_kind(const uint8_t* record) {
  const uint32_t kind = load_u32(record + at_type) & 0x3F;
  return kind == kind_text || kind == kind_textarea;
}

// Parents lie before their children; anything else ends a walk.
ElementOffset parent_of(const uint8_t* record, ElementOffset offset) {
  const ElementOffset up = load_u32(record + at_parent);
  // The offset has to shrink at each step, which guarantees that a walk ends even if a record
  // names itself or a later element as its parent.
  return up < offset ? up : no_element;
}

// Walks up from an element that carries the font group while the 16-bit value at `at` is
// unset or inherit: the first stated value, or the last one read (the root's). False when an
// element cannot be found or lacks the font group (reported).
bool inherited_short(svgml* view, ElementOffset offset, uint32_t at, uint16_t* out,
                     bool zero_unset = false) {
  const uint8_t* record = record_of(view, offset);
  // Only the starting element must carry the font group; failure leaves *out untouched, so callers
  // must test the result before using it.
  if (record == nullptr || !has_font_group(record)) return glue_error(invalid) == 0;
  uint16_t value = load_u16(record + at);
  while (value == short_unset || value == short_inherit || (zero_unset && value == 0)) {
    offset = parent_of(record, offset);
    if (offset == no_element) break;
    record = record_of(view, offset);
    if (record == nullptr) return glue_error(invalid) == 0;
    // An ancestor without the font group leaves the previous mark in value, so the loop condition
    // still holds and the walk passes over it.
    if (has_font_group(record)) value = load_u16(record + at);
  }
  *out = value;
  return true;
}

bool inherited_byte(svgml* view, ElementOffset offset, uint32_t at, uint8_t* out) {
  const uint8_t* record = record_of(view, offset);
  if (record == nullptr || !has_font_group(record)) return glue_error(invalid) == 0;
  uint8_t value = record[at];
  // Same walk as inherited_short, with the byte marks and without the option to treat zero as
  // unset.
  while (value == byte_unset || value == byte_inherit) {
    offset = parent_of(record, offset);
    if (offset == no_element) break;
    record = record_of(view, offset);
    if (record == nullptr) return glue_error(invalid) == 0;
    if (has_font_group(record)) value = record[at];
  }
  *out = value;
  return true;
}

}  // namespace

ElementOffset get_element_parent(svgml* view, ElementOffset offset) {
  const uint8_t* record = record_of(view, offset);
  if (record == nullptr) {
    static_cast<void>(glue_error(invalid));
    return no_element;
  }
  return parent_of(record, offset);
}

const char* get_font_family(svgml* view, ElementOffset offset) {
  // A name left unset is the empty name (offset 0).
  uint16_t name = 0;
  if (!inherited_short(view, offset, at_font_family, &name, true)) return nullptr;
  // A mark left over from the top of the tree is not a name offset, so it has to be caught before
  // the name lookup.
  if (name == 0 || name == short_unset || name == short_inherit) return "";
  return get_name_string(view, name);
}

int32_t get_font_size(svgml* view, ElementOffset offset) {
  uint16_t size = 0;
  if (!inherited_short(view, offset, at_font_size, &size)) return invalid;
  return size == short_unset ? default_font_size : static_cast<int32_t>(size);
}

int32_t get_min_font_size(svgml* view, ElementOffset offset) {
  uint16_t value = 0;
  return inherited_short(view, offset, at_min_font_size, &value) ? value : invalid;
}

int32_t get_font_step_size(svgml* view, ElementOffset offset) {
  uint16_t value = 0;
  return inherited_short(view, offset, at_font_step_size, &value) ? value : invalid;
}

int32_t get_line_increment(svgml* view, ElementOffset offset) {
  uint16_t value = 0;
  return inherited_short(view, offset, at_line_increment, &value) ? value : invalid;
}

int32_t get_font_weight(svgml* view, ElementOffset offset) {
  uint8_t weight = 0;
  if (!inherited_byte(view, offset, at_font_weight, &weight)) return invalid;
  // Both marks become regular here, unlike the font size, where only unset gets the default.
  return weight == byte_unset || weight == byte_inherit ? kw_weight_regular : weight;
}

int32_t get_font_flags(svgml* view, ElementOffset offset) {
  uint8_t weight = 0;
  uint8_t decoration = 0;
  if (!inherited_byte(view, offset, at_font_weight, &weight) ||
      !inherited_byte(view, offset, at_text_decoration, &decoration)) {
    return invalid;
  }
  int32_t flags = 0;
  // Bold and light exclude each other because they are values of one byte, while underline adds to
  // either: bold with underline gives 0x01 | 0x08 = 0x09.
  if (weight == kw_weight_bold) flags |= 0x01;
  if (weight == kw_weight_light) flags |= 0x02;
  if (decoration == kw_underline) flags |= 0x08;
  const uint8_t* record = record_of(view, offset);
  // The kind is tested first because this position holds a writing mode only in text records; the
  // value is the element's own and is not inherited.
  if (is_text_kind(record) && record[at_writing_mode] == kw_writing_rl) flags |= 0x10;
  return flags;
}

int32_t get_letter_spacing(svgml* view, ElementOffset offset) {
  const uint8_t* record = record_of(view, offset);
  if (record == nullptr || !is_text_kind(record)) return glue_error(invalid);
  const uint16_t own = load_u16(record + at_letter_spacing);
  if (own == short_unset) return 0;
  // Spacing is signed, so 0xFFFE means -2. The marks must be compared as unsigned values before
  // this cast, which would turn 0xC000 into -16384.
  if (own != short_inherit) return static_cast<int16_t>(own);
  for (offset = parent_of(record, offset); offset != no_element; offset = parent_of(record, offset)) {
    record = record_of(view, offset);
    if (record == nullptr) return glue_error(invalid);
    if (!is_text_kind(record)) continue;
    const uint16_t value = load_u16(record + at_letter_spacing);
    if (value == short_inherit) continue;
    // An unset text ancestor ends the search with 0 rather than passing it on: inherit on the
    // element, unset on its parent and 4 above that gives 0.
    return value == short_unset ? 0 : static_cast<int16_t>(value);
  }
  return 0;
}
