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

struct Message {
  uint16_t type;
  uint16_t subtype;
  std::vector<uint8_t> payload;
};

// Everything waiting on the queue, without waiting.
std::vector<Message> drain(int32_t queue) {
  std::vector<Message> out;
  for (;;) {
    Message message{};
    uint32_t value = 0;
    uint8_t length = 0;
    uint8_t bytes[64] = {};
    if (Zv_Vos_MsgQueueReceive(queue, 0, &message.type, &message.subtype, &value, bytes,
                               sizeof bytes, &length) != kzv_ok) {
      return out;
    }
    message.payload.assign(bytes, bytes + length);
    out.push_back(message);
  }
}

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
  int32_t open_settings(int32_t queue) override {
    return ZvSettingsMgr_Open(kzv_settings_provider_system, queue);
  }
  void close_settings(int32_t handle) override { (void)ZvSettingsMgr_Close(handle); }
  void gl_acquire() override {}
  void gl_release() override {}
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

void* context_alloc(uint32_t size) { return std::calloc(1, size); }

const ZvGuiAppDescriptor app_descriptor = [] {
  ZvGuiAppDescriptor d{};
  d.ctx_alloc = &context_alloc;
  d.spare_fn = &std::free;
  return d;
}();

class AppLibs : public zv::test::TempTree {
 protected:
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
    App(AppLibs& test, ZvProcessId process) : m_test(test), m_process(process) {
      test.act_as(process);
      m_app = appCommon_InitContext(&app_descriptor);
    }
    ~App() {
      // Its settings session is its own process's to close.
      m_test.act_as(m_process);
      Zv_Gui_App_Destroy(m_app);
      Zv_Gui_App_Release(m_app);
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ZvGuiAppContext* operator->() const { return m_app; }
    ZvGuiAppContext* get() const { return m_app; }

   private:
    AppLibs& m_test;
    ZvProcessId m_process;
    ZvGuiAppContext* m_app = nullptr;
  };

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
  void sleep_ms(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  uint32_t now = 5000;
  std::vector<uint32_t> sleeps;
};

class Fwup : public testing::Test {
 protected:
  void SetUp() override {
    m_queues[0] = Zv_Vos_MsgQueueCreate("fwup0", 40, 8);
    m_queues[1] = Zv_Vos_MsgQueueCreate("fwup1", 40, 8);
    ASSERT_EQ(Zv_Gui_Fwup_RegisterClient(m_queues[0]), kzv_ok);
    ASSERT_EQ(Zv_Gui_Fwup_RegisterClient(m_queues[1]), kzv_ok);
  }
  void TearDown() override {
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
      for (const Message& m : drain(m_queues[i])) {
        EXPECT_EQ(m.type, kzv_msg_fwup);
        EXPECT_EQ(m.payload.size(), 4u);
        out[i].emplace_back(m.subtype, word_of(m));
      }
    }
    EXPECT_EQ(out[0], out[1]);
    return out[0];
  }

  using Reports = std::vector<std::pair<uint32_t, uint32_t>>;
  TestClock m_clock;
  zv::gui::Fwup m_fwup{m_clock};
  zv::gui::Fwup::Install m_installed{m_fwup};
  int32_t m_queues[2] = {};
};

TEST_F(Fwup, HalfOfATransferAfterAPauseIsReportedInStepsOfTenAHundredMsApart) {
  Zv_Gui_Fwup_Start();
  EXPECT_EQ(reports(), (Reports{{1, 0}}));
  m_clock.now += 100;
  Zv_Gui_Fwup_SetTotal(100);
  Zv_Gui_Fwup_SetReceived(50);
  EXPECT_EQ(reports(), (Reports{{2, 10}, {2, 20}, {2, 30}, {2, 40}, {2, 45}}));
  EXPECT_EQ(m_clock.sleeps, (std::vector<uint32_t>{100, 100, 100, 100}));
  ZvGuiFwupProgress progress{};
  Zv_Gui_Fwup_GetProgress(&progress);
  EXPECT_EQ(progress.ratio, 50u);  // not scaled to 90 %
}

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
  EXPECT_EQ(reports(), (Reports{{2, 55}, {2, 65}, {2, 75}, {2, 85}, {2, 95}, {2, 100}}));
}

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
  EXPECT_EQ(state.state, 2u);
}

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
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.percent, 90u);
  EXPECT_EQ(Zv_Gui_Fwup_Finish(5), kzv_ok);
  // A size of 0 is unknown: tens of megabytes still show 0 %.
  Zv_Gui_Fwup_Start();
  Zv_Gui_Fwup_SetTotal(0);
  Zv_Gui_Fwup_SetReceived(20'000'000);
  Zv_Gui_Fwup_GetState(&state);
  EXPECT_EQ(state.percent, 0u);
}

