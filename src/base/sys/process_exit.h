#pragma once
// Ends the process while other threads still run: nothing is joined, so no static destructor
// may run under a live thread. Standard output and error are flushed first, then the exit hook
// runs.
//
// The exit hook is what a layer above must undo on every way out (the console puts the
// terminal's settings back). It is async-signal-safe to run, so the fatal-signal handlers call
// it too before they end the process.

namespace zv::sys {

[[noreturn]] void exit_process(int status);

// The hook must itself be async-signal-safe. Null clears it; a later call replaces it.
using ExitHook = void (*)();
void set_exit_hook(ExitHook hook);
// Runs the hook, when one is set; safe in a signal handler.
void run_exit_hook();

}  // namespace zv::sys
