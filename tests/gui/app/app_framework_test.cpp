// Native GUI apps run by the app framework on their own threads, started by a real launcher,
// drawn by the window manager on the real offscreen display: the lifecycle each kind of app
// goes through (a good view, one that fails to load, a silent one, one flooding its queue),
// the requests and notices on the way, input reaching the app, golden frames, and the app's
// resources given back when its thread ends.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/i18n/i18n_hooks.h"
#include "base/i18n/string_table.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "gui/launcher/launcher.h"
#include "gui/wm/wm.h"
#include "host/sdl/sdl_display.h"
#include "plix/lib/plix_context.h"
#include "plix/render/view_renderer.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_loader.h"
#include "support/gui/app_world.h"
#include "support/gui/test_apps.h"
#include "support/test_paths.h"

namespace {

using zv::gui::test::AppWorld;
using zv::gui::test::QueueMessage;
using zv::gui::test::TestApp;
using zv::gui::test::TestAppKind;
using zv::test::eventually;

constexpr uint32_t app = 5;
constexpr int pad_x_centre() { return zv::gui::test::pad_x + zv::gui::test::pad_w / 2; }
constexpr int pad_y_centre() { return zv::gui::test::pad_y + zv::gui::test::pad_h / 2; }

size_t count_of(const std::vector<QueueMessage>& messages, uint16_t subtype) {
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) {
    return m.type == kzv_msg_launcher && m.subtype == subtype;
  }));
}

// ---- Golden frames (348 × 250 RGBA PNG files beside this test) ---------------------------------

std::string golden_path(const std::string& name) {
  return zv::test::source_dir() + "/tests/gui/app/goldens/" + name + ".png";
}

void expect_golden(const std::vector<uint8_t>& frame, const std::string& name) {
  ASSERT_EQ(frame.size(), size_t{348} * 250 * 4);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 348;
  image.height = 250;
  image.format = PNG_FORMAT_RGBA;
  const std::string path = golden_path(name);
  if (std::getenv("ZV_UPDATE_GOLDENS") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, frame.data(), 0, nullptr), 0);
    return;
  }
  png_image golden{};
  golden.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&golden, path.c_str()), 0) << path;
  golden.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> expected(PNG_IMAGE_SIZE(golden));
  ASSERT_NE(png_image_finish_read(&golden, nullptr, expected.data(), 0, nullptr), 0);
  ASSERT_EQ(expected.size(), frame.size());
  int wrong = 0;
  std::string first;
  for (size_t i = 0; i < frame.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(frame[i + c] - expected[i + c]) <= 4) continue;
      if (wrong++ == 0) {
        first = "pixel " + std::to_string(i / 4 % 348) + "," + std::to_string(i / 4 / 348);
      }
      break;
    }
  }
  EXPECT_EQ(wrong, 0) << name << ": first at " << first;
}

