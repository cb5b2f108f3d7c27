/*
 * Turns names, handler references and element text into the 16-bit ids and in-record buffers a
 * view keeps, and names and ids back into text. set_element_text is the main path for text: it has
 * set_text_capacity enlarge the record where growth is allowed, copies, runs localize_text when
 * asked, and drops the cached layout last. Its copy, the localised result and decode_text_value's
 * output go through fit_utf8_text, which settles the final length and zeroes the tail. Resizing
 * works on handles, so element pointers are fetched again afterwards. Type parsing depends on the
 * view's state: names are interned during a parse and resolved to handlers outside it.
 */
#include "plix/svgml/text_values.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/util/text_util.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/svgml/markup_entities.h"
#include "plix/svgml/markup_reports.h"
#include "plix/svgml/render_seams.h"

using namespace zv::plix;

namespace {

// Status for output or text that did not fit and was shortened.
constexpr int text_cut = 132;
// A text element's fit cache (16 bits each); a text area keeps its size slot only.
constexpr uint32_t at_fit_size = 80, at_fit_width = 90, at_fit_advance = 92;

// A negative length means the text is zero-terminated.
int32_t text_length(const char* text, int32_t length) {
  return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

// Text reports carry the parser's line even outside parsing; they count as the view's
// first error only while it is being read.
void text_report(svgml* view, uint32_t id_name, int code, const char* message, const char* text,
                 int32_t length) {
  // During a parse the markup reporter takes the raw text and length; the path below gathers file
  // path, line and id itself.
  if (view != nullptr && (view->state & view_parsing) != 0) {
    static_cast<void>(report_markup_error(view, id_name, code, message, text, length));
    return;
  }
  // The text need not be terminated at length, so a terminated copy is passed on; a negative
  // length quotes nothing.
  const std::string quoted(text, static_cast<size_t>(length < 0 ? 0 : length));
  const char* path = view != nullptr && view->mem != nullptr ? view->mem->path : nullptr;
  const char* id = view != nullptr && id_name != 0 ? get_name_string(view, id_name) : nullptr;
  static_cast<void>(glue_report_error(path, parser_line(view), code, message, quoted.c_str(), id));
}

// The low 6 bits of a record's first word hold its kind; the other bits are masked off before
// comparing.
bool is_text_kind(const uint8_t* element) {
  const uint32_t kind = load_u32(element) & 0x3F;
  return kind == kind_text || kind == kind_textarea;
}

bool is_textarea(const uint8_t* element) { return (load_u32(element) & 0x3F) == kind_textarea; }

// Rounds up to a multiple of to by integer division: 13 to a multiple of 8 is (13 + 7) / 8 * 8 =
// 16. A value that is already a multiple stays as it is.
uint32_t round_up(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// The record size a text element needs for a buffer of capacity bytes.
uint32_t text_record_size(const uint8_t* element, uint32_t capacity) {
  const uint32_t buffer = text_buffer_position(element);
  // Two bytes are the least a buffer gets, because the never-set mark 0, 1 needs both even at
  // capacity 1. With a buffer at 96, capacity 5 ends at 101 and gives a record of 104.
  const uint32_t bytes = capacity < 2 ? 2 : capacity;
  if (!is_textarea(element)) return round_up(buffer + bytes, 8);
  uint32_t end = line_table_position(capacity);
  // The line table follows the buffer, so its rows add to the record only when the flag says the
  // table exists.
  if (load_u8(element + at_text_flags) & text_has_lines) {
    end += line_table_size(load_u16(element + at_cached_rows));
  }
  return round_up(end, 8);
}

// Null when the handle gives no element or one of another kind. The pointer goes into the record
// itself, so callers fetch it again after a resize instead of keeping it.
uint8_t* text_element(svgml* view, ElementHandle handle) {
  uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr || !is_text_kind(element)) return nullptr;
  return element;
}

// Drops a text element's cached layout: the renderer's fit cache (size, width and advance
// width; measuring reads the widths alone) and a text area's line table.
void reset_record_layout(uint8_t* element) {
  if (!is_text_kind(element)) return;
  store_u16(element + at_fit_size, 0x8000);
  if (!is_textarea(element)) {
    store_u16(element + at_fit_width, 0x8000);
    store_u16(element + at_fit_advance, 0x8000);
  } else if (load_u8(element + at_text_flags) & text_has_lines) {
    // The table's place is derived from the stored capacity, so this must run while capacity and
    // table position still agree.
    const uint32_t capacity = load_u16(element + at_text_capacity);
    line_table_init(element + line_table_position(capacity), load_u16(element + at_cached_rows));
  }
}

void reset_text_layout(svgml* view, ElementHandle handle) {
  uint8_t* element = text_element(view, handle);
  if (element != nullptr) reset_record_layout(element);
}

// Tells whether a text may be localised and its record may grow: during a parse, or while state
// bit 0x8 is set. The view must not be null.
bool localisation_mode(svgml* view) { return (view->state & (view_parsing | 0x8)) != 0; }

}  // namespace

namespace zv::plix {

uint32_t text_buffer_position(const uint8_t* element) {
  if (element == nullptr || !is_text_kind(element)) return 0;
  // The attribute code is looked up on the first call for a text kind and then kept, so the schema
  // search is not repeated for later elements.
  static const uint32_t code = lookup_attribute_code("text-buffer", 11);
  return descriptor_position(find_descriptor(element, code));
}

void invalidate_text_layout(svgml* view, ElementOffset offset) {
  uint8_t* element = view != nullptr ? checked_record(view, offset) : nullptr;
  if (element == nullptr) return;
  // The element and its descendants: the records up to its subtree's end.
  const ElementOffset end = offset + load_u32(element + at_total);
  // Descendants lie directly behind their element, so stepping by each record's own length visits
  // the whole subtree. at_total bounds the walk and at_length is one step; mixing them up would
  // skip children. Records of other kinds are passed over by reset_record_layout.
  for (ElementOffset at = offset; at < end;) {
    uint8_t* record = checked_record(view, at);
    if (record == nullptr) break;
    reset_record_layout(record);
    at += load_u16(record + at_length);
  }
  // Its ancestors.
  for (ElementOffset at = load_u32(element + at_parent); at != no_element && at >= 4;) {
    // A parent offset that gives no record ends the climb; the ancestors already visited stay
    // reset.
    uint8_t* record = checked_record(view, at);
    if (record == nullptr) break;
    reset_record_layout(record);
    at = load_u32(record + at_parent);
  }
}

// Null also when the flag is set but the cached row count gives a table of size 0, so a non-null
// result has room for rows.
uint8_t* get_textarea_lines(uint8_t* element) {
  if (element == nullptr || !is_textarea(element) ||
      (load_u8(element + at_text_flags) & text_has_lines) == 0 ||
      line_table_size(load_u16(element + at_cached_rows)) == 0) {
    return nullptr;
  }
  return element + line_table_position(load_u16(element + at_text_capacity));
}

}  // namespace zv::plix

int parse_name_value(svgml* view, const char* text, int32_t length, uint16_t* out) {
  if (view == nullptr || text == nullptr || out == nullptr) return kplix_invalid;
  // strnlen stops at an embedded zero, which the next test turns into an error: length 5 with a
  // zero at index 3 counts 3 and gives 129.
  const std::string_view name(text, length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length)));
  if (length >= 0 && name.size() != static_cast<size_t>(length)) return text_too_long_code;
  if (name.empty()) {
    *out = 0;
    return kplix_ok;
  }
  // Failures from here on leave *out untouched; only success, including the empty name, writes it.
  if (name.size() > max_name_length) return kplix_invalid;
  const std::string terminated(name);
  const uint32_t offset = add_name_string(view, terminated.c_str());
  if (offset == 0) return kplix_invalid;
  *out = static_cast<uint16_t>(offset);
  return kplix_ok;
}

