#pragma once
// The dispatcher: splits a line into words, finds the first in the current table, checks the
// word count against the command's limits and runs its handler on the reader thread. A
// sub-menu command runs one of its commands directly when more words follow, or enters a
// nested menu loop with the prompt "\r\n<word as typed> $ ", which a line without words
// leaves. Help is built from the tables.
//
// Splitting: a space outside quotes ends a word (repeated spaces make no empty words; tabs are
// ordinary); a double quote outside a quoted stretch starts one — skipped at a word's start,
// kept inside a word — and the next quote ends the word and the stretch, so "a b" is one word
// and "" none. The 224th word takes the rest of the line. A NUL ends the line.
//
// One line buffer and one word vector serve every menu level, so a handler that has entered a
// sub-menu must not look at its own words afterwards. Everything here runs on the reader
// thread.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/shims/console_neighbours.h"
#include "console/io/console_output.h"
#include "console/io/console_threads.h"
#include "console/io/line_editor.h"

namespace zv::console {

class ConsoleWriter;
class ResultRecords;

inline constexpr int max_words = 224;

// FindCommand's outcome.
enum class Lookup { NotFound = 0, Found = 1, NoWord = 2 };

class Dispatcher final : public TopMenuLoop {
 public:
  // `top` is the top menu's table (ended by a record without a name).
  Dispatcher(LineReader& reader, ConsoleWriter& writer, ResultRecords& records,
             ConsoleOutput& output, const ZvMftestCmd* top);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The installed context's, for the C entry points.
  static Dispatcher& the();

  // The top menu's loop, for ever.
  void run_top_menu() override;
  // One menu level: prompt, line, dispatch, again; returns 1 only when `exit_on_empty` and a
  // line held no word.
  int run_menu_loop(std::string_view prompt, std::span<char> line, const ZvMftestCmd* table,
                    bool exit_on_empty);
  // 1 for a line without words, else 0.
  int execute_line(const ZvMftestCmd* table, std::span<char> line);
  const ZvMftestCmd* find_command(const ZvMftestCmd* table, const char* word,
                                  Lookup& outcome) const;
  // False when the word count was refused (the help line and the count message printed).
  bool run_command(const ZvMftestCmd& command, int count, char** words);
  // Help for "?" and "help", else a line end and the UNKNOWN COMMAND record.
  void handle_other_word(const ZvMftestCmd* table, const char* word);
  void print_table_help(const ZvMftestCmd* table);
  void print_top_help();
  // The body of every sub-menu command; `words[0]` is its word as typed.
  int run_sub_menu(const ZvMftestCmd* table, int count, char** words);

  std::span<char> line() { return m_line; }
  std::span<char* const> words(int count) const {
    return std::span<char* const>(m_words.data(), static_cast<size_t>(count));
  }
  // Splits `line` in place into the word vector; the word count.
  int split(std::span<char> line);

 private:
  void print_help_lines(const ZvMftestCmd* table);
  void log_event(std::span<const char> line, bool failed);

  LineReader& m_reader;
  ConsoleWriter& m_writer;
  ResultRecords& m_records;
  ConsoleOutput& m_output;
  const ZvMftestCmd* m_top;
  std::array<char, line_size> m_line{};
  std::array<char*, max_words + 1> m_words{};
};

}  // namespace zv::console

// The C entry points; the same as the dispatcher's methods above.
int Zv_Mftest_RunMenuLoop(const char* prompt, char* buffer, const ZvMftestCmd* table,
                          uint32_t size, bool exit_on_empty);
int Zv_Mftest_ExecuteLine(const ZvMftestCmd* table, uint32_t size, char* line);
// Status out: 1 found, 0 not found, 2 no word (null or empty).
const ZvMftestCmd* Zv_Mftest_FindCommand(const ZvMftestCmd* table, const char* word,
                                         int* out_status);
// 1 when the handler was called, 0 when the word count was refused.
int Zv_Mftest_RunCommand(const ZvMftestCmd* command, int count, char** words);
void Zv_Mftest_HandleOtherWord(const ZvMftestCmd* table, const char* word);
int Zv_Mftest_PrintTableHelp(const ZvMftestCmd* table);
int Zv_Mftest_PrintTopHelp(int argc, char** argv);  // the top menu's "?" handler
int Zv_Mftest_RunSubMenu(const ZvMftestCmd* table, int count, char** words);