uint32_t rgb_at(const std::vector<uint8_t>& frame, int x, int y) {
  const uint8_t* p = &frame.at((static_cast<size_t>(y) * 348 + x) * 4);
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

class AppFrameworkTest : public testing::Test {
 protected:
  void SetUp() override { zv::gui::test::write_test_views(world); }

  // Makes `app_id` run a fresh test app of that kind; returns it.
  TestApp& install(uint32_t app_id, TestAppKind kind) {
    apps.push_back(std::make_unique<TestApp>(kind));
    TestApp* test_app = apps.back().get();
    world.set_entry(
        app_id, [test_app](uint32_t) { test_app->run(); },
        [test_app](uint32_t) { test_app->stop(); });
    return *test_app;
  }
  uint32_t state() { return world.launcher().record().state; }
  bool reaches(uint32_t wanted) {
    const bool reached = eventually([&] {
      world.settle();
      return state() == wanted;
    });
    if (!reached) {
      std::string seen;
      for (const QueueMessage& m : world.system_messages()) {
        seen += " " + std::to_string(m.type) + "/" + std::to_string(m.subtype);
      }
      ADD_FAILURE() << "state " << state() << " instead of " << wanted << "; the launcher saw"
                    << seen;
    }
    return reached;
  }
  // Launched, created and in the foreground.
  void foreground(uint32_t app_id, uint32_t kind = kzv_launch_control_server) {
    ASSERT_EQ(world.launcher().launch(app_id, 0, kind, 0, nullptr), kzv_ok);
    ASSERT_TRUE(reaches(kzv_app_state_foreground));
  }

  std::vector<std::unique_ptr<TestApp>> apps;  // outlive the world's threads
  AppWorld world;
};

TEST_F(AppFrameworkTest, GoodAppIsCreatedForegroundedKeptByHeartbeatsAndEndsThroughItsWindow) {
  TestApp& good = install(app, TestAppKind::good);
  testing::internal::CaptureStdout();
  ASSERT_EQ(world.launcher().launch(app, 0, kzv_launch_control_server, 0, nullptr), kzv_ok);
  ASSERT_TRUE(reaches(kzv_app_state_foreground));
  const std::string launch_log = testing::internal::GetCapturedStdout();
  EXPECT_NE(launch_log.find("Launcher: Process creation of app_id 5 took "), std::string::npos)
      << launch_log;
  EXPECT_NE(launch_log.find("ms. Status:0."), std::string::npos) << launch_log;

  // Its queue and window carry the process id; 103 names both.
  const int32_t queue = Zv_Vos_MsgQueueFindByName("appq5");
  EXPECT_GT(queue, 0);
  const std::vector<QueueMessage> requests = world.system_messages();
  const auto created = std::find_if(requests.begin(), requests.end(), [](const auto& m) {
    return m.type == kzv_msg_launcher && m.subtype == kzv_launcher_created;
  });
  ASSERT_NE(created, requests.end());
  EXPECT_EQ(created->words.at(0), app);
  EXPECT_EQ(static_cast<int32_t>(created->words.at(2)), queue);
  EXPECT_EQ(static_cast<int32_t>(created->words.at(1)), world.launcher().app_window(app));
  EXPECT_EQ(world.switcher_states(), (std::vector<uint32_t>{1, 4, 5}));

  // Heartbeats: every tick's foreground message is answered, the callback runs once.
  for (int i = 0; i < 12; ++i) {
    const size_t answers = count_of(world.system_messages(), kzv_launcher_in_foreground);
    world.tick();
    ASSERT_TRUE(eventually([&] {
      return count_of(world.system_messages(), kzv_launcher_in_foreground) > answers;
    }));
  }
  world.settle();
  EXPECT_EQ(state(), kzv_app_state_foreground);
  EXPECT_EQ(world.launcher().record().timeouts, 0);
  EXPECT_EQ(good.foregrounds.load(), 1);

  world.frame();
  EXPECT_TRUE(eventually([&] {
    world.settle();
    return world.launcher().first_frame_drawn(app);
  }));

  // Closed: terminating, the exit message with the next tick, the window removed, the loop
  // ended, the process gone.
  ASSERT_EQ(world.launcher().close(app, 0), kzv_ok);
  world.settle();
  EXPECT_EQ(state(), kzv_app_state_terminating);
  world.tick();
  ASSERT_TRUE(eventually([&] { return good.ended.load(); }));
  ASSERT_TRUE(reaches(kzv_app_state_terminated));
  EXPECT_EQ(world.switcher_states(), (std::vector<uint32_t>{6, 7}));
  EXPECT_EQ(good.destroys.load(), 1);
  EXPECT_LE(Zv_Vos_MsgQueueFindByName("appq5"), 0);
  // What the app took is given back.
  EXPECT_EQ(world.services().heaps.load(), 0);
  EXPECT_EQ(world.services().key_clients.load(), 0);
  EXPECT_EQ(world.services().settings_open.load(), 0);
}

TEST_F(AppFrameworkTest, AppWhoseViewFailsAsksToBeClosedAtItsFirstLifecycleMessage) {
  TestApp& failing = install(app, TestAppKind::failing);
  ASSERT_EQ(world.launcher().launch(app, 0, kzv_launch_control_server, 0, nullptr), kzv_ok);
  ASSERT_TRUE(reaches(kzv_app_state_terminating));
  EXPECT_EQ(world.launcher().record().exit_reason, 5u);
  world.tick();
  ASSERT_TRUE(reaches(kzv_app_state_terminated));
  EXPECT_EQ(failing.creates.load(), 1);
  EXPECT_EQ(failing.foregrounds.load(), 0);
  EXPECT_EQ(world.switcher_states(), (std::vector<uint32_t>{1, 4, 6, 7}));
  const std::vector<QueueMessage> requests = world.system_messages();
  const auto close = std::find_if(requests.begin(), requests.end(), [](const auto& m) {
    return m.type == kzv_msg_launcher && m.subtype == kzv_launcher_close;
  });
  ASSERT_NE(close, requests.end());
  EXPECT_EQ(close->words.at(0), app);
  EXPECT_EQ(close->words.at(1), 5u);
}

TEST_F(AppFrameworkTest, SilentAppIsEndedAfterTenTicksAndTheNextAppWaitsForItsThread) {
  TestApp& silent = install(app, TestAppKind::silent);
  TestApp& next = install(6, TestAppKind::good);
  ASSERT_EQ(world.launcher().launch(app, 0, kzv_launch_control_server, 0, nullptr), kzv_ok);
  ASSERT_TRUE(eventually([&] { return silent.foregrounds.load() == 1; }));
  EXPECT_EQ(world.launcher().launch(6, 0, kzv_launch_control_server, 0, nullptr), kzv_pending);

  testing::internal::CaptureStdout();
  for (int i = 0; i < 9; ++i) world.tick();
  EXPECT_EQ(state(), kzv_app_state_foregrounding);
  world.tick();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Terminating app_id 5: Unresponsive"), std::string::npos) << log;

  // Stopped, its window deleted: the app's loop ends and only then does app 6 start.
  ASSERT_TRUE(eventually([&] { return silent.ended.load(); }));
  ASSERT_TRUE(eventually([&] {
    world.settle();
    return world.launcher().record().app_id == 6u && state() == kzv_app_state_foreground;
  }));
  EXPECT_EQ(world.most_processes_alive(), 1);
  EXPECT_EQ(next.foregrounds.load(), 1);
}

TEST_F(AppFrameworkTest, FullQueueLosesTheLifecycleMessageOfThatTickAndTheNextTickSendsItAgain) {
  TestApp& flooding = install(app, TestAppKind::flooding);
  world.neighbours().connected.store(true);
  testing::internal::CaptureStdout();
  // The launcher's loop waits until the app has filled its queue, so the foreground message
  // that its creation brings finds the queue full.
  world.on_system_thread([&] {
    EXPECT_EQ(world.launcher().launch(app, 0, kzv_launch_control_server, 0, nullptr), kzv_ok);
    EXPECT_TRUE(eventually([&] { return flooding.blocked.load(); }));
  });
  world.settle();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("App 5 has a full message queue"), std::string::npos) << log;
  EXPECT_EQ(world.neighbours().console(),
            (std::vector<std::string>{
                "App msg queue full, see README.md#app-message-queues for recommendations."}));
  EXPECT_EQ(state(), kzv_app_state_launching);

  flooding.stop();  // it drains its queue
  ASSERT_TRUE(eventually([&] {
    return flooding.fillers_handled.load() == flooding.fillers_queued.load();
  }));
  world.tick();
  ASSERT_TRUE(reaches(kzv_app_state_foreground));
  EXPECT_EQ(flooding.foregrounds.load(), 1);
}