int format_name_value(svgml* view, uint32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  const char* name = get_name_string(view, value & 0xFFFF);
  // Name 0 is the empty name and may format as empty text. A different value that yields an empty
  // string does not refer to a name and is refused.
  if ((value & 0xFFFF) != 0 && name[0] == '\0') return kplix_invalid;
  const int written = std::snprintf(output, size, "%s", name);
  // snprintf returns the length it wanted to write, so a result equal to size already means a cut:
  // "abcd" into 4 bytes returns 4, leaves "abc" and gives 132.
  return written >= 0 && static_cast<size_t>(written) < size ? kplix_ok : text_cut;
}

int parse_type_value(svgml* view, const char* text, int32_t length, uint16_t* out) {
  if (view == nullptr || text == nullptr || out == nullptr) return kplix_invalid;
  const size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
  if (length >= 0 && n != static_cast<size_t>(length)) return text_too_long_code;
  const std::string name(text, n);
  // During a parse only the name is stored, without asking the handler hook; handler_id_name later
  // reads such an id as a name.
  if ((view->state & view_parsing) != 0) return parse_name_value(view, name.c_str(), -1, out);
  PlixContext* context = view->context;
  int id = 0;
  if (context != nullptr && context->handler_lookup != nullptr) {
    id = context->handler_lookup(view, name.c_str(), nullptr);
  }
  // An id of 0 from the hook, or no hook at all, falls back to names the view already has. Nothing
  // is interned here, so a lookup outside a parse does not grow the name buffers.
  if (id == 0) {
    const uint32_t offset = find_name_string(view, name.c_str());
    // A search result of 2 is ambiguous, so the name stored at 2 is compared with the one asked
    // for. If they differ the name is absent and the id becomes -1, stored as 0xFFFF in 16 bits.
    id = offset == 2 && std::strcmp(get_name_string(view, 2), name.c_str()) != 0
             ? -1
             : static_cast<int>(offset);
  }
  *out = static_cast<uint16_t>(id);
  return kplix_ok;
}

