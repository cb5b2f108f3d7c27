/*
 * Writes a view's element records back out as indented markup, as a debugging aid. print_view
 * settles the range of offsets and hands it to a Printer, whose print_elements and print_element
 * call each other to follow the nesting, since a record's children lie inside its total length.
 * For one element the attributes come out in a fixed order: the groups its type code announces,
 * then the names its kind's rule lists or its animation values. An attribute is found through a
 * descriptor, turned into text by format_stored and passed to Output, which gathers the pieces
 * into blocks for the file. The current element, the attribute count and the indent are shared
 * state, so print_element must set them before it prints attributes.
 */
#include "plix/view/view_printer.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "plix/lib/glue_base.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/element_builder.h"
#include "plix/svgml/markup_entities.h"
#include "plix/svgml/styles.h"
#include "plix/svgml/text_values.h"
#include "plix/svgml/transform_values.h"

namespace zv::plix {

// Cuts the digits off rather than rounding them, after a nudge of 5 * 10^-(decimals + 2), which is
// 0.0005 for two decimals. The nudge makes up for binary fractions that fall just short: 0.29 kept
// as 19005/65536 is 0.28999, becomes 0.29049 and prints as 0.29. A value of 0.996 still prints as
// 0.99.
std::string format_decimals(double value, int decimals) {
  std::string out;
  // The sign is written first because the whole part of a value such as -0.5 is zero and would
  // lose it.
  if (value < 0) {
    out += '-';
    value = -value;
  }
  const double whole = std::trunc(value);
  out += std::to_string(static_cast<long long>(whole));
  out += '.';
  double fraction = value - whole + 5.0 * std::pow(10.0, -(decimals + 2));
  for (int i = 0; i < decimals; ++i) {
    fraction *= 10.0;
    const int digit = static_cast<int>(fraction) % 10;
    out += static_cast<char>('0' + digit);
    fraction -= static_cast<int>(fraction);
  }
  return out;
}

namespace {

constexpr size_t staging_size = 256;
// Byte position of the target's offset in a text reference record. The offset takes four bytes, so
// a record shorter than 40 bytes has no room for it.
constexpr uint32_t tref_target_position = 36;
// A block that already holds this much is written before the next piece is added, even when that
// piece would still fit.
constexpr size_t flush_mark = 192;
// Two less than staging_size, so that a piece of this length passes the room test in put once the
// block is empty: 0 + 254 + 1 is 255, within 256.
constexpr size_t longest_piece = 254;

// Collects pieces and writes them out in blocks; a piece longer than a block is dropped.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}
  // Whatever is still staged goes out here, so a print that stops on an error still shows the
  // elements up to the failure. The file is not closed; it stays the caller's. Copying is ruled
  // out because two copies would write the same staged bytes twice.
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(std::string_view piece) {
    if (piece.size() > longest_piece) return;
    // The flush has to come before the copy: it resets fill_ to zero, which together with the
    // length limit above keeps the memcpy inside buffer_.
    if (fill_ >= flush_mark || fill_ + piece.size() + 1 > staging_size) flush();
    std::memcpy(buffer_ + fill_, piece.data(), piece.size());
    fill_ += piece.size();
  }
  // With a null file the staged bytes are simply discarded, so the walk over the records still
  // runs and still returns its status.
  void flush() {
    // A failed write is not reported: the print is a debugging aid.
    if (fill_ != 0 && file_ != nullptr) (void)std::fwrite(buffer_, 1, fill_, file_);
    fill_ = 0;
  }

