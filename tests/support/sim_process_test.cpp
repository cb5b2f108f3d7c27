// The black-box helper itself: a child it could not start never reads as one that ended.
#include "support/sim_process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using zv::test::SimProcess;

TEST(SimProcess, AChildThatCouldNotBeStartedHasNoExitStatus) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // With no descriptor to spare, the pipes cannot be made and nothing is forked.
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  SimProcess sim({"--headless"}, SimProcess::Stdin::Pipe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(sim.started());
  EXPECT_FALSE(sim.wait_exit(100ms).has_value());
  EXPECT_FALSE(sim.running());
}

}  // namespace
