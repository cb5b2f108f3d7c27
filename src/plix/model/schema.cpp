/*
 * Holds the binary layout of element records as constant tables and answers questions about it. A
 * descriptor word packs an attribute's number, value type, group, byte position and ordinal; group
 * attributes sit at the same position in each kind that has the group, while own lists differ by
 * kind. A name becomes a code in lookup_attribute_code, find_descriptor turns that into the
 * descriptor for a given element, and position and ordinal then lead to the value and its
 * specified bit. init_element_record fills a fresh record from the same tables, once its header
 * has been stored.
 */
#include "plix/model/schema.h"

#include <array>
#include <cstring>
#include <string_view>

#include "plix/model/byte_order.h"
#include "plix/model/keyword_tables.h"
#include "plix/lib/glue_base.h"
#include "plix/model/numbers.h"

namespace zv::plix {

// Never defined: a call to it in a table's constant evaluation fails the build.
void unknown_attribute_name();

namespace {

// Sorted by byte order; an attribute's number is its row + 1.
constexpr std::array<std::string_view, attribute_count> attribute_row_names = {
    "actuate", "apply-style", "arc-width", "attributeName", "attributeType", "baseline",
    "begin", "brightness", "by", "cached-rows", "class", "code", "cursor", "cx", "cy",
    "data-binding", "data-size", "display", "display-align", "dur", "easing", "end", "fill",
    "fill-opacity", "filter", "final", "focusable", "font-family", "font-size",
    "font-step-size", "font-weight", "from", "gradient-color1", "gradient-color2",
    "gradient-color3", "gradient-color4", "gradient-opacity1", "gradient-opacity2",
    "gradient-opacity3", "gradient-opacity4", "gradient-type", "gradient-x1", "gradient-x2",
    "gradient-y1", "gradient-y2", "height", "href", "id", "key", "layer", "letter-spacing",
    "line-increment", "load", "mask", "min-font-size", "mode", "ns", "opacity", "overflow",
    "pointer-events", "r", "rel", "rendering-hint", "repeatCount", "repeatDur", "rows", "rx",
    "ry", "script-events", "selector", "shortcut", "start-angle", "stroke-linecap",
    "stroke-width", "sweep-angle", "system-events", "target", "text-anchor", "text-buffer",
    "text-decoration", "text-length", "text-overflow", "to", "transform", "type", "value",
    "viewport-fill", "viewport-orientation", "visibility", "width", "writing-mode", "x", "x1",
    "x2", "xmlns", "xmlns:xlink", "y", "y1", "y2"};

// Default value type of each row (to, from and by take theirs from the element).
constexpr std::array<uint8_t, attribute_count> attribute_row_types = {
    vt_event, vt_attribute, vt_length, vt_attribute, vt_enum, vt_short,       // actuate..
    vt_trigger, vt_shortfixed, vt_attribute, vt_short, vt_name, vt_keycode,   // begin..
    vt_enum, vt_length, vt_length, vt_name, vt_short, vt_enum, vt_enum,       // cursor..
    vt_duration, vt_easing, vt_trigger, vt_color, vt_shortfixed, vt_short,    // dur..
    vt_enum, vt_enum, vt_name, vt_short, vt_short, vt_enum, vt_attribute,     // final..
    vt_color, vt_color, vt_color, vt_color,                                   // colours
    vt_shortfixed, vt_shortfixed, vt_shortfixed, vt_shortfixed,               // opacities
    vt_enum, vt_length, vt_length, vt_length, vt_length,                      // gradient
    vt_length, vt_text, vt_name, vt_keycode, vt_short, vt_short, vt_short,    // height..
    vt_enum, vt_name, vt_short, vt_int, vt_name, vt_shortfixed, vt_enum,      // load..
    vt_enum, vt_length, vt_enum, vt_enum, vt_short, vt_duration, vt_short,    // pointer..
    vt_length, vt_length, vt_enum, vt_name, vt_keycode, vt_short, vt_enum,    // rx..
    vt_length, vt_short, vt_enum, vt_enum, vt_enum, vt_text, vt_enum,         // stroke-w..
    vt_short, vt_enum, vt_attribute, vt_transform, vt_type, vt_int, vt_color, // text-len..
    vt_enum, vt_enum, vt_length, vt_enum, vt_length, vt_length, vt_length,    // vp-orient..
    vt_attribute, vt_attribute, vt_length, vt_length, vt_length};             // xmlns..

// Runs while the tables are being built, so the linear search costs nothing later. Numbers start
// at 1, which leaves 0 to mean an unknown name.
constexpr uint32_t attribute_number(std::string_view name) {
  for (uint32_t i = 0; i < attribute_count; ++i) {
    if (attribute_row_names[i] == name) return i + 1;
  }
  return 0;
}

// Bit 31 marks a full descriptor; below it lie the ordinal from bit 25, the position from bit 16,
// the group from bit 13, the type from bit 8 and the number in the low byte. For opacity these are
// 11, 34, 3, its type and 58, which gives 0x9622603A plus the type shifted by 8. The fields are
// not masked, so a position above 511 or an ordinal above 63 would spill over.
constexpr PlixAttributeDescriptor desc(std::string_view name, uint32_t type, uint32_t group,
                                       uint32_t position, uint32_t ordinal) {
  const uint32_t number = attribute_number(name);
  if (number == 0) unknown_attribute_name();
  return 0x80000000u | (ordinal << 25) | (position << 16) | (group << 13) | (type << 8) |
         number;
}

// Describes a stored field without a markup name. Its number lies beyond the name table, so
// lookup_attribute_code can't return it, but find_descriptor still finds it in the own list.
constexpr PlixAttributeDescriptor pseudo(uint32_t number, uint32_t type, uint32_t position,
                                         uint32_t ordinal) {
  return 0x80000000u | (ordinal << 25) | (position << 16) | (7u << 13) | (type << 8) | number;
}

// Group 7 is one past the last row of group_table and stands for the kind's own list;
// element_has_descriptor branches on it.
constexpr PlixAttributeDescriptor own(std::string_view name, uint32_t type, uint32_t position,
                                      uint32_t ordinal) {
  return desc(name, type, 7, position, ordinal);
}

// Groups.
constexpr std::array core_group = {desc("id", vt_name, 0, 14, 0), desc("ns", vt_name, 0, 16, 1),
                                   desc("class", vt_name, 0, 18, 2)};
// Positions are byte offsets into the record, and ordinals are bit numbers in its bitmap of
// specified attributes. begin and end take two words each, at 40 and 52, so the next field starts
// eight bytes later.
constexpr std::array timing_group = {
    desc("attributeName", vt_attribute, 1, 64, 3), desc("begin", vt_trigger, 1, 40, 4),
    desc("dur", vt_duration, 1, 48, 5),           desc("end", vt_trigger, 1, 52, 6),
    desc("final", vt_enum, 1, 72, 7),             desc("repeatDur", vt_duration, 1, 60, 8),
    desc("repeatCount", vt_short, 1, 68, 9)};
// Offsets hashed in addition to the descriptors' positions. init_element_record gives a start
// value to these same seven fields, so the two places have to change together.
constexpr std::array<uint16_t, 7> timing_fingerprint = {64, 20, 70, 73, 74, 24, 32};
// Ordinals 3 to 9 are also those of the timing group, so a kind must not carry both groups: one
// bitmap bit would then stand for two attributes.
constexpr std::array interaction_group = {
    desc("type", vt_type, 2, 20, 3),           desc("shortcut", vt_keycode, 2, 22, 4),
    desc("focusable", vt_enum, 2, 24, 5),      desc("pointer-events", vt_enum, 2, 25, 6),
    desc("system-events", vt_enum, 2, 26, 7),  desc("script-events", vt_enum, 2, 27, 8),
    desc("cursor", vt_enum, 2, 28, 9)};
constexpr std::array presentation_group = {
    desc("display", vt_enum, 3, 29, 10),          desc("opacity", vt_shortfixed, 3, 34, 11),
    desc("fill", vt_color, 3, 40, 12),            desc("fill-opacity", vt_shortfixed, 3, 36, 13),
    desc("layer", vt_short, 3, 30, 14),           desc("visibility", vt_enum, 3, 46, 15),
    desc("brightness", vt_shortfixed, 3, 32, 16), desc("filter", vt_short, 3, 38, 17),
    desc("mask", vt_name, 3, 44, 18)};
constexpr std::array font_group = {
    desc("font-family", vt_name, 4, 48, 19),       desc("font-size", vt_short, 4, 50, 20),
    desc("font-weight", vt_enum, 4, 47, 21),       desc("text-decoration", vt_enum, 4, 58, 22),
    desc("min-font-size", vt_short, 4, 52, 23),    desc("font-step-size", vt_short, 4, 54, 24),
    desc("line-increment", vt_short, 4, 56, 25)};
constexpr std::array text_group = {
    desc("text-length", vt_short, 5, 78, 26),  desc("text-anchor", vt_enum, 5, 59, 27),
    desc("text-overflow", vt_enum, 5, 87, 28), desc("writing-mode", vt_enum, 5, 88, 29),
    desc("letter-spacing", vt_short, 5, 76, 30)};
// In text kinds these offsets hold internal state without a descriptor. init_element_record sets
// them for text and textarea and shields them from its zeroing step.
constexpr std::array<uint16_t, 4> text_fingerprint = {86, 80, 82, 84};
// Ordinals from 19 and positions from 47 are used by the font group too, so a kind can have only
// one of the two. The ordinals run to 31, and gradientArc and gradientRect therefore start their
// own lists at 32.
constexpr std::array gradient_group = {
    desc("gradient-type", vt_enum, 6, 47, 19),
    desc("gradient-x1", vt_length, 6, 48, 20),
    desc("gradient-y1", vt_length, 6, 52, 21),
    desc("gradient-x2", vt_length, 6, 56, 22),
    desc("gradient-y2", vt_length, 6, 60, 23),
    desc("gradient-color1", vt_color, 6, 64, 24),
    desc("gradient-opacity1", vt_shortfixed, 6, 80, 25),
    desc("gradient-color2", vt_color, 6, 68, 26),
    desc("gradient-opacity2", vt_shortfixed, 6, 82, 27),
    desc("gradient-color3", vt_color, 6, 72, 28),
    desc("gradient-opacity3", vt_shortfixed, 6, 84, 29),
    desc("gradient-color4", vt_color, 6, 76, 30),
    desc("gradient-opacity4", vt_shortfixed, 6, 86, 31)};

template <size_t N>
constexpr uint8_t count_of(const std::array<PlixAttributeDescriptor, N>&) {
  return static_cast<uint8_t>(N);
}

// The row index is the group field of a descriptor, so the order here is fixed by the lists above.
// The counts are written by hand and must match the arrays: one too small hides an attribute from
// element_has_descriptor, one too large reads past the end.
constexpr std::array<PlixAttributeGroup, attribute_group_count> group_table = {{
    {core_group.data(), nullptr, 3, 0, tc_core},
    {timing_group.data(), timing_fingerprint.data(), 7, 7, tc_timing},
    {interaction_group.data(), nullptr, 7, 0, tc_interaction},
    {presentation_group.data(), nullptr, 9, 0, tc_presentation},
    {font_group.data(), nullptr, 7, 0, tc_font},
    {text_group.data(), text_fingerprint.data(), 5, 4, tc_text},
    {gradient_group.data(), nullptr, 13, 0, tc_gradient},
}};

// Own attribute lists.
constexpr std::array a_own = {own("actuate", vt_event, 32, 10), own("target", vt_enum, 29, 11),
                              own("href", vt_text, 40, 12)};
// Within an own list the ordinals rise by one from entry to entry, because element_has_descriptor
// finds an entry by subtracting the first ordinal. Here easing has 10 and to has 11, so to must
// stay at index 1. Animations start at 10 since core and timing use 0 to 9.
constexpr std::array animate_own = {own("easing", vt_easing, 76, 10), own("to", vt_int, 88, 11),
                                    own("from", vt_int, 84, 12), own("by", vt_int, 92, 13)};
constexpr std::array animate_color_own = {
    own("easing", vt_easing, 76, 10), own("to", vt_color, 88, 11),
    own("from", vt_color, 84, 12), own("by", vt_color, 92, 13)};
constexpr std::array animate_move_own = {own("easing", vt_easing, 76, 10),
                                         own("from", vt_enum, 84, 11)};
// The three values sit 12 bytes apart, at 84, 96 and 108. The scale and translate lists below keep
// these positions and ordinals but give the values a concrete type; rotate packs its values 4
// bytes apart.
constexpr std::array animate_transform_own = {
    own("easing", vt_easing, 76, 10), own("attributeType", vt_enum, 75, 11),
    own("to", vt_attribute, 96, 12), own("from", vt_attribute, 84, 13),
    own("by", vt_attribute, 108, 14)};
constexpr std::array arc_own = {
    own("x", vt_length, 48, 19),         own("y", vt_length, 52, 20),
    own("width", vt_length, 56, 21),     own("height", vt_length, 60, 22),
    own("arc-width", vt_length, 64, 23), own("start-angle", vt_short, 68, 24),
    own("sweep-angle", vt_short, 70, 25)};
constexpr std::array audio_own = {own("href", vt_text, 80, 10)};
// Shared by canvas, mask, svg, symbol, use and the unnamed last kind, so a moved position changes
// all six. Offsets 84 and 92 are left free on purpose of the cached surface: render_hooks.h names
// them as its id and its validity byte.
constexpr std::array container_own = {
    own("width", vt_length, 68, 26),          own("height", vt_length, 72, 27),
    own("x", vt_length, 60, 28),              own("y", vt_length, 64, 29),
    own("data-size", vt_short, 100, 30),      own("value", vt_int, 80, 31),
    own("mode", vt_int, 76, 32),              own("overflow", vt_enum, 59, 33),
    own("viewport-fill", vt_color, 88, 34),   own("viewport-orientation", vt_enum, 103, 35),
    own("rendering-hint", vt_enum, 102, 36),  own("data-binding", vt_name, 98, 37)};
constexpr std::array circle_own = {own("cx", vt_length, 48, 19), own("cy", vt_length, 52, 20),
                                   own("r", vt_length, 56, 21)};
constexpr std::array g_own = {own("transform", vt_transform, 60, 26), own("mode", vt_int, 100, 27),
                              own("value", vt_int, 104, 28)};
constexpr std::array gradient_arc_own = {
    own("x", vt_length, 88, 32),          own("y", vt_length, 92, 33),
    own("width", vt_length, 96, 34),      own("height", vt_length, 100, 35),
    own("arc-width", vt_length, 104, 36), own("start-angle", vt_short, 108, 37),
    own("sweep-angle", vt_short, 110, 38)};
constexpr std::array gradient_rect_own = {
    own("x", vt_length, 88, 32), own("y", vt_length, 92, 33), own("width", vt_length, 96, 34),
    own("height", vt_length, 100, 35)};
constexpr std::array image_own = {
    own("x", vt_length, 48, 19),      own("y", vt_length, 52, 20),
    own("width", vt_length, 56, 21),  own("height", vt_length, 60, 22),
    own("load", vt_enum, 47, 23),     own("href", vt_text, 72, 24)};
constexpr std::array keymap_own = {own("key", vt_keycode, 30, 10), own("code", vt_keycode, 32, 11)};
constexpr std::array line_own = {
    own("x1", vt_length, 48, 19),           own("y1", vt_length, 52, 20),
    own("x2", vt_length, 56, 21),           own("y2", vt_length, 60, 22),
    own("stroke-width", vt_length, 64, 23), own("stroke-linecap", vt_enum, 47, 24)};
constexpr std::array link_own = {own("rel", vt_enum, 29, 10)};
constexpr std::array rect_own = {
    own("x", vt_length, 48, 19),     own("y", vt_length, 52, 20),
    own("rx", vt_length, 56, 21),    own("ry", vt_length, 60, 22),
    own("width", vt_length, 64, 23), own("height", vt_length, 68, 24)};
constexpr std::array section_own = {own("x", vt_length, 20, 3), own("y", vt_length, 24, 4),
                                    own("width", vt_length, 28, 5),
                                    own("height", vt_length, 32, 6)};
constexpr std::array set_own = {own("href", vt_text, 32, 10), pseudo(252, vt_text, 128, 11),
                                pseudo(253, vt_text, 168, 12)};
constexpr std::array style_own = {own("selector", vt_name, 14, 0)};
constexpr std::array text_own = {
    own("x", vt_length, 60, 31),     own("y", vt_length, 64, 32),
    own("width", vt_length, 68, 33), own("height", vt_length, 72, 34),
    own("text-buffer", vt_text, 98, 35)};
// cached-rows has ordinal 39, the last one that five bitmap bytes can hold, so one more attribute
// here would need a wider bitmap.
constexpr std::array textarea_own = {
    own("x", vt_length, 60, 31),           own("y", vt_length, 64, 32),
    own("width", vt_length, 68, 33),       own("height", vt_length, 72, 34),
    own("text-buffer", vt_text, 103, 35),  own("display-align", vt_enum, 89, 36),
    own("baseline", vt_short, 90, 37),     own("rows", vt_short, 92, 38),
    own("cached-rows", vt_short, 96, 39)};
constexpr std::array var_own = {own("value", vt_int, 20, 3)};
// The values are one byte each at 76, 77 and 78. That takes the place where the other animation
// lists keep easing, so this one has none.
constexpr std::array keyword_animation_own = {
    own("to", vt_enum, 77, 10), own("from", vt_enum, 76, 11), own("by", vt_enum, 78, 12)};
constexpr std::array fixed_animation_own = {
    own("easing", vt_easing, 76, 10), own("to", vt_fixed, 88, 11),
    own("from", vt_fixed, 84, 12), own("by", vt_fixed, 92, 13)};
constexpr std::array shortfixed_animation_own = {
    own("easing", vt_easing, 76, 10), own("to", vt_shortfixed, 86, 11),
    own("from", vt_shortfixed, 84, 12), own("by", vt_shortfixed, 88, 13)};
constexpr std::array length_animation_own = {
    own("easing", vt_easing, 76, 10), own("to", vt_length, 88, 11),
    own("from", vt_length, 84, 12), own("by", vt_length, 92, 13)};
constexpr std::array short_animation_own = {
    own("easing", vt_easing, 76, 10), own("to", vt_short, 86, 11),
    own("from", vt_short, 84, 12), own("by", vt_short, 88, 13)};
// Must match short_animation_own in positions and ordinals, because own_list swaps one for the
// other on records with the same layout.
constexpr std::array keycode_animation_own = {
    own("easing", vt_easing, 76, 10), own("to", vt_keycode, 86, 11),
    own("from", vt_keycode, 84, 12), own("by", vt_keycode, 88, 13)};
constexpr std::array rotate_animation_own = {
    own("easing", vt_easing, 76, 10), own("attributeType", vt_enum, 75, 11),
    own("to", vt_fixed, 88, 12), own("from", vt_fixed, 84, 13), own("by", vt_fixed, 92, 14)};
constexpr std::array scale_animation_own = {
    own("easing", vt_easing, 76, 10), own("attributeType", vt_enum, 75, 11),
    own("to", vt_scale, 96, 12), own("from", vt_scale, 84, 13), own("by", vt_scale, 108, 14)};
constexpr std::array translate_animation_own = {
    own("easing", vt_easing, 76, 10), own("attributeType", vt_enum, 75, 11),
    own("to", vt_translate, 96, 12), own("from", vt_translate, 84, 13),
    own("by", vt_translate, 108, 14)};

// Fingerprint-only offsets.
constexpr std::array<uint16_t, 2> a_fp = {36, 40};
constexpr std::array<uint16_t, 3> animate_fp = {75, 96, 102};
constexpr std::array<uint16_t, 6> animate_move_fp = {85, 75, 88, 92, 96, 102};
constexpr std::array<uint16_t, 5> animate_transform_fp = {84, 96, 108, 120, 134};
constexpr std::array<uint16_t, 2> arc_fp = {47, 76};
constexpr std::array<uint16_t, 3> audio_fp = {75, 80, 78};
constexpr std::array<uint16_t, 3> container_fp = {84, 92, 104};
constexpr std::array<uint16_t, 1> circle_fp = {62};
constexpr std::array<uint16_t, 1> defs_fp = {31};
constexpr std::array<uint16_t, 1> g_fp = {111};
constexpr std::array<uint16_t, 1> gradient_arc_fp = {117};
constexpr std::array<uint16_t, 1> gradient_rect_fp = {109};
constexpr std::array<uint16_t, 2> image_fp = {64, 72};
constexpr std::array<uint16_t, 2> keymap_fp = {29, 36};
constexpr std::array<uint16_t, 1> rect_fp = {75};
constexpr std::array<uint16_t, 1> section_fp = {37};
constexpr std::array<uint16_t, 4> set_fp = {31, 32, 128, 168};
constexpr std::array<uint16_t, 6> style_fp = {16, 18, 22, 20, 24, 28};
constexpr std::array<uint16_t, 3> text_fp = {90, 92, 98};
constexpr std::array<uint16_t, 2> textarea_fp = {94, 103};
constexpr std::array<uint16_t, 2> tref_fp = {31, 36};
constexpr std::array<uint16_t, 1> var_fp = {25};
constexpr std::array<uint16_t, 3> keyword_animation_fp = {75, 79, 82};
constexpr std::array<uint16_t, 3> short_animation_fp = {75, 90, 94};
constexpr std::array<uint16_t, 2> rotate_animation_fp = {96, 102};
constexpr std::array<uint16_t, 2> transform_animation_fp = {120, 134};

// Stores pointers to the lists, so they need static storage, and takes the counts from the array
// types. Bitmap entries left out become 0, which the record functions read as no such byte; offset
// 0 can't be one, since it belongs to the type word.
template <typename D, typename F>
constexpr PlixElementKind kind(const char* name, const D& own_list, const F& fp,
                               uint32_t type_code, uint16_t size,
                               std::array<uint8_t, 5> bitmap) {
  return PlixElementKind{name,
                         own_list.data(),
                         fp.data(),
                         type_code,
                         size,
                         static_cast<uint8_t>(own_list.size()),
                         static_cast<uint8_t>(fp.size()),
                         {bitmap[0], bitmap[1], bitmap[2], bitmap[3], bitmap[4]}};
}

// Stands in for kinds with no attributes of their own. The count of 0 keeps element_has_descriptor
// from reading a first entry.
constexpr std::array<PlixAttributeDescriptor, 0> no_own = {};
constexpr std::array<uint16_t, 0> no_fp = {};

// The row index plus 1 is the kind, the low six bits of the type code, since kind_row indexes with
// it. The exception is textArea, the 26th row: its code carries 27, so it shares kind and layout
// with textarea. The first 30 rows are in byte order for the search in element_kind_by_name, and
// the unnamed kinds follow. The braces list the bitmap bytes, each holding eight ordinals in turn.
constexpr std::array<PlixElementKind, element_kind_count> kind_table = {{
    kind("a", a_own, a_fp, 0x21401, 136, {30, 31}),
    kind("animate", animate_own, animate_fp, 0x00F02, 104, {100, 101}),
    kind("animateColor", animate_color_own, animate_fp, 0x00F03, 104, {100, 101}),
    kind("animateMove", animate_move_own, animate_move_fp, 0x00F04, 104, {100, 101}),
    kind("animateTransform", animate_transform_own, animate_transform_fp, 0x00F05, 136,
         {132, 133}),
    kind("arc", arc_own, arc_fp, 0x23406, 80, {72, 73, 74, 75}),
    kind("audio", audio_own, audio_fp, 0x20507, 176, {76, 77}),
    kind("canvas", container_own, container_fp, 0x27408, 112, {93, 94, 95, 96, 97}),
    kind("circle", circle_own, circle_fp, 0x23409, 64, {47, 60, 61}),
    kind("defs", no_own, defs_fp, 0x0140A, 32, {29, 30}),
    kind("g", g_own, g_fp, 0x2740B, 112, {59, 108, 109, 110}),
    kind("gradientArc", gradient_arc_own, gradient_arc_fp, 0x3340C, 120,
         {112, 113, 114, 115, 116}),
    kind("gradientRect", gradient_rect_own, gradient_rect_fp, 0x3340D, 112,
         {104, 105, 106, 107, 108}),
    kind("image", image_own, image_fp, 0x2340E, 168, {68, 69, 70, 71}),
    kind("keymap", keymap_own, keymap_fp, 0x2140F, 40, {34, 35}),
    kind("line", line_own, no_fp, 0x23410, 72, {68, 69, 70, 71}),
    kind("link", link_own, no_fp, 0x01411, 32, {30, 31}),
    kind("mask", container_own, container_fp, 0x07412, 112, {93, 94, 95, 96, 97}),
    kind("rect", rect_own, rect_fp, 0x23413, 80, {47, 72, 73, 74}),
    kind("section", section_own, section_fp, 0x20414, 40, {36}),
    kind("set", set_own, set_fp, 0x01415, 680, {29, 30}),
    kind("style", style_own, style_fp, 0x00016, 152, {23}),
    kind("svg", container_own, container_fp, 0x27417, 112, {93, 94, 95, 96, 97}),
    kind("symbol", container_own, container_fp, 0x07418, 112, {93, 94, 95, 96, 97}),
    kind("text", text_own, text_fp, 0x2F419, 104, {89, 94, 95, 96, 97}),
    kind("textArea", textarea_own, textarea_fp, 0x2F41B, 112, {98, 99, 100, 101, 102}),
    kind("textarea", textarea_own, textarea_fp, 0x2F41B, 112, {98, 99, 100, 101, 102}),
    kind("tref", no_own, tref_fp, 0x2141C, 40, {89, 94}),
    kind("use", container_own, container_fp, 0x2741D, 112, {93, 94, 95, 96, 97}),
    kind("var", var_own, var_fp, 0x2041E, 32, {24}),
    kind(nullptr, keyword_animation_own, keyword_animation_fp, 0x00D1F, 88, {80, 81}),
    kind(nullptr, fixed_animation_own, animate_fp, 0x00F20, 104, {100, 101}),
    kind(nullptr, shortfixed_animation_own, short_animation_fp, 0x00F21, 96, {92, 93}),
    kind(nullptr, length_animation_own, animate_fp, 0x00F22, 104, {100, 101}),
    kind(nullptr, short_animation_own, short_animation_fp, 0x00F23, 96, {92, 93}),
    kind(nullptr, rotate_animation_own, rotate_animation_fp, 0x00D24, 104, {100, 101}),
    kind(nullptr, scale_animation_own, transform_animation_fp, 0x00D25, 136, {132, 133}),
    kind(nullptr, translate_animation_own, transform_animation_fp, 0x00D26, 136, {132, 133}),
    kind(nullptr, container_own, container_fp, 0x07427, 112, {93, 94, 95, 96, 97}),
}};

// Finds the descriptor of an attribute that belongs to a group, or 0 when only own lists have it.
// The two can't be confused, because a descriptor has bit 31 set.
constexpr uint32_t group_word_of(std::string_view name) {
  const std::array<std::pair<const PlixAttributeDescriptor*, uint32_t>, 7> groups = {{
      {core_group.data(), core_group.size()},
      {timing_group.data(), timing_group.size()},
      {interaction_group.data(), interaction_group.size()},
      {presentation_group.data(), presentation_group.size()},
      {font_group.data(), font_group.size()},
      {text_group.data(), text_group.size()},
      {gradient_group.data(), gradient_group.size()},
  }};
  const uint32_t number = attribute_number(name);
  for (const auto& [list, count] : groups) {
    for (uint32_t i = 0; i < count; ++i) {
      if (descriptor_number(list[i]) == number) return list[i];
    }
  }
  return 0;
}

// A group attribute gets its full descriptor, since its position does not depend on the kind. The
// others get a bare code of type and number without bit 31, which find_descriptor later resolves
// against an element. For value that code is 854: type 3 times 256, plus number 86.
constexpr std::array<PlixAttributeName, attribute_count> make_attribute_table() {
  std::array<PlixAttributeName, attribute_count> table{};
  for (uint32_t i = 0; i < attribute_count; ++i) {
    const uint32_t group_word = group_word_of(attribute_row_names[i]);
    // The views come from string literals, so the pointer leads to terminated text that
    // attribute_name can hand out as a C string.
    table[i] = {attribute_row_names[i].data(),
                group_word != 0 ? group_word : (uint32_t{attribute_row_types[i]} << 8) | (i + 1)};
  }
  return table;
}

constexpr std::array<PlixAttributeName, attribute_count> attribute_table = make_attribute_table();

constexpr uint8_t kept_as_text = 0x4;


// The short animation of a keycode attribute answers with this list instead of its own.
bool is_keycode_animation(const uint8_t* element) {
  const uint32_t type_code = load_u32(element) & 0x3FFFF;
  if ((type_code & 0x3F) != kind_short_animation) return false;
  // Offset 64 is attributeName in the timing group, here read as the descriptor of the animated
  // attribute. The kind has to be tested first, because other records keep other values there,
  // such as the width of a rect.
  return descriptor_type(load_u32(element + 64)) == vt_keycode;
}

// Borrows from the constant tables and owns nothing, so copies stay valid.
struct DescriptorList {
  const PlixAttributeDescriptor* items;
  uint32_t count;
};

// The two candidate lists differ in value types alone, so the answer can follow a change of
// attributeName without the record being laid out again.
DescriptorList own_list(const uint8_t* element, const PlixElementKind& row) {
  if (is_keycode_animation(element)) {
    return {keycode_animation_own.data(), static_cast<uint32_t>(keycode_animation_own.size())};
  }
  return {row.own, row.own_count};
}

// Brings the accepted forms of an attribute to one word. A full descriptor passes unchanged. For a
// number or code the table row decides: a group attribute gets its descriptor whatever type the
// code carries, while for the rest a code keeps its own type and a plain number gets the default
// one. Numbers outside the table, such as 252, come back as given.
PlixAttributeDescriptor table_word(uint32_t attribute) {
  if (attribute & 0x80000000u) return attribute;
  const uint32_t number = attribute & 0xFF;
  if (number >= 1 && number <= attribute_count) {
    const uint32_t word = attribute_table[number - 1].word;
    // A code names the table's attribute with the type it carries.
    if ((word & 0x80000000u) == 0 && (attribute & 0x1F00) != 0) return attribute & 0x1FFF;
    return word;
  }
  return attribute;
}

}  // namespace

const PlixElementKind* element_kinds() { return kind_table.data(); }
const PlixAttributeGroup* attribute_groups() { return group_table.data(); }
const PlixAttributeName* attribute_names() { return attribute_table.data(); }

// Takes a type code or a whole type word, because the higher bits are masked off. Kind 0 and kinds
// beyond the table give null, which callers have to test.
const PlixElementKind* kind_row(uint32_t type_word) {
  const uint32_t kind = type_word & 0x3F;
  if (kind == 0 || kind > element_kind_count) return nullptr;
  return &kind_table[kind - 1];
}

// The name need not be terminated. The result is read from the row's type code and not from its
// index, so textArea and textarea both give 27. The upper bound must follow the number of named
// rows and stop there, as a string_view can't be built from a null name.
uint32_t element_kind_by_name(const char* name, size_t length) {
  if (name == nullptr) return 0;
  const std::string_view wanted(name, length);
  uint32_t low = 0;
  uint32_t high = 30;  // rows 1..30 carry names
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const std::string_view row(kind_table[mid].name);
    if (row == wanted) return kind_table[mid].type_code & 0x3F;
    if (row < wanted) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return 0;
}

// Gives 0 without raising an error for a type outside the table, unlike value_type_size.
// init_element_record uses it to learn how many bytes a group attribute covers.
uint32_t stored_value_size(PlixAttributeDescriptor descriptor) {
  const uint32_t type = descriptor_type(descriptor);
  return type < value_type_count ? value_types()[type].size : 0;
}

}  // namespace zv::plix