 private:
  std::FILE* file_;
  char buffer_[staging_size];
  size_t fill_ = 0;
};

// In this and the following lists the order of the names is the order of printing. A name the
// current element has no descriptor for is skipped, so a list may name more than a given element
// carries.
const char* const core_names[] = {"id", "ns", "class"};
const char* const interaction_names[] = {"type",          "shortcut",      "focusable",
                                         "pointer-events", "system-events", "script-events",
                                         "cursor"};
const char* const presentation_names[] = {"mask",    "display",      "visibility",
                                          "layer",   "filter",       "brightness",
                                          "opacity", "fill-opacity", "fill"};
const char* const font_names[] = {"font-family",   "font-size",      "font-weight",
                                  "text-decoration", "min-font-size", "font-step-size",
                                  "line-increment"};
// gradient-type must stay first: print_group starts a new line before the second name of this
// list.
const char* const gradient_names[] = {
    "gradient-type",     "gradient-x1",     "gradient-y1",       "gradient-x2",
    "gradient-y2",       "gradient-color1", "gradient-opacity1", "gradient-color2",
    "gradient-opacity2", "gradient-color3", "gradient-opacity3", "gradient-color4",
    "gradient-opacity4"};
const char* const timing_names[] = {"attributeName", "begin",       "end",      "dur",
                                    "final",         "repeatCount", "repeatDur"};

// Carries the count beside the pointer, since the lists differ in length and have no end marker. A
// null pointer with a count of zero is valid and means that there is nothing to print.
struct NameList {
  const char* const* names;
  size_t count;
};
// Takes the array by reference so that its length is deduced, which keeps the count right when a
// name is added to a list.
template <size_t N>
constexpr NameList list(const char* const (&names)[N]) {
  return {names, N};
}

const char* const a_names[] = {"actuate", "target", "href"};
const char* const arc_names[] = {"x",         "y",           "width",      "height",
                                 "arc-width", "start-angle", "sweep-angle"};
const char* const href_names[] = {"href"};
const char* const circle_names[] = {"cx", "cy", "r"};
const char* const container_names[] = {"viewport-fill", "viewport-orientation", "x", "y",
                                       "width", "height", "rendering-hint", "overflow", "mode",
                                       "value", "data-binding"};
const char* const g_names[] = {"transform", "mode", "value"};
const char* const box_names[] = {"x", "y", "width", "height"};
const char* const image_names[] = {"x", "y", "width", "height", "load", "href"};
const char* const keymap_names[] = {"key", "code"};
const char* const line_names[] = {"x1", "y1", "x2", "y2"};
const char* const style_names[] = {"selector"};
const char* const text_names[] = {"x",           "y",            "width",         "height",
                                  "text-overflow", "text-anchor", "display-align",
                                  "writing-mode", "letter-spacing", "baseline", "rows",
                                  "text-length", "cached-rows", "text-buffer"};
const char* const value_names[] = {"value"};

struct KindRule {
  const char* kind;
  NameList names;
};

// The kinds with a printing rule; the animation kinds go by their own schema row.
const KindRule kind_rules[] = {
    {"a", list(a_names)},
    {"arc", list(arc_names)},
    {"gradientArc", list(arc_names)},
    {"audio", list(href_names)},
    {"circle", list(circle_names)},
    {"canvas", list(container_names)},
    {"svg", list(container_names)},
    {"use", list(container_names)},
    {"mask", list(container_names)},
    {"symbol", list(container_names)},
    {"g", list(g_names)},
    {"gradientRect", list(box_names)},
    {"rect", list(box_names)},
    {"section", list(box_names)},
    {"image", list(image_names)},
    {"keymap", list(keymap_names)},
    {"line", list(line_names)},
    {"style", list(style_names)},
    {"text", list(text_names)},
    {"textArea", list(text_names)},
    {"textarea", list(text_names)},
    {"tref", {nullptr, 0}},
    {"var", list(value_names)},
    {"defs", {nullptr, 0}},
    {"link", {nullptr, 0}},
    {"set", {nullptr, 0}},
};

// Compares with case, which is why textArea and textarea each have a row. A null result means the
// kind has no rule, which print_element treats as an error, unlike a rule with an empty list.
const KindRule* rule_of(const char* kind) {
  for (const KindRule& rule : kind_rules) {
    if (std::strcmp(rule.kind, kind) == 0) return &rule;
  }
  return nullptr;
}

// Holds the state of one print. element_, count_ and indent_ describe the element being printed
// and are overwritten by its children, so after the children are printed nothing may rely on them
// for the parent.
class Printer {
 public:
  Printer(std::FILE* file, svgml* view) : out_(file), view_(view) {}

