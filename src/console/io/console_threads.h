#pragma once
// The console's two system threads and the C entry points of its input and output.
//
// "MftestTxDriver" makes the writer's queue, the reader's input flags (registered with the
// standard-input service) and then writes what is queued, for ever. "MftestRxDriver" waits for
// the writer, marks its start-up stage, waits (60 s at most) for every stage, prints the banner
// and runs the top menu for the life of the process; every command runs on it.

#include <cstdint>

#include "console/io/console_output.h"

namespace zv::console {

class ConsoleWriter;
class LineReader;

// What the reader runs once the system is up: the top menu's loop, which never returns.
class TopMenuLoop {
 public:
  virtual void run_top_menu() = 0;

 protected:
  ~TopMenuLoop() = default;
};

class ConsoleThreads {
 public:
  ConsoleThreads(ConsoleWriter& writer, LineReader& reader, ConsoleOutput& output,
                 TopMenuLoop& top_menu)
      : m_writer(writer), m_reader(reader), m_output(output), m_top_menu(top_menu) {}
  ConsoleThreads(const ConsoleThreads&) = delete;
  ConsoleThreads& operator=(const ConsoleThreads&) = delete;

  // The installed context's, for the thread entries.
  static ConsoleThreads& the();

  [[noreturn]] void run_reader();
  // Returns only when the writer is stopped (tests).
  void run_writer();

 private:
  // The reader's start-up, up to the banner.
  void start_up();

  ConsoleWriter& m_writer;
  LineReader& m_reader;
  ConsoleOutput& m_output;
  TopMenuLoop& m_top_menu;
};

}  // namespace zv::console

// Thread bodies ("MftestRxDriver", "MftestTxDriver"); the argument is not used.
void Zv_Mftest_RunRxThread(void* argument);
void Zv_Mftest_RunTxThread(void* argument);

// Queues `length` bytes of `text` for the writer (nothing before it is ready).
void Zv_Mftest_Write(uint32_t length, const char* text);
// Queues the prompt's text; null: CR, LF, space and "$".
void Zv_Mftest_PrintPrompt(const char* text);
// Reads one line into `buffer` (capacity `size`, at most 1124; terminated); `prompt` is what
// the caller has just printed.
void Zv_Mftest_ReadLine(uint32_t size, char* buffer, const char* prompt, bool echo);
