#include "console/io/line_editor.h"

#include <algorithm>
#include <cstring>

#include "base/runtime/stdin_probe.h"
#include "base/sys/assert.h"
#include "console/io/console_writer.h"
#include "services/stdio/stdio_service.h"

namespace zv::console {

namespace {

constexpr uint8_t carriage_return = 13;
constexpr uint8_t line_feed = 10;
constexpr uint8_t escape = 27;
constexpr uint8_t backspace = 8;
constexpr uint8_t del = 127;
// The bytes that follow ESC and are consumed with it.
constexpr int8_t escape_length = 2;

// The prompt's length when the line begins with the prompt's text (so backspace stops there),
// else 0.
size_t backspace_bound(std::span<const char> line, std::string_view prompt) {
  if (prompt.empty() || prompt.size() >= line.size()) return 0;
  return std::memcmp(line.data(), prompt.data(), prompt.size()) == 0 ? prompt.size() : 0;
}

}  // namespace

LineEditor::Step LineEditor::take(uint8_t byte, std::span<char> line, std::string_view prompt,
                                  bool echo, TextSink& out) {
  ZV_VERIFY(!line.empty() && line.size() <= line_size && m_position < line.size());
  if (m_escape > 0) {
    if (byte == 'A') {
      const size_t length = strnlen(m_previous.data(), std::min(line.size() - 1, line_size - 1));
      std::memcpy(line.data(), m_previous.data(), length);
      line[length] = '\0';
      m_position = length;
      out.write(std::string_view(line.data(), length));
      m_escape = 0;
    } else {
      --m_escape;
    }
    return Step::More;
  }
  switch (byte) {
    case carriage_return:
    case line_feed: {
      line[m_position] = '\0';
      if (echo) out.write("\r\n");
      const size_t length = strnlen(line.data(), line.size() - 1);
      std::memcpy(m_previous.data(), line.data(), length);
      m_previous[length] = '\0';
      return Step::LineEnd;
    }
    case escape:
      m_escape = escape_length;
      return Step::More;
    case backspace:
    case del:
      if (m_position > backspace_bound(line, prompt)) {
        line[--m_position] = '\0';
        if (echo) out.write("\b \b");
      }
      return Step::More;
    default:
      line[m_position] = static_cast<char>(byte);
      if (echo) out.write(std::string_view(&line[m_position], 1));
      m_position = std::min(m_position + 1, line.size() - 1);
      return Step::More;
  }
}

LineReader::LineReader(services::StdioService& stdio, ConsoleWriter& writer)
    : m_stdio(stdio), m_writer(writer) {}

LineReader::~LineReader() {
  if (!m_opened) return;
  m_stdio.set_notify(nullptr, 0);
  (void)Zv_Vos_EventFlagsDelete(&m_flags);
}

void LineReader::open() {
  ZV_VERIFY(!m_opened);
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_flags, "Serial Cmd EFlag") == kzv_ok);
  m_opened = true;
  m_stdio.set_notify(&m_flags, notify_bit);
}

uint32_t LineReader::wait_for_input() {
  constexpr uint32_t any_input_bit = 0x3F;
  uint32_t taken = 0;
  while ((taken & (1u << notify_bit)) == 0) {
    uint32_t flags = 0;
    ZV_VERIFY(Zv_Vos_EventFlagsGet(&m_flags, any_input_bit, &flags, false, true,
                                   kzv_wait_forever) == kzv_ok);
    taken |= flags & any_input_bit;
  }
  return taken;
}

void LineReader::queue_echo() {
  if (m_echo.m_text.empty()) return;
  m_writer.queue(m_echo.m_text);
  m_echo.m_text.clear();
}

void LineReader::show_queued() {
  queue_echo();
  m_writer.wake();
}

void LineReader::read_line(std::span<char> line, std::string_view prompt, bool echo) {
  ZV_VERIFY(m_opened);
  // A typist sees the prompt, and each key, before the reader waits for the next one.
  if (!m_stdio.input_waiting()) show_queued();
  if (!m_probe_done) {
    // The standard-input poll looks at the input first: a short piped input is never consumed
    // before it has decided whether the input's end ends the process.
    (void)sys::stdin_probe_wait_done(kzv_wait_forever);
    m_probe_done = true;
  }
  m_editor.begin_line();
  uint32_t taken = wait_for_input();
  for (;;) {
    if (!m_stdio.input_waiting()) show_queued();
    uint8_t byte = 0;
    if (m_stdio.read(&byte, 1) == 0) {
      show_queued();
      taken = (taken & ~(1u << notify_bit)) | wait_for_input();
      continue;
    }
    if (m_editor.take(byte, line, prompt, echo, m_echo) == LineEditor::Step::LineEnd) break;
  }
  // Input already waiting is read at once by the next call.
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_flags, taken, true) == kzv_ok);
  queue_echo();
  m_writer.drain();
}

}  // namespace zv::console
