// The launcher on real queues with a clock, a process manager and a registry the test drives:
// the launch record's states and the notices of each change, the pending launch, the tick's
// heartbeats and time-outs, shutdown, and an app ended while its thread still runs.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "gui/launcher/launcher.h"
#include "support/gui/queue_drain.h"

namespace {

using zv::gui::Launcher;

using Message = zv::gui::test::QueueMessage;

// Reading takes the messages out of the queue, so a second call gives just what was posted since
// the first. The tests lean on this to compare one step's messages exactly.
std::vector<Message> drain(int32_t queue) { return zv::gui::test::drain_queue(queue); }

// Stands in for everything the launcher asks of its surroundings. It answers from plain fields
// that a test sets (the clock, the creation status, the installed ids) and keeps the launcher's
// calls in lists to compare later. It starts no thread, so an app's creation, answers and exit
// have to be played by the test through the fixture's helpers.
class FakeNeighbours final : public zv::gui::LauncherNeighbours {
 public:
  uint32_t now_ms() override { return now; }
  // Derived from the same field as the milliseconds, so both clocks move together: 10'000 gives
  // 10, and 10'999 still gives 10.
  uint32_t now_seconds() override { return now / 1000; }
  ZvStatus create_timer(int32_t) override { return kzv_ok; }
  ZvStatus start_timer(uint32_t) override {
    ++timer_starts;
    return kzv_ok;
  }
  ZvStatus delete_timer() override { return kzv_ok; }
  ZvStatus register_exit_listener(int32_t) override { return kzv_ok; }
  ZvStatus unregister_exit_listener(int32_t) override { return kzv_ok; }
  ZvStatus create_process(uint32_t app_id, const char* const* argv,
                          uint16_t* out_process) override {
    // Noted before the status is looked at, so a creation that fails shows up in the list as well.
    created.push_back(app_id);
    last_argv.clear();
    for (const char* const* a = argv; a != nullptr && *a != nullptr; ++a) last_argv.emplace_back(*a);
    // On failure the process id is left unwritten. On success it equals the app id, which is why
    // the tests can pass an app id to process_exit().
    if (create_status != kzv_ok) return create_status;
    *out_process = static_cast<uint16_t>(app_id);
    return kzv_ok;
  }
  void stop_process(uint32_t app_id) override { stopped.push_back(app_id); }
  ZvStatus delete_window(int32_t window) override {
    deleted_windows.push_back(window);
    return kzv_ok;
  }
  // The app id travels in the first byte and the other bytes stay zero, so app 5 becomes a uuid
  // starting with 5 and local_id() reads 5 back. This works for ids up to 255.
  ZvStatus uuid(uint32_t app_id, ZvUuid* out) override {
    if (installed.count(app_id) == 0) return kzv_not_found;
    *out = ZvUuid{};
    out->bytes[0] = static_cast<uint8_t>(app_id);
    return kzv_ok;
  }
  ZvStatus local_id(const ZvUuid& uuid, uint32_t* out) override {
    *out = uuid.bytes[0];
    // The id is written even when the app is not installed; the status alone tells the two cases
    // apart.
    return installed.count(*out) != 0 ? kzv_ok : kzv_not_found;
  }
  bool is_js_app(uint32_t) override { return true; }
  int32_t switcher_queue() override { return switcher; }
  void control_notice(uint32_t app_id, uint32_t state) override {
    control.push_back({app_id, state});
  }
  void app_launched(uint32_t) override {}
  void app_state_changed(uint32_t, uint32_t) override {}
  void event_log(uint32_t event, const void*, uint32_t) override { events.push_back(event); }
  bool bridge_connected() override { return connected; }
  void bridge_console(const char* text) override { console.emplace_back(text); }
  void bridge_app_closed(uint32_t app_id) override { closed.push_back(app_id); }