  // Prints the sibling records from start up to end. Each step is the record's total, children
  // included: a record at 500 with length 32 and total 100 has its children from 532 to 600, and
  // its next sibling at 600.
  int print_elements(ElementOffset start, ElementOffset end, int depth) {
    for (ElementOffset at = start; at < end;) {
      uint8_t* record = checked_record(view_, at);
      if (record == nullptr) return fail();
      const uint32_t total = load_u32(record + at_total);
      const uint32_t length = load_u16(record + at_length);
      // The length must cover the header before further fields are read, and a total no smaller
      // than the length keeps the loop moving forward. A total of zero would otherwise visit the
      // same record forever.
      if (length < record_header_size || total < length) return fail();
      const int status = print_element(at, record, depth);
      if (status != 0) return status;
      at += total;
    }
    return 0;
  }

  void final_break() { out_.put("\n"); }

 private:
  static int fail() { return glue_error(22); }

  int print_element(ElementOffset at, const uint8_t* record, int depth) {
    const uint32_t type = load_u32(record + at_type);
    const uint32_t kind = type & 0x3F;
    const PlixElementKind* row = kind_row(type);
    const char* name = kind == kind_mask_instance ? "usemask"
                       : row != nullptr           ? element_kind_name(type)
                                                  : "UNKNOWN";
    // The line break comes before an element instead of after it, so output at depth 0 does not
    // begin with an empty line. print_view adds the closing break for that depth.
    if (depth != 0) out_.put("\n" + std::string(2 * depth, ' '));
    out_.put(std::string("<") + name);
    count_ = 0;
    // Lines continued attributes up under the first one. For a rect at depth 1 this is 2 + 1 + 4 =
    // 7, the width of the two spaces and "<rect"; the space that starts each attribute follows.
    indent_ = 2 * depth + 1 + std::strlen(name);
    // descriptor, format and the text and easing printers read the record through this pointer, so
    // it has to be set before the first group is printed.
    element_ = record;

    print_apply_style(record);
    const uint32_t code = type & type_code_mask;
    if (code & tc_core) print_group(list(core_names), false);
    if (code & tc_interaction) print_group(list(interaction_names), false);
    if (code & tc_presentation) print_group(list(presentation_names), false);
    if (code & tc_font) print_group(list(font_names), false);
    if (code & tc_gradient) print_group(list(gradient_names), true);
    if (code & tc_timing) print_group(list(timing_names), false);
    if (code & tc_interpolating) print_easing();

    // Animation elements skip the rule table, so a kind name missing from it is no error for them.
    if (code & tc_animation) {
      print_animation_values();
    } else {
      // A mask instance is written as usemask, a name the table does not have, so it borrows the
      // rule of use.
      const KindRule* rule = kind == kind_mask_instance ? rule_of("use") : rule_of(name);
      if (row == nullptr || rule == nullptr) {
        // The tag is closed before failing so that the output shows where the walk stopped. The
        // error passes up through the enclosing elements, which then leave out their end tags.
        out_.put(">");
        return fail();
      }
      bool any = false;
      // Looks for a first printable attribute before anything is written, because maybe_break
      // would otherwise start a line with nothing to follow on it.
      for (size_t i = 0; i < rule->names.count && !any; ++i) any = printable(rule->names.names[i]);
      if (any) {
        maybe_break();
        for (size_t i = 0; i < rule->names.count; ++i) print_attribute(rule->names.names[i]);
      }
      if (kind == kind_style) print_declarations(record);
      if (kind == kind_tref) print_tref_target(record);
    }

    const uint32_t total = load_u32(record + at_total);
    const uint32_t length = load_u16(record + at_length);
    // Equal lengths mean that no bytes are left for children, so the element closes itself.
    if (total == length) {
      out_.put("/>");
      return 0;
    }
    out_.put(">");
    const int status = print_elements(at + length, at + total, depth + 1);
    if (status != 0) return status;
    // Uses just the local name and depth, since the children have replaced the shared state by
    // now.
    out_.put("\n" + std::string(2 * depth, ' ') + "</" + name + ">");
    return 0;
  }