const char* handler_id_name(svgml* view, uint32_t id) {
  if (view == nullptr) return nullptr;
  // Splits the 16-bit range: 0xFFFF is the absent mark and reads as empty, 0xFF01 to 0xFFFE belong
  // to the context's handlers, and lower values are names in the view. Null is returned when a
  // handler id meets a context without a name hook.
  if (id == 0xFFFF) return "";
  if (id >= 0xFF01) {
    PlixContext* context = view->context;
    if (context == nullptr || context->handler_name == nullptr) return nullptr;
    return context->handler_name(view, id, nullptr);
  }
  return get_name_string(view, id);
}

int format_type_value(svgml* view, uint32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  const char* name = handler_id_name(view, value & 0xFFFF);
  if (name == nullptr) return kplix_invalid;
  const int written = std::snprintf(output, size, "%s", name);
  return written >= 0 && static_cast<size_t>(written) < size ? kplix_ok : text_cut;
}

int32_t get_handler_id(svgml* view, const char* name) {
  uint16_t id = 0;
  // -1 is kept for failure and for the absent mark 0xFFFF. The other ids are shifted down by
  // 65536, so 0xFF01 becomes -255 and 0xFFFE becomes -2, and no valid id collides with -1.
  if (parse_type_value(view, name, -1, &id) != kplix_ok || id == 0xFFFF) return -1;
  return static_cast<int32_t>(id) - 65536;
}

int check_font_family(svgml* view, const char* name, uint32_t element_id_name) {
  if (name == nullptr || name[0] == '\0') return kplix_ok;
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  // 31 characters and the terminator fill the 32 bytes that the font check below is given.
  if (length > 31) {
    text_report(view, element_id_name, kplix_invalid, "Too long string", name, length);
    return kplix_invalid;
  }
  if (!font_family_selectable(view, name, 32)) {
    text_report(view, element_id_name, kplix_invalid, "Invalid font", name, length);
    return kplix_invalid;
  }
  return kplix_ok;
}

