/*
 * Checks how text is measured through a context's font state: choosing a face, reading glyph
 * metrics and kerning, and summing them into ink and advance widths. A selection makes one face
 * and size current in the state and returns an id, which the glyph calls then need; measuring
 * calls take the family and size and select for themselves. Most expectations are therefore
 * rebuilt from single glyph metrics and compared with the result for a whole string. The last
 * tests cover refusals: bad ranges, a missing UI framework part and a shortage of face handles.
 */
#include "plix/i18n/text_glue.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/font_fixture.h"
#include "support/plix/fake_app_framework.h"
#include "plix/glue/ui_glue.h"
#include "plix/i18n/line_fit.h"

namespace {

using namespace zv::plix;
using namespace zv::plix::test;

constexpr const char* regular = "OpenSans-Regular";

// A library context for a fake app record with its UI framework part, the deployed fonts in
// English, and the context's font state.
class TextGlueTest : public FontTest {
 protected:
  // The language is set before any face is selected. The font state comes last because it is
  // created from a context that already has its platform record.
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_EQ(Zv_Gui_FontSetLanguage(key_enus), 0);
    m_context = glue_create_context(&m_app);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_platform(m_context, &m_app), 0);
    ASSERT_EQ(font_state_create(m_context, &m_state), 0);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, so the state may not
    // have been created.
    if (m_state != nullptr) {
      EXPECT_EQ(font_state_destroy(m_state), 0);
    }
    EXPECT_EQ(glue_destroy_context(m_context), 0);
    FontTest::TearDown();
  }

  // Selects the face as a side effect: after this call the regular face at the given size is
  // current in m_state, and an id obtained earlier for another face no longer answers.
  int32_t advance_of(uint32_t c, uint16_t size = 24) {
    const int16_t id = font_select(m_state, regular, size, 0);
    int32_t advance = 0, left = 0, width = 0;
    EXPECT_EQ(font_glyph_metrics(m_state, id, c, &advance, &left, &width), 0);
    return advance;
  }
  struct Widths {
    int32_t ink;
    int32_t advance;
  };
  // Returns both results of text_width: the ink extent it returns and the pen advance it writes.
  // The advance starts at -1 so that an unwritten output is noticed.
  Widths widths(const std::string& text, const char* family = regular, int32_t spacing = 0,
                uint16_t size = 24) {
    int32_t advance = -1;
    const int32_t ink = text_width(m_state, family, size, 0, spacing,
                                   static_cast<int32_t>(text.size()), text.data(), &advance);
    return {ink, advance};
  }

  HookScope m_hooks;
  FakeWindowManager m_wm;  // installs the app record's hooks
  FakeAppRecord m_app;
  PlixContext* m_context = nullptr;
  PlixFontState* m_state = nullptr;
};

