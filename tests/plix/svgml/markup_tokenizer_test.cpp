/*
 * Feeds markup and style sheets to the tokenizer and compares the calls it makes on its actions
 * object with expected lists. A recording object turns the calls into lines of text and keeps a
 * stack of open elements, which the tokenizer queries when the document ends. Most tests run the
 * same text whole, one character at a time and in random pieces, and all runs must give the same
 * outcome, so no state may be lost between two feeds. The remaining tests drive a tokenizer
 * directly to check its first error, nesting depth and line count.
 */
#include "plix/svgml/markup_tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plix/svgml/content_text.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

// Records every action as a line of text. Like the builder, it keeps the content text of
// `text` elements only, trimmed as the element's end tag arrives.
class RecordingActions final : public MarkupActions {
 public:
  void tag_begin() override { tokens.push_back("<"); }
  void tag_name_done(std::string_view name) override {
    tokens.push_back("name " + std::string(name));
    // The name is kept because start_tag_done does not pass it again.
    m_pending = std::string(name);
  }
  void attribute_name_done(std::string_view name) override {
    tokens.push_back("attr " + std::string(name));
  }
  void attribute_value_done(std::string_view value) override {
    tokens.push_back("value " + std::string(value));
  }
  void start_tag_done(TagEnd end) override {
    tokens.push_back(end == TagEnd::Open ? "open" : "self-closed");
    // A self-closed element gets no end tag, so it must not go on the stack.
    if (end == TagEnd::Open) m_open.push_back({m_pending, {}});
  }
  void end_tag(std::string_view name) override {
    tokens.push_back("end " + std::string(name));
    // An end tag with nothing open is recorded but has nothing to pop. Otherwise the innermost
    // element is popped without comparing names; this class does not check that tags match.
    if (m_open.empty()) return;
    if (m_open.back().name == "text") {
      // Trimming has to wait until here, because only the end tag shows which blanks are trailing.
      m_open.back().text.finish();
      tokens.push_back("stored " + std::string(m_open.back().text.text()));
    }
    m_open.pop_back();
  }
  void text_char(char c) override {
    // Text in other elements, such as the line breaks between tags, is dropped and leaves no
    // token.
    if (!m_open.empty() && m_open.back().name == "text") m_open.back().text.append(c);
  }
  void drop_element() override { tokens.push_back("drop"); }
  void rule_begin(std::string_view selector) override {
    tokens.push_back("rule " + std::string(selector));
  }
  void rule_end() override { tokens.push_back("rule end"); }
  // The pointer refers to a string inside the stack and is valid only until the stack next
  // changes. Null tells the tokenizer that nothing is open.
  const char* innermost_open_name() override {
    if (forget_open || m_open.empty()) return nullptr;
    return m_open.back().name.c_str();
  }
  void close_innermost() override {
    // Needs an open element, so innermost_open_name must have returned a name first. Unlike
    // end_tag it stores no text, so an unclosed text element gives "closed text" and no "stored"
    // line.
    tokens.push_back("closed " + m_open.back().name);
    m_open.pop_back();
  }
  const char* element_id() override { return nullptr; }

  std::vector<std::string> tokens;
  // Makes the stack look empty to the tokenizer, so that its depth and the stack disagree.
  bool forget_open = false;

 private:
  struct Open {
    std::string name;
    ContentText text;
  };
  std::string m_pending;
  std::vector<Open> m_open;
};

struct Outcome {
  std::vector<std::string> tokens;
  std::vector<std::string> messages;
  int end_status;

  // Compares tokens, messages and end status together, so a split that changes any of them fails.
  bool operator==(const Outcome&) const = default;
};

enum class Split { Whole, PerCharacter, Random };