  uint32_t now = 10'000;
  int timer_starts = 0;
  ZvStatus create_status = kzv_ok;
  std::vector<uint32_t> created;
  std::vector<std::string> last_argv;
  std::vector<uint32_t> stopped;
  std::vector<int32_t> deleted_windows;
  std::set<uint32_t> installed{5, 6, 7, 111};
  int32_t switcher = 0;
  std::vector<std::pair<uint32_t, uint32_t>> control;
  std::vector<uint32_t> events;
  bool connected = false;
  std::vector<std::string> console;
  std::vector<uint32_t> closed;
};

// Gives each test a fresh launcher on three real queues: the system app's, the switcher's and one
// for the app under test. Tests act through event(), tick() and process_exit(), then read the
// launch record, the queues and the fake's lists. Nothing runs in the background, so each step has
// finished when its call returns.
class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    system_queue = Zv_Vos_MsgQueueCreate("ltsys", 60, 24);
    switcher_queue = Zv_Vos_MsgQueueCreate("ltsw", 60, 24);
    app_queue = Zv_Vos_MsgQueueCreate("ltapp", 60, 24);
    ASSERT_GT(system_queue, 0);
    ASSERT_GT(switcher_queue, 0);
    ASSERT_GT(app_queue, 0);
    // Set before init() so that the launcher cannot be handed queue 0 as the switcher's.
    fake.switcher = switcher_queue;
    ASSERT_EQ(launcher.init(system_queue), kzv_ok);
  }
  void TearDown() override {
    // The launcher is closed down while its queues still exist; they are deleted afterwards.
    EXPECT_EQ(launcher.deinit(), kzv_ok);
    for (int32_t q : {system_queue, switcher_queue, app_queue}) (void)Zv_Vos_MsgQueueDelete(q);
  }

  uint32_t event(uint16_t subtype, std::vector<uint32_t> words) {
    // Pads the payload with zeros to three words, so {5} is sent as {5, 0, 0} and the launcher can
    // read three words whatever the test passed. A longer list would be cut.
    words.resize(3);
    return launcher.process_event(kzv_msg_launcher, subtype, words.data());
  }
  // One timer message with no payload. It does not move the fake clock, so time-outs counted in
  // ticks and durations taken from the clock can be tested apart.
  uint32_t tick() { return launcher.process_event(kzv_msg_timer, kzv_launcher_tick, nullptr); }
  uint32_t process_exit(uint32_t process, uint32_t cause = 0) {
    const uint32_t words[2] = {process, cause};
    return launcher.process_event(kzv_msg_proc_state, 0, words);
  }
  // An app brought to the foreground: launched, created, confirmed.
  void foreground(uint32_t app, uint32_t kind = kzv_launch_switcher) {
    ASSERT_EQ(launcher.launch(app, 0, kind, 0, nullptr), kzv_ok);
    // Plays the app's own report: window 9 and the queue on which it wants its messages. The 9
    // comes back later from app_window() and in the list of deleted windows.
    ASSERT_EQ(event(kzv_launcher_created, {app, 9, static_cast<uint32_t>(app_queue)}),
              kzv_launcher_handled);
    ASSERT_EQ(event(kzv_launcher_in_foreground, {app}), kzv_launcher_handled);
    ASSERT_EQ(launcher.record().state, kzv_app_state_foreground);
    // Leaves all three queues empty, so a test sees just what follows. The fake's lists are not
    // cleared: the created list still holds this app. An ASSERT that fails in here leaves this
    // helper but not the calling test.
    drain(app_queue);
    drain(switcher_queue);
    drain(system_queue);
  }
  // The states the switcher was told of, in order.
  std::vector<uint32_t> switcher_states() {
    std::vector<uint32_t> states;
    for (const Message& m : drain(switcher_queue)) {
      // The state is the second word of a notice, after the app id: {5, 1, 3, 2} gives 1. Other
      // messages are dropped, yet they too are gone from the queue.
      if (m.subtype == kzv_launcher_state_notice) states.push_back(m.words.at(1));
    }
    return states;
  }
  std::vector<uint16_t> app_lifecycle() {
    std::vector<uint16_t> subtypes;
    for (const Message& m : drain(app_queue)) {
      // Leaves out the state notices an app also receives and the filler of type 99 that some
      // tests use to fill the queue, so the result can be compared with an exact list.
      if (m.type == kzv_msg_launcher && m.subtype <= kzv_launcher_exit) subtypes.push_back(m.subtype);
    }
    return subtypes;
  }

  FakeNeighbours fake;
  // Built from the fake and then installed by the member below, so the declaration order matters:
  // members are constructed downwards and destroyed upwards, and the fake has to outlive the
  // launcher.
  Launcher launcher{fake};
  Launcher::Install installed{launcher};
  int32_t system_queue = 0;
  int32_t switcher_queue = 0;
  int32_t app_queue = 0;
};

