/*
 * Converts transform lists such as "translate(5) rotate(45) scale(2)" to a fixed block of words
 * and back. The kinds table drives both directions: it gives each part its place in the block, its
 * argument parser and its position in the output order. parse_transform_value splits the text into
 * parts and lets the part parsers fill their word groups with defaults for omitted arguments; the
 * formatters drop those defaults again. A part that was not given keeps the unset mark in its
 * first word, which is how formatting knows to skip it.
 */
#include "plix/svgml/transform_values.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/svgml/color_values.h"
#include "plix/svgml/content_text.h"

namespace {

using zv::plix::fixed_one;
using zv::plix::transform_words;

constexpr int text_cut = 132;
// Fills the words of a part that was not given; formatting tests only a part's first word for it.
constexpr uint32_t unset_word = 0x80000000;

int32_t text_length(const char* text, int32_t length) {
  return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

// type indexes the table of value types. count returns how many values were read, which callers
// use to tell omitted arguments from given ones.
int read_array(PlixContext* context, uint32_t type, uint32_t* words, uint32_t minimum,
               uint32_t maximum, uint32_t* count, const char* text, int32_t length,
               const char* element_id) {
  return parse_value_array(context, &zv::plix::value_types()[type], words, minimum, maximum,
                           count, text, length, element_id);
}

struct Kind {
  std::string_view name;
  // One bit per part, rising in the expected order, so that one mask can reveal both repeats and
  // wrong order.
  uint32_t order_bit;
  // Where the part's group of words starts in the whole transform block.
  uint32_t first_word;
  const char* message;
  int (*parse)(PlixContext*, const char*, int32_t, void*, const char*);
};

// The row order is also the output order and must match the formats array in
// format_transform_value, which is indexed alongside it.
constexpr std::array<Kind, 3> kinds = {{
    {"translate", 1, zv::plix::transform_translate, "Invalid translate value",
     parse_translate_value},
    {"rotate", 2, zv::plix::transform_rotate, "Invalid rotate value", parse_rotate_value},
    {"scale", 4, zv::plix::transform_scale, "Invalid scale value", parse_scale_value},
}};

// Appends "," and then one formatted value; the cursor moves past it.
int append_value(PlixContext* context, int (*format)(PlixContext*, int32_t, char*, size_t),
                 int32_t value, bool first, char** cursor, size_t* room) {
  if (!first && append_text(cursor, room, ",") != 0) return text_cut;
  // The value is formatted on its own first, so one that does not fit here fails without being
  // appended in part.
  char buffer[32];
  if (format(context, value, buffer, sizeof buffer) != 0) return text_cut;
  return append_text(cursor, room, buffer);
}

// Adapts the length formatter, which takes an unsigned word, to the signature that format_words
// expects.
int format_length_word(PlixContext* context, int32_t value, char* output, size_t size) {
  return format_length_value(context, static_cast<uint32_t>(value), output, size);
}

int format_words(PlixContext* context, int (*format)(PlixContext*, int32_t, char*, size_t),
                 const uint32_t* words, uint32_t count, char* output, size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  // Starts from an empty string, because values are appended one by one; on a cut the output may
  // already hold the earlier ones.
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  for (uint32_t i = 0; i < count; ++i) {
    if (append_value(context, format, static_cast<int32_t>(words[i]), i == 0, &cursor, &room) !=
        0) {
      return text_cut;
    }
  }
  return kplix_ok;
}

}  // namespace

int parse_translate_value(PlixContext* context, const char* text, int32_t length,
                          void* destination, const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  // Omitted values stay 0, so "5" gives 5, 0, 0.
  uint32_t words[3] = {0, 0, 0};
  uint32_t count = 0;
  const int status = read_array(context, zv::plix::vt_length, words, 1, 3, &count, text,
                                text_length(text, length), element_id);
  if (status != kplix_ok) return status;
  // The destination is written only after success, so a failed parse leaves the earlier value in
  // place.
  std::memcpy(destination, words, sizeof words);
  return kplix_ok;
}

int parse_rotate_value(PlixContext* context, const char* text, int32_t length,
                       void* destination, const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  // One number alone is completed with 0, 0 and fixed_one, so "45" gives 45, 0, 0, 1.
  uint32_t words[4] = {0, 0, 0, fixed_one};
  uint32_t count = 0;
  const int status = read_array(context, zv::plix::vt_fixed, words, 1, 4, &count, text,
                                text_length(text, length), element_id);
  if (status != kplix_ok) return status;
  // The three further values come together or not at all; 2 or 3 numbers would mix given values
  // with defaults.
  if (count == 2 || count == 3) return kplix_invalid;
  std::memcpy(destination, words, sizeof words);
  return kplix_ok;
}

int parse_scale_value(PlixContext* context, const char* text, int32_t length,
                      void* destination, const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  uint32_t words[3] = {0, 0, fixed_one};
  uint32_t count = 0;
  const int status = read_array(context, zv::plix::vt_fixed, words, 1, 3, &count, text,
                                text_length(text, length), element_id);
  if (status != kplix_ok) return status;
  // A single number applies to all three words: "2" gives 2, 2, 2. With two numbers the third
  // stays at one, so "2,3" gives 2, 3, 1.
  if (count == 1) words[1] = words[2] = words[0];
  std::memcpy(destination, words, sizeof words);
  return kplix_ok;
}

int parse_transform_value(PlixContext* context, const char* text, int32_t length,
                          void* destination, const char* element_id) {
  if (text == nullptr || destination == nullptr) return kplix_invalid;
  length = text_length(text, length);
  uint32_t words[transform_words];
  // Matched before trimming, so exactly these seven letters count.
  if (length == 7 && std::memcmp(text, "inherit", 7) == 0) {
    for (uint32_t i = 0; i < transform_words; ++i) {
      // The translate words are lengths and the others fixed-point values, and each type has its
      // own inherit mark. The test relies on the translate group lying before the rotate group.
      words[i] = i < zv::plix::transform_rotate ? 0x40000000 : 0xC0000000;
    }
    std::memcpy(destination, words, sizeof words);
    return kplix_ok;
  }
  // All parts start as not given; a part's parser overwrites its group only when it succeeds.
  for (uint32_t& word : words) word = unset_word;
  const char* whole = text;
  int32_t whole_length = length;
  trim_value_text(&whole, &whole_length);
  if (whole_length == 0) return kplix_invalid;

  uint32_t seen = 0;
  for (int32_t at = 0; at < whole_length;) {
    while (at < whole_length && zv::plix::is_markup_space(whole[at])) ++at;
    const char* name = whole + at;
    const void* open = std::memchr(name, '(', static_cast<size_t>(whole_length - at));
    if (open == nullptr) {
      report_value_message(kplix_invalid, "Missing '(' in value", whole, whole_length,
                           element_id);
      return kplix_invalid;
    }
    // The name is everything up to the '(' and is compared exactly, so "rotate (45)", with a space
    // before the bracket, is an unknown type.
    const auto name_length = static_cast<int32_t>(static_cast<const char*>(open) - name);
    const char* arguments = name + name_length + 1;
    const int32_t after_open = static_cast<int32_t>(arguments - whole);
    const void* close = std::memchr(arguments, ')', static_cast<size_t>(whole_length - after_open));
    if (close == nullptr) {
      report_value_message(kplix_invalid, "Missing ')' in value", whole, whole_length,
                           element_id);
      return kplix_invalid;
    }
    const auto argument_length =
        static_cast<int32_t>(static_cast<const char*>(close) - arguments);
    const std::string_view name_text(name, static_cast<size_t>(name_length));
    const Kind* kind = nullptr;
    for (const Kind& k : kinds) {
      if (k.name == name_text) kind = &k;
    }
    if (kind == nullptr) {
      report_value_message(kplix_invalid, "Invalid transform type", name, name_length,
                           element_id);
      return kplix_invalid;
    }
    // Both are warnings: the part is still read.
    if ((seen & kind->order_bit) != 0) {
      report_value_message(0, "Duplicate transform", whole, whole_length, element_id);
    } else if (seen > kind->order_bit) {
      // With this part's own bit clear, the mask exceeds the bit only if a later part was already
      // seen. For "scale(2) rotate(45)" seen is 4 and rotate's bit is 2, so it warns; translate
      // before scale gives 1 against 4 and passes.
      report_value_message(0, "Invalid transform order", whole, whole_length, element_id);
    }
    seen |= kind->order_bit;
    // The part lands in its fixed group, so a duplicate replaces the earlier values and the
    // written order is not kept.
    const int status =
        kind->parse(context, arguments, argument_length, words + kind->first_word, element_id);
    if (status != kplix_ok) {
      report_value_message(status, kind->message, arguments, argument_length, element_id);
      return status;
    }
    at = static_cast<int32_t>(static_cast<const char*>(close) - whole) + 1;
    // Spaces with at most one ',' among them separate parts.
    int commas = 0;
    while (at < whole_length && (zv::plix::is_markup_space(whole[at]) || whole[at] == ',')) {
      // The second ',' is left unread and becomes the start of the next name:
      // "rotate(1),,scale(2)" fails on the type ",scale". A single ',' at the very end is
      // accepted.
      if (whole[at] == ',' && ++commas > 1) break;
      ++at;
    }
  }
  // Reached only when every part was read, so an error part-way leaves the destination unchanged.
  std::memcpy(destination, words, sizeof words);
  return kplix_ok;
}

int format_translate_args(PlixContext* context, const uint32_t* words, char* output,
                          size_t size) {
  // Trailing zeros are left out because the parser puts them back: 5, 0, 0 prints "5", while 0, 0,
  // 3 needs all three to keep its position.
  const uint32_t count = words[2] != 0 ? 3 : words[1] != 0 ? 2 : 1;
  return format_words(context, format_length_word, words, count, output, size);
}

int format_rotate_args(PlixContext* context, const uint32_t* words, char* output, size_t size) {
  // Prints either 1 or 4 values, the two counts that parse_rotate_value accepts.
  const bool centred = words[1] != 0 || words[2] != 0 || words[3] != fixed_one;
  return format_words(context, format_fixed_value, words, centred ? 4 : 1, output, size);
}

int format_scale_args(PlixContext* context, const uint32_t* words, char* output, size_t size) {
  // Equal words shrink to one number. Otherwise all three are printed, so 2, 3, 1 becomes "2,3,1"
  // although two would read back the same.
  const bool uniform = words[0] == words[1] && words[1] == words[2];
  return format_words(context, format_fixed_value, words, uniform ? 1 : 3, output, size);
}

int format_transform_value(PlixContext* context, const uint32_t* words, char* output,
                           size_t size) {
  if (output == nullptr || size == 0) return text_cut;
  output[0] = '\0';
  char* cursor = output;
  size_t room = size;
  using Format = int (*)(PlixContext*, const uint32_t*, char*, size_t);
  constexpr std::array<Format, 3> formats = {format_translate_args, format_rotate_args,
                                             format_scale_args};
  bool first = true;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const uint32_t* part = words + kinds[k].first_word;
    // If no part was given the loop appends nothing and the result is an empty string with status
    // 0.
    if (part[0] == unset_word) continue;
    // Large enough for the longest list: four values of up to 31 characters, three commas and the
    // terminator make 128.
    char arguments[128];
    if (formats[k](context, part, arguments, sizeof arguments) != 0) return text_cut;
    // The space goes before a part once an earlier one has been printed, so skipped parts leave no
    // stray spaces.
    if (!first && append_text(&cursor, &room, " ") != 0) return text_cut;
    first = false;
    if (append_text(&cursor, &room, std::string(kinds[k].name).c_str()) != 0 ||
        append_text(&cursor, &room, "(") != 0 || append_text(&cursor, &room, arguments) != 0 ||
        append_text(&cursor, &room, ")") != 0) {
      return text_cut;
    }
  }
  return kplix_ok;
}