TEST_F(AppFrameworkTest, TouchAndButtonsReachTheAppAndItsFramesMatchTheGoldens) {
  TestApp& good = install(app, TestAppKind::good);
  foreground(app);
  world.frame();
  std::vector<uint8_t> frame = world.wm().host.last_frame();
  EXPECT_EQ(rgb_at(frame, pad_x_centre(), pad_y_centre()), zv::gui::test::pad_colour);
  expect_golden(frame, "good_after_launch");

  world.touch(1, pad_x_centre(), pad_y_centre());
  world.frame();
  world.touch(2, pad_x_centre(), pad_y_centre());
  world.frame();
  EXPECT_EQ(good.touches_on_pad.load(), 1);
  frame = world.wm().host.last_frame();
  EXPECT_EQ(rgb_at(frame, pad_x_centre(), pad_y_centre()), zv::gui::test::pad_touched_colour);
  expect_golden(frame, "good_after_touch");

  // Buttons 0, 1 and 2 are keys 4031, 27 (Escape) and 4030: a press and its release reach
  // the view's handler as key down and key up.
  for (const auto& [button, key] : {std::pair<uint32_t, intptr_t>{0, 4031}, {1, 27}, {2, 4030}}) {
    SCOPED_TRACE(button);
    const size_t before = good.events().size();
    world.button(0x08 | button);
    world.frame();
    world.button(0x40 | button);
    world.frame();
    const auto events = good.events();
    const std::vector<std::pair<int32_t, intptr_t>> after(events.begin() + before, events.end());
    EXPECT_NE(std::find(after.begin(), after.end(), std::pair<int32_t, intptr_t>{2, key}),
              after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), std::pair<int32_t, intptr_t>{3, key}),
              after.end());
  }
}

