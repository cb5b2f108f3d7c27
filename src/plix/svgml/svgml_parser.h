#pragma once
// The state of a view while it is read: the tokenizer and the builder behind its actions.
// parse_svgml_begin creates it on the view's memory record and parse_svgml_free releases it.

#include <cstdint>
#include <memory>

#include "plix/model/view.h"
#include "plix/svgml/markup_tokenizer.h"

namespace zv::plix {
class ElementBuilder;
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
