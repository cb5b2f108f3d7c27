#pragma once
// Timers post messages instead of calling functions: each expiry arrives on the owner queue
// as type 13 (kzv_msg_timer) with the timer's subtype, the millisecond clock as value and the
// 32-bit timer id as payload. One thread, "VOSTimers", serves all of them.

#include <cstdint>

#include "base/status.h"

using ZvTimerId = uint32_t;
inline constexpr ZvTimerId ZVPUB_TIMERS_NULL_HANDLE = 0;
inline constexpr int kzv_vos_max_timers = 32;

// Period codes of Zv_Vos_TimerEnableRelClock.
enum ZvTimerPeriod : uint32_t {
  kzv_Day = 1,
  kzv_Min = 2,
  kzv_HalfMin = 3,
  kzv_TenSec = 4,
  kzv_Sec = 5,
  kzv_HalfSec = 6,
  kzv_TenthSec = 7,
  kzv_TwentiethSec = 8,
  kzv_FortiethSec = 9,
  kzv_Hour = 10,
};

ZvStatus Zv_Vos_TimerCreate(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype);
ZvStatus Zv_Vos_AlarmTimerCreate(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype);
ZvStatus Zv_Vos_TimerDelete(ZvTimerId id);
ZvStatus Zv_Vos_TimerEnableRelNow(ZvTimerId id, uint32_t milliseconds);
ZvStatus Zv_Vos_TimerEnableRelClock(ZvTimerId id, uint32_t period_code);
ZvStatus Zv_Vos_TimerDisable(ZvTimerId id);
// 1 when armed (also for an id that names no timer), 0 when not.
int32_t Zv_Vos_TimerIsEnabled(ZvTimerId id);
uint32_t Zv_Vos_TimerGetExpiry(ZvTimerId id);
ZvStatus Zv_Vos_TimerSetAlarmSecondsOfDay(ZvTimerId id, uint32_t local_seconds,
                                          uint16_t weekday_mask);
ZvStatus Zv_Vos_TimerSetAlarm(ZvTimerId id, uint8_t hour, uint8_t minute, uint8_t second,
                              uint16_t weekday_mask);
ZvStatus Zvutil_Timer_NextTimeOfDay(uint32_t local_seconds, uint16_t weekday_mask,
                                    uint32_t* out_utc_seconds);
ZvStatus Zv_Vos_TimeChangeRegister(int32_t queue, int32_t* out_handle, uint16_t subtype);
ZvStatus Zv_Vos_TimeChangeRegisterQueue(int32_t queue);

// Body of the "VOSTimers" thread; never returns.
void Zv_VosTimers_Service(void* argument);
