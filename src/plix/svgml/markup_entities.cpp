/*
 * Turns character references into code points and back again. One table, built and sorted at
 * compile time, serves both ways: a binary search by name, and a plain scan by code point. Numeric
 * references are summed digit by digit and judged once complete. An unknown name and an impossible
 * number both give replacement_code_point, not an error.
 */
#include "plix/svgml/markup_entities.h"

#include <algorithm>
#include <array>

namespace zv::plix {
namespace {

struct Entity {
  std::string_view name;
  uint32_t code_point;
};

// The Latin-1 names, in code-point order from 160.
constexpr std::array<std::string_view, 96> latin1_names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Each entry carries its code point because these have gaps, unlike the Latin-1 names, whose
// position gives it.
constexpr std::array<Entity, 30> ascii_entities = {{
    {"nl", 10},       {"excl", 33},   {"quot", 34},   {"num", 35},    {"dollar", 36},
    {"percnt", 37},   {"amp", 38},    {"apos", 39},   {"lpar", 40},   {"rpar", 41},
    {"ast", 42},      {"plus", 43},   {"comma", 44},  {"period", 46}, {"sol", 47},
    {"colon", 58},    {"semi", 59},   {"lt", 60},     {"equals", 61}, {"gt", 62},
    {"quest", 63},    {"lbrack", 91}, {"bsol", 92},   {"rbrack", 93}, {"hat", 94},
    {"lowbar", 95},   {"grave", 96},  {"lbrace", 123}, {"verbar", 124}, {"rbrace", 125},
}};

// "copy" stands at index 9 of the Latin-1 names, so it gets 160 + 9 = 169.
constexpr auto entity_table = [] {
  std::array<Entity, latin1_names.size() + ascii_entities.size()> table{};
  size_t next = 0;
  for (size_t i = 0; i < latin1_names.size(); ++i) {
    table[next++] = {latin1_names[i], static_cast<uint32_t>(160 + i)};
  }
  for (const Entity& e : ascii_entities) table[next++] = e;
  // Byte order puts capitals before small letters; the lookup must compare the same way or the
  // search misses names.
  std::sort(table.begin(), table.end(),
            [](const Entity& a, const Entity& b) { return a.name < b.name; });
  return table;
}();
static_assert(entity_table.size() == 126);

}  // namespace

uint32_t named_entity_code_point(std::string_view name) {
  const auto found = std::lower_bound(
      entity_table.begin(), entity_table.end(), name,
      [](const Entity& e, std::string_view n) { return e.name < n; });
  // lower_bound stops at the first name not less than the wanted one, which may be the end or
  // another name.
  if (found == entity_table.end() || found->name != name) return replacement_code_point;
  return found->code_point;
}

uint32_t numeric_entity_code_point(uint32_t value) {
  if (value == 0 || value > max_code_point || (value >= 0xD800 && value <= 0xDFFF)) {
    return replacement_code_point;
  }
  return value;
}

// The largest value still multiplied is 0x10FFFF, and 0x10FFFF * 16 + 15 = 0x10FFFFF fits in 32
// bits.
uint32_t accumulate_entity_digit(uint32_t value, uint32_t radix, uint32_t digit) {
  if (value > max_code_point) return value;
  return value * radix + digit;
}

}  // namespace zv::plix

// Each name views a whole literal, so data() is terminated.
const char* entity_name(uint32_t code_point, const char* fallback) {
  for (const zv::plix::Entity& e : zv::plix::entity_table) {
    if (e.code_point == code_point) return e.name.data();
  }
  return fallback;
}
