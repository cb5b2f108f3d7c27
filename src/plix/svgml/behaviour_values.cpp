/*
 * Converts events, event sets, triggers, easing curves and key codes between markup text and the
 * binary values attributes store. The parsers build their result in local variables and copy it
 * out only on success, so a refused text leaves the destination as it was. The formatters go the
 * other way and give 132 when the text does not fit. Triggers build on the event-set reader and
 * writer, and one easing reader serves both the reporting and the silent entry point. No state is
 * kept between calls.
 */
#include "plix/svgml/behaviour_values.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "plix/lib/plix_status.h"
#include "plix/model/event_codes.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/model/sorted_lookup.h"
#include "plix/svgml/color_values.h"
#include "plix/svgml/content_text.h"

namespace {

using zv::plix::TriggerValue;

constexpr int text_cut = 132;
// A set packs up to five codes of six bits, 30 of the 32 bits. Reading goes from the low bits up
// and a zero field ends the set, so code 0 cannot be a member.
constexpr uint32_t set_fields = 5;
constexpr uint32_t field_bits = 6;

// A negative length marks a terminated string; zero is a real, empty text.
int32_t text_length(const char* text, int32_t length) {
  return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// snprintf returns the length it wanted to write, without the terminator. A result equal to size
// therefore already lost its last character: four characters need a size of at least 5.
int finish(int written, size_t size) {
  return written >= 0 && static_cast<size_t>(written) < size ? kplix_ok : text_cut;
}

// The whole name must match, since nothing is trimmed here. 0x80000000 stands for an unknown name,
// so callers test for it before using the code.
int32_t user_event_code(const char* name, int32_t length) {
  const zv::plix::NamedTable table = zv::plix::user_event_table();
  return find_sorted_value(table.rows, table.count, name, static_cast<size_t>(length),
                           static_cast<int32_t>(0x80000000));
}

// Looks only at the fifth field, bits 24 to 29. This is enough as long as fields are filled from
// the low end without gaps.
bool set_is_full(uint32_t set) { return ((set >> (field_bits * (set_fields - 1))) & 0x3F) != 0; }

// The event-set reader shared by sets and triggers: 0 or 22 (reported).
int read_eventset(const char* text, int32_t length, uint32_t* out, const char* element_id) {
  // Collected locally, so out is written only when the whole set was accepted. A text without
  // names gives 0 and still succeeds.
  uint32_t set = 0;
  int32_t at = 0;
  while (at < length) {
    while (at < length && zv::plix::is_markup_space(text[at])) ++at;
    const int32_t name_start = at;
    while (at < length && is_letter(text[at])) ++at;
    const int32_t name_length = at - name_start;
    while (at < length && zv::plix::is_markup_space(text[at])) ++at;
    // Empty items are skipped, so doubled, leading or trailing semicolons do no harm.
    if (name_length > 0) {
      const int32_t code = user_event_code(text + name_start, name_length);
      if (code == static_cast<int32_t>(0x80000000)) {
        report_value_message(kplix_invalid, "Invalid event value", text + name_start,
                             name_length, element_id);
        return kplix_invalid;
      }
      // Membership is tested before fullness: repeating an event in a set of five is accepted,
      // while a sixth different event is refused.
      if (!eventset_contains(set, code)) {
        if (set_is_full(set)) {
          report_value_message(kplix_invalid, "Too many events in eventset", text, length,
                               element_id);
          return kplix_invalid;
        }
        static_cast<void>(eventset_add(&set, code));
      }
    }
    // Anything but the next item ends the set; the rest is ignored.
    if (at >= length || text[at] != ';') break;
    ++at;
  }
  *out = set;
  return kplix_ok;
}

// The lookup is handed only the row size, not where the key lies, so name has to stay the first
// member.
struct NamedCurve {
  const char* name;
  float x1, y1, x2, y2;
};

// Sorted by name in byte order for bisection.
constexpr std::array<NamedCurve, 15> curves = {{
    {"ease", 0.25f, 0.1f, 0.25f, 1.0f},
    {"ease-in", 0.42f, 0.0f, 1.0f, 1.0f},
    {"ease-in-out", 0.42f, 0.0f, 0.58f, 1.0f},
    {"ease-out", 0.0f, 0.0f, 0.58f, 1.0f},
    {"ease-out-in", 0.0f, 0.42f, 1.0f, 0.58f},
    {"linear", 0.0f, 0.0f, 1.0f, 1.0f},
    {"zv-ease-in", 0.0f, 0.0f, 0.2f, 1.0f},
    {"zv-ease-in-extreme", 0.0f, 0.0f, 0.0f, 1.0f},
    {"zv-ease-in-light", 0.0f, 0.0f, 0.667f, 1.0f},
    {"zv-ease-in-out", 0.5f, 0.0f, 0.2f, 1.0f},
    {"zv-ease-in-out-extreme", 1.0f, 0.0f, 0.0f, 1.0f},
    {"zv-ease-in-out-light", 0.333f, 0.0f, 0.667f, 1.0f},
    {"zv-ease-out", 0.5f, 0.0f, 0.0f, 1.0f},
    {"zv-ease-out-extreme", 1.0f, 0.0f, 1.0f, 1.0f},
    {"zv-ease-out-light", 0.333f, 0.0f, 1.0f, 1.0f},
}};

// Bisection silently misses rows that are out of order, so the order is checked while compiling.
// The strict comparison also rejects a name listed twice.
constexpr bool curves_sorted() {
  for (size_t i = 1; i < curves.size(); ++i) {
    if (!(std::string_view(curves[i - 1].name) < std::string_view(curves[i].name))) return false;
  }
  return true;
}
static_assert(curves_sorted());

int16_t curve_point(float v) { return static_cast<int16_t>(v * 256.0f); }

// The shared reader; silent when context reporting is not wanted (element_id is then null
// and messages are still given by the array reader, so the widget form skips it).
int read_easing(PlixContext* context, const char* text, int32_t length, int16_t* points,
                const char* element_id, bool quiet) {
  // Named curves are tried first and need an exact match of the full length; only then is the text
  // read as a cubic-bezier call.
  const auto* curve = static_cast<const NamedCurve*>(find_sorted_entry(
      curves.data(), curves.size(), sizeof(NamedCurve), text, static_cast<size_t>(length)));
  if (curve != nullptr) {
    points[0] = curve_point(curve->x1);
    points[1] = curve_point(curve->y1);
    points[2] = curve_point(curve->x2);
    points[3] = curve_point(curve->y2);
    return kplix_ok;
  }
  constexpr std::string_view prefix = "cubic-bezier";
  if (static_cast<size_t>(length) < prefix.size() ||
      std::memcmp(text, prefix.data(), prefix.size()) != 0) {
    return kplix_invalid;
  }
  const char* inside = text + prefix.size();
  int32_t inside_length = length - static_cast<int32_t>(prefix.size());
  if (quiet) {
    // The length test comes first because both the first and the last character are read. No space
    // is skipped here, so the parentheses must enclose everything after the name.
    if (inside_length < 2 || inside[0] != '(' || inside[inside_length - 1] != ')') {
      return kplix_invalid;
    }
    ++inside;
    inside_length -= 2;
  } else if (expect_parentheses(context, &inside, &inside_length, element_id) != kplix_ok) {
    return kplix_invalid;
  }
  // Entries are gathered apart from points, so a bad third entry does not leave two new numbers in
  // the caller's array.
  int16_t values[4];
  uint32_t count = 0;
  if (quiet) {
    // The widgets' form: the same four entries, read without messages.
    int32_t at = 0;
    for (count = 0; count < 4; ++count) {
      const char* end = static_cast<const char*>(
          std::memchr(inside + at, ',', static_cast<size_t>(inside_length - at)));
      const int32_t entry_end =
          end != nullptr ? static_cast<int32_t>(end - inside) : inside_length;
      const char* entry = inside + at;
      int32_t entry_length = entry_end - at;
      trim_value_text(&entry, &entry_length);
      if (parse_shortfixed_value(context, entry, entry_length, &values[count]) != kplix_ok) {
        return kplix_invalid;
      }
      at = entry_end + 1;
      if (end == nullptr) {
        // The last entry has no comma after it; it is counted here because the break skips the
        // loop's own increment.
        ++count;
        break;
      }
    }
    // After a final entry without a comma, at is one past inside_length. With "1,2,3,4,5" or
    // "1,2,3,4," the fourth entry ends at a comma, at stays within the length and the text is
    // refused; "1,2,3" fails on the count.
    if (count != 4 || at <= inside_length) return kplix_invalid;
  } else {
    const int status =
        parse_value_array(context, &zv::plix::value_types()[zv::plix::vt_shortfixed], values,
                          4, 4, &count, inside, inside_length, element_id);
    if (status != kplix_ok || count != 4) return kplix_invalid;
  }
  std::memcpy(points, values, sizeof values);
  return kplix_ok;
}

}  // namespace

// Takes exactly one event name, without trimming, and stores its code as 32 bits. An unknown name
// gives the code alone, with no message from here.
int parse_event_value(PlixContext*, const char* text, int32_t length, void* destination,
                      const char*) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  length = text_length(text, length);
  const int32_t code = user_event_code(text, length);
  if (code == static_cast<int32_t>(0x80000000)) return kplix_invalid;
  const auto value = static_cast<uint32_t>(code);
  std::memcpy(destination, &value, sizeof value);
  return kplix_ok;
}

