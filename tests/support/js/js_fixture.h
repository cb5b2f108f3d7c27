#pragma once
// What the JavaScript framework's tests stand on: the contexts below it (base, host, services
// and app management, installed for the C calls), a JavaScript context of the test's own, a
// fake GUI app framework that records the launcher requests, and a fake app thread: a real vOS
// queue whose loop runs the test's calls, the promise-job message (97), the JavaScript timers'
// expiry (13/89) and heartbeats, as an app's thread will once the app framework exists.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/appmgr/appmgr_contexts.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/timer_service.h"
#include "base/vos/vos_context.h"
#include "js/globals/timers.h"
#include "js/jcontext/jcontext.h"
#include "js/startup/js_context.h"
#include "plix/glue/ui_glue.h"

namespace zv::test {

using namespace std::chrono_literals;
inline constexpr auto js_watchdog = 20s;

// Message types of the fake app thread's own.
inline constexpr uint16_t app_call_message = 200;
inline constexpr uint16_t app_heartbeat_message = 201;
inline constexpr uint16_t app_quit_message = 202;

class FakeAppFramework final : public js::AppFramework {
 public:
  struct Request {
    js::LauncherRequest request;
    uint32_t process_id;
    uint32_t reason;
  };

  int32_t app_queue(ZvGuiAppContext*) override { return queue.load(); }
  ZvStatus exit_app(ZvGuiAppContext*) override {
    ++exits;
    return kzv_ok;
  }
  int32_t settings_handle(ZvGuiAppContext*) override { return settings; }
  const char* launch_arguments(ZvGuiAppContext*, uint32_t* out_kind) override {
    *out_kind = arguments != nullptr ? 1 : 0;
    return arguments;
  }
  ZvStatus invalidate_window(PlixContext*, uint32_t delay_ms) override {
    redraws.push_back(delay_ms);
    return kzv_ok;
  }
  ZvStatus aod_state(bool* out_active) override {
    *out_active = aod;
    return kzv_ok;
  }
  ZvStatus launcher_request(js::LauncherRequest request, uint32_t process_id,
                            uint32_t reason) override {
    std::lock_guard lock(m_mutex);
    m_requests.push_back({request, process_id, reason});
    return kzv_ok;
  }
  std::vector<Request> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

  std::atomic<int32_t> queue{0};
  int32_t settings = 0;
  const char* arguments = nullptr;
  bool aod = false;
  int exits = 0;
  std::vector<uint32_t> redraws;

 private:
  std::mutex m_mutex;
  std::vector<Request> m_requests;
};

// The vOS timer service's thread, as start-up runs it, for the life of the object.
class TimerThread {
 public:
  TimerThread() : m_thread([this] { m_timers.run(); }) {}
  ~TimerThread() {
    m_timers.stop();
    m_thread.join();
  }
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

 private:
  vos::TimerService& m_timers = vos::Context::the().timers();
  std::thread m_thread;
};

// A thread with a vOS queue that runs what the test hands it, message 97 as an app does, and
// heartbeats between them.
class FakeAppThread {
 public:
  FakeAppThread() {
    // Payloads as large as an app queue's (the companion link's notices take 16 bytes).
    m_queue = Zv_Vos_MsgQueueCreate("appq6f", 32, 24);
    EXPECT_GT(m_queue, 0);
    m_thread = std::thread([this] { loop(); });
  }
  ~FakeAppThread() {
    (void)Zv_Vos_MsgQueueSend(m_queue, app_quit_message, 0, 0, nullptr, 0);
    m_thread.join();
    (void)Zv_Vos_MsgQueueDelete(m_queue);
  }
  FakeAppThread(const FakeAppThread&) = delete;
  FakeAppThread& operator=(const FakeAppThread&) = delete;

  int32_t queue() const { return m_queue; }
  // Whether message 13/89 runs the JavaScript timers (tests on a clock of their own run the
  // expiry passes themselves).
  void hand_js_timers(bool hand) { m_hand_js_timers.store(hand); }

