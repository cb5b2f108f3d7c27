// The debug keys of a running loop: each key's message and effect, keys that still reach the
// app, and the screenshot into the Desktop folder of a temporary home.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "support/plix/input_fixture.h"
#include "plix/dispatch/event_trace.h"
#include "plix/gfx/graphics.h"
#include "plix/input/loop_input.h"
#include "plix/lib/plix_context.h"

namespace zv::plix::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* view_markup =
    "<svg id='root' width='64' height='48' viewport-fill='black'>"
    "<rect id='a' x='0' y='0' width='32' height='48' fill='red'/></svg>";

// Modifier bits in the key's data word. Cases combine them, so shift | command is 0x5 and control
// | command is 0x6.
constexpr uintptr_t shift = 0x1, control = 0x2, command = 0x4;

class DebugKeys : public InputTest {
 protected:
  // A key pressed and released as the app framework delivers it (under the GL lock); the
  // console lines it wrote.
  std::string press_key(uint32_t code, uintptr_t data) {
    // The capture starts before the key is delivered and is read only after the inner block has
    // released the GL lock, so output written under the lock is included.
    testing::internal::CaptureStderr();
    {
      sdl::GlContextGuard gl(host_display());
      EXPECT_EQ(glue().key(true, code, data), 0);
      EXPECT_EQ(glue().key(false, code, data), 0);
    }
    return testing::internal::GetCapturedStderr();
  }
  // The line must be followed by CR LF, so a message that continues past the expected text does
  // not match. Text in front of it is not checked.
  static bool has(const std::string& out, const std::string& line) {
    return out.find(line + "\r\n") != std::string::npos;
  }
};

// All cases run in order on one view and one context, so their effects add up: the reload and the
// orientation change happen before the trace keys. The checks after the loop read the state left
// by the whole sequence.
TEST_F(DebugKeys, EachKeyWritesItsMessageAndTheAppSeesNothing) {
  struct Case {
    uint32_t code;
    uintptr_t data;
    const char* message;
  };
  const Case cases[] = {
      {'a', command,
       "PLIX: Cannot start autotest (compiled WITHOUT_AUTOTEST or WITHOUT_FILES or WITHOUT_PNG "
       "or WITHOUT_PRINT_SVGML)"},
      {'A', shift | command, "PLIX: Cannot toggle autotest on/off (compiled WITHOUT_AUTOTEST)"},
      {'d', command, "PLIX: Draw test started"},
      {'R', shift | command, "PLIX: View reloaded"},
      {'r', control | command, "PLIX: Changed to portrait orientation"},  // 64 × 48
      {'S', shift | command, "PLIX: Pause event sent"},
      {'s', control | command, "PLIX: Resume event sent"},
      {'t', command, "PLIX: Event trace enabled"},
      {'T', shift | command, "PLIX: Callback trace enabled"},
      {'P', shift | command, nullptr},  // capital P acts as p: a memory report, no message
      {'c', command, nullptr},
  };
  ASSERT_EQ(start_view(view_markup), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.data);
    // Cleared for each case, so the events of starting the view and of earlier keys are not
    // counted against this one.
    m_log.clear();
    const std::string out = press_key(c.code, c.data);
    // A case with a null message checks only the log. It does not claim that the key was silent on
    // the console.
    if (c.message != nullptr) {
      EXPECT_TRUE(has(out, c.message)) << out;
    }
    // Lifecycle events the keys send stay out of the log; no key event reaches the app.
    for (const std::string& line : m_log) {
      // rfind with position 0 matches only at the start of the line. A plain search for "2@" would
      // also hit a line such as "52@text", which is another event.
      EXPECT_NE(line.rfind("2@", 0), 0u) << line;
    }
    EXPECT_TRUE(std::none_of(m_log.begin(), m_log.end(),
                             [](const std::string& l) { return l.rfind("4@", 0) == 0; }));
  }
  EXPECT_EQ(m_context->property_12, 500u);
  EXPECT_NE(test_debug_flag(m_context, 11), 0);
  EXPECT_NE(test_debug_flag(m_context, 20), 0);
}

