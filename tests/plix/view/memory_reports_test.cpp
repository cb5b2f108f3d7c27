/*
 * Checks the text that the memory reports write to standard error. Small views are built in
 * memory, some of them by a full parse, then handed to a report whose captured output is searched
 * for exact lines. Expected numbers come either from the view's own offsets or from literals, so a
 * changed record or struct size makes these tests fail.
 */
#include "plix/view/memory_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/model_fixture.h"
#include "plix/svgml/svgml_parser.h"

namespace zv::plix::test {
namespace {

class MemoryReports : public ModelTest {
 protected:
  // The parse steps must run in this order on one view. They use EXPECT, so a failed step is
  // reported but the view is still returned and the caller carries on.
  svgml* parse(const std::string& markup) {
    svgml* v = make_view(0, "/views/report.gui");
    v->state &= ~view_mutable;
    EXPECT_EQ(parse_svgml_begin(v), 0);
    EXPECT_EQ(parse_svgml_text(v, static_cast<int32_t>(markup.size()), markup.data()), 0);
    EXPECT_EQ(parse_svgml_end_document(v), 0);
    EXPECT_EQ(parse_svgml_free(v), 0);
    return v;
  }
  static std::string capture(int (*report)(svgml*), svgml* v, int* status) {
    testing::internal::CaptureStderr();
    *status = report(v);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(MemoryReports, StateStrings) {
  struct Case {
    uint32_t state;
    uint32_t flags;
    const char* expected;
  };
  // With no bits set the string is twelve dashes and nothing more. State bits replace dashes in
  // place, and two-letter tags follow after a space.
  const Case cases[] = {
      {0x100000 | 0x400000, 0x4, "----de------ MV"},
      {0, 0, "------------"},
      {0x10000 | 0x400 | 0x2 | 0x80, 0x2 | 0x10000, "r----------A DF DL RB FI"},
      {0x80000 | 0x1000000, 0x1000000, "---a-----a-- NC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    view->state = c.state;
    view->creation_flags = c.flags;
    char buffer[view_state_string_size];
    EXPECT_EQ(view_state_string(view, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.expected);
  }
  view->state = 0;
  view->creation_flags = 0;
  // Twelve positions and the terminator take 13 bytes. A 12-byte buffer gives 14 and a 13-byte one
  // gives 132, so callers can tell the two by status.
  char small[12];
  EXPECT_EQ(view_state_string(view, small, sizeof small), 14);
  char exact[13];
  EXPECT_EQ(view_state_string(view, exact, sizeof exact), 132);
}

TEST_F(MemoryReports, OneRootIsTheWholeRange) {
  svgml* v = parse("<svg id='root' width='348'><rect/><rect/></svg>");
  int status = -1;
  const std::string text = capture(print_view_memory_report, v, &status);
  EXPECT_EQ(status, 0);
  // The root record and its children fill the store from first to end, hence the 100 percent
  // share.
  const uint32_t size = v->end - v->first;
  char expected[128];
  std::snprintf(expected, sizeof expected, "%40s: %7u .. %7u, %7u (%2u%%)", "root", v->first,
                v->end, size, 100u);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find("                                    rect:      2 *   80 =      160"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("       1 * struct svgml: 1 * 40 = 40 bytes allocated"), std::string::npos);
  EXPECT_NE(text.find(" * struct svgmlumem: 1 * 448 = 448 bytes allocated"), std::string::npos);
}

TEST_F(MemoryReports, EmptyViewHasNoBuffersAndNoDivisionByZero) {
  // Nothing is parsed here, so the available byte count that the percentage relates to is zero.
  svgml* v = make_view(0, "/views/empty.gui");
  int status = -1;
  const std::string text = capture(print_view_memory_report, v, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("0 SVG content buffers: 0 bytes used / 0 bytes available, 0 unused bytes "
                      "( 0%)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("0 * struct svgmlbuffer: 0 * 32 = 0 bytes allocated"), std::string::npos);
}

TEST_F(MemoryReports, SummaryAndList) {
  svgml* v = parse("<svg id='root'/>");
  // These are the bits of the first StateStrings case, so the state text expected below is already
  // known.
  v->state = 0x100000 | 0x400000;
  v->creation_flags = 0x4;
  uint32_t strings = 0, xml = 0;
  ASSERT_EQ(view_ram_size(v, &strings, &xml), 0);
  EXPECT_GE(xml, report_view_fixed_size + report_buffer_record_size);
  testing::internal::CaptureStderr();
  print_view_summary(v);
  print_view_list(nullptr);
  const std::string text = testing::internal::GetCapturedStderr();
  char expected[160];
  std::snprintf(expected, sizeof expected, "%40s, RAM size: %8d, State: ----de------ MV",
                "/views/report.gui", static_cast<int>(strings + xml));
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find("Path                             Strings        XML        Sum    Total  State"),
            std::string::npos);
}

}  // namespace
}  // namespace zv::plix::test
