/*
 * Checks the context that the other PLIX calls are given: its stored parts, properties, scale,
 * debug flags and frozen clock. Access goes through a check of the magic number, and a damaged or
 * null context is refused with a report instead of being used. Stepping the clock freezes time for
 * the glue as well, until a step of zero lets it run again. The fixture gives each test its own
 * context, so changes do not carry over.
 */
#include "plix/lib/plix_context.h"

#include <gtest/gtest.h>

#include "plix/glue/ui_glue.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

class ContextTest : public testing::Test {
 protected:
  void SetUp() override { m_context = glue_create_context(nullptr); }
  void TearDown() override {
    if (m_context != nullptr) {
      // Destroying must succeed, so a test that damages the context has to repair it before it
      // ends.
      EXPECT_EQ(glue_destroy_context(m_context), 0);
    }
  }
  PlixContext* m_context = nullptr;
};

TEST_F(ContextTest, CreatedContextIsValidWithDefaults) {
  ASSERT_NE(m_context, nullptr);
  EXPECT_EQ(m_context->magic, 0x10000078u);
  EXPECT_EQ(m_context->handle_count, 32u);
  EXPECT_EQ(context_check(m_context), 0);
  EXPECT_EQ(context_get_cache(m_context), nullptr);
  EXPECT_EQ(context_get_platform(m_context), nullptr);
}

TEST_F(ContextTest, AccessorsStoreAndReturnTheirParts) {
  // Four different addresses, so a setter or getter that used the wrong slot would be noticed.
  int marker[4] = {};
  EXPECT_EQ(context_set_graphics(m_context, &marker[0]), 0);
  EXPECT_EQ(context_set_display(m_context, &marker[1]), 0);
  EXPECT_EQ(context_set_user_data(m_context, &marker[2]), 0);
  EXPECT_EQ(context_set_platform(m_context, &marker[3]), 0);
  EXPECT_EQ(context_set_spare_word(m_context, 0xABCDu), 0);
  EXPECT_EQ(context_get_graphics(m_context), &marker[0]);
  EXPECT_EQ(context_get_display(m_context), &marker[1]);
  EXPECT_EQ(context_get_user_data(m_context), &marker[2]);
  EXPECT_EQ(context_get_platform(m_context), &marker[3]);
  EXPECT_EQ(context_get_spare_word(m_context), 0xABCDu);
}

TEST_F(ContextTest, OverwrittenMagicIsRefusedWithOneCriticalGlueError) {
  HookScope hooks;
  // With a real pointer stored, the null answer below can only come from the refusal.
  m_context->platform = &hooks;
  m_context->magic = 0x12345678;
  StderrCapture capture;
  EXPECT_EQ(context_get_platform(m_context), nullptr);
  const std::string text = capture.text();
  EXPECT_EQ(count_of(text, "Critical glue error"), 1) << text;
  EXPECT_EQ(count_of(text, "PLIX:"), 0) << text;  // not a view file: no error line

  StderrCapture again;
  EXPECT_EQ(context_set_user_data(m_context, nullptr), 22);
  EXPECT_EQ(context_check(m_context), 22);
  EXPECT_EQ(context_check(nullptr), 22);
  // Three refused calls give three reports; neither a setter nor the check itself stays silent.
  EXPECT_EQ(count_of(again.text(), "Critical glue error"), 3);
  // The developer tools get the report, without a position.
  ASSERT_FALSE(hooks.messages.empty());
  EXPECT_FALSE(hooks.messages[0].has_file);
  EXPECT_EQ(hooks.messages[0].kind, 3u);
  EXPECT_EQ(hooks.messages[0].text, "Error 22 Critical glue error");
  // Repaired here because the teardown expects the context to be destroyed without an error.
  m_context->magic = kplix_context_magic;
}

TEST_F(ContextTest, DisplayPropertiesKeepTheirWidths) {
  // Property 1 keeps 16 bits (0x12345 becomes 0x2345), property 5 keeps 8 (0x1FF becomes 0xFF) and
  // property 12 all 32. Property 13 sets the handle count.
  EXPECT_EQ(context_set_property(m_context, 1, 0x12345), 0);
  EXPECT_EQ(context_set_property(m_context, 5, 0x1FF), 0);
  EXPECT_EQ(context_set_property(m_context, 12, 0xDEADBEEF), 0);
  EXPECT_EQ(context_set_property(m_context, 13, 64), 0);
  EXPECT_EQ(m_context->property_1, 0x2345);
  EXPECT_EQ(m_context->property_5, 0xFF);
  EXPECT_EQ(m_context->property_12, 0xDEADBEEFu);
  EXPECT_EQ(m_context->handle_count, 64u);
  StderrCapture capture;
  EXPECT_EQ(context_set_property(m_context, 6, 1), 0);  // unknown: reported, still 0
  EXPECT_EQ(count_of(capture.text(), "Critical glue error"), 1);
}

