#pragma once
// "SerialPoll": decides once whether the end of standard input ends the process, then ticks
// the standard-input service every 10 ms while the console can have something to read, and
// ends the process (status 0) when the input ends.

#include <cstdio>

void prv_serial_poll(void* argument);

namespace zv::startup {

enum class StdinEndRule { EndsProcess, Ignored };

// The first look at standard input: a zero-time-out readiness test; when it reports data, or
// cannot tell (a pipe or a terminal), one character is read, waiting for it, and pushed back.
// An input that ends before its first character never ends the process.
StdinEndRule probe_stdin();

// What the poll does next, from the stream as it stands:
// - Tick: bytes wait in the stream's buffer, or its descriptor is readable (a byte, or the end
//   that the reader has not met yet): sleep 10 ms and tell the console.
// - WaitForInput: nothing to read anywhere; block until the descriptor is readable.
// - EndProcess / Park: the reader has met the end; by the rule the process ends, or the poll
//   has nothing left to do (the end of a stream is sticky).
enum class PollStep { Tick, WaitForInput, EndProcess, Park };
PollStep next_poll_step(FILE* in, StdinEndRule rule);

// Blocks until the stream's descriptor is readable (data, its end, or an error).
void wait_for_input(FILE* in);

}  // namespace zv::startup