TEST_F(Fwup, AThirdClientFindsNoSlot) {
  const int32_t third = Zv_Vos_MsgQueueCreate("fwup2", 4, 8);
  EXPECT_EQ(Zv_Gui_Fwup_RegisterClient(third), kzv_no_mem);
  EXPECT_EQ(Zv_Gui_Fwup_UnregisterClient(third), kzv_invalid_param);
  // A client that leaves frees its slot.
  EXPECT_EQ(Zv_Gui_Fwup_UnregisterClient(m_queues[1]), kzv_ok);
  EXPECT_EQ(Zv_Gui_Fwup_RegisterClient(third), kzv_ok);
  EXPECT_EQ(Zv_Gui_Fwup_UnregisterClient(third), kzv_ok);
  (void)Zv_Vos_MsgQueueDelete(third);
  EXPECT_EQ(Zv_Gui_Fwup_RegisterClient(m_queues[1]), kzv_ok);
}

// ---- Heart rate ---------------------------------------------------------------------------------

struct Calls {
  std::vector<char> order;
  ZvHeartRateReading last{};
};

struct Client {
  char name;
  Calls* calls;
  ZvGuiAppContext* app;
  Client* unregister = nullptr;  // during its call
};

void record(const ZvHeartRateReading* reading, void* user) {
  auto* client = static_cast<Client*>(user);
  client->calls->order.push_back(client->name);
  client->calls->last = *reading;
  if (client->unregister != nullptr) {
    EXPECT_EQ(Zvapps_Lib_HeartRateUnregisterCallback(client->app, &record, client->unregister),
              kzv_ok);
    client->unregister = nullptr;
  }
}

uint32_t sample_word(uint32_t bpm, uint32_t confidence, uint32_t quality) {
  return bpm | confidence << 8 | quality << 19;
}

TEST_F(AppLibs, HeartRateReadingsReachEachClientOnce) {
  App app(*this, 5);
  ASSERT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), &record, nullptr, 0), kzv_wrong_state);
  ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
  ASSERT_EQ(Zvapps_Lib_HeartRateInit(app.get()), kzv_ok);
  Calls calls;
  Client a{'a', &calls, app.get()};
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
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 129, nullptr), kzv_gui_handled);
  EXPECT_EQ(calls.order.size(), 3u);
  EXPECT_EQ(calls.last.bpm, 0);
  EXPECT_EQ(calls.last.valid, 0);
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 5, &word), kzv_gui_not_handled);
  EXPECT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, nullptr), kzv_invalid_param);
  EXPECT_EQ(calls.order.size(), 3u);

  EXPECT_EQ(Zvapps_Lib_HeartRateUnregisterCallback(app.get(), &record, &a), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_HeartRateUnregisterCallback(app.get(), &record, &a),
            kzv_index_out_of_range);
  EXPECT_EQ(Zvapps_Lib_HeartRateRegisterCallback(nullptr, &record, &a, 0), kzv_invalid_param);
  EXPECT_EQ(Zvapps_Lib_HeartRateRegisterCallback(app.get(), nullptr, &a, 0), kzv_invalid_param);
}

TEST_F(AppLibs, AWalkSurvivesCallbacksThatUnregisterOthers) {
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
    clients[c.remover].unregister = &clients[c.removed];
    ASSERT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, &word), kzv_gui_handled);
    EXPECT_EQ(calls.order, c.expected);
  }
}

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
  const ZvHeartRateZones custom{100, 140, 170, kzv_hr_zones_custom, {}};
  const ZvHeartRateZones standard{90, 120, 150, 0, {}};
  for (const Case& c : {Case{unusable, 130, 4, 33}, Case{unusable, 160, 6, 14},
                        Case{unusable, 60, 0, 75}, Case{custom, 150, 5, 12},
                        Case{custom, 120, 3, 50}, Case{standard, 100, 2, 33},
                        Case{standard, 250, 6, 100}}) {
    SCOPED_TRACE(static_cast<int>(c.bpm));
    ASSERT_EQ(Zv_UserProfile_SetHeartRateZones(&c.zones), kzv_ok);
    const uint32_t word = sample_word(c.bpm, 2, 2);
    ASSERT_EQ(Zvapps_Lib_HeartRateEvent(app.get(), 128, &word), kzv_gui_handled);
    ZvHeartRateZoneInfo zone{};
    Zvapps_Lib_HeartRateGetZone(app.get(), &zone);
    EXPECT_EQ(zone.code, c.code);
    EXPECT_EQ(zone.percent, c.percent);
  }
  EXPECT_FALSE(Zvapps_Lib_HeartRateHasCustomZones());
  ASSERT_EQ(Zv_UserProfile_SetHeartRateZones(&custom), kzv_ok);
  EXPECT_TRUE(Zvapps_Lib_HeartRateHasCustomZones());
  EXPECT_TRUE(Zvapps_Lib_HeartRateHasRestingRate());
}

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
  auto readings = [](ZvGuiAppContext* app) {
    std::vector<uint32_t> out;
    for (const Message& m : drain(Zv_Gui_App_GetQueue(app))) {
      if (m.type == kzv_msg_heart_rate && m.subtype == 128) out.push_back(word_of(m) & 0xFF);
    }
    return out;
  };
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

