#pragma once
// The test console's state: its output, the writer and its queue, the line reader with the
// editor, the result records with the last-failed flag, the dispatcher with the shared line
// buffer and word vector, and the two threads' bodies. Start-up builds the process's on the
// standard-input service and never destroys it (the threads outlive main()); installing it
// serves the C entry points and registers the console's printer, reporters and table runner as
// the console neighbours of the layers below. Tests build their own with an output of their
// own and install it for their scope.

#include "base/installable.h"
#include "console/dispatch/dispatcher.h"
#include "console/dispatch/result_records.h"
#include "console/io/console_output.h"
#include "console/io/console_threads.h"
#include "console/io/console_writer.h"
#include "console/io/line_editor.h"

namespace zv::services {
class StdioService;
}  // namespace zv::services

namespace zv::console {

class Context : public Installable<Context> {
 public:
  // Writes to standard output through `stdio`, which it reads too.
  explicit Context(services::StdioService& stdio);
  // Writes to `output` instead.
  Context(services::StdioService& stdio, ConsoleOutput& output);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  class [[nodiscard]] Install {
   public:
    explicit Install(Context& context);
    ~Install();
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;

   private:
    Installable<Context>::Install m_installed;
    const shims::ConsoleNeighbours* m_previous;
  };

  // Start-up, before the system threads run: a terminal on standard input, in the process's
  // foreground group, gets the console's mode (no line editing or echo of its own).
  void start();

  ConsoleWriter& writer() { return m_writer; }
  LineReader& reader() { return m_reader; }
  ResultRecords& records() { return m_records; }
  Dispatcher& dispatcher() { return m_dispatcher; }
  ConsoleThreads& threads() { return m_threads; }

 private:
  StdioOutput m_stdio_output;
  ConsoleOutput& m_output;
  ConsoleWriter m_writer{m_output};
  LineReader m_reader;
  ResultRecords m_records{m_output};
  Dispatcher m_dispatcher;
  ConsoleThreads m_threads{m_writer, m_reader, m_output, m_dispatcher};
};

}  // namespace zv::console
