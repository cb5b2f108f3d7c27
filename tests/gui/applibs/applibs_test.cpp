// The app-side libraries on real neighbours: app contexts made by the app framework (client
// data blocks, queues, the widget library's pools), the host's heart-rate service, battery,
// charger and data log, the services' settings manager and exercise history, all on contexts
// of the test's own over a temporary tree. Firmware-update progress runs on a clock the test
// drives; the exercise library reads counters the test sets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/context/base_context.h"
#include "base/fs/kv_store.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "gui/app/app_record_hooks.h"
#include "gui/app/gui_app.h"
#include "gui/applibs/battery.h"
#include "gui/applibs/exercise.h"
#include "gui/applibs/fwup.h"
#include "gui/applibs/heart_rate.h"
#include "gui/applibs/sys_settings.h"
#include "host/activity/data_log.h"
#include "host/activity/swim.h"
#include "host/activity/user_profile.h"
#include "host/power/battery.h"
#include "host/power/charger.h"
#include "host/sensors/heart_rate.h"
#include "host/startup/host_context.h"
#include "plix/startup/plix_library.h"
#include "services/exhist/exercise_history.h"
#include "services/settings/settings_mgr.h"
#include "services/startup/services_context.h"
#include "support/base/temp_tree.h"

namespace {

using zv::gui::AppServices;

// Holds one received queue entry. The 32-bit value that comes with each receive is not kept, so a
// test can compare only type, subtype and payload bytes.
struct Message {
  uint16_t type;
  uint16_t subtype;
  std::vector<uint8_t> payload;
};

// Everything waiting on the queue, without waiting.
std::vector<Message> drain(int32_t queue) {
  std::vector<Message> out;
  // The loop ends on the first result other than kzv_ok. With a wait of 0 that is normally the
  // empty queue, but any other receive error ends it the same way and looks like an empty queue to
  // the caller.
  for (;;) {
    Message message{};
    uint32_t value = 0;
    uint8_t length = 0;
    uint8_t bytes[64] = {};
    if (Zv_Vos_MsgQueueReceive(queue, 0, &message.type, &message.subtype, &value, bytes,
                               sizeof bytes, &length) != kzv_ok) {
      return out;
    }
    // Only the reported length is copied, so the zero bytes behind a short payload never reach a
    // test's size check.
    message.payload.assign(bytes, bytes + length);
    out.push_back(message);
  }
}

// Reads up to the first four payload bytes as a number. The word starts at 0 and a shorter payload
// fills only its low bytes on a little-endian host, so a 2-byte setting id of 43 reads as 43.
// Bytes after the fourth are ignored.
uint32_t word_of(const Message& message) {
  uint32_t word = 0;
  std::memcpy(&word, message.payload.data(), std::min<size_t>(4, message.payload.size()));
  return word;
}

// The app framework's neighbours: real settings sessions, heaps from the host.
class LibAppServices final : public AppServices {
 public:
  ZvStatus register_key_client(int32_t) override { return kzv_ok; }
  ZvStatus unregister_key_client(int32_t) override { return kzv_ok; }
  // The session's change notices go to the queue passed in, which is how the settings test later
  // finds them on the app's own queue.
  int32_t open_settings(int32_t queue) override {
    return ZvSettingsMgr_Open(kzv_settings_provider_system, queue);
  }
  void close_settings(int32_t handle) override { (void)ZvSettingsMgr_Close(handle); }
  void gl_acquire() override {}
  void gl_release() override {}
  // Reports 1 MiB and hands out zeroed memory from calloc. The block must come back through
  // heap_free, which uses the matching free.
  void* heap_alloc(uint32_t* out_size) override {
    *out_size = 1024 * 1024;
    return std::calloc(1, *out_size);
  }
  void heap_free(void* heap) override { std::free(heap); }
  ZvStatus debug_element_arg(const void*, uint32_t, char*, uint32_t) override {
    return kzv_index_out_of_range;
  }
  ZvStatus debug_result(const void*, size_t) override { return kzv_ok; }
};

// Zeroed memory means that a context field the framework doesn't set reads as 0. Blocks from here
// are released by std::free, the descriptor's spare_fn, so the two must stay a pair.
void* context_alloc(uint32_t size) { return std::calloc(1, size); }

// Built by a lambda so that the descriptor can be const while d{} still zeroes each field that is
// not assigned here.
const ZvGuiAppDescriptor app_descriptor = [] {
  ZvGuiAppDescriptor d{};
  d.ctx_alloc = &context_alloc;
  d.spare_fn = &std::free;
  return d;
}();

// Fixture for the tests that need an app. It holds the whole stack of contexts, and its nested App
// class builds and ends apps on top of them.
class AppLibs : public zv::test::TempTree {
 protected:
  // The base class goes first, because the temporary tree must exist before a directory is made in
  // it. The test then starts out as the system process until an App changes that.
  void SetUp() override {
    TempTree::SetUp();
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("Resources"));
    Zv_Kv_Init();
    ZvSettingsMgr_Init();
    zv::gui::fill_app_record_hooks(m_library.system_hooks());
  }

  // An app of `process` built by the app framework, torn down with the scope.
  class App {
   public:
    // The caller goes on acting as this process after the constructor returns. With several apps
    // alive, the one built last is therefore the current process.
    App(AppLibs& test, ZvProcessId process) : m_test(test), m_process(process) {
      // The identity has to change before the context is made, because the settings session opened
      // for the app belongs to the calling process.
      test.act_as(process);
      m_app = appCommon_InitContext(&app_descriptor);
    }
    ~App() {
      // Its settings session is its own process's to close.
      m_test.act_as(m_process);
      Zv_Gui_App_Destroy(m_app);
      Zv_Gui_App_Release(m_app);
    }
    // A copy would hold the same context pointer and end the app a second time in its destructor.
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ZvGuiAppContext* operator->() const { return m_app; }
    ZvGuiAppContext* get() const { return m_app; }

   private:
    AppLibs& m_test;
    ZvProcessId m_process;
    ZvGuiAppContext* m_app = nullptr;
  };

  // Declaration order matters from here on. Each context takes a reference to the one above it,
  // and each Install follows the object it installs. Members are destroyed in reverse, so an
  // Install is undone before its object goes, and no context outlives the one it refers to.
  zv::base::Context m_base;
  zv::host::Context m_host{m_base};
  zv::host::Context::Install m_host_installed{m_host};
  zv::services::Context m_services{m_host};
  zv::services::Context::Install m_services_installed{m_services};
  zv::plix::Library m_library;
  LibAppServices m_app_services;
  AppServices::Install m_app_services_installed{m_app_services};
};

// ---- Firmware-update progress -------------------------------------------------------------------

class TestClock final : public zv::gui::FwupClock {
 public:
  uint32_t now_ms() override { return now; }
  // Returns at once and moves the clock forward instead, so code that waits sees the time pass.
  // The recorded lengths let a test check how often and how long the code under test paused.
  void sleep_ms(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  uint32_t now = 5000;
  std::vector<uint32_t> sleeps;
};

// Two clients are registered for every test, which fills all the slots there are, as
// AThirdClientFindsNoSlot shows. The tests call the free Zv_Gui_Fwup functions, which reach m_fwup
// through its Install.
class Fwup : public testing::Test {
 protected:
  void SetUp() override {
    m_queues[0] = Zv_Vos_MsgQueueCreate("fwup0", 40, 8);
    m_queues[1] = Zv_Vos_MsgQueueCreate("fwup1", 40, 8);
    // A failed registration ends the test here, since reports() compares what both clients
    // received.
    ASSERT_EQ(Zv_Gui_Fwup_RegisterClient(m_queues[0]), kzv_ok);
    ASSERT_EQ(Zv_Gui_Fwup_RegisterClient(m_queues[1]), kzv_ok);
  }
  void TearDown() override {
    // Each queue is unregistered before it is deleted, so that the progress service is not left
    // with the id of a queue that no longer exists.
    for (const int32_t queue : m_queues) {
      (void)Zv_Gui_Fwup_UnregisterClient(queue);
      (void)Zv_Vos_MsgQueueDelete(queue);
    }
  }
  // (state, percent) of each report the first client got since the last call; the second
  // client must have got the same.
  std::vector<std::pair<uint32_t, uint32_t>> reports() {
    std::vector<std::pair<uint32_t, uint32_t>> out[2];
    for (int i = 0; i < 2; ++i) {
      // Both queues are emptied on every call. That keeps them in step, and it is why a test can
      // call reports() just to drop what came before.
      for (const Message& m : drain(m_queues[i])) {
        EXPECT_EQ(m.type, kzv_msg_fwup);
        EXPECT_EQ(m.payload.size(), 4u);
        // A report carries its state in the message's subtype and its percentage as the four
        // payload bytes.
        out[i].emplace_back(m.subtype, word_of(m));
      }
    }
    EXPECT_EQ(out[0], out[1]);
    return out[0];
  }

