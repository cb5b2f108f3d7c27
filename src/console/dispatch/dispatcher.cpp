/*
 * Reads console lines, cuts each into words in place and runs the matching entry of a command
 * table. A menu is a loop over one table; a handler can open a nested loop, which runs inside the
 * outer command until an empty line ends it. Loops opened here share one line buffer and one word
 * array, so a nested line overwrites the outer one's words. Handlers report failure through the
 * result records, not through their return value. The functions at the end forward to the single
 * dispatcher.
 */
#include "console/dispatch/dispatcher.h"

#include <cstring>
#include <string>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/thread.h"
#include "console/dispatch/result_records.h"
#include "console/io/console_writer.h"
#include "host/stubs/sim_stubs.h"

namespace zv::console {

namespace {

constexpr uint32_t console_line_category = 52;
constexpr uint32_t console_line_event = 1;
// The console-line event: the line's first 17 bytes (zero-filled) and the failure mark.
constexpr size_t event_text_size = 17;
using LineEvent = std::array<uint8_t, event_text_size + 1>;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters compared without regard to case; other bytes as they are.
bool same_word(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  // Equal only when both words end together, so a prefix such as "qui" does not match "quit".
  return *a == *b;
}

LineEvent line_event(std::span<const char> line) {
  LineEvent event{};
  for (size_t i = 0; i < event_text_size && i < line.size() && line[i] != '\0'; ++i) {
    event[i] = static_cast<uint8_t>(line[i]);
  }
  return event;
}

// The mark is 0 when a line arrives and 1 when its command has failed, so a failed command's line
// is logged twice.
void report(LineEvent& event, bool failed) {
  event[event_text_size] = failed ? 1 : 0;
  (void)Zv_EventLog_Write(0, console_line_category, console_line_event, event.data(),
                          static_cast<uint32_t>(event.size()));
}

}  // namespace

Dispatcher::Dispatcher(LineReader& reader, ConsoleWriter& writer, ResultRecords& records,
                       ConsoleOutput& output, const ZvMftestCmd* top)
    : m_reader(reader), m_writer(writer), m_records(records), m_output(output), m_top(top) {}

void Dispatcher::run_top_menu() {
  (void)run_menu_loop("\r\nmfgtst $ ", m_line, m_top, false);
}

// Returns only when exit_on_empty is set and a line held no word. The top menu passes false and so
// loops for good.
int Dispatcher::run_menu_loop(std::string_view prompt, std::span<char> line,
                              const ZvMftestCmd* table, bool exit_on_empty) {
  for (;;) {
    Zv_Vos_ThreadCheckIn();
    // Written by the writer thread before the reader waits for input, or with the line's echo.
    m_writer.queue(prompt);
    m_reader.read_line(line, prompt, m_reader.echo_enabled());
    const int result = execute_line(table, line);
    if (result != 0 && exit_on_empty) return result;
  }
}

// Cuts the line in place: m_words points into it, so the words last only as long as the buffer is
// left alone. For example, say "a b" c gives three words: say, a b and c. A pair of quotes with
// nothing between them gives no word.
int Dispatcher::split(std::span<char> line) {
  if (line.empty()) return 0;
  // A line that fills its buffer without a terminator ends at its last byte.
  const size_t length = strnlen(line.data(), line.size());
  if (length == line.size()) line[length - 1] = '\0';
  int count = 0;
  bool in_word = false;
  bool quoted = false;
  for (size_t i = 0; i < length && line[i] != '\0'; ++i) {
    char& c = line[i];
    if (!quoted && c == ' ') {
      c = '\0';
      in_word = false;
      continue;
    }
    if (c == '"') {
      if (quoted) {
        c = '\0';
        in_word = false;
      }
      // Outside a stretch the quote opens one: skipped at a word's start, kept inside a word.
      quoted = !quoted;
      continue;
    }
    if (in_word) continue;
    m_words[static_cast<size_t>(count++)] = &c;
    in_word = true;
    // The last word takes the rest of the line, spaces and quotes included.
    if (count == max_words) break;
  }
  return count;
}

// Returns 1 for a line without words, which is what ends a nested menu, and 0 for any other line,
// even when its command is unknown or fails.
int Dispatcher::execute_line(const ZvMftestCmd* table, std::span<char> line) {
  // Copied before split() writes terminators into the line, and kept for the failure report, by
  // which time a nested menu may have reused the buffer.
  LineEvent event = line_event(line);
  report(event, false);
  m_words[0] = nullptr;
  if (line.empty() || line[0] == '\0') return 1;
  const int count = split(line);
  if (count == 0) return 1;
  Lookup outcome = Lookup::NotFound;
  const ZvMftestCmd* command = find_command(table, m_words[0], outcome);
  // The table is searched first, so an entry of its own named "help" wins over the built-in one.
  // An unknown word returns here without a second event.
  if (command == nullptr) {
    handle_other_word(table, m_words[0]);
    return 0;
  }
  // True says only that the word count was accepted and the handler ran; whether it failed is read
  // from the records below.
  const bool accepted = run_command(*command, count, m_words.data());
  if (!accepted) m_records.fail(1);
  if (accepted && !m_records.last_failed()) return 0;
  m_records.set_last_failed(true);
  report(event, true);
  return 0;
}

// The first match wins, and an entry with a null name ends the table. A null or empty word gives
// NoWord even when the table is null too.
const ZvMftestCmd* Dispatcher::find_command(const ZvMftestCmd* table, const char* word,
                                            Lookup& outcome) const {
  outcome = Lookup::NoWord;
  if (word == nullptr || word[0] == '\0') return nullptr;
  outcome = Lookup::NotFound;
  if (table == nullptr) return nullptr;
  for (const ZvMftestCmd* command = table; command->name != nullptr; ++command) {
    if (same_word(command->name, word)) {
      outcome = Lookup::Found;
      return command;
    }
  }
  return nullptr;
}

bool Dispatcher::run_command(const ZvMftestCmd& command, int count, char** words) {
  // The low four bits of limits hold the least and the high four the greatest word count, the
  // command's own name included; 0 means 1 and max_words. So 0x32 accepts 2 to 3 words, which is
  // one or two arguments.
  const int least = (command.limits & 0x0F) != 0 ? command.limits & 0x0F : 1;
  const int greatest = (command.limits >> 4) != 0 ? command.limits >> 4 : max_words;
  if (count < least || count > greatest) {
    const char* help = command.help != nullptr ? command.help : "";
    m_output.log(kzv_log_always, formatted("Help: %s\r\n", help));
    m_output.log(kzv_log_always,
                 formatted(count < least
                               ? "%s: missing required argument(s), got %i, need between %i and "
                                 "%i args"
                               : "%s: too many arguments, got %i, need between %i and %i args",
                           command.name, count, least, greatest));
    // Only the help is printed here; recording the failure is left to the caller.
    return false;
  }
  // A table entry with a name must have a handler too.
  ZV_VERIFY(command.handler != nullptr);
  (void)command.handler(count, words);
  return true;
}

void Dispatcher::handle_other_word(const ZvMftestCmd* table, const char* word) {
  if (word != nullptr && (same_word(word, "?") || same_word(word, "help"))) {
    print_table_help(table);
    return;
  }
  m_records.message("\r\n");
  m_records.bad_command();
}

// Writes one line per entry, name and help parted by a tab; an entry without help still gets its
// line.
void Dispatcher::print_help_lines(const ZvMftestCmd* table) {
  if (table == nullptr) return;
  std::string line;
  for (const ZvMftestCmd* command = table; command->name != nullptr; ++command) {
    line.assign(command->name);
    line += '\t';
    if (command->help != nullptr) line += command->help;
    line += "\r\n";
    m_records.message(line);
  }
}

void Dispatcher::print_table_help(const ZvMftestCmd* table) {
  m_records.message("\r\n");
  m_records.message("<Enter>\treturn to previous menu\r\n");
  print_help_lines(table);
}

// Leaves out the <Enter> line, since an empty line does not leave the top menu.
void Dispatcher::print_top_help() {
  m_records.message("\r\n");
  print_help_lines(m_top);
}

// With further words after the menu's name, runs that one command and returns without opening the
// menu; with the name alone, stays in the menu until an empty line.
int Dispatcher::run_sub_menu(const ZvMftestCmd* table, int count, char** words) {
  if (count < 1 || words == nullptr || words[0] == nullptr) return 0;
  if (count > 1) {
    Lookup outcome = Lookup::NotFound;
    const ZvMftestCmd* command = find_command(table, words[1], outcome);
    if (command == nullptr) {
      // The words move up by one, so the command sees its own name as words[0] and its limits
      // count from there.
      handle_other_word(table, words[1]);
    } else if (!run_command(*command, count - 1, words + 1)) {
      m_records.fail(1);
    }
    return 0;
  }
  // Built before the nested loop overwrites the words.
  const std::string prompt = std::string("\r\n") + words[0] + " $ ";
  // Reads into the same m_line that the menu's own words point into, so they must not be used
  // after this call.
  return run_menu_loop(prompt, m_line, table, true);
}

}  // namespace zv::console

