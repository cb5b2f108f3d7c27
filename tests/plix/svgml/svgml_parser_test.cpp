/*
 * Feeds short pieces of markup to the SVGML parser and checks what comes out: the records in the
 * view's store, the reported messages and the values read back by element id. Most tests go
 * through the fixture's parse(), which begins a load, feeds the text in one of three ways, ends
 * the document, frees the parser and copies the records and messages into a Parsed. The results
 * are then compared with fixed values, with another split of the same markup, with the parse of
 * equivalent markup, or handed to the store image validator. Line tables and path resolution are
 * also tested directly, without a view.
 */
#include "plix/svgml/svgml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/byte_order.h"
#include "plix/model/store_image.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/element_builder.h"
#include "plix/svgml/references.h"
#include "plix/svgml/render_seams.h"
#include "plix/svgml/styles.h"
#include "plix/svgml/text_values.h"

namespace zv::plix::test {
namespace {

// How parse() cuts the markup into feeds: one call with everything, one call for each byte, or
// pieces of 1 to 9 bytes. A tag, quoted value or entity can thus be cut at an arbitrary place, so
// the parser has to carry its state from one feed to the next.
enum class Split { Whole, PerCharacter, Random };

// The outcome of one parse. The bytes and messages are copies, so a later parse() in the same test
// leaves them alone, while the view is still the live one and can be queried or changed further.
struct Parsed {
  svgml* view = nullptr;
  std::vector<uint8_t> bytes;  // the records in store order
  std::vector<std::string> messages;
  int end_status = 0;
};

class SvgmlParser : public ModelTest {
 protected:
  uint32_t handle_count() const override { return 64; }

  // The end-of-document status is returned and not checked here, so a test that cares must look at
  // end_status itself. The other parser calls are expected to return 0 even for bad markup: errors
  // in the markup show up as messages, not as a failed feed.
  Parsed parse(const std::string& markup, Split split = Split::Whole,
               const char* path = "/views/test.gui", uint32_t flags = 0) {
    // The hooks gather messages across parses; without this a second parse in one test would also
    // return the first one's messages.
    hooks.messages.clear();
    Parsed out;
    out.view = make_view(flags, path);
    // Reading starts with view_mutable cleared, whatever make_view set. Tests that need the flag
    // afterwards, as for dropping an element, set it themselves.
    out.view->state &= ~view_mutable;
    // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which does not
    // compile in a function that returns a Parsed.
    EXPECT_EQ(parse_svgml_begin(out.view), 0);
    // A fixed seed gives the same cuts on each run, so a failure with random pieces can be
    // repeated.
    std::mt19937 random(7);
    for (size_t at = 0; at < markup.size();) {
      size_t n = markup.size() - at;
      if (split == Split::PerCharacter) n = 1;
      // The remainder of the division is 0 to 8, so a piece has 1 to 9 bytes. The minimum with the
      // rest keeps the last piece inside the markup.
      if (split == Split::Random) n = std::min<size_t>(n, 1 + random() % 9);
      EXPECT_EQ(parse_svgml_text(out.view, static_cast<int32_t>(n), markup.data() + at), 0);
      at += n;
    }
    out.end_status = parse_svgml_end_document(out.view);
    EXPECT_EQ(parse_svgml_free(out.view), 0);
    // The walk comes after parse_svgml_free, so the store must outlive the parser. It steps by
    // each record's own length and not by its total, which would jump over the children; this way
    // nested elements are visited one after another in store order. A record that fails the check
    // ends the walk, leaving the bytes short.
    for (ElementOffset at = out.view->first; at < out.view->end;) {
      const uint8_t* record = checked_record(out.view, at);
      if (record == nullptr) break;
      const uint32_t length = load_u16(record + at_length);
      out.bytes.insert(out.bytes.end(), record, record + length);
      at += length;
    }
    for (const RecordedMessage& m : hooks.messages) out.messages.push_back(m.text);
    return out;
  }

