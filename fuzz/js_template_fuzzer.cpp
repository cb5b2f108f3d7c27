// Templates as scripts hand them to `interpolateTemplate`: any bytes, with a lookup that
// answers keys of even length with the key reversed and no other. Nothing may read past the
// template or the values (the sanitizers watch), and since a placeholder's braces go and its
// value is never longer than its key, and "\{" becomes "{", the text can only shrink; a
// template without '{' comes back as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "js/util/template_text.h"

namespace {

bool reversed_when_even(void*, std::string_view key, std::string* out) {
  if (key.size() % 2 != 0) return false;
  out->append(key.rbegin(), key.rend());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The copy has nothing after it, so a read past the end is a sanitizer report.
  const std::string owned(reinterpret_cast<const char*>(data), size);
  const std::string_view text(owned);
  const std::string result = zv::js::interpolate_template(text, &reversed_when_even, nullptr);
  if (result.size() > text.size()) std::abort();
  if (text.find('{') == std::string_view::npos && result != text) std::abort();
  return 0;
}
