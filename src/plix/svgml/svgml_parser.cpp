#include "plix/svgml/svgml_parser.h"

#include "plix/svgml/element_builder.h"

SvgmlParserState::~SvgmlParserState() = default;

int SvgmlParserState::line() const { return tokenizer != nullptr ? tokenizer->line() : 0; }

void SvgmlParserState::note_error(int code) {
  if (tokenizer != nullptr) tokenizer->note_error(code);
}
