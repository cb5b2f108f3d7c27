#pragma once
// The virtual-OS clocks. The millisecond clock reads the wall clock (it stamps messages and
// follows the host's time); deadlines of waits use the monotonic clock (base/vos/deadline.h).

#include <cstdint>

#include "base/status.h"

uint32_t Zv_Vos_TimeGetMs();
uint32_t Zv_Vos_TimeGetEpochMs();
uint64_t* Zv_Vos_TimeGetEpochMs64(uint64_t* out);
uint32_t Zv_Vos_TimeGetUs();
uint32_t Zv_Vos_TimeGetSec();
uint32_t Zv_Vos_TimeGetUtcSec(uint16_t* out_ms);
void Zv_Vos_TimeGetLocalDate(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                             int32_t* minute, int32_t* second);
void Zv_Vos_TimeGetUtcDate(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                           int32_t* minute, int32_t* second);
int32_t Zv_Vos_TimeGetUtcOffset();
void Zv_Vos_TimeSetZoneOffset(int32_t offset_seconds, int32_t second_value);
// The simulator never changes the host clock; the call is refused with kzv_not_permitted.
ZvStatus Zv_Vos_TimeSetUtcSec(uint32_t seconds);