  using Reports = std::vector<std::pair<uint32_t, uint32_t>>;
  // The clock is declared before m_fwup, which is constructed on it and must be destroyed first.
  TestClock m_clock;
  zv::gui::Fwup m_fwup{m_clock};
  zv::gui::Fwup::Install m_installed{m_fwup};
  int32_t m_queues[2] = {};
};

// Receiving 50 of 100 bytes gives 50 * 90 / 100 = 45 %. The way from 0 to 45 is reported as 10,
// 20, 30, 40 and then the remaining 5.
TEST_F(Fwup, HalfOfATransferAfterAPauseIsReportedInStepsOfTenAHundredMsApart) {
  Zv_Gui_Fwup_Start();
  EXPECT_EQ(reports(), (Reports{{1, 0}}));
  // Exactly 100 ms after the report from Start is enough for the next one. The following test uses
  // 99 ms and gets nothing.
  m_clock.now += 100;
  Zv_Gui_Fwup_SetTotal(100);
  Zv_Gui_Fwup_SetReceived(50);
  EXPECT_EQ(reports(), (Reports{{2, 10}, {2, 20}, {2, 30}, {2, 40}, {2, 45}}));
  // Five reports have four pauses between them, with none before the first or after the last.
  EXPECT_EQ(m_clock.sleeps, (std::vector<uint32_t>{100, 100, 100, 100}));
  ZvGuiFwupProgress progress{};
  Zv_Gui_Fwup_GetProgress(&progress);
  EXPECT_EQ(progress.ratio, 50u);  // not scaled to 90 %
}

// Within 100 ms of a report the new percentage is stored but not sent, so a client that looks only
// at its queue lags behind what Zv_Gui_Fwup_GetState returns.
TEST_F(Fwup, ChangesWithinAHundredMsOfAReportAreKeptForTheNextOne) {
  Zv_Gui_Fwup_Start();
  (void)reports();
  m_clock.now += 99;
  Zv_Gui_Fwup_SetTotal(100);
  Zv_Gui_Fwup_SetReceived(50);
  EXPECT_EQ(reports(), Reports{});
  ZvGuiFwupState state{};
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.state, 2u);
  EXPECT_EQ(state.percent, 45u);
  // A jump to 100 % is reported step by step however soon it comes.
  Zv_Gui_Fwup_AddPercent(55);
  // The steps go on from the stored 45 although no client was ever told of it: 55, 65, 75, 85, 95,
  // and then the last 5. The state stays 2 even at 100 %, as only Zv_Gui_Fwup_Finish sets an end
  // state.
  EXPECT_EQ(reports(), (Reports{{2, 55}, {2, 65}, {2, 75}, {2, 85}, {2, 95}, {2, 100}}));
}

// Ends 3 and 4 lift the 90 % of a complete transfer to 100 in one report, without steps. End 5
// keeps the percentage reached: 45 of 100 bytes is 40.5, cut to 40.
TEST_F(Fwup, EndStates) {
  struct Case {
    uint32_t received;  // of 100
    uint32_t end;
    Reports expected;  // after the transfer's own reports
  };
  for (const Case& c : {Case{100, 4, {{4, 100}}}, Case{100, 3, {{3, 100}}},
                        Case{45, 5, {{5, 40}}}}) {
    SCOPED_TRACE(c.end);
    Zv_Gui_Fwup_Start();
    Zv_Gui_Fwup_SetTotal(100);
    m_clock.now += 1000;
    Zv_Gui_Fwup_SetReceived(c.received);
    ZvGuiFwupState state{};
    Zv_Gui_Fwup_GetState(&state);
    // A complete transfer shows 90 %, never 100.
    EXPECT_EQ(state.percent, c.received * 90 / 100);
    (void)reports();
    // The transfer's own reports were dropped just before, so whatever is on the queues next comes
    // from this call alone.
    EXPECT_EQ(Zv_Gui_Fwup_Finish(c.end), kzv_ok);
    EXPECT_EQ(reports(), c.expected);
    // The same end state again reports nothing.
    EXPECT_EQ(Zv_Gui_Fwup_Finish(c.end), kzv_ok);
    EXPECT_EQ(reports(), Reports{});
  }
}

TEST_F(Fwup, EndStatesOutsideThreeToFiveAreRefused) {
  Zv_Gui_Fwup_Start();
  (void)reports();
  for (const uint32_t end : {0u, 2u, 6u, 1000u}) {
    EXPECT_EQ(Zv_Gui_Fwup_Finish(end), kzv_invalid_param) << end;
  }
  EXPECT_EQ(reports(), Reports{});
  ZvGuiFwupState state{};
  Zv_Gui_Fwup_GetState(&state);
  // Start announces state 1 to the clients but leaves the stored state at 2. A refused end must
  // not move it, so the update can still be finished with a valid one.
  EXPECT_EQ(state.state, 2u);
}

// Covers how the percentage is derived for large, repeated, overflowing and unknown sizes. It
// reads the stored state rather than the reports, so the 100 ms spacing plays no part in the
// values.
TEST_F(Fwup, TotalsAndCounters) {
  Zv_Gui_Fwup_Start();
  // Over 1,000,000 bytes the percentage is taken on kilobytes.
  Zv_Gui_Fwup_SetTotal(3'000'000);
  m_clock.now += 1000;
  Zv_Gui_Fwup_SetReceived(1'500'000);
  ZvGuiFwupState state{};
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.percent, 45u);
  // Starting again while in progress resets nothing and reports nothing.
  (void)reports();
  Zv_Gui_Fwup_Start();
  EXPECT_EQ(reports(), Reports{});
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.percent, 45u);
  // Received bytes that overflow 32 bits count as the whole update.
  Zv_Gui_Fwup_AddReceived(0xFFFFFFFFu);
  // A wrapped sum would be 1,499,999 bytes, about half of the update. The 90 % shows that the
  // overflow was noticed rather than stored.
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.percent, 90u);
  // The update has to be ended first, because a Start while one is in progress is ignored, as
  // shown above.
  EXPECT_EQ(Zv_Gui_Fwup_Finish(5), kzv_ok);
  // A size of 0 is unknown: tens of megabytes still show 0 %.
  Zv_Gui_Fwup_Start();
  Zv_Gui_Fwup_SetTotal(0);
  Zv_Gui_Fwup_SetReceived(20'000'000);
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.percent, 0u);
}

// There are two slots and the fixture holds both. A queue that was never registered cannot be
// unregistered either, and the attempt leaves the two real clients alone.
TEST_F(Fwup, AThirdClientFindsNoSlot) {
  const int32_t third = Zv_Vos_MsgQueueCreate("fwup2", 4, 8);
  EXPECT_EQ(Zv_Gui_Fwup_RegisterClient(third), kzv_no_mem);
  EXPECT_EQ(Zv_Gui_Fwup_UnregisterClient(third), kzv_invalid_param);
  // A client that leaves frees its slot.
  EXPECT_EQ(Zv_Gui_Fwup_UnregisterClient(m_queues[1]), kzv_ok);
  EXPECT_EQ(Zv_Gui_Fwup_RegisterClient(third), kzv_ok);
  EXPECT_EQ(Zv_Gui_Fwup_UnregisterClient(third), kzv_ok);
  (void)Zv_Vos_MsgQueueDelete(third);
  // Restores what SetUp made: both of the fixture's queues registered again.
  EXPECT_EQ(Zv_Gui_Fwup_RegisterClient(m_queues[1]), kzv_ok);
}

// ---- Heart rate ---------------------------------------------------------------------------------

struct Calls {
  // All clients of a test append to the same list, so it shows the order between clients as well
  // as the number of calls.
  std::vector<char> order;
  ZvHeartRateReading last{};
};

// Passed as the user pointer of a registration. The library tells clients apart by the pair of
// callback and user pointer, so several Clients can share the one callback record().
struct Client {
  char name;
  Calls* calls;
  ZvGuiAppContext* app;
  Client* unregister = nullptr;  // during its call
};

// The call is noted before anything is unregistered, so a client that removes itself still appears
// in the order list.
void record(const ZvHeartRateReading* reading, void* user) {
  auto* client = static_cast<Client*>(user);
  client->calls->order.push_back(client->name);
  client->calls->last = *reading;
  // This runs inside the library's walk over its clients, which is the situation
  // AWalkSurvivesCallbacksThatUnregisterOthers is about. The pointer is cleared afterwards because
  // a second removal of the same client would return kzv_index_out_of_range.
  if (client->unregister != nullptr) {
    EXPECT_EQ(Zvapps_Lib_HeartRateUnregisterCallback(client->app, &record, client->unregister),
              kzv_ok);
    client->unregister = nullptr;
  }
}

// Packs a sample the way the heart-rate event expects it: the rate in the low byte, the confidence
// from bit 8 and the quality from bit 19. For example, 70, 2, 2 gives 70 + 512 + 1,048,576 =
// 1,049,158.
uint32_t sample_word(uint32_t bpm, uint32_t confidence, uint32_t quality) {
  return bpm | confidence << 8 | quality << 19;
}

