// The system GUI app on its own thread with the switcher's stand-in, the launcher bound to its
// queue, native test apps as the built-in app, and the window manager on the real offscreen
// display: its queue depth, the built-in app's launch (by the stand-in for a clock face, by
// the system app itself otherwise), the stand-in's relaunches, and the end of the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "gui/launcher/launcher.h"
#include "gui/standins/switcher_standin.h"
#include "gui/sysapp/system_app.h"
#include "support/gui/app_world.h"
#include "support/gui/test_apps.h"

namespace {

using zv::gui::SwitcherStandIn;
using zv::gui::SystemApp;
using zv::gui::test::AppWorld;
using zv::gui::test::TestApp;
using zv::gui::test::TestAppKind;
using zv::test::eventually;

constexpr uint32_t builtin = 111;

class FakeSystemNeighbours final : public zv::gui::SystemAppNeighbours {
 public:
  void init_fonts() override {}
  void destroy_fonts() override {}
  void wait_for_startup() override {}
  uint32_t builtin_app() override { return builtin; }
  bool launch_builtin_at_start() override { return true; }
  ZvStatus register_power_client(int32_t queue, int32_t* out_group) override {
    power_queue.store(queue);
    *out_group = 3;
    return kzv_ok;
  }
  void end_process() override { ended.store(true); }

  std::atomic<int32_t> power_queue{0};
  std::atomic<bool> ended{false};
};

// The registry's bundle type of the built-in app, per test.
std::atomic<uint8_t> s_builtin_type{zv::gui::bundle_type_clock_face};
ZvStatus bundle_type(uint32_t app_id, uint8_t* out) {
  if (app_id != builtin) return kzv_not_found;
  *out = s_builtin_type.load();
  return kzv_ok;
}
// Whether the built-in app is installed, per test.
std::atomic<bool> s_builtin_installed{true};
bool installed(uint32_t app_id) { return app_id == builtin && s_builtin_installed.load(); }

// A switcher with another queue depth: the stand-in's descriptor with the depth changed.
class DeepSwitcher final : public zv::gui::SwitcherLink {
 public:
  explicit DeepSwitcher(const ZvGuiAppDescriptor& base, int16_t depth) : m_descriptor(base) {
    m_descriptor.queue_depth = depth;
    m_descriptor.on_create = nullptr;
    m_descriptor.on_destroy = nullptr;
    m_descriptor.on_message = nullptr;
  }
  // The system app's queue, as the switcher's is once it runs.
  int32_t queue() override {
    SystemApp* system_app = SystemApp::installed();
    ZvGuiAppContext* app = system_app != nullptr ? system_app->app() : nullptr;
    return app != nullptr ? app->queue : 0;
  }
  bool is_app_clock(uint32_t) override { return false; }
  const ZvGuiAppDescriptor* descriptor() override { return &m_descriptor; }

 private:
  ZvGuiAppDescriptor m_descriptor;
};

class SystemAppTest : public testing::Test {
 protected:
  void SetUp() override {
    // The system app roots the file system in the working directory, as the simulator's is
    // its run folder.
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(world.root());
    zv::gui::test::write_test_views(world);
    world.write_asset("switcher/switcher_main.gui", zv::gui::test::good_view_markup());
    // Every start of the built-in app's process runs a fresh good test app.
    world.set_entry(
        builtin,
        [this](uint32_t) {
          TestApp* app = nullptr;
          {
            std::lock_guard<std::mutex> guard(mutex);
            apps.push_back(std::make_unique<TestApp>(TestAppKind::good));
            app = apps.back().get();
          }
          app->run();
        },
        {});
  }
  void TearDown() override {
    s_builtin_type.store(zv::gui::bundle_type_clock_face);
    s_builtin_installed.store(true);
    std::filesystem::current_path(m_cwd);
  }

  int runs() {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(apps.size());
  }
  zv::gui::Launcher& launcher() { return world.launcher(); }
  bool builtin_reaches(uint32_t state) {
    return eventually([&] {
      const ZvLaunchRecord record = launcher().record();
      return record.app_id == builtin && record.state == state;
    });
  }
  // The launcher's current app has ended and nothing runs.
  bool nothing_runs() {
    return eventually([&] {
      uint32_t current = 0;
      return zv::gui::Launcher::installed() != nullptr &&
             launcher().current_app(0, &current) == kzv_no_app && world.processes_alive() == 0;
    });
  }
  // Ends the current app through the launcher: exit requested, sent with the next tick.
  void close_builtin() {
    ASSERT_EQ(launcher().close(builtin, 0), kzv_ok);
    ASSERT_TRUE(builtin_reaches(kzv_app_state_terminating));
    world.tick();
  }
  // Shuts the system app down from another thread while the test ticks the launcher, as the
  // test console's quit does with the timer service running.
  ZvStatus shut_down(SystemApp& system_app) {
    std::atomic<bool> done{false};
    ZvStatus status = kzv_error;
    zv::test::VosThread console(kzv_app_id_system, [&] {
      status = system_app.shutdown(-1);
      done.store(true);
    });
    // The exit message goes out with the first tick after the shutdown request.
    EXPECT_TRUE(eventually([&] { return done.load() || launcher().shutting_down(); }));
    for (int i = 0; i < 12 && !done.load() && world.processes_alive() > 0; ++i) {
      world.tick();
      (void)eventually([&] { return done.load() || world.processes_alive() == 0; });
    }
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_TRUE(console.join());
    return status;
  }