TEST_F(DebugKeys, TogglesAndTheHelpText) {
  ASSERT_EQ(start_view(view_markup), 0);
  EXPECT_TRUE(has(press_key('t', command), "PLIX: Event trace enabled"));
  // The hook is stored under the general view function type, so the expected function is cast to
  // it before comparing. The second press must set the hook back to null, not just print the
  // message.
  EXPECT_EQ(top()->mem->trace_hook, reinterpret_cast<PlixViewFunction>(trace_event));
  EXPECT_TRUE(has(press_key('t', command), "PLIX: Event traces disabled"));
  EXPECT_EQ(top()->mem->trace_hook, nullptr);
  // Proves the flag starts clear, so the two presses of g below show one full turn from off to on
  // and back to off.
  EXPECT_EQ(test_debug_flag(m_context, 17), 0);
  press_key('g', command);
  EXPECT_NE(test_debug_flag(m_context, 17), 0);
  press_key('g', command);
  EXPECT_EQ(test_debug_flag(m_context, 17), 0);
  const std::string help = press_key('k', command);
  EXPECT_TRUE(has(help, "PLIX: Debug keys:"));
  EXPECT_TRUE(has(help, "PLIX:          cmd + backspace  remove topmost view"));
  size_t lines = 0;
  // Each search resumes one character after the last hit, so every "PLIX: " prefix is counted
  // once. The heading counts as one of the 20.
  for (size_t at = help.find("PLIX: "); at != std::string::npos; at = help.find("PLIX: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 20u);
  // Key p writes to two streams: the message goes to stderr, which press_key captures, and the
  // markup to stdout, which needs this second capture around the call.
  testing::internal::CaptureStdout();
  const std::string printed = press_key('p', command);
  const std::string markup = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(has(printed, std::string("PLIX: print ") + top()->mem->path)) << printed;
  EXPECT_NE(markup.find("<rect"), std::string::npos) << markup;
}

TEST_F(DebugKeys, TheClockPausesStepsAndResumes) {
  ASSERT_EQ(start_view(view_markup), 0);
  // Zero means the clock is running, so the first step below is the one that freezes it.
  m_context->frozen_clock = 0;
  const int64_t before = glue_get_time(m_context);
  for (int i = 0; i < 3; ++i) press_key(0xF53, command);  // cmd + right
  const int64_t frozen = context_frozen_time(m_context);
  // Three steps of 10 give the 30. The clock still runs between reading "before" and the first
  // press, so the frozen time is checked as a range, with 5000 as the room for that delay.
  EXPECT_GE(frozen, before + 30);
  EXPECT_LT(frozen, before + 30 + 5000);
  press_key(0xF51, command);  // cmd + left
  // The clock stands still now, so a step back is exact: 10 less than the frozen value.
  EXPECT_EQ(context_frozen_time(m_context), frozen - 10);
  // Return switches between the two states: the frozen time goes back to 0 when the clock resumes
  // and is set again when it pauses.
  EXPECT_TRUE(has(press_key('\r', command), "PLIX: Clock resumed"));
  EXPECT_EQ(context_frozen_time(m_context), 0);
  EXPECT_TRUE(has(press_key('\r', command), "PLIX: Clock paused"));
  EXPECT_NE(context_frozen_time(m_context), 0);
}

TEST_F(DebugKeys, CommandBackspaceReachesTheApp) {
  ASSERT_EQ(start_view(view_markup), 0);
  m_log.clear();
  press_key('\b', command);
  // The key word is 0x08 for backspace plus 0x4000 for command. The app gets the full sequence of
  // key down (2), press (4) and key up (3), while the keys in the first test's table reach it with
  // no 2 or 4.
  EXPECT_EQ(m_log, (Lines{"2@APP 004008", "4@APP 004008", "3@APP 004008"}));
}

// Adds a temporary home folder, a fixed clock and a fixed time zone to the fixture, so that a
// screenshot's path and name can be predicted. The environment is shared by the whole process, so
// each change is undone in TearDown.
class Screenshots : public DebugKeys {
 protected:
  void SetUp() override {
    DebugKeys::SetUp();
    s_shots = this;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zv_shot_home.XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so the pattern is the real
    // folder name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_home = pattern;
    for (const char* name : {"HOME", "HOMEPATH", "TZ"}) {
      const char* value = std::getenv(name);
      // An empty optional records that the variable was not set, which differs from being set to
      // an empty string. TearDown needs this to choose between setenv and unsetenv.
      m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    unsetenv("HOMEPATH");
    setenv("HOME", m_home.c_str(), 1);
    // The file name holds local time, so the zone is pinned to UTC, and tzset makes the C library
    // take up the new value.
    setenv("TZ", "UTC0", 1);
    tzset();
    set_screenshot_seams(ScreenshotSeams{
        [] { return int64_t{1767603787}; },  // 5 January 2026, 9:03:07 UTC
        [](PlixContext*, std::FILE* file) {
          // The writer has no captures, so it reaches the fixture through s_shots, which must be
          // set before a screenshot is taken.
          return write_screen_png_from(s_shots->graphics(), s_shots->host_display().window(), file);
        }});
  }
  void TearDown() override {
    set_screenshot_seams(ScreenshotSeams{});
    for (const auto& [name, value] : m_saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // Called once more after TZ is restored, otherwise the C library could keep using the zone of
    // this test.
    tzset();
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed delete cannot stop the base
    // class from being torn down.
    std::filesystem::remove_all(m_home, ignored);
    DebugKeys::TearDown();
  }
  std::string m_home;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
  static inline Screenshots* s_shots = nullptr;
};

TEST_F(Screenshots, CommandSWritesTheFrameIntoTheDesktopFolder) {
  // The folder has to exist before the key is pressed; the next test shows that a screenshot does
  // not create it.
  std::filesystem::create_directories(m_home + "/Desktop");
  ASSERT_EQ(start_view(view_markup), 0);
  const std::string out = press_key('s', command);
  EXPECT_TRUE(has(out, "PLIX: Screenshot saved to desktop")) << out;
  // The numbers are not padded with zeros: 9:03:07 on 5 January becomes "2026-1-5 at 9.3.7".
  const std::string path = m_home + "/Desktop/Screen Shot 2026-1-5 at 9.3.7.png";
  Frame shot;
  ASSERT_TRUE(read_png(path, &shot)) << path;
  ASSERT_EQ(shot.width, static_cast<uint32_t>(width));
  // The red rectangle covers x from 0 to 31, so x = 10 is red and x = 50 shows the black viewport
  // fill.
  EXPECT_EQ(shot.rgb(10, 10), 0xFF0000u);
  EXPECT_EQ(shot.rgb(50, 10), 0x000000u);
}

TEST_F(Screenshots, WithoutADesktopFolderNothingIsWrittenAndTheFailureIsSaid) {
  ASSERT_EQ(start_view(view_markup), 0);
  const std::string out = press_key('s', command);
  EXPECT_TRUE(has(out, "PLIX: Screenshot failed (22)")) << out;
  EXPECT_EQ(out.find("Screenshot saved"), std::string::npos);
  // The failed attempt must leave the home as it was, without a Desktop folder made on the way.
  EXPECT_FALSE(std::filesystem::exists(m_home + "/Desktop"));
}

}  // namespace
}  // namespace zv::plix::test
