#pragma once
// The readable source of a string table. One row per text:
//
//   # a comment (first non-blank character '#'); blank lines are ignored
//   _name                    the id is the checksum of "name"; the header constant is "name"
//   0x179588C8 constant      an explicit id (hex, or decimal) with its header constant
//       all      "text"      the text of every locale that has no line of its own
//       de_de    "text"      one locale's text
//
// A row starts at column 0; its texts follow on indented lines, each a locale key (or "all")
// and a text. A text is either quoted ("...", escapes \" \\ \n \t; {sep} stands for the
// locale's time separator) or a locale item: @month N, @month_short N (1..12), @weekday N,
// @weekday_short N (0 Sunday..6), @am, @pm, @am_lower, @pm_lower, @time_separator.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv::tools {

enum class TextKind { Literal, Month, MonthShort, Weekday, WeekdayShort, Am, Pm, AmLower,
                      PmLower, TimeSeparator };

struct TextRule {
  TextKind kind = TextKind::Literal;
  std::string literal;  // Literal only, escapes resolved, {sep} still in place
  int index = 0;        // month 1..12 or weekday 0..6
};

struct SourceRow {
  int line = 0;
  bool explicit_id = false;
  uint32_t id = 0;            // explicit ids only; named rows get theirs from the checksum
  std::string name;           // without the underscore (named rows)
  std::string constant;       // the header constant
  std::map<std::string, TextRule> texts;  // by locale key, "all" included
  std::string label() const;  // "_name" or "0x179588C8 constant", for messages
};

struct TableSource {
  std::string path;
  std::vector<SourceRow> rows;
};

// Parses the source text; on failure returns nothing and sets `error` to "path:line: why".
std::optional<TableSource> parse_table_source(const std::string& path, const std::string& text,
                                              std::string& error);

}  // namespace zv::tools