// Unlike a trigger, an empty text is accepted here and stores the empty set 0.
int parse_eventset_value(PlixContext*, const char* text, int32_t length, void* destination,
                         const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  uint32_t set = 0;
  const int status = read_eventset(text, text_length(text, length), &set, element_id);
  if (status != kplix_ok) return status;
  std::memcpy(destination, &set, sizeof set);
  return kplix_ok;
}

int parse_trigger_value(PlixContext* context, const char* text, int32_t length,
                        void* destination, const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  length = text_length(text, length);
  if (length == 0) {
    report_value_message(kplix_invalid, "Invalid value", text, length, element_id);
    return kplix_invalid;
  }
  int32_t events_end = 0;
  // The event part runs to the first character that is not a letter, a semicolon or a space,
  // normally the '+' or the first digit of the offset.
  while (events_end < length && (is_letter(text[events_end]) || text[events_end] == ';' ||
                                 zv::plix::is_markup_space(text[events_end]))) {
    ++events_end;
  }
  TriggerValue trigger{0, 0};
  if (read_eventset(text, events_end, &trigger.events, element_id) != kplix_ok) {
    return kplix_invalid;
  }
  // No event named: a bare offset ("2s") counts from load.
  const bool bare_offset = trigger.events == 0 && events_end < length && is_digit(text[events_end]);
  // One code in the lowest field is already a valid set, so the load code can be stored directly.
  // A text of spaces alone also ends up here, as load without an offset.
  if (trigger.events == 0) trigger.events = zv::plix::ev_load;
  if (events_end < length) {
    // A bare offset starts at its first digit; otherwise one character, the sign, is skipped. "2s"
    // is read from index 0 and "+2s" from index 1, and both mean load plus 2s.
    const int32_t number = bare_offset ? events_end : events_end + 1;
    uint32_t offset = 0;
    // After a named event the '+' is required: a name followed by " 2s" fails the sign test before
    // any duration is read.
    if ((!bare_offset && text[events_end] != '+') ||
        parse_duration_value(context, text + number, length - number, &offset) != kplix_ok) {
      // A '-' offset is refused as well: triggers never fire before their event.
      report_value_message(kplix_invalid, "Invalid value", text, length, element_id);
      return kplix_invalid;
    }
    trigger.offset = offset;
  }
  std::memcpy(destination, &trigger, sizeof trigger);
  return kplix_ok;
}