using namespace zv::plix;

// Searches the sorted names that also define the numbers, so the row found is the row of
// attribute_table. A name out of byte order could be missed here even though its descriptors still
// worked.
uint32_t lookup_attribute_code(const char* name, size_t length) {
  if (name == nullptr) return 0;
  const std::string_view wanted(name, length);
  uint32_t low = 0;
  uint32_t high = attribute_count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const std::string_view row = attribute_row_names[mid];
    if (row == wanted) return descriptor_code(attribute_table[mid].word);
    if (row < wanted) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return 0;
}

// The index counts from 0 and is one less than the attribute number: index 0 gives actuate, whose
// number is 1.
const char* attribute_name(int32_t index, const char* fallback) {
  if (index < 0 || index >= static_cast<int32_t>(attribute_count)) return fallback;
  return attribute_table[static_cast<size_t>(index)].name;
}

// Accepts a descriptor only when the element's kind has exactly that word. One name can have
// several: x is at 48 with ordinal 19 in an arc but at 60 with ordinal 28 in a canvas, and neither
// passes for the other kind.
bool element_has_descriptor(const uint8_t* element, PlixAttributeDescriptor descriptor) {
  if (element == nullptr) return false;
  if (descriptor == 255) descriptor = 854;  // the code of `value`
  const PlixElementKind* row = kind_row(load_u32(element));
  if (row == nullptr || (descriptor & 0x80000000u) == 0) return false;
  const uint32_t type_code = load_u32(element) & 0x3FFFF;
  const uint32_t group = descriptor_group(descriptor);
  if (group < 7) {
    // A kind whose type code lacks the group's bits uses these positions for something else, so
    // the lookup must stop here.
    if ((type_code & group_table[group].type_code_mask) == 0) return false;
    // The descriptor must be the group's own word, not a forged position.
    const PlixAttributeGroup& g = group_table[group];
    for (uint32_t i = 0; i < g.count; ++i) {
      if (g.descriptors[i] == descriptor) return true;
    }
    return false;
  }
  const DescriptorList list = own_list(element, *row);
  if (list.count == 0) return false;
  const uint32_t first = descriptor_ordinal(list.items[0]);
  const uint32_t ordinal = descriptor_ordinal(descriptor);
  // With consecutive ordinals the difference is the index: cy has ordinal 20 in a circle, whose
  // list starts at 19, so it is entry 1. The first test keeps the unsigned subtraction from
  // wrapping.
  if (ordinal < first || ordinal - first >= list.count) return false;
  return list.items[ordinal - first] == descriptor;
}

