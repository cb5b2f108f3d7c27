#pragma once
// A control server of the test's own, brought up as start-up would: a host context that the
// C entry points reach while it lives (so the server, its websocket service and the devices
// its requests drive belong to this test alone), a service table with the host's own entries
// (a test may hand the server another), the start-up stages in a group of its own,
// the server's three loops on vOS threads of the system process as start-up makes them, then
// the listener on a free loopback port. Destroying it stops the server and the websocket
// service, waits until the three threads have left them and puts back the context that was
// installed before.

#include <array>
#include <cstdint>

#include "base/runtime/init_tracking.h"
#include "base/vos/sync.h"
#include "host/simcontrol/sim_control_services.h"
#include "host/startup/host_context.h"

namespace zv::test {

class ControlServerThreads {
 public:
  enum class Start : uint8_t {
    Listen,      // Zv_SimControl_Start on 127.0.0.1, port 0
    ThreadsOnly  // the control thread waits on its queue, and nothing listens yet
  };

  // The server's table holds the host's entries, and those `fill` adds (a higher layer's).
  explicit ControlServerThreads(Start start = Start::Listen,
                                void (*fill)(simcontrol::Services&) = nullptr);
  ~ControlServerThreads();
  ControlServerThreads(const ControlServerThreads&) = delete;
  ControlServerThreads& operator=(const ControlServerThreads&) = delete;

  // Stops the server and the websocket service and waits for the three threads; the context
  // stays installed until destruction, so what its owners still hold stays valid. A second
  // call does nothing; the destructor makes the first.
  void stop();

  // The threads came up (and the listener, when asked for).
  bool up() const { return m_up; }
  // The listening port, or 0 when the server does not listen.
  uint16_t port() const { return m_port; }
  host::Context& context() { return m_context; }

 private:
  // One of the three threads: what it runs, and the semaphore it puts as it leaves.
  struct Thread {
    ControlServerThreads* owner = nullptr;
    void (*run)(host::Context& context) = nullptr;
    ZvVosSemaphore ended{};
    bool started = false;
  };
  static void thread_entry(void* thread);
  bool start_threads();

  runtime::InitStages m_stages;
  runtime::InitStages::Install m_stages_installed{m_stages};
  host::Context m_context;
  host::Context::Install m_installed{m_context};
  simcontrol::Services m_host_hooks{};
  std::array<Thread, 3> m_threads{};
  bool m_up = false;
  bool m_stopped = false;
  uint16_t m_port = 0;
};

}  // namespace zv::test
