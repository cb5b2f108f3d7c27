// toLocaleString of numbers in the user's locale: grouping and the decimal separator of the
// system settings, thousandths rounded half away from zero, 64-bit whole parts, distances,
// and the digit glyphs.

#include "support/js/api_fixture.h"
#include "services/settings/system_settings.h"
#include "support/plix/plix_test_support.h"

namespace zv::test {
namespace {

class NumberFormat : public ApiTest {
 protected:
  void SetUp() override {
    // A locale that writes 1.234,5: neither separator is the engine's own.
    hooks.set_setting<char>(zv::plix::k_setting_decimal_separator, ',');
    hooks.set_setting<char>(zv::plix::k_setting_group_separator, '.');
    hooks.set_setting<uint16_t>(zv::plix::k_setting_group_size, 3);
    start_engine();
  }
  std::string formatted(const std::string& expression) {
    const std::vector<std::string> lines = run("console.log(" + expression + ")");
    const std::string prefix = "app/index.js:1:1> ";
    if (lines.size() != 1 || lines[0].rfind(prefix, 0) != 0) {
      ADD_FAILURE() << expression << " printed " << testing::PrintToString(lines);
      return {};
    }
    return lines[0].substr(prefix.size());
  }

  zv::plix::Hooks plix_hooks;
  zv::plix::Hooks::Install plix_hooks_installed{plix_hooks};
  zv::plix::test::HookScope hooks;
};

TEST_F(NumberFormat, NumbersTakeTheLocalesSeparatorsAndThousandths) {
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"(987.6541).toLocaleString()", "987,654"},
      {"(56789.5).toLocaleString()", "56.789,5"},
      {"(2).toLocaleString()", "2"},
      {"(-0.5).toLocaleString()", "-0,5"},
      {"(-9876).toLocaleString()", "-9.876"},
      {"(1.9996).toLocaleString()", "2"},
      {"(0.0004).toLocaleString()", "0"},
      {"(-0.0004).toLocaleString()", "0"},
      // Whole parts past 32 bits keep every digit.
      {"(1099511627776.25).toLocaleString()", "1.099.511.627.776,25"},
      {"(-4294967296).toLocaleString()", "-4.294.967.296"},
      // Twenty digits, or no number at all, give the empty text.
      {"'[' + (1e19).toLocaleString() + ']'", "[]"},
      {"'[' + NaN.toLocaleString() + ']'", "[]"},
      {"'[' + (-Infinity).toLocaleString() + ']'", "[]"},
      // Options only count as the second argument, as an object.
      {"(1234.5).toLocaleString('de', 'distance')", "1.234,5"},
      {"(1234.5).toLocaleString('de', {style: 'speed'})", "1.234,5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatted(c.expression), c.expected) << c.expression;
  }
}

TEST_F(NumberFormat, DistancesAreRoundedMillimetresInTheMeasurementUnits) {
  // The simulator's measurement setting is "us" (0) until the user changes it: miles.
  uint32_t unit = 99;
  uint16_t length = 0;
  ASSERT_EQ(ZvSystemSettings_GetMeasurementType(&unit, sizeof unit, &length), kzv_ok);
  ASSERT_EQ(unit, 0u);
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"(1234567).toLocaleString(undefined, {style: 'distance'})", "0,77"},
      // 0.005 mile is 8,046.72 mm: the millimetres round half away from zero first.
      {"(8046.4).toLocaleString(undefined, {style: 'distance'})", "0,00"},
      {"(8046.5).toLocaleString(undefined, {style: 'distance'})", "0,01"},
      {"(-5000).toLocaleString(undefined, {style: 'distance'})", "0,00"},
      {"(2000000000).toLocaleString(undefined, {style: 'distance'})", "1.242,74"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatted(c.expression), c.expected) << c.expression;
  }
}

TEST_F(NumberFormat, GlyphOptionsSwapTheDigitsForTheirMonospacedCodes) {
  const char* codes = ".split('').map(function (c) { return c.charCodeAt(0); }).join(' ')";
  EXPECT_EQ(formatted("(12).toLocaleString(undefined, {glyphs: 'monospace'})" +
                      std::string(codes)),
            "17 18");
  EXPECT_EQ(formatted("(12).toLocaleString(undefined, {glyphs: 'monospace-skip-leading-1'})" +
                      std::string(codes)),
            "49 18");
  EXPECT_EQ(formatted("(12).toLocaleString(undefined, {glyphs: 'Monospace'})" +
                      std::string(codes)),
            "49 50");
}

}  // namespace
}  // namespace zv::test
