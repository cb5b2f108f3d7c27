#pragma once
// The wearer's profile and the settings apps may read, for the user-profile and user-settings
// modules. Each getter answers whether its source has a value and writes it when it does.

#include <cstdint>

// Profile values as the user-profile service keeps them: years, millimetres, tenths of a
// kilogram, the gender code (0 male, other female), 1/10,000 kcal per minute, bpm.
bool Zv_Bramoport_UserProfile_GetAge(uint8_t* out);
bool Zv_Bramoport_UserProfile_GetHeight(uint16_t* out);
bool Zv_Bramoport_UserProfile_GetWeight(uint16_t* out);
bool Zv_Bramoport_UserProfile_GetGender(uint32_t* out);
bool Zv_Bramoport_UserProfile_GetBmr(uint16_t* out);
bool Zv_Bramoport_UserProfile_GetRestingHeartRate(uint8_t* out);
bool Zv_Bramoport_UserProfile_GetStrideWalk(uint16_t* out);
bool Zv_Bramoport_UserProfile_GetStrideRun(uint16_t* out);
bool Zv_Bramoport_UserProfile_HasCustomZones();
// 0 without the app's access_user_profile permission; else 1 to 4 for the service's zones
// 0 (below) to 3, 5 for any other zone.
uint8_t Zv_Bramoport_HeartRate_GetZone(uint8_t bpm);

// Unit codes: distance, temperature (0 Celsius, 1 Fahrenheit) and volume 0 US or 1 metric;
// weight 0 US, 1 metric, 2 stone.
bool Zv_Bramoport_Settings_GetDistanceUnit(uint8_t* out);
bool Zv_Bramoport_Settings_GetTemperatureUnit(uint8_t* out);
bool Zv_Bramoport_Settings_GetWeightUnit(uint8_t* out);
bool Zv_Bramoport_Settings_GetVolumeUnit(uint8_t* out);
// The swimming pool's length in metres (a length in yards converted).
bool Zv_Bramoport_Settings_GetPoolLength(double* out);
// "en-us" from the stored four characters, last first, with a hyphen after the second.
bool Zv_Bramoport_Settings_GetLocale(char out[6]);
bool Zv_Bramoport_Settings_GetAirplaneMode(bool* out);
// "24h" or "12h".
bool Zv_Bramoport_Settings_GetClockDisplay(char out[4]);
bool Zv_Bramoport_Settings_GetFirstDayOfWeek(uint8_t* out);