// ---- PPG ----------------------------------------------------------------------------------------

TEST_F(AppLibs, PpgHasNoChannelsAndChecksTheCallersCapacity) {
  App app(*this, 5);
  EXPECT_EQ(Zvapps_Lib_PpgGetChannelCount(), 0u);
  EXPECT_EQ(Zvapps_Lib_PpgRegister(app.get()), kzv_wrong_state);
  ASSERT_EQ(Zvapps_Lib_PpgInit(app.get(), 2), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_PpgInit(app.get(), 2), kzv_wrong_state);
  // The simulator's service refuses every open.
  EXPECT_EQ(Zvapps_Lib_PpgRegister(app.get()), kzv_error);
  std::vector<uint8_t> buffer(zv_ppg_sample_set_size(2), 0xEE);
  auto* samples = reinterpret_cast<ZvPpgSampleSet*>(buffer.data());
  samples->channel_count = 1;
  EXPECT_EQ(Zvapps_Lib_PpgGetSamples(app.get(), samples), kzv_buffer_too_small);
  samples->channel_count = 2;
  EXPECT_EQ(Zvapps_Lib_PpgGetSamples(app.get(), samples), kzv_ok);
  EXPECT_EQ(samples->channel_count, 0);  // the stored (empty) set replaced the buffer's bytes
  EXPECT_EQ(buffer.back(), 0);
  EXPECT_EQ(Zvapps_Lib_PpgGetSamples(app.get(), nullptr), kzv_invalid_param);
  // No samples can be read: the event is not handled and no client is called.
  int called = 0;
  const tPpgCallback count = [](const ZvPpgSampleSet*, void* user) { ++*static_cast<int*>(user); };
  ASSERT_EQ(Zvapps_Lib_PpgRegisterCallback(app.get(), count, &called, 1), kzv_ok);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(Zvapps_Lib_PpgEvent(app.get(), 128), kzv_gui_not_handled);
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

struct BatteryClient {
  char name;
  std::vector<BatteryCall>* calls;
};

void battery_record(uint8_t percent, uint32_t charger, void* user) {
  auto* client = static_cast<BatteryClient*>(user);
  client->calls->push_back(BatteryCall{client->name, percent, charger});
}

std::vector<std::pair<uint16_t, uint16_t>> kinds(int32_t queue) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const Message& m : drain(queue)) out.emplace_back(m.type, m.subtype);
  return out;
}

using Kinds = std::vector<std::pair<uint16_t, uint16_t>>;

