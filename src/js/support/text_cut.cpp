#include "js/support/text_cut.h"

namespace zv::js {

size_t utf8_prefix_length(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t length = max_bytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the character that the cut
  // would split; at most three of them belong to one character.
  size_t steps = 0;
  while (length > 0 && steps < 4 &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
    ++steps;
  }
  return length;
}

}  // namespace zv::js
