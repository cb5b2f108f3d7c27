/*
 * Publishes diagnostics about a view's markup and records them on the way: the view keeps its
 * first error code, and its parser, if there is one, is told of each code. Messages from value
 * parsing take a per-thread route, set by the innermost live ValueReportScope, and go on only
 * while that view is being read.
 */
#include "plix/svgml/markup_reports.h"

#include <cstring>
#include <string>

#include "plix/lib/glue_base.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/svgml/svgml_parser.h"

namespace zv::plix {
namespace {

// The view that value messages go to on this thread; each app reads its views on its own
// thread, so the route is per thread. Plain pointers: nothing to destroy at exit.
thread_local svgml* t_report_view = nullptr;
thread_local uint32_t t_report_name = 0;

}  // namespace

uint32_t element_id_name(const uint8_t* element) {
  if (element == nullptr || (load_u32(element) & class_names) == 0) return 0;
  return load_u16(element + at_id);
}

// Saving the outer route lets scopes nest; they must end in reverse order, or a stale view stays
// routed.
ValueReportScope::ValueReportScope(svgml* view, uint32_t element_id_name)
    : m_previous_view(t_report_view), m_previous_name(t_report_name) {
  t_report_view = view;
  t_report_name = element_id_name;
}

ValueReportScope::~ValueReportScope() {
  t_report_view = m_previous_view;
  t_report_name = m_previous_name;
}

// True also when the view is not being read: the message is then swallowed, and the caller should
// not publish it elsewhere.
bool route_value_message(int code, const char* message, const char* text, int32_t length) {
  if (t_report_view == nullptr) return false;
  static_cast<void>(
      report_markup_error_if_parsing(t_report_view, t_report_name, code, message, text, length));
  return true;
}

}  // namespace zv::plix

using namespace zv::plix;

int parser_line(svgml* view) {
  if (view == nullptr || view->mem == nullptr || view->mem->parser == nullptr) return 0;
  if ((view->state & view_parsing) == 0) return 0;
  return view->mem->parser->line();
}

int report_markup_error(svgml* view, uint32_t element_id_name, int code, const char* message,
                        const char* text, int32_t text_length) {
  // Without a view there is no path to report under, so the code goes back unrecorded.
  if (view == nullptr || view->mem == nullptr) return code;
  if (view->mem->last_error == 0 && code != 0) view->mem->last_error = code;
  if (view->mem->parser != nullptr) view->mem->parser->note_error(code);
  // The text is cut to what the parser's collect buffer could hold.
  std::string quoted;
  if (text != nullptr) {
    const size_t length = text_length < 0 ? std::strlen(text) : static_cast<size_t>(text_length);
    quoted.assign(text, length < 511 ? length : 511);
  }
  // Name offset 0 means no id, so the message goes out with a null one.
  const char* id = element_id_name != 0 ? get_name_string(view, element_id_name) : nullptr;
  return glue_report_error(view->mem->path, parser_line(view), code, message, quoted.c_str(), id);
}

int report_markup_error_if_parsing(svgml* view, uint32_t element_id_name, int code,
                                   const char* message, const char* text, int32_t text_length) {
  if (view == nullptr || (view->state & view_parsing) == 0) return code;
  return report_markup_error(view, element_id_name, code, message, text, text_length);
}
