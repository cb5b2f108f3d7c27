#pragma once
// A bare libwebsockets server on loopback that echoes every message on a thread of its own:
// the yardstick benchmarks hold the websocket layer against.

#include <cstdint>

namespace zv::test {

// Started on first use and run for the life of the process; 0 when it could not start.
uint16_t bare_echo_server_port();

}  // namespace zv::test