  // The pointer goes straight into the store. Look it up again after a call that can move records,
  // such as a drop or a resize; a handle is the thing to keep across those.
  uint8_t* find(svgml* v, const char* id) {
    const ElementOffset at = find_element(v, 0, 0, 0, 0, id);
    return at == no_element ? nullptr : checked_record(v, at);
  }
  // Returns 0, which serves as no handle, when the id is not found. The acquired handle is not
  // given back here, so callers in a loop take one for each call.
  ElementHandle handle(svgml* v, const char* id) {
    const ElementOffset at = find_element(v, 0, 0, 0, 0, id);
    return at == no_element ? 0 : acquire_element_handle(v, at);
  }
  std::string text_of(svgml* v, const char* id) {
    const uint8_t* record = find(v, id);
    if (record == nullptr) return "<none>";
    return std::string(reinterpret_cast<const char*>(record + text_buffer_position(record)),
                       load_u16(record + at_text_length));
  }
  // T has to be the attribute's stored type, since its size is passed as the buffer size: int16_t
  // for font-size, uint32_t for fill. If the id is unknown the handle is 0, the status check
  // reports it, and the zeroed value is returned.
  template <typename T>
  T value(svgml* v, const char* id, const char* attribute) {
    T out{};
    const ElementHandle h = handle(v, id);
    EXPECT_EQ(get_element_attribute(v, h, attribute_number(attribute), 0, &out, sizeof out,
                                    nullptr),
              0);
    return out;
  }
};

// The list is compared as a whole, so order matters and an extra message fails the case just as a
// missing one does.
struct MessageCase {
  const char* markup;
  std::vector<std::string> messages;
};

TEST_F(SvgmlParser, MarkupToMessages) {
  // A message ends in "in" and the id when the element concerned has one, and stops before that
  // when it has none. In the case with g and text, the end tag of g first closes the open text,
  // which is reported, and then g itself, which is not. One fault may give two messages: an href
  // that cannot be resolved is reported, and then counts as undefined.
  const std::vector<MessageCase> cases = {
      {"<svg id='m'><foo/></svg>", {"Error 22 Unknown element 'foo' in m"}},
      {"<svg id='m'><rect id='r' bogus='1' ns:x='2'/></svg>",
       {"Error 22 Unknown attribute 'bogus' in r"}},
      {"<svg id='m'><use id='u' href='#nothing'/></svg>",
       {"Error 22 Could not find symbol '#nothing' in u",
        "Error 22 Undefined attribute 'href' in u"}},
      {"<svg id='m'><use id='u'/></svg>", {"Error 22 Undefined attribute 'href' in u"}},
      {"<svg id='m'><tref id='t'/></svg>",
       {"Error 0 Deprecated element 'tref' in t", "Error 22 Undefined attribute 'href' in t"}},
      {"<svg id='m'><>", {"Error 22 Bad SVGML '' in m", "Error 22 Unclosed element 'svg' in m"}},
      {"<svg id='m'><rect id='r' x=5/></svg>", {"Error 22 Bad SVGML '5/' in r"}},
      {"<svg id='m'><g><text>a</g></svg>", {"Error 22 Unclosed element 'text'"}},
      {"<svg id='m'><g>", {"Error 22 Unclosed element 'g'",
                           "Error 22 Unclosed element 'svg' in m"}},
      // A stray end tag closes everything; the real one then finds nothing open.
      {"<svg id='m'></g></svg>",
       {"Error 22 Unclosed element 'svg' in m", "Error 22 Illegal element 'svg'"}},
      {"<g id='x'/>", {"Error 22 Illegal top-level element 'g' in x"}},
      {"<svg/>", {"Error 22 Unnamed top-level element 'svg'"}},
      {"<svg id='m'><animate id='a'/></svg>",
       {"Error 22 Undefined attribute 'attributeName' in a"}},
      {"<svg id='m'><animate id='a' attributeName='x'></animate></svg>",
       {"Error 22 Unclosed element 'animate' in a"}},
      {"<svg id='m'><g id='g'><animate attributeName='transform'/></g></svg>",
       {"Error 22 Cannot animate datatype 'transform'",
        "Error 22 Undefined attribute 'attributeName'"}},
      {"<svg id='m'><svg id='s' data-size='345'/></svg>",
       {"Error 22 Invalid value 'data-size' in s"}},
      {"<svg id='m'><style selector='a + b' fill='red'/></svg>",
       {"Error 22 Unsupported selector combinator '+'",
        "Error 22 Undefined attribute 'selector'"}},
      {"<svg id='m'><rect id='r' fill='#F00'/></svg>",
       {"Error 22 Invalid color value '#F00' in r"}},
      {"<svg id='m'><set href='later' attributeName='x' to='1'/><rect id='later'/></svg>",
       {"Error 22 Could not find element 'later'"}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.markup);
    const Parsed whole = parse(c.markup);
    EXPECT_EQ(whole.messages, c.messages);
    // The cuts must not change the outcome. An unknown name, for example, has to be reported whole
    // even when it arrived one letter at a time, and the records must match the whole feed byte
    // for byte.
    for (Split split : {Split::PerCharacter, Split::Random}) {
      const Parsed part = parse(c.markup, split);
      EXPECT_EQ(part.messages, c.messages);
      EXPECT_EQ(part.bytes, whole.bytes);
    }
  }
}

TEST_F(SvgmlParser, ReportsCarryFileLineAndElement) {
  StderrCapture capture;
  parse("<svg id='main'>\n  <rect id='r'\n bogus='1'/>\n</svg>\n");
  const std::string printed = capture.text();
  EXPECT_NE(printed.find("PLIX: views/test.gui:3: Error 22 Unknown attribute 'bogus' in r"),
            std::string::npos)
      << printed;
}

TEST_F(SvgmlParser, SplitFeedsGiveTheSameStoreAndMessages) {
  // Mixes constructs whose reading depends on state kept between feeds: entities, quoted values, a
  // comment with a double dash inside, an unknown element with content, styles that apply to later
  // elements and an animation.
  const std::string markup =
      "<svg id='m' width='100%'>\n"
      "<style selector='.big' font-size='30'/>\n"
      "<g id='g' class='big' transform='rotate(45) translate(10,20)'>\n"
      "  <text id='t' class='big'>  a &lt; b &#x41;&unknown; </text>\n"
      "  <rect id='r' x='1' y='2' width='3' height='4' fill='cyan'/>\n"
      "  <!-- a -- b --> <bogus a='1'>x</bogus>\n"
      "  <animate attributeName='opacity' to='0.5' dur='1s' begin='+1s' easing='ease'/>\n"
      "</g>\n"
      "<svg id='s' data-size='16'/>\n"
      "</svg>\n";
  const Parsed whole = parse(markup, Split::Whole);
  EXPECT_EQ(whole.end_status, 0);
  // Traces the text of t: the outer blanks are trimmed, &lt; becomes <, &#x41; is hexadecimal 41
  // and so A, and the unknown entity leaves a question mark.
  EXPECT_EQ(text_of(whole.view, "t"), "a < b A?");
  for (Split split : {Split::PerCharacter, Split::Random}) {
    SCOPED_TRACE(static_cast<int>(split));
    const Parsed part = parse(markup, split);
    EXPECT_EQ(part.bytes, whole.bytes);
    EXPECT_EQ(part.messages, whole.messages);
  }
}

TEST_F(SvgmlParser, BuiltStoresPassTheImageValidator) {
  // Brings styles, a symbol and its instance, classes, text, an animation and a container with
  // data into one store, so the validator sees these record kinds side by side.
  const Parsed p = parse(
      "<svg id='m'><style selector='g > .a' fill='red' font-family='x'/>"
      "<symbol id='s'><rect id='r' class='a'/></symbol>"
      "<g id='g' class='a'><text id='t'>hello</text><use id='u' href='#s'/>"
      "<animate attributeName='opacity' to='0.5'/></g><svg id='d' data-size='8'/></svg>");
  EXPECT_EQ(p.messages, std::vector<std::string>{});
  const svgmlumem& mem = *p.view->mem;
  // The records refer to names held outside the store, so the validator needs the view's name
  // memory and its used size next to the bytes.
  EXPECT_EQ(validate_store_image(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                 mem.ram_names.get(), mem.ram_used),
            0);
}

TEST_F(SvgmlParser, ADroppedOpenElementTakesItsMaskInstanceWithIt) {
  // A use without href is dropped after its mask instance was made. Its total covered its
  // own record only (left open) or missed the mask's copy (self-closed), so the instance or
  // its children stayed behind under the record before it.
  const struct {
    const char* markup;
    // The same markup with the use left out. Dropping it must leave exactly the store this one
    // gives, with no trace of the mask instance.
    const char* without_use;
  } cases[] = {
      {"<svg id='m'><mask id='k'/><use mask='k'></svg>", "<svg id='m'><mask id='k'/></svg>"},
      {"<svg id='m'><mask id='k'><rect/></mask><g id='g'><text id='t'>a</text>"
       "<use id='u' mask='k'>",
       "<svg id='m'><mask id='k'><rect/></mask><g id='g'><text id='t'>a</text>"},
      {"<svg id='m'><style selector='.a' mask='k'/><mask id='k'><rect/></mask>"
       "<use class='a'></use></svg>",
       "<svg id='m'><style selector='.a' mask='k'/><mask id='k'><rect/></mask></svg>"},
      {"<svg id='m'><mask id='k'><rect/></mask><use mask='k'/></svg>",
       "<svg id='m'><mask id='k'><rect/></mask></svg>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    const Parsed p = parse(c.markup);
    // Compares the start of the message because the ending differs: the use with an id adds "in
    // u", the others add nothing. The count must be exactly one, so a drop that reports twice
    // fails too.
    EXPECT_EQ(std::count_if(p.messages.begin(), p.messages.end(),
                            [](const std::string& m) {
                              return m.rfind("Error 22 Undefined attribute 'href'", 0) == 0;
                            }),
              1);
    const svgmlumem& mem = *p.view->mem;
    EXPECT_EQ(validate_store_image(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                   mem.ram_names.get(), mem.ram_used),
              0);
    // Comparing bytes also catches a wrong total in an element around the dropped one, which would
    // not show in the number of records.
    EXPECT_EQ(p.bytes, parse(c.without_use).bytes);
  }
}

TEST_F(SvgmlParser, AMaskedElementEndsAfterItsMaskInstancesCopy) {
  // Three ways to end the masked element: self-closed, closed by an end tag, and a self-closed
  // text instead of a group. Each must take the instance into its total.
  for (const char* markup :
       {"<svg id='m'><mask id='k'><rect/><g><rect/></g></mask><g id='g' mask='k'/>"
        "<rect id='after'/></svg>",
        "<svg id='m'><mask id='k'><rect/><g><rect/></g></mask><g id='g' mask='k'></g>"
        "<rect id='after'/></svg>",
        "<svg id='m'><mask id='k'><rect/><g><rect/></g></mask><text id='g' mask='k'/>"
        "<rect id='after'/></svg>"}) {
    SCOPED_TRACE(markup);
    const Parsed p = parse(markup);
    EXPECT_EQ(p.messages, std::vector<std::string>{});
    const svgmlumem& mem = *p.view->mem;
    EXPECT_EQ(validate_store_image(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                   mem.ram_names.get(), mem.ram_used),
              0);
    const ElementOffset g = find_element(p.view, 0, 0, 0, 0, "g");
    const ElementOffset after = find_element(p.view, 0, 0, 0, 0, "after");
    ASSERT_NE(g, no_element);
    ASSERT_NE(after, no_element);
    const uint8_t* record = checked_record(p.view, g);
    // The element, its instance and the instance's three copied children.
    EXPECT_EQ(load_u32(record + at_total), after - g);
    // The check above would also hold if no instance had been built, since total and distance
    // would then both be the bare record. This one demands that copied records really lie in
    // between.
    EXPECT_GT(after - g, load_u16(record + at_length) + 112u);
  }
}

// A dropped element with content is remembered: its end tag closes it (and what was opened
// inside it), never the elements around it. A stray end tag would close all of them.
TEST_F(SvgmlParser, EndTagOfADroppedElementClosesOnlyIt) {
  // The second markup holds the content of the dropped element in its place, because that content
  // is kept and goes to the element around it. In the second case the rect "in" ends up directly
  // inside g.
  const struct {
    const char* markup;
    const char* without;  // the same view without the dropped element
    std::vector<std::string> unclosed;  // the "Unclosed element" messages
  } cases[] = {
      {"<svg id='m'><defs><style type='text/css'></style><rect id='d'/></defs>"
       "<rect id='after'/></svg>",
       "<svg id='m'><defs><rect id='d'/></defs><rect id='after'/></svg>", {}},
      {"<svg id='m'><g id='g'><use><rect id='in'/></use><rect id='after'/></g></svg>",
       "<svg id='m'><g id='g'><rect id='in'/><rect id='after'/></g></svg>", {}},
      {"<svg id='m'><style><g id='x'></style><rect id='after'/></svg>",
       "<svg id='m'><g id='x'></g><rect id='after'/></svg>",
       {"Error 22 Unclosed element 'g' in x"}},
      {"<svg id='m'><rect id='r'/><set href='r' attributeName='x' to='1'></set>"
       "<rect id='after'/></svg>",
       "<svg id='m'><rect id='r'/><rect id='after'/></svg>", {"Error 22 Unclosed element 'set'"}},
      {"<svg id='m'><g><style></style><style><g></g></style></g><rect id='after'/></svg>",
       "<svg id='m'><g><g></g></g><rect id='after'/></svg>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    // With single bytes, the dropped element's start tag, its content and its end tag arrive in
    // separate calls, so the memory of the drop has to last across feeds.
    for (Split split : {Split::Whole, Split::PerCharacter}) {
      const Parsed p = parse(c.markup, split);
      std::vector<std::string> unclosed;
      for (const std::string& m : p.messages) {
        // An "Illegal element" message is what an end tag with no open element gives. Seeing one
        // here would mean that the dropped element's end tag had closed the elements around it.
        EXPECT_EQ(m.find("Illegal element"), std::string::npos) << m;
        if (m.find("Unclosed element") != std::string::npos) unclosed.push_back(m);
      }
      EXPECT_EQ(unclosed, c.unclosed);
      // The comparison markup goes in whole even when the tested one came byte by byte, so this
      // covers the split as well.
      EXPECT_EQ(p.bytes, parse(c.without).bytes);
      // The element after the dropped one is still inside the view's root.
      const ElementOffset after = find_element(p.view, 0, 0, 0, 0, "after");
      ASSERT_NE(after, no_element);
      // Having a parent shows that the root was still open when this element was read.
      EXPECT_NE(field32(p.view, after, at_parent), no_element);
    }
  }
}

// Markup of a few hundred bytes made the store grow without end: a mask or symbol referred to
// from inside itself copied each copy again, and closed chains that use each level twice
// doubled at every level. A reference to an open mask or symbol now counts as missing, and
// instances stop at the view's store budget.
TEST_F(SvgmlParser, SelfReferencesAndDoublingChainsStayBounded) {
  // The 4 MiB the chains are allowed to reach. The open references must stay far below it, as each
  // of them is refused before anything is copied.
  constexpr uint32_t budget = 4 * 1024 * 1024;
  std::string open_mask = "<svg id='r'><mask id='k'><rect id='a'/>";
  std::string open_symbol = "<svg id='r'><symbol id='s'><rect id='a'/>";
  // Each reference stands inside the mask or symbol it names. If it were followed, it would copy
  // what is there so far, earlier copies included, and so roughly double the content: 18 rounds
  // make a factor of about 262144.
  for (int i = 0; i < 18; ++i) {
    open_mask += "<g id='g" + std::to_string(i) + "' mask='k'/>";
    open_symbol += "<use id='u" + std::to_string(i) + "' href='#s'/>";
  }
  open_mask += "</mask></svg>";
  open_symbol += "</symbol></svg>";
  std::string mask_chain = "<svg id='r'><mask id='k0'><rect/></mask>";
  std::string symbol_chain = "<svg id='r'><symbol id='s0'><rect/></symbol>";
  // Each level is closed before the next one names it, so these references are legal and only
  // their number is the trouble. Level 1 holds 2 copies of the rect, level 2 holds 4, and level 16
  // would hold 65536, from markup that grows by one short line for each level.
  for (int i = 1; i <= 16; ++i) {
    const std::string down = std::to_string(i - 1);
    mask_chain += "<mask id='k" + std::to_string(i) + "'><g mask='k" + down + "'/><g mask='k" +
                  down + "'/></mask>";
    symbol_chain += "<symbol id='s" + std::to_string(i) + "'><use href='#s" + down +
                    "'/><use href='#s" + down + "'/></symbol>";
  }
  mask_chain += "<g id='top' mask='k16'/></svg>";
  symbol_chain += "<use id='top' href='#s16'/></svg>";

  struct Case {
    const char* name;
    std::string markup;
    std::string message;  // reported for each refused reference
    size_t count;         // how often at least
    uint32_t most;        // the largest store allowed
    int glue_12;          // the copies refused for the budget ("Critical glue error" 12)
  };
  const Case cases[] = {
      {"an open mask", open_mask, "Error 22 Could not find mask '#k'", 18, 64 * 1024, 0},
      {"an open symbol", open_symbol, "Error 22 Could not find symbol '#s'", 18, 64 * 1024, 0},
      {"a chain of masks", mask_chain, "Error 22 Could not find mask", 1, budget, 1},
      {"a chain of symbols", symbol_chain, "Error 22 Invalid value '#s", 1, budget, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(c.markup);
    // Refusing a reference does not fail the document: the load still ends with 0.
    EXPECT_EQ(p.end_status, 0);
    EXPECT_LE(p.view->end, c.most);
    EXPECT_GE(std::count_if(p.messages.begin(), p.messages.end(),
                            [&](const std::string& m) { return m.rfind(c.message, 0) == 0; }),
              static_cast<std::ptrdiff_t>(c.count))
        << (p.messages.empty() ? "" : p.messages.front());
    // Matches the complete message, so the refusal for lack of budget is counted apart from the
    // reports about the reference itself.
    const auto refused = std::count(p.messages.begin(), p.messages.end(),
                                    std::string("Error 12 Critical glue error"));
    // For references to an open mask or symbol none may get as far as the budget. For the chains
    // the number is a lower bound.
    if (c.glue_12 == 0) {
      EXPECT_EQ(refused, 0);
    } else {
      EXPECT_GE(refused, c.glue_12);
    }
    // What was built is a sound store.
    const svgmlumem& mem = *p.view->mem;
    EXPECT_EQ(validate_store_image(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                   mem.ram_names.get(), mem.ram_used),
              0);
  }
  // A symbol used from outside itself still instantiates, also twice over a few levels.
  const Parsed fine = parse(
      "<svg id='r'><symbol id='s0'><rect/></symbol><symbol id='s1'><use href='#s0'/>"
      "<use href='#s0'/></symbol><use id='top' href='#s1'/></svg>");
  EXPECT_EQ(fine.messages, std::vector<std::string>{});
  const ElementOffset top = find_element(fine.view, 0, 0, 0, 0, "top");
  ASSERT_NE(top, no_element);
  // The last use ends exactly where the store ends, so its total covers the nested instances as
  // well.
  EXPECT_EQ(fine.view->end, top + field32(fine.view, top, at_total));
}

// A container's record shrinks to its own fields for a data-size under 4: such a store is
// sound.
TEST_F(SvgmlParser, ContainerWithoutADataAreaPassesTheValidator) {
  // A use without an href would be dropped, so that kind also gets a reference to the empty symbol
  // declared before it.
  for (const char* kind : {"svg", "use", "canvas"}) {
    const std::string markup = std::string("<svg id='m'><symbol id='s'/><") + kind +
                               " id='d' data-size='0'" +
                               (std::string(kind) == "use" ? " href='#s'" : "") + "/></svg>";
    SCOPED_TRACE(markup);
    const Parsed p = parse(markup.c_str());
    EXPECT_EQ(p.messages, std::vector<std::string>{});
    const ElementOffset d = find_element(p.view, 0, 0, 0, 0, "d");
    ASSERT_NE(d, no_element);
    // With no data the record is its fixed part of 104 bytes, the same base
    // DataSizeSetsTheRecordSize adds to.
    EXPECT_EQ(load_u16(checked_record(p.view, d) + at_length), 104u);
    const svgmlumem& mem = *p.view->mem;
    EXPECT_EQ(validate_store_image(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                   mem.ram_names.get(), mem.ram_used),
              0);
  }
}

TEST_F(SvgmlParser, FinishingALoadAppliesLateStylesAndLiteralTildes) {
  const Parsed p = parse(
      "<svg id='m'><style selector='.late' font-size='33'/>"
      "<text id='t' class='late' apply-style='at-load'>~~tilde</text>"
      "<text id='u' class='late'>plain</text></svg>");
  // The text t asks for its styles at load, so after parsing the size is still unset, while u
  // without that attribute already has 33.
  EXPECT_EQ(is_attribute_unset(p.view, handle(p.view, "t"), attribute_number("font-size")), 1);
  EXPECT_EQ(value<int16_t>(p.view, "u", "font-size"), 33);
  // This step belongs after the parse: it applies the postponed style to t and turns the doubled
  // tilde at the start of its text into a single one.
  ASSERT_EQ(finish_view_load(p.view), 0);
  EXPECT_EQ(value<int16_t>(p.view, "t", "font-size"), 33);
  EXPECT_EQ(text_of(p.view, "t"), "~tilde");
}

TEST_F(SvgmlParser, ValuesAndTextsAsStored) {
  const Parsed p = parse(
      "<svg id='m'><g id='g' transform='rotate(45) translate(10,20)'>"
      "<text id='t'>  hello  </text>"
      "<rect id='r' fill='+F800'/>"
      "<animate id='a' attributeName='fill' to='red' begin='+1s' easing='ease'/>"
      "<text id='e'>&#0;&#xD800;&#65;</text>"
      "</g></svg>");
  EXPECT_EQ(text_of(p.view, "t"), "hello");
  // A zero character and a lone surrogate are not valid characters and each leave a question mark;
  // decimal 65 is A.
  EXPECT_EQ(text_of(p.view, "e"), "??A");
  // The same stored value as fill='red' gives in StylesCascade, so the two notations are
  // interchangeable here.
  EXPECT_EQ(value<uint32_t>(p.view, "r", "fill"), 0x0000FFu);
  const uint8_t* a = find(p.view, "a");
  ASSERT_NE(a, nullptr);
  // The low six bits of a record's first word hold the element type. The markup says animate, but
  // since the animated attribute is a colour the record is stored as the colour variant.
  EXPECT_EQ(load_u32(a) & 0x3F, 3u);  // animateColor
  EXPECT_EQ(load_u16(a + at_length), 104);
  EXPECT_EQ(load_u32(a + 20), 40u);  // the parent's fill
  EXPECT_EQ(load_u32(a + 40), 35u);  // begin {load, 1000}
  EXPECT_EQ(load_u32(a + 44), 1000u);
  // The ease curve known from CSS has its first control point at 0.25 and 0.1. The stored numbers
  // match it in steps of 1/256: 0.25 * 256 = 64, and 0.1 * 256 = 25.6, cut to 25.
  EXPECT_EQ(load_u16(a + 76), 64);  // easing x1
  EXPECT_EQ(load_u16(a + 78), 25);
  char printed[64];
  const uint8_t* g = find(p.view, "g");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(format_attribute_value(p.view, handle(p.view, "g"), attribute_number("transform"),
                                   g + 60, printed, sizeof printed),
            0);
  // The transform was written with the rotation first but prints with the translation first, so
  // the order in the markup is not kept in the printed form.
  EXPECT_STREQ(printed, "translate(10,20) rotate(45)");
}

TEST_F(SvgmlParser, DataSizeSetsTheRecordSize) {
  const struct {
    const char* size;
    int record;  // 0: the container is not built
  } cases[] = {{"344", 448}, {"0", 104}, {"16", 120}, {"345", 0}, {"-1", 0}};
  // The record is 104 bytes plus the data: 104 + 344 = 448 and 104 + 16 = 120. A size of 344 is
  // accepted while 345 and -1 are refused, and a refused size leaves no container in the store.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Parsed p = parse(std::string("<svg id='m'><svg id='s' data-size='") + c.size +
                           "'/></svg>");
    const uint8_t* s = find(p.view, "s");
    if (c.record == 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(load_u16(s + at_length), c.record);
    // The marker is the first word of the data area, right behind the fixed 104 bytes. With size 0
    // that place is outside the record, so it must not be read.
    if (c.record > 104) {
      EXPECT_EQ(load_u32(s + 104), 0x80000000u);
    }
  }
  const Parsed p = parse("<svg id='m'><svg id='s' data-size='16'/></svg>");
  const int16_t size = 16;
  // The size is settled when the element is built. Setting it afterwards gives a status other than
  // 0, even for the value it already has.
  EXPECT_EQ(set_element_attribute(p.view, handle(p.view, "s"), attribute_number("data-size"), &size),
            16);
}

TEST_F(SvgmlParser, CloseAndDropEntryPointsWorkOnAPartlyReadView) {
  // Drives the parser by hand because parse() would end the document. Here the markup stops with m
  // and g still open, as between two feeds of a longer file.
  svgml* v = make_view(0, "/views/test.gui");
  ASSERT_EQ(parse_svgml_begin(v), 0);
  const std::string markup = "<svg id='m'><g id='g'><rect id='r'/><rect id='q'/>";
  ASSERT_EQ(parse_svgml_text(v, static_cast<int32_t>(markup.size()), markup.c_str()), 0);
  const ElementOffset g_at = find_element(v, 0, 0, 0, 0, "g");
  ASSERT_NE(g_at, no_element);
  const ElementHandle g = handle(v, "g");
  const uint32_t g_length = load_u16(checked_record(v, g_at) + at_length);
  // While g is open and last, its subtree reaches to the end of the store, so this is the right
  // total for closing it.
  const uint32_t subtree = v->end - g_at;
  EXPECT_EQ(load_u32(checked_record(v, g_at)) & tag_closed, 0u);

  // Totals shorter than the record or past the store are refused and change nothing.
  for (const uint32_t bad : {g_length - 8, subtree + 8}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(close_element(v, g, bad), 22);
    EXPECT_EQ(load_u32(checked_record(v, g_at)) & tag_closed, 0u);
  }
  // Handle 0 names no element and is refused, even with a valid total.
  EXPECT_EQ(close_element(v, 0, subtree), 22);
  ASSERT_EQ(close_element(v, g, subtree), 0);
  EXPECT_NE(load_u32(checked_record(v, g_at)) & tag_closed, 0u);
  EXPECT_EQ(load_u32(checked_record(v, g_at) + at_total), subtree);

  // Dropping is only for a view being read; the dropped element's handle goes with it.
  const ElementHandle r = handle(v, "r");
  EXPECT_EQ(drop_current_element(v, r), 22);
  EXPECT_NE(find(v, "r"), nullptr);
  // The drop above was refused without these flags. They are set by hand to stand for a view in
  // the middle of reading, and cleared again afterwards.
  v->state |= view_parsing | view_mutable;
  EXPECT_EQ(drop_current_element(v, r), 0);
  // The first drop invalidated the handle, so using it again must be refused and must not hit the
  // record that moved into r's place.
  EXPECT_EQ(drop_current_element(v, r), 22);
  v->state &= ~(view_parsing | view_mutable);
  EXPECT_EQ(find(v, "r"), nullptr);
  EXPECT_NE(find(v, "q"), nullptr);
  // The total of g has to shrink by the length of r although g is already closed. Since r is gone,
  // q gives the length: both are a rect with nothing but an id. The offset of g is still valid
  // because r lay behind it.
  EXPECT_EQ(load_u32(checked_record(v, g_at) + at_total), subtree - load_u16(find(v, "q") + at_length));
  EXPECT_EQ(parse_svgml_free(v), 0);
}

TEST_F(SvgmlParser, ResizingAStyleTailKeepsItsDeclarationsAtTheEnd) {
  const Parsed p = parse("<svg id='m'><style selector='.a' fill='red' stroke='blue'/>"
                         "<rect id='r' class='a'/></svg>");
  ASSERT_NE(p.view->mem->last_style, no_element);
  // The style has no id to search for, so it is reached through the view's last style. The handle
  // is needed because resizing can move the record.
  const ElementHandle s = acquire_element_handle(p.view, p.view->mem->last_style);
  ASSERT_NE(s, 0u);
  const auto tail = [&] {
    const uint8_t* style = get_handle_element(p.view, s, nullptr);
    const uint32_t length = load_u16(style + at_length);
    // Two declarations of 8 bytes each make up the last 16 bytes. The copy lets them be compared
    // after the record has changed.
    return std::vector<uint8_t>(style + length - 16, style + length);
  };
  const auto length = [&] { return load_u16(get_handle_element(p.view, s, nullptr) + at_length); };
  // The bytes the style needs: 28 fixed ones, its items, its strings and 8 for each declaration.
  const auto used = [&] {
    const uint8_t* style = get_handle_element(p.view, s, nullptr);
    return 28u + load_u16(style + style_at_items_length) + load_u16(style + style_at_strings_length) +
           8u * style[style_at_count];
  };
  // tail() relies on exactly two declarations, so this is checked first.
  ASSERT_EQ(get_handle_element(p.view, s, nullptr)[style_at_count], 2);
  const std::vector<uint8_t> declarations = tail();
  // Sizes round up to a multiple of 8, and the growing case expects 128 bytes on top. With 70
  // bytes in use, 300 extra gives 377 / 8 * 8 = 376, plus 128 makes 504; no extra gives 72. The
  // last row repeats the request to show that a second shrink changes nothing. The expected
  // lengths are worked out once, before the first resize.
  const struct {
    uint32_t extra;
    uint32_t length;  // of the record afterwards
  } cases[] = {{300, (used() + 300 + 7) / 8 * 8 + 128}, {0, (used() + 7) / 8 * 8}, {0, (used() + 7) / 8 * 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    ASSERT_EQ(resize_element_tail(p.view, s, c.extra), 0);
    EXPECT_EQ(length(), c.length);
    // The declarations sit at the end of the record, so they have to move along whenever its
    // length changes.
    EXPECT_EQ(tail(), declarations);
  }
  // The rect lies behind the style and shifts with every resize; reading it by id shows that the
  // records after the style arrived intact.
  EXPECT_EQ(value<uint32_t>(p.view, "r", "fill"), 0x0000FFu);
  // A rect is not a style, and the call is refused for it.
  EXPECT_EQ(resize_element_tail(p.view, handle(p.view, "r"), 8), 22);
}

TEST_F(SvgmlParser, OnlyATextAreaWithCachedRowsHasALineTable) {
  const Parsed p = parse("<svg id='m'><textArea id='t' cached-rows='3'>hello</textArea>"
                         "<textArea id='u'>b</textArea><text id='x' cached-rows='3'>a</text></svg>");
  uint8_t* t = find(p.view, "t");
  ASSERT_NE(t, nullptr);
  const uint8_t* lines = get_textarea_lines(t);
  ASSERT_NE(lines, nullptr);
  // The table lies inside the text area's own record: behind the whole text capacity, not just the
  // text in use, at a multiple of 4, and with its full size before the record's end.
  const uint32_t at = static_cast<uint32_t>(lines - t);
  EXPECT_GE(at, text_buffer_position(t) + load_u16(t + at_text_capacity));
  EXPECT_EQ(at % 4, 0u);
  EXPECT_LE(at + line_table_size(3), load_u16(t + at_length));
  // The first is a text area without cached rows, the second has the attribute but is a plain
  // text. Both conditions are needed for a table.
  for (const char* id : {"u", "x"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(get_textarea_lines(find(p.view, id)), nullptr);
  }
  EXPECT_EQ(get_textarea_lines(nullptr), nullptr);
}

TEST(LineTables, SizeAndInitialisation) {
  // A table takes 12 bytes plus 2 for each row: 12 + 3 * 2 = 18 and 12 + 1 * 2 = 14. Row counts of
  // 0 and 0x8000 give no table at all, hence size 0.
  EXPECT_EQ(line_table_size(3), 18u);
  EXPECT_EQ(line_table_size(1), 14u);
  EXPECT_EQ(line_table_size(0), 0u);
  EXPECT_EQ(line_table_size(0x8000), 0u);
  uint8_t table[20];
  // A known filling makes a write past the 18 bytes of a table with three rows visible in the two
  // bytes left over.
  std::fill(std::begin(table), std::end(table), 0x55);
  line_table_init(table, 3);
  EXPECT_EQ(load_u32(table), 0x80000000u);
  // Offsets 12, 14 and 16 are the three rows; like the header fields at 4, 6 and 10 they start as
  // 0x8000, the mark for not set. Offset 8 is left out because it holds the number of rows.
  for (uint32_t at : {4u, 6u, 10u, 12u, 14u, 16u}) EXPECT_EQ(load_u16(table + at), 0x8000) << at;
  EXPECT_EQ(load_u16(table + 8), 3);
  EXPECT_EQ(table[18], 0x55) << "nothing past the table";
  std::fill(std::begin(table), std::end(table), 0x55);
  line_table_init(table, 0x8000);  // a table of no bytes is left alone
  EXPECT_EQ(table[0], 0x55);
}

// A compiled image's text area passes the validator only when its line table, of the rows
// it records, lies inside its record.
TEST_F(SvgmlParser, ATextAreaLineTablePassesTheValidatorOnlyAtItsSize) {
  const Parsed p = parse("<svg id='m'><textArea id='t' cached-rows='3'>hello</textArea></svg>");
  const svgmlumem& mem = *p.view->mem;
  const auto validate = [&](const std::vector<uint8_t>& bytes) {
    return validate_store_image(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                mem.ram_names.get(), mem.ram_used);
  };
  ASSERT_EQ(validate(p.bytes), 0);
  const ElementOffset at = find_element(p.view, 0, 0, 0, 0, "t");
  // The copied bytes begin with the record at store offset 4, so a store offset becomes an index
  // by taking 4 away.
  uint8_t* record = const_cast<uint8_t*>(p.bytes.data()) + at - 4;
  const uint32_t length = load_u16(record + at_length);
  const uint32_t table = line_table_position(load_u16(record + at_text_capacity));
  // The changes go into a second copy, which leaves the parsed bytes as the valid starting point.
  std::vector<uint8_t> bytes = p.bytes;
  uint8_t* copy = bytes.data() + at - 4;
  // The most rows the record holds pass; one more row does not.
  const uint32_t most = (length - table - 12) / 2;
  store_u16(copy + at_cached_rows, static_cast<uint16_t>(most));
  EXPECT_EQ(validate(bytes), 0);
  store_u16(copy + at_cached_rows, static_cast<uint16_t>(most + 1));
  EXPECT_EQ(validate(bytes), 22);
  // Without the line-table flag the rows are not looked at.
  copy[at_text_flags] &= static_cast<uint8_t>(~text_has_lines);
  EXPECT_EQ(validate(bytes), 0);
}

// Changing a text's layout drops the cached layouts of the element, its ancestors and its
// descendants, and no other.
TEST_F(SvgmlParser, InvalidateTextLayoutDropsFitCachesAndLineTablesOfKin) {
  const Parsed p = parse(
      "<svg id='m'><g id='outer'><textArea id='a' cached-rows='2'>one</textArea>"
      "<g id='inner'><text id='t'>two</text></g></g><text id='other'>three</text></svg>");
  uint8_t* a = find(p.view, "a");
  uint8_t* t = find(p.view, "t");
  uint8_t* other = find(p.view, "other");
  uint8_t* lines = get_textarea_lines(a);
  ASSERT_NE(lines, nullptr);
  // As the renderer leaves them after a layout.
  for (uint8_t* text : {t, other}) {
    store_u16(text + 80, 24);
    store_u16(text + 90, 50);
    store_u16(text + 92, 52);
  }
  store_u32(lines, 131 * 40 + 20);
  store_u16(lines + 12, 3);
  // Starts from the inner group: t lies below it and is reset, while the text area a is a child of
  // outer and so neither an ancestor nor a descendant.
  invalidate_text_layout(p.view, find_element(p.view, 0, 0, 0, 0, "inner"));
  for (uint32_t at : {80u, 90u, 92u}) EXPECT_EQ(load_u16(t + at), 0x8000) << "descendant " << at;
  EXPECT_EQ(load_u32(lines), 131u * 40 + 20) << "a sibling's table is kept";
  EXPECT_EQ(load_u16(other + 90), 50);
  // From the outer group the text area is a descendant, so its table goes back to the unset marks,
  // the first row at offset 12 included.
  invalidate_text_layout(p.view, find_element(p.view, 0, 0, 0, 0, "outer"));
  EXPECT_EQ(load_u32(lines), 0x80000000u);
  EXPECT_EQ(load_u16(lines + 12), 0x8000);
  EXPECT_EQ(load_u16(other + 90), 50) << "outside the subtree and not an ancestor";
  // Nothing is checked after these two calls; they have to return normally, also for the offset
  // that means no element.
  invalidate_text_layout(p.view, find_element(p.view, 0, 0, 0, 0, "t"));
  invalidate_text_layout(p.view, no_element);
}

TEST_F(SvgmlParser, StylesCascade) {
  const Parsed p = parse(
      "<svg id='m'>"
      "<style selector='.a.b' fill='red'/>"
      "<style selector='text' font-size='20'/>"
      "<style selector='text' font-size='30'/>"
      "<style selector='.big' font-size='40'/>"
      "<style selector='g > text' font-weight='bold'/>"
      "<style selector='g text' text-anchor='middle'/>"
      "<rect id='hit' class='b x a'/><rect id='miss' class='ab'/>"
      "<text id='plain'>x</text><text id='big' class='big'>x</text>"
      "<text id='own' class='big' font-size='12'>x</text>"
      "<g id='g'><svg id='inner'><text id='deep'>x</text></svg><text id='child'>x</text></g>"
      "</svg>");
  EXPECT_EQ(p.messages, std::vector<std::string>{});
  // Both classes are required, in whatever order and with others between them, and they match as
  // whole words: 'b x a' fits .a.b, 'ab' does not.
  EXPECT_EQ(value<uint32_t>(p.view, "hit", "fill"), 0x0000FFu);
  EXPECT_EQ(is_attribute_unset(p.view, handle(p.view, "miss"), attribute_number("fill")), 1);
  // Of two styles with the same selector the later one wins, 30 over 20. The class style gives big
  // its 40, and an attribute on the element itself beats both, leaving own at 12.
  EXPECT_EQ(value<int16_t>(p.view, "plain", "font-size"), 30);
  EXPECT_EQ(value<int16_t>(p.view, "big", "font-size"), 40);
  EXPECT_EQ(value<int16_t>(p.view, "own", "font-size"), 12);
  // The child combinator asks for g as the direct parent. The text deep has an svg in between and
  // misses the bold weight, while child gets it; the descendant form with a blank reaches deep as
  // well.
  EXPECT_EQ(is_attribute_unset(p.view, handle(p.view, "deep"), attribute_number("font-weight")), 1);
  EXPECT_EQ(is_attribute_unset(p.view, handle(p.view, "child"), attribute_number("font-weight")), 0);
  EXPECT_EQ(is_attribute_unset(p.view, handle(p.view, "deep"), attribute_number("text-anchor")), 0);
}

TEST_F(SvgmlParser, SymbolsAcrossViews) {
  Parsed defs = parse(
      "<defs id='d'><symbol id='item' fill='red'><rect id='part'/></symbol></defs>",
      Split::Whole, "/mnt/assets/menu.gui", 0x2);
  // The file part has to match whole names at the end of the view's path, so neither a shortened
  // nor a lengthened name fits. Without a file part the search also goes on into the linked view.
  const struct {
    const char* reference;
    bool found;
  } cases[] = {{"menu.gui#item", true}, {"enu.gui#item", false}, {"#item", true},
               {"mymenu.gui#item", false}, {"menu.gui#nothing", false}};
  // The two views are linked by hand, with the one that holds the symbol below, to give the search
  // a second view to go through.
  svgml* main = make_view(0, "/mnt/assets/main.gui");
  main->down = defs.view;
  defs.view->up = main;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    svgml* found_view = nullptr;
    ElementHandle found = 0;
    EXPECT_EQ(find_symbol_reference(main, type_symbol, c.reference, &found_view, &found),
              c.found ? 0 : 22);
    if (c.found) {
      EXPECT_EQ(found_view, defs.view);
    }
  }
  // A view whose path also ends in "menu.gui" now comes first. The search has to pass it by, since
  // the name there is mymenu.gui, and go on to the view below.
  svgml* other = make_view(0, "/mnt/assets/mymenu.gui");
  main->down = other;
  other->down = defs.view;
  svgml* found_view = nullptr;
  ElementHandle found = 0;
  EXPECT_EQ(find_symbol_reference(main, type_symbol, "menu.gui#item", &found_view, &found), 0);
  EXPECT_EQ(found_view, defs.view);
  // The test made these links itself, so it also takes them out before the fixture is torn down.
  main->down = nullptr;
  other->down = nullptr;
  defs.view->up = nullptr;
}

TEST_F(SvgmlParser, UseInstantiatesASymbol) {
  const Parsed p = parse(
      "<svg id='m'><symbol id='item' fill='red'><rect id='part' x='3'/></symbol>"
      "<use id='u' href='#item'/></svg>");
  EXPECT_EQ(p.messages, std::vector<std::string>{});
  const uint8_t* u = find(p.view, "u");
  ASSERT_NE(u, nullptr);
  // The use has no fill of its own; the red comes from the symbol.
  EXPECT_EQ(value<uint32_t>(p.view, "u", "fill"), 0x0000FFu);
  // The copied child follows the use record.
  const uint8_t* part = checked_record(p.view, find_element(p.view, 0, 0, 0, 0, "u") + load_u16(u + at_length));
  ASSERT_NE(part, nullptr);
  // 19 is the type of the rect inside the symbol, so the record behind the use is its copy. The
  // use's total then is just these two records.
  EXPECT_EQ(load_u32(part) & 0x3F, 19u);
  EXPECT_EQ(load_u32(u + at_total), load_u16(u + at_length) + load_u16(part + at_length));
}

TEST(ResolvePath, RelativePathsJoinTheViewsFolder) {
  const struct {
    const char* base;
    const char* path;
    int status;
    const char* out;
  } cases[] = {
      {"/x/y/a.gui#z", "b.gui", 0, "/x/y/b.gui"},
      {"/x/y/a.gui", "#z", 0, "/x/y/a.gui#z"},
      {"/x/y/a.gui", "/abs.gui", 0, "/abs.gui"},
      {"/x/y/a.gui", "./here.gui", 0, "./here.gui"},
      {"/x/y/a.gui", "C:stuff", 0, "C:stuff"},
      {"/x/y/a.gui", "", 0, ""},
      {"a.gui", "b.gui", 0, "b.gui"},
      {"x\\y\\a.gui", "b.gui", 0, "x\\y\\b.gui"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The filling shows up in the comparison if a call returns 0 without writing a result, which
    // matters most for the empty path.
    char out[256] = "untouched";
    EXPECT_EQ(resolve_path(c.base, c.path, out, sizeof out), c.status);
    EXPECT_STREQ(out, c.out);
  }
  // Device paths pass 96 bytes; a result that does not fit is refused, never cut.
  const std::string base = "/mnt/assets/Resources/" + std::string(100, 'd') + "/view.gui";
  char out[256];
  ASSERT_EQ(resolve_path(base.c_str(), "other.gui", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "/mnt/assets/Resources/" + std::string(100, 'd') + "/other.gui");
  // The joined path has 132 characters: it fits in 256 bytes, as the call above shows, but not in
  // 64. The next base leads to 1 + 250 + 1 + 9 = 261 characters, too many for the full buffer.
  EXPECT_EQ(resolve_path(base.c_str(), "other.gui", out, 64), 7);
  const std::string long_base = "/" + std::string(250, 'd') + "/view.gui";
  EXPECT_EQ(resolve_path(long_base.c_str(), "other.gui", out, sizeof out), 7);
  // Distinct statuses tell the failures apart: 7 for a result that does not fit, 14 for a null
  // base and 22 for a buffer of size 0.
  EXPECT_EQ(resolve_path(nullptr, "a", out, sizeof out), 14);
  EXPECT_EQ(resolve_path("a", "a", out, 0), 22);
}

// Adds real files for markup that links others. A file written as "Resources/x" is found by a view
// under the path "/Resources/x"; the main markup itself still comes from memory.
class SvgmlIncludes : public SvgmlParser {
 protected:
  TempRoot root;
};

// Positions are printed for ".gui" files only, so the sheet here carries that ending.
TEST_F(SvgmlIncludes, LinkedStyleSheetCountsItsOwnLines) {
  root.write("Resources/sheet.gui",
             "text { font-size: 20 }\n.big { font-size: 40 }\na + b { fill: red }\n");
  StderrCapture capture;
  const Parsed p = parse(
      "<svg id='m'>\n"
      "<link rel='stylesheet' href='sheet.gui'/>\n"
      "<text id='t'>x</text><text id='b' class='big'>x</text>\n"
      "<rect id='r' bogus='1'/>\n"
      "</svg>\n", Split::Whole, "/Resources/test.gui");
  const std::string printed = capture.text();
  EXPECT_EQ(value<int16_t>(p.view, "t", "font-size"), 20);
  EXPECT_EQ(value<int16_t>(p.view, "b", "font-size"), 40);
  EXPECT_NE(printed.find("PLIX: Resources/sheet.gui:3: Error 22 Unsupported selector combinator '+'"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("PLIX: Resources/test.gui:4: Error 22 Unknown attribute 'bogus' in r"),
            std::string::npos)
      << printed;
  // While a linked file is read the reports name that file, so the view's own path has to be back
  // once it is done.
  EXPECT_STREQ(p.view->mem->path, "/Resources/test.gui");
}

TEST_F(SvgmlIncludes, ImportedMarkupAndMissingFiles) {
  root.write("Resources/part.gui", "<rect id='imported' x='7'/>");
  const Parsed p = parse(
      "<svg id='m'><link rel='import' href='part.gui'/>"
      "<link rel='import' href='missing.gui'/>"
      "<link rel='import' href='http://example.com/x.gui'/>"
      "<link rel='javascript' href='app.js'/></svg>", Split::Whole, "/Resources/test.gui");
  // The imported rect became part of this view and can be found by its id like an element written
  // in place.
  EXPECT_EQ(value<uint32_t>(p.view, "imported", "x"), 7u);
  // A missing file and a web address are both reported as invalid values, and reading goes on. The
  // links have no id, so the messages name the element around them.
  EXPECT_EQ(p.messages, (std::vector<std::string>{
                            "Error 22 Invalid value 'missing.gui' in m",
                            "Error 22 Invalid value 'http://example.com/x.gui' in m"}));
  // A script link is not opened, so the absent app.js gives no message. Its path, joined with the
  // view's folder, is just recorded by name.
  EXPECT_STREQ(get_name_string(p.view, p.view->mem->script_name), "/Resources/app.js");
}

TEST_F(SvgmlIncludes, AFileThatLinksItselfStopsAtTheStack) {
  root.write("Resources/self.gui", "<link rel='import' href='self.gui'/>");
  const Parsed p = parse("<svg id='m'><link rel='import' href='self.gui'/></svg>", Split::Whole,
                         "/Resources/test.gui");
  // Stops the test here if there is no message, since back() on an empty vector is undefined.
  ASSERT_FALSE(p.messages.empty());
  EXPECT_EQ(p.messages.back(), "Error 22 Too many nested includes 'self.gui' in m");
  EXPECT_EQ(p.end_status, 0);
  // Every nested level has been left again, so the path is that of the outermost file, and the
  // document still ends with status 0.
  EXPECT_STREQ(p.view->mem->path, "/Resources/test.gui");
}

}  // namespace
}  // namespace zv::plix::test