  // The apply-style mode, when it is given and differs from the parent's (at-parse for a
  // top-level element).
  void print_apply_style(const uint8_t* record) {
    const uint32_t mode = (load_u32(record + at_type) >> mode_shift) & 0x3;
    if (mode == mode_unspecified) return;
    // Zero is the index of at-parse, so an element whose parent offset lies outside the view's
    // range, or cannot be read, is compared with that mode.
    uint32_t parent_mode = 0;
    const ElementOffset parent = load_u32(record + at_parent);
    if (parent >= view_->first && parent < view_->end) {
      if (const uint8_t* p = checked_record(view_, parent)) {
        parent_mode = (load_u32(p + at_type) >> mode_shift) & 0x3;
      }
    }
    if (mode == parent_mode) return;
    static const char* const modes[] = {"at-parse", "at-use", "at-load"};
    // The mode is two bits wide but there are three names, so this index depends on the early
    // return above having taken the remaining value.
    put_pair("apply-style", modes[mode]);
  }

  // A text reference prints the id of the text it refers to.
  void print_tref_target(const uint8_t* record) {
    // Position 36 plus four bytes: the length test has to come before the load, which would
    // otherwise read past a shorter record.
    if (load_u16(record + at_length) < tref_target_position + 4) return;
    const ElementOffset target = load_u32(record + tref_target_position);
    const uint8_t* text = target != 0 && target != no_element ? checked_record(view_, target)
                                                              : nullptr;
    if (text == nullptr) return;
    const uint16_t id = load_u16(text + at_id);
    if (id != 0) put_pair("id", get_name_string(view_, id));
  }

  // Prints a style's entries as attributes of the style element. An entry is identified by a name
  // of its own or by a word that leads to a descriptor. The first entry that cannot be read ends
  // the list without failing the print.
  void print_declarations(const uint8_t* style) {
    const uint32_t count = style[style_at_count];
    // The string area begins where the entries end, so it is found by adding the entries' stored
    // length to their start. Values kept as text are offsets into this area.
    const char* strings = reinterpret_cast<const char*>(
        style + style_at_items + load_u16(style + style_at_items_length));
    for (uint32_t n = 0; n < count; ++n) {
      const char* by_name = nullptr;
      uint32_t word = 0, value = 0;
      if (read_style_entry(view_, style, n, &by_name, &word, &value) != 0) return;
      const char* name = by_name;
      uint32_t type = 0;
      if (name == nullptr) {
        const PlixAttributeDescriptor d = find_descriptor(nullptr, word);
        name = attribute_descriptor_name(view_, 0, d != 0 ? d : word);
        type = descriptor_type(d);
      }
      // Stays as the printed value when no formatter applies or the formatter rejects the value,
      // so the declaration still shows up with its name.
      std::string text = "unprintable";
      if (by_name != nullptr || value_type_kept_as_text(word)) {
        text = strings + value;
      } else if (name != nullptr) {
        // The entry's value is a plain word, while format_stored reads bytes from a record, so the
        // word is laid out in memory first. Just four bytes exist here: a translate reads 12 and a
        // rotate 16, so types of that width must not get through the test below.
        uint8_t stored[4];
        store_u32(stored, value);
        const bool narrow = type <= vt_length || type == vt_name || type == vt_duration ||
                            type == vt_keycode || type == vt_shortfixed || type == vt_type ||
                            type == vt_attribute;
        std::string formatted;
        if (narrow && type != vt_event && format_stored(type, name, stored, &formatted)) {
          text = formatted;
        }
      }
      put_pair(name, text);
    }
  }

  // Looks a name up for the current element. Zero stands for both an unknown name and an attribute
  // this element does not have, and the callers skip the attribute in either case.
  PlixAttributeDescriptor descriptor(const char* name) const {
    const uint32_t number = attribute_number(name);
    return number == 0 ? 0 : find_descriptor(element_, number);
  }

  // A text attribute counts as printable without a look at its bytes; print_text decides later
  // whether there is anything to write.
  bool printable(const char* name) {
    const PlixAttributeDescriptor d = descriptor(name);
    if (d == 0) return false;
    if (descriptor_type(d) == vt_text) return true;
    std::string value;
    return format(d, name, &value);
  }

