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
