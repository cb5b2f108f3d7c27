#pragma once
// The text of `interpolateTemplate`: "{key}" replaced by the key's value, "\{" a literal
// brace, anything else kept. Pure text work on views, so it reads nothing past its input.

#include <string>
#include <string_view>

namespace zv::js {

// Appends the key's value to `out` when some value object supplies it; false when none does
// (nothing is appended).
using TemplateLookup = bool (*)(void* data, std::string_view key, std::string* out);

// Scans `text` for '{': one right after a backslash gives the text before the backslash and
// a literal "{"; one with a later '}' gives the text before it and the lookup of the key
// between them; one without a later '}' (and the end of the text) gives the rest as it is.
std::string interpolate_template(std::string_view text, TemplateLookup lookup, void* data);

}  // namespace zv::js
