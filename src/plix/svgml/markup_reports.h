#pragma once
// Diagnostics about a view's markup: the view keeps the first non-zero code, and each
// message goes to glue_report_error with the view's path and the parser's current line
// ("PLIX: <file>:<line>: Error <code> <message> '<text>' in <id>" for ".gui" files).
//
// Value parsers report through report_value_message (color_values.h). A ValueReportScope
// sends those messages to a view for its life: only while the view is being read, since
// values set at run time are checked silently.

#include <cstdint>

#include "plix/model/view.h"

// The parser's current line while the view is being read, else 0.
int parser_line(svgml* view);
// Keeps code as the view's first error code when none is set yet and code is not 0, then
// publishes the message. text_length < 0: text is terminated. Returns code.
int report_markup_error(svgml* view, uint32_t element_id_name, int code, const char* message,
                        const char* text, int32_t text_length);
// The same, only while the view's parsing state bit is set; the code is returned either way.
int report_markup_error_if_parsing(svgml* view, uint32_t element_id_name, int code,
                                   const char* message, const char* text, int32_t text_length);

namespace zv::plix {

// The id name offset of a record (0 when its kind has no core group).
uint32_t element_id_name(const uint8_t* element);

class [[nodiscard]] ValueReportScope {
 public:
  ValueReportScope(svgml* view, uint32_t element_id_name);
  ~ValueReportScope();
  ValueReportScope(const ValueReportScope&) = delete;
  ValueReportScope& operator=(const ValueReportScope&) = delete;

 private:
  svgml* m_previous_view;
  uint32_t m_previous_name;
};

// True while a scope is active: the message then went to the scope's view.
bool route_value_message(int code, const char* message, const char* text, int32_t length);

}  // namespace zv::plix
