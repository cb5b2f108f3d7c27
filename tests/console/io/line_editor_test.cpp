// The line editor: bytes as they come from standard input, to the lines it completes and the
// echo it sends.
#include "console/io/line_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using zv::console::LineEditor;

class EchoText final : public zv::console::TextSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

struct Edited {
  std::vector<std::string> lines;  // each as its bytes up to the terminator
  std::string echo;
};

// Feeds `bytes` to one editor; `prompt` is what was printed before each line.
Edited edit(std::string_view bytes, std::string_view prompt = "", bool echo = true) {
  LineEditor editor;
  std::array<char, zv::console::line_size> line{};
  EchoText out;
  Edited result;
  editor.begin_line();
  for (const char c : bytes) {
    if (editor.take(static_cast<uint8_t>(c), line, prompt, echo, out) ==
        LineEditor::Step::LineEnd) {
      result.lines.emplace_back(line.data());
      editor.begin_line();
    }
  }
  result.echo = out.text;
  return result;
}

TEST(LineEditor, BytesBecomeLinesAndEcho) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::string echo;
  };
  const Case cases[] = {
      {"plain line", "gfx\r", {"gfx"}, "gfx\r\n"},
      {"CR and LF each end a line", "gfx\r\n", {"gfx", ""}, "gfx\r\n\r\n"},
      {"A without ESC is a character", "A\n", {"A"}, "A\r\n"},
      {"up arrow recalls the previous line", "hello\n\x1b[A\n", {"hello", "hello"},
       "hello\r\nhello\r\n"},
      {"down arrow recalls nothing and vanishes", "hello\n\x1b[B\n", {"hello", ""},
       "hello\r\n\r\n"},
      {"recall after an empty line is empty", "x\n\n\x1b[A\n", {"x", "", ""},
       "x\r\n\r\n\r\n"},
      {"recall replaces what was typed", "one\ntw\x1b[A\n", {"one", "one"},
       "one\r\ntwone\r\n"},
      {"backspace on an empty line sends nothing", "\b\x7f\n", {""}, "\r\n"},
      {"backspace and DEL take one character each", "abc\b\x7f" "d\n", {"ad"},
       "abc\b \b\b \bd\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Edited result = edit(c.bytes);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.echo, c.echo);
  }
}

TEST(LineEditor, EchoOffSendsOnlyARecalledLine) {
  const Edited result = edit("one\n\x1b[A\n", "", false);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"one", "one"}));
  EXPECT_EQ(result.echo, "one");
}

// A line that begins with the prompt's text cannot be backspaced into it.
TEST(LineEditor, BackspaceStopsAtThePromptWhenTheLineBeginsWithIt) {
  const Edited bounded = edit("abc\b\b\b\n", "ab");
  EXPECT_EQ(bounded.lines, (std::vector<std::string>{"ab"}));
  EXPECT_EQ(bounded.echo, "abc\b \b\r\n");
  const Edited free = edit("xbc\b\b\b\n", "ab");
  EXPECT_EQ(free.lines, (std::vector<std::string>{""}));
}

TEST(LineEditor, ALongLineKeepsItsFirst1123CharactersAndEchoesEveryOne) {
  const std::string typed = std::string(1123, 'a') + "XYZ";
  const Edited result = edit(typed + "\n");
  ASSERT_EQ(result.lines.size(), 1u);
  // Past the last place each character replaces the last one; the terminator takes its place
  // at the end.
  EXPECT_EQ(result.lines[0], std::string(1123, 'a'));
  EXPECT_EQ(result.echo, typed + "\r\n");
}

// Nothing a byte can do reads or writes past the line: NUL and bytes from 0x80 are stored.
TEST(LineEditor, NulAndHighBytesAreOrdinary) {
  LineEditor editor;
  std::array<char, zv::console::line_size> line{};
  EchoText out;
  editor.begin_line();
  const std::string bytes("a\0\xff\x80", 4);
  for (const char c : bytes) {
    ASSERT_EQ(editor.take(static_cast<uint8_t>(c), line, "", true, out), LineEditor::Step::More);
  }
  ASSERT_EQ(editor.take('\n', line, "", true, out), LineEditor::Step::LineEnd);
  EXPECT_EQ(std::string(line.data(), 5), std::string("a\0\xff\x80\0", 5));
  EXPECT_EQ(out.text, bytes + "\r\n");
}

}  // namespace
