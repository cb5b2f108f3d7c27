/*
 * Runs the control server and the websocket layer on virtual-OS threads for tests. Construction
 * installs the service hooks, starts three threads, waits for the init stages and, unless only
 * threads are wanted, opens a listener. Stopping reverses this: both layers are told to stop, then
 * each started thread is awaited through its semaphore.
 */
#include "support/host/control_server_threads.h"

#include <initializer_list>

#include "base/vos/thread.h"
#include "base/context/base_context.h"
#include "host/simcontrol/sim_control.h"
#include "host/support/device_support.h"

namespace zv::test {

ControlServerThreads::ControlServerThreads(Start start, void (*fill)(simcontrol::Services&))
    : m_context(base::Context::the()) {
  simcontrol::fill_host_hooks(m_host_hooks);
  // Runs after the defaults are filled in, so a test replaces just the hooks it cares about.
  if (fill != nullptr) fill(m_host_hooks);
  m_context.control_server().set_service_table(&m_host_hooks);
  m_up = start_threads();
  if (!m_up || start == Start::ThreadsOnly) return;
  if (Zv_SimControl_Start("127.0.0.1", 0) != kzv_ok) {
    m_up = false;
    return;
  }
  // The listener was asked for port 0, so the port really in use is read back; zero counts as a
  // failed start.
  m_port = m_context.control_server().listen_port();
  m_up = m_port != 0;
}

void ControlServerThreads::thread_entry(void* argument) {
  auto& thread = *static_cast<Thread*>(argument);
  thread.run(thread.owner->m_context);
  (void)Zv_Vos_SemaphorePut(&thread.ended);
}

bool ControlServerThreads::start_threads() {
  using Run = void (*)(host::Context&);
  // Entry i here, in names and in m_threads describes the same thread, so the three must keep one
  // order and length.
  const Run runs[] = {
      [](host::Context& context) { context.websockets().run(); },
      [](host::Context& context) { context.control_server().run_control_thread(); },
      [](host::Context& context) { context.control_server().run_notification_thread(); },
  };
  const char* const names[] = {"SimWebSocket", "SimControlServer", "SimControlServerNotification"};
  for (size_t index = 0; index < m_threads.size(); ++index) {
    Thread& thread = m_threads[index];
    thread.owner = this;
    thread.run = runs[index];
    // Created before the thread, which puts it as its last act.
    if (Zv_Vos_SemaphoreCreate(&thread.ended, "TestEnd", 0) != kzv_ok) return false;
    const ZvVosThreadDef def{0, names[index], thread_entry, 0, kzv_app_id_system, 1};
    ZvVosThread id = 0;
    if (Zv_Vos_ThreadCreate(&def, &thread, &id) != kzv_ok) return false;
    // Set only after a successful create; if a later step fails, stop() still waits for the
    // threads that do run and skips the others, whose semaphores nobody would put.
    thread.started = true;
  }
  // The server's own threads set stages 5 and 6 once their queues are open; the rest stand
  // for the other system threads.
  for (const auto stage : {kzv_init_stage_display, kzv_init_stage_gui, kzv_init_stage_main_a,
                           kzv_init_stage_devbridge, kzv_init_stage_main_b,
                           kzv_init_stage_mftest_rx}) {
    if (Zvsys_InitTracking_SetStageDone(stage) != kzv_ok) return false;
  }
  return Zvsys_InitTracking_WaitAllTimeout(10000) == kzv_ok;
}

ControlServerThreads::~ControlServerThreads() {
  // Must come before the semaphores are deleted, since ending threads still put them; a second
  // stop() returns at once.
  stop();
  for (Thread& thread : m_threads) (void)Zv_Vos_SemaphoreDelete(&thread.ended);
}

void ControlServerThreads::stop() {
  if (m_stopped) return;
  m_stopped = true;
  // The server first, so no front end's message waits on a queue that is gone; then the
  // websocket layer, whose stop closes the listener and every connection.
  m_context.control_server().stop();
  m_context.websockets().stop();
  for (Thread& thread : m_threads) {
    if (thread.started) (void)Zv_Vos_SemaphoreGet(&thread.ended, kzv_wait_forever);
  }
}

}  // namespace zv::test
