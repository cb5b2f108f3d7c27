/*
 * Feeds markup from memory, the resource cache or a file to a view's tokenizer and builder, then
 * finishes the view. The order is parse_svgml_begin, any number of parse_svgml_text calls,
 * parse_svgml_end_document and parse_svgml_free, with finish_view_load as the separate pass that
 * styles, localises and compacts. The parser state hangs on the view's memory between calls, so
 * text may arrive in pieces.
 */
#include "plix/svgml/svgml_parser.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "plix/cache/resource_cache.h"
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

// Stored beside the state as its deleter; taking ownership in a local destroys the state on
// return.
void free_parser_state(SvgmlParserState* state) { std::unique_ptr<SvgmlParserState> owned(state); }

bool usable(svgml* view) { return view != nullptr && view->mem != nullptr; }

constexpr size_t file_chunk = 20000;

// The path a file is opened with: the part from '#' cut, a relative path below the root.
std::string file_path(PlixContext* context, const char* path) {
  std::string name(path);
  if (const size_t hash = name.find('#'); hash != std::string::npos) name.resize(hash);
  if (name.empty()) return name;
  const bool absolute = name[0] == '/' || name[0] == '\\' ||
                        (name.size() > 1 && name[1] == ':') || name.rfind("http://", 0) == 0;
  if (absolute) return name;
  char root[256];
  if (glue_get_root_path(context, root, sizeof root) != 0) return std::string();
  return root + name;
}

}  // namespace

// Tries the entries already cached, then the file, and asks the cache to load only when no file
// was opened. At most one of m_entry and m_file is therefore set, which feed relies on.
MarkupFileSource::MarkupFileSource(svgml* view, const char* path)
    : m_context(usable(view) ? view->context : nullptr) {
  if (m_context == nullptr || path == nullptr || *path == '\0') return;
  PlixCache* cache = context_get_cache(m_context);
  if (cache != nullptr) m_entry = load_cache_entry(cache, path, kplix_cache_lookup);
  if (m_entry != nullptr) return;
  // A network address is never fetched: only files of the watch's own tree are read.
  if (std::strncmp(path, "http://", 7) == 0) return;
  if (const std::string name = file_path(m_context, path); !name.empty()) {
    m_file = glue_fopen(m_context, name.c_str(), "rb");
  }
  if (m_file == nullptr && cache != nullptr) m_entry = load_cache_entry(cache, path, kplix_cache_load);
}

MarkupFileSource::~MarkupFileSource() {
  if (m_entry != nullptr) static_cast<void>(cache_release_entry(context_get_cache(m_context), m_entry));
  if (m_file != nullptr) static_cast<void>(glue_fclose(m_context, m_file));
}

// A cached resource is parsed in one call and an empty one counts as success; a file is read in
// chunks, and the first chunk that cannot be parsed ends the feed.
int MarkupFileSource::feed(svgml* view) {
  if (!found()) return kplix_not_found;
  if (m_entry != nullptr) {
    const uint32_t length = cache_entry_length(m_entry);
    const char* text = reinterpret_cast<const char*>(cache_entry_data(m_entry));
    if (length == 0 || text == nullptr) return kplix_ok;
    return parse_svgml_text(view, static_cast<int32_t>(length), text);
  }
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[file_chunk]);
  if (chunk == nullptr) {
    static_cast<void>(glue_error(kplix_no_memory));
    return kplix_invalid;
  }
  while (true) {
    const size_t n = glue_fread(m_context, chunk.get(), 1, file_chunk, m_file);
    if (n > 0 && parse_svgml_text(view, static_cast<int32_t>(n), chunk.get()) != kplix_ok) {
      return kplix_invalid;
    }
    // A short read marks the end. A file of 40000 bytes takes three reads, the last giving 0
    // bytes, which are not passed on.
    if (n < file_chunk) return kplix_ok;
  }
}

SvgmlParserState::SvgmlParserState(svgml* view)
    : builder(std::make_unique<ElementBuilder>(view)),
      tokenizer(std::make_unique<MarkupTokenizer>(*builder, view->mem->path, MarkupSource::View)) {
  // The tokenizer is made with a reference to the builder, so the link back can be set only once
  // both exist.
  builder->set_tokenizer(tokenizer.get());
}

SvgmlParserState::~SvgmlParserState() = default;

int SvgmlParserState::line() const { return tokenizer != nullptr ? tokenizer->line() : 0; }

void SvgmlParserState::note_error(int code) {
  if (tokenizer != nullptr) tokenizer->note_error(code);
}

int parse_svgml_begin(svgml* view) {
  if (!usable(view)) return glue_error(kplix_invalid);
  // A view has one parser state at a time; a second begin is refused until parse_svgml_free has
  // run.
  if (view->mem->parser != nullptr) return glue_error(kplix_busy);
  auto state = std::make_unique<SvgmlParserState>(view);
  view->mem->parser = {state.release(), free_parser_state};
  // Empties the chain of styles that apply_styles follows from its newest member.
  view->mem->last_style = no_element;
  return kplix_ok;
}

int parse_svgml_text(svgml* view, int32_t length, const char* text) {
  if (!usable(view) || view->mem->parser == nullptr || text == nullptr) return kplix_invalid;
  // Handles taken while the text is parsed are released back to this marker at the end, so a feed
  // leaves none behind.
  const ElementHandle marker = reserve_marker_handle(view->context);
  if (marker == no_element || marker == 0) return kplix_invalid;
  // A nested feed (a linked file) finds the flags set by its outer feed and leaves them.
  const uint32_t flags = view_parsing | view_mutable;
  const uint32_t already = view->state & flags;
  view->state |= flags;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  view->mem->parser->tokenizer->feed(std::string_view(text, n));
  // Clears just the flags this call has set: if the view was already mutable but not parsing, only
  // the parsing flag goes.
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
  // Styles are applied only to a document that ended without error; the state is kept in either
  // case until parse_svgml_free.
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

// Goes on after most failures and remembers them in status, so one bad text does not keep the
// others from being localised.
int finish_view_load(svgml* view) {
  if (!usable(view)) return kplix_invalid;
  constexpr uint32_t create_no_localise = 0x40;
  constexpr uint32_t debug_flag_13 = 1u << 13;
  // Styles come first, so that a text they supply is also seen by the localisation below.
  int status = apply_pending_styles(view, apply_at_use | apply_at_load);
  const bool localise = (view->creation_flags & (create_read_only | create_no_localise)) == 0;
  const bool give_buffers = (view->context->debug_flags & debug_flag_13) != 0 &&
                            (view->creation_flags & create_read_only) == 0;
  const MutableScope scope(view);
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
    // "~~abc" is an escaped literal and becomes "~abc", while a single '~' before other characters
    // asks for localisation. A lone "~" is left as it is.
    if (localise && length > 1 && text[0] == '~') {
      if (text[1] == '~') {
        // Copied first, because the text lies inside the record that is about to be rewritten.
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
    // Setting the text may move or resize the element; the handle gives its present offset, from
    // which the next step is taken.
    const ElementOffset moved = get_handle_offset(view, handle);
    record = checked_record(view, moved);
    static_cast<void>(release_element_handle(view, handle));
    if (record == nullptr) {
      status = kplix_invalid;
      break;
    }
    at = moved + load_u16(record + at_length);
  }
  // Compaction waits until the texts have their final size, and is left out for a borrowed store.
  if ((view->state & view_borrowed) == 0 && compact_store(view) != kplix_ok) status = kplix_invalid;
  return status == kplix_ok ? kplix_ok : kplix_invalid;
}