// Tries the word as it stands, then searches the own list by number alone. So the width descriptor
// of a rect, asked of an arc, gives the arc's width, and to comes back with the type this kind
// stores, a colour for animateColor. The result is 0 when the element does not have the attribute.
PlixAttributeDescriptor find_descriptor(const uint8_t* element, uint32_t attribute) {
  const PlixAttributeDescriptor word = table_word(attribute);
  // Without an element there is no kind to resolve against. Codes and descriptors return as the
  // table gives them, and a word with neither a type nor bit 31 becomes 0.
  if (element == nullptr) return descriptor_type(word) != 0 || (word & 0x80000000u) ? word : 0;
  if ((word & 0x80000000u) && element_has_descriptor(element, word)) return word;
  const PlixElementKind* row = kind_row(load_u32(element));
  if (row == nullptr) return 0;
  const uint32_t number = descriptor_number(word);
  const DescriptorList list = own_list(element, *row);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (descriptor_number(list.items[i]) == number) return list.items[i];
  }
  return 0;
}

// Counts first, then copies: groups in table order, own attributes last. The count is stored even
// when the array is null or too short, so a caller can ask, allocate and call again; a short array
// is not written at all. An unknown kind returns 2 before the count is touched.
int list_element_descriptors(const uint8_t* element, PlixAttributeDescriptor* array,
                             uint32_t capacity, uint32_t* count) {
  const PlixElementKind* row = element != nullptr ? kind_row(load_u32(element)) : nullptr;
  if (row == nullptr) return 2;
  const uint32_t type_code = load_u32(element) & 0x3FFFF;
  uint32_t needed = 0;
  for (const PlixAttributeGroup& g : group_table) {
    if (type_code & g.type_code_mask) needed += g.count;
  }
  const DescriptorList list = own_list(element, *row);
  needed += list.count;
  if (count != nullptr) *count = needed;
  if (array == nullptr || capacity < needed) return 132;
  uint32_t n = 0;
  for (const PlixAttributeGroup& g : group_table) {
    if ((type_code & g.type_code_mask) == 0) continue;
    for (uint32_t i = 0; i < g.count; ++i) array[n++] = g.descriptors[i];
  }
  for (uint32_t i = 0; i < list.count; ++i) array[n++] = list.items[i];
  return 0;
}