TEST_F(LauncherTest, IdsOutsideTheInstalledRangeAreRefused) {
  // 112 is the first id past the highest accepted one; 111 is launched by a later test.
  for (uint32_t id : {0u, 112u, 126u, 127u, 128u, 1000u}) {
    EXPECT_EQ(launcher.launch(id, 0, kzv_launch_control_server, 0, nullptr), kzv_invalid_param)
        << id;
  }
  // The id is fine here, but the background flag takes 0 or 1. Both refusals come before a process
  // is created, as the empty list shows.
  EXPECT_EQ(launcher.launch(5, 2, kzv_launch_control_server, 0, nullptr), kzv_invalid_param);
  EXPECT_TRUE(fake.created.empty());
}

TEST_F(LauncherTest, AppGoesThroughLaunchingForegroundingForegroundWithEveryChangeTold) {
  const char* const argv[] = {"a", "b", nullptr};
  ASSERT_EQ(launcher.launch(5, 0, kzv_launch_with_arguments, 3, argv), kzv_ok);
  EXPECT_EQ(fake.last_argv, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(launcher.record().state, kzv_app_state_launching);
  EXPECT_EQ(drain(switcher_queue),
            (std::vector<Message>{{kzv_msg_launcher, kzv_launcher_state_notice, {5, 1, 3, 2}}}));

  // The launch was at 10'000 and the created notice comes at 10'040, which gives the creation time
  // of 40 checked below.
  fake.now += 40;
  EXPECT_EQ(event(kzv_launcher_created, {5, 9, static_cast<uint32_t>(app_queue)}),
            kzv_launcher_handled);
  EXPECT_EQ(launcher.record().state, kzv_app_state_foregrounding);
  // The order counts: the app is first told to come to the foreground and then gets the state
  // notice, in which the app id word is 0 and 4 means foregrounding.
  EXPECT_EQ(drain(app_queue),
            (std::vector<Message>{{kzv_msg_launcher, kzv_launcher_foreground, {}},
                                  {kzv_msg_launcher, kzv_launcher_state_notice, {0, 4, 0, 0}}}));
  uint32_t creation = 0, exit = 0;
  ASSERT_EQ(launcher.timings(&creation, &exit), kzv_ok);
  EXPECT_EQ(creation, 40u);

  EXPECT_EQ(event(kzv_launcher_in_foreground, {5}), kzv_launcher_handled);
  EXPECT_EQ(launcher.foreground_app(), 5u);
  EXPECT_EQ(launcher.app_window(5), 9);
  // State 1 is missing because its notice was already drained after the launch. The control list
  // is not drained and so holds all three changes.
  EXPECT_EQ(switcher_states(), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(fake.control,
            (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1}, {5, 4}, {5, 5}}));
  // Activity records: created (0) and its timing (3).
  EXPECT_EQ(fake.events, (std::vector<uint32_t>{0, 3}));
}

TEST_F(LauncherTest, HeartbeatsKeepAnAnsweringAppAndTenSilentTicksEndOneAsUnresponsive) {
  foreground(5);
  // Thirty ticks are three times the limit, so the app survives only if each answer sets the count
  // back to zero.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(tick(), kzv_launcher_handled);
    EXPECT_EQ(app_lifecycle(), (std::vector<uint16_t>{kzv_launcher_foreground}));
    ASSERT_EQ(event(kzv_launcher_in_foreground, {5}), kzv_launcher_handled);
  }
  EXPECT_EQ(launcher.record().state, kzv_app_state_foreground);

  testing::internal::CaptureStdout();
  // Nine unanswered ticks leave the app in the foreground and the tenth ends it, so the limit is
  // checked from both sides.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(tick(), kzv_launcher_handled);
  EXPECT_EQ(launcher.record().state, kzv_app_state_foreground);
  ASSERT_EQ(tick(), kzv_launcher_handled);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Terminating app_id 5: Unresponsive"), std::string::npos) << log;
  // The record is free at once although the thread has not ended; the process is remembered
  // separately as lingering.
  EXPECT_EQ(launcher.record().in_use, 0);
  // Its thread still runs: asked to stop, its window deleted, terminating then terminated.
  EXPECT_EQ(fake.stopped, (std::vector<uint32_t>{5}));
  EXPECT_EQ(fake.deleted_windows, (std::vector<int32_t>{9}));
  // The switcher's queue was not read during the thirty answered ticks, so this also shows that
  // repeated answers from a foreground app post no new state notice.
  EXPECT_EQ(switcher_states(), (std::vector<uint32_t>{6, 7}));
  EXPECT_EQ(launcher.lingering_process(), 5u);
}

