/*
 * Reads the table text line by line in one pass and collects rows whose texts are still rules, not
 * final strings. An unindented line opens a row, and the indented lines after it add their rules
 * to that latest row, so line order carries meaning. Helpers cut string views out of the caller's
 * text and hand back false with a reason; the parser puts path and line before it and stops at the
 * first fault. Locale keys, duplicate ids and locale items are left for compile_table to check or
 * resolve.
 */
#include "table_source.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace zv::tools {

namespace {

constexpr std::string_view s_blanks = " \t";

struct ItemName {
  std::string_view word;
  TextKind kind;
  int low;   // lowest index; low > high: the item takes no index
  int high;
};

constexpr std::array<ItemName, 9> s_items{{
    {"@month", TextKind::Month, 1, 12},
    {"@month_short", TextKind::MonthShort, 1, 12},
    {"@weekday", TextKind::Weekday, 0, 6},
    {"@weekday_short", TextKind::WeekdayShort, 0, 6},
    {"@am", TextKind::Am, 1, 0},
    {"@pm", TextKind::Pm, 1, 0},
    {"@am_lower", TextKind::AmLower, 1, 0},
    {"@pm_lower", TextKind::PmLower, 1, 0},
    {"@time_separator", TextKind::TimeSeparator, 1, 0},
}};

// The early return matters: substr with npos as its start would throw on a blank text.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(s_blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(s_blanks);
  return text.substr(first, last - first + 1);
}

// Splits off the first blank-separated word.
std::string_view take_word(std::string_view& text) {
  text = trim(text);
  // Only the first word is cut off, so blanks inside a quoted text survive: de_de "a b" yields
  // de_de and leaves "a b".
  const size_t end = text.find_first_of(s_blanks);
  const std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : trim(text.substr(end));
  return word;
}

bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

bool parse_number(std::string_view text, uint32_t& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Ten digits of either base fit easily in 64 bits, so the loop cannot overflow and the 32-bit
  // range check can wait until after it. A bare "0x" stays decimal and fails at the x.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (value > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool parse_quoted(std::string_view text, std::string& out, std::string& why) {
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    why = "a text is \"quoted\" or a locale item (@...)";
    return false;
  }
  text = text.substr(1, text.size() - 2);
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      why = "a quote inside a text is written \\\"";
      return false;
    }
    if (c == '\\') {
      // Stepping over the escaped character here keeps \" from reaching the bare-quote test above.
      // A text ending in \" has lost that quote as the closing one, so its backslash stands last
      // and is refused.
      if (++i == text.size()) {
        why = "the text ends in a lone backslash";
        return false;
      }
      switch (text[i]) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        default:
          why = std::string("unknown escape \\") + text[i];
          return false;
      }
    }
    out.push_back(c);
  }
  return true;
}

bool parse_item(std::string_view text, TextRule& rule, std::string& why) {
  std::string_view rest = text;
  const std::string_view word = take_word(rest);
  for (const ItemName& item : s_items) {
    if (item.word != word) continue;
    rule.kind = item.kind;
    if (item.low > item.high) {
      if (!rest.empty()) {
        why = std::string(word) + " takes no number";
        return false;
      }
      return true;
    }
    uint32_t index = 0;
    // A missing number fails in parse_number, so "@month" alone gets the same message as "@month
    // 13".
    if (!parse_number(rest, index) || static_cast<int>(index) < item.low ||
        static_cast<int>(index) > item.high) {
      why = std::string(word) + " needs a number from " + std::to_string(item.low) + " to " +
            std::to_string(item.high);
      return false;
    }
    rule.index = static_cast<int>(index);
    return true;
  }
  why = "unknown locale item " + std::string(word);
  return false;
}

}  // namespace

std::string SourceRow::label() const {
  if (!explicit_id) return "_" + name;
  char id_text[16];
  std::snprintf(id_text, sizeof id_text, "0x%08X", id);
  return std::string(id_text) + " " + constant;
}

std::optional<TableSource> parse_table_source(const std::string& path, const std::string& text,
                                              std::string& error) {
  TableSource source{path, {}};
  int line_number = 0;
  size_t position = 0;
  // Captures line_number by reference, so each message names the line being read at the time of
  // the call.
  const auto fail = [&](const std::string& why) {
    error = path + ":" + std::to_string(line_number) + ": " + why;
    return std::nullopt;
  };
  while (position < text.size()) {
    const size_t end = text.find('\n', position);
    std::string_view line(text.data() + position,
                          (end == std::string::npos ? text.size() : end) - position);
    // A last line without a newline is still parsed; position then equals the size and ends the
    // loop.
    position = end == std::string::npos ? text.size() : end + 1;
    ++line_number;
    // A carriage return is not among s_blanks; left in place, it would hide the closing quote of a
    // text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view content = trim(line);
    if (content.empty() || content[0] == '#') continue;

    // Tests the untrimmed line, since content has already lost its indentation.
    if (line[0] != ' ' && line[0] != '\t') {
      SourceRow row;
      row.line = line_number;
      std::string_view rest = content;
      const std::string_view head = take_word(rest);
      if (head[0] == '_') {
        row.name = std::string(head.substr(1));
        row.constant = row.name;
        if (!rest.empty()) return fail("a named row holds only its name: " + std::string(content));
      } else {
        row.explicit_id = true;
        if (!parse_number(head, row.id)) return fail("a row starts with _name or a numeric id");
        row.constant = std::string(take_word(rest));
        if (row.constant.empty() || !rest.empty()) {
          return fail("an explicit id is followed by one constant name");
        }
      }
      // Also catches a lone "_", whose constant is empty.
      if (!is_identifier(row.constant)) {
        return fail("\"" + row.constant + "\" cannot name a constant (letters, digits, _)");
      }
      // Named rows need no such check, as compile_table masks their checksum to 30 bits.
      if (row.explicit_id && row.id > 0x3FFFFFFF) {
        return fail("row " + row.label() + ": ids have 30 bits");
      }
      source.rows.push_back(std::move(row));
      continue;
    }

    if (source.rows.empty()) return fail("a text line before the first row");
    // The reference stays valid because nothing is added to rows while a text line is handled.
    SourceRow& row = source.rows.back();
    std::string_view rest = content;
    const std::string locale(take_word(rest));
    TextRule rule;
    std::string why;
    // A locale with nothing after it goes to parse_quoted, which refuses the empty text.
    const bool parsed = !rest.empty() && rest[0] == '@' ? parse_item(rest, rule, why)
                                                        : parse_quoted(rest, rule.literal, why);
    if (!parsed) return fail("row " + row.label() + ", " + locale + ": " + why);
    // emplace keeps the first entry and reports the clash, so a repeated locale is an error, not
    // an overwrite.
    if (!row.texts.emplace(locale, std::move(rule)).second) {
      return fail("row " + row.label() + " has two texts for " + locale);
    }
  }
  return source;
}

}  // namespace zv::tools