TEST_F(AppLibs, HeartRateReadingsReachEachClientOnce) {
  App app(*this, 5);
  // Registering is refused until the app has been initialised, even with a valid callback.
  ASSERT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), &record, nullptr, 0), kzv_wrong_state);
  ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
  // A second initialisation of the same app is accepted. The PPG and battery libraries answer the
  // same step with an error.
  ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
  Calls calls;
  Client a{'a', &calls, app.get()};
  // The last argument, 1, asks for a call during registration itself, before any event has come.
  // With 0 the client waits for the next event.
  ASSERT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), &record, &a, 1), kzv_ok);
  EXPECT_EQ(calls.order, std::vector<char>{'a'});  // called at once
  // The same pair again: still one client, not called again.
  ASSERT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), &record, &a, 1), kzv_ok);
  EXPECT_EQ(calls.order.size(), 1u);

  const uint32_t word = 75 | 1 << 8 | 1 << 19;
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, &word), kzv_gui_handled);
  EXPECT_EQ(calls.order.size(), 2u);
  EXPECT_EQ(calls.last.bpm, 75);
  EXPECT_EQ(calls.last.confidence, 1);
  EXPECT_EQ(calls.last.valid, 1);
  EXPECT_EQ(calls.last.quality, 1u);
  // Subtype 129 needs no data. It replaces the last reading with an invalid one of 0 bpm and tells
  // the clients, so they don't go on showing 75.
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 129, nullptr), kzv_gui_handled);
  EXPECT_EQ(calls.order.size(), 3u);
  EXPECT_EQ(calls.last.bpm, 0);
  EXPECT_EQ(calls.last.valid, 0);
  // An unknown subtype is left for others to handle, while 128 without its word is an error.
  // Neither reaches the client, so the count stays at 3.
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 5, &word), kzv_gui_not_handled);
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, nullptr), kzv_invalid_param);
  EXPECT_EQ(calls.order.size(), 3u);

  EXPECT_EQ(Zvapps_Lib_HeartRateUnregisterCallback(app.get(), &record, &a), kzv_ok);
  // The pair is already gone, so the second removal reports that it was not found instead of
  // succeeding quietly.
  EXPECT_EQ(Zvapps_Lib_HeartRateUnregisterCallback(app.get(), &record, &a),
            kzv_index_out_of_range);
  EXPECT_EQ(Zvapps_Lib_HeartRateRegisterCallback(nullptr, &record, &a, 0), kzv_invalid_param);
  EXPECT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), nullptr, &a, 0), kzv_invalid_param);
}

TEST_F(AppLibs, AWalkSurvivesCallbacksThatUnregisterOthers) {
  // A client removed before its turn is skipped, and one removed after its turn has already been
  // called. With a removing c the calls are a, b. With b removing a they are still a, b, c. In the
  // last case b removes itself, and the walk must still find its way on to c.
  struct Case {
    int remover;  // index of the client that unregisters
    int removed;
    std::vector<char> expected;  // calls of the second event
  };
  // A reading first passes without changes, so every client carries that event's stamp; the
  // second event must still reach everyone not removed, once.
  for (const Case& c : {Case{0, 1, {'a', 'c'}}, Case{1, 0, {'a', 'b', 'c'}},
                        Case{2, 0, {'a', 'b', 'c'}}, Case{0, 2, {'a', 'b'}},
                        Case{1, 1, {'a', 'b', 'c'}}}) {
    SCOPED_TRACE(testing::Message() << c.remover << " removes " << c.removed);
    // A new app for each case starts with an empty client list, so removals in one case cannot
    // affect the next.
    App app(*this, 5);
    ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
    Calls calls;
    Client clients[3] = {{'a', &calls, app.get()}, {'b', &calls, app.get()},
                         {'c', &calls, app.get()}};
    for (Client& client : clients) {
      ASSERT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), &record, &client, 0), kzv_ok);
    }
    const uint32_t word = sample_word(70, 2, 2);
    ASSERT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, &word), kzv_gui_handled);
    EXPECT_EQ(calls.order, (std::vector<char>{'a', 'b', 'c'}));
    calls.order.clear();
    // Armed only after the first event, so that the removal happens in the middle of the second
    // one.
    clients[c.remover].unregister = &clients[c.removed];
    ASSERT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, &word), kzv_gui_handled);
    EXPECT_EQ(calls.order, c.expected);
  }
}

// The code names the band a rate falls in, and the percentage is how far it has come through that
// band, rounded down. The top band ends at the profile's maximum of 220.
TEST_F(AppLibs, HeartRateZones) {
  App app(*this, 5);
  ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
  // The profile's maximum is the byte 220, which a signed read would make -36.
  EXPECT_EQ(Zvapps_Lib_HeartRateMaximum(), 220);
  struct Case {
    ZvHeartRateZones zones;
    uint8_t bpm;
    uint8_t code;
    uint8_t percent;
  };
  // Zones whose bounds coincide cannot be used: 80, 120 and 150 stand in.
  const ZvHeartRateZones unusable{120, 120, 150, 0, {}};
  // Custom zones use only the first two bounds. A rate of 120 is halfway from 100 to 140, so code
  // 3 at 50 %. A rate of 150 lies above 140, and (150 - 140) * 100 / (220 - 140) = 12 with code 5.
  // The 170 plays no part.
  const ZvHeartRateZones custom{100, 140, 170, kzv_hr_zones_custom, {}};
  // With three usable bounds the codes are 0, 2, 4 and 6. A rate of 100 is (100 - 90) * 100 / (120
  // - 90) = 33 in code 2. A rate of 250 is beyond the maximum and is held at 100 %.
  const ZvHeartRateZones standard{90, 120, 150, 0, {}};
  for (const Case& c : {Case{unusable, 130, 4, 33}, Case{unusable, 160, 6, 14},
                        Case{unusable, 60, 0, 75}, Case{custom, 150, 5, 12},
                        Case{custom, 120, 3, 50}, Case{standard, 100, 2, 33},
                        Case{standard, 250, 6, 100}}) {
    SCOPED_TRACE(static_cast<int>(c.bpm));
    // The profile is set before the event and the query, so both work with this case's zones.
    ASSERT_EQ(Zv_UserProfile_SetHeartRateZones(&c.zones), kzv_ok);
    const uint32_t word = sample_word(c.bpm, 2, 2);
    ASSERT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, &word), kzv_gui_handled);
    ZvHeartRateZoneInfo zone{};
    Zvapps_Lib_HeartRateGetZone(app.get(), &zone);
    EXPECT_EQ(zone.code, c.code);
    EXPECT_EQ(zone.percent, c.percent);
  }
  // The last case left the standard zones in the profile, whose flags lack kzv_hr_zones_custom.
  EXPECT_FALSE(Zvapps_Lib_HeartRateHasCustomZones());
  ASSERT_EQ(Zv_UserProfile_SetHeartRateZones(&custom), kzv_ok);
  EXPECT_TRUE(Zvapps_Lib_HeartRateHasCustomZones());
  EXPECT_TRUE(Zvapps_Lib_HeartRateHasRestingRate());
}

// Each app has its own list of clients, but the service sends to a single queue. Starting heart
// rate in one app therefore cuts off whichever app was listening before.
TEST_F(AppLibs, TheHeartRateServiceKeepsOneListenerForAllApps) {
  App system_app(*this, kzv_app_id_system);
  App js_app(*this, 7);
  for (App* app : {&system_app, &js_app}) ASSERT_EQ(Zvapps_Lib_HeartRateInit(app->get()), kzv_ok);
  Calls calls;
  Client system_client{'s', &calls, system_app.get()};
  Client js_client{'j', &calls, js_app.get()};
  ASSERT_EQ(Zvapps_Lib_HeartRateRegisterWithCallback(system_app.get(), &record, &system_client, 0),
            kzv_ok);
  ASSERT_EQ(Zv_ServiceHrm_SetHeartRate(81), kzv_ok);
  // Keeps only the rate of each sample message and throws the rest of the queue away, so each call
  // shows just what arrived since the previous one.
  auto readings = [](ZvGuiAppContext* app) {
    std::vector<uint32_t> out;
    for (const Message& m : drain(Zv_Gui_App_GetQueue(app))) {
      if (m.type == kzv_msg_heart_rate && m.subtype == 128) out.push_back(word_of(m) & 0xFF);
    }
    return out;
  };
  // The 65 was sent when the app started listening: it is what the service held before this test
  // set a rate. The JavaScript app gets the 81 below in the same way.
  EXPECT_EQ(readings(system_app.get()), (std::vector<uint32_t>{65, 81}));

  // A JavaScript app starts heart rate: the service now sends to it alone.
  ASSERT_EQ(Zvapps_Lib_HeartRateRegisterWithCallback(js_app.get(), &record, &js_client, 0),
            kzv_ok);
  ASSERT_EQ(Zv_ServiceHrm_SetHeartRate(90), kzv_ok);
  EXPECT_EQ(readings(system_app.get()), std::vector<uint32_t>{});
  EXPECT_EQ(readings(js_app.get()), (std::vector<uint32_t>{81, 90}));
  // When it stops, the service has no listener left: the system app still gets nothing.
  ASSERT_EQ(Zvapps_Lib_HeartRateUnregisterWithCallback(js_app.get(), &record, &js_client), kzv_ok);
  ASSERT_EQ(Zv_ServiceHrm_SetHeartRate(95), kzv_ok);
  EXPECT_EQ(readings(system_app.get()), std::vector<uint32_t>{});
  EXPECT_EQ(readings(js_app.get()), std::vector<uint32_t>{});
}