TEST_F(LauncherTest, NextLaunchWaitsForTheExitOfAThreadThatWasEndedAndALateNoticeEndsNothingNewer) {
  foreground(5);
  // Unlike a close request, this frees the record without waiting for the app. The next launch
  // still has to wait, because process 5 has not reported its exit.
  ASSERT_EQ(launcher.terminate(5), kzv_ok);
  EXPECT_EQ(launcher.launch(6, 0, kzv_launch_control_server, 0, nullptr), kzv_pending);
  EXPECT_EQ(tick(), kzv_launcher_handled);
  EXPECT_EQ(fake.created, (std::vector<uint32_t>{5}));  // never two app threads
  ASSERT_EQ(process_exit(5), kzv_launcher_handled);
  EXPECT_EQ(fake.created, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(launcher.record().app_id, 6u);
  // A second, late notice for 5 does not end 6.
  EXPECT_EQ(process_exit(5), kzv_launcher_handled);
  // The exit notice is matched by process: 5 is no longer the current one, so app 6 stays in
  // launching.
  EXPECT_EQ(launcher.record().state, kzv_app_state_launching);
}

TEST_F(LauncherTest, AppQueuedBehindTheCurrentOneStartsWithItsOwnRequestTimeWhenThatOneEnds) {
  foreground(5);
  const uint32_t requested = fake.now;
  EXPECT_EQ(launcher.launch(6, 0, kzv_launch_control_server, 0, nullptr), kzv_pending);
  EXPECT_EQ(launcher.record().app_id, 5u);  // the launcher does not close it by itself
  ASSERT_EQ(event(kzv_launcher_close, {5, 5}), kzv_launcher_handled);
  EXPECT_EQ(launcher.record().state, kzv_app_state_terminating);
  // The close request changed the state; the exit message itself goes out with a tick, so one is
  // needed before the app's queue is read.
  EXPECT_EQ(tick(), kzv_launcher_handled);
  EXPECT_EQ(app_lifecycle(), (std::vector<uint16_t>{kzv_launcher_exit}));
  fake.now += 500;
  ASSERT_EQ(process_exit(5), kzv_launcher_handled);
  EXPECT_EQ(launcher.record().app_id, 6u);
  // The launch time is that of the request, 10'000, although the app starts at 10'500. The time
  // spent waiting therefore counts as part of its launch.
  EXPECT_EQ(launcher.record().launch_time, requested);
  uint32_t creation = 0, exit = 0;
  ASSERT_EQ(launcher.timings(&creation, &exit), kzv_ok);
  // Measured from the close request at 10'000 to the exit notice at 10'500.
  EXPECT_EQ(exit, 500u);
}

TEST_F(LauncherTest, APendingLaunchIsReplacedByAnyKindButTheSwitchers) {
  struct Case {
    uint32_t second_kind;
    uint32_t pending_app;
  };
  for (const Case c : {Case{kzv_launch_switcher, 6}, Case{kzv_launch_with_arguments, 7},
                       Case{kzv_launch_developer_bridge, 7}}) {
    SCOPED_TRACE(c.second_kind);
    foreground(5);
    EXPECT_EQ(launcher.launch(6, 0, kzv_launch_switcher, 0, nullptr), kzv_pending);
    // The answer is pending whether or not the waiting app was replaced, so the result has to be
    // read from pending().
    EXPECT_EQ(launcher.launch(7, 0, c.second_kind, 0, nullptr), kzv_pending);
    EXPECT_EQ(launcher.pending().app_id, c.pending_app);
    // Back to no app for the next case.
    ASSERT_EQ(event(kzv_launcher_close, {c.pending_app, 5}), kzv_launcher_handled);
    // The waiting app was cancelled first. Otherwise the exit of 5 would start it and the record
    // would not be free for the next case.
    ASSERT_EQ(event(kzv_launcher_close, {5, 5}), kzv_launcher_handled);
    ASSERT_EQ(process_exit(5), kzv_launcher_handled);
    EXPECT_EQ(launcher.record().in_use, 0);
  }
}

TEST_F(LauncherTest, SameAppLaunchedAgainInEachState) {
  // Foreground app, foreground asked: it is asked to exit and the relaunch waits.
  foreground(5);
  EXPECT_EQ(launcher.launch(5, 0, kzv_launch_switcher, 0, nullptr), kzv_pending);
  EXPECT_EQ(launcher.record().state, kzv_app_state_terminating);
  EXPECT_EQ(launcher.pending().app_id, 5u);
  // The exit notice both ends the old run and starts the waiting relaunch of the same app, so the
  // record goes straight to launching.
  ASSERT_EQ(process_exit(5), kzv_launcher_handled);
  EXPECT_EQ(launcher.record().state, kzv_app_state_launching);
  // Launching again while launching takes the new background flag.
  EXPECT_EQ(launcher.launch(5, 1, kzv_launch_switcher, 0, nullptr), kzv_ok);
  // The flag from the second launch decides the outcome: the record was started with 0, then given
  // 1, and creation leads to backgrounding.
  ASSERT_EQ(event(kzv_launcher_created, {5, 9, static_cast<uint32_t>(app_queue)}),
            kzv_launcher_handled);
  EXPECT_EQ(launcher.record().state, kzv_app_state_backgrounding);
  ASSERT_EQ(event(kzv_launcher_in_background, {5}), kzv_launcher_handled);
  drain(app_queue);
  // A background app launched in the foreground is told at once.
  EXPECT_EQ(launcher.launch(5, 0, kzv_launch_switcher, 0, nullptr), kzv_ok);
  EXPECT_EQ(launcher.record().state, kzv_app_state_foregrounding);
  EXPECT_EQ(app_lifecycle(), (std::vector<uint16_t>{kzv_launcher_foreground}));
}

TEST_F(LauncherTest, ExitAskedWhileLaunchingIsCarriedOutRightAfterCreation) {
  ASSERT_EQ(launcher.launch(5, 0, kzv_launch_switcher, 0, nullptr), kzv_ok);
  ASSERT_EQ(event(kzv_launcher_close, {5, 5}), kzv_launcher_handled);
  // The app has not yet reported a queue, so there is nowhere to send an exit message. The request
  // is kept and the state stays as it was.
  EXPECT_EQ(launcher.record().state, kzv_app_state_launching);
  drain(switcher_queue);
  ASSERT_EQ(event(kzv_launcher_created, {5, 9, static_cast<uint32_t>(app_queue)}),
            kzv_launcher_handled);
  // The launching notice was drained above, so a lone 6 shows that the app went to terminating
  // without passing through foregrounding.
  EXPECT_EQ(switcher_states(), (std::vector<uint32_t>{6}));
  EXPECT_EQ(launcher.record().state, kzv_app_state_terminating);
  EXPECT_TRUE(app_lifecycle().empty());  // no foreground message
}

TEST_F(LauncherTest, MainAppsEndShutsTheLauncherDownAndTheSwitcherIsToldToExit) {
  foreground(111, kzv_launch_main_app);
  // The launcher does not shut down inside the exit notice. It posts a message to the system
  // queue, which the test has to deliver by hand below.
  ASSERT_EQ(process_exit(111), kzv_launcher_handled);
  const std::vector<Message> posted = drain(system_queue);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].subtype, kzv_launcher_shutdown);
  drain(switcher_queue);
  EXPECT_EQ(launcher.process_event(kzv_msg_launcher, kzv_launcher_shutdown, nullptr),
            kzv_launcher_result_shutdown);
  // No app is current any more, so the switcher is told to exit during the shutdown call itself.
  EXPECT_EQ(drain(switcher_queue),
            (std::vector<Message>{{kzv_msg_launcher, kzv_launcher_exit, {}}}));
  EXPECT_EQ(launcher.launch(5, 0, kzv_launch_switcher, 0, nullptr), kzv_not_permitted);
}

