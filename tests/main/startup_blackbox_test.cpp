// The built simulator as a user meets it: standard input, options and the log's format.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/runtime_tree.h"
#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using zv::test::SimProcess;

constexpr auto s_watchdog = 30s;

std::string control_line_for(int port) {
  return "Simulator control server starting on 127.0.0.1:" + std::to_string(port);
}

// True once the control server's line is out.
bool listening(SimProcess& sim, int port) {
  return sim.wait_for_line(control_line_for(port), s_watchdog).has_value();
}

// The process ends within the watchdog, with this status.
void expect_exit_status(SimProcess& sim, int expected) {
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, expected) << sim.stderr_text();
}

TEST(StartupBlackBox, InputThatEndsAfterOneCharacterEndsTheProcessWithStatusZero) {
  SimProcess sim({"--headless"}, SimProcess::Stdin::Pipe);
  ASSERT_TRUE(sim.started());
  sim.write_stdin("x");
  sim.close_stdin();
  expect_exit_status(sim, 0);
}

// Standard input held open and quiet: the poll sleeps until input comes, and input that
// comes after a quiet spell is still read (its end then ends the process).
TEST(StartupBlackBox, InputAfterAQuietSpellIsStillReadAndItsEndEndsTheProcess) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::Pipe);
  ASSERT_TRUE(listening(sim, port)) << sim.stderr_text();
  EXPECT_FALSE(sim.wait_exit(1500ms).has_value());
  sim.write_stdin("x");
  sim.close_stdin();
  expect_exit_status(sim, 0);
}

// An idle event loop waits without a time-out, yet a termination signal (SDL's quit) still
// ends the process through it, with status 0.
TEST(StartupBlackBox, TerminationSignalEndsAnIdleSimulatorWithStatusZero) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::Pipe);
  ASSERT_TRUE(listening(sim, port)) << sim.stderr_text();
  EXPECT_FALSE(sim.wait_exit(1500ms).has_value());
  ASSERT_EQ(kill(sim.pid(), SIGTERM), 0);
  expect_exit_status(sim, 0);
}

TEST(StartupBlackBox, InputEmptyFromTheStartDoesNotEndTheProcess) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::DevNull);
  ASSERT_TRUE(listening(sim, port)) << sim.stderr_text();
  // Not ending is only observable over a span of time: the poll looks every 10 ms.
  EXPECT_FALSE(sim.wait_exit(1500ms).has_value());
}

// A front end that spawns the simulator with a standard-input pipe and closes it unused, as
// `(sleep 1) | velqor-sim` does: the input ended before its first character.
TEST(StartupBlackBox, PipeClosedBeforeAnyCharacterDoesNotEndTheProcess) {
  const int port = zv::test::free_tcp_port();
  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::Pipe);
  ASSERT_TRUE(listening(sim, port)) << sim.stderr_text();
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
  // A copy of the runtime tree, as the simulator runs from run/.
  const std::string dir = zv::test::copy_runtime_tree("zv_crash_bb_");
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
  ASSERT_TRUE(listening(sim, port)) << sim.stderr_text();

  kill(sim.pid(), SIGABRT);
  expect_exit_status(sim, 1);
}

TEST(StartupBlackBox, RefusedOptionValuesEndStartUpWithStatusTwoAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // on standard error
  };
  const std::string port_text = " (a decimal port from 0 to 65535)";
  const Case cases[] = {
      {{"--simulator-control-port", "70000"},
       R"(Invalid value for --simulator-control-port: "70000")" + port_text},
      {{"--simulator-control-port", "65536"},
       R"(Invalid value for --simulator-control-port: "65536")" + port_text},
      {{"--simulator-control-port", "-1"},
       R"(Invalid value for --simulator-control-port: "-1")" + port_text},
      {{"--simulator-control-port", "abc"},
       R"(Invalid value for --simulator-control-port: "abc")" + port_text},
      {{"--simulator-control-port", "8080abc"},
       R"(Invalid value for --simulator-control-port: "8080abc")" + port_text},
      {{"--simulator-control-host", ""},
       R"(Invalid value for --simulator-control-host: "" (a host name or IPv4 address))"},
      {{"--simulator-control-host", "::1"},
       R"(Invalid value for --simulator-control-host: "::1" (IPv6 addresses are not supported; )"
       R"(a host name or IPv4 address))"},
      // It ended start-up with a fatal assertion once the system store could not be made.
      {{"--vfs-overlay-root", "/no/such/folder"},
       R"(Invalid value for --vfs-overlay-root: "/no/such/folder" (an existing directory))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimProcess sim(args, SimProcess::Stdin::DevNull);
    const auto status = sim.wait_exit(s_watchdog);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(sim.stderr_text(), c.line + "\n");
    // Ended before the system threads: no stage of start-up after the options was logged.
    EXPECT_FALSE(sim.wait_for_line("Simulator control server", 100ms).has_value());
  }
}

TEST(StartupBlackBox, ControlServerThatCannotListenEndsTheProcessAfterItsErrorLine) {
  // The port is taken by a listener of our own.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                 SimProcess::Stdin::DevNull);
  const auto line = sim.wait_for_line("Simulator control server could not listen", s_watchdog);
  ASSERT_TRUE(line.has_value()) << sim.stderr_text();
  EXPECT_EQ(line->substr(0, 3), "[E]");
  const auto status = sim.wait_exit(s_watchdog);
  close(taken);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 1);
}

}  // namespace
