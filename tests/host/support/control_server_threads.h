#pragma once
// Brings the control server up in a test process as start-up would: its three threads, the
// start-up stages the other system threads would set, then the listener on a free loopback
// port. Runs once per process.

#include <cstdint>

namespace zv::test {

// The threads and start-up stages only, without Zv_SimControl_Start: the control thread
// waits on its queue, and nothing listens yet. True when all came up. Runs once per process.
bool start_control_threads();

// The listening port, or 0 when the server did not come up.
uint16_t start_control_server();

}  // namespace zv::test
