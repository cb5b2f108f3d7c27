#pragma once
// The text content of a text element as the markup delivers it one character at a time:
// white space before the first other character is skipped, and trailing white space is
// removed when the element's end tag arrives.

#include <string>
#include <string_view>

namespace zv::plix {

bool is_markup_space(char c);

class ContentText {
 public:
  void append(char c);
  // The end tag arrived: drops trailing white space.
  void finish();
  bool started() const { return m_started; }
  std::string_view text() const { return m_text; }

 private:
  std::string m_text;
  bool m_started = false;
};

}  // namespace zv::plix