// Failure is 0x80000000, which no position can reach as it has nine bits. The value type is handed
// out still shifted to bits 8 to 12, the form value_type_size takes, and is left alone on failure.
uint32_t get_attribute_offset(const uint8_t* element, uint32_t attribute, uint32_t* value_type) {
  const PlixAttributeDescriptor d = element != nullptr ? find_descriptor(element, attribute) : 0;
  if (d == 0) return 0x80000000u;
  if (value_type != nullptr) *value_type = d & 0x1F00;
  return descriptor_position(d);
}

uint32_t value_type_size(uint32_t descriptor) {
  const uint32_t type = descriptor_type(descriptor);
  // In a bare code bits 13 to 15 must be clear, so the whole byte is compared: 0x2100 gives 33 and
  // is refused. In a full descriptor those bits hold the group and may be set.
  if ((descriptor & 0x80000000u) == 0 && ((descriptor >> 8) & 0xFF) > 20) {
    glue_error(22);
    return 0;
  }
  if (type >= value_type_count) {
    glue_error(22);
    return 0;
  }
  // A vt_attribute value has no fixed size, because its type comes from the element; the 0 here is
  // an answer and raises no error.
  return type == vt_attribute ? 0 : value_types()[type].size;
}

// Reads the whole byte above the number as the type, so it wants a bare code; a full descriptor
// carries group bits in the same byte.
bool value_type_kept_as_text(uint32_t code) {
  const uint32_t type = (code >> 8) & 0xFF;
  if (type >= value_type_count) {
    glue_error(22);
    return false;
  }
  return (value_types()[type].flags & kept_as_text) != 0;
}

