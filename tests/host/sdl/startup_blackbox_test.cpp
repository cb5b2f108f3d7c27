// The built simulator's window as start-up brings it up.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using zv::test::SimProcess;

// Limits each wait separately, so a test that waits twice can take up to 60 seconds before it
// fails.
constexpr auto s_watchdog = 30s;

TEST(SdlStartupBlackBox, HeadlessRunsOnTheOffscreenDriverWithAGlContext) {
  SimProcess sim({"--headless"}, SimProcess::Stdin::DevNull, {}, {"DISPLAY=:99999"});
  const auto line = sim.wait_for_line("sdl: video driver", s_watchdog);
  ASSERT_TRUE(line.has_value()) << sim.stderr_text();
  EXPECT_NE(line->find("video driver offscreen, OpenGL "), std::string::npos) << *line;
  EXPECT_TRUE(sim.running());
}

TEST(SdlStartupBlackBox, AWindowThatCannotBeMadeEndsTheProgramWithStatus3) {
  // The driver named in the environment wins over the offscreen one that --headless otherwise
  // gives, which is how the test forces the failure.
  SimProcess sim({"--headless"}, SimProcess::Stdin::DevNull, {},
                 {"SDL_VIDEODRIVER=no-such-driver"});
  const auto line = sim.wait_for_line("Error initializing SDL video:", s_watchdog);
  ASSERT_TRUE(line.has_value()) << sim.stderr_text();
  EXPECT_EQ(*line, "Error initializing SDL video:  no-such-driver not available");
  // The message is awaited first and the exit second, so a program that reports the error but
  // keeps running fails here instead of passing.
  const auto status = sim.wait_exit(s_watchdog);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 3);
}

}  // namespace