// A system swipe's finger-up (kind 32) cancels the app's touch: the next tap is a new
// touch-down, not a move of the swiped finger.
// A touch or a button for a window the app no longer has (a request queued before that window
// went away) never reaches the app's view, and the app goes on taking input for its own.
TEST_F(AppFrameworkTest, InputForAWindowTheAppNoLongerHasIsDropped) {
  TestApp& good = install(app, TestAppKind::good);
  foreground(app);
  const int32_t queue = Zv_Vos_MsgQueueFindByName("appq5");
  const uint32_t gone = static_cast<uint32_t>(good.context()->uifwk.window) + 100;
  const auto post = [&](uint32_t kind, std::initializer_list<uint32_t> words) {
    ZvWmMsg message{kind, gone, static_cast<uint32_t>(Zv_WM_GetDesktopWindow()), {}, 77};
    size_t at = 0;
    for (const uint32_t word : words) {
      std::memcpy(message.data + at, &word, sizeof word);
      at += sizeof word;
    }
    ASSERT_EQ(Zv_Vos_MsgQueueSend(queue, kzv_msg_wm, 0, 0, &message, sizeof message), kzv_ok);
  };
  const uint32_t at_pad = static_cast<uint32_t>(pad_y_centre()) << 16 |
                          static_cast<uint32_t>(pad_x_centre());
  const size_t events_before = good.events().size();
  post(kzv_wm_msg_touch, {at_pad, 1, 0});
  post(kzv_wm_msg_touch, {at_pad, 2, 0});
  post(kzv_wm_msg_button, {0x08});
  post(kzv_wm_msg_button, {0x40});
  // A locale notice behind them: once it is handled, so are they.
  const uint16_t locale_setting = 1;
  ASSERT_EQ(Zv_Vos_MsgQueueSend(queue, kzv_msg_settings, 0, 0, &locale_setting,
                                sizeof locale_setting),
            kzv_ok);
  ASSERT_TRUE(eventually([&] { return good.language_changes.load() == 1; }));
  EXPECT_EQ(good.touches_on_pad.load(), 0);
  const auto events = good.events();
  EXPECT_EQ(std::count_if(events.begin() + static_cast<std::ptrdiff_t>(events_before),
                          events.end(),
                          [](const auto& e) { return e.second == 4031; }),
            0);

  world.touch(1, pad_x_centre(), pad_y_centre());
  world.frame();
  world.touch(2, pad_x_centre(), pad_y_centre());
  world.frame();
  EXPECT_EQ(good.touches_on_pad.load(), 1);
}

TEST_F(AppFrameworkTest, SystemSwipeCancelsTheAppsTouchAndTheNextTapIsANewPress) {
  TestApp& good = install(app, TestAppKind::good);
  foreground(app);
  world.touch(1, 170, 10);
  world.frame();
  world.touch(4, 170, 45);
  world.frame();
  world.touch(2, 170, 45);
  world.frame();
  const auto swipes = zv::gui::test::drain_queue(world.switcher_queue());
  EXPECT_EQ(std::count_if(swipes.begin(), swipes.end(),
                          [](const QueueMessage& m) { return m.type == kzv_msg_swipe; }),
            1);
  EXPECT_EQ(good.touches_on_pad.load(), 1);  // the swipe's own down

  good.touches_on_pad.store(0);
  world.touch(1, pad_x_centre(), pad_y_centre());
  world.frame();
  world.touch(2, pad_x_centre(), pad_y_centre());
  world.frame();
  EXPECT_EQ(good.touches_on_pad.load(), 1);
}

TEST_F(AppFrameworkTest, LocaleChangeReloadsTheTextsAndOtherSettingsDoNot) {
  TestApp& good = install(app, TestAppKind::good);
  foreground(app);
  const auto count = [&](int32_t code) {
    const auto events = good.events();
    return std::count_if(events.begin(), events.end(),
                         [code](const auto& e) { return e.first == code; });
  };
  const auto loads = [&] { return count(35); };
  const auto loads_before = loads();
  const int32_t queue = Zv_Vos_MsgQueueFindByName("appq5");
  for (const uint16_t setting : {42, 1}) {
    ASSERT_EQ(Zv_Vos_MsgQueueSend(queue, kzv_msg_settings, 0, 0, &setting, sizeof setting),
              kzv_ok);
  }
  ASSERT_TRUE(eventually([&] { return good.language_changes.load() == 1; }));
  // Anything the app handles after them shows both were read.
  world.tick();
  world.settle();
  EXPECT_EQ(good.language_changes.load(), 1);
  // The library's reload request (5) reads the app's view again: unloaded, then loaded as
  // at the launch.
  EXPECT_TRUE(eventually([&] { return count(36) > 0 && loads() == 2 * loads_before; }))
      << count(36) << " unloads, " << loads() << " loads after " << loads_before;
}

