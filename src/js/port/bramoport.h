#pragma once
// The port layer's core: the one port record of the running JavaScript app, its allocator,
// the published extra fields, permissions, the backing timer of all JavaScript timers, the
// annotation log, notices to other parties, assertions and time. Every call runs on the app's
// thread; there is one record per process (one JavaScript app at a time).

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/vos/timers.h"

struct ZvGuiAppContext;

// The per-app port record. The sensor modules' sample blocks (before the companion session)
// and the exercise module's session state (after the new-file flag) join it with those
// modules. Followed in the same block by `extra_count` pointers: the extra fields.
struct ZvBramoportContext {
  int32_t companion_session;
  int32_t goals_client;
  ZvTimerId memory_pressure_timer_handle;
  ZvTimerId clock_timer_handle;
  int32_t display_events_client;
  ZvTimerId js_backing_timer;  // 0 until created
  int32_t battery_client;
  ZvTimerId geolocation_timeout_handle;
  int32_t annotation_log;  // > 0 while the log is open
  uint8_t new_file_pending;
  ZvGuiAppContext* app_context;
  void* user_data;
  void* (*allocate)(void* user_data, size_t size);
  void (*release)(void* user_data, void* block);
  uint8_t clock_face;
  uint8_t extra_count;
};

struct ZvBramoportInitParams {
  ZvGuiAppContext* app_context;
  void* user_data;
  uint32_t reserved;  // not read
  void* (*allocate)(void* user_data, size_t size);
  void (*release)(void* user_data, void* block);
  uint8_t extra_count;
};

// 0; the registration's status when the app's queue cannot be registered for incoming files
// (logged). Missing parameters or callbacks and a failed allocation are fatal.
int32_t Zv_Bramoport_Init(const ZvBramoportInitParams* params);
void Zv_Bramoport_Deinit();
ZvGuiAppContext* Zv_Bramoport_GetAppContext();
// None (logged) for an index at or above the extra count.
void* Zv_Bramoport_GetExtra(uint8_t index);
// False (logged) for an index at or above the extra count.
bool Zv_Bramoport_SetExtra(uint8_t index, void* value);
void* Zv_Bramoport_Malloc(size_t size);
void Zv_Bramoport_Free(void* block);
// Fatal without a record.
uint8_t Zv_Bramoport_IsClockFace();
bool Zv_Bramoport_HasPermission(uint32_t js_permission);
// Milliseconds since 1970 (dates and frame stamps).
uint64_t Zv_Bramoport_GetTimeMs();
// Milliseconds of the monotonic clock: JavaScript timers, which setting the host clock must
// neither stretch nor cut.
uint64_t Zv_Bramoport_GetMonotonicMs();
void Zv_Bramoport_JsTimerCreate();
void Zv_Bramoport_JsTimerStart(uint32_t timeout_ms);
void Zv_Bramoport_JsTimerStop();
// The annotation log's status for the write (logged when not 0).
ZvStatus Zv_Bramoport_WriteAnnotation(uint8_t type, uint16_t subtype, const void* record,
                                      int8_t length);
// The bridge's status (logged when not 0).
ZvStatus Zv_Bramoport_SendEvalResult(uint8_t success, const char* result, char* request_id);
// 0, or 4 when the request cannot be posted.
int32_t Zv_Bramoport_NotifyAlive();
// True when message 97 was posted to the app's queue.
bool Zv_Bramoport_EmitPromiseEvent();
// On the app's thread a false condition ends the app, not the process (see app_fatal); the
// condition is returned so that the caller can leave at once.
bool Zv_Bramoport_Assert(bool condition, const char* expression, const char* file, int line);
void Zv_Bramoport_Fatal(const char* file, int line);

#define ZV_PORT_ASSERT(condition) Zv_Bramoport_Assert((condition), #condition, __FILE__, __LINE__)
