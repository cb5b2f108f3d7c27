#pragma once
// The table-driven push-down tokenizer of view markup and linked style sheets. It turns
// characters into calls of MarkupActions; the builder behind the actions makes the element
// records and style rules. Input may come in pieces of any size: names, values, comments
// and character references may span two pieces, and the calls are the same however the
// text is split. Nothing beyond the current name or value is buffered.
//
// Reports go through glue_report_error with the file and the current line. The first
// non-zero code reported is kept; once it is anything but 22 the rest of the input is
// ignored, while markup errors (22) let reading go on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zv::plix {

enum class TagEnd { Open, SelfClosed };

// What the builder does with the tokens. Names and values are views into the tokenizer's
// collect buffer, valid only during the call.
class MarkupActions {
 public:
  virtual ~MarkupActions() = default;
  // A '<' was read: a new tag starts.
  virtual void tag_begin() = 0;
  virtual void tag_name_done(std::string_view name) = 0;
  // Also a style declaration's property name.
  virtual void attribute_name_done(std::string_view name) = 0;
  // Also a style declaration's value.
  virtual void attribute_value_done(std::string_view value) = 0;
  virtual void start_tag_done(TagEnd end) = 0;
  virtual void end_tag(std::string_view name) = 0;
  // One byte of content text, character references already decoded to UTF-8.
  virtual void text_char(char c) = 0;
  // Bad markup: the element whose start tag was being read, if any, is dropped.
  virtual void drop_element() = 0;
  virtual void rule_begin(std::string_view selector) = 0;
  virtual void rule_end() = 0;
  // The element-table name of the innermost open element, then its closing at the end of
  // the document.
  virtual const char* innermost_open_name() = 0;
  virtual void close_innermost() = 0;
  // The id of the element a report is about, or null.
  virtual const char* element_id() = 0;
  // A report was made with this code (the view keeps the first).
  virtual void reported(int) {}
};

enum class MarkupSource { View, StyleSheet };

class MarkupTokenizer {
 public:
  static constexpr int stack_size = 16;
  static constexpr int collect_size = 512;
  static constexpr int entity_name_size = 8;

  // The states and actions of the transition tables.
  enum class State : uint8_t;
  enum class Act : uint8_t;

  MarkupTokenizer(MarkupActions& actions, const char* file, MarkupSource source);

  void feed(std::string_view text);
  // Closes what is still open with "Unclosed element"; 14 when the nesting does not come
  // back to 0, else 0.
  int end_document();

  // Reports through the glue with the current line; keeps the first non-zero code.
  int report(int code, const char* message, std::string_view text);
  int line() const { return m_line; }
  int first_error() const { return m_first_error; }
  // A linked file is read in the middle of another: its base state is pushed for the time
  // of its reading, with the line count starting at 1. The push fails (false) when the
  // stack is full; end_include restores the stack and the outer line.
  struct IncludeMark {
    int index;
    int line;
    int floor;
    uint8_t floor_state;
  };
  bool begin_include(MarkupSource source, IncludeMark* mark);
  void end_include(const IncludeMark& mark);
  // A code reported elsewhere for the same view (the first non-zero one is kept).
  void note_error(int code) {
    if (m_first_error == 0 && code != 0) m_first_error = code;
  }
  int depth() const { return m_depth; }

 private:
  enum class Mode : uint8_t { Content, Attribute };

  void step(char c);
  void run(Act act, char c);
  bool push(State state);
  void collect(char c);
  void reset_collect() { m_collect_length = 0; }
  std::string_view collected() const { return {m_collect.data(), m_collect_length}; }
  void begin_entity(Mode mode);
  void emit_code_point(uint32_t code_point);
  void emit_byte(char c);
  void emit_entity();

  MarkupActions& m_actions;
  const char* m_file;
  // The bottom state: content for a view, the gap between rules for a style sheet.
  State m_base;
  int m_line = 1;
  int m_stack_index = 0;
  // The slot that completed constructs unwind to: 0, or the base of a linked file's reading.
  int m_floor = 0;
  std::array<State, stack_size> m_stack{};
  Mode m_mode = Mode::Content;
  uint32_t m_entity_value = 0;
  uint32_t m_entity_radix = 0;
  int m_entity_name_length = 0;
  std::array<char, entity_name_size> m_entity_name{};
  TagEnd m_tag_end = TagEnd::Open;
  int m_depth = 0;
  int m_first_error = 0;
  size_t m_collect_length = 0;
  std::array<char, collect_size> m_collect{};
};

}  // namespace zv::plix