// Libraries reserve blocks in four slots keyed by their owner: a key twice answers 17, a fifth
// key 18; the blocks stay each key's own.
TEST_F(AppFrameworkTest, ClientDataSlotsAnswerBusyForAKeyTwiceAndNotPermittedWhenFull) {
  struct Step {
    uintptr_t key;
    uint32_t size;
    ZvStatus expected;
  };
  const std::vector<Step> steps = {
      {0x100, 16, kzv_ok},
      {0x101, 32, kzv_ok},
      {0x101, 8, kzv_busy},  // the key has a block already
      {0, 16, kzv_invalid_param},
      {0x102, 0, kzv_invalid_param},
      {0x102, 64, kzv_ok},
      {0x103, 16, kzv_ok},
      {0x104, 16, kzv_not_permitted},  // all four slots used
      {0x100, 16, kzv_busy},           // an existing key while full is still 17
  };
  std::vector<ZvStatus> statuses;
  std::vector<void*> blocks;
  void* missing = reinterpret_cast<void*>(1);
  TestApp& good = install(app, TestAppKind::good);
  good.during_create = [&](ZvGuiAppContext* context) {
    for (const Step& step : steps) {
      statuses.push_back(Zv_Gui_App_AddClientData(context, step.key, step.size));
    }
    for (uintptr_t key = 0x100; key <= 0x103; ++key) {
      blocks.push_back(Zv_Gui_App_GetClientData(context, key));
    }
    missing = Zv_Gui_App_GetClientData(context, 0x104);
  };
  foreground(app);  // creation has run

  ASSERT_EQ(statuses.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(statuses[i], steps[i].expected) << "step " << i << " key " << steps[i].key;
  }
  ASSERT_EQ(blocks.size(), 4u);
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_NE(blocks[i], nullptr) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(blocks[i], blocks[j]) << i << " " << j;
  }
  EXPECT_EQ(missing, nullptr);
}

// ---- Texts per locale ---------------------------------------------------------------------------

constexpr uint32_t text_id = 7;
std::atomic<LocaleCode> current_locale{kzv_locale_en_us};
LocaleCode read_current_locale() { return current_locale.load(); }

LocaleCode locale_of(const char* key) {
  return LocaleCode{static_cast<uint8_t>(key[0])} << 24 |
         LocaleCode{static_cast<uint8_t>(key[1])} << 16 |
         LocaleCode{static_cast<uint8_t>(key[3])} << 8 | static_cast<uint8_t>(key[4]);
}

// A text table holding one text under text_id.
std::string text_blob(const std::string& text) {
  std::string blob;
  const auto put16 = [&blob](uint32_t v) {
    blob += static_cast<char>(v & 0xFF);
    blob += static_cast<char>((v >> 8) & 0xFF);
  };
  put16(1);
  put16(0);
  put16(text_id);
  put16(0);
  put16(0);  // offset
  put16(static_cast<uint32_t>(text.size()));
  put16(0);  // the two bytes before the text area
  blob += text;
  blob += '\0';
  return blob;
}

class AppTextsTest : public AppFrameworkTest {
 protected:
  void SetUp() override {
    AppFrameworkTest::SetUp();
    zv::i18n::set_locale_reader(&read_current_locale);
  }
  void TearDown() override {
    zv::i18n::set_locale_reader(nullptr);
    current_locale.store(kzv_locale_en_us);
  }
  // Writes the blob of `text` as "texts/<key>.bin" and returns its entry.
  UifwkI18nFileEntry entry(const char* key, const std::string& text) {
    const std::string blob = text_blob(text);
    world.write_asset(std::string("texts/") + key + ".bin", blob);
    paths.push_back(std::string("/mnt/sysassets/texts/") + key + ".bin");
    return UifwkI18nFileEntry{key, static_cast<uint32_t>(blob.size()), paths.back().c_str()};
  }
  // The app's text under text_id, read while the app waits between messages.
  static std::string text_of(const TestApp& test_app) {
    const ZvGuiAppContext* context = test_app.context();
    if (context == nullptr || context->uifwk.translation_blob == nullptr) return "(none)";
    const char* text = Uifwk_I18n_FindText(
        reinterpret_cast<const UifwkI18nTable*>(context->uifwk.translation_blob), text_id);
    return text != nullptr ? text : "(absent)";
  }
  // Switches the locale and tells the app, as the settings service would.
  void change_locale(TestApp& test_app, const char* key) {
    current_locale.store(locale_of(key));
    const int before = test_app.language_changes.load();
    const uint16_t setting = 1;
    ASSERT_EQ(Zv_Vos_MsgQueueSend(Zv_Vos_MsgQueueFindByName("appq5"), kzv_msg_settings, 0, 0,
                                  &setting, sizeof setting),
              kzv_ok);
    ASSERT_TRUE(eventually([&] { return test_app.language_changes.load() == before + 1; }));
  }