TEST_F(ContextTest, ScaleConversionsRoundAndRepairATinyScale) {
  struct Case {
    float scale;
    int x, y;
    int to_x, to_y;
    int from_x, from_y;
  };
  // The results fit adding 0.5 and then cutting toward zero: at scale 1.5, 3 goes to 4.5 and then
  // 5, while -1 goes to -1.5 and then -1. Going back, -1 becomes about -0.67 and then 0.
  const Case cases[] = {
      {2.0f, 3, 5, 6, 10, 2, 3},
      {1.5f, 3, -1, 5, -1, 2, 0},
      {0.00001f, 7, 9, 7, 9, 7, 9},  // below 0.0001: taken as 1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    m_context->scale = c.scale;
    int x = 0;
    int y = 0;
    EXPECT_EQ(context_scale_to_device(m_context, c.x, c.y, &x, &y), 0);
    EXPECT_EQ(x, c.to_x);
    EXPECT_EQ(y, c.to_y);
    EXPECT_EQ(context_scale_from_device(m_context, c.x, c.y, &x, &y), 0);
    EXPECT_EQ(x, c.from_x);
    EXPECT_EQ(y, c.from_y);
  }
  // The last case left a tiny scale in the context, so this shows that the repair is stored and
  // not just used for one conversion.
  EXPECT_EQ(m_context->scale, 1.0f);
}

TEST_F(ContextTest, DebugFlagsReturnTheOldBitAndWrapAt32) {
  EXPECT_EQ(set_debug_flag(m_context, 10, 1), 0);
  EXPECT_NE(test_debug_flag(m_context, 10), 0);
  // The old bit is reported as zero or nonzero, so callers should not compare it with 1.
  EXPECT_NE(set_debug_flag(m_context, 42, 0), 0);  // 42 mod 32 is 10
  EXPECT_EQ(test_debug_flag(m_context, 10), 0);
  EXPECT_EQ(set_debug_flag(m_context, 31, 1), 0);
  // The whole word is compared, which also shows that bit 10 was really cleared.
  EXPECT_EQ(m_context->debug_flags, 0x80000000u);
}

TEST_F(ContextTest, SteppingFreezesTheClockAndZeroReleasesIt) {
  const int64_t before = glue_get_time(m_context);
  // A step is 10 ms, so -3 freezes the clock 30 ms in the past. The live clock was read somewhere
  // between before and after, which gives the two bounds below.
  const int64_t frozen = context_step_clock(m_context, -3);
  // Read without a context, since this one now reports the frozen time.
  const int64_t after = glue_get_time(nullptr);
  EXPECT_GE(frozen, before - 30);
  EXPECT_LE(frozen, after - 30);
  EXPECT_EQ(m_context->frozen_steps, 3);
  EXPECT_EQ(context_frozen_time(m_context), frozen);
  EXPECT_EQ(glue_get_time(m_context), frozen);  // the glue reports the frozen time
  EXPECT_EQ(context_step_clock(m_context, 2), frozen + 20);
  // Steps are counted by size whatever their direction: 3 back and 2 forward make 5.
  EXPECT_EQ(m_context->frozen_steps, 5);

  EXPECT_EQ(context_step_clock(m_context, 0), 0);
  // A frozen time of 0 means that the clock is running, so a step of zero clears it along with the
  // count.
  EXPECT_EQ(context_frozen_time(m_context), 0);
  EXPECT_EQ(m_context->frozen_steps, 0);
  EXPECT_GE(m_context->accumulated_pause, 10);  // the clock lagged 30 ms less the 20 moved on
}

TEST(GlueTime, FrozenValueKeepsItsHighWordAndLiveClockHasNone) {
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_LE(glue_get_time(context), int64_t{0xFFFFFFFF});
  // This value needs more than 32 bits; cutting it to the width of the live clock would lose the
  // leading 0x123.
  context->frozen_clock = 0x123456789AB;
  EXPECT_EQ(glue_get_time(context), 0x123456789AB);
  EXPECT_EQ(glue_destroy_context(context), 0);
}

}  // namespace
}  // namespace zv::plix::test
