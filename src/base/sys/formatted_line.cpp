/*
 * Joins a head, a printf-formatted message and a line end into one run of bytes, in the inline
 * array when it fits and in a string otherwise, so that write needs a single fwrite.
 */
#include "base/sys/formatted_line.h"

namespace zv::sys {

namespace {

constexpr std::string_view line_end = "\r\n";

}  // namespace

FormattedLine::FormattedLine(std::string_view head, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  // The line end takes the place of the formatter's NUL, so the text may use all but two bytes.
  const size_t room = sizeof m_inline - line_end.size() + 1;
  int length = -1;
  if (head.size() < room) {
    head.copy(m_inline, head.size());
    length = std::vsnprintf(m_inline + head.size(), room - head.size(), format, args);
  } else {
    length = std::vsnprintf(nullptr, 0, format, args);
  }
  // room is 511, so at most 510 bytes of text pass, and with the line end they fill the 512-byte
  // array exactly.
  if (length >= 0 && head.size() + static_cast<size_t>(length) < room) {
    const size_t size = head.size() + static_cast<size_t>(length);
    line_end.copy(m_inline + size, line_end.size());
    m_text = std::string_view(m_inline, size + line_end.size());
  } else {
    m_formatted = length >= 0;
    m_heap.assign(head);
    if (m_formatted) {
      const size_t start = m_heap.size();
      m_heap.resize(start + static_cast<size_t>(length) + 1);
      std::vsnprintf(m_heap.data() + start, static_cast<size_t>(length) + 1, format, again);
      m_heap.resize(start + static_cast<size_t>(length));
    }
    m_heap += line_end;
    // Taken last, since growing the string can move its bytes.
    m_text = m_heap;
  }
  va_end(again);
}

void FormattedLine::write(std::FILE* stream) const {
  std::fwrite(m_text.data(), 1, m_text.size(), stream);
  std::fflush(stream);
}

}  // namespace zv::sys
