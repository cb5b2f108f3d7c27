#pragma once
// Engines with the JavaScript API installed, on the fake app thread, and the console lines a
// script prints: each test runs a fixture script as the app runner does (an uncaught error
// reported on the console) and compares the lines against its table. JavaScript timers count
// on a clock the test moves; the test runs their expiry passes itself.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "js/api/api_util.h"
#include "js/globals/animation_frames.h"
#include "js/globals/timers.h"
#include "support/js/js_fixture.h"

namespace zv::test {

// The console's lines in printed order, each without its "\r\n"; system log lines ("[I][...")
// are left out.
// The API version an app's manifest would name.
inline constexpr ZvJsApiVersion api(uint16_t major, uint16_t minor = 0) {
  return ZvJsApiVersion{major, minor, 0, {}};
}

inline std::vector<std::string> console_lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() != '[') lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class ApiTest : public JsTest {
 protected:
  static constexpr uint64_t clock_start = 1'000'000;

  explicit ApiTest(js::EngineSettings settings = {})
      : JsTest(settings, js::ApiChoice::Installed, js::ApiSettings{&ApiTest::clock}) {
    s_now.store(clock_start);
    m_app.hand_js_timers(false);
  }

  static uint64_t clock() { return s_now.load(); }
  static void advance(uint64_t ms) { s_now.fetch_add(ms); }

  // Runs `call` on the app's thread; the console lines it printed.
  std::vector<std::string> lines_of(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_app.run(call));
    return console_lines(testing::internal::GetCapturedStdout());
  }

  // Console lines of the app's scripts without their source position ("app/index.js:3> ").
  static std::vector<std::string> without_positions(std::vector<std::string> lines) {
    for (std::string& line : lines) {
      const size_t mark = line.find("> ");
      if (mark != std::string::npos && line.starts_with("app/")) line = line.substr(mark + 2);
    }
    return lines;
  }

  // Runs a script as the runner runs an app's main file.
  std::vector<std::string> run(const std::string& source, const char* file = "app/index.js") {
    return lines_of([&] {
      js::JsValue result = engine().eval(source, file);
      (void)Zv_JsAPI_ReportIfError(result.get());
      if (result.is_exception()) (void)result.release();
    });
  }

  // Runs a script, then its promise jobs and those they queue until none is left, as the
  // app's messages 97 would; the console lines of all of it.
  std::vector<std::string> run_settled(const std::string& source,
                                       const char* file = "app/index.js") {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_app.run([&] {
      js::JsValue result = engine().eval(source, file);
      (void)Zv_JsAPI_ReportIfError(result.get());
      if (result.is_exception()) (void)result.release();
    }));
    for (bool pending = true; pending;) {
      EXPECT_TRUE(m_app.run([&] {
        Zv_JContext_RunJobs();
        JSContext* context = engine().context();
        pending = context != nullptr && JS_IsJobPending(JS_GetRuntime(context)) != 0;
      }));
    }
    return console_lines(testing::internal::GetCapturedStdout());
  }

  // One expiry pass of the timers, as message 13/89 runs it.
  std::vector<std::string> expire() { return lines_of([] { Zv_JsAPI_Timers_OnExpiry(); }); }
  // The app's pre-paint.
  std::vector<std::string> pre_paint() {
    return lines_of([] { Zv_JsAPI_AnimationFrames_Run(); });
  }

  static inline std::atomic<uint64_t> s_now{clock_start};
};

}  // namespace zv::test
