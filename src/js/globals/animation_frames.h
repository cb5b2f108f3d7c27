#pragma once
// requestAnimationFrame and cancelAnimationFrame: callbacks run once each when the app's
// window is about to be painted (the app's pre-paint), most recent request first, with the
// time in milliseconds since 1970. App thread only.

#include <cstdint>

#include "js/api/api_list.h"
#include "quickjs.h"

struct ZvJsFrameRequest {
  ZvJsListNode node;  // first: the list's link
  uint64_t id;
  uint8_t done;
  JSValue callback;
};

// Slot 0.
struct ZvJsFrameState {
  ZvJsListNode* list;  // most recent first
  uint64_t counter;
};

void Zv_JsAPI_AnimationFrames_Init();
void Zv_JsAPI_AnimationFrames_Deinit();
// The pre-paint: drops the requests that have run or were cancelled, then runs the others.
void Zv_JsAPI_AnimationFrames_Run();
