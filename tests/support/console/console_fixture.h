#pragma once
// A test console: its output captured (records, help, prompts and echo as written, log lines as
// "[A] message\r\n"), standard input from a pipe that the test writes, the context installed
// for the C entry points and the console neighbours, and the writer thread running until the
// fixture goes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/runtime/stdin_probe.h"
#include "base/sys/debug_log.h"
#include "console/startup/console_context.h"
#include "services/stdio/stdio_service.h"
#include "support/base/vos_test_support.h"

namespace zv::test {

class CapturedOutput final : public console::ConsoleOutput {
 public:
  void write(std::string_view bytes) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_text.append(bytes);
  }
  void log(uint32_t level, std::string_view message) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_text += '[';
    m_text += sys::log_level_letter(level);
    m_text += "] ";
    m_text.append(message);
    m_text += "\r\n";
  }
  // What was written since the last take.
  std::string take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string text;
    text.swap(m_text);
    return text;
  }

 private:
  std::mutex m_mutex;
  std::string m_text;
};

class ConsoleFixture : public ::testing::Test {
 protected:
  ConsoleFixture() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    m_in = fdopen(fds[0], "r");
    m_input = fds[1];
    m_null = std::fopen("/dev/null", "w");
    m_stdio = std::make_unique<services::StdioService>(m_in, m_null);
    m_console = std::make_unique<console::Context>(*m_stdio, m_output);
    m_installed = std::make_unique<console::Context::Install>(*m_console);
    m_writer_thread = std::make_unique<VosThread>(
        kzv_app_id_system, [this] { m_console->threads().run_writer(); }, "MftestTx");
    m_console->writer().wait_ready();
    // What "SerialPoll" does: the probe, then the notify bit, which the reader puts back
    // after each line.
    sys::stdin_probe_mark_done();
    m_stdio->poll_input();
  }

  ~ConsoleFixture() override {
    m_console->writer().stop();
    m_writer_thread.reset();  // joined
    m_installed.reset();
    m_console.reset();
    m_stdio.reset();
    close(m_input);
    std::fclose(m_in);
    std::fclose(m_null);
  }

  // Standard input as the tester types it.
  void type(std::string_view text) {
    ASSERT_EQ(::write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  console::Context& console() { return *m_console; }
  console::Dispatcher& dispatcher() { return m_console->dispatcher(); }
  // Runs `line` through the dispatcher against `table`; what it returned.
  int execute(const ZvMftestCmd* table, std::string_view line) {
    std::span<char> buffer = dispatcher().line();
    const size_t length = std::min(line.size(), buffer.size() - 1);
    line.copy(buffer.data(), length);
    buffer[length] = '\0';
    return dispatcher().execute_line(table, buffer);
  }
  std::string output() { return m_output.take(); }

 private:
  FILE* m_in = nullptr;
  FILE* m_null = nullptr;
  int m_input = -1;
  CapturedOutput m_output;
  std::unique_ptr<services::StdioService> m_stdio;
  std::unique_ptr<console::Context> m_console;
  std::unique_ptr<console::Context::Install> m_installed;
  std::unique_ptr<VosThread> m_writer_thread;
};

}  // namespace zv::test
