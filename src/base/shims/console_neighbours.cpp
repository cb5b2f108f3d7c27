/*
 * Holds one process-wide pointer to the console's function record and lets services report a
 * result through it. The record is not copied, so later calls read the caller's own object.
 */
#include "base/shims/console_neighbours.h"

#include <atomic>

namespace zv::shims {

namespace {
std::atomic<const ConsoleNeighbours*> s_neighbours{nullptr};
}  // namespace

void set_console_neighbours(const ConsoleNeighbours* neighbours) { s_neighbours.store(neighbours); }

const ConsoleNeighbours* console_neighbours() { return s_neighbours.load(); }

void console_pass() {
  // The pointer is loaded once, so the null checks and the call see the same record even if
  // another thread replaces it meanwhile.
  if (const ConsoleNeighbours* console = console_neighbours();
      console != nullptr && console->result_pass) {
    console->result_pass();
  }
}

void console_fail(uint16_t code) {
  if (const ConsoleNeighbours* console = console_neighbours();
      console != nullptr && console->result_fail) {
    console->result_fail(code);
  }
}

}  // namespace zv::shims