// Stores four 16-bit numbers, x1, y1, x2, y2, so the destination needs 8 bytes.
int parse_easing(PlixContext* context, const char* text, int32_t length, void* destination,
                 const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  int16_t points[4];
  const int status =
      read_easing(context, text, text_length(text, length), points, element_id, false);
  if (status != kplix_ok) return status;
  std::memcpy(destination, points, sizeof points);
  return kplix_ok;
}

// The silent form: it works without a context, takes terminated text only and requires all four
// outputs. They are written together after the reader succeeded.
int parse_easing_value(int16_t* x1, int16_t* y1, int16_t* x2, int16_t* y2, const char* text) {
  if (x1 == nullptr || y1 == nullptr || x2 == nullptr || y2 == nullptr || text == nullptr) {
    return kplix_invalid;
  }
  int16_t points[4];
  const int status = read_easing(nullptr, text, text_length(text, -1), points, nullptr, true);
  if (status != kplix_ok) return status;
  *x1 = points[0];
  *y1 = points[1];
  *x2 = points[2];
  *y2 = points[3];
  return kplix_ok;
}

// Three spellings are tried in order: '#' with hexadecimal digits, a single letter or digit, then
// a key name from the table.
int parse_keycode_value(PlixContext*, const char* text, int32_t length, void* destination,
                        const char*) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  length = text_length(text, length);
  uint16_t code = 0;
  if (length >= 1 && text[0] == '#') {
    // Four digits after the '#' are the most that fit 16 bits, so the multiplication below cannot
    // overflow. "#1b" gives 1 * 16 + 11 = 27.
    if (length > 5) return kplix_invalid;
    for (int32_t i = 1; i < length; ++i) {
      const char c = text[i];
      uint16_t digit = 0;
      if (is_digit(c)) {
        digit = static_cast<uint16_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint16_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint16_t>(c - 'A' + 10);
      } else {
        return kplix_invalid;
      }
      code = static_cast<uint16_t>(code * 16 + digit);
    }
  } else if (length == 1 && (is_letter(text[0]) || is_digit(text[0]))) {
    // The character's own code is stored with its case kept: 'a' gives 97 and 'A' gives 65. The
    // table is not asked for such texts.
    code = static_cast<uint16_t>(text[0]);
  } else {
    const zv::plix::NamedTable table = zv::plix::key_name_table();
    const int32_t found = find_sorted_value(table.rows, table.count, text,
                                            static_cast<size_t>(length), 0x8000);
    // 0x8000 is the lookup's answer for an unknown name, so no key in the table can use that
    // value.
    if (found == 0x8000) return kplix_invalid;
    code = static_cast<uint16_t>(found);
  }
  std::memcpy(destination, &code, sizeof code);
  return kplix_ok;
}

