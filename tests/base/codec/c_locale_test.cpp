// Numbers in JSON and in the CBOR member reader's texts use a dot as the decimal point even
// when the thread's locale writes a comma.

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <string>

#include "base/codec/cbor_member_reader.h"
#include "base/codec/json_writer.h"
#include "base/util/text_util.h"

namespace {

// Tries several names because systems spell and install locales differently, and returns null when
// none exists. Only the numeric category is taken from the named locale. The caller owns the
// result and must free it.
locale_t comma_locale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
    const locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (locale != static_cast<locale_t>(nullptr)) return locale;
  }
  return static_cast<locale_t>(nullptr);
}

// Switches this thread to a comma-decimal locale for the test's duration.
class CommaLocale : public testing::Test {
 protected:
  void SetUp() override {
    m_locale = comma_locale();
    if (m_locale == static_cast<locale_t>(nullptr)) {
      GTEST_SKIP() << "no comma-decimal locale is installed (Debian package locales-all)";
    }
    m_previous = uselocale(m_locale);
    char check[16];
    std::snprintf(check, sizeof check, "%g", 1.5);
    // Without this check, a locale that still writes a dot would let the tests pass while proving
    // nothing.
    ASSERT_STREQ(check, "1,5") << "the locale is not in effect";
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when no locale was switched and there is nothing
    // to restore.
    if (m_locale == static_cast<locale_t>(nullptr)) return;
    // The previous locale goes back first, as a locale still in use by the thread must not be
    // freed.
    uselocale(m_previous);
    freelocale(m_locale);
  }

  locale_t m_locale = static_cast<locale_t>(nullptr);
  locale_t m_previous = static_cast<locale_t>(nullptr);
};

TEST_F(CommaLocale, JsonDoublesAreWrittenWithADot) {
  char buffer[64] = "";
  // The three calls append to one buffer. The last argument asks for a separating comma in front,
  // so it is false for x only.
  ASSERT_GT(Zvutil_Json_AddDouble(buffer, sizeof buffer, "x", 1.5, false), 0u);
  ASSERT_GT(Zvutil_Json_AddDouble(buffer, sizeof buffer, "y", -0.000123, true), 0u);
  ASSERT_GT(Zvutil_Json_AddDouble(buffer, sizeof buffer, "z", 1234567.0, true), 0u);
  EXPECT_STREQ(buffer, R"("x":1.5,"y":-0.000123,"z":1.23457e+06)");
}

TEST_F(CommaLocale, CborFloatsReadAsTextWithADot) {
  const char message[] = "\xa1\x61\x6b\xfb\x3f\xf8\x00\x00\x00\x00\x00\x00";  // {"k": 1.5}
  char buffer[32];
  ASSERT_EQ(Zvutil_Cbor_GetMember(message, sizeof message - 1, "k", 0, buffer, sizeof buffer,
                                  nullptr),
            0);
  EXPECT_STREQ(buffer, "1.500000");
}

TEST_F(CommaLocale, NumbersAreParsedWithADot) {
  EXPECT_EQ(zv::util::parse_double("39.2266"), 39.2266);
  EXPECT_EQ(zv::util::parse_double("-9.81e0"), -9.81);
  // The text is refused as a whole, not read as 39 up to the comma. By contrast, strtod_c below
  // stops at the x and reports where.
  EXPECT_FALSE(zv::util::parse_double("39,2266"));
  char* end = nullptr;
  EXPECT_EQ(zv::util::strtod_c("2.5x", &end), 2.5);
  EXPECT_STREQ(end, "x");
}

}  // namespace
