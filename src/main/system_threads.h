/*
 * Declares the thread entry functions and lists them in one constant table. Start-up walks that
 * table twice, creating every thread before it starts the first, in the order of the rows.
 */
#pragma once
// The entries of the eleven system threads and their constant definitions, in creation order.

#include <array>

#include "base/vos/thread.h"
#include "console/io/console_threads.h"
#include "host/simcontrol/sim_control.h"
#include "host/ws/websocket.h"

void Zv_VosTimers_Service(void* argument);
void prv_serial_poll(void* argument);
void Zv_ServiceDisplay_thread(void* argument);
void prv_service_thread(void* argument);
void Zv_Gui_RunThread(void* argument);
void prv_developer_bridge_thread(void* argument);

namespace zv::startup {

// Packs two values into one word: thread_attributes(10, 256) is 0x000A0100. The lower value must
// stay below 65536, or it would run into the upper half.
constexpr uint32_t thread_attributes(uint32_t upper, uint32_t lower) {
  return (upper << 16) | lower;
}

// The size must change with the rows: one row too many fails to compile, but one too few leaves a
// zeroed definition that start-up would still try to create. Start-up sizes its handle array from
// this table.
inline constexpr std::array<ZvVosThreadDef, 11> system_threads{{
    {0, "VOSTimers", Zv_VosTimers_Service, thread_attributes(10, 256), 112, 1},
    {0, "MftestRxDriver", Zv_Mftest_RunRxThread, thread_attributes(18, 7000), 112, 1},
    {0, "MftestTxDriver", Zv_Mftest_RunTxThread, thread_attributes(14, 1536), 112, 1},
    {0, "SerialPoll", prv_serial_poll, thread_attributes(14, 1536), 112, 1},
    {0, "Display", Zv_ServiceDisplay_thread, thread_attributes(14, 1536), 112, 1},
    {0, "ServiceThread", prv_service_thread, thread_attributes(14, 2048), 112, 1},
    {0, "GUI", Zv_Gui_RunThread, thread_attributes(14, 1408), 112, 1},
    {0, "DeveloperBridge", prv_developer_bridge_thread, thread_attributes(14, 4000), 112, 1},
    {0, "SimWebSocket", Zv_WebSocket_RunThread, thread_attributes(14, 4000), 112, 1},
    {0, "SimControlServer", Zv_SimControl_RunThread, thread_attributes(14, 4000), 112, 1},
    {0, "SimControlServerNotification", Zv_SimControl_RunNotificationThread,
     thread_attributes(14, 4000), 112, 1},
}};

}  // namespace zv::startup