TEST_F(AppLibs, BatterySubscriptionsFollowTheUnionOfTheMasks) {
  App app(*this, kzv_app_id_system);
  std::vector<BatteryCall> calls;
  BatteryClient level{'l', &calls}, both{'b', &calls};
  EXPECT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, 1, 0),
            kzv_corrupt);
  ASSERT_EQ(Zvapps_Lib_BatteryInit(app.get()), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_BatteryInit(app.get()), kzv_not_permitted);
  const int32_t queue = app->queue;
  for (const uint32_t mask : {0u, 4u}) {
    EXPECT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, mask, 0),
              kzv_invalid_param);
  }
  ASSERT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &level, 1, 1), kzv_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].percent, 50);  // the level service's
  EXPECT_EQ(kinds(queue), (Kinds{{kzv_msg_battery_level, 0}}));
  // A second client with both bits adds only the charger.
  ASSERT_EQ(Zvapps_Lib_BatteryRegisterCallback(app->ui, &battery_record, &both, 3, 0), kzv_ok);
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
  ASSERT_EQ(Zv_ServiceCharger_SetState(2, 1), kzv_ok);
  (void)drain(app->queue);
  const uint16_t new_level = 42;
  ASSERT_EQ(Zvapps_Lib_BatteryEvent(app.get(), kzv_msg_battery_level, 0, &new_level), kzv_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, 'l');
  EXPECT_EQ(calls[0].percent, 42);  // not the 50 read at registration
  EXPECT_EQ(calls[0].charger, 2u);
  calls.clear();
  ASSERT_EQ(Zvapps_Lib_BatteryEvent(app.get(), kzv_msg_battery_event, 1, nullptr), kzv_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, 'c');
  EXPECT_EQ(calls[0].percent, 42);
  // The views refresh after clients were told.
  EXPECT_FALSE(drain(app->queue).empty());
  calls.clear();
  EXPECT_EQ(Zvapps_Lib_BatteryEvent(app.get(), kzv_msg_battery_event, 4, nullptr), kzv_ok);
  EXPECT_EQ(Zvapps_Lib_BatteryEvent(app.get(), 7, 0, nullptr), kzv_invalid_param);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(Zvapps_Lib_BatteryUninit(app.get()), kzv_ok);
}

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
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(kinds(owner->queue), Kinds{});
  ASSERT_EQ(Zvapps_Lib_BatteryUninit(owner.get()), kzv_ok);
  uint8_t percent = 0;
  EXPECT_EQ(Zvapps_Lib_BatteryGetBatteryPercent(&percent), kzv_corrupt);
}

// ---- Settings copy ------------------------------------------------------------------------------

TEST_F(AppLibs, TheSettingsCopyFollowsChangesThroughTheAppsSession) {
  // The service thread's part: a write's notice comes to its queue, whose route hands it to
  // the manager's fan-out to the sessions.
  const int32_t service_queue = Zv_Vos_MsgQueueCreate("svcq", 8, 8);
  m_services.settings_notices().set_service_queue(service_queue);
  auto route_notices = [&] {
    for (const Message& m : drain(service_queue)) {
      if (m.type == kzv_msg_settings_mgr) ZvSettingsMgr_NotifyChange(static_cast<uint16_t>(word_of(m)));
    }
  };
  App app(*this, 5);
  ASSERT_GT(app->settings_h, 0);
  ZvLibSysSettings copy{};
  ASSERT_EQ(Zvapps_Lib_SysSettingsInit(app.get(), &copy), kzv_ok);
  EXPECT_EQ(zv::gui::sys_settings_count(), 28u);
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetHandle(&copy), app->settings_h);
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
  ASSERT_EQ(ZvSettingsMgr_Put(app->settings_h, 43, &on, 4), kzv_ok);
  const uint32_t vibe_off = 0;
  ASSERT_EQ(ZvSettingsMgr_Put(app->settings_h, 11, &vibe_off, 4), kzv_ok);
  route_notices();
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetDnd(&copy), 0u);  // until the message is handled
  const ZvLibSysSettings before = copy;
  int notices = 0;
  for (const Message& m : drain(app->queue)) {
    if (m.type != kzv_msg_settings) continue;
    ++notices;
    EXPECT_EQ(Zvapps_Lib_SysSettingsEvent(app.get(), m.type, m.subtype, m.payload.data(), &copy),
              kzv_gui_not_handled);
  }
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetDnd(&copy), 1u);
  // Setting 11 ("vibe") is not in the copy: nothing else changed.
  ZvLibSysSettings expected = before;
  expected.dnd = 1;
  EXPECT_EQ(std::memcmp(&copy, &expected, sizeof copy), 0);
  for (const uint16_t id : {uint16_t{46}, uint16_t{48}}) {
    EXPECT_EQ(Zvapps_Lib_SysSettingsEvent(app.get(), kzv_msg_settings, 0, &id, &copy),
              kzv_gui_not_handled);
  }
  EXPECT_EQ(std::memcmp(&copy, &expected, sizeof copy), 0);
  // A separator code without a character reads as a space.
  copy.group_separator = 7;
  EXPECT_EQ(Zvapps_Lib_SysSettingsGetGroupSeparator(&copy), ' ');
  m_services.settings_notices().set_service_queue(0);
  (void)Zv_Vos_MsgQueueDelete(service_queue);
}

TEST_F(AppLibs, ASettingIdAbove48IsABrokenSystem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZvLibSysSettings copy{};
  copy.settings_h = 1;
  const uint16_t id = 49;
  EXPECT_DEATH(Zvapps_Lib_SysSettingsEvent(nullptr, kzv_msg_settings, 0, &id, &copy), "");
}

}  // namespace
