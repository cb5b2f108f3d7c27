/*
 * Starts the control server's threads and then its listener, keeping each outcome in a
 * function-local static: later callers get the first result, and a failed start is not tried
 * again. start_control_server goes through start_control_threads first and asks for the port, by
 * the "SimControl" queue, after the start has succeeded.
 */
#include "support/control_server_threads.h"

#include <initializer_list>

#include "base/runtime/init_tracking.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "host/simcontrol/sim_control.h"
#include "host/ws/websocket.h"

namespace zv::test {

bool start_control_threads() {
  static const bool started = [] {
    Zv_Vos_Init();
    Zvsys_InitTracking_Init();
    // Static, so the definitions outlive this lambda while the threads run on.
    static const ZvVosThreadDef defs[] = {
        {0, "SimWebSocket", Zv_WebSocket_RunThread, 0, 112, 1},
        {0, "SimControlServer", Zv_SimControl_RunThread, 0, 112, 1},
        {0, "SimControlServerNotification", Zv_SimControl_RunNotificationThread, 0, 112, 1},
    };
    for (const ZvVosThreadDef& def : defs) {
      ZvVosThread thread = 0;
      if (Zv_Vos_ThreadCreate(&def, nullptr, &thread) != kzv_ok) return false;
    }
    // The server's own threads set stages 5 and 6.
    for (const auto stage : {kzv_init_stage_display, kzv_init_stage_gui, kzv_init_stage_main_a,
                             kzv_init_stage_devbridge, kzv_init_stage_main_b,
                             kzv_init_stage_mftest_rx}) {
      if (Zvsys_InitTracking_SetStageDone(stage) != kzv_ok) return false;
    }
    // Waits up to ten seconds for the stages that the new threads set themselves, so the threads
    // must be created before this.
    return Zvsys_InitTracking_WaitAllTimeout(10000) == kzv_ok;
  }();
  return started;
}

uint16_t start_control_server() {
  static const uint16_t port = [] {
    if (!start_control_threads()) return uint16_t{0};
    // Port 0 lets the system pick a free one.
    if (Zv_SimControl_Start("127.0.0.1", 0) != kzv_ok) return uint16_t{0};
    return Zv_WebSocket_GetServerPort(Zv_Vos_MsgQueueFindByName("SimControl"));
  }();
  return port;
}

}  // namespace zv::test
