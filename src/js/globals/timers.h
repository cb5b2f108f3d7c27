#pragma once
// The timer functions setTimeout, setInterval, clearTimeout and clearInterval. All of an
// app's timers share the port's backing timer, always armed for the earliest due one; its
// expiry (message 13, subtype 89 on the app's queue) runs what is due. Due times count on the
// API's timer clock (monotonic). App thread only.

#include <cstdint>

#include "quickjs.h"

struct ZvJsTimer {
  uint32_t slot;  // its place in the state's heap
  uint64_t id;
  uint32_t delay;
  uint64_t due;
  uint64_t order;  // when it was (re)inserted: equal due times run in that order
  uint32_t repeat;
  JSValue callback;  // a function or a string of code
  uint32_t arg_count;
  JSValue* args;  // in the same block, after the record
};

// Slot 29. The pending timers form a binary heap by due time, then order: an app that makes
// many timers pays a logarithm for each, not a walk of all the others.
struct ZvJsTimerState {
  ZvJsTimer** heap;  // port-allocated, `capacity` places
  uint32_t count;
  uint32_t capacity;
  uint64_t counter;  // ids
  uint64_t inserted;
  // The timer whose callback runs, out of the heap meanwhile; a clear of it marks it.
  ZvJsTimer* running;
  uint8_t running_cleared;
};

// Slot 29, the four globals and the backing timer.
void Zv_JsAPI_Timers_Init();
// The backing timer stopped, every timer removed, slot 29 freed.
void Zv_JsAPI_Timers_Deinit();
// The backing timer's expiry: runs every timer due, then arms for the next.
void Zv_JsAPI_Timers_OnExpiry();
