#pragma once
// What the device module tells scripts about the watch. Each text getter writes a terminated
// text into a buffer of the size named and answers whether its source gave one that fit.

#include <cstdint>

inline constexpr uint32_t kzv_bramoport_screen_width = 348;
inline constexpr uint32_t kzv_bramoport_screen_height = 250;

// Local seconds of the last sync with the phone; the simulator never syncs: false.
bool Zv_Bramoport_Device_GetLastSyncTime(uint32_t* in_out_seconds);
// "%u.%u.%u.%u" of the firmware's four numbers. The buffer holds four 16-bit numbers: the
// simulator's own version already takes 13 characters.
bool Zv_Bramoport_Device_GetFirmwareVersion(char out[24]);
// The firmware's major number as text ("27").
bool Zv_Bramoport_Device_GetModelId(char out[3]);
// Always "WATCH".
bool Zv_Bramoport_Device_GetType(char out[8]);
bool Zv_Bramoport_Device_GetModelName(char out[12]);
// The colour name of the body colour's index 1 to 9; other indexes (the simulator reports 0)
// have none: false.
bool Zv_Bramoport_Device_GetBodyColor(char out[16]);
uint32_t Zv_Bramoport_Device_GetScreenWidth();
uint32_t Zv_Bramoport_Device_GetScreenHeight();
