// The console as a tester meets it on standard input and output: the banner, the top menu,
// records, sub-menus, "quit", the end of input, and records that stay whole while the other
// threads log.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using zv::test::SimProcess;

constexpr auto s_watchdog = 60s;
const std::string s_prompt = "\r\nmfgtst $ ";

// The system log's lines, wherever they landed between the console's writes.
std::string without_log_lines(const std::string& text) {
  static const std::regex log_line(R"(\[[VDIWEA?]\]\[\d\d:\d\d:\d\d\.\d\d\d\]\[\][^\n]*\n)");
  return std::regex_replace(text, log_line, "");
}

const char* const s_top_help_lines[] = {
    "?\t\tPrints this table\r\n",
    "alarms\t\tAlarms Commands\r\n",
    "app\t\tApp Commands\r\n",
    "appcomms\tApp Comms Simulations\r\n",
    "apps\t\tAppMgr Commands\r\n",
    "charger\t\tCharger & battery Commands\r\n",
    "fwup\t\tFW update Commands\r\n",
    "goals\t\tGoals Commands\r\n",
    "gfx\t\tGraphics Tests\r\n",
    "hrm\t\tHeart Rate Commands\r\n",
    "js\t\tJavascript Tests\r\n",
    "pay\t\tPayments Commands\r\n",
    "popup\t\tPopup manager\r\n",
    "settings\t\tSettings commands\r\n",
    "swb\t\tSwitchboard commands\r\n",
    "tact\t\tTactile Input related commands\r\n",
    "track\t\tTracker Commands\r\n",
    "wifi\t\tWifi Commands\r\n",
    "music\t\tMusic Commands\r\n",
    "outft\t\tTest Device-to-Mobile file transfer\r\n",
    "quit\t\tExit the simulator\r\n",
};

std::string top_help() {
  std::string text = "\r\n";
  for (const char* line : s_top_help_lines) text += line;
  return text;
}

TEST(ConsoleBlackBox, HelpThenQuitFromAPipe) {
  SimProcess sim({"--headless"}, SimProcess::Stdin::Pipe);
  ASSERT_TRUE(sim.started());
  sim.write_stdin("help\nquit\n");
  sim.close_stdin();
  const auto output = sim.read_until("*hdr,result|*dat,PASS\r\n", s_watchdog);
  ASSERT_TRUE(output.has_value()) << sim.stderr_text();
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);

  // The banner: level-100 lines, in this order, before the first prompt.
  const std::regex banner(
      R"(\[A\]\[[\d:.]{12}\]\[\] Houston, this is Ostiv!!\r\n)"
      R"(\[A\]\[[\d:.]{12}\]\[\] Press \? anytime for help\r\n)"
      R"(\[A\]\[[\d:.]{12}\]\[\] Version: 255\.1\.1207 \([A-Z][a-z]{2} [ \d]\d \d{4} )"
      R"(\d\d:\d\d:\d\d\): d2b0f0bc9f\r\n)"
      R"(\[A\]\[[\d:.]{12}\]\[\] GNU_BUILD_ID: \r\n)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(*output, found, banner)) << *output;
  const std::string console = without_log_lines(output->substr(
      static_cast<size_t>(found.position(0) + found.length(0))));
  EXPECT_EQ(console, s_prompt + "help\r\n" + "\r\n<Enter>\treturn to previous menu" + top_help() +
                         s_prompt + "quit\r\n*hdr,result|*dat,PASS\r\n");
}

