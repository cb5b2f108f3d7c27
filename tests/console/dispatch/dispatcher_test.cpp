// The dispatcher on a table of three levels: splitting, the word limits, sub-menus run at once
// or entered with their own prompt, help, and the records it prints itself.
#include "console/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/dispatch/result_records.h"
#include "console/startup/top_menu.h"
#include "support/console/console_fixture.h"

namespace {

using Words = std::vector<std::string>;

// Handlers are plain function pointers and carry no state, so they log their words here. The log
// outlives a test, which is why the fixture clears it.
std::vector<Words>& calls() {
  static std::vector<Words> s_calls;
  return s_calls;
}

// Copies the words into strings, so the tests can check them after the dispatcher has returned.
// The first is the command word as typed.
int record_call(int argc, char** argv) {
  calls().emplace_back(argv, argv + argc);
  Zv_Mftest_ResultPass();
  return 0;
}

// Running this command still gives 0 for the line: the 2 shows in the printed record and the
// last-failed flag, not in the line's result.
int fail_two(int, char**) {
  Zv_Mftest_ResultFail(2);
  return 2;
}

constexpr ZvMftestCmd deep_menu[] = {
    {"leaf", record_call, "\tA leaf"},
    {},
};

// Passes on its own words, the first being the name it was called by. Further words run in the
// table at once; the name alone opens a prompt.
int deep_command(int argc, char** argv) { return Zv_Mftest_RunSubMenu(deep_menu, argc, argv); }

// Declared ahead because the table names this handler and the handler prints the table.
int mid_help(int, char**);

constexpr ZvMftestCmd mid_menu[] = {
    {"deep", deep_command, "\tThe deep menu"},
    {"set", record_call, "<a> <b> set", word_limits(3, 3)},
    {"?", mid_help, "\tPrints this table"},
    {},
};

int mid_help(int, char**) { return Zv_Mftest_PrintTableHelp(mid_menu); }

int mid_command(int argc, char** argv) { return Zv_Mftest_RunSubMenu(mid_menu, argc, argv); }

// The limits count the command word itself, and 0 leaves that side open: word_limits(2, 0) is
// reported as 2 to 224 and word_limits(0, 2) as 1 to 2.
constexpr ZvMftestCmd test_menu[] = {
    {"mid", mid_command, "\tThe mid menu"},
    {"echo", record_call, "\tAny words"},
    {"least", record_call, "<a> at least one", word_limits(2, 0)},
    {"most", record_call, "[<a>] at most one", word_limits(0, 2)},
    {"exact", record_call, "<a> <b>", word_limits(3, 3)},
    {"fail", fail_two, "\tFails with 2"},
    {},
};

class DispatcherTest : public zv::test::ConsoleFixture {
 protected:
  DispatcherTest() { calls().clear(); }
  int run(std::string_view line) { return execute(test_menu, line); }
};

TEST_F(DispatcherTest, LinesSplitIntoWords) {
  // The command, 222 single letters and the tail make 224 words, the most a line can hold.
  std::string many = "echo";
  for (int i = 0; i < 222; ++i) many += " w";
  many += " the  rest \"of it";
  struct Case {
    std::string line;
    Words words;
  };
  // A quote opens a quoted word only at the start of a word. Further in, it stays as text, yet the
  // spaces after it no longer split and the next quote ends the word: a"b c"d gives a"b c and then
  // d. An empty pair of quotes adds no word, and a tab does not separate.
  const Case cases[] = {
      {"echo a  b", {"echo", "a", "b"}},
      {"   echo   a   ", {"echo", "a"}},
      {"echo \"a b\" c", {"echo", "a b", "c"}},
      {"echo \"\" x", {"echo", "x"}},
      {"echo \" lead\"", {"echo", " lead"}},
      {"echo a\"b c\"d", {"echo", "a\"b c", "d"}},
      {"echo \"open to the end", {"echo", "open to the end"}},
      {"echo x\ty", {"echo", "x\ty"}},
      {"ECHO Capitals", {"ECHO", "Capitals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    calls().clear();
    EXPECT_EQ(run(c.line), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], c.words);
  }
  // The 224th word takes the rest of the line, spaces and quotes included.
  calls().clear();
  EXPECT_EQ(run(many), 0);
  ASSERT_EQ(calls().size(), 1u);
  ASSERT_EQ(calls()[0].size(), 224u);
  EXPECT_EQ(calls()[0].back(), "the  rest \"of it");
}

TEST_F(DispatcherTest, ALineWithoutWordsRunsNothing) {
  // The result 1 marks a line without words; lines that run, are refused or name an unknown
  // command give 0.
  for (const char* line : {"", "    ", "\"\"", " \"\" \"\" "}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line), 1);
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(output(), "");
}

TEST_F(DispatcherTest, WordCountsOutsideTheLimitsAreRefusedWithFailOne) {
  struct Case {
    std::string line;
    std::string printed;  // empty: the handler runs
  };
  const Case cases[] = {
      {"least",
       "[A] Help: <a> at least one\r\n\r\n"
       "[A] least: missing required argument(s), got 1, need between 2 and 224 args\r\n"},
      {"least a", ""},
      {"most a", ""},
      {"most a b",
       "[A] Help: [<a>] at most one\r\n\r\n"
       "[A] most: too many arguments, got 3, need between 1 and 2 args\r\n"},
      {"exact a",
       "[A] Help: <a> <b>\r\n\r\n"
       "[A] exact: missing required argument(s), got 2, need between 3 and 3 args\r\n"},
      {"exact a b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    calls().clear();
    EXPECT_EQ(run(c.line), 0);
    if (c.printed.empty()) {
      EXPECT_EQ(calls().size(), 1u);
      EXPECT_EQ(output(), "*hdr,result|*dat,PASS\r\n");
    } else {
      // A refused line prints the help, the reason and then FAIL,1, without calling the handler.
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(output(), c.printed + "*hdr,result,error_code|*dat,FAIL,1\r\n");
      EXPECT_TRUE(console().records().last_failed());
    }
  }
}

TEST_F(DispatcherTest, AnUnknownWordPrintsALineEndAndItsRecordAndKeepsTheFlag) {
  // The unknown word comes once after a failure and once after a pass, so the flag is seen both to
  // stay set and to stay clear.
  EXPECT_EQ(run("fail"), 0);
  EXPECT_EQ(run("nosuch"), 0);
  EXPECT_TRUE(console().records().last_failed());
  EXPECT_EQ(run("echo"), 0);
  EXPECT_EQ(run("nosuch x"), 0);
  EXPECT_FALSE(console().records().last_failed());
  EXPECT_EQ(output(),
            "*hdr,result,error_code|*dat,FAIL,2\r\n"
            "\r\n*hdr,result|*dat,UNKNOWN COMMAND\r\n"
            "*hdr,result|*dat,PASS\r\n"
            "\r\n*hdr,result|*dat,UNKNOWN COMMAND\r\n");
}

TEST_F(DispatcherTest, SubMenusRunTheirCommandsInOneLine) {
  EXPECT_EQ(run("mid deep leaf x"), 0);
  // Command words match in any letter case, but the handler gets the word as typed, here Set.
  EXPECT_EQ(run("MID Set a b"), 0);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0], (Words{"leaf", "x"}));
  EXPECT_EQ(calls()[1], (Words{"Set", "a", "b"}));
  // Drops the two PASS records, so the next comparison sees only the refused line.
  output();
  // Refused at the level where the command was found; an unknown word there.
  EXPECT_EQ(run("mid set a"), 0);
  EXPECT_EQ(output(),
            "[A] Help: <a> <b> set\r\n\r\n"
            "[A] set: missing required argument(s), got 2, need between 3 and 3 args\r\n"
            "*hdr,result,error_code|*dat,FAIL,1\r\n");
  EXPECT_EQ(run("mid deep nosuch"), 0);
  EXPECT_EQ(output(), "\r\n*hdr,result|*dat,UNKNOWN COMMAND\r\n");
}

