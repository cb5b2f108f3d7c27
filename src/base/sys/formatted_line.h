#pragma once
// One line of output: a head, the printf-formatted text and "\r\n", written with one call and
// flushed, so that lines of concurrent threads interleave only whole. A line of ordinary
// length is built on the stack; only a longer one takes a heap buffer.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace zv::sys {

class FormattedLine {
 public:
  FormattedLine(std::string_view head, const char* format, va_list args);
  FormattedLine(const FormattedLine&) = delete;
  FormattedLine& operator=(const FormattedLine&) = delete;

  // False when the format could not be applied; the line then holds the head alone.
  bool formatted() const { return m_formatted; }
  std::string_view text() const { return m_text; }
  void write(std::FILE* stream) const;

 private:
  char m_inline[512];
  std::string m_heap;
  std::string_view m_text;
  bool m_formatted = true;
};

}  // namespace zv::sys