uint32_t element_record_size(uint32_t type_code) {
  const PlixElementKind* row = kind_row(type_code);
  // Kinds without a row get 24 bytes, the same stretch that init_element_record treats as header.
  return row != nullptr ? row->record_size : 24;
}

// The ordinal picks a bitmap byte by its quotient with 8 and a bit by the remainder. Ordinal 11 on
// a rect gives index 1, which is record byte 72, and bit 3, so 8 is or-ed in. Only the ordinal is
// used: whether the kind has the attribute is a question for element_has_descriptor.
int mark_attribute_specified(uint8_t* element, PlixAttributeDescriptor descriptor) {
  const PlixElementKind* row = element != nullptr ? kind_row(load_u32(element)) : nullptr;
  if (row == nullptr) return 22;
  const uint32_t ordinal = descriptor_ordinal(descriptor);
  const uint32_t index = ordinal / 8;
  // Kinds with few attributes have fewer than five bitmap bytes, and their unused entries are 0.
  // Without this test such an ordinal would change the type word at offset 0.
  if (index >= 5 || row->bitmap_bytes[index] == 0) return 22;
  const uint32_t position = row->bitmap_bytes[index];
  // A bitmap byte the record does not hold is never written.
  if (position >= load_u16(element + 12)) return 22;
  element[position] = static_cast<uint8_t>(element[position] | (1u << (ordinal % 8)));
  return 0;
}

