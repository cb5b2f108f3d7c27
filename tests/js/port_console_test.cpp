// The app console's lines on standard output: positions, the 127-byte cut that keeps the line
// end and whole characters, traces and the engine log's levels.

#include "js/port/bramoport_console.h"
#include "js/port/port.h"
#include "support/js/js_fixture.h"

namespace zv::test {
namespace {

// Runs the port's console calls on the app's thread and compares the exact bytes they put on
// standard output. Messages, traces and engine log lines are called directly, while the last test
// goes through a script error that the engine reports. Line and column numbers go in counted from
// 0 and are printed counted from 1.
class PortConsole : public JsTest {
 protected:
  void SetUp() override { start_engine(); }

  // Capture surrounds the whole run on the app's thread, so the result holds everything printed
  // during the call.
  std::string output_of(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_app.run(call));
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(PortConsole, MessagesPrintTheirPositionAndAreCutAt127Bytes) {
  const std::string long_text(200, 'x');
  // "é" is two bytes: the cut must not leave half of one.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  // The prefix "a.js:1:1> " takes 10 of the 127 bytes, leaving 117 for text, or 115 when "\r\n"
  // must fit. The accents stop at 114, since byte 115 would be half a character; that line is 126
  // bytes long.
  const struct {
    const char* name;
    uint32_t line;
    uint32_t column;
    bool newline;
    std::string text;
    std::string printed;
  } rows[] = {
      {"", 0, 0, true, "hello", ":1:1> hello\r\n"},
      {"app/index.js", 2, 4, false, "x", "app/index.js:3:5> x"},
      {"a.js", 0, 0, false, long_text, "a.js:1:1> " + long_text.substr(0, 117)},
      {"a.js", 0, 0, true, long_text, "a.js:1:1> " + long_text.substr(0, 115) + "\r\n"},
      {"a.js", 0, 0, true, accents, "a.js:1:1> " + accents.substr(0, 114) + "\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.printed.substr(0, 20));
    const std::string out = output_of([&] {
      Zv_Bramoport_Console_Message(1, row.name, row.line, row.column, row.newline,
                                   row.text.c_str());
    });
    EXPECT_EQ(out, row.printed);
    EXPECT_LE(out.size(), 127u);
  }
}

TEST_F(PortConsole, TracesPrintTheFirstFramesPositionThenEveryFrame) {
  const char* names[] = {"app/a.js", "app/b.js"};
  const uint32_t lines[] = {0, 9};
  const uint32_t columns[] = {0, 2};
  const ZvBramoportBacktrace backtrace{2, names, lines, columns};
  EXPECT_EQ(output_of([&] { Zv_Bramoport_Console_Trace(2, &backtrace, true, "Unhandled boom"); }),
            "app/a.js:1:1> Unhandled boom\r\n  at app/a.js:1:1\r\n  at app/b.js:10:3\r\n");
  // With no frames there is no position to count from 1, so the line shows "(null):0:0" and no
  // "at" lines follow.
  const ZvBramoportBacktrace empty{0, nullptr, nullptr, nullptr};
  EXPECT_EQ(output_of([&] { Zv_Bramoport_Console_Trace(0, &empty, true, "t"); }),
            "(null):0:0> t\r\n");
}

TEST_F(PortConsole, TheEngineLogIsCutKeepingItsLineEnd) {
  const std::string long_text(300, 'y');
  // 125 bytes of text and the two of the line end make up the 127.
  EXPECT_EQ(output_of([&] { jerry_port_log(3, "%s\r\n", long_text.c_str()); }),
            long_text.substr(0, 125) + "\r\n");
  EXPECT_EQ(output_of([&] { jerry_port_log(5, "n=%d\n", 5); }), "n=5\n");
}

TEST_F(PortConsole, AnUncaughtErrorIsReportedWithItsFrames) {
  const std::string out = output_of([&] {
    js::JsValue result = engine().eval("function f() {\n  throw new TypeError('bad');\n}\nf();",
                                       "app/index.js");
    EXPECT_TRUE(engine().report_if_error(result));
  });
  EXPECT_EQ(out,
            "app/index.js:2:1> Unhandled TypeError: bad\r\n"
            "  at app/index.js:2:1\r\n  at app/index.js:4:1\r\n");
}

}  // namespace
}  // namespace zv::test
