/*
 * Reads colour texts into packed words, writes them back, and holds the helpers that list-like
 * values share: trimming, bracket removal, comma-separated arrays and message reporting. An rgb
 * text passes through expect_parentheses and then parse_value_array, which hands each trimmed
 * entry to the element type's own parse function. The other colour forms are told apart by length
 * and first character, with the name tables tried last. A colour is put together in a local word
 * and copied out only once the whole text has been accepted.
 */
#include "plix/svgml/color_values.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/numbers.h"
#include "plix/model/sorted_lookup.h"
#include "plix/svgml/content_text.h"
#include "plix/svgml/markup_reports.h"

namespace {

constexpr int text_cut = 132;

int32_t text_length(const char* text, int32_t length) {
  return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal value of exactly `digits` characters, or -1.
int64_t hex_value(const char* text, int32_t digits) {
  // 64 bits keep -1 apart from any value of up to eight digits, which would not hold for a 32-bit
  // result of FFFFFFFF.
  int64_t value = 0;
  for (int32_t i = 0; i < digits; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

void report_value_message(int code, const char* message, const char* text, int32_t length,
                          const char* element_id) {
  // The router gets the message first; a true result ends the matter and the general report is
  // skipped.
  if (zv::plix::route_value_message(code, message, text, text_length(text, length))) return;
  // With an explicit length the text may run on past its part, so it is copied to gain a NUL of
  // its own.
  const std::string quoted(text, static_cast<size_t>(text_length(text, length)));
  static_cast<void>(glue_report_error(nullptr, 0, code, message, quoted.c_str(), element_id));
}

// Only the cursor and length change, not the text. A text of nothing but blanks ends with length
// 0.
void trim_value_text(const char** cursor, int32_t* length) {
  while (*length > 0 && zv::plix::is_markup_space(**cursor)) {
    ++*cursor;
    --*length;
  }
  while (*length > 0 && zv::plix::is_markup_space((*cursor)[*length - 1])) --*length;
}

// "(1,2)" with length 5 becomes "1,2" with length 3, and "()" becomes length 0. Blanks are not
// skipped here, so the bracket must be the very first character. On failure cursor and length stay
// as they were.
int expect_parentheses(PlixContext*, const char** cursor, int32_t* length,
                       const char* element_id) {
  if (*length < 1 || **cursor != '(') {
    report_value_message(kplix_invalid, "Missing '(' in value", *cursor, *length, element_id);
    return kplix_invalid;
  }
  if (*length < 2 || (*cursor)[*length - 1] != ')') {
    report_value_message(kplix_invalid, "Missing ')' in value", *cursor, *length, element_id);
    return kplix_invalid;
  }
  ++*cursor;
  *length -= 2;
  return kplix_ok;
}

int parse_value_array(PlixContext* context, const PlixValueType* element_type,
                      void* destination, uint32_t minimum, uint32_t maximum, uint32_t* count,
                      const char* text, int32_t length, const char* element_id) {
  if (element_type == nullptr || element_type->parse == nullptr || text == nullptr) {
    return kplix_invalid;
  }
  length = text_length(text, length);
  auto* slots = static_cast<uint8_t*>(destination);
  // The word must be the whole text, untrimmed. It fills all maximum slots and reports maximum as
  // the count, whatever minimum says.
  if (length == 7 && std::memcmp(text, "inherit", 7) == 0 && element_type->has_inherit != 0) {
    for (uint32_t i = 0; i < maximum; ++i) {
      // The inherit word, cut to the slot as a little-endian store of it would be.
      std::memcpy(slots + i * element_type->size, &element_type->inherit, element_type->size);
    }
    if (count != nullptr) *count = maximum;
    return kplix_ok;
  }
  uint32_t entries = 0;
  // The test is <= so that an empty last entry is still seen: "1,2," has length 4, and the round
  // at 4 passes an empty third entry to the element parser, which decides about it. An empty text
  // likewise counts as one empty entry.
  for (int32_t at = 0; at <= length;) {
    const char* end = static_cast<const char*>(std::memchr(text + at, ',', length - at));
    const int32_t entry_end = end != nullptr ? static_cast<int32_t>(end - text) : length;
    // Checked before parsing, so no slot beyond maximum is written.
    if (entries == maximum) {
      report_value_message(kplix_invalid, "Too many entries in array", text, length, element_id);
      return kplix_invalid;
    }
    const char* entry = text + at;
    int32_t entry_length = entry_end - at;
    trim_value_text(&entry, &entry_length);
    const int status = element_type->parse(context, entry, entry_length,
                                           slots + entries * element_type->size, element_id);
    if (status != kplix_ok) {
      report_value_message(status, element_type->message, entry, entry_length, element_id);
      return status;
    }
    ++entries;
    at = entry_end + 1;
  }
  if (entries < minimum) {
    report_value_message(kplix_invalid, "Too few entries in array", text, length, element_id);
    return kplix_invalid;
  }
  if (count != nullptr) *count = entries;
  return kplix_ok;
}

int parse_color_value(PlixContext* context, const char* text, int32_t length, void* destination,
                      const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  length = text_length(text, length);
  uint32_t color = 0;
  if (length >= 5 && std::memcmp(text, "rgb", 3) == 0) {
    const char* inside = text + 3;
    int32_t inside_length = length - 3;
    if (expect_parentheses(context, &inside, &inside_length, element_id) != kplix_ok) {
      return kplix_invalid;
    }
    // The channels land in a local array, so an entry that fails halfway leaves the caller's
    // destination alone.
    int32_t channels[3];
    uint32_t count = 0;
    const int status =
        parse_value_array(context, &zv::plix::value_types()[zv::plix::vt_int], channels, 3, 3,
                          &count, inside, inside_length, element_id);
    if (status != kplix_ok) return kplix_invalid;
    for (const int32_t channel : channels) {
      if (channel < 0 || channel > 255) return kplix_invalid;
    }
    // Red goes in the low byte: rgb(255,128,0) gives 0x000080FF.
    color = static_cast<uint32_t>(channels[0]) | static_cast<uint32_t>(channels[1]) << 8 |
            static_cast<uint32_t>(channels[2]) << 16;
  } else if (length == 7 && text[0] == '#') {
    const int64_t rgb = hex_value(text + 1, 6);
    if (rgb < 0) return kplix_invalid;
    const auto v = static_cast<uint32_t>(rgb);
    // The text has red first, so the outer bytes swap: #FF8000 reads as 0xFF8000 and is stored as
    // 0x000080FF.
    color = (v >> 16) | (v & 0xFF00) | (v & 0xFF) << 16;
  } else if (length == 5 && text[0] == '+') {
    const int64_t rgb565 = hex_value(text + 1, 4);
    if (rgb565 < 0) return kplix_invalid;
    const auto v = static_cast<uint32_t>(rgb565);
    // Widened by repeating each channel's top bits into the new low bits.
    const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    // Full scale stays full scale: +FC00 has r = 31, g = 32, b = 0, which widen to 255, 130 and 0,
    // giving 0x000082FF.
    color = (r * 8 + r / 4) | (g * 4 + g / 16) << 8 | (b * 8 + b / 4) << 16;
  } else {
    // The order matters for a name found in both tables: the CSS value wins.
    const zv::plix::NamedTable tables[] = {zv::plix::css_color_table(),
                                           zv::plix::theme_color_table()};
    bool found = false;
    for (const zv::plix::NamedTable& table : tables) {
      const auto* row = static_cast<const PlixNamedValue*>(
          find_sorted_entry(table.rows, table.count, sizeof(PlixNamedValue), text,
                            static_cast<size_t>(length)));
      if (row != nullptr) {
        color = static_cast<uint32_t>(row->value);
        found = true;
        break;
      }
    }
    if (!found) return kplix_invalid;
  }
  std::memcpy(destination, &color, sizeof color);
  return kplix_ok;
}

// A colour without a name comes out in the # form that parse_color_value reads back: 0x000080FF
// gives #FF8000. The top byte does not show in that form.
int format_color_value(PlixContext*, uint32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  const char* name = color_name(value, nullptr);
  int needed = 0;
  if (name != nullptr) {
    needed = std::snprintf(output, size, "%s", name);
  } else {
    needed = std::snprintf(output, size, "#%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF,
                           (value >> 16) & 0xFF);
  }
  // snprintf returns the length without the NUL, so a result equal to size already means a cut.
  return needed >= 0 && static_cast<size_t>(needed) < size ? kplix_ok : text_cut;
}
