/*
 * Skips leading blanks as characters arrive, but cuts trailing ones only in finish, once no more
 * text can follow them.
 */
#include "plix/svgml/content_text.h"

namespace zv::plix {

bool is_markup_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void ContentText::append(char c) {
  if (!m_started) {
    if (is_markup_space(c)) return;
    m_text.clear();
    m_started = true;
  }
  m_text.push_back(c);
}

void ContentText::finish() {
  while (!m_text.empty() && is_markup_space(m_text.back())) m_text.pop_back();
}

}  // namespace zv::plix
