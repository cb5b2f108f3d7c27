#pragma once
// The simulator control server: one desktop front end drives the simulator over a websocket
// carrying JSON-RPC 2.0 text. Threads: "SimControlServer" (entry Zv_SimControl_RunThread)
// accepts the front end and answers its requests; "SimControlServerNotification" (entry
// Zv_SimControl_RunNotificationThread) turns the events that services post to the queue
// "SimControlNotif" into notifications and requests to the front end. Display frames are
// sent from the thread that flips them.

#include <cstdint>

#include "base/status.h"

inline constexpr uint16_t kzv_simcontrol_default_port = 63981;
inline constexpr uint32_t kzv_simcontrol_max_message = 524288;

enum ZvSimControlFrameState : uint32_t {
  kzv_simcontrol_no_front_end = 0,
  kzv_simcontrol_front_end_connected = 1,
  kzv_simcontrol_frames_streamed = 2,
};

// Starts listening on host:port (main thread, once every start-up stage is done). Returns
// kzv_ok, or kzv_error (with its log line) when nothing could listen there (address in use,
// unknown host); the server's threads serve on without a front end then.
ZvStatus Zv_SimControl_Start(const char* host, uint16_t port);

// Thread entries for the system thread table; they never return.
void Zv_SimControl_RunThread(void* argument);
void Zv_SimControl_RunNotificationThread(void* argument);

// 0, 1 or 2 (ZvSimControlFrameState); the flip streams frames while it is 2.
uint32_t Zv_SimControl_GetFrameState();
void Zv_SimControl_SetFrameState(uint32_t state);

// Queues one display frame as a binary message when a front end is connected; a frame the
// websocket layer refuses (too many waiting) is dropped.
void Zv_SimControl_SendFrame(const void* pixels, uint32_t length);

// Hooks of the launcher, the window manager and app file transfer: they post to
// "SimControlNotif" once it exists.
void Zv_SimControl_OnAppState(uint32_t app_id, uint32_t state);
void Zv_SimControl_OnDisplayState(uint32_t state);

// The notification queue, for the services that register it; 0 before its thread runs.
int32_t Zv_SimControl_GetNotificationQueue();

// Sends a notification to the front end through the event session. Called on the
// notification thread only: the session's buffers are not shared between threads (the notices
// that follow "initialize" go through the control thread's own session).
void Zv_SimControl_SendNotification(const char* method, const char* params);

// Sends a request to the front end through the event session (notification thread). With a
// handler, the front end's result is passed to it on the control thread together with
// `user_value`; an error answer leaves the request pending.
using ZvSimControlResponseHandler = void (*)(const char* result, uint32_t length,
                                             uint32_t user_value);
void Zv_SimControl_SendRequest(const char* method, const char* params,
                               ZvSimControlResponseHandler handler, uint32_t user_value);

// What the notification thread does with a message of one type. The sensors' start and stop
// notices are handled by the server itself; the other services set a handler for their types
// as they are built (the thread ignores types without one).
using ZvSimControlEventHandler = void (*)(uint16_t type, uint16_t subtype, uint32_t value,
                                          const uint8_t* payload, uint8_t length);
ZvStatus Zv_SimControl_SetEventHandler(uint16_t type, ZvSimControlEventHandler handler);

// Connections announced and not yet closed (0 or 1).
uint32_t Zv_SimControl_GetClientCount();