  std::filesystem::path m_cwd;
  std::mutex mutex;
  std::vector<std::unique_ptr<TestApp>> apps;  // outlive the world's threads
  AppWorld world{false};
  FakeSystemNeighbours neighbours;
};

TEST_F(SystemAppTest, QueueDepthIsRaisedToFiftyAndADeeperOneIsKept) {
  s_builtin_type.store(0x01);  // an ordinary app: the system app launches it itself
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  for (const auto& [depth, expected] : {std::pair<int16_t, int16_t>{15, 50}, {64, 64}}) {
    SCOPED_TRACE(depth);
    DeepSwitcher switcher(*stand_in.descriptor(), depth);
    zv::gui::SwitcherLink::Install link(switcher);
    SystemApp system_app(neighbours);
    SystemApp::Install system_installed(system_app);
    neighbours.ended.store(false);
    system_app.launch();
    ASSERT_TRUE(eventually([&] { return system_app.app() != nullptr; }));
    EXPECT_EQ(system_app.descriptor().queue_depth, expected);
    uint16_t free = 0, free2 = 0;
    ASSERT_EQ(Zv_Vos_MsgQueueGetFreeSlots(system_app.app()->queue, &free, &free2), kzv_ok);
    EXPECT_GT(free, expected - 10);  // a queue of the asked depth, a few messages waiting
    ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));
    EXPECT_EQ(launcher().record().kind, kzv_launch_main_app);
    EXPECT_EQ(neighbours.power_queue.load(), system_app.app()->queue);
    EXPECT_EQ(shut_down(system_app), kzv_no_app);
    EXPECT_TRUE(neighbours.ended.load());
  }
}

TEST_F(SystemAppTest, StandInKeepsTheClockFaceRunningUnlessItClosedItWithASwipe) {
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  zv::gui::SwitcherLink::Install link(stand_in);
  SystemApp system_app(neighbours);
  SystemApp::Install system_installed(system_app);
  system_app.launch();

  // A clock face is launched by the stand-in (kind 0), not by the system app (kind 5).
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));
  EXPECT_EQ(launcher().record().kind, kzv_launch_switcher);
  EXPECT_EQ(runs(), 1);

  // It ends: launched again.
  close_builtin();
  ASSERT_TRUE(eventually([&] { return runs() == 2; }));
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));

  // A system swipe closes it and nothing is launched; the next swipe brings it back.
  const int32_t system_queue = system_app.app()->queue;
  const int32_t position[2] = {170, 60};
  ASSERT_EQ(Zv_Vos_MsgQueueSend(system_queue, kzv_msg_swipe, 3, 0, position, sizeof position),
            kzv_ok);
  ASSERT_TRUE(builtin_reaches(kzv_app_state_terminating));
  world.tick();
  ASSERT_TRUE(nothing_runs());
  for (int i = 0; i < 3; ++i) world.tick();
  EXPECT_EQ(runs(), 2);
  ASSERT_EQ(Zv_Vos_MsgQueueSend(system_queue, kzv_msg_swipe, 3, 0, position, sizeof position),
            kzv_ok);
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));
  EXPECT_EQ(runs(), 3);

  // Asked to stop without waiting: 259, and the launcher shuts down; then waited for.
  EXPECT_EQ(system_app.shutdown(0), kzv_timeout);
  EXPECT_EQ(shut_down(system_app), kzv_no_app);
  EXPECT_TRUE(neighbours.ended.load());
  uint8_t running = 1;
  EXPECT_EQ(system_app.is_running(&running), kzv_no_app);
  EXPECT_EQ(running, 0);
}

TEST_F(SystemAppTest, EndOfTheMainAppEndsTheSystemApp) {
  s_builtin_type.store(0x01);
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  zv::gui::SwitcherLink::Install link(stand_in);
  SystemApp system_app(neighbours);
  SystemApp::Install system_installed(system_app);
  system_app.launch();
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));
  EXPECT_EQ(launcher().record().kind, kzv_launch_main_app);

  close_builtin();
  ASSERT_TRUE(system_app.wait_ended(zv::test::watchdog_ms));
  EXPECT_TRUE(neighbours.ended.load());
  EXPECT_EQ(runs(), 1);  // not relaunched: the launcher shut down
  EXPECT_EQ(system_app.shutdown(static_cast<int32_t>(zv::test::watchdog_ms)), kzv_no_app);
}

