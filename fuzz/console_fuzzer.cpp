// Arbitrary bytes through the console's line editor and dispatcher, as a tester's or a
// script's input reaches them: each line the editor completes runs against a table with a
// sub-menu and word limits. Nothing aborts or reads past a line, and every line with words
// ends in exactly one result or UNKNOWN COMMAND record, or lists a table's help.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/util/no_destructor.h"
#include "console/dispatch/result_records.h"
#include "console/io/line_editor.h"
#include "console/startup/console_context.h"
#include "services/stdio/stdio_service.h"

namespace {

class Transcript final : public zv::console::ConsoleOutput {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  void log(uint32_t, std::string_view message) override {
    text += "[A] ";
    text.append(message);
    text += "\r\n";
  }
  std::string text;
};

int pass(int, char**) {
  Zv_Mftest_ResultPass();
  return 0;
}

int fail(int, char**) {
  Zv_Mftest_ResultFail(7);
  return 7;
}

int sub_help(int, char**);

constexpr ZvMftestCmd sub_menu[] = {
    {"leaf", pass, "<a> [<b>]", word_limits(2, 3)},
    {"fail", fail, "\tFails"},
    {"?", sub_help, "\tPrints this table"},
    {},
};

int sub_help(int, char**) { return Zv_Mftest_PrintTableHelp(sub_menu); }

// Entered alone a sub-menu would read its own lines: here it only runs what follows its word.
int sub_command(int argc, char** argv) {
  if (argc < 2) return pass(argc, argv);
  return Zv_Mftest_RunSubMenu(sub_menu, argc, argv);
}

constexpr ZvMftestCmd fuzz_menu[] = {
    {"sub", sub_command, "\tA sub-menu"},
    {"pass", pass, "\tPasses"},
    {"lim", pass, "<a> .. <d>", word_limits(2, 5)},
    {"fail", fail, "\tFails"},
    {},
};

struct Console {
  Console()
      : in(std::fopen("/dev/null", "r")),
        out(std::fopen("/dev/null", "w")),
        stdio(in, out),
        context(stdio, transcript),
        installed(context) {}

  FILE* in;
  FILE* out;
  Transcript transcript;
  zv::services::StdioService stdio;
  zv::console::Context context;
  zv::console::Context::Install installed;
};

size_t count_of(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zv::NoDestructor<Console> s_console;
  Console& console = *s_console;
  zv::console::Dispatcher& dispatcher = console.context.dispatcher();
  zv::console::LineEditor editor;
  Transcript echo;
  const std::span<char> line = dispatcher.line();
  editor.begin_line();
  for (size_t i = 0; i < size; ++i) {
    if (editor.take(data[i], line, "\r\nfz $ ", true, echo) != zv::console::LineEditor::Step::LineEnd) {
      continue;
    }
    console.transcript.text.clear();
    const int result = dispatcher.execute_line(fuzz_menu, line);
    const std::string& printed = console.transcript.text;
    const size_t records = count_of(printed, "*hdr,result");
    const bool help = printed.find("Prints this table") != std::string::npos ||
                      printed.find("<Enter>") != std::string::npos;
    if (result == 1 ? !printed.empty() : !(records == 1 || (records == 0 && help))) {
      __builtin_trap();
    }
    editor.begin_line();
  }
  return 0;
}