// The unnamed variants answer with the element name they belong to, and the last kind, 39, gives
// an empty text as unknown kinds do. The result is therefore never null.
const char* element_kind_name(uint32_t type_code) {
  const uint32_t kind = type_code & 0x3F;
  if (kind >= 31 && kind <= 35) return "animate";
  if (kind >= 36 && kind <= 38) return "animateTransform";
  const PlixElementKind* row = kind_row(type_code);
  return row != nullptr && row->name != nullptr ? row->name : "";
}

// Folds the layout into 32 bits, wrapping on overflow. Each step multiplies all that came before,
// so the order counts as well as the values: reordering a list normally changes the result, just
// as moving a field or resizing a record does. Names, value types and ordinals are not included.
uint32_t schema_fingerprint() {
  uint32_t h = 20180905;
  auto add = [&h](uint32_t v) { h = h * 131 + v; };
  // The header offsets of the type word, parent, total and length, as init_element_record reads
  // them.
  for (uint32_t v : {0u, 4u, 8u, 12u}) add(v);
  for (const PlixAttributeGroup& g : group_table) {
    for (uint32_t i = 0; i < g.count; ++i) add(descriptor_position(g.descriptors[i]));
    for (uint32_t i = 0; i < g.fingerprint_count; ++i) add(g.fingerprint_offsets[i]);
  }
  for (const PlixElementKind& k : kind_table) {
    for (uint32_t i = 0; i < k.own_count; ++i) add(descriptor_position(k.own[i]));
    for (uint32_t i = 0; i < k.fingerprint_count; ++i) add(k.fingerprint_offsets[i]);
    // Adds all five entries, with the zeros of absent bytes, so each kind contributes the same
    // number of bitmap steps.
    for (uint8_t b : k.bitmap_bytes) add(b);
    add(k.record_size);
  }
  add(0);
  add(4);
  return h;
}

