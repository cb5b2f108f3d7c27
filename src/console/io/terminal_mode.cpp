#include "console/io/terminal_mode.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "base/sys/process_exit.h"

namespace zv::console {

namespace {

struct TerminalState {
  int fd = -1;
  termios saved{};
  termios console{};
  std::atomic<bool> wanted{false};   // the console's mode is to be in force
  std::atomic<bool> applied{false};  // it is in force now
};
static_assert(std::atomic<bool>::is_always_lock_free);

// Written once before any handler is installed, then read by handlers and the exit hook.
TerminalState s_terminal;

// Signals after which the process ends: restored, then the signal's own action.
constexpr int ending_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGHUP, SIGQUIT};

bool in_foreground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

// Sets the terminal's mode even from a group that has just been put in the background, without
// being stopped for it (SIGTTOU blocked on this thread meanwhile).
bool set_mode(const termios& mode) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  int result = 0;
  do {
    result = tcsetattr(s_terminal.fd, TCSANOW, &mode);
  } while (result != 0 && errno == EINTR);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result == 0;
}

void apply_console_mode() {
  if (s_terminal.wanted.load() && in_foreground(s_terminal.fd) && set_mode(s_terminal.console)) {
    s_terminal.applied.store(true);
  }
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

bool has_default_action(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 &&
         (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

// Installed with SA_RESETHAND: the signal raised again takes its default action once the
// handler returns (a fault re-executes its instruction and meets it too).
void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  raise(signal_number);
  errno = saved_errno;
}

void on_stop(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  // Stop as the signal's default does, here; SIGCONT applies the mode again.
  install(signal_number, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  install(signal_number, on_stop, SA_RESTART);
  // Continued (or never stopped: a group without a parent in the session discards the stop).
  apply_console_mode();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  apply_console_mode();
  errno = saved_errno;
}

void install_handlers() {
  for (const int signal_number : ending_signals) {
    if (has_default_action(signal_number)) {
      install(signal_number, on_ending_signal, SA_RESTART | SA_RESETHAND);
    }
  }
  if (has_default_action(SIGTSTP)) install(SIGTSTP, on_stop, SA_RESTART);
  if (has_default_action(SIGCONT)) install(SIGCONT, on_continue, SA_RESTART);
}

}  // namespace

bool enter_console_mode(int fd) {
  if (s_terminal.wanted.load() || isatty(fd) == 0 || !in_foreground(fd)) return false;
  if (tcgetattr(fd, &s_terminal.saved) != 0) return false;
  s_terminal.fd = fd;
  s_terminal.console = s_terminal.saved;
  s_terminal.console.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  s_terminal.console.c_cc[VMIN] = 1;
  s_terminal.console.c_cc[VTIME] = 0;
  install_handlers();
  sys::set_exit_hook(&restore_terminal);
  s_terminal.wanted.store(true);
  apply_console_mode();
  return s_terminal.applied.load();
}

void restore_terminal() {
  if (s_terminal.applied.exchange(false)) (void)set_mode(s_terminal.saved);
}

}  // namespace zv::console