TEST_F(LauncherTest, ShutdownAsksTheCurrentAppToExitAndTellsTheSwitcherWhenItHasEnded) {
  foreground(5);
  EXPECT_EQ(launcher.process_event(kzv_msg_launcher, kzv_launcher_shutdown, nullptr),
            kzv_launcher_result_shutdown);
  // With an app still current, shutdown starts ending that app and the switcher's exit message is
  // held back until the process has gone.
  EXPECT_EQ(launcher.record().state, kzv_app_state_terminating);
  EXPECT_EQ(switcher_states(), (std::vector<uint32_t>{6}));
  ASSERT_EQ(process_exit(5), kzv_launcher_handled);
  const std::vector<Message> told = drain(switcher_queue);
  ASSERT_FALSE(told.empty());
  // Looks at the last message because notices about the app's end may come before the exit
  // message.
  EXPECT_EQ(told.back(), (Message{kzv_msg_launcher, kzv_launcher_exit, {}}));
}

TEST_F(LauncherTest, CreationFailureReleasesTheRecordWithState8) {
  fake.create_status = kzv_no_mem;
  EXPECT_EQ(launcher.launch(5, 0, kzv_launch_switcher, 0, nullptr), kzv_no_mem);
  EXPECT_EQ(launcher.record().in_use, 0);
  EXPECT_EQ(launcher.record().state, kzv_app_state_creation_failed);
  // There is no {5, 1} in front: the launching state is announced once creation has succeeded, so
  // a failed launch is told as 8 and nothing else.
  EXPECT_EQ(fake.control, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 8}}));
  uint32_t current = 0;
  EXPECT_EQ(launcher.current_app(0, &current), kzv_no_app);
}

