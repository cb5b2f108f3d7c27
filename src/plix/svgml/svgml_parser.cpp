#include "plix/svgml/svgml_parser.h"

#include <cstring>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/element_handles.h"
#include "plix/svgml/element_builder.h"
#include "plix/svgml/styles.h"

using namespace zv::plix;

namespace {

void free_parser_state(SvgmlParserState* state) { std::unique_ptr<SvgmlParserState> owned(state); }

bool usable(svgml* view) { return view != nullptr && view->mem != nullptr; }

}  // namespace

SvgmlParserState::SvgmlParserState(svgml* view)
    : builder(std::make_unique<ElementBuilder>(view)),
      tokenizer(std::make_unique<MarkupTokenizer>(*builder, view->mem->path, MarkupSource::View)) {
  builder->set_tokenizer(tokenizer.get());
}

SvgmlParserState::~SvgmlParserState() = default;

int SvgmlParserState::line() const { return tokenizer != nullptr ? tokenizer->line() : 0; }

void SvgmlParserState::note_error(int code) {
  if (tokenizer != nullptr) tokenizer->note_error(code);
}

int parse_svgml_begin(svgml* view) {
  if (!usable(view)) return glue_error(kplix_invalid);
  if (view->mem->parser != nullptr) return glue_error(kplix_busy);
  auto state = std::make_unique<SvgmlParserState>(view);
  view->mem->parser = {state.release(), free_parser_state};
  view->mem->last_style = no_element;
  return kplix_ok;
}

int parse_svgml_text(svgml* view, int32_t length, const char* text) {
  if (!usable(view) || view->mem->parser == nullptr || text == nullptr) return kplix_invalid;
  const ElementHandle marker = reserve_marker_handle(view->context);
  if (marker == no_element || marker == 0) return kplix_invalid;
  // A nested feed (a linked file) finds the flags set by its outer feed and leaves them.
  const uint32_t flags = view_parsing | view_mutable;
  const uint32_t already = view->state & flags;
  view->state |= flags;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  view->mem->parser->tokenizer->feed(std::string_view(text, n));
  view->state &= ~(flags & ~already);
  static_cast<void>(release_to_marker(view->context, marker));
  return kplix_ok;
}

int parse_svgml_end_document(svgml* view) {
  if (!usable(view) || view->mem->parser == nullptr) return kplix_invalid;
  const uint32_t flags = view_parsing | view_mutable;
  const uint32_t already = view->state & flags;
  view->state |= flags;
  int status = view->mem->parser->builder->end_document();
  if (status == kplix_ok &&
      apply_pending_styles(view, apply_at_use | record_restore_values) != kplix_ok) {
    status = kplix_invalid;
  }
  view->state &= ~(flags & ~already);
  return status;
}

int parse_svgml_free(svgml* view) {
  if (!usable(view)) return kplix_invalid;
  view->mem->parser.reset();
  return kplix_ok;
}