namespace {
zv::console::Dispatcher& dispatcher() { return zv::console::Dispatcher::the(); }
}  // namespace

int Zv_Mftest_RunMenuLoop(const char* prompt, char* buffer, const ZvMftestCmd* table,
                          uint32_t size, bool exit_on_empty) {
  // The caller's buffer must hold 1 to line_size bytes.
  ZV_VERIFY(buffer != nullptr && size != 0 && size <= zv::console::line_size);
  return dispatcher().run_menu_loop(prompt != nullptr ? prompt : "\r\n $",
                                    std::span<char>(buffer, size), table, exit_on_empty);
}

int Zv_Mftest_ExecuteLine(const ZvMftestCmd* table, uint32_t size, char* line) {
  // A null line becomes an empty span, which execute_line answers with 1. A handler calling this
  // loses its own words, as the new line is split into the same array.
  return dispatcher().execute_line(table, std::span<char>(line, line != nullptr ? size : 0));
}

const ZvMftestCmd* Zv_Mftest_FindCommand(const ZvMftestCmd* table, const char* word,
                                         int* out_status) {
  zv::console::Lookup outcome = zv::console::Lookup::NotFound;
  const ZvMftestCmd* command = dispatcher().find_command(table, word, outcome);
  if (out_status != nullptr) *out_status = static_cast<int>(outcome);
  return command;
}

// Gives 0 for a null command or a refused word count and 1 once the handler has run, whatever it
// returned.
int Zv_Mftest_RunCommand(const ZvMftestCmd* command, int count, char** words) {
  if (command == nullptr) return 0;
  return dispatcher().run_command(*command, count, words) ? 1 : 0;
}

void Zv_Mftest_HandleOtherWord(const ZvMftestCmd* table, const char* word) {
  dispatcher().handle_other_word(table, word);
}

int Zv_Mftest_PrintTableHelp(const ZvMftestCmd* table) {
  dispatcher().print_table_help(table);
  return 0;
}

int Zv_Mftest_PrintTopHelp(int, char**) {
  dispatcher().print_top_help();
  return 0;
}

int Zv_Mftest_RunSubMenu(const ZvMftestCmd* table, int count, char** words) {
  return dispatcher().run_sub_menu(table, count, words);
}
