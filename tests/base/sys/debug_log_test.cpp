/*
 * Checks what the debug log writes to stdout and stderr, byte for byte where the text is fixed and
 * by pattern where it holds a clock time. Output is taken with gtest's stream capture, which
 * handles one capture per stream at a time, so a capture must be read before the next one on that
 * stream starts. Single lines, held groups of lines and raw prints without a head are covered in
 * turn.
 */
#include "base/sys/debug_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/sys/assert.h"

namespace {

// Takes a plain function pointer, so only lambdas without captures can be passed; data they use
// must be static or global.
std::string capture(void (*print)()) {
  testing::internal::CaptureStdout();
  print();
  return testing::internal::GetCapturedStdout();
}

TEST(DebugLog, LineHasLevelLetterTimeEmptyThreadColumnAndCrLf) {
  const std::string out = capture([] { Zv_DebugLog_Print(kzv_log_info, "hello %d", 42); });
  // regex_match has to cover the whole output, so stray text before the head or after the CR LF
  // fails the test as well.
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[I\]\[\d\d:\d\d:\d\d\.\d\d\d\]\[\] hello 42\r\n)")))
      << out;
}

// The head's clock is the local time of each line, also across seconds and for lines in a
// row: a line's hh:mm:ss.mmm lies between the local times read just before and after it.
TEST(DebugLog, HeadTimeIsTheLocalTimeOfEachLine) {
  // Gives the milliseconds since local midnight, in the same unit as the time parsed from the
  // line: 01:02:03.004 becomes 3723004.
  const auto local_ms = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000L +
           now.tv_nsec / 1000000;
  };
  const std::regex head(R"(\[D\]\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\]\[\] t\r\n)");
  // Passes 3, 7 and 11 sleep 700 ms and the others 1 ms, so the loop sees both lines that follow
  // closely and lines in different seconds.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const long before = local_ms();
    testing::internal::CaptureStdout();
    Zv_DebugLog_Print(kzv_log_debug, "t");
    const std::string out = testing::internal::GetCapturedStdout();
    const long after = local_ms();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(out, parts, head)) << out;
    const long at =
        ((std::stol(parts[1]) * 60 + std::stol(parts[2])) * 60 + std::stol(parts[3])) * 1000L +
        std::stol(parts[4]);
    // The count restarts at 0 at midnight, so a line printed around it would have an upper bound
    // below its lower one; that pass is skipped.
    if (after >= before) {  // not across midnight
      EXPECT_GE(at, before);
      EXPECT_LE(at, after);
    }
    // Spread the lines over more than two seconds so a kept second would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 3 ? 700 : 1));
  }
}

TEST(DebugLog, LevelsBelowThresholdAreDroppedAndUnknownLevelsPrintQuestionMark) {
  struct Case {
    uint32_t level;
    const char* expected_prefix;  // empty: dropped
  };
  // The two numeric levels show that an unnamed level is still filtered: 55 passes the threshold
  // and prints a question mark, while 5 is dropped without a trace.
  const Case cases[] = {
      {kzv_log_verbose, ""},     {kzv_log_debug, "[D]"}, {kzv_log_warning, "[W]"},
      {kzv_log_error, "[E]"},    {kzv_log_always, "[A]"}, {55, "[?]"},
      {5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    testing::internal::CaptureStdout();
    Zv_DebugLog_Print(c.level, "x");
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.expected_prefix[0] == '\0') {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.substr(0, 3), c.expected_prefix);
    }
  }
}

TEST(DebugLog, TaggedLineCarriesTheModuleTag) {
  // The expected text starts with the bracket that closes the head, which proves that the tag
  // comes directly after it.
  const std::string out = capture([] { zv::sys::log(kzv_log_warning, "vfs", "bad %s", "path"); });
  EXPECT_NE(out.find("] vfs: bad path\r\n"), std::string::npos) << out;
}

TEST(DebugLog, LinesOfAnyLengthAreWrittenWholeOnBothStreams) {
  // Lengths on both sides of the stack buffer's end for each stream, and far beyond it.
  for (const size_t length : {0, 484, 485, 509, 510, 5000}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    testing::internal::CaptureStdout();
    // The bar is the last character before the line end, so a line that loses even one character
    // at its end fails the comparison. With length 0 it is the whole message.
    zv::sys::log(kzv_log_error, "tag", "%s|", text.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.ends_with("] tag: " + text + "|\r\n")) << out.size();
    // The first newline found must also be the last character, so a long text cannot have been
    // split into several lines.
    EXPECT_EQ(out.find('\n'), out.size() - 1);

    testing::internal::CaptureStderr();
    log_line("%s|", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), text + "|\r\n");
  }
}

