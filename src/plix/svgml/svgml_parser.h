#pragma once
// The state of a view while it is read: the tokenizer and the builder behind its actions.
// parse_svgml_begin creates it on the view's memory record and parse_svgml_free releases it.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "plix/model/view.h"
#include "plix/svgml/markup_tokenizer.h"

struct PlixCacheEntry;

namespace zv::plix {
class ElementBuilder;

// The text of a view file or of a file it links, from the first place that has it: the
// resource cache (look-up only), the file itself (a relative path below the file-system root,
// the part from '#' cut), then the resource cache loading it. What it found is held until
// destruction.
class MarkupFileSource {
 public:
  MarkupFileSource(svgml* view, const char* path);
  ~MarkupFileSource();
  MarkupFileSource(const MarkupFileSource&) = delete;
  MarkupFileSource& operator=(const MarkupFileSource&) = delete;

  bool found() const { return m_entry != nullptr || m_file != nullptr; }
  // Feeds the whole text to the view's parser (a file in 20,000-byte chunks until a short
  // read): 0; 2 when nothing was found; 22 when the parser refused a piece or a chunk could
  // not be allocated.
  int feed(svgml* view);

 private:
  PlixContext* m_context;
  PlixCacheEntry* m_entry = nullptr;
  FILE* m_file = nullptr;
};

}  // namespace zv::plix

struct SvgmlParserState {
  explicit SvgmlParserState(svgml* view);
  ~SvgmlParserState();
  SvgmlParserState(const SvgmlParserState&) = delete;
  SvgmlParserState& operator=(const SvgmlParserState&) = delete;

  int line() const;
  void note_error(int code);

  std::unique_ptr<zv::plix::ElementBuilder> builder;
  std::unique_ptr<zv::plix::MarkupTokenizer> tokenizer;
};

// Allocates the parser state and empties the view's style list: 0, or 16 when the view
// already has one.
int parse_svgml_begin(svgml* view);
// Feeds length characters (negative: up to the terminating zero): 0, or 22 for a view
// without parser state or when no handle marker could be taken.
int parse_svgml_text(svgml* view, int32_t length, const char* text);
// Closes what is still open ("Unclosed element"), then applies the styles that wait for the
// end of the parse: 0, 14 when the nesting does not come back to 0, 22 when styling fails.
int parse_svgml_end_document(svgml* view);
int parse_svgml_free(svgml* view);
// After a view is read: applies the styles of at-use and at-load elements, localises texts
// that begin with '~' ("~~" stands for a literal '~') unless the view is read-only or
// created with flag 0x40, and compacts the store: 0, or 22 when any step fails.
int finish_view_load(svgml* view);
