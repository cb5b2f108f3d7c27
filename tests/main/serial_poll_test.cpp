// The standard-input poll's next step from the stream as it stands: it ticks while the console
// can have something to read (bytes on the descriptor or in the stream's buffer, or an end the
// reader has not met), waits while there is nothing, and ends or parks once the reader has met
// the end. Each case reads a real pipe through a stream, as standard input is read.
#include "main/serial_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using zv::startup::next_poll_step;
using zv::startup::PollStep;
using zv::startup::StdinEndRule;

class PipeInput {
 public:
  PipeInput() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    m_in = fdopen(fds[0], "r");
    m_write = fds[1];
  }
  ~PipeInput() {
    close_writer();
    if (m_in != nullptr) std::fclose(m_in);
  }
  FILE* stream() { return m_in; }
  void write(const std::string& text) {
    ASSERT_EQ(::write(m_write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_writer() {
    if (m_write >= 0) ::close(m_write);
    m_write = -1;
  }

 private:
  FILE* m_in = nullptr;
  int m_write = -1;
};

TEST(SerialPollStep, TicksOnlyWhileTheConsoleCanHaveSomethingToRead) {
  for (const StdinEndRule rule : {StdinEndRule::EndsProcess, StdinEndRule::Ignored}) {
    SCOPED_TRACE(rule == StdinEndRule::EndsProcess ? "the end ends the process" : "end ignored");
    PipeInput input;
    EXPECT_EQ(next_poll_step(input.stream(), rule), PollStep::WaitForInput) << "held open, empty";

    input.write("ab");
    EXPECT_EQ(next_poll_step(input.stream(), rule), PollStep::Tick) << "bytes on the descriptor";
    // The reader takes both bytes into the stream's buffer and one out of it.
    EXPECT_EQ(std::getc(input.stream()), 'a');
    EXPECT_EQ(next_poll_step(input.stream(), rule), PollStep::Tick) << "a byte in the buffer";
    EXPECT_EQ(std::getc(input.stream()), 'b');
    EXPECT_EQ(next_poll_step(input.stream(), rule), PollStep::WaitForInput) << "all read";

    input.close_writer();
    EXPECT_EQ(next_poll_step(input.stream(), rule), PollStep::Tick) << "an end not yet met";
    EXPECT_EQ(std::getc(input.stream()), EOF);
    EXPECT_EQ(next_poll_step(input.stream(), rule),
              rule == StdinEndRule::EndsProcess ? PollStep::EndProcess : PollStep::Park);
  }
}

TEST(SerialPollStep, WaitForInputReturnsWhenAByteArrives) {
  PipeInput input;
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&input] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input.write("x");
  });
  zv::startup::wait_for_input(input.stream());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  writer.join();
  EXPECT_EQ(next_poll_step(input.stream(), StdinEndRule::EndsProcess), PollStep::Tick);
  EXPECT_EQ(std::getc(input.stream()), 'x');
}

}  // namespace
