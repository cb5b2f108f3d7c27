// Colour and transform texts as views deliver them: any bytes must be refused with a status
// or give a value that prints; a printed colour must read back as the same colour.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plix/glue/ui_glue.h"
#include "plix/svgml/color_values.h"
#include "plix/svgml/transform_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PlixContext* const context = glue_create_context(nullptr);
  if (size < 1 || size > 4096) return 0;
  const auto* text = reinterpret_cast<const char*>(data + 1);
  const auto length = static_cast<int32_t>(size - 1);
  char printed[256];
  if ((data[0] & 1) != 0) {
    uint32_t color = 0;
    if (parse_color_value(context, text, length, &color, "fuzz") != 0) return 0;
    if (format_color_value(context, color, printed, sizeof printed) != 0) __builtin_trap();
    uint32_t again = ~color;
    if (parse_color_value(context, printed, -1, &again, "fuzz") != 0 || again != color) {
      __builtin_trap();
    }
  } else {
    uint32_t words[zv::plix::transform_words];
    if (parse_transform_value(context, text, length, words, "fuzz") != 0) return 0;
    if (format_transform_value(context, words, printed, sizeof printed) != 0) __builtin_trap();
  }
  return 0;
}
