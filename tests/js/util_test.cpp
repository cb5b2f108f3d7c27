// The util module's interpolateTemplate on the fake app thread: a table of templates and
// value objects against the texts they give, and the errors of bad arguments and of values
// that throw.

#include <string>
#include <vector>

#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

class UtilModule : public ApiTest {
 protected:
  void SetUp() override { start_engine(true, ZvJsApiVersion{6, 0, 0, {}}); }

  // JSON of the call's result, or the error's name and message.
  Lines call(const std::string& arguments) {
    Lines lines = run("var util = require('util');\n"
                      "try { console.log(JSON.stringify(util.interpolateTemplate(" +
                      arguments + "))); } catch (e) { console.log(e.name + ': ' + e.message); }");
    for (std::string& line : lines) {
      const size_t mark = line.find("> ");
      if (mark != std::string::npos) line = line.substr(mark + 2);
    }
    return lines;
  }
};

TEST_F(UtilModule, InterpolateTemplateFillsKeysFromTheFirstObjectThatHasThem) {
  const struct {
    const char* arguments;
    const char* result;
  } rows[] = {
      {"'Hi {name}!', {name: 'Bob'}", "\"Hi Bob!\""},
      {"'{a}{b}', {a: 1}, {a: 2, b: 'x'}", "\"1x\""},
      {"'{a}', {a: undefined}, {a: 2}", "\"2\""},
      {"'{a}', null, 7, 'str', {a: 3}", "\"3\""},
      {"'[{missing}]', {a: 1}", "\"[]\""},
      {"'{n} and {o}', {n: 3, o: {toString: function() { return 'obj'; }}}",
       "\"3 and obj\""},
      {"'keep \\\\{name} {name}', {name: 'B'}", "\"keep {name} B\""},
      {"'open {name and on', {name: 'B'}", "\"open {name and on\""},
      {"'{}{', {'': 'empty'}", "\"empty{\""},
      {"'}{x}}', {x: 0}", "\"}0}\""},
      {"'{a\\u0000b}!', {'a\\u0000b': 'v\\u0000w'}", "\"v\\u0000w!\""},
      {"'\\u00e9{k}\\u00e9', {k: '\\u2713'}", "\"\xc3\xa9\xe2\x9c\x93\xc3\xa9\""},
      {"'', {}", "\"\""},
      {"'only'", "TypeError: Not enough arguments"},
      {"5, {}", "TypeError: Argument at index 0 is invalid: Expected string for template"},
      {"'{a}', {get a() { throw new RangeError('from getter'); }}", "RangeError: from getter"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    EXPECT_EQ(call(row.arguments), Lines{row.result});
  }
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// The translation lookups of the resources module need the app's table, which only a real
// app has (modules_blackbox.py, Translations); here: who is offered it, and what never
// reaches the table.
class ResourcesModule : public ApiTest {
 protected:
  Lines say(const std::string& body) {
    return without_positions(run(
        "function attempt(f) {\n"
        "  try { console.log(String(f())); } catch (e) { console.log(e.name + ': ' + e.message); }\n"
        "}\n" + body));
  }
};

TEST_F(ResourcesModule, OfferedBelowApi6WhereI18nIsNot) {
  const struct {
    ZvJsApiVersion version;
    Lines lines;
  } rows[] = {
      {{1, 0, 0, {}}, {"object", "Error: Cannot find module 'i18n'"}},
      {{5, 1, 0, {}}, {"object", "Error: Cannot find module 'i18n'"}},
      {{6, 0, 0, {}}, {"Error: Cannot find module 'resources'", "object"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version.major);
    restart_engine(row.version);
    EXPECT_EQ(say("attempt(() => typeof require('resources'));\n"
                  "attempt(() => typeof require('i18n'));"),
              row.lines);
  }
}

TEST_F(ResourcesModule, OnlyTextResourcesAreLookedUp) {
  start_engine(true, ZvJsApiVersion{5, 0, 0, {}});
  EXPECT_EQ(say("var r = require('resources');\n"
                "attempt(() => r === require('resources'));\n"
                "attempt(() => r.getResource('image', 'logo'));\n"
                "attempt(() => r.getResource('texts', 'greeting'));\n"
                "attempt(() => r.getResource('text'));"),
            (Lines{"true", "null", "null",
                   "TypeError: Not enough arguments"}));
}

}  // namespace
}  // namespace zv::test