// A client data block can have a release function, which the framework calls with the block when
// the app is torn down.
TEST_F(AppLibs, AClientBlocksReleaseRunsWhenTheAppEnds) {
  // Static because the release function below is passed as a plain function pointer, so its lambda
  // cannot capture a local. It is cleared because a static keeps its content when the test is
  // repeated in one run.
  static std::vector<void*> released;
  released.clear();
  void* block = nullptr;
  constexpr uintptr_t key = 0x51;
  {
    App app(*this, 5);
    // A release function can only be attached to a block that exists, so the block has to be added
    // first.
    EXPECT_EQ(Zv_Gui_App_SetClientDataRelease(app.get(), key, nullptr), kzv_index_out_of_range);
    ASSERT_EQ(Zv_Gui_App_AddClientData(app.get(), key, 16), kzv_ok);
    // The address is kept to be compared once the app is gone. It must not be read through after
    // that.
    block = Zv_Gui_App_GetClientData(app.get(), key);
    ASSERT_EQ(Zv_Gui_App_SetClientDataRelease(app.get(), key,
                                              [](ZvGuiAppContext*, void* b) { released.push_back(b); }),
              kzv_ok);
    // Heart-rate clients still registered at the end go with the app (the leak checker of the
    // sanitizer build sees them otherwise).
    ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
    // The address of released serves only as a distinct user pointer. The 0 means no call now, and
    // no event follows, so record() never treats it as a Client.
    ASSERT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), &record, &released, 0), kzv_ok);
    EXPECT_TRUE(released.empty());
  }
  // One entry, holding the block's own address, shows that the release ran exactly once.
  EXPECT_EQ(released, std::vector<void*>{block});
}

// ---- PPG ----------------------------------------------------------------------------------------

TEST_F(AppLibs, PpgHasNoChannelsAndChecksTheCallersCapacity) {
  App app(*this, 5);
  // There are no channels here, yet the library is initialised for two below. The capacity checks
  // go by that 2, not by this count.
  EXPECT_EQ(Zvapps_Lib_PpgGetChannelCount(), 0u);
  EXPECT_EQ(Zvapps_Lib_PpgRegister(app.get()), kzv_wrong_state);
  ASSERT_EQ(Zvapps_Lib_PpgInit(app.get(), 2), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_PpgInit(app.get(), 2), kzv_wrong_state);
  // The simulator's service refuses every open.
  EXPECT_EQ(Zvapps_Lib_PpgRegister(app.get()), kzv_error);
  // Filled with 0xEE so that any byte the library fails to write stands out in the checks below.
  std::vector<uint8_t> buffer(zv_ppg_sample_set_size(2), 0xEE);
  auto* samples = reinterpret_cast<ZvPpgSampleSet*>(buffer.data());
  // On the way in, channel_count tells how many channels the caller's buffer can take. On the way
  // out it is the count in the stored set. Room for one is refused because the library was
  // initialised for two, although the stored set is empty.
  samples->channel_count = 1;
  EXPECT_EQ(Zvapps_Lib_PpgGetSamples(app.get(), samples), kzv_buffer_too_small);
  samples->channel_count = 2;
  EXPECT_EQ(Zvapps_Lib_PpgGetSamples(app.get(), samples), kzv_ok);
  EXPECT_EQ(samples->channel_count, 0);  // the stored (empty) set replaced the buffer's bytes
  // The last byte was 0xEE, so the copy covers the full size for two channels and not just the
  // header.
  EXPECT_EQ(buffer.back(), 0);
  EXPECT_EQ(Zvapps_Lib_PpgGetSamples(app.get(), nullptr), kzv_invalid_param);
  // No samples can be read: the event is not handled and no client is called.
  int called = 0;
  const tPpgCallback count = [](const ZvPpgSampleSet*, void* user) { ++*static_cast<int*>(user); };
  // Called once during registration because of the final 1. That is the only call the client gets
  // in this test.
  ASSERT_EQ(Zvapps_Lib_PpgRegisterCallback(app.get(), count, &called, 1), kzv_ok);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(Zvapps_Lib_PpgEvent(app.get(), 128), kzv_gui_not_handled);
  // Subtypes other than the sample event count as handled without a call to any client.
  EXPECT_EQ(Zvapps_Lib_PpgEvent(app.get(), 3), kzv_gui_handled);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(Zvapps_Lib_PpgUnregisterCallback(app.get(), count, &called), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_PpgUnregisterCallback(app.get(), count, &called), kzv_index_out_of_range);
}

// ---- Battery ------------------------------------------------------------------------------------

struct BatteryCall {
  char name;
  uint8_t percent;
  uint32_t charger;
};

// The name tells the clients apart in a list they share, since they all register the same
// callback.
struct BatteryClient {
  char name;
  std::vector<BatteryCall>* calls;
};

void battery_record(uint8_t percent, uint32_t charger, void* user) {
  auto* client = static_cast<BatteryClient*>(user);
  client->calls->push_back(BatteryCall{client->name, percent, charger});
}

// Empties the queue and keeps only what kind of messages were on it. The order is kept, so a test
// can check the sequence of notices too.
std::vector<std::pair<uint16_t, uint16_t>> kinds(int32_t queue) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const Message& m : drain(queue)) out.emplace_back(m.type, m.subtype);
  return out;
}

using Kinds = std::vector<std::pair<uint16_t, uint16_t>>;

// In a client's mask, 1 asks for the level and 2 for the charger. The library subscribes to each
// service while at least one client wants it, and the messages on the app's queue show which
// subscriptions are active.
TEST_F(AppLibs, BatterySubscriptionsFollowTheUnionOfTheMasks) {
  App app(*this, kzv_app_id_system);
  std::vector<BatteryCall> calls;
  BatteryClient level{'l', &calls}, both{'b', &calls};
  // Before initialisation a registration is answered with kzv_corrupt, a different error from the
  // ones for a bad mask or a foreign app.
  EXPECT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, 1, 0),
            kzv_corrupt);
  ASSERT_EQ(Zvapps_Lib_BatteryInit(app.get()), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_BatteryInit(app.get()), kzv_not_permitted);
  const int32_t queue = app->queue;
  // A mask of 0 asks for nothing, and 4 is outside the two known bits.
  for (const uint32_t mask : {0u, 4u}) {
    EXPECT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, mask, 0),
              kzv_invalid_param);
  }
  ASSERT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, 1, 1), kzv_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].percent, 50);  // the level service's
  // Subscribing to the level posts a first message at once, without any change of the level.
  EXPECT_EQ(kinds(queue), (Kinds{{kzv_msg_battery_level, 0}}));
  // A second client with both bits adds only the charger.
  ASSERT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &both, 3, 0), kzv_ok);
  // The two messages are the charger's first notices. No level message comes with them, because
  // the first client's subscription already covers that bit.
  EXPECT_EQ(kinds(queue), (Kinds{{kzv_msg_battery_event, 1}, {kzv_msg_battery_event, 0}}));
  ASSERT_EQ(Zv_ServiceBattery_SetLevel(60), kzv_ok);
  EXPECT_EQ(kinds(queue), (Kinds{{kzv_msg_battery_level, 0}}));
  // Removing both drops both subscriptions.
  ASSERT_EQ(Zvapps_Lib_BatteryUnregisterCallback(app->ui, &battery_record, &level), kzv_ok);
  ASSERT_EQ(Zv_ServiceBattery_SetLevel(61), kzv_ok);
  EXPECT_EQ(kinds(queue).size(), 1u);  // still wanted by the second client
  ASSERT_EQ(Zvapps_Lib_BatteryUnregisterCallback(app->ui, &battery_record, &both), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_BatteryUnregisterCallback(app->ui, &battery_record, &both),
            kzv_index_out_of_range);
  // With no client left, changes in both services must leave the queue empty.
  ASSERT_EQ(Zv_ServiceBattery_SetLevel(62), kzv_ok);
  ASSERT_EQ(Zv_ServiceCharger_SetState(2, 1), kzv_ok);
  EXPECT_EQ(kinds(queue), Kinds{});
  ASSERT_EQ(Zvapps_Lib_BatteryUninit(app.get()), kzv_ok);
}

