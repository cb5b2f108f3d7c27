/*
 * Checks a lookup in two steps that works in place: a name with a leading underscore is replaced
 * by an encoded id, and an encoded id is replaced by its translation. Both steps return the length
 * written, or -1 on failure. The fixture gives the context an app record with its own small table
 * and puts one more text in the system table, so each case shows which table answered.
 */
#include "plix/i18n/i18n_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/plix/fake_app_framework.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "support/plix/plix_test_support.h"
#include "support/plix/translation_table.h"

namespace zv::plix::test {

namespace {

class I18nText : public testing::Test {
 protected:
  // The record holds a raw pointer into m_blob, so the blob is built first and must not be resized
  // afterwards. The number in each entry is the largest length stored for that text; it need not
  // match the text itself, as with 30 for a greeting of 22 bytes.
  void SetUp() override {
    m_blob = translation_blob({{"greeting", 30, "Good morning, everyone"}, {"ok", 4, "OK"}});
    m_app.ui_framework.translations = m_blob.data();
    m_hooks.use_texts(SystemTextIds{}, {{id_of("cancel"), "Cancel"}});
    m_context = glue_create_context(&m_app);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_platform(m_context, &m_app), 0);
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so m_blob goes before m_app; clearing the pointer
    // keeps the record from referring to freed bytes.
    m_app.ui_framework.translations = nullptr;
    EXPECT_EQ(glue_destroy_context(m_context), 0);
  }

  // The text resolved in a buffer of `size` bytes: the result and the buffer's text.
  std::pair<int32_t, std::string> resolve(const std::string& text, int32_t size = 64) {
    // At least one byte is allocated so that data() is usable. The copy stops at the buffer's end,
    // but the call below still receives the full text length: "_greeting" with size 4 copies
    // "_gre" and passes 9, which must be refused.
    std::vector<char> buffer(static_cast<size_t>(std::max<int32_t>(size, 1)), '\0');
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size()));
    const int32_t n =
        glue_i18n_text(m_context, static_cast<int32_t>(text.size()), size, buffer.data());
    // A failed call yields an empty string here, whatever bytes remain in the buffer.
    return {n, std::string(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0)};
  }

  HookScope m_hooks;  // first: the window manager's hooks extend its table
  FakeWindowManager m_wm;
  FakeAppRecord m_app;
  std::vector<uint8_t> m_blob;
  PlixContext* m_context = nullptr;
};

TEST_F(I18nText, NamesBecomeEncodedIdsAndIdsBecomeTheirTexts) {
  struct Case {
    const char* what;
    std::string text;
    int32_t size;
    int32_t length;
    std::string result;
  };
  // A length of -1 means that the expected return is worked out from the result: its size if there
  // is one, otherwise failure. Rows for translations give the length outright, such as 22 for the
  // greeting.
  const Case cases[] = {
      {"a name of the app's table", "_greeting", 64, -1, encoded("greeting")},
      {"an id of the app's table", encoded("greeting"), 64, 22, "Good morning, everyone"},
      {"a name of the system table", "_cancel", 64, -1, encoded("cancel", true)},
      {"an odd id: the system table", encoded("cancel", true), 64, 6, "Cancel"},
      {"a name no table has", "_nothing", 64, -1, ""},
      {"an id no table has", "~2", 64, -1, ""},
      {"a text that is no id", "plain", 64, -1, ""},
      {"a text too long for its buffer", "_greeting", 4, -1, ""},
      {"a buffer too small for the translation", encoded("greeting"), 12, -1, ""},
  };
  StderrCapture quiet;  // the misses are logged
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [n, text] = resolve(c.text, c.size);
    const int32_t expected =
        c.length >= 0 ? c.length : (c.result.empty() ? -1 : static_cast<int32_t>(c.result.size()));
    EXPECT_EQ(n, expected);
    if (!c.result.empty()) {
      EXPECT_EQ(text, c.result);
    }
  }
}

TEST_F(I18nText, TheLargestLengthComesFromTheTableAndFailuresGiveZero) {
  const std::string greeting = "_greeting";
  // 30 is the table's figure, not the 22 bytes of the current text. Name and encoded id are both
  // accepted. Failure is 0 here, where the text lookup gives -1.
  EXPECT_EQ(glue_i18n_max_length(m_context, 9, greeting.c_str()), 30);
  const std::string ok = encoded("ok");
  EXPECT_EQ(glue_i18n_max_length(m_context, static_cast<int32_t>(ok.size()), ok.c_str()), 10)
      << "at least the room of an encoded id";
  EXPECT_EQ(glue_i18n_max_length(m_context, 5, "plain"), 0);
  EXPECT_EQ(glue_i18n_max_length(nullptr, 9, greeting.c_str()), 0);
}

TEST_F(I18nText, WithoutAContextOrAUiFrameworkPartNothingResolves) {
  char buffer[32] = "_greeting";
  EXPECT_EQ(glue_i18n_text(nullptr, 9, 32, buffer), -1);
  PlixContext* bare = glue_create_context(nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(glue_i18n_text(bare, 9, 32, buffer), -1) << "no app record";
  EXPECT_EQ(glue_destroy_context(bare), 0);
  // Copies the current hooks and replaces a single one, so the lookup fails for lack of this part
  // and not because the others are gone.
  Hooks h = hooks();
  h.app_ui_framework = [](void*) -> ZvGuiMurvikCtx* { return nullptr; };
  set_hooks(h);
  EXPECT_EQ(glue_i18n_text(m_context, 9, 32, buffer), -1) << "no UI framework part";
  // Holds after all three failed calls: the input must be left intact, although it shares the
  // buffer with the output.
  EXPECT_STREQ(buffer, "_greeting");
}

}  // namespace
}  // namespace zv::plix::test
