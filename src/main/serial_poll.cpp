#include "main/serial_poll.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/sys/process_exit.h"
#include "base/runtime/stdin_probe.h"
#include "base/vos/thread.h"
#include "services/stdio/stdio_service.h"

namespace zv::startup {

namespace {

constexpr uint32_t tick_ms = 10;
// A parked poll looks again now and then, in case the stream's end was cleared.
constexpr uint32_t park_ms = 60000;

}  // namespace

StdinEndRule probe_stdin() {
  // A pipe or a terminal cannot say whether data will come: that is where the readiness test
  // fails, and the probe waits for the first character instead. Files and devices answer.
  struct stat info {};
  const bool can_tell = fstat(STDIN_FILENO, &info) == 0 && !S_ISFIFO(info.st_mode) &&
                        !S_ISSOCK(info.st_mode) && isatty(STDIN_FILENO) == 0;
  if (can_tell) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, 0);
    if (ready == 0) return StdinEndRule::EndsProcess;  // no data yet: the rule is in force
  }
  const int c = std::getc(stdin);
  if (c == EOF) return StdinEndRule::Ignored;
  std::ungetc(c, stdin);
  return StdinEndRule::EndsProcess;
}

PollStep next_poll_step(FILE* in, StdinEndRule rule) {
  // Unlocked, for the reason above. The end flag is only ever set once.
  if (feof_unlocked(in)) {
    return rule == StdinEndRule::EndsProcess ? PollStep::EndProcess : PollStep::Park;
  }
  if (services::stream_bytes_buffered(in)) return PollStep::Tick;
  pollfd fd{fileno_unlocked(in), POLLIN, 0};
  return poll(&fd, 1, 0) != 0 ? PollStep::Tick : PollStep::WaitForInput;
}

void wait_for_input(FILE* in) {
  pollfd fd{fileno_unlocked(in), POLLIN, 0};
  while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace zv::startup

void prv_serial_poll(void*) {
  using zv::startup::PollStep;
  const zv::startup::StdinEndRule rule = zv::startup::probe_stdin();
  zv::sys::stdin_probe_mark_done();
  for (;;) {
    switch (zv::startup::next_poll_step(stdin, rule)) {
      case PollStep::Tick:
        (void)Zv_Vos_ThreadSleep(zv::startup::tick_ms);
        Zv_ServiceStdio_PollInput();
        break;
      case PollStep::WaitForInput:
        zv::startup::wait_for_input(stdin);
        break;
      case PollStep::EndProcess:
        zv::sys::exit_process(0);
        break;
      case PollStep::Park:
        (void)Zv_Vos_ThreadSleep(zv::startup::park_ms);
        break;
    }
  }
}
