#pragma once
// Where the console's text goes. The reader thread writes records, help and messages itself,
// each built whole and written with one call, so that no line of another thread lands inside
// one; prompts and echo go through the writer thread, which writes them with the same call.
// Log lines (the banner, the dispatcher's word-count messages) go through log(). Tests put a
// sink of their own in place of standard output.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv::services {
class StdioService;
}  // namespace zv::services

namespace zv::console {

class TextSink {
 public:
  // Returns when the bytes are out, whole and in order.
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~TextSink() = default;
};

class ConsoleOutput : public TextSink {
 public:
  // One line of the system log at `level` (the logger's head and line end around `message`).
  virtual void log(uint32_t level, std::string_view message) = 0;

 protected:
  ~ConsoleOutput() = default;
};

// Standard output through the standard-input service's write (one fwrite and flush, under the
// stream's lock that the log's lines take too) and the system logger.
class StdioOutput final : public ConsoleOutput {
 public:
  explicit StdioOutput(services::StdioService& stdio) : m_stdio(stdio) {}

  // A short write (a full non-blocking stream, an interrupted call) is continued after a 1 ms
  // yield; a stream that takes nothing for a second (a closed pipe) loses the rest.
  void write(std::string_view bytes) override;
  void log(uint32_t level, std::string_view message) override;

 private:
  services::StdioService& m_stdio;
};

// printf into a text of its own length (messages, log lines); an unusable format gives "".
[[gnu::format(printf, 1, 0)]] std::string formatted_v(const char* format, va_list args);
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

}  // namespace zv::console