int fit_utf8_text(svgml* view, char* text, int32_t* length, int32_t capacity,
                  uint32_t element_id_name) {
  if (text == nullptr || length == nullptr || capacity < 1) return kplix_invalid;
  const int32_t given = *length;
  // One byte is kept for the terminator, so at most capacity - 1 bytes of text remain. A negative
  // length counts as empty.
  int32_t end = given < 0 ? 0 : (given < capacity - 1 ? given : capacity - 1);
  int status = kplix_ok;
  const auto byte = [&](int32_t i) { return static_cast<uint8_t>(text[i]); };
  // A final byte below 0x80 is a whole character, so only a text ending in a higher byte needs its
  // last sequence examined.
  if (end > 0 && byte(end - 1) >= 0x80) {
    int32_t lead = end - 1;
    while (lead > 0 && (byte(lead) & 0xC0) == 0x80) --lead;
    const uint8_t b = byte(lead);
    // The lead byte tells how long its sequence should be; 0 means that the byte found is no valid
    // lead.
    const int32_t sequence = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (sequence == 0) {
      // Stray continuation bytes after a plain character keep that character.
      end = b < 0x80 ? lead + 1 : lead;
      text[end] = '\0';
      text_report(view, element_id_name, kplix_invalid, "Bad encoding, string truncated to",
                  text, end);
      status = kplix_invalid;
    } else if (lead + sequence > end) {
      // The last character is incomplete and is dropped whole. With capacity 4, the 5 bytes of
      // "ab€" are first cut to 3; the lead at index 2 needs 3 bytes, 2 + 3 > 3, so the text ends
      // at 2 as "ab".
      end = lead;
    }
  }
  // Zeroing up to capacity also writes the terminator. It reaches byte 1 as well when the text is
  // empty, so a never-set mark does not survive this call.
  std::memset(text + end, 0, static_cast<size_t>(capacity - end));
  // Bad encoding has been reported already, so a shortened text gets one report and keeps the
  // status 22.
  if (end != given && status == kplix_ok) {
    text_report(view, element_id_name, text_cut, "Not enough space, string truncated to", text,
                end);
    status = text_cut;
  }
  *length = end;
  return status;
}

int32_t decode_text_value(svgml* view, char* buffer, int32_t capacity, const char* text,
                          int32_t length) {
  if (buffer == nullptr || text == nullptr || capacity < 1) {
    static_cast<void>(glue_error(-1));
    return -1;
  }
  const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  int32_t out = 0;
  for (int32_t i = 0; i < n && text[i] != '\0';) {
    uint32_t code_point = static_cast<uint8_t>(text[i]);
    int32_t consumed = 1;
    if (text[i] == '&') {
      int32_t semi = -1;
      // The ';' must come within 7 characters after the '&', which leaves 6 for the reference:
      // "&#x20AC;" just fits. Without one the '&' is ordinary text.
      for (int32_t j = i + 1; j < n && j <= i + 7; ++j) {
        if (text[j] == ';') {
          semi = j;
          break;
        }
      }
      if (semi > i + 1) {
        const std::string_view ref(text + i + 1, static_cast<size_t>(semi - i - 1));
        bool valid = true;
        uint32_t value = 0;
        if (ref[0] == '#') {
          const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
          const std::string_view digits = ref.substr(hex ? 2 : 1);
          valid = !digits.empty();
          for (const char c : digits) {
            uint32_t d = 0;
            if (c >= '0' && c <= '9') {
              d = static_cast<uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
              d = static_cast<uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
              d = static_cast<uint32_t>(c - 'A' + 10);
            } else {
              valid = false;
              break;
            }
            value = accumulate_entity_digit(value, hex ? 16 : 10, d);
          }
          if (valid) value = numeric_entity_code_point(value);
        } else {
          value = named_entity_code_point(ref);
          // The lookup answers an unknown name with the replacement code point. Only for "quest"
          // is that answer a real result; for other names it makes the reference invalid.
          valid = value != replacement_code_point || ref == "quest";
        }
        // An invalid reference keeps consumed at 1, so the '&' is copied literally and the
        // characters behind it are read as plain text.
        if (valid) {
          code_point = value;
          consumed = semi - i + 1;
        }
      }
    }
    char bytes[4];
    const uint8_t size = code_point < 0x80 ? 1 : Zvutil_Utf8_Encode(code_point, bytes, sizeof bytes);
    if (code_point < 0x80) bytes[0] = static_cast<char>(code_point);
    // A character is stored whole or not at all, and the last byte stays free for the terminator.
    // The first one that does not fit ends the decoding; what was stored before it is kept.
    if (capacity == 1 || out + size > capacity - 1) {
      text_report(view, 0, kplix_does_not_fit, "Too big string", text, n);
      break;
    }
    std::memcpy(buffer + out, bytes, size);
    out += size;
    i += consumed;
  }
  // Terminates the output and clears the rest, also when the text was empty.
  static_cast<void>(fit_utf8_text(view, buffer, &out, capacity, 0));
  return out;
}