// Writes the codes from the low field up, separated by semicolons: 0x83 holds 3 in the first field
// and 2 in the second. An empty set gives an empty string; on 132 the output may hold only part of
// the set.
int format_eventset(uint32_t set, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  for (uint32_t i = 0; i < set_fields; ++i) {
    const auto code = static_cast<int32_t>((set >> (field_bits * i)) & 0x3F);
    if (code == 0) break;
    if (i != 0 && append_text(&cursor, &room, ";") != 0) return text_cut;
    // The hexadecimal form is prepared first because it is handed to the lookup as the fallback
    // for a code without a name.
    char number[8];
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(code));
    if (append_text(&cursor, &room, event_name(code, number)) != 0) return text_cut;
  }
  return kplix_ok;
}

// Here value is the code itself; for triggers and easing it is the address of the stored value.
int format_event_value(PlixContext*, uintptr_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  const auto code = static_cast<int32_t>(value);
  const char* name = event_name(code, nullptr);
  if (name != nullptr) return finish(std::snprintf(output, size, "%s", name), size);
  return finish(std::snprintf(output, size, "0x%02X", static_cast<unsigned>(code)), size);
}

int format_eventset_value(PlixContext*, uintptr_t value, char* output, size_t size) {
  return format_eventset(static_cast<uint32_t>(value), output, size);
}

