#pragma once
// The entries of the wearer's modules in this folder: the require table's init, get and
// deinit of each (the index is the module's row in the table). App thread only.

#include <cstdint>

#include "quickjs.h"

// user-activity (slot 30); the goal-met message (17) of the app's queue calls OnGoalReached.
void Zv_JsApi_UserActivity_Init(uint32_t index);
JSValue Zv_JsApi_UserActivity_Get(uint32_t index);
void Zv_JsApi_UserActivity_Deinit(uint32_t index);
void Zv_JsAPI_UserActivity_OnGoalReached();

// user-profile (slot 31).
void Zv_JsApi_UserProfile_Init(uint32_t index);
JSValue Zv_JsApi_UserProfile_Get(uint32_t index);
void Zv_JsApi_UserProfile_Deinit(uint32_t index);

// user-settings (slot 32).
void Zv_JsApi_UserSettings_Init(uint32_t index);
JSValue Zv_JsApi_UserSettings_Get(uint32_t index);
void Zv_JsApi_UserSettings_Deinit(uint32_t index);

// exercise (slot 10). The runner's message switch hands it the location service's updates
// (message 10, subtypes 1 and 4), the automatic-pause detector's notices (68: 1 pause,
// 2 resume) and the swim-length notices (72, subtypes 1 and 2); each does nothing before the
// module was required.
void Zv_JsApi_Exercise_Init(uint32_t index);
JSValue Zv_JsApi_Exercise_Get(uint32_t index);
void Zv_JsApi_Exercise_Deinit(uint32_t index);
void Zv_JsAPI_Exercise_OnLocation();
void Zv_JsAPI_Exercise_OnAutoPause(uint8_t resume);
void Zv_JsAPI_Exercise_OnSwimLength(const void* notice);
