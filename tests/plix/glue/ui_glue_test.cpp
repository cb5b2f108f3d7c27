/*
 * Drives the glue entry points and checks them from outside: what reaches stderr, which status
 * comes back, which locale is reported and which bytes of a caller's block change. The locale
 * cases install fake hooks and settings before the call, because the result depends on what the
 * platform hands over at that moment. Contexts made here are destroyed in the same test, and the
 * status of that call is checked too.
 */
#include "plix/glue/ui_glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host/host_context_scope.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

// The unknown names are near misses: one letter short, one letter long, and the right letters in
// upper case. Together they require a match that is exact, whole and case-sensitive. An empty name
// is logged like a wrong one, while a null name is passed over silently.
TEST(GlueVibrate, KnownNamesPlayAndOthersAreLogged) {
  const char* known[] = {"vibe-alert", "vibe-ping", "vibe-ring", "vibe-breathe-out",
                         "vibe-celebration-short", "vibe-nudge-max"};
  for (const char* name : known) {
    StderrCapture capture;
    glue_vibrate(nullptr, name);
    EXPECT_EQ(capture.text(), "") << name;
  }
  const char* unknown[] = {"vibe-pin", "vibe-pings", "VIBE-PING", ""};
  for (const char* name : unknown) {
    // A new capture for each name, so the text holds the output of one call and an earlier message
    // cannot satisfy the check.
    StderrCapture capture;
    glue_vibrate(nullptr, name);
    const std::string text = capture.text();
    EXPECT_NE(text.find(": Error 22 Missing vibra pattern  '" + std::string(name) + "'\r\n"),
              std::string::npos)
        << text;
    // Searching backwards from position 0 can match at index 0 alone, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("PLIX: ui_glue.cpp:", 0), 0u) << text;
  }
  StderrCapture capture;
  glue_vibrate(nullptr, nullptr);
  EXPECT_EQ(capture.text(), "");
}

TEST(GlueLocale, AppRecordGivesTheLocaleAndNoRecordEnUs) {
  HookScope hooks;
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(glue_get_locale(context), 0x656E7573u);
  FakeApp app{0x64656465};  // "dede"
  EXPECT_EQ(context_set_platform(context, &app), 0);
  EXPECT_EQ(glue_get_locale(context), 0x64656465u);
  EXPECT_EQ(glue_destroy_context(context), 0);
}

TEST(GlueLocale, SettingIsReadThroughAClosedSession) {
  struct Case {
    const char* what;
    bool open_fails;
    int32_t get_status;
    int32_t close_status;
    bool wrong_length;
    uint32_t expected;
  };
  // Each row after the first breaks one step and expects the default locale. When closing fails
  // the value has already been read, yet it must still be dropped.
  const Case cases[] = {
      {"read", false, 0, 0, false, 0x66726672},
      {"no session", true, 0, 0, false, kzv_locale_en_us},
      {"read fails", false, 14, 0, false, kzv_locale_en_us},
      {"close fails", false, 0, 3, false, kzv_locale_en_us},
      {"two bytes", false, 0, 0, true, kzv_locale_en_us},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookScope hooks;
    hooks.settings.open_fails = c.open_fails;
    hooks.settings.get_status = c.get_status;
    hooks.settings.close_status = c.close_status;
    if (c.wrong_length) {
      // Stores two bytes under the key that is read as four, so the length check has something to
      // reject.
      hooks.set_setting<uint16_t>(k_setting_locale, 0x6672);
    } else {
      hooks.set_setting<uint32_t>(k_setting_locale, 0x66726672);
    }
    EXPECT_EQ(read_locale_setting(), c.expected);
    // Sessions must balance on the failing paths as well, or a failed read would leave one open.
    EXPECT_EQ(hooks.settings.closed, hooks.settings.opened);
  }
  EXPECT_EQ(read_locale_setting(), kzv_locale_en_us);  // no settings service at all
}

TEST(GlueLocale, GlobalInitInstallsTheSettingsReader) {
  zv::test::HostContextScope host;  // whose display hooks take the glue's repaint
  HookScope hooks;
  hooks.set_setting<uint32_t>(k_setting_locale, 0x6A616A70);
  glue_global_init();
  EXPECT_EQ(glue_read_locale_setting(), 0x6A616A70u);
  // The reader is shared state set through a global function, so it is taken out again before
  // other tests run.
  zv::i18n::set_locale_reader(nullptr);
}

TEST(GluePlatformState, BlockIsZeroedForAValidContext) {
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  // The non-zero fill makes the zeroing visible, and the one byte beyond the block size shows a
  // write that runs past the end.
  std::vector<unsigned char> block(kplix_platform_block_size + 1, 0xAB);
  EXPECT_EQ(glue_init_platform_state(context, block.data()), 0);
  // ASSERT stops at the first wrong byte instead of reporting a failure for each one.
  for (uint32_t i = 0; i < kplix_platform_block_size; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[kplix_platform_block_size], 0xAB);
  StderrCapture capture;
  EXPECT_EQ(glue_init_platform_state(nullptr, block.data()), 22);
  EXPECT_EQ(glue_deinit_platform_state(block.data()), 0);
  EXPECT_EQ(glue_destroy_context(context), 0);
  EXPECT_EQ(glue_destroy_context(nullptr), 22);
}

}  // namespace
}  // namespace zv::plix::test