  // Runs `call` on the app's thread and waits for it; false when it did not end in time.
  bool run(const std::function<void()>& call) {
    bool done = false;
    std::function<void()> wrapped = [&] {
      call();
      std::lock_guard lock(m_mutex);
      done = true;
      m_changed.notify_all();
    };
    std::function<void()>* pointer = &wrapped;
    if (Zv_Vos_MsgQueueSend(m_queue, app_call_message, 0, 0, &pointer, sizeof pointer) != kzv_ok) {
      return false;
    }
    std::unique_lock lock(m_mutex);
    const bool ended = m_changed.wait_for(lock, js_watchdog, [&] { return done; });
    // A call that did not end still points into this frame: nothing can be done but stop.
    if (!ended) std::abort();
    return ended;
  }

  // Posts a heartbeat and waits until the thread has answered it.
  bool heartbeat() {
    const uint32_t before = m_heartbeats.load();
    if (Zv_Vos_MsgQueueSend(m_queue, app_heartbeat_message, 0, 0, nullptr, 0) != kzv_ok) {
      return false;
    }
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, js_watchdog, [&] { return m_heartbeats.load() > before; });
  }

  uint32_t promise_messages() const { return m_promise_messages.load(); }
  uint32_t timer_messages(uint16_t subtype) const {
    return subtype == kzv_msg_js_timer ? m_js_timers.load() : 0;
  }
  // Waits until a JavaScript timer message has arrived `count` times in all.
  bool wait_js_timer(uint32_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, js_watchdog, [&] { return m_js_timers.load() >= count; });
  }
  std::vector<ZvVosQueueMsg> other_messages() {
    std::lock_guard lock(m_mutex);
    return m_other;
  }

 private:
  void loop() {
    for (;;) {
      ZvVosQueueMsg message{};
      if (vos::receive(m_queue, kzv_wait_forever, message) != kzv_ok) continue;
      switch (message.type) {
        case app_call_message: {
          std::function<void()>* call = nullptr;
          std::memcpy(&call, message.payload, sizeof call);
          (*call)();
          break;
        }
        case kzv_msg_js_promise_jobs:
          ++m_promise_messages;
          // One may still come after the test's context went.
          if (js::Context::installed() != nullptr) Zv_JContext_RunJobs();
          break;
        case app_heartbeat_message: {
          std::lock_guard lock(m_mutex);
          ++m_heartbeats;
          m_changed.notify_all();
          break;
        }
        case kzv_msg_timer: {
          // Handled before it is counted, so that a test waiting for it sees what it did.
          if (message.subtype == kzv_msg_js_timer && m_hand_js_timers.load() &&
              js::Context::installed() != nullptr) {
            Zv_JsAPI_Timers_OnExpiry();
          }
          std::lock_guard lock(m_mutex);
          if (message.subtype == kzv_msg_js_timer) ++m_js_timers;
          m_changed.notify_all();
          break;
        }
        case app_quit_message:
          return;
        default: {
          std::lock_guard lock(m_mutex);
          m_other.push_back(message);
          break;
        }
      }
    }
  }

  int32_t m_queue = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::atomic<uint32_t> m_heartbeats{0};
  std::atomic<uint32_t> m_promise_messages{0};
  std::atomic<uint32_t> m_js_timers{0};
  std::atomic<bool> m_hand_js_timers{true};
  std::vector<ZvVosQueueMsg> m_other;
};

// The installed file system's root moved to a fresh temporary folder for the test's life.
class TempRoot {
 public:
  TempRoot() {
    char pattern[] = "/tmp/zv_js_XXXXXX";
    char previous[PATH_MAX];
    if (mkdtemp(pattern) == nullptr || getcwd(previous, sizeof previous) == nullptr) {
      ADD_FAILURE() << "no temporary tree";
      return;
    }
    m_path = pattern;
    // The file system takes its root from the working directory. The app's thread runs with
    // the default process id, whose app folders the app framework would set up.
    EXPECT_EQ(chdir(pattern), 0);
    zv_vfs_init("apps/112/", "/private/data/");
    EXPECT_EQ(chdir(previous), 0);
  }
  ~TempRoot() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

 private:
  std::string m_path;
};