TEST_F(AppLibs, BatteryEventsCarryTheLevelOfTheMessageToTheClientsThatAskedForIt) {
  App app(*this, kzv_app_id_system);
  std::vector<BatteryCall> calls;
  BatteryClient level{'l', &calls}, charger{'c', &calls};
  ASSERT_EQ(Zvapps_Lib_BatteryInit(app.get()), kzv_ok);
  ASSERT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, 1, 0), kzv_ok);
  ASSERT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &charger, 2, 0), kzv_ok);
  // Puts the charger in state 2, so the value that clients receive can be told from an unset 0.
  ASSERT_EQ(Zv_ServiceCharger_SetState(2, 1), kzv_ok);
  (void)drain(app->queue);
  // The service still holds 50, so a 42 in the callback can only have come from the message.
  const uint16_t new_level = 42;
  ASSERT_EQ(Zvapps_Lib_BatteryEvent(app.get(), kzv_msg_battery_level, 0, &new_level), kzv_ok);
  ASSERT_EQ(calls.size(), 1u);
  // One call only: the other client's mask is 2, and this is a level event.
  EXPECT_EQ(calls[0].name, 'l');
  EXPECT_EQ(calls[0].percent, 42);  // not the 50 read at registration
  EXPECT_EQ(calls[0].charger, 2u);
  calls.clear();
  ASSERT_EQ(Zvapps_Lib_BatteryEvent(app.get(), kzv_msg_battery_event, 1, nullptr), kzv_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, 'c');
  // A charger event carries no level. The library passes on the 42 it kept from the previous level
  // event and does not ask the service again.
  EXPECT_EQ(calls[0].percent, 42);
  // The views refresh after clients were told.
  EXPECT_FALSE(drain(app->queue).empty());
  calls.clear();
  // An unknown subtype of the charger event is accepted but reaches no client, while a message
  // type that doesn't concern the battery is refused.
  EXPECT_EQ(Zvapps_Lib_BatteryEvent(app.get(), kzv_msg_battery_event, 4, nullptr), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_BatteryEvent(app.get(), 7, 0, nullptr), kzv_invalid_param);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(Zvapps_Lib_BatteryUninit(app.get()), kzv_ok);
}

// The app that initialised the library is its owner. Registering, unregistering and shutting down
// are all refused for another app.
TEST_F(AppLibs, BatteryTakesRegistrationsOnlyFromItsOwner) {
  App owner(*this, kzv_app_id_system);
  std::vector<BatteryCall> calls;
  BatteryClient client{'x', &calls};
  ASSERT_EQ(Zvapps_Lib_BatteryInit(owner.get()), kzv_ok);
  {
    App other(*this, 9);
    EXPECT_EQ(Zvapps_Lib_BatteryRegisterCallback(other->ui, &battery_record, &client, 1, 1),
              kzv_not_permitted);
    EXPECT_EQ(Zvapps_Lib_BatteryUnregisterCallback(other->ui, &battery_record, &client),
              kzv_not_permitted);
    EXPECT_EQ(Zvapps_Lib_BatteryUninit(other.get()), kzv_not_permitted);
  }
  // The refused registration asked for an immediate call, and even that was not made. The owner's
  // empty queue shows that no subscription was started either.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(kinds(owner->queue), Kinds{});
  ASSERT_EQ(Zvapps_Lib_BatteryUninit(owner.get()), kzv_ok);
  uint8_t percent = 0;
  // After shutdown there is no level to give, and the answer is the same error that a registration
  // gets before initialisation.
  EXPECT_EQ(Zvapps_Lib_BatteryGetBatteryPercent(&percent), kzv_corrupt);
}

// ---- Settings copy ------------------------------------------------------------------------------

TEST_F(AppLibs, TheSettingsCopyFollowsChangesThroughTheAppsSession) {
  // The service thread's part: a write's notice comes to its queue, whose route hands it to
  // the manager's fan-out to the sessions.
  const int32_t service_queue = Zv_Vos_MsgQueueCreate("svcq", 8, 8);
  m_services.settings_notices().set_service_queue(service_queue);
  // Does by hand what the service thread would do. The setting's id is the first word of each
  // notice, cut to 16 bits. Until this runs, a write is known only on the service queue and the
  // app hears nothing.
  auto route_notices = [&] {
    for (const Message& m : drain(service_queue)) {
      if (m.type == kzv_msg_settings_mgr) ZvSettingsMgr_NotifyChange(static_cast<uint16_t>(word_of(m)));
    }
  };
  App app(*this, 5);
  // The framework opened this session through LibAppServices::open_settings, and the copy uses the
  // same handle rather than a second session.
  ASSERT_GT(app->settings_h, 0);
  ZvLibSysSettings copy{};
  ASSERT_EQ(Zvapps_Lib_SysSettingsInit(app.get(), &copy), kzv_ok);
  EXPECT_EQ(zv::gui::sys_settings_count(), 28u);
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetHandle(&copy), app->settings_h);
  // From here to the do-not-disturb check the copy shows the values in force before anything was
  // written, in a tree that starts out new.
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetBacklightDelay(&copy), 10'000u);
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetGroupSize(&copy), 3u);
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetGroupSeparator(&copy), ',');
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetDecimalSeparator(&copy), '.');
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetHrm(&copy), 2u);
  uint32_t notifications[2] = {};
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetNotifications(notifications, &copy), 1u);
  EXPECT_EQ(notifications[0], 1u);
  EXPECT_EQ(notifications[1], 3u);
  uint32_t sleep[5] = {};
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetSleepMode(sleep, &copy), 1u);
  EXPECT_EQ(sleep[3], 82'800u);
  uint32_t aod[10] = {};
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetAodConfig(aod, &copy), 1u);
  EXPECT_EQ(aod[7], 82'800u);
  ASSERT_EQ(Zvapps_Lib_SysSettingsGetDnd(&copy), 0u);

  const uint32_t on = 1;
  // Setting 43 is the one behind the copy's dnd field.
  ASSERT_EQ(ZvSettingsMgr_Put(app->settings_h, 43, &on, 4), kzv_ok);
  const uint32_t vibe_off = 0;
  ASSERT_EQ(ZvSettingsMgr_Put(app->settings_h, 11, &vibe_off, 4), kzv_ok);
  // Puts the change notices on the app's queue. The copy itself is only updated by the event calls
  // further down.
  route_notices();
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetDnd(&copy), 0u);  // until the message is handled
  const ZvLibSysSettings before = copy;
  int notices = 0;
  for (const Message& m : drain(app->queue)) {
    if (m.type != kzv_msg_settings) continue;
    ++notices;
    // The answer is "not handled" even when the copy took the change, so the return value cannot
    // tell a caller whether anything was updated.
    EXPECT_EQ(Zvapps_Lib_SysSettingsEvent(app.get(), m.type, m.subtype, m.payload.data(), &copy),
              kzv_gui_not_handled);
  }
  // Both writes are announced to the app. Whether a setting belongs to the copy is decided in the
  // event call, not by the sender.
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetDnd(&copy), 1u);
  // Setting 11 ("vibe") is not in the copy: nothing else changed.
  ZvLibSysSettings expected = before;
  expected.dnd = 1;
  // Comparing the whole structure catches a change in any field, not only in those with a getter
  // above.
  EXPECT_EQ(std::memcmp(&copy, &expected, sizeof copy), 0);
  // Both ids are within the accepted range but have no place in the copy, so they pass without
  // effect. One past the larger of them ends the program, as the next test shows.
  for (const uint16_t id : {uint16_t{46}, uint16_t{48}}) {
    EXPECT_EQ(Zvapps_Lib_SysSettingsEvent(app.get(), kzv_msg_settings, 0, &id, &copy),
              kzv_gui_not_handled);
  }
  EXPECT_EQ(std::memcmp(&copy, &expected, sizeof copy), 0);
  // A separator code without a character reads as a space.
  copy.group_separator = 7;
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetGroupSeparator(&copy), ' ');
  // The queue is taken out of use before it is deleted, so that no later notice is sent to it.
  m_services.settings_notices().set_service_queue(0);
  (void)Zv_Vos_MsgQueueDelete(service_queue);
}

TEST_F(AppLibs, ASettingIdAbove48IsABrokenSystem) {
  // In this style the death test's child runs the test binary afresh instead of continuing from a
  // bare fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZvLibSysSettings copy{};
  copy.settings_h = 1;
  const uint16_t id = 49;
  EXPECT_DEATH(Zvapps_Lib_SysSettingsEvent(nullptr, kzv_msg_settings, 0, &id, &copy), "");
}

// ---- Exercise statistics ------------------------------------------------------------------------

