#pragma once
// Cutting texts to a byte budget without splitting a UTF-8 character.

#include <cstddef>
#include <string_view>

namespace zv::js {

// The length of the longest prefix of `text` of at most `max_bytes` bytes that ends on a
// character boundary (a lead byte or ASCII follows, or the text ends).
size_t utf8_prefix_length(std::string_view text, size_t max_bytes);

}  // namespace zv::js
