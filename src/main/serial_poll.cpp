#include "main/serial_poll.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "base/sys/process_exit.h"
#include "base/runtime/stdin_probe.h"
#include "base/vos/thread.h"

namespace zv::startup {

StdinEndRule probe_stdin() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&fd, 1, 0);
  if (ready == 0) return StdinEndRule::EndsProcess;  // no data yet: the rule is in force
  const int c = std::getc(stdin);
  if (c == EOF) return StdinEndRule::Ignored;
  std::ungetc(c, stdin);
  return StdinEndRule::EndsProcess;
}

}  // namespace zv::startup

void prv_serial_poll(void*) {
  const zv::startup::StdinEndRule rule = zv::startup::probe_stdin();
  zv::sys::stdin_probe_mark_done();
  for (;;) {
    (void)Zv_Vos_ThreadSleep(10);
    // Unlocked: the console reader may sit in a blocking read holding the stream's lock, and
    // this tick must not wait for it. The flag is only ever set once.
    if (rule == zv::startup::StdinEndRule::EndsProcess && feof_unlocked(stdin)) {
      zv::sys::exit_process(0);
    }
  }
}