namespace exercise {

// The device as the exercise library reads it: counters the test sets; the data log and the
// exercise history are the real ones.
class Device final : public zv::gui::ExerciseServices {
 public:
  uint32_t now_ms() override { return now; }
  uint32_t steps() override { return step_count; }
  uint16_t calories() override { return calorie_count; }
  // The value is written even when the result is false, so a caller that ignored the result would
  // pick up a wrong reading. distance() works the same way, and DistanceAndSpeed relies on it.
  bool altitude(double* out) override {
    *out = metres;
    return has_altitude;
  }
  bool distance(uint32_t* out) override {
    *out = distance_q7;
    return has_distance;
  }
  void pool_length(uint8_t* out_length, uint8_t* out_metric) override {
    *out_length = pool;
    *out_metric = pool_metric;
  }
  // Goes to the real data log, so a refused log type comes back as a real error.
  // StartPauseAndLapRecords depends on that.
  ZvStatus data_log_write(uint32_t log_type, const void* record, uint32_t length) override {
    return Zv_DataLog_Write(log_type, record, length);
  }
  ZvStatus history_add(const ZvExerciseSummary* summary) override {
    return Zvsys_ExerciseHistory_Add(summary);
  }
  uint16_t gps_value_a() override { return 0; }
  uint16_t gps_value_b() override { return 0; }

  uint32_t now = 1000;
  uint32_t step_count = 0;
  uint16_t calorie_count = 0;
  double metres = 0;
  bool has_altitude = true;
  // In metres with seven fraction bits: 128 is one metre and 1280 is ten.
  uint32_t distance_q7 = 0;
  bool has_distance = true;
  uint8_t pool = 25;
  uint8_t pool_metric = 1;
};

}  // namespace exercise

// Adds a device with settable counters, an open data log and reset statistics to the app fixture.
// Tests change m_device, call the library on m_stats, and read back the totals or the records
// written to the log.
class Exercise : public AppLibs {
 protected:
  void SetUp() override {
    AppLibs::SetUp();
    Zvsys_ExerciseHistory_Init();
    // The log lives in the calling process's own directory.
    std::filesystem::create_directories(
        host("apps/" + std::to_string(kzv_app_id_system) + "/private/data"));
    ASSERT_EQ(Zv_DataLog_Open(), 1);
    m_stats = std::make_unique<ZvExerciseStats>();
    // The reset comes before log_type and units are set, so it cannot overwrite them. It leaves
    // the statistics not running.
    Zvapps_Lib_ExerciseStatsReset(m_stats.get());
    m_stats->log_type = kzv_data_log_type;
    m_stats->units = 1;
  }
  // The log is closed before the base class takes down the tree that its file lives in.
  void TearDown() override {
    (void)Zv_DataLog_Close(kzv_data_log_type);
    AppLibs::TearDown();
  }

  // The type sits in two header bytes, low byte first, so it can be written without regard to
  // alignment.
  void set_type(uint16_t type) {
    m_stats->header[5] = static_cast<uint8_t>(type);
    m_stats->header[6] = static_cast<uint8_t>(type >> 8);
  }

  // The annotation records in the data log so far (after its 26-byte header, each behind its
  // 4-byte time stamp).
  std::vector<std::vector<uint8_t>> annotations() {
    std::string bytes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
      // The log file is found by name anywhere in the tree, so the helper does not depend on the
      // directory the log chooses.
      if (entry.path().filename() == "ring.bin") bytes = read_file(entry.path().string());
    }
    std::vector<std::vector<uint8_t>> out;
    constexpr size_t record = 4 + kzv_exercise_annotation_size;
    // A file that is missing or shorter than its header counts as a log without records.
    if (bytes.size() < kzv_data_log_header_size) return out;
    // Anything left over after whole records would mean that a record of the wrong size was
    // written.
    EXPECT_EQ((bytes.size() - kzv_data_log_header_size) % record, 0u);
    for (size_t at = kzv_data_log_header_size; at + record <= bytes.size(); at += record) {
      out.emplace_back(bytes.begin() + static_cast<long>(at + 4),
                       bytes.begin() + static_cast<long>(at + record));
    }
    return out;
  }

  // Reads byte by byte, low byte first, because fields in a record start at odd offsets such as 9
  // and 25. The top byte is widened before the shift, since a value of 128 or more shifted by 24
  // would not fit a signed int.
  static uint32_t u32(const std::vector<uint8_t>& r, size_t at) {
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
  }
  static uint32_t u16(const std::vector<uint8_t>& r, size_t at) { return r[at] | r[at + 1] << 8; }

  exercise::Device m_device;
  zv::gui::ExerciseServices::Install m_device_installed{m_device};
  std::unique_ptr<ZvExerciseStats> m_stats;
};