Outcome tokenize(const std::string& markup, MarkupSource source, Split split, uint32_t seed = 0) {
  HookScope hooks;
  StderrCapture quiet;
  RecordingActions actions;
  MarkupTokenizer tokenizer(actions, "v.gui", source);
  switch (split) {
    case Split::Whole: tokenizer.feed(markup); break;
    case Split::PerCharacter:
      for (const char c : markup) tokenizer.feed(std::string_view(&c, 1));
      break;
    case Split::Random: {
      std::mt19937 random(seed);
      for (size_t at = 0; at < markup.size();) {
        // Lengths run from 0 to 7, so empty feeds are covered too. The last piece may reach past
        // the end: substr cuts it short, and the loop stops because the position is no longer
        // below the size.
        const size_t length = std::uniform_int_distribution<size_t>(0, 7)(random);
        tokenizer.feed(std::string_view(markup).substr(at, length));
        at += length;
      }
      break;
    }
  }
  // Must come before the results are copied, since closing the open elements adds tokens and
  // messages.
  const int end_status = tokenizer.end_document();
  Outcome outcome{actions.tokens, {}, end_status};
  for (const RecordedMessage& m : hooks.messages) {
    // Recorded lines count from 0; adding 1 gives the numbers in the expected messages.
    outcome.messages.push_back(std::to_string(m.line + 1) + ": " + m.text);
  }
  return outcome;
}

// The outcome of the whole text, checked to be the same for every way of splitting it.
Outcome tokenize_every_way(const std::string& markup, MarkupSource source = MarkupSource::View) {
  const Outcome whole = tokenize(markup, source, Split::Whole);
  EXPECT_EQ(tokenize(markup, source, Split::PerCharacter), whole) << "one character at a time";
  // Fixed seeds make a failing split repeatable, and the seed is printed with the failure.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    EXPECT_EQ(tokenize(markup, source, Split::Random, seed), whole) << "random split " << seed;
  }
  return whole;
}

struct Case {
  const char* markup;
  std::vector<std::string> tokens;
  std::vector<std::string> messages;
};

