#pragma once
// String-valued attributes: names interned in the view's name buffers, widget handler
// references (type), and the text content of text and textArea elements, which lives in a
// buffer inside the element record, is localised, and always ends on a whole UTF-8
// character.
//
// Text records: capacity (16 bits at byte 82), length (16 bits at 84), flags (byte 86: bit 0
// text started while parsing, bit 1 a textArea's line table follows the buffer), the buffer
// at the text-buffer position. A buffer never given a text holds 0, 1.

#include <cstddef>
#include <cstdint>

#include "plix/model/line_table.h"
#include "plix/model/view.h"

namespace zv::plix {

inline constexpr uint32_t max_text_capacity = 32767;
inline constexpr int text_too_long_code = 129;

// The byte position of a text or textArea element's buffer, 0 for other kinds.
uint32_t text_buffer_position(const uint8_t* element);
// Drops the cached text layouts (fit caches and line tables) of an element, its descendants
// and its ancestors, after a change that can move their text.
void invalidate_text_layout(svgml* view, ElementOffset offset);
// A textArea's line table (the renderer fills it), or null for an element without one.
uint8_t* get_textarea_lines(uint8_t* element);

}  // namespace zv::plix

// Names: 0 (empty gives name 0), 129 when the text ends before length, 22 on failure.
int parse_name_value(svgml* view, const char* text, int32_t length, uint16_t* out);
int format_name_value(svgml* view, uint32_t value, char* output, size_t size);

// Types: while the view is read the name is interned; otherwise the context's handler hook
// gives the id, else the view's existing name (-1 when absent).
int parse_type_value(svgml* view, const char* text, int32_t length, uint16_t* out);
const char* handler_id_name(svgml* view, uint32_t id);
int format_type_value(svgml* view, uint32_t value, char* output, size_t size);
int32_t get_handler_id(svgml* view, const char* name);

// 0 for an empty or usable family; 22 after "Too long string" or "Invalid font".
int check_font_family(svgml* view, const char* name, uint32_t element_id_name);

// Copies text with its character references decoded: the stored length, or -1.
int32_t decode_text_value(svgml* view, char* buffer, int32_t capacity, const char* text,
                          int32_t length);
// Ends the text on a character boundary below capacity and zeroes the rest of the buffer:
// 0, 132 (cut, reported) or 22 (bad encoding, reported). The new length goes to *length.
int fit_utf8_text(svgml* view, char* text, int32_t* length, int32_t capacity,
                  uint32_t element_id_name);

// Elements by handle; each gives 0, or 22 for a handle that is not a text or textArea.
int localize_text(svgml* view, ElementHandle element);
int set_text_capacity(svgml* view, ElementHandle element, int32_t capacity);
// A null text empties the buffer with the never-set mark.
int set_element_text(svgml* view, ElementHandle element, const char* text, int32_t length,
                     uint32_t element_id_name);