  // Breaks between groups, not inside them. With two attributes on the line the next group
  // continues there, even if it adds seven more; with three or more it starts a new line.
  void maybe_break() {
    if (count_ >= 3) continuation();
  }
  void continuation() {
    out_.put("\n" + std::string(indent_, ' '));
    count_ = 0;
  }

  // Formats names until one succeeds, just to learn whether the group will print, and then formats
  // them again while printing. The line break has to be decided before the first attribute is
  // written.
  void print_group(NameList names, bool gradient) {
    bool any = false;
    for (size_t i = 0; i < names.count && !any; ++i) {
      std::string value;
      any = format(descriptor(names.names[i]), names.names[i], &value);
    }
    if (!any) return;
    maybe_break();
    for (size_t i = 0; i < names.count; ++i) {
      // Keeps gradient-type on the current line and starts the coordinates, colors and opacities
      // on the next.
      if (gradient && i == 1) continuation();
      print_attribute(names.names[i]);
    }
  }

  void print_attribute(const char* name) {
    const PlixAttributeDescriptor d = descriptor(name);
    if (d == 0) return;
    if (descriptor_type(d) == vt_text) {
      print_text(name, d);
      return;
    }
    std::string value;
    if (!format(d, name, &value)) return;
    put_pair(name, value);
  }

  // Builds the whole pair as one piece, so a pair over Output's limit is left out entirely instead
  // of being cut in the middle. The count goes up either way.
  void put_pair(const char* name, const std::string& value) {
    out_.put(std::string(" ") + (name != nullptr ? name : "UNKNOWN") + "='" + value + "'");
    ++count_;
  }

  // The from, to and by of an animation, printed by the kind's own row.
  void print_animation_values() {
    const PlixAttributeDescriptor type = descriptor("attributeType");
    const PlixAttributeDescriptor values[] = {descriptor("from"), descriptor("to"),
                                              descriptor("by")};
    const char* const names[] = {"from", "to", "by"};
    std::string texts[3];
    bool set[3] = {};
    bool any = false;
    // The texts are kept from this pass, so unlike in print_group nothing is formatted twice.
    // attributeType is formatted afterwards but written first.
    for (int i = 0; i < 3; ++i) {
      set[i] = values[i] != 0 && format(values[i], names[i], &texts[i]);
      any = any || set[i];
    }
    std::string type_text;
    const bool type_set = type != 0 && format(type, "attributeType", &type_text);
    if (!any && !type_set) return;
    maybe_break();
    if (type_set) put_pair("attributeType", type_text);
    for (int i = 0; i < 3; ++i) {
      if (set[i]) put_pair(names[i], texts[i]);
    }
  }

  // Reads four signed 16-bit values with eight fraction bits. Stored values of 64, 0, 192 and 256
  // print as (0.25,0.00,0.75,1.00). The attribute is left out when all four hold the unset value
  // 0x8000.
  void print_easing() {
    const PlixAttributeDescriptor d = descriptor("easing");
    if (d == 0) return;
    const uint8_t* stored = element_ + descriptor_position(d);
    bool any = false;
    std::string text = "(";
    for (int i = 0; i < 4; ++i) {
      const auto point = static_cast<int16_t>(load_u16(stored + 2 * i));
      if (point != static_cast<int16_t>(0x8000)) any = true;
      if (i != 0) text += ",";
      text += format_decimals(point / 256.0, 2);
    }
    if (!any) return;
    put_pair("easing", text + ")");
  }