namespace {

void put16(uint8_t* e, uint32_t at, uint16_t v) { store_u16(e + at, v); }
void put32(uint8_t* e, uint32_t at, uint32_t v) { store_u32(e + at, v); }

// Kinds whose bytes outside their attributes are internal fields that start at zero.
bool zeroes_internal_fields(uint32_t kind) {
  // By row these are a, audio, canvas, image, mask, set, svg, symbol, textarea, use and the
  // unnamed container kind. The numbers follow kind_table and have to move with it.
  switch (kind) {
    case 1: case 7: case 8: case 14: case 18: case 21: case 23: case 24: case 27: case 29:
    case 39:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Brings a record to the state where nothing is specified. The caller must already have stored the
// type word, parent, total and length in the first 14 bytes, because kind and size are taken from
// there. The work goes in layers, from group defaults to own attributes to internal fields, and a
// later layer overrides an earlier one where they overlap.
int init_element_record(uint8_t* element) {
  if (element == nullptr) return 22;
  const uint32_t type_word = load_u32(element);
  const PlixElementKind* row = kind_row(type_word);
  if (row == nullptr) {
    glue_error(14);
    return 14;
  }
  const uint32_t type_code = type_word & 0x3FFFF;
  const uint32_t kind = type_code & 0x3F;
  const uint32_t parent = load_u32(element + 4);
  const uint32_t total = load_u32(element + 8);
  const uint16_t length = load_u16(element + 12);
  // Tested before the first write, so a record that is too short is refused unchanged. A longer
  // one is accepted and filled to its stored length.
  if (length < row->record_size) return 22;
  // The fill serves as a mark itself: a word of 0x80808080 has 0x8 in its top four bits, which is
  // what transform_word_unset looks for. One-byte attributes such as display get no other value
  // below.
  std::memset(element, 0x80, length);
  // The fill has wiped the header too, so the four saved fields are put back.
  put32(element, 0, type_word);
  put32(element, 4, parent);
  put32(element, 8, total);
  put16(element, 12, length);
  // Clears the bitmap so that no attribute counts as specified. Entries of 0 mean an absent byte
  // and must be skipped, or the first byte of the type word would be lost.
  for (uint8_t b : row->bitmap_bytes) {
    if (b != 0 && b < length) element[b] = 0;
  }
  if (type_code & tc_core) {
    put16(element, 14, 0);
    put16(element, 16, 0);
    put16(element, 18, 0);
  }
  if (type_code & tc_interaction) {
    put16(element, 20, 0);
    put16(element, 22, 0x8000);
  }
  // Numbers start at 0x8000 or 0x80000000, and for filter format_value prints that as undefined.
  // The mask at 44 is a name and starts at 0, like id, ns, class and font-family.
  if (type_code & tc_presentation) {
    for (uint32_t at : {30u, 32u, 34u, 36u, 38u}) put16(element, at, 0x8000);
    put32(element, 40, 0x80000000u);
    put16(element, 44, 0);
  }
  if (type_code & tc_font) {
    put16(element, 48, 0);
    for (uint32_t at : {50u, 52u, 54u, 56u}) put16(element, at, 0x8000);
  }
  if (type_code & tc_text) {
    for (uint32_t at : {76u, 78u, 80u}) put16(element, at, 0x8000);
    // The bytes at 82, 84 and 86 belong to no attribute of these kinds. Note that 82 starts at 1,
    // which the zeroing step further down must not undo.
    if (kind == kind_text || kind == kind_textarea) {
      put16(element, 82, 1);
      put16(element, 84, 0);
      element[86] = 0;
    }
  }
  if (type_code & tc_gradient) {
    for (uint32_t at : {48u, 52u, 56u, 60u, 64u, 68u, 72u, 76u}) put32(element, at, 0x80000000u);
    for (uint32_t at : {80u, 82u, 84u, 86u}) put16(element, at, 0x8000);
  }
  // begin at 40 and end at 52 are pairs of words, 0 followed by 0x80000000, and the internal pairs
  // at 24 and 32 start the same way. final at 72 is not set here and keeps the fill.
  if (type_code & tc_timing) {
    put32(element, 64, 0);
    put32(element, 20, 0x80000000u);
    put32(element, 40, 0);
    put32(element, 44, 0x80000000u);
    put32(element, 52, 0);
    put32(element, 56, 0x80000000u);
    put32(element, 48, 0x80000000u);
    put32(element, 60, 0x80000000u);
    put16(element, 68, 0x8000);
    put32(element, 24, 0);
    put32(element, 32, 0);
    put32(element, 28, 0x80000000u);
    put32(element, 36, 0x80000000u);
    put16(element, 70, 0);
    element[73] = 1;
    element[74] = 0;
  }
  // Comes before the own attributes, so that their unset words win where both write the same
  // bytes, as can happen with easing at 76.
  if (type_code & tc_interpolating) {
    for (uint32_t at : {76u, 78u, 80u, 82u}) put16(element, at, 0x8000);
  }

  // Bytes covered by a group or own attribute, the header and the bitmap: whatever else the
  // zeroing kinds hold is internal state.
  uint8_t covered[1024] = {};
  // Stops at the end of the array, so a long range can't write past it. Its 1024 bytes exceed the
  // largest record in kind_table, the 680 of set.
  auto cover = [&](uint32_t at, uint32_t n) {
    for (uint32_t i = at; i < at + n && i < sizeof covered; ++i) covered[i] = 1;
  };
  cover(0, 24);
  for (uint8_t b : row->bitmap_bytes) cover(b, b != 0 ? 1 : 0);
  for (const PlixAttributeGroup& g : group_table) {
    if ((type_code & g.type_code_mask) == 0) continue;
    for (uint32_t i = 0; i < g.count; ++i) {
      // Marks the full stored size, because a byte left out would be cleared below and spoil the
      // unset mark just written.
      cover(descriptor_position(g.descriptors[i]), stored_value_size(g.descriptors[i]));
    }
  }
  // Protects bytes 80 to 86. Without it textarea, which is one of the zeroing kinds, would lose
  // the 1 stored at 82.
  if (type_code & tc_text) cover(80, 7);

  const DescriptorList list = own_list(element, *row);
  for (uint32_t i = 0; i < list.count; ++i) {
    const PlixAttributeDescriptor d = list.items[i];
    const uint32_t at = descriptor_position(d);
    const PlixValueType& vt = value_types()[descriptor_type(d)];
    // Only the two bytes written here are covered, so in zeroing kinds the rest of a text field is
    // cleared together with the internal bytes.
    if (descriptor_type(d) == vt_text) {
      element[at] = 0;  // an empty string that was never set
      element[at + 1] = 1;
      cover(at, 2);
      continue;
    }
    // Covered before the unset test, so that an attribute whose type has no unset word keeps its
    // fill and is not zeroed. The same fill stays for sizes other than 2 and 4.
    cover(at, vt.size);
    if (!vt.has_unset) continue;
    if (vt.size == 2) put16(element, at, static_cast<uint16_t>(vt.unset));
    if (vt.size == 4) put32(element, at, vt.unset);
  }
  // Has to follow the last cover call, since whatever is not marked by then is cleared. It starts
  // at 24 because the header counts as covered.
  if (zeroes_internal_fields(kind)) {
    for (uint32_t i = 24; i < length && i < sizeof covered; ++i) {
      if (!covered[i]) element[i] = 0;
    }
  }
  // Clears bytes 14 to 23, the last of which is the bitmap byte. It runs after the loop over own
  // attributes, so the selector ends as 0 whatever unset word its type has.
  if (kind == kind_style) {
    std::memset(element + 14, 0, 10);  // selector, items, strings, specificity, count, bitmap
    put32(element, 24, 0x80000000u);
  }
  if (kind == 28) put32(element, 36, 0x80000000u);  // tref: no referenced element
  return 0;
}