TEST_F(LauncherTest, StillAliveResetsTheCountOnceUntilTheNextAnswer) {
  foreground(5);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(tick(), kzv_launcher_handled);
  // The count is reset even though the result says the message was not handled, so that result
  // does not mean nothing happened.
  EXPECT_EQ(event(kzv_launcher_alive, {5}), kzv_launcher_not_handled);
  EXPECT_EQ(launcher.record().timeouts, 0);
  // Eight and eight make sixteen silent ticks, past the limit of ten; the app survives because the
  // first message reset the count halfway.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(tick(), kzv_launcher_handled);
  EXPECT_EQ(event(kzv_launcher_alive, {5}), kzv_launcher_not_handled);
  EXPECT_EQ(launcher.record().timeouts, 8);  // the second one did nothing
}

TEST_F(LauncherTest, AFullAppQueueIsReportedAndTheHeartbeatRepeatsNextTick) {
  foreground(5);
  fake.connected = true;
  // Sends until the queue refuses, so the heartbeat of the next tick is certain to find no room.
  while (Zv_Vos_MsgQueueSend(app_queue, 99, 0, 0, nullptr, 0) == kzv_ok) {
  }
  testing::internal::CaptureStdout();
  ASSERT_EQ(tick(), kzv_launcher_handled);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("App 5 has a full message queue"), std::string::npos) << log;
  ASSERT_EQ(fake.console.size(), 1u);
  EXPECT_EQ(fake.console[0],
            std::string("App msg queue full, see ") + zv::gui::full_queue_help +
                " for recommendations.");
  drain(app_queue);
  // With room again, the heartbeat goes out on the very next tick; the failed attempt did not
  // count as one sent.
  ASSERT_EQ(tick(), kzv_launcher_handled);
  EXPECT_EQ(app_lifecycle(), (std::vector<uint16_t>{kzv_launcher_foreground}));
}

