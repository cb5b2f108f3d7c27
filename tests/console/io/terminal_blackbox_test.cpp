// The built simulator with a terminal on standard input: the console's mode while it runs
// (no line editing or echo of the terminal's own; signals from keys and the output settings
// kept), and the settings it found back on each way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <functional>
#include <string>

#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using zv::test::SimProcess;

constexpr auto s_watchdog = 60s;

termios settings_of(int fd) {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

TEST(ConsoleTerminal, ModesAreOffWhileRunningAndComeBackOnEveryWayOut) {
  struct Ending {
    const char* name;
    std::vector<std::string> env;
    std::function<void(SimProcess&)> end;
    int status;  // -1: ended by a signal
  };
  const Ending endings[] = {
      {"quit typed on the terminal", {},
       [](SimProcess& sim) {
         // The console reads what the terminal hands over at once, each key.
         sim.write_stdin("nosuch\r");
         EXPECT_TRUE(sim.read_until("*hdr,result|*dat,UNKNOWN COMMAND\r\n", s_watchdog));
         sim.write_stdin("quit\r");
       },
       0},
      // ISIG stays: the key's SIGINT is SDL's quit, which ends the process with 0.
      {"interrupt key", {}, [](SimProcess& sim) { sim.write_stdin("\x03"); }, 0},
      {"hang-up", {}, [](SimProcess& sim) { kill(sim.pid(), SIGHUP); }, -1},
      {"abort", {}, [](SimProcess& sim) { kill(sim.pid(), SIGABRT); }, -1},
      {"abort with the crash reporter",
       {"ZV_CRASHREPORTER_SERVER_PIPE=/nonexistent/velqor-crash-server"},
       [](SimProcess& sim) { kill(sim.pid(), SIGABRT); }, 1},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    SimProcess sim({"--headless"}, SimProcess::Stdin::Terminal, {}, ending.env);
    ASSERT_TRUE(sim.started());
    const termios before = settings_of(sim.terminal());
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    // The banner comes once the threads run, after the mode is set.
    ASSERT_TRUE(sim.wait_for_line("GNU_BUILD_ID", s_watchdog)) << sim.stderr_text();
    const termios running = settings_of(sim.terminal());
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(running.c_lflag & ~(ICANON | ECHO), before.c_lflag & ~(ICANON | ECHO));
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    EXPECT_EQ(running.c_oflag, before.c_oflag);
    EXPECT_EQ(running.c_iflag, before.c_iflag);

    ending.end(sim);
    const auto status = sim.wait_exit(s_watchdog);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, ending.status) << sim.stderr_text();
    const termios after = settings_of(sim.terminal());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  }
}

}  // namespace
