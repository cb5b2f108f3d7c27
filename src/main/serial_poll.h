#pragma once
// "SerialPoll": decides once whether the end of standard input ends the process, then ticks
// the standard-input service every 10 ms and ends the process (status 0) when the input ends.

void prv_serial_poll(void* argument);

namespace zv::startup {

enum class StdinEndRule { EndsProcess, Ignored };

// The first look at standard input: a zero-time-out readiness test; when it reports data, or
// cannot tell (a pipe or a terminal), one character is read, waiting for it, and pushed back.
// An input that ends before its first character never ends the process.
StdinEndRule probe_stdin();

}  // namespace zv::startup
