#pragma once
// The timer functions setTimeout, setInterval, clearTimeout and clearInterval. All of an
// app's timers share the port's backing timer, always armed for the earliest due one; its
// expiry (message 13, subtype 89 on the app's queue) runs what is due. Due times count on the
// API's timer clock (monotonic). App thread only.

#include <cstdint>

#include "js/api/api_list.h"
#include "quickjs.h"

struct ZvJsTimer {
  ZvJsListNode node;  // first: the list's link
  uint64_t id;
  uint32_t delay;
  uint64_t due;
  uint32_t repeat;
  JSValue callback;  // a function or a string of code
  uint32_t arg_count;
  JSValue* args;  // in the same block, after the record
};

// Slot 29.
struct ZvJsTimerState {
  ZvJsListNode* list;  // by due time; equal due times in creation order
  uint64_t counter;
};

// Slot 29, the four globals and the backing timer.
void Zv_JsAPI_Timers_Init();
// The backing timer stopped, every timer removed, slot 29 freed.
void Zv_JsAPI_Timers_Deinit();
// The backing timer's expiry: runs every timer due, then arms for the next.
void Zv_JsAPI_Timers_OnExpiry();
