#pragma once
// The console's line editor and the line reader around it.
//
// LineEditor takes one byte at a time into the caller's line buffer: CR or LF ends the line,
// backspace and DEL take back one character (never into the prompt, when the buffer begins
// with it), ESC starts a sequence whose next two bytes are consumed (an 'A' among them, as in
// the up arrow ESC [ A, recalls the previous line), and every other byte — NUL and bytes from
// 0x80 included — is stored; past the buffer's last place each further byte replaces the last
// one. The buffer is not cleared when a line starts.
//
// LineReader reads standard input through the standard-input service once the poll has
// looked at it first (the probe) and set the console's notify bit, and feeds the editor. The
// echo is queued for the writer; before a read would wait, the writer thread is woken to write
// what is queued (the prompt, a typist's keys); at a line's end the reader writes what is still
// queued itself (a piped script's prompt and echo in one write), so that the command's output
// follows its line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/vos/sync.h"
#include "console/io/console_output.h"

namespace zv::services {
class StdioService;
}  // namespace zv::services

namespace zv::console {

class ConsoleWriter;

inline constexpr size_t line_size = 1124;

class LineEditor {
 public:
  enum class Step { More, LineEnd };

  // A new line: the position goes back to its start.
  void begin_line() { m_position = 0; }
  // Takes `byte` into `line` (terminated at the line's end); the echo, when `echo`, and a
  // recalled line go to `out`. `prompt` is the text printed before the line.
  Step take(uint8_t byte, std::span<char> line, std::string_view prompt, bool echo,
            TextSink& out);

 private:
  std::array<char, line_size> m_previous{};
  int8_t m_escape = 0;
  size_t m_position = 0;
};

class LineReader {
 public:
  // The notify bit the standard-input poll sets while input may wait ("Serial Cmd EFlag").
  static constexpr uint8_t notify_bit = 5;

  LineReader(services::StdioService& stdio, ConsoleWriter& writer);
  ~LineReader();  // unregisters and deletes what open() made
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The installed context's, for the C entry points.
  static LineReader& the();

  // Creates the event-flag group and registers it with the standard-input service.
  void open();
  // Zv_Mftest_ReadLine: returns when a line is complete, its echo written.
  void read_line(std::span<char> line, std::string_view prompt, bool echo);
  bool echo_enabled() const { return m_echo_enabled; }

 private:
  // Echo gathered until the input would make the reader wait.
  class EchoBuffer final : public TextSink {
   public:
    void write(std::string_view bytes) override { m_text.append(bytes); }
    std::string m_text;
  };

  uint32_t wait_for_input();
  void queue_echo();
  // Queues the echo and has the writer thread write what is queued.
  void show_queued();

  services::StdioService& m_stdio;
  ConsoleWriter& m_writer;
  LineEditor m_editor;
  EchoBuffer m_echo;
  ZvVosEventFlags m_flags{};
  bool m_opened = false;
  bool m_probe_done = false;
  bool m_echo_enabled = true;
};

}  // namespace zv::console