TEST(ExerciseConversions, WorkedValues) {
  struct Case {
    const char* name;
    uint32_t (*convert)(uint32_t);
    uint32_t value;
    uint32_t expected;
  };
  // Results are not all rounded alike. Feet to metres goes to the nearest: 0.30 gives 0, 0.61
  // gives 1 and 30.48 gives 30. Speed to mph cuts off: 1000 mm/s is 2236.9 thousandths and gives
  // 2236.
  const Case cases[] = {
      {"q7 to milli", Zvapps_Lib_ExerciseQ7ToMilli, 128, 1000},
      {"q7 to milli at the limit", Zvapps_Lib_ExerciseQ7ToMilli, 549'755'776, 4'294'967'000},
      // Past the limit the result holds at the largest value instead of wrapping (392,532,704).
      {"q7 to milli past it", Zvapps_Lib_ExerciseQ7ToMilli, 600'000'000, 0xFFFFFFFFu},
      {"milli to q7", Zvapps_Lib_ExerciseMilliToQ7, 1000, 128},
      {"milli to miles", Zvapps_Lib_ExerciseMilliToMiles, 1'609'344, 1000},
      {"mm to miles q7", Zvapps_Lib_ExerciseMmToMilesQ7, 1'609'344, 128},
      {"mm to yards q7", Zvapps_Lib_ExerciseMmToYardsQ7, 914, 128},
      {"mm to feet q7", Zvapps_Lib_ExerciseMmToFeetQ7, 610, 256},
      {"feet to metres 1", Zvapps_Lib_ExerciseFeetToMetres, 1, 0},
      {"feet to metres 2", Zvapps_Lib_ExerciseFeetToMetres, 2, 1},
      {"feet to metres 100", Zvapps_Lib_ExerciseFeetToMetres, 100, 30},
      {"mm to km q7", Zvapps_Lib_ExerciseMmToKmQ7, 1'000'000, 128},
      {"speed to km/h milli", Zvapps_Lib_ExerciseSpeedToKmhMilli, 1000, 3600},
      {"speed to km/h", Zvapps_Lib_ExerciseSpeedToKmh, 10'000, 36},
      {"speed to mph milli", Zvapps_Lib_ExerciseSpeedToMphMilli, 1000, 2236},
      {"speed to mph", Zvapps_Lib_ExerciseSpeedToMph, 1'000'000, 2236},
  };
  for (const Case& c : cases) EXPECT_EQ(c.convert(c.value), c.expected) << c.name;
  // Takes a distance in Q7 metres and a time in milliseconds: 1000 m in 500 s is 2 m/s, given as
  // 2000 thousandths. A time of 0 gives 0 instead of a division.
  EXPECT_EQ(Zvapps_Lib_ExerciseAverageSpeed(128'000, 500'000), 2000u);
  EXPECT_EQ(Zvapps_Lib_ExerciseAverageSpeed(128'000, 0), 0u);

  struct PaceCase {
    const char* name;
    ZvExercisePace (*pace)(uint32_t);
    uint32_t speed;
    uint16_t minutes, seconds;
  };
  // At 1 m/s the pace is simply the distance in seconds: 1000 s is 16:40, 1609 s is 26:49, 91.44 s
  // is 1:31 and 100 s is 1:40. A speed of 0 has no pace and gives 0:00, and the 9s put in first
  // show that this is really written.
  const PaceCase paces[] = {
      {"per km", [](uint32_t v) { ZvExercisePace p{9, 9}; Zvapps_Lib_ExercisePacePerKm(&p, v); return p; }, 1000, 16, 40},
      {"per km at 0", [](uint32_t v) { ZvExercisePace p{9, 9}; Zvapps_Lib_ExercisePacePerKm(&p, v); return p; }, 0, 0, 0},
      {"per mile", [](uint32_t v) { ZvExercisePace p{}; Zvapps_Lib_ExercisePacePerMile(&p, v); return p; }, 1000, 26, 49},
      {"per 100 yards", [](uint32_t v) { ZvExercisePace p{}; Zvapps_Lib_ExercisePacePerYards(&p, v, 100); return p; }, 1000, 1, 31},
      {"per 100 m", [](uint32_t v) { ZvExercisePace p{}; Zvapps_Lib_ExercisePacePerMetres(&p, v, 100); return p; }, 1000, 1, 40},
  };
  for (const PaceCase& c : paces) {
    const ZvExercisePace pace = c.pace(c.speed);
    EXPECT_EQ(pace.minutes, c.minutes) << c.name;
    EXPECT_EQ(pace.seconds, c.seconds) << c.name;
  }
  Zvapps_Lib_ExercisePacePerKm(nullptr, 1000);  // nothing to write
}

// Each update compares a counter with the sample taken by the previous one, and always moves the
// sample on. The increase is added to the totals only while running.
TEST_F(Exercise, CountersAddOnlyWhileRunningAndCountFromTheLastSample) {
  ZvExerciseStats& s = *m_stats;
  m_device.step_count = 100;
  m_device.calorie_count = 10;
  m_device.metres = 200;
  Zvapps_Lib_ExerciseStatsUpdate(&s);  // not running: samples only
  EXPECT_EQ(s.totals.steps, 0u);
  EXPECT_EQ(s.active_time, 0u);
  s.running = 1;
  m_device.step_count = 150;
  m_device.calorie_count = 14;
  m_device.metres = 205;
  m_device.now += 1000;
  Zvapps_Lib_ExerciseStatsUpdate(&s);
  // The increases since the first sample: 150 - 100 steps, 14 - 10 calories and 205 - 200 metres.
  EXPECT_EQ(s.totals.steps, 50u);
  EXPECT_EQ(s.totals.calories, 4);
  EXPECT_EQ(s.totals.elevation_gain, 5);
  EXPECT_EQ(s.active_time, 1000u);
  // A pause adds neither steps nor time.
  s.running = 0;
  m_device.step_count = 400;
  m_device.now += 5000;
  // Even while paused, this call moves the samples to 400 steps and the present time. Without it
  // the 250 steps and 5 seconds of the pause would be added after the restart.
  Zvapps_Lib_ExerciseStatsUpdate(&s);
  s.running = 1;
  m_device.step_count = 410;
  m_device.now += 200;
  Zvapps_Lib_ExerciseStatsUpdate(&s);
  EXPECT_EQ(s.totals.steps, 60u);
  EXPECT_EQ(s.active_time, 1200u);
  // The day's count restarting adds nothing; the next rise counts from the lower value.
  m_device.step_count = 5;
  Zvapps_Lib_ExerciseStatsUpdate(&s);
  m_device.step_count = 25;
  Zvapps_Lib_ExerciseStatsUpdate(&s);
  // The drop from 410 to 5 added nothing but became the new sample, so the rise to 25 adds 20 to
  // the 60 before.
  EXPECT_EQ(s.totals.steps, 80u);
  // A negative altitude adds nothing; the next reading adds its whole value.
  m_device.metres = -3;
  Zvapps_Lib_ExerciseStatsUpdateElevation(&s);
  m_device.metres = 30;
  Zvapps_Lib_ExerciseStatsUpdateElevation(&s);
  EXPECT_EQ(s.totals.elevation_gain, 5 + 30);
  // The clock wrapping still gives the right difference.
  m_device.now = 0xFFFFFF00u;
  // Moves the time sample close to the wrap. This adds a large stretch to the active time, which
  // is why the value to compare with is taken only afterwards.
  Zvapps_Lib_ExerciseStatsUpdateTime(&s);
  const uint32_t before = s.active_time;
  m_device.now = 0x100;
  Zvapps_Lib_ExerciseStatsUpdateTime(&s);
  // Unsigned subtraction handles the wrap: 0x100 - 0xFFFFFF00 is 0x200, or 512 ms.
  EXPECT_EQ(s.active_time - before, 0x200u);
  Zvapps_Lib_ExerciseStatsUpdate(nullptr);
}

TEST_F(Exercise, DistanceAndSpeed) {
  ZvExerciseStats& s = *m_stats;
  // Taken while not running, so it only sets the starting distance and time that the next call
  // counts from.
  Zvapps_Lib_ExerciseStatsUpdate(&s);  // the samples at the start
  s.running = 1;
  m_device.distance_q7 = 1280;
  m_device.now += 4000;
  Zvapps_Lib_ExerciseStatsUpdateDistance(&s);
  EXPECT_EQ(s.totals.distance, 1280u);
  EXPECT_EQ(s.totals.distance_time, 4000u);
  // A failing location service changes nothing.
  m_device.has_distance = false;
  m_device.distance_q7 = 99'999;
  m_device.now += 1000;
  Zvapps_Lib_ExerciseStatsUpdateDistance(&s);
  EXPECT_EQ(s.totals.distance, 1280u);
  // The time must stay put along with the distance. Counting the extra second alone would make the
  // average pace too slow.
  EXPECT_EQ(s.totals.distance_time, 4000u);
  // 10 m in 4 s is 2.5 m/s: 400 s per kilometre.
  EXPECT_EQ(Zvapps_Lib_ExerciseStatsAveragePace(&s), 400u);

  Zvapps_Lib_ExerciseStatsSetSpeed(&s, 3000, 0);
  // Speeds are in Q7 metres per second and are held at 2620, about 20.5 m/s. The maximum and the
  // lap's starting maximum take the limited value, not the 3000 passed in.
  EXPECT_EQ(s.totals.speed, 2620u);
  EXPECT_EQ(s.totals.speed_max, 2620u);
  EXPECT_EQ(s.lap_start.speed_max, 2620u);
  Zvapps_Lib_ExerciseStatsSetSpeed(&s, 256, 1);
  EXPECT_EQ(s.totals.speed, 256u);
  // A lower speed replaces the current one but leaves the maximum.
  EXPECT_EQ(s.totals.speed_max, 2620u);
  EXPECT_EQ(Zvapps_Lib_ExerciseStatsCurrentPace(&s), 500u);  // 2 m/s
  s.running = 0;
  Zvapps_Lib_ExerciseStatsSetSpeed(&s, 128, 1);  // only while running
  EXPECT_EQ(s.totals.speed, 256u);
  // With units at 0 the pace is per mile: 1609.344 m at 2 m/s is 804.67 s, cut to 804.
  s.units = 0;
  EXPECT_EQ(Zvapps_Lib_ExerciseStatsCurrentPace(&s), 804u);  // a mile at 2 m/s
  EXPECT_EQ(Zvapps_Lib_ExerciseStatsCurrentPace(nullptr), 0u);
}

// For a swim the distance is worked out from the number of lengths each time, not added up from a
// location. The session is not running here, and the notice is taken all the same, unlike
// Zvapps_Lib_ExerciseStatsSetSpeed.
TEST_F(Exercise, SwimLengthsRecomputeTheDistanceAtThePoolLength) {
  ZvExerciseStats& s = *m_stats;
  set_type(kzv_exercise_type_swim);
  ZvSwimNotice notice{};
  notice.speed = 3000;
  notice.lengths = 4;
  Zvapps_Lib_ExerciseStatsSwimUpdate(&s, &notice);
  EXPECT_EQ(s.totals.swim_lengths, 4);
  EXPECT_EQ(s.totals.distance, 100u * 128);  // four lengths of 25 m
  EXPECT_EQ(s.laps[0].totals.distance, 100u * 128);
  EXPECT_EQ(s.totals.speed, 2620u);
  m_device.pool = 50;
  notice.lengths = 5;
  notice.speed = 128;
  Zvapps_Lib_ExerciseStatsSwimUpdate(&s, &notice);
  // 5 * 50 m is 250 m. Adding one length of 50 m to the earlier 100 m would have given 150.
  EXPECT_EQ(s.totals.distance, 250u * 128);  // all five at the current 50 m
  EXPECT_EQ(s.totals.speed_max, 2620u);
  // 1 m/s is 100 s per 100 m.
  EXPECT_EQ(Zvapps_Lib_ExerciseStatsCurrentPace(&s), 100u);
}

// A split stores the increases since the lap's start in the current slot. Slots 0 to 9 take the
// first ten laps, and slot 10 is overwritten by each one after that.
TEST_F(Exercise, LapsKeepTheirIncreasesAndEveryLapAfterTheTenthUsesSlotTen) {
  ZvExerciseStats& s = *m_stats;
  Zvapps_Lib_ExerciseStatsUpdate(&s);  // the samples at the start
  s.running = 1;
  m_device.step_count = 100;
  m_device.now += 60'000;
  m_device.distance_q7 = 128'000;
  // Only the distance is updated by hand. The 100 steps still turn up in the lap below, because
  // the split takes fresh samples itself.
  Zvapps_Lib_ExerciseStatsUpdateDistance(&s);
  s.totals.hr_sum = 300;
  s.totals.hr_count = 3;
  s.totals.figures[0] = 77;
  // The final 1 also makes this moment the start of the next lap. With 0 the start stays where it
  // was.
  Zvapps_Lib_ExerciseSplitLap(&s, 1);
  const ZvExerciseLap& first = s.laps[0];
  EXPECT_EQ(first.active_time, 60'000u);
  EXPECT_EQ(first.totals.steps, 100u);
  EXPECT_EQ(first.totals.distance, 128'000u);
  EXPECT_EQ(first.totals.speed, 2133u);  // 1000 m in 60 s, Q7
  EXPECT_EQ(first.totals.hr.valid, 1);
  // The average of the lap's own readings, 300 / 3. A lap without readings is marked invalid
  // instead.
  EXPECT_EQ(first.totals.hr.bpm, 100);
  EXPECT_EQ(first.totals.figures[0], 77u);
  // A lap without time or readings.
  Zvapps_Lib_ExerciseSplitLap(&s, 1);
  // With no active time there is nothing to divide by, and the speed is 0.
  EXPECT_EQ(s.laps[1].totals.speed, 0u);
  EXPECT_EQ(s.laps[1].totals.hr.valid, 0);
  EXPECT_EQ(s.laps[1].totals.steps, 0u);

  for (uint32_t split = 3; split <= 13; ++split) {
    // Each lap gets as many steps as its number, so a slot's step count tells which split filled
    // it.
    m_device.step_count += split;
    Zvapps_Lib_ExerciseSplitLap(&s, 1);
    EXPECT_EQ(Zvapps_Lib_ExerciseGetLapCount(&s), split);
    // The index is the slot the next split will use. It stops at 10 while the lap count goes on
    // rising.
    EXPECT_EQ(Zvapps_Lib_ExerciseGetLapIndex(&s), std::min<uint32_t>(split, 10));
  }
  EXPECT_EQ(s.laps[10].totals.steps, 13u);  // the last split's lap
  EXPECT_EQ(s.laps[9].totals.steps, 10u);
  // Without a new start the next split measures from the same start.
  m_device.step_count += 5;
  Zvapps_Lib_ExerciseSplitLap(&s, 0);
  m_device.step_count += 5;
  Zvapps_Lib_ExerciseSplitLap(&s, 0);
  // Both splits measured from the start left by the thirteenth: the first saw 5 steps and the
  // second all 10.
  EXPECT_EQ(s.laps[10].totals.steps, 10u);
  EXPECT_EQ(Zvapps_Lib_ExerciseGetLapCount(nullptr), 0u);
}

// One call with 6 closes the session. It writes three records to the data log, of types 2, 9 and
// 10, and adds a summary to the exercise history, so the same figures are checked in both places.
TEST_F(Exercise, TheEndOfASwimSessionWritesItsRecordsAndTheSummary) {
  ZvExerciseStats& s = *m_stats;
  set_type(kzv_exercise_type_swim);
  // A recognisable first header byte, which should then turn up at the start of each record.
  s.header[0] = 0xA5;
  s.start_time = 1'700'000'000;
  // Fixes the starting samples, so the steps, calories and time set below count as increases from
  // here.
  Zvapps_Lib_ExerciseStatsUpdate(&s);  // the samples at the start
  s.running = 1;
  m_device.now += 200'000;
  m_device.step_count = 300;
  m_device.calorie_count = 45;
  ZvSwimNotice notice{};
  notice.speed = 256;
  notice.lengths = 8;  // 200 m
  Zvapps_Lib_ExerciseStatsSwimUpdate(&s, &notice);
  s.totals.hr_sum = 1200;
  s.totals.hr_count = 10;
  s.totals.hr_max = 140;
  ASSERT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 6), kzv_ok);

  const auto records = annotations();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r[0], 0xA5);  // the header's copy
  EXPECT_EQ(records[0][4], 2);
  EXPECT_EQ(u32(records[0], 8), 200'000u);
  EXPECT_EQ(u32(records[0], 12), 200'000u);  // 200 m in thousandths
  const auto& end = records[1];
  EXPECT_EQ(end[4], 9);
  EXPECT_EQ(end[8], 1);                    // metric
  EXPECT_EQ(u32(end, 9), 200'000u);
  // 1200 / 10, from the sum and count set above.
  EXPECT_EQ(end[13], 120);                 // average heart rate
  EXPECT_EQ(end[14], 140);
  EXPECT_EQ(u16(end, 17), 45u);
  EXPECT_EQ(u16(end, 19), 300u);
  EXPECT_EQ(u16(end, 21), 1u);             // 200 m in 200 s: 1:40 per 100 m
  EXPECT_EQ(u16(end, 23), 40u);
  EXPECT_EQ(u32(end, 25), 1000u);          // 1 m/s in thousandths
  EXPECT_EQ(u32(end, 29), 7200u);          // the top speed of 2 m/s in km/h thousandths
  const auto& swim = records[2];
  EXPECT_EQ(swim[4], 10);
  EXPECT_EQ(u16(swim, 8), 8u);
  EXPECT_EQ(u16(swim, 10), 25u);
  EXPECT_EQ(swim[12], 1);

  ZvExerciseSummary summary{};
  // The library read this back from the real history, where Device::history_add put it.
  ASSERT_EQ(Zvapps_Lib_ExerciseHistoryGet(0, &summary), kzv_ok);
  EXPECT_EQ(summary.t, 1'700'000'000u);
  EXPECT_EQ(summary.e, 200'000u);
  EXPECT_EQ(summary.x, kzv_exercise_type_swim);
  EXPECT_EQ(summary.ah, 120);
  EXPECT_EQ(summary.ph, 140);
  EXPECT_EQ(summary.d, 200'000u);
  EXPECT_EQ(summary.cb, 45);
  EXPECT_EQ(summary.s, 300);
  EXPECT_EQ(summary.u, 1u);
  EXPECT_EQ(summary.pm, 1);
  EXPECT_EQ(summary.ps, 40);
  EXPECT_EQ(summary.ps_full, 7200u);
  EXPECT_EQ(summary.as, 1000u);
  // Position 1 could hold an exercise but is still empty, while 3 is not a position the history
  // accepts at all. The two get different errors.
  EXPECT_EQ(Zvapps_Lib_ExerciseHistoryGet(1, &summary), kzv_index_out_of_range);
  EXPECT_EQ(Zvapps_Lib_ExerciseHistoryGet(3, &summary), kzv_invalid_param);
}

// The number passed in is not the type stored in the record's fifth byte: 8 writes type 1, 1
// writes 3, 5 writes 7 and 7 writes 8.
TEST_F(Exercise, StartPauseAndLapRecords) {
  ZvExerciseStats& s = *m_stats;
  set_type(kzv_exercise_type_custom);
  s.start_time = 1234;
  // The text is exactly 24 characters long and fills the field, so no terminator is copied. The
  // flag must follow directly behind it in the record.
  std::memcpy(s.custom_name, "Rowing machine intervals", 24);
  s.custom_flag = 9;
  s.active_time = 5000;
  s.totals.distance = 1280;
  s.laps[10].active_time = 777;  // what a lap record before any split describes
  // Holds 5 in the second byte and 1 in the lowest. The two records of type 8 differ only in what
  // a divisor makes of this figure.
  s.laps[10].totals.figures[0] = 0x0501;
  ASSERT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 8), kzv_ok);
  ASSERT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 1), kzv_ok);
  ASSERT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 5), kzv_ok);
  ASSERT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 7), kzv_ok);  // no divisor
  s.length_divisor = 2;
  ASSERT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 7), kzv_ok);
  const auto records = annotations();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0][4], 1);
  EXPECT_EQ(u32(records[0], 8), 1234u);
  EXPECT_EQ(std::string(records[0].begin() + 12, records[0].begin() + 36),
            "Rowing machine intervals");
  EXPECT_EQ(records[0][36], 9);
  EXPECT_EQ(records[1][4], 3);
  EXPECT_EQ(u32(records[1], 8), 5000u);
  // 1280 in Q7 is 10 m, written in thousandths of a metre.
  EXPECT_EQ(u32(records[1], 12), 10'000u);
  EXPECT_EQ(records[2][4], 7);
  EXPECT_EQ(u32(records[2], 9), 777u);
  EXPECT_EQ(records[3][4], 8);
  EXPECT_EQ(records[3][8], 1);
  EXPECT_EQ(u32(records[3], 9), 777u);
  EXPECT_EQ(u16(records[3], 35), 0u);  // nothing to divide by
  EXPECT_EQ(u16(records[4], 35), 3u);  // (5 − 1) / 2 + 1

  // A refused write goes back to the caller.
  s.log_type = 2;
  EXPECT_EQ(Zvapps_Lib_ExerciseAnnot(&s, 2), kzv_invalid_param);
  // The count is unchanged, so the refused write left nothing in the log.
  EXPECT_EQ(annotations().size(), 5u);
  EXPECT_EQ(Zvapps_Lib_ExerciseAnnot(nullptr, 2), kzv_invalid_param);
}

// The largest valid number is 8, which the test above uses. Anything higher ends the program
// instead of returning an error, so a caller must check a number it did not choose itself.
TEST_F(Exercise, AnAnnotationTypeAbove8IsABrokenProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)Zvapps_Lib_ExerciseAnnot(m_stats.get(), 9), "");
}

}  // namespace
