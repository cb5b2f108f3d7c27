/*
 * Checks the printer that turns a parsed view back into markup. Each printing test parses a short
 * string or a golden source, prints the store into a memory stream and compares the whole text or
 * a piece of it. For some golden views the printed text is parsed again and the two stores are
 * compared byte by byte, which shows that printing loses nothing there.
 */
#include "plix/view/view_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/byte_order.h"
#include "plix/svgml/svgml_parser.h"
#include "support/test_paths.h"

namespace zv::plix::test {
namespace {

class ViewPrinter : public ModelTest {
 protected:
  uint32_t handle_count() const override { return 64; }

  svgml* parse(const std::string& markup, uint32_t flags = 0) {
    svgml* v = make_view(flags, "/views/test.gui");
    v->state &= ~view_mutable;
    EXPECT_EQ(parse_svgml_begin(v), 0);
    EXPECT_EQ(parse_svgml_text(v, static_cast<int32_t>(markup.size()), markup.data()), 0);
    EXPECT_EQ(parse_svgml_end_document(v), 0);
    EXPECT_EQ(parse_svgml_free(v), 0);
    return v;
  }

  // Collects the element records by walking from first to end, each step as long as the record's
  // own length field says. A record that fails its check ends the walk early, so the result is
  // then shorter than the store.
  static std::vector<uint8_t> store_bytes(svgml* v) {
    std::vector<uint8_t> bytes;
    for (ElementOffset at = v->first; at < v->end;) {
      const uint8_t* record = checked_record(v, at);
      if (record == nullptr) break;
      const uint32_t length = load_u16(record + at_length);
      bytes.insert(bytes.end(), record, record + length);
      at += length;
    }
    return bytes;
  }

