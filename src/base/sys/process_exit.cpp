#include "base/sys/process_exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace zv::sys {

namespace {
// Read by signal handlers: a lock-free atomic is the one kind of shared state they may touch.
std::atomic<ExitHook> s_exit_hook{nullptr};
static_assert(std::atomic<ExitHook>::is_always_lock_free);
}  // namespace

void set_exit_hook(ExitHook hook) { s_exit_hook.store(hook); }

void run_exit_hook() {
  if (const ExitHook hook = s_exit_hook.load()) hook();
}

void exit_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  run_exit_hook();
  _exit(status);
}

}  // namespace zv::sys
