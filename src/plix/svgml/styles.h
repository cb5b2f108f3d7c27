#pragma once
// Styles in a reduced CSS: style elements (markup or linked style-sheet rules) with a
// compiled selector and declarations. When an element's start tag is complete (or later, by
// its apply-style mode) the matching styles of its view and of the definitions views below
// it fill the attributes that the markup left unset: the most specific, then the newest
// style wins, and within one style the last declaration.
//
// Style record (kind 22): selector name 14, items length 16, string area length 18,
// specificity 20, declaration count 22, next style 24, items from 28, then the string area;
// declarations of 8 bytes at the end of the record, the first declared last.

#include <cstdint>
#include <string_view>

#include "plix/model/view.h"

namespace zv::plix {

inline constexpr uint32_t style_at_selector = 14, style_at_items_length = 16,
                          style_at_strings_length = 18, style_at_specificity = 20,
                          style_at_count = 22, style_at_next = 24, style_at_items = 28;
inline constexpr uint32_t declaration_by_name = 0x80000000;
// The attribute code while a declaration waits for its value.
inline constexpr uint32_t declaration_pending = 254;

// Pending-style flags.
inline constexpr uint32_t apply_at_use = 0x1, apply_at_load = 0x2, record_restore_values = 0x4;

// Resizes a style's record to hold its items and strings, extra bytes and its declarations
// (moved to the new end), rounded up to 8; growing takes 128 bytes more: 0 or a code (22 for
// an element that is not a style).
int resize_element_tail(svgml* view, ElementHandle handle, uint32_t extra);
// Appends a declaration named name to a style: 0, or 22 after "Cannot style attribute".
int add_style_declaration(svgml* view, ElementHandle style, std::string_view name);
// The value of the pending declaration: 0 or a code.
int set_style_declaration_value(svgml* view, ElementHandle style, std::string_view value);

}  // namespace zv::plix

int compile_selector(svgml* view, ElementHandle style, const char* text, int32_t length);
// At '{' of a style-sheet rule: a new style under the open element, made current by the
// caller: the style's handle, or 0 (12 reported when out of memory).
ElementHandle begin_style_rule(svgml* view, ElementHandle open_element, const char* selector,
                               int32_t length);
int apply_styles(svgml* view, ElementHandle element);
int apply_pending_styles(svgml* view, uint32_t flags);
// Declaration n (0 the first declared) of a style: its name (for declarations by name) or
// null, its attribute code, and its value word.
int read_style_entry(svgml* view, const uint8_t* style, uint32_t n, const char** out_name,
                     uint32_t* out_code, uint32_t* out_value);
