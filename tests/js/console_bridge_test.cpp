// The app's console reaches the developer tools: a fake relay on loopback receives
// "console.message" and "console.traceMessage" with 0-based positions when a script's
// uncaught error is reported on the app's thread, and the lines of a script's console.log, of
// a timer's callback (the real backing timer's 13/89) and of a promise reaction (97 through
// the app's own queue).

#include "support/appmgr/bridge_fixture.h"
#include "base/util/uuid.h"
#include "support/js/js_fixture.h"

namespace zv::test {
namespace {

constexpr uint32_t js_app = 5;

// The registry and launcher as the bridge sees them: app 5 is a sideloaded JavaScript app.
class OneJsApp final : public appmgr::BridgeApps {
 public:
  ZvStatus local_id(const ZvUuid&, uint32_t* out) override {
    *out = js_app;
    return kzv_ok;
  }
  ZvStatus uuid(uint32_t, ZvUuid* out) override {
    (void)Zvutil_Uuid_FromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", out);
    return kzv_ok;
  }
  ZvStatus build_id(uint32_t, uint64_t* out) override {
    *out = 0x10;
    return kzv_ok;
  }
  bool is_js_app(uint32_t id) override { return id == js_app; }
};

class RunningJsApp final : public appmgr::BridgeLauncher {
 public:
  uint32_t current_app() override { return js_app; }
  int32_t app_queue(uint32_t) override { return 0; }
  ZvStatus launch(uint32_t) override { return kzv_ok; }
  ZvStatus close(uint32_t, uint32_t) override { return kzv_ok; }
};

class ConsoleBridge : public BridgeTest {
 protected:
  void SetUp() override { start(&m_launcher, &m_apps); }

  RunningJsApp m_launcher;
  OneJsApp m_apps;
  // The contexts below the JavaScript framework, on the bridge tree's base.
  host::Context m_host{m_tree.base()};
  host::Context::Install m_host_installed{m_host};
  services::Context m_services{m_host};
  services::Context::Install m_services_installed{m_services};
  appmgr::Context m_appmgr{m_services};
  appmgr::Context::Install m_appmgr_installed{m_appmgr};
  FakeAppFramework m_framework;
  FakeAppThread m_app;
};

TEST_F(ConsoleBridge, AThrowingScriptsConsoleAndTraceReachTheRelay) {
  initialize_bridge();
  // The engine alone: the port's console calls of this test are the only lines.
  js::Context js(*m_bridge, &m_framework, js::EngineSettings{}, js::ApiChoice::None);
  js::Context::Install installed(js);
  m_framework.queue = m_app.queue();
  PlixContext* ui = glue_create_context(nullptr);
  ASSERT_NE(ui, nullptr);
  int app_record = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m_app.run([&] {
    ZvJContextInitOptions options{};
    options.app_context = reinterpret_cast<ZvGuiAppContext*>(&app_record);
    options.ui_context = ui;
    Zv_JContext_Create(&options);
    Zv_Bramoport_Console_Message(3, "app/index.js", 0, 0, true, "starting");
    // 300 two-byte characters: the tools get the first 127 of them, never half of one.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    Zv_Bramoport_Console_Message(1, "app/index.js", 0, 0, false, accents.c_str());
    js::JsValue result = js.engine().eval(
        "function fail() {\n  throw new Error('boom');\n}\nfail();\n", "app/index.js");
    EXPECT_TRUE(js.engine().report_if_error(result));
    Zv_JContext_Destroy();
  }));
  const std::string out = testing::internal::GetCapturedStdout();
  (void)glue_destroy_context(ui);
  EXPECT_EQ(js.engine().leaked(), 0u);
  EXPECT_NE(out.find("app/index.js:1:1> starting\r\n"), std::string::npos) << out;
  // The trace's lines in order; the bridge thread's own log lines may come between them.
  size_t at = 0;
  for (const char* line : {"app/index.js:2:1> Unhandled Error: boom\r\n",
                           "  at app/index.js:2:1\r\n", "  at app/index.js:4:1\r\n"}) {
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << out;
  }

