#pragma once
// What JavaScript modules learn about their own app: UUID, build id, exit, the idle time-out
// and the launch arguments.

#include <cstdint>

bool Zv_Bramoport_App_GetUuidString(char* text);
// `text` holds at least 20 bytes.
bool Zv_Bramoport_App_GetBuildId(char* text);
bool Zv_Bramoport_App_Exit();
bool Zv_Bramoport_App_GetTimeoutEnabled();
void Zv_Bramoport_App_SetTimeoutEnabled(bool enabled);
// The launch-argument text; `kind` 1 when there is one. Null for a null `kind`.
const char* Zv_Bramoport_App_GetLaunchArguments(uint32_t* kind);