  // Escaped text: printable ASCII and line feeds as they are, the rest as entities.
  void print_text(const char* name, PlixAttributeDescriptor d) {
    const uint32_t kind = load_u32(element_) & 0x3F;
    const uint8_t* stored = nullptr;
    size_t length = 0;
    const uint32_t record_length = load_u16(element_ + at_length);
    if (kind == kind_text || kind == kind_textarea) {
      const uint32_t position = text_buffer_position(element_);
      if (position == 0 || position + 4 > record_length) return;
      stored = element_ + position;
      length = load_u16(element_ + at_text_length);
      if (position + length > record_length) return;
      // This test is made before the line break, so an empty buffer does not leave a blank
      // continuation line. The same test below serves the other kinds.
      if (load_u32(stored) == 0 || (stored[0] == 0 && stored[1] == 1)) return;
      continuation();
    } else {
      const uint32_t position = descriptor_position(d);
      if (position + 4 > record_length) return;
      stored = element_ + position;
      while (position + length < record_length && stored[length] != 0) ++length;
    }
    if (load_u32(stored) == 0 || (stored[0] == 0 && stored[1] == 1)) return;
    out_.put(std::string(" ") + name + "='");
    for (size_t i = 0; i < length;) {
      uint32_t code = stored[i];
      size_t n = 1;
      // A UTF-8 lead byte gives the sequence length, and the mask keeps its payload bits: 0x1F,
      // 0x0F or 0x07 for two, three or four bytes. E2 82 AC becomes 2, then 0x82, then 0x20AC.
      if (code >= 0xC0 && code < 0xF8) {
        n = code >= 0xF0 ? 4 : code >= 0xE0 ? 3 : 2;
        // A sequence cut off by the end of the text is dropped, which avoids reading beyond the
        // length. The closing quote is still written.
        if (i + n > length) break;
        code &= 0x3F >> (n - 1);
        for (size_t k = 1; k < n; ++k) code = (code << 6) | (stored[i + k] & 0x3F);
      }
      i += n;
      // Both quotes and the ampersand are taken out of the plain range because they would end the
      // value or start an entity.
      const bool plain = code == '\n' || (code >= 0x20 && code < 0x7F && code != '\'' &&
                                          code != '"' && code != '&');
      if (plain) {
        out_.put(std::string(1, static_cast<char>(code)));
        continue;
      }
      // A named entity is preferred; without one the code is written in hexadecimal, so 0x20AC
      // gives &#x20AC;.
      const char* entity = entity_name(code, nullptr);
      char piece[24];
      if (entity != nullptr) {
        std::snprintf(piece, sizeof piece, "&%s;", entity);
      } else {
        std::snprintf(piece, sizeof piece, "&#x%X;", static_cast<unsigned>(code));
      }
      out_.put(piece);
    }
    out_.put("'");
    ++count_;
  }

  // The printer's value formats; false leaves the attribute out.
  bool format(PlixAttributeDescriptor d, const char* name, std::string* out) {
    if (d == 0) return false;
    const uint32_t position = descriptor_position(d);
    if (position + stored_value_size(d) > load_u16(element_ + at_length)) return false;
    return format_stored(descriptor_type(d), name, element_ + position, out);
  }

