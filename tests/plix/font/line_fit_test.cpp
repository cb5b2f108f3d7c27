/*
 * Checks where a line of text ends when it may only be so wide. The first tests drive line_fit
 * with the made-up widths of FixedMetrics, so an expected offset can be worked out by counting
 * characters; the hard-break scan and the character classes are then probed directly.
 * LineLengthTest asks similar questions of line_length and fit_ellipsis with real fonts. There the
 * limits are measured through the same font state instead of being written as numbers, so the
 * expectations don't depend on exact glyph sizes. Offsets count UTF-8 bytes, not characters.
 */
#include "plix/i18n/line_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/font_fixture.h"
#include "support/plix/fake_app_framework.h"
#include "plix/glue/ui_glue.h"

namespace {

using namespace zv::plix;
using namespace zv::plix::test;

// Four ASCII letters packed into one word, the first in the high byte: 0x65, 0x6E, 0x75, 0x73 are
// e, n, u, s.
constexpr uint32_t enus = 0x656E7573;
constexpr uint32_t dede = 0x64656465;
constexpr uint32_t jajp = 0x6A616A70;
constexpr uint32_t kokr = 0x6B6F6B72;

// Every glyph 10 pixels wide (ink 1..9), "-" 6, no kerning: widths are character counts.
class FixedMetrics final : public GlyphMetricsSource {
 public:
  int32_t kerning(uint32_t, uint32_t) override { return 0; }
  // Ink starts 1 pixel in and is 2 narrower than the advance, so the ink of n plain letters ends
  // at 10n - 1. A space moves the pen but leaves no ink.
  bool glyph_metrics(uint32_t c, int32_t* advance, int32_t* left, int32_t* width) override {
    *advance = c == '-' ? 6 : 10;
    *left = 1;
    *width = c == ' ' ? 0 : *advance - 2;
    return true;
  }
};

// fit is how many bytes the width alone admits, end is where the line stops. They differ when the
// last usable break lies before the last character that fits. result is 0 when the text had to be
// cut without a break.
struct Line {
  int result;
  int32_t end;
  int32_t fit;
};

Line fit_line(const std::string& text, int32_t max_width, uint32_t locale) {
  FixedMetrics metrics;
  // No case expects -1, so an output that line_fit leaves unwritten fails the comparison.
  Line line{-1, -1, -1};
  int32_t hyphen = 0;
  line.result = line_fit(metrics, max_width, 0, locale, text.data(), text.size(), &line.end,
                         &line.fit, &hyphen);
  return line;
}

TEST(LineFit, BreakOpportunitiesFollowTheLocale) {
  struct Case {
    const char* name;
    std::string text;
    int32_t width;
    uint32_t locale;
    Line expected;
  };
  // In "words", nine characters take 90 and a tenth would reach 100, past 95: fit is 9 and the
  // line goes back to the break at 8. "Kraft-" takes 56, "Kraft-We" 76 and one letter more 86, so
  // 80 admits 8 bytes. The ideographs, kana and Hangul here take three bytes each, so two of them
  // make 6. "abc" plus a visible hyphen takes 30 + 6 = 36, which fits in 40 but not in 35. The
  // soft hyphen literals are split because the "d" after \xAD would be read as a further hex
  // digit.
  const Case cases[] = {
      // Breaks lie before and after each space: the line takes the space after "two".
      {"words", "one two three", 95, enus, {1, 8, 9}},
      {"everything fits", "one two", 200, enus, {1, 7, 7}},
      {"one long word is cut", "abcdefghij", 45, enus, {0, 4, 4}},
      {"hyphen in dede", "Kraft-Werk", 80, dede, {1, 6, 8}},
      {"hyphen in enus", "Kraft-Werk", 80, enus, {0, 8, 8}},
      // Ideographs break between any two, not before a small kana or U+3002, not after U+300C.
      {"ideographs", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", 25, jajp, {1, 6, 6}},
      {"small kana", "\xE4\xB8\x80\xE4\xBA\x8C\xE3\x81\x81", 25, jajp, {1, 3, 6}},
      {"full stop", "\xE4\xB8\x80\xE4\xBA\x8C\xE3\x80\x82", 25, jajp, {1, 3, 6}},
      {"corner bracket", "\xE4\xB8\x80\xE3\x80\x8C\xE4\xBA\x8C\xE4\xB8\x89", 25, jajp, {0, 6, 6}},
      // Korean breaks only before spaces (and after soft hyphens).
      {"hangul in kokr", "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4", 25, kokr, {0, 6, 6}},
      {"hangul in jajp", "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4", 25, jajp, {1, 6, 6}},
      {"hangul space", "\xEA\xB0\x80 \xEB\x82\x98\xEB\x8B\xA4", 35, kokr, {1, 3, 7}},
      // A soft hyphen breaks only while a hyphen still fits after the text before it.
      {"soft hyphen fits", "abc\xC2\xAD" "defg", 40, enus, {1, 5, 6}},
      {"soft hyphen does not", "abc\xC2\xAD" "defg", 35, enus, {0, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Line line = fit_line(c.text, c.width, c.locale);
    EXPECT_EQ(line.result, c.expected.result);
    EXPECT_EQ(line.end, c.expected.end);
    EXPECT_EQ(line.fit, c.expected.fit);
  }
}

TEST(LineFit, WithoutOutsItOnlyAnswersWhetherABreakLiesWithinTheWidth) {
  FixedMetrics metrics;
  const std::string words = "ab cdefghij";
  // A width of 45 admits four characters. The space in "ab cdefghij" lies within them and gives 1;
  // the unbroken word has no break there and gives 0. At 200 the whole word, 100 wide, fits, and
  // its end counts as a break.
  EXPECT_EQ(line_fit(metrics, 45, 0, enus, words.data(), words.size(), nullptr, nullptr, nullptr), 1);
  const std::string word = "abcdefghij";
  EXPECT_EQ(line_fit(metrics, 45, 0, enus, word.data(), word.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(line_fit(metrics, 200, 0, enus, word.data(), word.size(), nullptr, nullptr, nullptr), 1);
}

TEST(LineFit, HardBreakScanStopsAtTheCountAndSkipsSequenceInsides) {
  // The result is the offset of the break itself. A result equal to the count means none was
  // found, as in the next call, where the newline lies just past the count.
  EXPECT_EQ(hard_break_offset("ab\ncd", 5), 2);
  EXPECT_EQ(hard_break_offset("ab\ncd", 2), 2);
  EXPECT_EQ(hard_break_offset("a\xE2\x80\xA8" "b", 5), 1);  // U+2028
  // A cut sequence at the end is no break, and its bytes are not read past the count.
  EXPECT_EQ(hard_break_offset("a\xE2\x80", 3), 3);
  EXPECT_EQ(hard_break_offset("a\xC2\x85", 3), 1);  // U+0085
}

TEST(LineFit, CharacterClasses) {
  EXPECT_TRUE(is_word_char('a') && is_word_char('Z') && is_word_char('7') && is_word_char(0xE9));
  EXPECT_TRUE(is_word_char(16) && is_word_char(25));
  EXPECT_FALSE(is_word_char(' ') || is_word_char(':') || is_word_char(0x4E00));
  EXPECT_TRUE(is_break_punct('!') && is_break_punct('-') && is_break_punct(0x2026));
  EXPECT_TRUE(is_closer(0x3041) && is_closer(0x3002) && is_closer(0xFF5E) && is_closer(0xFF64));
  EXPECT_TRUE(is_opener(0x300C) && is_opener(0xFFE5) && is_opener('('));
  EXPECT_FALSE(is_opener(0x1F600) || is_closer(0x1F600));
  // U+2007 is a space as well, but Unicode defines it as non-breaking, so it must not count as a
  // break space.
  EXPECT_TRUE(is_glue(0xA0) && is_break_space(0x2003) && !is_break_space(0x2007));
  EXPECT_TRUE(is_hyphen_locale(dede) && !is_hyphen_locale(enus) && !is_hyphen_locale(kokr));
}

// Line lengths and ellipsis fits with the deployed fonts, through a context's font state.
class LineLengthTest : public FontTest {
 protected:
  // The order matters: the font state is created from the context, after the context has been tied
  // to the app record. TearDown undoes this in reverse.
  void SetUp() override {
    FontTest::SetUp();
    m_context = glue_create_context(&m_app);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_platform(m_context, &m_app), 0);
    ASSERT_EQ(font_state_create(m_context, &m_state), 0);
  }
  void TearDown() override {
    EXPECT_EQ(font_state_destroy(m_state), 0);
    EXPECT_EQ(glue_destroy_context(m_context), 0);
    FontTest::TearDown();
  }
  // Returns the pen advance, not the ink width that text_width returns, so limits built from it
  // include the last glyph's side bearing.
  int32_t advance(const std::string& text) {
    int32_t a = 0;
    text_width(m_state, "OpenSans-Regular", 24, 0, 0, static_cast<int32_t>(text.size()),
               text.data(), &a);
    return a;
  }
  int32_t length(const std::string& text, int32_t width, uint8_t overflow = kplix_overflow_clip,
                 uint32_t locale = enus) {
    return line_length(m_state, locale, width, "OpenSans-Regular", 24, 0, 0, overflow, 0,
                       static_cast<int32_t>(text.size()), static_cast<int32_t>(text.size()),
                       text.data());
  }

  // Members are destroyed in reverse order, so m_hooks outlives the window manager and the app
  // record declared after it.
  HookScope m_hooks;
  FakeWindowManager m_wm;
  FakeAppRecord m_app;
  PlixContext* m_context = nullptr;
  PlixFontState* m_state = nullptr;
};

TEST_F(LineLengthTest, LinesEndAtBreaksAtHardBreaksOrInsideTooLongWords) {
  const std::string three = "one two three";
  // The limit ends inside "three", so the line stops at 8, after the second space. The remaining 5
  // bytes then fit as a line of their own.
  EXPECT_EQ(length(three, advance("one two th")), 8);
  EXPECT_EQ(length(three.substr(8), advance("one two th")), 5);
  // A word too long for any line is cut after what fits, not pushed to the next line.
  const std::string long_word = "a bcdefghijklmnopqrst";
  // There is a break at 2, after "a ", but the 19 letters that follow would not fit on a fresh
  // line either. The line is therefore filled up to 7 bytes.
  const int32_t width = advance("a bcdef") + 1;
  EXPECT_EQ(length(long_word, width), 7);
  EXPECT_EQ(length("ab\ncd", 1000), 2);
  EXPECT_EQ(length("", 1000), 0);
  EXPECT_EQ(length("Kraft-Werk", advance("Kraft-We"), kplix_overflow_clip, dede), 6);
  EXPECT_EQ(length("Kraft-Werk", advance("Kraft-We"), kplix_overflow_clip, enus), 8);
  StderrCapture quiet;
  // A start of 2 and a count of 5 reach 7, past the 6 bytes of text; the answer is 0.
  EXPECT_EQ(line_length(m_state, enus, 100, "OpenSans-Regular", 24, 0, 0, 82, 2, 5, 6, "abcdef"), 0);
}

TEST_F(LineLengthTest, EllipsisFitsLeaveRoomForTheEllipsis) {
  const std::string text = "abcdefghij";
  int32_t ellipsis_advance = 0;
  const int32_t ellipsis_ink = text_width(m_state, "OpenSans-Regular", 24, 0, 0, 3,
                                          "\xE2\x80\xA6", &ellipsis_advance);
  // Taking the ellipsis ink off this limit leaves the advance of "abcd" plus one pixel, so four
  // letters fit and a fifth doesn't.
  const int32_t max = advance("abcd") + ellipsis_ink + 1;
  const EllipsisFit fit = fit_ellipsis(m_state, "OpenSans-Regular", 24, 0, 0,
                                       kplix_overflow_ellipsis, max, 0, 10, 10, text.data());
  EXPECT_EQ(fit.bytes, 4);
  int32_t fitted_width = 0;
  // Measures the kept text separately with the reduced limit, so that both widths of the fit can
  // be checked as text plus ellipsis: one with the ellipsis ink, the other with its advance.
  text_fit(m_state, "OpenSans-Regular", 24, 0, 0, max - ellipsis_ink, &fitted_width, nullptr, 0,
           10, 10, text.data());
  EXPECT_EQ(fit.width, ellipsis_ink + fitted_width);
  EXPECT_EQ(fit.advance_width, fitted_width + ellipsis_advance);
  EXPECT_EQ(length(text, max, kplix_overflow_ellipsis), 4);
  // Clip mode simply cuts; a width below the ellipsis fits nothing.
  EXPECT_GT(length(text, max, kplix_overflow_clip), 4);
  // The limit equals the ellipsis ink, which leaves 0 pixels for text. The fit is then empty
  // altogether, not an ellipsis standing alone.
  const EllipsisFit none = fit_ellipsis(m_state, "OpenSans-Regular", 24, 0, 0,
                                        kplix_overflow_ellipsis, ellipsis_ink, 0, 10, 10,
                                        text.data());
  EXPECT_EQ(none.bytes + none.width + none.advance_width, 0);
  // Text that fits whole gets no ellipsis, so its advance is that of the plain text.
  const EllipsisFit all = fit_ellipsis(m_state, "OpenSans-Regular", 24, 0, 0,
                                       kplix_overflow_ellipsis, 1000, 0, 10, 10, text.data());
  EXPECT_EQ(all.bytes, 10);
  EXPECT_EQ(all.advance_width, advance(text));
}

}  // namespace
