#pragma once
// Sample data for the reminders-to-move popup: three samples of hourly states; sample 0 is
// the one in use unless something steps to the next.

#include <cstdint>

uint32_t Zv_Rtm_GetHourlyGoalsMet();
uint32_t Zv_Rtm_GetStepsThisHour();
uint32_t Zv_Rtm_GetHourlyStepGoal();
// The state of hour 0..13 in the current sample (0 for other hours).
uint8_t Zv_Rtm_GetHourState(uint32_t hour);
// Steps to the next sample (after the last comes the first); true when the new one is 2.
bool Zv_Rtm_NextSample();