  std::list<std::string> paths;  // stable c_str() for the entries
};

// Exact locale first, else the first entry of the locale's language, else the table's first.
TEST_F(AppTextsTest, TheTextsOfTheLocaleAreChosenWithFallbacksToTheLanguageAndTheFirstEntry) {
  const std::vector<UifwkI18nFileEntry> entries = {
      entry("it_it", "ciao"), entry("en_us", "hello US"), entry("fr_fr", "bonjour"),
      entry("en_gb", "hello GB")};
  uint32_t largest = 0;
  for (const UifwkI18nFileEntry& e : entries) largest = std::max(largest, e.size);
  const ZvGuiAppTranslationTable table{largest, 0, static_cast<uint32_t>(entries.size()),
                                       entries.data()};
  current_locale.store(locale_of("fr_ca"));
  TestApp& good = install(app, TestAppKind::good);
  good.set_translations(&table);
  foreground(app);
  EXPECT_EQ(text_of(good), "bonjour");  // chosen at creation
  EXPECT_EQ(good.context()->uifwk.locale, locale_of("fr_ca"));

  const struct {
    const char* locale;
    const char* text;
  } cases[] = {
      {"en_gb", "hello GB"},  // exact, though en_us comes first
      {"en_au", "hello US"},  // the first of its language
      {"de_de", "ciao"},      // no entry of its language: the first entry
      {"fr_ca", "bonjour"},
      {"it_it", "ciao"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    change_locale(good, c.locale);
    EXPECT_EQ(text_of(good), c.text);
    EXPECT_EQ(good.context()->uifwk.locale, locale_of(c.locale));
  }
}

// A blob larger than the table's largest size is refused and the texts loaded before stay.
TEST_F(AppTextsTest, BlobLargerThanTheTablesLargestIsRefusedAndTheOldTextsStay) {
  const UifwkI18nFileEntry english = entry("en_us", "hello");
  const UifwkI18nFileEntry french = entry("fr_fr", "bonjour, un texte bien plus long que l'autre");
  const std::vector<UifwkI18nFileEntry> entries = {english, french};
  const ZvGuiAppTranslationTable table{english.size, 0, 2, entries.data()};
  ASSERT_GT(french.size, table.largest_size);
  TestApp& good = install(app, TestAppKind::good);
  good.set_translations(&table);
  foreground(app);
  ASSERT_EQ(text_of(good), "hello");

  change_locale(good, "fr_fr");
  EXPECT_EQ(text_of(good), "hello");
  EXPECT_EQ(good.context()->uifwk.blob_size, table.largest_size);
  change_locale(good, "en_us");  // the app goes on with its texts
  EXPECT_EQ(text_of(good), "hello");
}

// The framework's own debug commands answer with a status first; a dump lands in the app's
// data folder.
TEST_F(AppFrameworkTest, DebugCommandsAnswerAndTheDumpIsWrittenToTheDataFolder) {
  install(app, TestAppKind::good);
  foreground(app);
  const int32_t queue = Zv_Vos_MsgQueueFindByName("appq5");
  struct Case {
    uint16_t command;
    uint8_t index;
    std::vector<uint32_t> answer;  // the status, and the answer's length in words
  };
  const Case cases[] = {{38, 0, {0}}, {41, 0, {18, 0, 0}}, {42, 0, {18}}, {45, 0, {18, 0, 0, 0}},
                        {47, 0, {18, 0}}, {46, 4, {1, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const size_t before = world.services().debug_results().size();
    ASSERT_EQ(Zv_Vos_MsgQueueSend(queue, kzv_msg_debug_command, c.command, 0, &c.index, 1),
              kzv_ok);
    ASSERT_TRUE(eventually([&] { return world.services().debug_results().size() > before; }));
    EXPECT_EQ(world.services().debug_results().back(), c.answer);
  }
  // Pool 1's statistics: its size and a use no larger than its peak.
  const uint8_t pool = 1;
  ASSERT_EQ(Zv_Vos_MsgQueueSend(queue, kzv_msg_debug_command, 46, 0, &pool, 1), kzv_ok);
  ASSERT_TRUE(eventually([&] { return world.services().debug_results().size() == 7; }));
  const std::vector<uint32_t> pool_answer = world.services().debug_results().back();
  ASSERT_EQ(pool_answer.size(), 4u);
  EXPECT_EQ(pool_answer[0], 0u);
  EXPECT_GT(pool_answer[1], 0u);
  EXPECT_LE(pool_answer[3], pool_answer[2]);

  std::string dump;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(world.root())) {
    if (entry.path().filename() == "dump.svgml") dump = entry.path().string();
  }
  ASSERT_FALSE(dump.empty());
  EXPECT_NE(dump.find("/private/data/dump.svgml"), std::string::npos) << dump;
  std::ifstream file(dump);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("pad"), std::string::npos) << text;
}

// A system without room for the app's key client ends that app, not the simulator: no window,
// what it took given back, its process over, the launcher free for the next.
TEST_F(AppFrameworkTest, AppThatCannotJoinTheKeyServiceEndsAndTheLauncherGoesOn) {
  TestApp& refused = install(app, TestAppKind::good);
  world.services().refuse_key_client.store(true);
  ASSERT_EQ(world.launcher().launch(app, 0, kzv_launch_control_server, 0, nullptr), kzv_ok);
  ASSERT_TRUE(eventually([&] { return refused.ended.load(); }));
  ASSERT_TRUE(reaches(kzv_app_state_terminated));
  EXPECT_EQ(world.switcher_states(), (std::vector<uint32_t>{1, 7}));
  EXPECT_EQ(world.services().heaps.load(), 0);
  EXPECT_EQ(refused.foregrounds.load(), 0);

  world.services().refuse_key_client.store(false);
  install(app, TestAppKind::good);
  foreground(app);
}

// Screenshots taken in a loop while apps come and go: each capture is of a composed frame,
// never of an app's context while the app frees it.
TEST_F(AppFrameworkTest, ScreenshotsInALoopWhileAppsAreTornDown) {
  zv::sdl::Display* display = zv::sdl::Display::installed();
  ASSERT_NE(display, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> captured{0};
  zv::test::VosThread capturer(kzv_app_id_system, [&] {
    std::vector<uint8_t> pixels(size_t{348} * 250 * 4);
    while (!stop.load()) {
      if (display->capture_screenshot(pixels.data(), 200)) captured.fetch_add(1);
    }
  });
  for (int round = 0; round < 4; ++round) {
    TestApp& good = install(app, TestAppKind::good);
    foreground(app);
    world.frame();
    ASSERT_EQ(world.launcher().close(app, 0), kzv_ok);
    world.settle();
    world.tick();
    ASSERT_TRUE(eventually([&] { return good.ended.load(); }));
    ASSERT_TRUE(reaches(kzv_app_state_terminated));
  }
  world.frame();
  stop.store(true);
  EXPECT_TRUE(capturer.join());
  EXPECT_GT(captured.load(), 0);
}

// An app has one window: a second one it asks for is refused and it runs on. Messages that
// reach its queue for a window that is not its own (one made for that queue by the system, or
// one gone) are answered where the window manager waits and otherwise dropped: its resume does
// not resume the app, its pre-paint and draw are not left to the window manager's 10 s request
// time-out (which would log the failed wait), and its close does not end the app.
TEST_F(AppFrameworkTest, SecondWindowIsRefusedAndMessagesForAnotherWindowOnItsQueueAreDropped) {
  TestApp& good = install(app, TestAppKind::good);
  std::atomic<int32_t> asked{0};
  good.during_create = [&](ZvGuiAppContext* context) {
    const ZvWmRect rect{10, 10, 100, 100};
    asked.store(Zv_WM_CreateWindow("two", &rect, Zv_WM_GetDesktopWindow(), context->queue));
  };
  foreground(app);
  EXPECT_EQ(asked.load(), -static_cast<int32_t>(kzv_no_mem));
  world.frame();
  const int resumes = good.resumes.load();

  const ZvWmRect rect{10, 10, 100, 100};
  const int32_t other =
      Zv_WM_CreateWindow("two", &rect, Zv_WM_GetDesktopWindow(), good.context()->queue);
  ASSERT_GT(other, 0);
  ASSERT_EQ(Zv_WM_SetVisible(other, true), kzv_ok);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Zv_WM_InvalidateWindow(other, nullptr, 0), kzv_ok);
    world.frame();
  }
  ASSERT_EQ(Zv_WM_DeleteWindow(other), kzv_ok);
  world.frame();
  // The app's own window is still drawn and takes input.
  world.touch(1, pad_x_centre(), pad_y_centre());
  world.frame();
  world.touch(2, pad_x_centre(), pad_y_centre());
  world.frame();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("Zv_WM_SendMessageWaitReply"), std::string::npos) << log;
  EXPECT_EQ(good.touches_on_pad.load(), 1);
  EXPECT_EQ(good.resumes.load(), resumes);
  world.settle();
  EXPECT_EQ(state(), kzv_app_state_foreground);
  EXPECT_FALSE(good.ended.load());
}