TEST_F(DispatcherTest, HelpListsTheTableWithTheLineThatLeavesIt) {
  // Each command line is the name, a tab and the help text; a help text with a leading tab of its
  // own makes it two.
  const std::string mid_help_text =
      "\r\n<Enter>\treturn to previous menu\r\n"
      "deep\t\tThe deep menu\r\n"
      "set\t<a> <b> set\r\n"
      "?\t\tPrints this table\r\n";
  for (const char* line : {"mid ?", "mid help", "mid HELP"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line), 0);
    EXPECT_EQ(output(), mid_help_text);
  }
  // At the top, "?" is the table's own command: the same lines without the "<Enter>" one.
  const ZvMftestCmd* top = zv::console::top_menu().data();
  EXPECT_EQ(execute(top, "help"), 0);
  const std::string help = output();
  EXPECT_EQ(execute(top, "?"), 0);
  const std::string question = output();
  EXPECT_EQ(help, "\r\n<Enter>\treturn to previous menu" + question);
  EXPECT_TRUE(question.starts_with("\r\n?\t\tPrints this table\r\nalarms\t"));
}

// Entered alone, a sub-menu prompts with its word as typed until a line without words.
TEST_F(DispatcherTest, ASubMenuEnteredAloneHasItsOwnPromptUntilAnEmptyLine) {
  // Two prompts are nested: Deep opens the second, leaf 1 runs in it and the line of spaces leaves
  // it; set a b then runs in the first, and the final empty line leaves that.
  type("Deep\nleaf 1\n   \nset a b\n\n");
  EXPECT_EQ(run("Mid"), 0);
  EXPECT_EQ(output(),
            "\r\nMid $ Deep\r\n"
            "\r\nDeep $ leaf 1\r\n*hdr,result|*dat,PASS\r\n"
            "\r\nDeep $    \r\n"
            "\r\nMid $ set a b\r\n*hdr,result|*dat,PASS\r\n"
            "\r\nMid $ \r\n");
  EXPECT_EQ(calls(), (std::vector<Words>{{"leaf", "1"}, {"set", "a", "b"}}));
}

// The neighbours' table runner is the dispatcher's sub-menu: the Wi-Fi menu of the host.
TEST_F(DispatcherTest, TheLayersBelowRunTheirMenusThroughTheNeighbours) {
  // The 9 is outside the four states of the usage text, so the command answers with its usage and
  // FAIL,1.
  EXPECT_EQ(execute(zv::console::top_menu().data(), "wifi s.state 9"), 0);
  EXPECT_EQ(output(),
            "*hdr,USAGE|*dat,s.state <0/1/2/3>\r\n*hdr,result,error_code|*dat,FAIL,1\r\n");
  EXPECT_EQ(execute(zv::console::top_menu().data(), "alarms list"), 0);
  EXPECT_EQ(output(), "Not available in this build\r\n*hdr,result,error_code|*dat,FAIL,3\r\n");
}

}  // namespace
