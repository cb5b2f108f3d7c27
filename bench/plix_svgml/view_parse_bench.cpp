// Reading a generated 1 MB view: our tokenizer with empty actions against expat with empty
// handlers, and our full build of the element store against pugixml building its DOM.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/view.h"
#include "plix/svgml/markup_tokenizer.h"
#include "plix/svgml/svgml_parser.h"

namespace {

// Groups of shapes and texts under style rules, about 1 MB.
std::string generated_view() {
  // Every attribute is quoted, every element is closed and the one ampersand is escaped, because
  // expat takes only well-formed XML and all the readers get this same text.
  std::string text = "<svg id='root' width='100%' height='100%'>\n";
  for (int i = 0; i < 40; ++i) {
    // The index runs from 0 to 39, so 10 + i always has two digits and the colour keeps its six: i
    // = 5 gives '#101520'.
    text += "<style selector='.c" + std::to_string(i) + " > rect' fill='#10" +
            std::to_string(10 + i) + "20' opacity='0.5'/>\n";
    text += "<style selector='g.c" + std::to_string(i) + " text' font-size='" +
            std::to_string(10 + i) + "'/>\n";
  }
  // The size is tested only between groups, so the text ends with a whole group and comes out
  // slightly over 1,000,000 bytes.
  for (int g = 0; text.size() < 1000000; ++g) {
    // The remainder keeps the class within the 40 that have rules, so both style selectors find
    // something in every group: group 45 gets class c5 and translate(45,10). Group ids are unique,
    // while the ids r0 to r3 and t come back in each group.
    text += "<g id='g" + std::to_string(g) + "' class='c" + std::to_string(g % 40) +
            "' transform='translate(" + std::to_string(g % 300) + ",10) rotate(15)'>\n";
    text += "  <!-- group " + std::to_string(g) + " -->\n";
    for (int r = 0; r < 4; ++r) {
      text += "  <rect id='r" + std::to_string(r) + "' x='" + std::to_string(r * 10) +
              "' y='4' width='40' height='20' rx='3'/>\n";
    }
    text += "  <circle cx='20' cy='20' r='8' fill='rgb(10,20,30)'/>\n";
    text += "  <text id='t' x='5' y='30'>Item " + std::to_string(g) + " &amp; more</text>\n";
    text += "</g>\n";
  }
  text += "</svg>\n";
  return text;
}

// The text is built on the first call and kept. Each benchmark calls this before its loop, so
// generation is never timed and all of them read the same bytes.
const std::string& view_text() {
  static const std::string text = generated_view();
  return text;
}

// Keeps no stack of open elements, so both queries answer null and the time left is the
// tokenizer's own plus the virtual calls.
class NoActions final : public zv::plix::MarkupActions {
 public:
  void tag_begin() override {}
  void tag_name_done(std::string_view) override {}
  void attribute_name_done(std::string_view) override {}
  void attribute_value_done(std::string_view) override {}
  void start_tag_done(zv::plix::TagEnd) override {}
  void end_tag(std::string_view) override {}
  void text_char(char) override {}
  void drop_element() override {}
  void rule_begin(std::string_view) override {}
  void rule_end() override {}
  const char* innermost_open_name() override { return nullptr; }
  void close_innermost() override {}
  const char* element_id() override { return nullptr; }
};

void BM_Tokenizer(benchmark::State& state) {
  const std::string& text = view_text();
  for (auto _ : state) {
    // Actions and tokenizer are made anew in each pass, so no state is carried over from the text
    // fed before.
    NoActions actions;
    zv::plix::MarkupTokenizer tokenizer(actions, "bench.view", zv::plix::MarkupSource::View);
    tokenizer.feed(text);
    benchmark::DoNotOptimize(tokenizer.line());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenizer)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state) {
  const std::string& text = view_text();
  for (auto _ : state) {
    // An expat parser that has been given its final buffer cannot take another document without a
    // reset, so each pass creates and frees one, and that cost is in the time.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {},
                          [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    // The last argument marks the buffer as the final one, so an element left open counts as an
    // error. SkipWithError does not leave the loop body, so the parser is still freed.
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError("expat refused the view");
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state) {
  const std::string& text = view_text();
  // One context serves all passes and is made and destroyed outside the timed loop; only the views
  // are made per pass.
  PlixContext* context = glue_create_context(nullptr);
  size_t elements = 0;
  for (auto _ : state) {
    svgml* view = create_view(context, "/Resources/bench.view", 348, 250, 0, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    static_cast<void>(parse_svgml_begin(view));
    static_cast<void>(parse_svgml_text(view, static_cast<int32_t>(text.size()), text.data()));
    static_cast<void>(parse_svgml_end_document(view));
    static_cast<void>(parse_svgml_free(view));
    // Read after parse_svgml_free but before free_view, which ends the view's life. The last
    // pass's value is what the store_bytes counter reports.
    elements = view->end;
    free_view(view);
  }
  state.counters["store_bytes"] = static_cast<double>(elements);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  static_cast<void>(glue_destroy_context(context));
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_Pugixml(benchmark::State& state) {
  const std::string& text = view_text();
  for (auto _ : state) {
    // The document is destroyed at the end of each pass, so releasing the DOM is timed, as
    // free_view is in BM_Build. load_buffer parses a copy of its own and leaves the shared text
    // unchanged.
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size())) state.SkipWithError("pugixml refused");
    benchmark::DoNotOptimize(document.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);

}  // namespace
