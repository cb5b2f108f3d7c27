// Views and style sheets built into element stores: any bytes must build without a sanitizer
// report, the store must pass the element model's image validator, and the same text split
// in two pieces must give the same store.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/store_image.h"
#include "plix/model/view.h"
#include "plix/svgml/svgml_parser.h"

namespace {

std::vector<uint8_t> build(PlixContext* context, std::string_view text, size_t split,
                           bool style_sheet) {
  // Not a ".gui" name, so reports do not print on standard error.
  svgml* view = create_view(context, "/Resources/fuzz.view", 348, 250, 0, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
  if (view == nullptr) __builtin_trap();
  if (parse_svgml_begin(view) != 0) __builtin_trap();
  zv::plix::MarkupTokenizer::IncludeMark mark{};
  if (style_sheet) {
    // A style sheet is read the way a link reads it: inside an open root.
    static_cast<void>(parse_svgml_text(view, -1, "<svg id='root'>"));
    if (!view->mem->parser->tokenizer->begin_include(zv::plix::MarkupSource::StyleSheet, &mark)) {
      __builtin_trap();
    }
  }
  static_cast<void>(parse_svgml_text(view, static_cast<int32_t>(split), text.data()));
  static_cast<void>(
      parse_svgml_text(view, static_cast<int32_t>(text.size() - split), text.data() + split));
  if (style_sheet) view->mem->parser->tokenizer->end_include(mark);
  static_cast<void>(parse_svgml_end_document(view));
  static_cast<void>(parse_svgml_free(view));
  std::vector<uint8_t> bytes;
  for (ElementOffset at = view->first; at < view->end;) {
    const uint8_t* record = zv::plix::checked_record(view, at);
    if (record == nullptr) __builtin_trap();
    const uint32_t length = zv::plix::load_u16(record + zv::plix::at_length);
    bytes.insert(bytes.end(), record, record + length);
    at += length;
  }
  const svgmlumem& mem = *view->mem;
  if (zv::plix::validate_store_image(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     mem.ram_names.get(), mem.ram_used) != 0) {
    __builtin_trap();
  }
  free_view(view);
  static_cast<void>(release_all_element_handles(context));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PlixContext* const context = glue_create_context(nullptr);
  if (size < 1 || context == nullptr) return 0;
  // The first byte picks a view or a style sheet and where the text is split.
  const bool style_sheet = (data[0] & 1) != 0;
  // Texts stop at a zero byte, as a view file's text does for the parser.
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  const size_t split = text.empty() ? 0 : (data[0] >> 1) % text.size();
  if (build(context, text, text.size(), style_sheet) != build(context, text, split, style_sheet)) {
    __builtin_trap();
  }
  return 0;
}