// The contexts, a JavaScript context with the fake framework, and an app thread on whose
// queue the framework's app lives. `start_engine` builds the engine there.
class JsTest : public ::testing::Test {
 protected:
  // `api`: whether engines get the JavaScript API (tests of the engine alone run it bare).
  explicit JsTest(js::EngineSettings settings = {}, js::ApiChoice api = js::ApiChoice::None,
                  js::ApiSettings api_settings = {})
      : m_api(api), m_js(m_contexts.appmgr().bridge(), &m_framework, settings, api, api_settings) {
    m_framework.queue = m_app.queue();
  }
  ~JsTest() override {
    stop_engine();
    if (m_ui != nullptr) (void)glue_destroy_context(m_ui);
  }

  // The engine on the app's thread; without the API, with the promise slot that the API
  // would allocate. `version`: the app's API version.
  void start_engine(bool with_promise_slot = true, ZvJsApiVersion version = {1, 0, 0, {}}) {
    m_ui = glue_create_context(nullptr);
    ASSERT_NE(m_ui, nullptr);
    ASSERT_TRUE(m_app.run([&] {
      ZvJContextInitOptions options{};
      options.app_context = reinterpret_cast<ZvGuiAppContext*>(&m_app_record);
      options.ui_context = m_ui;
      options.api_version = version;
      Zv_JContext_Create(&options);
      if (with_promise_slot && *Zv_JContext_GetSlotAddress(kzv_jcontext_slot_promise) == nullptr) {
        *Zv_JContext_GetSlotAddress(kzv_jcontext_slot_promise) = Zv_Bramoport_Malloc(1);
      }
    }));
  }
  // A new engine for an app of another API version: the old one and its widget-library
  // context go first.
  void restart_engine(ZvJsApiVersion version) {
    stop_engine();
    if (m_ui != nullptr) (void)glue_destroy_context(m_ui);
    m_ui = nullptr;
    start_engine(true, version);
  }
  void stop_engine() {
    if (!m_js.engine().live()) return;
    (void)m_app.run([&] {
      // The API frees its own slot.
      void** slot = Zv_JContext_GetSlotAddress(kzv_jcontext_slot_promise);
      if (m_api == js::ApiChoice::None && slot != nullptr && *slot != nullptr) {
        Zv_Bramoport_Free(*slot);
        *slot = nullptr;
      }
      Zv_JContext_Destroy();
    });
  }

  js::Engine& engine() { return m_js.engine(); }

  // Evaluates on the app's thread; the result as text, or "!" and the uncaught text.
  std::string eval(const std::string& source, const char* file = "app/index.js") {
    std::string text;
    EXPECT_TRUE(m_app.run([&] {
      js::JsValue result = engine().eval(source, file);
      JSContext* context = engine().context();
      if (context == nullptr) {  // the engine never started
        text = "!";
        return;
      }
      if (result.is_exception()) {
        js::JsValue error(context, JS_GetException(context));
        const char* message = JS_ToCString(context, error.get());
        text = std::string("!") + (message != nullptr ? message : "");
        JS_FreeCString(context, message);
        return;
      }
      const char* value = JS_ToCString(context, result.get());
      text = value != nullptr ? value : "";
      JS_FreeCString(context, value);
    }));
    return text;
  }

  js::ApiChoice m_api;
  AppmgrContexts m_contexts;
  TempRoot m_root;  // after the base context, whose file system it moves
  FakeAppFramework m_framework;
  FakeAppThread m_app;
  js::Context m_js;
  js::Context::Install m_js_installed{m_js};
  PlixContext* m_ui = nullptr;
  int m_app_record = 0;
};

// The contexts and an app thread with the API installed, for the benchmarks: the fixture's
// parts within reach outside a test. `settings`: the engine's (its heap), default as an app's.
class JsBench : public JsTest {
 public:
  explicit JsBench(js::EngineSettings settings = {}) : JsTest(settings, js::ApiChoice::Installed) {}
  void TestBody() override {}
  using JsTest::engine;
  using JsTest::m_app;
  using JsTest::start_engine;
  using JsTest::stop_engine;
};

}  // namespace zv::test
