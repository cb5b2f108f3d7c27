/*
 * Builds the console's objects and connects the layers below to them through a table of functions.
 * An Install swaps that table in for its lifetime and puts back the one it found, so installs can
 * nest. The C entry points reach the writer, reader, records, dispatcher and threads through the()
 * accessors that go by way of Context::the().
 */
#include "console/startup/console_context.h"

#include <unistd.h>

#include <cstdarg>

#include "console/io/terminal_mode.h"
#include "console/startup/top_menu.h"

namespace zv::console {

namespace {

void print_record(int field_count, ...) {
  va_list args;
  va_start(args, field_count);
  (void)ResultRecords::the().print_variadic(field_count, args);
  va_end(args);
}

constexpr shims::ConsoleNeighbours s_neighbours{
    .print_record = print_record,
    .result_pass = Zv_Mftest_ResultPass,
    .result_fail = Zv_Mftest_ResultFail,
    .print_table = Zv_Mftest_PrintTableHelp,
    .run_table = Zv_Mftest_RunSubMenu,
};

}  // namespace

Context::Context(services::StdioService& stdio) : Context(stdio, m_stdio_output) {}

// Members are built in the order the header declares them, not in the order of this list: the
// writer exists before the reader that takes it, and both before the dispatcher.
Context::Context(services::StdioService& stdio, ConsoleOutput& output)
    : m_stdio_output(stdio),
      m_output(output),
      m_reader(stdio, m_writer),
      m_dispatcher(m_reader, m_writer, m_records, m_output, top_menu().data()) {}

// The old table is read in the initializer list, before the body replaces it.
Context::Install::Install(Context& context)
    : m_installed(context), m_previous(shims::console_neighbours()) {
  shims::set_console_neighbours(&s_neighbours);
}

// The body runs before m_installed is destroyed, so the table goes back first.
Context::Install::~Install() { shims::set_console_neighbours(m_previous); }

void Context::start() { (void)enter_console_mode(STDIN_FILENO); }

// The doors of the C entry points.
ConsoleWriter& ConsoleWriter::the() { return Context::the().writer(); }
LineReader& LineReader::the() { return Context::the().reader(); }
ResultRecords& ResultRecords::the() { return Context::the().records(); }
Dispatcher& Dispatcher::the() { return Context::the().dispatcher(); }
ConsoleThreads& ConsoleThreads::the() { return Context::the().threads(); }

}  // namespace zv::console