  // Turns stored bytes into text by type; out is assigned only when the result is true. The marks
  // for unset, inherit and none are tested before any conversion because they are also valid
  // numbers: as a signed short, 0xC000 would otherwise print as -16384. The name matters just for
  // the short values repeatCount and filter.
  bool format_stored(uint32_t type, const char* name, const uint8_t* stored, std::string* out) {
    char text[128] = "";
    switch (type) {
      case vt_enum: {
        const uint8_t v = stored[0];
        if (v == 0x80) return false;
        if (v == 0xC0) return *out = "inherit", true;
        if (v == 0xE0) return *out = "none", true;
        const char* keyword = keyword_name(static_cast<int8_t>(v), nullptr);
        if (keyword == nullptr) return false;
        return *out = keyword, true;
      }
      case vt_short: {
        const uint16_t v = load_u16(stored);
        if (v == 0x8000) return false;
        if (v == 0xC000) return *out = "inherit", true;
        if (v == 0xE000) return *out = "none", true;
        if (v == 0x7FFF && std::strcmp(name, "repeatCount") == 0) {
          return *out = "indefinite", true;
        }
        // The value of filter is a set of bits, so it is not printed as a number.
        if (std::strcmp(name, "filter") == 0) return format_filter(v, out);
        return *out = std::to_string(static_cast<int16_t>(v)), true;
      }
      case vt_int: {
        const uint32_t v = load_u32(stored);
        if (v == 0x80000000u) return false;
        if (v == 0xC0000000u) return *out = "inherit", true;
        if (v == 0xE0000000u) return *out = "none", true;
        return *out = std::to_string(static_cast<int32_t>(v)), true;
      }
      case vt_color: {
        const uint32_t v = load_u32(stored);
        if (v == 0x80000000u) return false;
        if (v == 0xC0000000u) return *out = "inherit", true;
        if (v == 0xE0000000u) return *out = "none", true;
        // A color is matched against the CSS names first, then against the theme's names, and is
        // written as hexadecimal when neither has it.
        if (const char* css = color_name(v, nullptr)) return *out = css, true;
        const NamedTable theme = theme_color_table();
        for (uint32_t i = 0; i < theme.count; ++i) {
          if (static_cast<uint32_t>(theme.rows[i].value) == v) return *out = theme.rows[i].name, true;
        }
        // The lowest byte is printed first and the highest is ignored: 0x000080FF gives #FF8000.
        std::snprintf(text, sizeof text, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF,
                      (v >> 16) & 0xFF);
        return *out = text, true;
      }
      case vt_fixed: {
        const uint32_t v = load_u32(stored);
        if (v == 0x80000000u) return false;
        if (v == 0xC0000000u) return *out = "inherit", true;
        // Sixteen fraction bits: 0x00018000 is 98304, and 98304 / 65536 prints as 1.50.
        return *out = format_decimals(static_cast<int32_t>(v) / 65536.0, 2), true;
      }
      case vt_shortfixed: {
        const uint16_t v = load_u16(stored);
        if (v == 0x8000) return false;
        if (v == 0xC000) return *out = "inherit", true;
        return *out = format_decimals(static_cast<int16_t>(v) / 256.0, 2), true;
      }
      case vt_length: {
        const uint32_t v = load_u32(stored);
        if (v == 0x80000000u) return false;
        // The inherit mark of a length is 0x40000000, not the 0xC0000000 used by the other 32-bit
        // types here. components makes the same distinction.
        if (v == 0x40000000u) return *out = "inherit", true;
        if (format_length_value(view_->context, v, text, sizeof text) != 0) return false;
        return *out = text, true;
      }
      case vt_duration: {
        const uint32_t v = load_u32(stored);
        if (v == 0x80000000u) return false;
        // Counts thousandths, so 1500 prints as 1.500.
        return *out = format_decimals(v / 1000.0, 3), true;
      }
      case vt_name: {
        const uint16_t v = load_u16(stored);
        if (v == 0) return false;
        const char* text_name = get_name_string(view_, v);
        if (text_name == nullptr || text_name[0] == '\0') return false;
        return *out = text_name, true;
      }
      case vt_keycode: {
        const uint16_t v = load_u16(stored);
        if (v == 0x8000) return false;
        if (v == 0xC000) return *out = "inherit", true;
        // Key names take precedence, then letters and digits print as themselves. Other codes
        // print as a signed number after "#", so 0xFFFF gives #-1.
        if (const char* key = key_name(static_cast<int16_t>(v), nullptr)) return *out = key, true;
        if ((v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z') || (v >= '0' && v <= '9')) {
          return *out = std::string(1, static_cast<char>(v)), true;
        }
        return *out = "#" + std::to_string(static_cast<int16_t>(v)), true;
      }
      case vt_type: {
        const uint16_t v = load_u16(stored);
        if (v == 0) return false;
        if (format_type_value(view_, v, text, sizeof text) != 0) return false;
        return *out = text, true;
      }
      case vt_attribute: {
        const char* attribute = attribute_descriptor_name(view_, 0, load_u32(stored));
        if (attribute == nullptr) return false;
        return *out = attribute, true;
      }
      case vt_translate:
        return components(stored, 3, true, out);
      case vt_scale:
        return components(stored, 3, false, out);
      case vt_rotate:
        return components(stored, 4, false, out);
      case vt_transform:
        return format_transform(stored, out);
      case vt_event:
      case vt_trigger: {
        // These two types are formatted by their row in the value type table. The formatter
        // receives the address of the stored bytes when the value is wider than four bytes or is a
        // trigger, and the word itself otherwise.
        const PlixValueType& row = value_types()[type];
        if (row.has_unset && load_u32(stored) == row.unset) return false;
        if (row.format == nullptr) return false;
        const uintptr_t value = row.size > 4 || type == vt_trigger
                                    ? reinterpret_cast<uintptr_t>(stored)
                                    : load_u32(stored);
        if (row.format(view_->context, value, text, sizeof text) != 0 || text[0] == '\0') {
          return false;
        }
        return *out = text, true;
      }
      // The error's return value is dropped on purpose: a type without a format costs this one
      // attribute and the print goes on.
      default:
        (void)glue_error(22);
        return false;
    }
  }

  // The set components joined by ","; false when none is set.
  bool components(const uint8_t* stored, int count, bool lengths, std::string* out) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const uint32_t v = load_u32(stored + 4 * i);
      // A record's defaults fill unset components with 0x80 bytes.
      if (v == 0x80000000u || v == 0x80808080u) continue;
      std::string piece;
      if (lengths) {
        char buffer[64] = "";
        if (v == 0x40000000u) {
          piece = "inherit";
        } else if (format_length_value(view_->context, v, buffer, sizeof buffer) == 0) {
          piece = buffer;
        } else {
          continue;
        }
      } else {
        piece = v == 0xC0000000u ? "inherit"
                                 : format_decimals(static_cast<int32_t>(v) / 65536.0, 2);
      }
      // Tests the text collected so far, not the index, so skipped leading components leave no
      // stray comma.
      if (!text.empty()) text += ",";
      text += piece;
    }
    if (text.empty()) return false;
    return *out = text, true;
  }