int set_text_capacity(svgml* view, ElementHandle handle, int32_t capacity) {
  uint8_t* element = text_element(view, handle);
  if (element == nullptr || capacity < 1 || capacity > static_cast<int32_t>(max_text_capacity)) {
    return glue_error(kplix_invalid);
  }
  const uint32_t id = element_id_name(element);
  const uint32_t buffer = text_buffer_position(element);
  int32_t length = load_u16(element + at_text_length);
  const uint32_t old_capacity = load_u16(element + at_text_capacity);
  // Recognises a buffer that was never given a text by its 0, 1 bytes. This is read before the
  // record changes, because the steps below can overwrite the mark.
  const bool never_set = length == 0 && old_capacity >= 1 && element[buffer] == 0 &&
                         element[buffer + 1] == 1;
  const uint32_t old_size = load_u16(element + at_length);
  const uint32_t new_size = text_record_size(element, static_cast<uint32_t>(capacity));
  // Capacities that round to the same record size need no resize: with a buffer at 96, capacities
  // 5 and 8 both give 104. If the resize fails, capacity and length still have their old values.
  if (new_size != old_size) {
    if (const int status = resize_element(view, handle, new_size); status != kplix_ok) {
      return status;
    }
    element = text_element(view, handle);
    if (element == nullptr) return glue_error(kplix_invalid);
    if (new_size > old_size) std::memset(element + old_size, 0, new_size - old_size);
  }
  if (length >= capacity) {
    if ((view->state & view_parsing) != 0) {
      static_cast<void>(report_markup_error(view, id, 0, "Too long string",
                                            reinterpret_cast<char*>(element + buffer), length));
    }
    static_cast<void>(fit_utf8_text(view, reinterpret_cast<char*>(element + buffer), &length,
                                    capacity, id));
    store_u16(element + at_text_length, static_cast<uint16_t>(length));
  } else if (static_cast<uint32_t>(capacity) > old_capacity) {
    // Bytes that become part of the buffer may hold old record content, such as a line table, and
    // are cleared.
    std::memset(element + buffer + old_capacity, 0, static_cast<size_t>(capacity) - old_capacity);
  }
  // Growing from capacity 1 clears from byte 1 on and so wipes the mark, which is put back here.
  if (never_set) {
    element[buffer] = 0;
    element[buffer + 1] = 1;
  }
  store_u16(element + at_text_capacity, static_cast<uint16_t>(capacity));
  // The table's position depends on the capacity, so it is set up anew at its new place instead of
  // being moved.
  if (is_textarea(element) && (load_u8(element + at_text_flags) & text_has_lines)) {
    line_table_init(element + line_table_position(static_cast<uint32_t>(capacity)),
                    load_u16(element + at_cached_rows));
  }
  return kplix_ok;
}