int format_trigger_value(PlixContext* context, uintptr_t value, char* output, size_t size) {
  if (output == nullptr || size == 0 || value == 0) return text_cut;
  TriggerValue trigger{};
  std::memcpy(&trigger, reinterpret_cast<const void*>(value), sizeof trigger);
  // Both 0 and the special no-offset value mean that only the events are written.
  const bool has_offset = trigger.offset != 0 && trigger.offset != zv::plix::trigger_no_offset;
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  // Load with an offset is written as the bare offset, which the parser reads back as load. Load
  // without an offset still needs its name, or the text would be empty.
  if (!(has_offset && trigger.events == static_cast<uint32_t>(zv::plix::ev_load))) {
    char names[128];
    if (format_eventset(trigger.events, names, sizeof names) != kplix_ok) return text_cut;
    if (append_text(&cursor, &room, names) != 0) return text_cut;
    if (has_offset && append_text(&cursor, &room, "+") != 0) return text_cut;
  }
  if (!has_offset) return kplix_ok;
  char seconds[32];
  if (format_duration_value(context, trigger.offset, seconds, sizeof seconds) != kplix_ok) {
    return text_cut;
  }
  return append_text(&cursor, &room, seconds);
}

// Writes only the four numbers with commas between them; the name and parentheses come from
// format_call_value, which takes this function as its callback.
int format_easing_args(PlixContext* context, uintptr_t value, char* output, size_t size) {
  if (output == nullptr || size == 0 || value == 0) return text_cut;
  int16_t points[4];
  std::memcpy(points, reinterpret_cast<const void*>(value), sizeof points);
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  for (int i = 0; i < 4; ++i) {
    if (i != 0 && append_text(&cursor, &room, ",") != 0) return text_cut;
    char number[16];
    if (format_shortfixed_value(context, points[i], number, sizeof number) != kplix_ok ||
        append_text(&cursor, &room, number) != 0) {
      return text_cut;
    }
  }
  return kplix_ok;
}

// A named curve is not recognised again: a value read from "ease" is written as a cubic-bezier
// call with its four numbers.
int format_easing_value(PlixContext* context, uintptr_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  return format_call_value(context, nullptr, "cubic-bezier", value, format_easing_args,
                           &cursor, &room);
}

// A table name wins, then a plain letter or digit, then '#' with hexadecimal digits. Only the low
// 16 bits count, so the last form has at most four digits, as the parser demands.
int format_keycode_value(PlixContext*, uintptr_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  const auto code = static_cast<int32_t>(value & 0xFFFF);
  const char* name = key_name(code, nullptr);
  if (name != nullptr) return finish(std::snprintf(output, size, "%s", name), size);
  // The range test must come before the narrowing to char: 0x141 would otherwise shrink to 0x41
  // and be written as 'A'.
  if (code < 128 && (is_letter(static_cast<char>(code)) || is_digit(static_cast<char>(code)))) {
    return finish(std::snprintf(output, size, "%c", static_cast<char>(code)), size);
  }
  return finish(std::snprintf(output, size, "#%x", static_cast<unsigned>(code)), size);
}

// Appends prefix, name and bracketed arguments at the cursor, so calls can be chained into one
// buffer. The prefix may be null; other missing pointers give 22, while a failed write gives 132.
int format_call_value(PlixContext* context, const char* prefix, const char* name,
                      uintptr_t value,
                      int (*format)(PlixContext*, uintptr_t, char*, size_t), char** cursor,
                      size_t* room) {
  if (name == nullptr || format == nullptr || cursor == nullptr || room == nullptr) {
    return kplix_invalid;
  }
  char arguments[160];
  // The arguments are formatted aside first, so when they fail nothing has been appended yet. A
  // later failure can leave the pieces already written.
  if (format(context, value, arguments, sizeof arguments) != kplix_ok) return text_cut;
  if ((prefix != nullptr && append_text(cursor, room, prefix) != 0) ||
      append_text(cursor, room, name) != 0 || append_text(cursor, room, "(") != 0 ||
      append_text(cursor, room, arguments) != 0 || append_text(cursor, room, ")") != 0) {
    return text_cut;
  }
  return kplix_ok;
}
