/*
 * Checks the lookup from an entity name, given without '&' and ';', to its code point. Names must
 * match in full and in case: "AElig" is 198 and "aelig" 230, while "am" and "ampx" do not find
 * "amp". A failed lookup has no separate status; it returns '?', the character to show instead.
 */
#include "plix/svgml/markup_entities.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zv::plix::test {
namespace {

TEST(MarkupEntities, NamesAreFoundExactlyAndUnknownNamesGiveQuestionMark) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"nbsp", 160}, {"yuml", 255},   {"AElig", 198}, {"aelig", 230}, {"ETH", 208},
      {"eth", 240},  {"frac34", 190}, {"THORN", 222}, {"Yacute", 221}, {"divide", 247},
      {"nl", 10},    {"excl", 33},    {"comma", 44},  {"period", 46}, {"lt", 60},
      {"gt", 62},    {"amp", 38},     {"rbrace", 125}, {"verbar", 124}, {"grave", 96},
      {"Amp", '?'},  {"AMP", '?'},    {"ampx", '?'},  {"am", '?'},    {"", '?'},
      {"hyphen", '?'}, {"zzzz", '?'}, {"AAAA", '?'},
  };
  for (const auto& [name, code_point] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(named_entity_code_point(name), code_point);
  }
}

}  // namespace
}  // namespace zv::plix::test