// A clock face that was removed is not launched again when it ends.
TEST_F(SystemAppTest, RemovedClockFaceIsNotLaunchedAgain) {
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  zv::gui::SwitcherLink::Install link(stand_in);
  SystemApp system_app(neighbours);
  SystemApp::Install system_installed(system_app);
  system_app.launch();
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));

  s_builtin_installed.store(false);
  close_builtin();
  ASSERT_TRUE(nothing_runs());
  for (int i = 0; i < 3; ++i) world.tick();
  EXPECT_EQ(runs(), 1);
  uint32_t current = 0;
  EXPECT_EQ(launcher().current_app(0, &current), kzv_no_app);
  EXPECT_EQ(shut_down(system_app), kzv_no_app);
}

// A clock face that never reaches the foreground (its view fails every time) is launched four
// times in all, then left alone.
TEST_F(SystemAppTest, ClockFaceThatNeverComesUpIsLaunchedAtMostFourTimes) {
  world.set_entry(
      builtin,
      [this](uint32_t) {
        TestApp* app = nullptr;
        {
          std::lock_guard<std::mutex> guard(mutex);
          apps.push_back(std::make_unique<TestApp>(TestAppKind::failing));
          app = apps.back().get();
        }
        app->run();
      },
      {});
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  zv::gui::SwitcherLink::Install link(stand_in);
  SystemApp system_app(neighbours);
  SystemApp::Install system_installed(system_app);
  system_app.launch();
  ASSERT_TRUE(eventually([&] { return runs() == 1 && launcher().queue() != 0; }));

  // Each launch fails, asks to be closed and ends with the tick after that; the stand-in
  // launches again on the end notice until its limit.
  const auto stopped = [&] {
    uint32_t current = 0;
    return runs() >= 4 && world.processes_alive() == 0 &&
           launcher().current_app(0, &current) == kzv_no_app;
  };
  for (int i = 0; i < 8 && !stopped(); ++i) {
    ASSERT_TRUE(eventually([&] {
      return stopped() || launcher().record().state == kzv_app_state_terminating;
    }));
    if (stopped()) break;
    const int before = runs();
    world.tick();
    ASSERT_TRUE(eventually([&] { return runs() > before || stopped(); }));
  }
  for (int i = 0; i < 3; ++i) world.tick();
  ASSERT_TRUE(nothing_runs());
  EXPECT_EQ(runs(), 4);
  EXPECT_EQ(stand_in.attempts(), 4u);
  EXPECT_EQ(shut_down(system_app), kzv_no_app);
}

// An app that replaced the clock face runs; when it ends the clock face comes back.
TEST_F(SystemAppTest, ClockFaceComesBackAfterTheAppThatReplacedItEnds) {
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  zv::gui::SwitcherLink::Install link(stand_in);
  SystemApp system_app(neighbours);
  SystemApp::Install system_installed(system_app);
  TestApp other(TestAppKind::good);
  world.set_entry(5, [&other](uint32_t) { other.run(); }, {});
  system_app.launch();
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));

  // Another app is asked for: it waits, and its caller closes the clock face.
  EXPECT_EQ(launcher().launch(5, 0, kzv_launch_control_server, 0, nullptr), kzv_pending);
  close_builtin();
  ASSERT_TRUE(eventually([&] {
    const ZvLaunchRecord record = launcher().record();
    return record.app_id == 5u && record.state == kzv_app_state_foreground;
  }));
  EXPECT_EQ(runs(), 1);

  ASSERT_EQ(launcher().close(5, 0), kzv_ok);
  ASSERT_TRUE(eventually([&] { return launcher().record().state == kzv_app_state_terminating; }));
  world.tick();
  ASSERT_TRUE(eventually([&] { return other.ended.load(); }));
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(launcher().record().kind, kzv_launch_switcher);
  EXPECT_EQ(shut_down(system_app), kzv_no_app);
}

// Without its home view's file the system app runs on: the clock face is launched and shown.
TEST_F(SystemAppTest, SystemAppRunsOnWithAHomeViewItCouldNotRead) {
  std::filesystem::remove(world.root() + "/Resources/switcher/switcher_main.gui");
  SwitcherStandIn stand_in(builtin, &bundle_type, &installed);
  zv::gui::SwitcherLink::Install link(stand_in);
  SystemApp system_app(neighbours);
  SystemApp::Install system_installed(system_app);
  testing::internal::CaptureStdout();
  system_app.launch();
  ASSERT_TRUE(builtin_reaches(kzv_app_state_foreground));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("System app: its home view /mnt/sysassets/switcher/switcher_main.gui could "
                     "not be read"),
            std::string::npos)
      << log;
  EXPECT_FALSE(neighbours.ended.load());
  EXPECT_EQ(shut_down(system_app), kzv_no_app);
}

}  // namespace
