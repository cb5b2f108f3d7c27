// View markup and style sheets as files deliver them: any bytes must be read without a
// sanitizer report, and the same text split in two pieces must give the same actions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plix/svgml/markup_tokenizer.h"

namespace {

// Keeps the actions as one string, and the open elements for the end of the document.
class Trace final : public zv::plix::MarkupActions {
 public:
  void tag_begin() override { m_trace += '<'; }
  void tag_name_done(std::string_view name) override { add('n', name); }
  void attribute_name_done(std::string_view name) override { add('a', name); }
  void attribute_value_done(std::string_view value) override { add('v', value); }
  void start_tag_done(zv::plix::TagEnd end) override {
    m_trace += end == zv::plix::TagEnd::Open ? 'o' : 's';
    if (end == zv::plix::TagEnd::Open) ++m_open;
  }
  void end_tag(std::string_view name) override {
    add('e', name);
    if (m_open > 0) --m_open;
  }
  void text_char(char c) override { m_trace += c; }
  void drop_element() override { m_trace += 'd'; }
  void rule_begin(std::string_view selector) override { add('r', selector); }
  void rule_end() override { m_trace += '}'; }
  const char* innermost_open_name() override { return m_open > 0 ? "g" : nullptr; }
  void close_innermost() override {
    m_trace += 'c';
    --m_open;
  }
  const char* element_id() override { return nullptr; }

  const std::string& trace() const { return m_trace; }

 private:
  void add(char kind, std::string_view text) {
    m_trace += kind;
    m_trace += std::to_string(text.size());
    m_trace += text;
  }
  std::string m_trace;
  int m_open = 0;
};

std::string read(std::string_view text, size_t split, zv::plix::MarkupSource source) {
  Trace trace;
  // Not a ".gui" name, so reports do not print on standard error.
  zv::plix::MarkupTokenizer tokenizer(trace, "fuzz.view", source);
  tokenizer.feed(text.substr(0, split));
  tokenizer.feed(text.substr(split));
  if (tokenizer.end_document() != 0) __builtin_trap();  // the actions closed every element
  return trace.trace() + '|' + std::to_string(tokenizer.line());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks a view or a style sheet and where the text is split.
  const auto source = (data[0] & 1) != 0 ? zv::plix::MarkupSource::StyleSheet
                                         : zv::plix::MarkupSource::View;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = text.empty() ? 0 : (data[0] >> 1) % text.size();
  if (read(text, text.size(), source) != read(text, split, source)) __builtin_trap();
  return 0;
}