// The first lifecycle message after creation is lost to a full queue: the tick sends it again
// instead of counting a live app towards its end.
TEST_F(LauncherTest, ACreatedAppWhoseQueueWasFullGetsItsFirstLifecycleMessageWithTheNextTick) {
  for (const uint32_t background : {0u, 1u}) {
    SCOPED_TRACE(background);
    ASSERT_EQ(launcher.launch(5, background, kzv_launch_switcher, 0, nullptr), kzv_ok);
    // Filled before the created notice, because the launcher sends the first lifecycle message
    // while handling that notice.
    while (Zv_Vos_MsgQueueSend(app_queue, 99, 0, 0, nullptr, 0) == kzv_ok) {
    }
    ASSERT_EQ(event(kzv_launcher_created, {5, 9, static_cast<uint32_t>(app_queue)}),
              kzv_launcher_handled);
    // The state advances only when the message has got through, so the record still says launching
    // and the tick knows what is left to send.
    EXPECT_EQ(launcher.record().state, kzv_app_state_launching);
    drain(app_queue);
    ASSERT_EQ(tick(), kzv_launcher_handled);
    EXPECT_EQ(app_lifecycle(), (std::vector<uint16_t>{background != 0 ? kzv_launcher_background
                                                                       : kzv_launcher_foreground}));
    EXPECT_EQ(launcher.record().state,
              background != 0 ? kzv_app_state_backgrounding : kzv_app_state_foregrounding);
    ASSERT_EQ(launcher.terminate(5), kzv_ok);
    // Without this exit notice process 5 would linger, and the launch of the second round would
    // answer pending instead of ok.
    ASSERT_EQ(process_exit(5), kzv_launcher_handled);
    drain(switcher_queue);
  }
}

TEST_F(LauncherTest, ForegroundAndBackgroundOfAnAppThatIsNotCurrentAnswer7) {
  EXPECT_EQ(launcher.foreground(5), kzv_invalid_handle);
  EXPECT_EQ(launcher.background(5), kzv_invalid_handle);
  foreground(5);
  EXPECT_EQ(launcher.foreground(6), kzv_invalid_handle);
  EXPECT_EQ(launcher.background(5), kzv_ok);
  // The state is backgrounding rather than background, because the app has not yet confirmed the
  // change.
  EXPECT_EQ(launcher.record().state, kzv_app_state_backgrounding);
}

TEST_F(LauncherTest, AppLaunchesFromAppsAreLimitedToThreeIn30Seconds) {
  foreground(5);
  ZvUuid target{};
  target.bytes[0] = 6;
  for (int i = 0; i < 3; ++i) {
    // The calls fall at 10, 11 and 12 seconds, so the fourth, at 13, finds three within the window
    // and is refused.
    EXPECT_EQ(launcher.launch_from_app(target, nullptr, false, 5), kzv_ok) << i;
    fake.now += 1000;
  }
  EXPECT_EQ(launcher.launch_from_app(target, nullptr, false, 5), kzv_error);
  // Moves the clock to 44 seconds. The newest counted launch, at 12, is then 32 seconds old, so
  // the whole allowance is free again.
  fake.now += 31'000;
  EXPECT_EQ(launcher.launch_from_app(target, nullptr, false, 5), kzv_ok);
  ZvUuid self{};
  self.bytes[0] = 5;
  // Just one launch is in the window now, so this refusal is not the limit at work: an app may not
  // launch itself, and the status differs too.
  EXPECT_EQ(launcher.launch_from_app(self, nullptr, false, 5), kzv_invalid_param);
}

TEST_F(LauncherTest, StateQueriesForTheSystemApp) {
  uint32_t state = 0;
  // No app was launched in this test. The system GUI is answered for without a launch record, as
  // in the foreground and with the switcher's queue as its own.
  EXPECT_EQ(launcher.app_state(kzv_app_system_gui, &state), kzv_ok);
  EXPECT_EQ(state, kzv_app_state_foreground);
  int32_t queue = 0;
  EXPECT_EQ(launcher.app_queue(kzv_app_system_gui, &queue), kzv_ok);
  EXPECT_EQ(queue, switcher_queue);
  EXPECT_EQ(launcher.app_state(200, &state), kzv_invalid_param);
}

}  // namespace