// One process, input held open: each line's echo and what it printed, up to the next prompt.
TEST(ConsoleBlackBox, CommandsAnswerWithTheirRecordsAndQuitEndsTheProcess) {
  SimProcess sim({"--headless"}, SimProcess::Stdin::Pipe);
  ASSERT_TRUE(sim.read_until(s_prompt, s_watchdog)) << sim.stderr_text();
  struct Step {
    std::string line;
    std::string printed;  // after the echo and its line end
    std::string next_prompt;
  };
  const std::string wifi_prompt = "\r\nWIFI $ ";
  const Step steps[] = {
      {"nosuch", "\r\n*hdr,result|*dat,UNKNOWN COMMAND\r\n", s_prompt},
      {"wifi s.state 9", "*hdr,USAGE|*dat,s.state <0/1/2/3>\r\n"
                         "*hdr,result,error_code|*dat,FAIL,1\r\n", s_prompt},
      {"alarms list", "Not available in this build\r\n*hdr,result,error_code|*dat,FAIL,3\r\n",
       s_prompt},
      {"?", top_help(), s_prompt},
      {"quit now", "*hdr,USAGE|*dat,quit\r\n*hdr,result,error_code|*dat,FAIL,1\r\n", s_prompt},
      {"WIFI", "", wifi_prompt},
      {"?", "\r\n<Enter>\treturn to previous menu\r\n"
            "s.state\tSet wifi state\n\t0:Uninitialized\n\t1:Disconnected\n\t2:Connecting\n\t"
            "3:Connected\r\n?\tPrints this table\r\n", wifi_prompt},
      {"s.state", "*hdr,USAGE|*dat,s.state <0/1/2/3>\r\n"
                  "*hdr,result,error_code|*dat,FAIL,1\r\n", wifi_prompt},
      {"   ", "", s_prompt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    sim.write_stdin(step.line + "\n");
    const auto text = sim.read_until(step.next_prompt, s_watchdog);
    ASSERT_TRUE(text.has_value()) << sim.stderr_text();
    EXPECT_EQ(without_log_lines(*text), step.line + "\r\n" + step.printed + step.next_prompt);
  }
  // The simulator runs on after "quit now"; "quit" ends it through the launcher's shutdown.
  EXPECT_TRUE(sim.running());
  sim.write_stdin("quit\n");
  const auto passed = sim.read_until("quit\r\n", s_watchdog);
  ASSERT_TRUE(passed.has_value());
  EXPECT_TRUE(sim.read_until("*hdr,result|*dat,PASS\r\n", s_watchdog).has_value());
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);
}

// A script given at once while the system starts (the launcher starting the clock face and
// logging): every line runs before the input's end ends the process, and every record comes
// whole on a line of its own.
TEST(ConsoleBlackBox, AScriptRunsWholeBeforeTheEndOfInputEndsTheProcess) {
  SimProcess sim({"--headless"}, SimProcess::Stdin::Pipe);
  constexpr int commands = 200;
  const std::vector<std::string> records = {"*hdr,USAGE|*dat,s.state <0/1/2/3>",
                                            "*hdr,result,error_code|*dat,FAIL,1",
                                            "*hdr,result|*dat,UNKNOWN COMMAND"};
  std::string script;
  for (int i = 0; i < commands; ++i) script += i % 2 == 0 ? "wifi s.state 9\n" : "nosuch\n";
  sim.write_stdin(script);
  sim.close_stdin();
  std::string output;
  int results = 0;
  for (; results < commands; ++results) {
    const std::string& last = results % 2 == 0 ? records[1] : records[2];
    const auto text = sim.read_until(last + "\r\n", s_watchdog);
    if (!text) break;
    output += *text;
  }
  EXPECT_EQ(results, commands) << sim.stderr_text();
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);
  // Each line that holds a record is exactly one record.
  size_t start = 0;
  int whole = 0;
  while (start < output.size()) {
    const size_t end = output.find("\r\n", start);
    const std::string line = output.substr(start, end - start);
    start = end == std::string::npos ? output.size() : end + 2;
    if (line.find("*hdr") == std::string::npos && line.find("*dat") == std::string::npos) continue;
    EXPECT_NE(std::find(records.begin(), records.end(), line), records.end()) << line;
    ++whole;
  }
  EXPECT_EQ(whole, commands + commands / 2);
}

}  // namespace