TEST(MarkupTokenizer, MarkupGivesItsTokensAndReportsHoweverItIsFed) {
  // The "<" token comes before the tokenizer knows what follows, so a comment leaves a lone "<".
  // Bad markup is quoted up to the next '>' and dropped, and reading then goes on: after the bad b
  // element, </a> still closes a. A character that ends a reference without ';' is consumed, so
  // "x&amp y" stores "x&y". A quote right after a bare '&' is taken as text, which is why the
  // value in the last two rows runs on past it.
  const std::vector<Case> cases = {
      {"<a/>", {"<", "name a", "self-closed"}, {}},
      {"<a></a>", {"<", "name a", "open", "<", "end a"}, {}},
      {"<a>", {"<", "name a", "open", "closed a"}, {"1: Error 22 Unclosed element 'a'"}},
      {"<a>\n<b>\n</b>",
       {"<", "name a", "open", "<", "name b", "open", "<", "end b", "closed a"},
       {"3: Error 22 Unclosed element 'a'"}},
      {"<rect x=\"1\" y = '2'/>",
       {"<", "name rect", "attr x", "value 1", "attr y", "value 2", "self-closed"},
       {}},
      {"<use xlink:href=\"#a\"/>",
       {"<", "name use", "attr xlink:href", "value #a", "self-closed"},
       {}},
      {"<>", {"<", "drop"}, {"1: Error 22 Bad SVGML ''"}},
      {"<a x=5>", {"<", "name a", "attr x", "drop"}, {"1: Error 22 Bad SVGML '5'"}},
      {"<a>\n<b x=5 y=\"1\">\n</a>",
       {"<", "name a", "open", "<", "name b", "attr x", "drop", "<", "end a"},
       {"2: Error 22 Bad SVGML '5 y=\"1\"'"}},
      {"<?xml version=\"1.0\"?><a/>",
       {"<", "drop", "<", "name a", "self-closed"},
       {"1: Error 22 Bad SVGML '?xml version=\"1.0\"?'"}},
      {"<!DOCTYPE x>", {"<", "drop"}, {"1: Error 22 Bad SVGML 'DOCTYPE x'"}},
      {"<a/ >", {"<", "name a", "drop"}, {"1: Error 22 Bad SVGML ' '"}},
      {"<!-- a -- b --><a/>", {"<", "<", "name a", "self-closed"}, {}},
      {"<!-- <b> ---><a/>", {"<", "<", "name a", "self-closed"}, {}},
      {"<!* a ** b **/<a/>", {"<", "<", "name a", "self-closed"}, {}},
      {"<text>a &lt; b</text>", {"<", "name text", "open", "<", "end text", "stored a < b"}, {}},
      {"<text>&unknown;</text>", {"<", "name text", "open", "<", "end text", "stored ?"}, {}},
      {"<text>&#x41;&#65;&#X42;</text>",
       {"<", "name text", "open", "<", "end text", "stored AAB"},
       {}},
      {"<text>&&amp;</text>", {"<", "name text", "open", "<", "end text", "stored &&"}, {}},
      {"<text>x&amp y&lt;</text>", {"<", "name text", "open", "<", "end text", "stored x&y<"}, {}},
      // The '<' that ends the reference is consumed, so the end tag is read as text.
      {"<text>a&amp</text>",
       {"<", "name text", "open", "closed text"},
       {"1: Error 22 Unclosed element 'text'"}},
      {"<text>a & b</text>", {"<", "name text", "open", "<", "end text", "stored a & b"}, {}},
      {"<text>&eacute;&yuml;&nbsp;&AElig;</text>",
       {"<", "name text", "open", "<", "end text", "stored \xC3\xA9\xC3\xBF\xC2\xA0\xC3\x86"},
       {}},
      {"<text>&Amp;&nbspxxxxx;</text>",
       {"<", "name text", "open", "<", "end text", "stored ??"},
       {}},
      {"<text>  hello  </text>", {"<", "name text", "open", "<", "end text", "stored hello"}, {}},
      {"<text>\r\n\t two  words \n</text>",
       {"<", "name text", "open", "<", "end text", "stored two  words"},
       {}},
      {"<a t=\"&lt;&#233;&quot;\" u='&apos;&'/>",
       {"<", "name a", "attr t", "value <\xC3\xA9\"", "attr u"},
       {}},
      {"<a u='&apos;&'/>'>", {"<", "name a", "attr u", "value '&'/>", "open", "closed a"},
       {"1: Error 22 Unclosed element 'a'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    const Outcome outcome = tokenize_every_way(c.markup);
    EXPECT_EQ(outcome.tokens, c.tokens);
    EXPECT_EQ(outcome.messages, c.messages);
    // Bad markup and unclosed elements are reported, yet the document still ends with status 0.
    EXPECT_EQ(outcome.end_status, 0);
  }
}

// A numeric reference that names no character (0, a surrogate, above the last code point,
// or so large that a 32-bit accumulator would wrap it back to 'A') gives '?'.
TEST(MarkupTokenizer, NumericReferenceToNoCharacterGivesQuestionMark) {
  // The rows sit on both sides of each limit: D7FF and E000 enclose the surrogates, and 10FFFF is
  // the last code point. 4294967361 is 2^32 + 65, which would wrap to 65, the letter A. Valid
  // references are stored as UTF-8, in up to four bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&#0;", "?"},
      {"&#;", "?"},
      {"&#x;", "?"},
      {"&#xD800;", "?"},
      {"&#xDFFF;", "?"},
      {"&#55296;", "?"},
      {"&#x110000;", "?"},
      {"&#4294967361;", "?"},
      {"&#x100000041;", "?"},
      {"&#x7FFFFFFF;", "?"},
      {"&#x1;", "\x01"},
      {"&#xD7FF;", "\xED\x9F\xBF"},
      {"&#xE000;", "\xEE\x80\x80"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [reference, stored] : cases) {
    SCOPED_TRACE(reference);
    const Outcome text = tokenize_every_way("<text>" + reference + "</text>");
    EXPECT_EQ(text.tokens.back(), "stored " + stored);
    const Outcome value = tokenize_every_way("<a v=\"" + reference + "\"/>");
    // Index 3 follows "<", the element name and the attribute name. Attribute values must decode
    // references exactly as element text does.
    EXPECT_EQ(value.tokens.at(3), "value " + stored);
  }
}

TEST(MarkupTokenizer, OverlongValueIsCutTo511Characters) {
  const std::string value(600, 'v');
  const Outcome outcome = tokenize_every_way("<a v=\"" + value + "\"/>");
  // The last 89 of the 600 characters are lost without any message, and the tag is still read to
  // its end.
  EXPECT_EQ(outcome.tokens.at(3), "value " + value.substr(0, 511));
  EXPECT_TRUE(outcome.messages.empty());
}

TEST(MarkupTokenizer, StyleSheetGivesRulesAndDeclarations) {
  // A selector loses its leading blanks but keeps trailing ones, hence "rule g ". Values may be
  // bare or quoted, and the last declaration needs no semicolon. After bad markup, reading resumes
  // behind the '>' as if outside any rule, so the broken rule gets no "rule end" and the next text
  // is taken as a selector.
  const std::vector<Case> cases = {
      {".a > b{fill: red; stroke : \"blue\" }  g {x:1}",
       {"rule .a > b", "attr fill", "value red", "attr stroke", "value blue", "rule end",
        "rule g ", "attr x", "value 1", "rule end"},
       {}},
      {"/* c */ #i{/--x-->a:'&lt;' /**/;}",
       {"rule #i", "attr a", "value <", "rule end"},
       {}},
      {"a{b:c d}>\ne{f:g}",
       {"rule a", "attr b", "value c", "drop", "rule e", "attr f", "value g", "rule end"},
       {"1: Error 22 Bad SVGML 'd}'"}},
      {"a(b){c:d} e>f{x:y}",
       {"drop", "rule f", "attr x", "value y", "rule end"},
       {"1: Error 22 Bad SVGML 'a(b){c:d} e'"}},
      // Bad markup swallows everything up to a '>', which a style sheet may never have.
      {"a{b:c d}\ne{f:g}", {"rule a", "attr b", "value c"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    const Outcome outcome = tokenize_every_way(c.markup, MarkupSource::StyleSheet);
    EXPECT_EQ(outcome.tokens, c.tokens);
    EXPECT_EQ(outcome.messages, c.messages);
  }
}

TEST(MarkupTokenizer, FirstErrorOtherThanMarkupErrorStopsTheReading) {
  HookScope hooks;
  StderrCapture quiet;
  RecordingActions actions;
  MarkupTokenizer tokenizer(actions, "v.gui", MarkupSource::View);
  tokenizer.feed("<a x=5><b/>");
  // The unquoted value sets the first error to 22. A later 132 is returned to its caller but does
  // not replace it.
  EXPECT_EQ(tokenizer.first_error(), 22);
  EXPECT_EQ(tokenizer.report(132, "Not enough space, string truncated to", "abc"), 132);
  EXPECT_EQ(tokenizer.first_error(), 22);

  RecordingActions stopped_actions;
  MarkupTokenizer stopped(stopped_actions, "v.gui", MarkupSource::View);
  // On a new tokenizer 132 becomes the first error, and from then on feed makes no calls on the
  // actions. An error of 22 would let reading continue.
  EXPECT_EQ(stopped.report(132, "Not enough space, string truncated to", "abc"), 132);
  stopped.feed("<b/>");
  EXPECT_TRUE(stopped_actions.tokens.empty());
  EXPECT_EQ(stopped.first_error(), 132);
}

TEST(MarkupTokenizer, NestingThatDoesNotComeBackToZeroEndsWithBadAddress) {
  HookScope hooks;
  StderrCapture quiet;
  RecordingActions actions;
  // With no name to fetch, end_document cannot close the element still open. The depth stays at 1
  // and the result is 14.
  actions.forget_open = true;
  MarkupTokenizer tokenizer(actions, "v.gui", MarkupSource::View);
  tokenizer.feed("<a><b></b>");
  EXPECT_EQ(tokenizer.depth(), 1);
  EXPECT_EQ(tokenizer.end_document(), 14);
}

TEST(MarkupTokenizer, LinesCountFromOne) {
  HookScope hooks;
  StderrCapture quiet;
  RecordingActions actions;
  MarkupTokenizer tokenizer(actions, "v.gui", MarkupSource::View);
  EXPECT_EQ(tokenizer.line(), 1);
  // Three line feeds move the count from 1 to 4; the carriage return adds nothing.
  tokenizer.feed("<a>\r\n\n<b/>\n");
  EXPECT_EQ(tokenizer.line(), 4);
}

}  // namespace
}  // namespace zv::plix::test
