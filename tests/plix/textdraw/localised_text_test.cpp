// Texts of a loaded view are localised through the app's translation table once the library's
// tables are registered: a name becomes its text, "~~" keeps a literal "~".

#include <gtest/gtest.h>

#include <string>

#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/text_values.h"
#include "support/plix/render_harness.h"
#include "support/plix/translation_table.h"

namespace zv::plix::test {
namespace {

class LocalisedText : public RenderHarness {
 protected:
  std::string text_of(const char* id) {
    const uint8_t* record = checked_record(top(), find_element(top(), 0, 0, 0, 0, id));
    if (record == nullptr) return "(no element)";
    return std::string(reinterpret_cast<const char*>(record + text_buffer_position(record)),
                       load_u16(record + at_text_length));
  }
};

TEST_F(LocalisedText, ALoadedViewShowsTheAppsTranslations) {
  const std::vector<uint8_t> table =
      translation_blob({{"greeting", 40, "Good morning to everyone here"}, {"ok", 4, "OK"}});
  m_app.ui_framework.translations = const_cast<uint8_t*>(table.data());
  StderrCapture quiet;  // the unknown name is reported
  const int status = start(
      "<svg id='root' width='64' height='48'>"
      "<text id='a'>_greeting</text>"
      "<textArea id='b' width='60' height='40'>_ok</textArea>"
      "<text id='c'>~~tilde</text>"
      "<text id='d'>_unknown</text>"
      "</svg>");
  m_app.ui_framework.translations = nullptr;
  ASSERT_EQ(status, 0);
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(text_of("a"), "Good morning to everyone here") << "its buffer grew to the text";
  EXPECT_EQ(text_of("b"), "OK");
  EXPECT_EQ(text_of("c"), "~tilde");
  EXPECT_EQ(text_of("d"), "_unknown") << "a name no table has stays as it is";
}

}  // namespace
}  // namespace zv::plix::test
