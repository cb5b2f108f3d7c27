#include "plix/svgml/svgml_parser.h"

#include <cstring>
#include <string>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/svgml/markup_reports.h"
#include "plix/svgml/text_values.h"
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

int finish_view_load(svgml* view) {
  if (!usable(view)) return kplix_invalid;
  constexpr uint32_t create_no_localise = 0x40;
  constexpr uint32_t debug_flag_13 = 1u << 13;
  int status = apply_pending_styles(view, apply_at_use | apply_at_load);
  const bool localise = (view->creation_flags & (create_read_only | create_no_localise)) == 0;
  const bool give_buffers = (view->context->debug_flags & debug_flag_13) != 0 &&
                            (view->creation_flags & create_read_only) == 0;
  const uint32_t already = view->state & view_mutable;
  view->state |= view_mutable;
  for (ElementOffset at = view->first; at < view->end;) {
    const uint8_t* record = checked_record(view, at);
    if (record == nullptr) {
      status = kplix_invalid;
      break;
    }
    const uint32_t kind = load_u32(record) & 0x3F;
    if (kind == kind_defs || kind == kind_symbol || kind == kind_mask || kind == kind_style) {
      at += load_u32(record + at_total);
      continue;
    }
    if (kind != kind_text && kind != kind_textarea) {
      at += load_u16(record + at_length);
      continue;
    }
    const ElementHandle handle = acquire_element_handle(view, at);
    const char* text = reinterpret_cast<const char*>(record + text_buffer_position(record));
    const uint32_t length = load_u16(record + at_text_length);
    if (localise && length > 1 && text[0] == '~') {
      if (text[1] == '~') {
        const std::string literal(text + 1, length - 1);
        if (set_element_text(view, handle, literal.c_str(), static_cast<int32_t>(literal.size()),
                             element_id_name(record)) != kplix_ok) {
          status = kplix_invalid;
        }
      } else if (localize_text(view, handle) != kplix_ok) {
        status = kplix_invalid;
      }
    } else if (give_buffers && text[0] == 0 && text[1] == 1 &&
               load_u16(record + at_text_capacity) <= 1 &&
               set_text_capacity(view, handle, 4) != kplix_ok) {
      status = kplix_invalid;
    }
    const ElementOffset moved = get_handle_offset(view, handle);
    record = checked_record(view, moved);
    static_cast<void>(release_element_handle(view, handle));
    if (record == nullptr) {
      status = kplix_invalid;
      break;
    }
    at = moved + load_u16(record + at_length);
  }
  if ((view->state & view_borrowed) == 0 && compact_store(view) != kplix_ok) status = kplix_invalid;
  if (already == 0) view->state &= ~view_mutable;
  return status == kplix_ok ? kplix_ok : kplix_invalid;
}
