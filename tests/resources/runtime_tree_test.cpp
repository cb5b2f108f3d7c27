// The built simulator starts and stops on a copy of the runtime tree, and what it writes
// there stays in the copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/runtime_tree.h"
#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Bounds each wait on the simulator, so a run that hangs fails here instead of blocking the whole
// suite.
constexpr auto s_watchdog = 30s;

// True when an entry directly under the folder starts with the prefix, or when "switchboard"
// exists there. Calling rfind with position 0 and comparing with 0 is a prefix test. The iterator
// throws if the folder is missing.
bool holds_state(const fs::path& resources) {
  for (const auto& entry : fs::directory_iterator(resources)) {
    if (entry.path().filename().string().rfind("murvik_em_kv_", 0) == 0) return true;
  }
  return fs::exists(resources / "switchboard");
}

TEST(RuntimeTree, CopyHoldsTheTablesAsFilesAndTheBuiltInAppFolder) {
  const std::string copy = zv::test::copy_runtime_tree("zv_tree_copy_");
  ASSERT_FALSE(copy.empty());
  const fs::path table = fs::path(copy) / "Resources/switcher/lang/en_US.bin";
  // symlink_status does not follow links, so a link back into the built tree fails here; writes
  // through such a link would leave the copy.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(table)));
  EXPECT_TRUE(fs::is_directory(fs::path(copy) / "Resources/builtin/111"));
  fs::remove_all(copy);
}

TEST(RuntimeTree, SimulatorStartsAndStopsOnACopyAndLeavesTheBuiltTreeWithoutState) {
  const std::string copy = zv::test::copy_runtime_tree("zv_tree_run_");
  ASSERT_FALSE(copy.empty());
  const int port = zv::test::free_tcp_port();
  {
    // The inner block destroys the process object before the folders are inspected and the copy is
    // removed.
    zv::test::SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                             zv::test::SimProcess::Stdin::Pipe, copy);
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.wait_for_line("Simulator control server starting", s_watchdog).has_value())
        << sim.stderr_text();
    // Input goes in after the start line was seen, so the stop is tested on a running server.
    sim.write_stdin("x");
    sim.close_stdin();
    const auto status = sim.wait_exit(s_watchdog);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0) << sim.stderr_text();
  }
  EXPECT_TRUE(fs::is_regular_file(fs::path(copy) / "Resources/switcher/lang/ja_JP.bin"));
  // The simulator made its state folders in the copy; the build's tree has none.
  EXPECT_TRUE(holds_state(fs::path(copy) / "Resources"));
  EXPECT_FALSE(holds_state(fs::path(zv::test::runtime_tree_path()) / "Resources"));
  fs::remove_all(copy);
}

}  // namespace