  // Leaving start and end at 0 prints the whole view. The print status is handed back only if the
  // caller asks for it.
  static std::string print(svgml* v, int* status = nullptr, ElementOffset start = 0,
                           ElementOffset end = 0) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    const int rc = print_view(file, v, start, end, 0);
    // The stream must be closed before data and size are read, because open_memstream brings both
    // up to date only on a flush or close. The buffer belongs to the caller, so it is copied into
    // the string and then freed.
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    if (status != nullptr) *status = rc;
    return text;
  }
};

TEST_F(ViewPrinter, SvgRootWithRectChild) {
  int status = -1;
  const std::string text =
      print(parse("<svg id='v' width='348' height='250'><rect width='10' height='20'/></svg>"),
            &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text,
            "<svg id='v' width='348' height='250'>\n"
            "  <rect width='10' height='20'/>\n"
            "</svg>\n");
}

// One attribute of a small element and what the printer makes of it.
TEST_F(ViewPrinter, ValueFormats) {
  struct Case {
    const char* markup;
    const char* expected;  // a piece of the printed text
  };
  // A colour with a known name prints as that name, so #FF0000 becomes red while #123457 stays a
  // number. In text, the apostrophe, ampersand and double quote are escaped but the less-than sign
  // is not. The at-load style is printed on the outer g and left out on the rect inside it, while
  // at-use is kept. A two-value translate gains a third value of 0.
  const Case cases[] = {
      {"<rect opacity='0.5'/>", " opacity='0.50'"},
      {"<rect fill='#FF0000'/>", " fill='red'"},
      {"<rect fill='#123457'/>", " fill='#123457'"},
      {"<rect fill='none'/>", " fill='none'"},
      {"<rect fill='inherit'/>", " fill='inherit'"},
      {"<animate attributeName='opacity' dur='1.5s' repeatCount='indefinite'/>",
       " repeatCount='indefinite'"},
      {"<animate attributeName='opacity' dur='1.5s'/>", " dur='1.500'"},
      {"<animate attributeName='opacity' dur='1.5s'/>", " attributeName='opacity'"},
      {"<text>a'b&amp;c\"d&lt;e</text>", " text-buffer='a&apos;b&amp;c&quot;d<e'"},
      {"<text>x&#x2603;y</text>", "x&#x2603;y'"},
      {"<rect layer='-3'/>", " layer='-3'"},
      {"<text x='1'/>", "<text x='1'/>"},
      {"<text id='t'>hi</text><tref href='#t'/>", "<tref id='t'/>"},
      {"<style selector='.a' fill='#0000FF' font-family='x'/>",
       "<style selector='.a' fill='blue' font-family='x'/>"},
      {"<g apply-style='at-load'><rect apply-style='at-load'/><rect apply-style='at-use'/></g>",
       "<g apply-style='at-load'>\n    <rect/>\n    <rect apply-style='at-use'/>"},
      {"<g transform='translate(5,6)'/>", " transform='translate(5,6,0)'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    // The root wrapped around each case puts its element at an indent of two and a nested one at
    // four, which the expected at-load text relies on.
    const std::string text = print(parse(std::string("<svg id='v'>") + c.markup + "</svg>"));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST_F(ViewPrinter, DecimalsRoundTheFractionOnce) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // The fraction is rounded by itself and does not carry into the whole part. 19660 / 65536 is
  // about 0.29999 and gives 0.30, but 0.999 stays at 0.99 instead of turning into 1.00. The double
  // nearest to 1.005 lies slightly below it, so it gives 1.00.
  const Case cases[] = {{0.5, 2, "0.50"},          {1.5, 3, "1.500"},
                        {1.005, 2, "1.00"},        {19660 / 65536.0, 2, "0.30"},
                        {-2.25, 2, "-2.25"},       {0.999, 2, "0.99"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_decimals(c.value, c.decimals), c.expected);
  }
}

TEST_F(ViewPrinter, ReadOnlyViewPrintsNothing) {
  svgml* v = parse("<svg id='v' width='348'><rect/></svg>");
  // The flag is set after the parse, so the store does hold records and the empty text is due to
  // the flag alone. Printing nothing still counts as success.
  v->creation_flags |= create_read_only;
  int status = -1;
  EXPECT_EQ(print(v, &status), "");
  EXPECT_EQ(status, 0);
}

TEST_F(ViewPrinter, FourAttributesInOneGroupBreakBeforeTheNext) {
  const std::string text =
      print(parse("<svg id='v'><rect id='r' display='inline' visibility='hidden' layer='2' opacity='0.25' "
                  "x='1' y='2'/></svg>"));
  // The id does not count towards the four. The next line starts at column eight, two for the
  // depth and six for the tag opening, which puts x right under id.
  EXPECT_EQ(text,
            "<svg id='v'>\n"
            "  <rect id='r' display='inline' visibility='hidden' layer='2' opacity='0.25'\n"
            "        x='1' y='2'/>\n"
            "</svg>\n");
}

TEST_F(ViewPrinter, MoveAnimationPrintsItsKeywordValue) {
  const std::string text = print(parse("<svg id='v'><rect><animateMove attributeName='x' from='inherit'/></rect></svg>"));
  EXPECT_NE(text.find(" from='inherit'"), std::string::npos) << text;
}

TEST_F(ViewPrinter, OneElementWithItsSubtree) {
  svgml* v = parse("<svg id='v'><g id='a'><rect x='1'/></g><rect id='b'/></svg>");
  // The first child's record directly follows the root's, so the root's offset plus its length is
  // the offset of g. Printed from there, g starts without indent and its sibling b is left out.
  const ElementOffset g = v->first + load_u16(checked_record(v, v->first) + at_length);
  EXPECT_EQ(print(v, nullptr, g, 0), "<g id='a'>\n  <rect x='1'/>\n</g>\n");
}

// Small views: the printed text matches its golden file and reads back into the same store.
TEST_F(ViewPrinter, GoldenViews) {
  // A text given back as an attribute gets a buffer of another capacity, so texts only
  // compare as printed text.
  struct Golden {
    const char* name;
    bool same_store;
  };
  const Golden goldens[] = {{"clock", true}, {"menu", true}, {"texts", false}};
  for (const auto& [name, same_store] : goldens) {
    SCOPED_TRACE(name);
    const std::string dir = zv::test::source_dir() + "/" + ZV_VIEW_GOLDEN_DIR;
    std::ifstream source(dir + "/" + name + ".gui");
    std::ifstream golden(dir + "/" + name + ".svgml");
    // Both files must open, or two missing files would be compared as empty text.
    ASSERT_TRUE(source && golden);
    std::stringstream s, g;
    s << source.rdbuf();
    g << golden.rdbuf();
    svgml* first = parse(s.str());
    const std::string printed = print(first);
    EXPECT_EQ(printed, g.str());
    if (!same_store) continue;
    svgml* again = parse(printed);
    const std::vector<uint8_t> a = store_bytes(again), b = store_bytes(first);
    // The sizes must agree first, since the loop below indexes both vectors by the size of one.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "byte " << i;
  }
}

}  // namespace
}  // namespace zv::plix::test