  // The tools heard of the running app when they initialized the bridge.
  EXPECT_NE(next_sent().find("experimental.lifecycle.appRunning"), std::string::npos);
  const std::string message = next_sent();
  EXPECT_NE(message.find(R"("method":"console.message")"), std::string::npos) << message;
  EXPECT_NE(message.find(R"("starting")"), std::string::npos) << message;
  std::string expected_accents;
  for (int i = 0; i < 127; ++i) expected_accents += "\xC3\xA9";
  const std::string long_message = next_sent();
  EXPECT_NE(long_message.find("\"message\":[\"" + expected_accents + "\"]"), std::string::npos)
      << long_message;
  const std::string trace = next_sent();
  EXPECT_NE(trace.find(R"("method":"console.traceMessage")"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Unhandled Error: boom"), std::string::npos) << trace;
  // Lines 2 and 4 of app/index.js, 0-based.
  EXPECT_NE(trace.find(R"("stack":[{"source":"app:///app/index.js","line":1,"column":0},)"
                       R"({"source":"app:///app/index.js","line":3,"column":0}])"),
            std::string::npos)
      << trace;
}

TEST_F(ConsoleBridge, AScriptsTimerAndPromiseLinesReachStdoutAndTheRelay) {
  initialize_bridge();
  js::Context js(*m_bridge, &m_framework, js::EngineSettings{}, js::ApiChoice::Installed);
  js::Context::Install installed(js);
  const TimerThread timer_thread;  // the backing timer's expiry
  m_framework.queue = m_app.queue();
  PlixContext* ui = glue_create_context(nullptr);
  ASSERT_NE(ui, nullptr);
  int app_record = 0;
  // The capture ends before anything is asserted, so that a failure's text is not swallowed.
  testing::internal::CaptureStdout();
  const bool started = m_app.run([&] {
    ZvJContextInitOptions options{};
    options.app_context = reinterpret_cast<ZvGuiAppContext*>(&app_record);
    options.ui_context = ui;
    options.api_version = ZvJsApiVersion{1, 0, 0, {}};
    Zv_JContext_Create(&options);
    js::JsValue result = js.engine().eval(
        "console.log('a', 1);\n"
        "setTimeout(function() { console.log('timer'); }, 0);\n"
        "Promise.resolve(1).then(function(v) { console.log('promise', v); });\n",
        "app/index.js");
    EXPECT_FALSE(result.is_exception());
  });
  // The backing timer's expiry ran the timer; the promise's message 97 was queued before the
  // heartbeat.
  const bool timer_ran = started && m_app.wait_js_timer(1);
  const bool answered = started && m_app.heartbeat();
  const bool stopped = m_app.run([&] { Zv_JContext_Destroy(); });
  const std::string out = testing::internal::GetCapturedStdout();
  (void)glue_destroy_context(ui);
  ASSERT_TRUE(started);
  EXPECT_TRUE(timer_ran);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(stopped);
  EXPECT_GE(m_app.promise_messages(), 1u);
  EXPECT_EQ(js.engine().leaked(), 0u);
  for (const char* line : {"app/index.js:1:1> a\r\n", "app/index.js:1:1> 1\r\n",
                           "app/index.js:2:1> timer\r\n", "app/index.js:3:1> promise\r\n",
                           "app/index.js:3:1> 1\r\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
  }

  EXPECT_NE(next_sent().find("experimental.lifecycle.appRunning"), std::string::npos);
  // The five lines in the order they were printed; the timer's and the promise's may come in
  // either order.
  std::vector<std::string> messages;
  for (int i = 0; i < 5; ++i) messages.push_back(next_sent());
  const auto sent = [&](const std::string& text, int line) {
    const std::string wanted = "\"position\":{\"source\":\"app:///app/index.js\",\"line\":" +
                               std::to_string(line) + ",\"column\":0},\"kind\":\"log\","
                               "\"message\":[\"" + text + "\"]";
    for (const std::string& message : messages) {
      if (message.find(R"("method":"console.message")") != std::string::npos &&
          message.find(wanted) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(sent("a", 0)) << messages[0];
  EXPECT_TRUE(sent("1", 0));
  EXPECT_TRUE(sent("timer", 1));
  EXPECT_TRUE(sent("promise", 2));
  EXPECT_TRUE(sent("1", 2));
  EXPECT_NE(messages[0].find(R"("message":["a"])"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace zv::test
