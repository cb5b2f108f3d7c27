#pragma once
// The console's mode of a terminal on standard input: the console edits lines itself, so the
// terminal's own line editing (ICANON) and echo (ECHO) go off; signals from keys (ISIG) and
// the output settings stay. Only a terminal whose foreground group is the process's own is
// changed, so a start in the background never stops on SIGTTOU; pipes and files are left as
// they are.
//
// The saved settings come back on every way out: the process's exit hook (every normal exit,
// and the crash reporter's handler), the fatal signals when nothing else handles them, SIGHUP
// and SIGQUIT (restored, then the signal's own action), and SIGTSTP (restored while stopped,
// applied again on SIGCONT). Signals that are ignored (nohup) stay ignored. The state lives in
// static storage, since signal handlers reach it.

namespace zv::console {

// Applies the console's mode to `fd` when it is such a terminal and installs the handlers and
// the exit hook; true when the mode was applied. Called once, before the threads that read
// the terminal start.
bool enter_console_mode(int fd);

// Puts the saved settings back, if the console's mode is applied; async-signal-safe.
void restore_terminal();

}  // namespace zv::console
