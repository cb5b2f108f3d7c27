/*
 * Fills a template in one pass from left to right; text that a lookup appends is not scanned
 * again, so a value containing "{x}" stays as it is.
 */
#include "js/util/template_text.h"

namespace zv::js {

std::string interpolate_template(std::string_view text, TemplateLookup lookup, void* data) {
  std::string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    const size_t open = text.find('{', position);
    if (open == std::string_view::npos) break;
    // The first test also keeps open - 1 in range when the brace opens the text.
    if (open > position && text[open - 1] == '\\') {
      result.append(text.substr(position, open - 1 - position));
      result.push_back('{');
      position = open + 1;
      continue;
    }
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    result.append(text.substr(position, open - position));
    (void)lookup(data, text.substr(open + 1, close - open - 1), &result);
    position = close + 1;
  }
  if (position < text.size()) result.append(text.substr(position));
  return result;
}

}  // namespace zv::js