  // The transform constants count words, hence the factor of four. The parts that are set come out
  // as translate, scale and rotate in that order, separated by spaces. part can be reused because
  // components replaces it whenever it returns true.
  bool format_transform(const uint8_t* stored, std::string* out) {
    std::string text, part;
    if (components(stored + 4 * transform_translate, 3, true, &part)) {
      text += "translate(" + part + ")";
    }
    if (components(stored + 4 * transform_scale, 3, false, &part)) {
      text += (text.empty() ? "" : " ") + std::string("scale(") + part + ")";
    }
    if (components(stored + 4 * transform_rotate, 4, false, &part)) {
      text += (text.empty() ? "" : " ") + std::string("rotate(") + part + ")";
    }
    if (text.empty()) return false;
    return *out = text, true;
  }

  static bool format_filter(uint16_t v, std::string* out) {
    if (v == 0xE000) return *out = "none", true;
    std::string text;
    // Names the set bits from the lowest up: 0x0012 has bits 1 and 4 and gives "image-dither,
    // subpixel-position". A bit without a name still appears, as unprintable, while a value of
    // zero leaves the attribute out.
    for (int bit = 0; bit < 16; ++bit) {
      if ((v & (1u << bit)) == 0) continue;
      if (!text.empty()) text += ", ";
      text += bit == 1 ? "image-dither" : bit == 4 ? "subpixel-position" : "unprintable";
    }
    if (text.empty()) return false;
    return *out = text, true;
  }

  Output out_;
  svgml* view_;
  const uint8_t* element_ = nullptr;
  int count_ = 0;
  size_t indent_ = 0;
};

}  // namespace

}  // namespace zv::plix

// Prints the elements from start to end, with offsets of zero standing for defaults. A view
// without buffers and a read-only view print nothing and still return 0; a record that cannot be
// read returns an error. A depth above zero indents the output and leaves out the final line
// break.
int print_view(std::FILE* file, svgml* view, ElementOffset start, ElementOffset end,
               int depth) {
  using namespace zv::plix;
  if (view == nullptr || view->mem == nullptr || view->mem->buffers.empty()) return 0;
  if (view->creation_flags & create_read_only) return 0;
  // A start of zero means the first element, and a zero end then means the end of the view. This
  // must be settled before the next test, which gives a zero end another meaning.
  if (start == 0) {
    start = view->first;
    if (end == 0) end = view->end;
  }
  // A start without an end selects that one element and its children: with start 500 and a total
  // of 100 the range ends at 600.
  if (end == 0) {
    const uint8_t* record = checked_record(view, start);
    if (record == nullptr) return glue_error(22);
    end = start + load_u32(record + at_total);
  }
  Printer printer(file, view);
  const int status = printer.print_elements(start, end, depth);
  if (status == 0 && depth == 0) printer.final_break();
  return status;
}