TEST_F(TextGlueTest, SelectionGivesIdsPerFaceAndReadsMetricsPerSize) {
  const int16_t a = font_select(m_state, regular, 24, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(font_size(m_state, a), 24);
  EXPECT_EQ(font_select(m_state, regular, 24, 0), a);
  // The id names the face, not the size, so code holding an id can find its metrics changed. Here
  // pixel_size moves from 24 to 30 under id 1.
  EXPECT_EQ(font_select(m_state, regular, 30, 0), a) << "a size change keeps the id";
  EXPECT_EQ(m_state->metrics.pixel_size, 30);
  // A family name with a style flag leads to a face just as a full face name does. The PostScript
  // name read back through the handle shows which one was chosen.
  const int16_t b = font_select(m_state, "Open Sans", 30, kplix_font_bold);
  EXPECT_EQ(b, 2);
  FontFaceInfo info{};
  ASSERT_EQ(Zvpub_Font_FaceGetInfo(m_state->face_handle, &info), 0);
  EXPECT_STREQ(info.postscript_name, "OpenSans-Bold");
  EXPECT_EQ(font_select(m_state, "", 30, kplix_font_light), 3);
  ASSERT_EQ(Zvpub_Font_FaceGetInfo(m_state->face_handle, &info), 0);
  EXPECT_STREQ(info.postscript_name, "OpenSans-Light");
  EXPECT_EQ(font_select(m_state, "No Such Family", 30, 0), 0);
  // After 65535 ids the next face change wraps to 1, never 0.
  m_state->last_id = 0xFFFF;
  EXPECT_EQ(font_select(m_state, regular, 30, 0), 1);
  StderrCapture capture;
  // After the wrap the current id is 1, so 2, which earlier stood for the bold face, is answered
  // with size 0 and an error message.
  EXPECT_EQ(font_size(m_state, 2), 0) << "only the current id answers";
  EXPECT_NE(capture.text().find("Critical glue error"), std::string::npos);
}

TEST_F(TextGlueTest, SoftHyphensAreSkippedInsideAndMeasureAsHyphenAtTheEnd) {
  const Widths plain = widths("ab");
  EXPECT_GT(plain.ink, 0);
  // The literal is split because "b" is a hex digit and would otherwise become part of the \xAD
  // escape.
  const Widths soft = widths("a\xC2\xAD" "b");
  EXPECT_EQ(soft.ink, plain.ink);
  EXPECT_EQ(soft.advance, plain.advance);
  const Widths trailing = widths("ab\xC2\xAD");
  const Widths hyphen = widths("ab-");
  EXPECT_EQ(trailing.ink, hyphen.ink);
  EXPECT_EQ(trailing.advance, hyphen.advance);
}

TEST_F(TextGlueTest, SpacesHaveNoInkAndLetterSpacingFollowsEveryCharacter) {
  const Widths spaces = widths("   ");
  EXPECT_EQ(spaces.ink, 0);
  EXPECT_EQ(spaces.advance, 3 * advance_of(' '));
  const int16_t id = font_select(m_state, regular, 24, 0);
  const int32_t kerning = font_kerning(m_state, id, 'T', 'o');
  EXPECT_LT(kerning, 0);
  const Widths spaced = widths("To", regular, 2);
  // The 4 is twice the spacing of 2: the advance includes the spacing after the last letter too.
  // Kerning is negative for this pair and draws the letters together.
  EXPECT_EQ(spaced.advance, advance_of('T') + advance_of('o') + kerning + 4);
}

TEST_F(TextGlueTest, ItalicFacesGainASlantAllowanceOnlyWithInk) {
  const Widths upright = widths("l", "Open Sans", 0, 40);
  ASSERT_GT(upright.ink, 0);
  // The italic face's own widths, measured glyph by glyph, plus 18% of its line height.
  const int16_t id = font_select(m_state, "OpenSans-Italic", 40, 0);
  int32_t advance = 0, left = 0, width = 0;
  ASSERT_EQ(font_glyph_metrics(m_state, id, 'l', &advance, &left, &width), 0);
  // Must be read after the italic face was selected at 40, since metrics holds the values of the
  // current selection. The division drops the fraction: a line height of 54 would give 972 / 100 =
  // 9.
  const int32_t slant = m_state->metrics.line_height * 18 / 100;
  const Widths italic = widths("l", "OpenSans-Italic", 0, 40);
  // Ink is capped at the glyph's advance before the slant is added, so a glyph that reaches past
  // its advance doesn't widen the text twice.
  EXPECT_EQ(italic.ink, std::min(advance, left + width) + slant);
  EXPECT_EQ(italic.advance, advance + slant);
  const Widths blank = widths("  ", "OpenSans-Italic", 0, 40);
  EXPECT_EQ(blank.ink, 0);
  int32_t space_advance = 0;
  ASSERT_EQ(font_glyph_metrics(m_state, font_select(m_state, "OpenSans-Italic", 40, 0), ' ',
                               &space_advance, &left, &width),
            0);
  EXPECT_EQ(blank.advance, 2 * space_advance);
}

// Bitmap strikes are measured at the size asked for: the strike's metrics scaled.
TEST_F(TextGlueTest, EmojiStrikesAreScaledToTheSizeAskedFor) {
  const char* emoji = "\xF0\x9F\x98\x80";  // U+1F600
  // In each pair the strike is the larger of 16 and 24 that doesn't exceed the size: 20 uses 16,
  // and both 32 and 48 use 24.
  const struct {
    uint16_t size;
    uint16_t strike;
  } cases[] = {{16, 16}, {32, 24}, {20, 16}, {48, 24}};
  // Indexed by strike size, hence 25 entries to reach index 24.
  int32_t strike_advance[25] = {};
  for (uint16_t strike : {16, 24}) {
    const int16_t id = font_select(m_state, "NotoColorEmoji", strike, 0);
    int32_t a = 0, l = 0, w = 0;
    ASSERT_EQ(font_glyph_metrics(m_state, id, 0x1F600, &a, &l, &w), 0);
    strike_advance[strike] = a;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Widths w = widths(emoji, "NotoColorEmoji", 0, c.size);
    EXPECT_EQ(m_state->metrics.pixel_size, c.strike);
    // The cast keeps the ratio fractional, as 20 / 16 in integers would be 1. Adding 0.5 before
    // the cut rounds to nearest: a strike advance of 19 gives 23.75 and so 24.
    EXPECT_EQ(w.advance, static_cast<int32_t>(static_cast<double>(c.size) / c.strike *
                                                  strike_advance[c.strike] +
                                              0.5));
  }
  // Doubled at twice the strike's size.
  EXPECT_EQ(widths(emoji, "NotoColorEmoji", 0, 48).advance, 2 * strike_advance[24]);
}

TEST_F(TextGlueTest, FitStopsAtTheFirstCharacterThatDoesNotFit) {
  const int16_t id = font_select(m_state, regular, 24, 0);
  int32_t a1 = 0, l1 = 0, w1 = 0, a2 = 0, l2 = 0, w2 = 0;
  ASSERT_EQ(font_glyph_metrics(m_state, id, 'n', &a1, &l1, &w1), 0);
  ASSERT_EQ(font_glyph_metrics(m_state, id, 'o', &a2, &l2, &w2), 0);
  const int32_t kerning = font_kerning(m_state, id, 'n', 'o');
  const int32_t spacing = 3;
  // Room for two letters and their spacing, not for the third.
  const int32_t max = a1 + a2 + kerning + spacing + 2;
  int32_t width = -1, advance = -1;
  const std::string text = "nop";
  EXPECT_EQ(text_fit(m_state, regular, 24, 0, spacing, max, &width, &advance, 0, 3, 3, text.data()),
            2);
  // The blank part of the advance to the right of the "o" ink, or 0 if the ink reaches further
  // than the advance.
  const int32_t overhang = std::max(0, a2 - l2 - w2);
  // Written out term by term: the trailing spacing is added and taken off again, so one spacing,
  // the one between the letters, remains. Unlike the advance from text_width, the one checked next
  // leaves out the trailing spacing as well.
  EXPECT_EQ(width, a1 + spacing + kerning + a2 + spacing - overhang - spacing);
  EXPECT_EQ(advance, width + overhang);
  StderrCapture quiet;
  // A start of 3 and a count of 2 reach 5, past the length of 4. The text_fit call below has a
  // negative start. Both return 22.
  EXPECT_EQ(text_width_range(m_state, regular, 24, 0, 0, 3, 2, 4, text.data(), nullptr), 22);
  EXPECT_EQ(text_fit(m_state, regular, 24, 0, 0, 100, &width, &advance, -1, 2, 4, text.data()), 22);
}

TEST_F(TextGlueTest, MeasuringStopsAtTheLengthAndAtInvalidSequences) {
  const Widths ab = widths("ab");
  // A sequence cut by the length, and one broken inside the text.
  EXPECT_EQ(widths(std::string("ab\xE4\xB8", 4)).advance, ab.advance);
  EXPECT_EQ(widths(std::string("ab\xE4" "cd", 5)).advance, ab.advance);
  // The explicit length of 5 keeps the embedded zero byte and the letters after it in the string;
  // measuring still ends at the zero.
  EXPECT_EQ(widths(std::string("ab\0cd", 5)).advance, ab.advance);
  int32_t width = 0;
  const std::string cut("ab\xE4\xB8\x80", 5);
  // The three-byte character is complete in the string, but the count of 4 ends inside it, so just
  // the two letters before it are taken.
  EXPECT_EQ(text_fit(m_state, regular, 24, 0, 0, 1000, &width, nullptr, 0, 4, 5, cut.data()), 2);
}

TEST_F(TextGlueTest, ZeroWidthCodePointsHaveNoMetricsAndMapCharHandlesSoftHyphens) {
  const int16_t id = font_select(m_state, regular, 24, 0);
  // A zero-width space, a combining accent, a variation selector, an emoji skin tone modifier
  // (127996 is 0x1F3FC) and the soft hyphen. The call succeeds and overwrites the 9s with zeros.
  for (uint32_t c : {0x200Bu, 0x0301u, 0xFE0Fu, 127996u, 0xADu}) {
    int32_t a = 9, l = 9, w = 9;
    EXPECT_EQ(font_glyph_metrics(m_state, id, c, &a, &l, &w), 0);
    EXPECT_EQ(a + l + w, 0) << c;
  }
  // The flag decides what a soft hyphen becomes: a visible hyphen, as at the end of a measured
  // text, or 0, which takes no room.
  EXPECT_EQ(font_map_char(true, 0xAD), static_cast<uint32_t>('-'));
  EXPECT_EQ(font_map_char(false, 0xAD), 0u);
  EXPECT_EQ(font_map_char(false, 'x'), static_cast<uint32_t>('x'));
  int32_t lh = -1, asc = -1, desc = -1;
  EXPECT_EQ(font_metrics(m_state, regular, 24, 0, &lh, &asc, &desc), 0);
  EXPECT_GT(lh, 0);
  EXPECT_GT(asc, 0);
  EXPECT_LT(desc, 0);
  // An unknown family is not an error here: the call returns 0 and sets the three values to 0, so
  // callers can't tell from the status.
  EXPECT_EQ(font_metrics(m_state, "Nothing", 24, 0, &lh, &asc, &desc), 0);
  EXPECT_EQ(lh + asc + desc, 0);
}

TEST_F(TextGlueTest, AStateNeedsTheAppsUiFrameworkPart) {
  Hooks h = hooks();
  // The test doesn't put the hook back. TearDown runs before the members are destroyed, so m_state
  // has to be destroyed successfully while this hook is still null.
  h.app_ui_framework = nullptr;
  set_hooks(h);
  PlixFontState* state = nullptr;
  StderrCapture quiet;
  EXPECT_EQ(font_state_create(m_context, &state), 22);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(font_select(nullptr, regular, 24, 0), 0);
}

// The four "Font" handles are shared by all apps: a state whose face cannot get a handle
// selects nothing, and the app goes on.
TEST_F(TextGlueTest, ARefusedFaceHandleSelectsNothing) {
  PlixFontState* others[3] = {};
  for (PlixFontState*& s : others) ASSERT_EQ(font_state_create(m_context, &s), 0);
  EXPECT_NE(font_select(m_state, "OpenSans-Bold", 20, 0), 0);
  EXPECT_NE(font_select(others[0], "OpenSans-Light", 20, 0), 0);
  EXPECT_NE(font_select(others[1], "OpenSans-Italic", 20, 0), 0);
  EXPECT_NE(font_select(others[2], "OpenSans-Semibold", 20, 0), 0);
  PlixFontState* fifth = nullptr;
  // Creating a fifth state succeeds because a handle is needed only once a face is selected. The
  // four selections above hold the handles by then.
  ASSERT_EQ(font_state_create(m_context, &fifth), 0);
  {
    StderrCapture quiet;
    EXPECT_EQ(font_select(fifth, regular, 20, 0), 0);
    EXPECT_EQ(text_width(fifth, regular, 20, 0, 0, 2, "ab", nullptr), 0);
  }
  // Destroying the three states gives their handles back, and the same fifth state can then select
  // without being created anew.
  for (PlixFontState* s : others) EXPECT_EQ(font_state_destroy(s), 0);
  EXPECT_NE(font_select(fifth, regular, 20, 0), 0) << "a released handle can be had again";
  EXPECT_EQ(font_state_destroy(fifth), 0);
}

}  // namespace