int localize_text(svgml* view, ElementHandle handle) {
  uint8_t* element = text_element(view, handle);
  if (element == nullptr) return glue_error(kplix_invalid);
  const uint32_t id = element_id_name(element);
  char* buffer = reinterpret_cast<char*>(element + text_buffer_position(element));
  const int32_t capacity = load_u16(element + at_text_capacity);
  int32_t length = load_u16(element + at_text_length);
  // The hook works on the buffer in place and returns the new length, or a negative value on
  // failure.
  const int32_t result = localize_hook(view, length, capacity, buffer);
  if (result < 0) {
    text_report(view, id, 0, "Localization returned error, text remains as", buffer, length);
  } else if (result >= capacity) {
    // A result of 20 in a buffer of 16 is cut to 15. This still counts as success; only a negative
    // result gives 22.
    length = capacity - 1;
    text_report(view, id, text_cut, "Localization output didn't fit, text truncated to", buffer,
                length);
  } else {
    length = result;
  }
  static_cast<void>(fit_utf8_text(view, buffer, &length, capacity, id));
  store_u16(element + at_text_length, static_cast<uint16_t>(length));
  return result < 0 ? kplix_invalid : kplix_ok;
}

int set_element_text(svgml* view, ElementHandle handle, const char* text, int32_t length,
                     uint32_t element_id_name) {
  uint8_t* element = text_element(view, handle);
  if (element == nullptr) return glue_error(kplix_invalid);
  if (length > static_cast<int32_t>(max_text_capacity)) return glue_error(kplix_invalid);
  uint32_t buffer = text_buffer_position(element);
  if (text == nullptr) {
    element[buffer] = 0;
    element[buffer + 1] = 1;
    store_u16(element + at_text_length, 0);
    reset_text_layout(view, handle);
    return kplix_ok;
  }
  int32_t n = text_length(text, length);
  // Setting a value replaces the whole text, so the mark of one started during a parse is cleared.
  store_u8(element + at_text_flags, load_u8(element + at_text_flags) & ~text_started);
  const bool localising = localisation_mode(view);
  bool localise = false;
  if (n >= 2 && text[0] == '_' && text[1] == '_') {
    ++text;
    --n;
  } else if (n >= 1 && text[0] == '_' && localising) {
    localise = true;
  }
  int32_t capacity = load_u16(element + at_text_capacity);
  int32_t needed = n + 1;
  if (localise) {
    // A localised text can be longer than its source, so the larger need counts: 5 characters
    // measured at 12 ask for 13 bytes with the terminator.
    const int32_t measured = localized_length_hook(view, n, text);
    if (measured + 1 > needed) needed = measured + 1;
  }
  if (needed > capacity) {
    // With capacity 8 and 10 characters, a view being read grows the buffer to 11, while otherwise
    // the size is fixed and 7 characters are kept after a report.
    if (localising) {
      const int32_t grown = needed > static_cast<int32_t>(max_text_capacity)
                                ? static_cast<int32_t>(max_text_capacity)
                                : needed;
      if (const int status = set_text_capacity(view, handle, grown); status != kplix_ok) {
        return status;
      }
      // Element, capacity and buffer position are read again, since the resize works on the record
      // behind the old pointer.
      element = text_element(view, handle);
      capacity = load_u16(element + at_text_capacity);
      buffer = text_buffer_position(element);
    } else {
      text_report(view, element_id_name, text_cut, "Too long string", text, n);
    }
  }
  const int32_t copied = n < capacity - 1 ? n : capacity - 1;
  char* destination = reinterpret_cast<char*>(element + buffer);
  // memmove allows the source to overlap the element's own buffer.
  std::memmove(destination, text, static_cast<size_t>(copied));
  int32_t stored = copied;
  static_cast<void>(fit_utf8_text(view, destination, &stored, capacity, element_id_name));
  store_u16(element + at_text_length, static_cast<uint16_t>(stored));
  int status = kplix_ok;
  if (localise) {
    status = localize_text(view, handle);
    element = text_element(view, handle);
    destination = reinterpret_cast<char*>(element + text_buffer_position(element));
    if (status != kplix_ok && destination[0] == '~' && destination[1] != '~') {
      text_report(view, element_id_name, kplix_invalid, "Text set to empty, bad localization input",
                  destination, load_u16(element + at_text_length));
      std::memset(destination, 0, static_cast<size_t>(load_u16(element + at_text_capacity)));
      store_u16(element + at_text_length, 0);
    }
  }
  // Cached widths and lines describe the old text, so they are dropped once the final text is in
  // place.
  reset_text_layout(view, handle);
  return kplix_ok;
}