// Held lines: nothing written until the flush, then every line as the log prints it, in
// order, dropped levels dropped; lines beyond what fits go out earlier, never cut or reordered.
TEST(DebugLog, HeldLinesAreWrittenTogetherInOrderAtTheFlush) {
  const std::regex line(R"(\[(.)\]\[\d\d:\d\d:\d\d\.\d\d\d\]\[\] (.*)\r)");
  // Reduces the output to one string per line, the level letter followed by the message, so that
  // the times drop out of the comparison. Lines that do not fit the pattern are kept with a "bad:
  // " mark instead of being skipped, and so show up in the failure message.
  const auto bodies = [&](const std::string& out) {
    std::vector<std::string> found;
    size_t at = 0;
    for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', at)) {
      const std::string one = out.substr(at, end - at);
      std::smatch parts;
      found.push_back(std::regex_match(one, parts, line) ? parts[1].str() + parts[2].str()
                                                           : "bad: " + one);
      at = end + 1;
    }
    // After the loop, at is just past the last newline; anything left there is a line without its
    // end and is reported as such.
    if (at != out.size()) found.push_back("unended: " + out.substr(at));
    return found;
  };
  {
    // Capturing starts before the holder exists, so a write made too early by its constructor,
    // print or put would be seen.
    testing::internal::CaptureStdout();
    zv::sys::LogLines lines;
    lines.print(kzv_log_debug, "handle %08x has %d bytes", 0x2au, 61);
    lines.print(kzv_log_verbose, "dropped");
    lines.print(kzv_log_error, "second %s", "line");
    lines.put(kzv_log_verbose, "dropped too");
    // The explicit length 12 carries the text past its embedded NUL: 4 characters, the NUL and 7
    // more. The expected string has length 13 because of the level letter in front.
    lines.put(kzv_log_warning, std::string_view("made\0by hand", 12));
    // Pushes out whatever stdio has buffered, so an empty capture means that nothing was printed,
    // not that it was still waiting.
    std::fflush(stdout);
    const std::string before = testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, "");
    testing::internal::CaptureStdout();
    lines.flush();
    EXPECT_EQ(bodies(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"Dhandle 0000002a has 61 bytes", "Esecond line",
                                        std::string("Wmade\0by hand", 13)}));
  }
  // More than the holder takes, a line longer than all of it among them; the holder going
  // writes the rest.
  const std::string long_text(1500, 'y');
  std::vector<std::string> expected;
  testing::internal::CaptureStdout();
  {
    // The inner scope ends the holder's life before the capture is read. There is no flush call
    // here, so the last lines appear only if the destructor writes them.
    zv::sys::LogLines lines;
    for (int i = 0; i < 30; ++i) {
      // By now 17 short lines have gone in. The long text goes through both print and put, and 13
      // more short lines follow, so any overtaking between held and oversized lines breaks the
      // expected order.
      if (i == 17) {
        lines.print(kzv_log_info, "%s", long_text.c_str());
        expected.push_back("I" + long_text);
        lines.put(kzv_log_info, long_text);
        expected.push_back("I" + long_text);
      }
      lines.print(kzv_log_warning, "line %d of thirty", i);
      expected.push_back("Wline " + std::to_string(i) + " of thirty");
    }
  }
  EXPECT_EQ(bodies(testing::internal::GetCapturedStdout()), expected);
}

TEST(DebugLog, RawPrints) {
  EXPECT_EQ(capture([] { Zv_DebugLog_RawPrint(nullptr); }), "[NULL]");
  // The last argument sets a minimum width: 2 pads 0x1F to four digits, while 0 adds no padding
  // and prints the six digits of 0xABCDEF.
  EXPECT_EQ(capture([] { Zv_DebugLog_RawPrintHex("v=", 0x1F, 2); }), "v=001F");
  EXPECT_EQ(capture([] { Zv_DebugLog_RawPrintHex("", 0xABCDEF, 0); }), "ABCDEF");
  // The flag selects how the same 32 bits are read: false as signed, giving -1, and true as
  // unsigned, giving 4294967295.
  EXPECT_EQ(capture([] { Zv_DebugLog_RawPrintDec("n=", 0xFFFFFFFF, false); }), "n=-1");
  EXPECT_EQ(capture([] { Zv_DebugLog_RawPrintDec("n=", 0xFFFFFFFF, true); }), "n=4294967295");
  EXPECT_EQ(capture([] { Zv_DebugLog_RawNewline(); }), "\r\n");
}

TEST(DebugLog, HexBytesBreakLinesEverySixteenBytes) {
  // Static so that the captureless lambdas below can name it.
  static uint8_t bytes[17];
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::string seventeen = capture([] { Zv_DebugLog_RawHexBytes(bytes, 17); });
  EXPECT_EQ(seventeen,
            " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n 10\r\n");
  // A full row gets exactly one line end: the break after the sixteenth byte and the closing one
  // must not both be written. Zero bytes give no line end at all.
  const std::string sixteen = capture([] { Zv_DebugLog_RawHexBytes(bytes, 16); });
  EXPECT_EQ(sixteen, " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n");
  EXPECT_EQ(capture([] { Zv_DebugLog_RawHexBytes(bytes, 0); }), "");
}

}  // namespace
