// The built simulator as a user meets it: standard input, options and the log's format.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using zv::test::SimProcess;

constexpr auto s_watchdog = 30s;

std::string control_line_for(int port) {
  return "Simulator control server starting on 127.0.0.1:" + std::to_string(port);
}

TEST(StartupBlackBox, InputThatEndsAfterOneCharacterEndsTheProcessWithStatusZero) {
  SimProcess sim({"--headless"}, SimProcess::Stdin::Pipe);
  ASSERT_TRUE(sim.started());
  sim.write_stdin("x");
  sim.close_stdin();
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0) << sim.stderr_text();
}

TEST(StartupBlackBox, InputEmptyFromTheStartDoesNotEndTheProcess) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::DevNull);
  ASSERT_TRUE(sim.wait_for_line(control_line_for(port), s_watchdog).has_value())
      << sim.stderr_text();
  // Not ending is only observable over a span of time: the poll looks every 10 ms.
  EXPECT_FALSE(sim.wait_exit(1500ms).has_value());
}

// A front end that spawns the simulator with a standard-input pipe and closes it unused, as
// `(sleep 1) | velqor-sim` does: the input ended before its first character.
TEST(StartupBlackBox, PipeClosedBeforeAnyCharacterDoesNotEndTheProcess) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::Pipe);
  ASSERT_TRUE(sim.wait_for_line(control_line_for(port), s_watchdog).has_value())
      << sim.stderr_text();
  sim.close_stdin();
  EXPECT_FALSE(sim.wait_exit(1500ms).has_value());
}

TEST(StartupBlackBox, ControlServerLineIsAnInfoLineWithThePrefix) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port),
                  "--simulator-control-port", "1"},
                 SimProcess::Stdin::DevNull);
  const auto line = sim.wait_for_line("Simulator control server starting", s_watchdog);
  ASSERT_TRUE(line.has_value()) << sim.stderr_text();
  const std::regex format(R"(\[I\]\[\d\d:\d\d:\d\d\.\d\d\d\]\[\] )" + control_line_for(port));
  EXPECT_TRUE(std::regex_match(*line, format)) << *line;
}

TEST(StartupBlackBox, CrashReporterLogsItsStartAndTurnsAnAbortIntoStatusOne) {
  const std::string dir = zv::test::make_temp_dir("zv_crash_bb_");
  const std::string pipe_path = dir + "/no-server";
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::DevNull, dir, {"ZV_CRASHREPORTER_SERVER_PIPE=" + pipe_path});
  const auto start = sim.wait_for_line("Starting breakpad client", s_watchdog);
  ASSERT_TRUE(start.has_value()) << sim.stderr_text();
  EXPECT_EQ(start->substr(0, 3), "[I]");
  EXPECT_NE(start->find("reporting to " + pipe_path), std::string::npos) << *start;
  const auto refused = sim.wait_for_line("Could not connect to breakpad server!", s_watchdog);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->substr(0, 3), "[E]");
  ASSERT_TRUE(sim.wait_for_line(control_line_for(port), s_watchdog).has_value());

  kill(sim.pid(), SIGABRT);
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
}

}  // namespace