// The context block: when the descriptor's allocator cannot give the full block, the app runs
// in the 6,144-byte fallback, with a smaller pool for the library.
std::vector<uint32_t> g_context_requests;
void* refuse_large_contexts(uint32_t size) {
  g_context_requests.push_back(size);
  return size <= 6144 ? std::malloc(size) : nullptr;
}

TEST_F(AppFrameworkTest, AppWhoseFullContextCannotBeHadRunsInTheSmallBlock) {
  TestApp& good = install(app, TestAppKind::good);
  g_context_requests.clear();
  good.set_context_allocator(&refuse_large_contexts);
  foreground(app);
  EXPECT_EQ(g_context_requests, (std::vector<uint32_t>{120'832, 6144}));
  world.frame();
  world.touch(1, pad_x_centre(), pad_y_centre());
  world.frame();
  world.touch(2, pad_x_centre(), pad_y_centre());
  world.frame();
  EXPECT_EQ(good.touches_on_pad.load(), 1);
  ASSERT_EQ(world.launcher().close(app, 0), kzv_ok);
  world.settle();
  world.tick();
  ASSERT_TRUE(eventually([&] { return good.ended.load(); }));
}

// Every window-manager message (48 bytes) and every payload the descriptor names must fit
// the app's queue: 48 runs, a larger size stops the process.
TEST_F(AppFrameworkTest, MessageSizeOfAWindowManagerMessageRunsAndALargerOneIsFatal) {
  TestApp& good = install(app, TestAppKind::good);
  good.set_message_size(48);
  foreground(app);
  world.frame();

  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        ZvGuiAppDescriptor descriptor = good.descriptor();
        descriptor.msg_size = 49;
        (void)appCommon_InitContext(&descriptor);
      },
      "msg_size");
}

// A view the app closes is taken off the stack once the message that closed it is handled,
// not left to the next frame.
int views_of(ZvGuiAppContext* app) {
  int count = 0;
  for (svgml* view = context_get_view_list(app->ui); view != nullptr; view = view->up) ++count;
  return count;
}

TEST_F(AppFrameworkTest, AViewClosedWhileHandlingAMessageIsGoneBeforeTheNextOne) {
  TestApp& good = install(app, TestAppKind::good);
  std::atomic<int> before{-1}, opened{-1}, after{-1};
  good.on_call = [&](ZvGuiAppContext* context) {
    if (before.load() < 0) {
      before.store(views_of(context));
      svgml* over = zv::plix::top_view(context->ui);
      svgml* second = read_svgml(over, context->ui, zv::gui::test::good_view_path, 348, 250, 0,
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
      opened.store(views_of(context));
      if (second != nullptr) (void)start_view_close(second, 0);
    } else {
      after.store(views_of(context));
    }
  };
  foreground(app);
  const int32_t queue = Zv_Vos_MsgQueueFindByName("appq5");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Zv_Vos_MsgQueueSend(queue, zv::gui::test::call_type, 0, 0, nullptr, 0), kzv_ok);
  }
  ASSERT_TRUE(eventually([&] { return good.calls_handled.load() == 2; }));
  EXPECT_EQ(opened.load(), before.load() + 1);
  EXPECT_EQ(after.load(), before.load());
}

}  // namespace
