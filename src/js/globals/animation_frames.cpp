/*
 * Keeps the pending frame requests in a linked list held by an API slot and calls their callbacks
 * before a paint. Asking for a frame adds or reuses a request and has a redraw scheduled;
 * cancelling only sets its done flag. The pre-paint run first frees what is done, then marks and
 * calls the rest, so a request's memory outlives its call until the next run or the shutdown.
 */
#include "js/globals/animation_frames.h"

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_display.h"

namespace zv::js {

namespace {

ZvJsFrameState* animation_frames_state() {
  return static_cast<ZvJsFrameState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_animation_frames));
}

// The cast holds because the node is the request's first member, so both share one address.
ZvJsFrameRequest* request_of(ZvJsListNode* node) {
  return reinterpret_cast<ZvJsFrameRequest*>(node);
}

// The counter holds the next id, with 0 standing for 1: a zero counter becomes 2 and gives 1, the
// next call gives 2. No request gets id 0, even after the counter wraps.
uint64_t next_id(uint64_t& counter) {
  counter = counter == 0 ? 2 : counter + 1;
  return counter - 1;
}

// Callers unlink the request first, since its list node lies inside the memory freed here.
void animation_frames_release(ZvJsFrameRequest* request) {
  JS_FreeValue(api_context(), request->callback);
  Zv_Bramoport_Free(request);
}

// A function already in the list keeps its one request and its place but gets a new id: asked for
// twice, it may get 1 and then 2, and from then on only 2 finds it.
JSValue request_frame(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  JSValue callback = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&callback, kzv_js_arg_function, 0, 0, nullptr}};
  const JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false);
  if (JS_IsException(error)) return error;
  ZvJsFrameState* frames = animation_frames_state();
  if (frames == nullptr) return JS_UNDEFINED;
  ZvJsFrameRequest* request = nullptr;
  for (ZvJsListNode* node = frames->list; node != nullptr; node = node->next) {
    ZvJsFrameRequest* candidate = request_of(node);
    if (JS_VALUE_GET_TAG(candidate->callback) == JS_VALUE_GET_TAG(callback) &&
        JS_VALUE_GET_PTR(candidate->callback) == JS_VALUE_GET_PTR(callback)) {
      request = candidate;
      break;
    }
  }
  if (request == nullptr) {
    // Like the timers: a request that cannot be recorded gives undefined and registers nothing.
    request = static_cast<ZvJsFrameRequest*>(Zv_Bramoport_Malloc(sizeof(ZvJsFrameRequest)));
    if (request == nullptr) return JS_UNDEFINED;
    // The request outlives this call, so it takes its own reference, given back in
    // animation_frames_release.
    request->callback = JS_DupValue(context, callback);
    Zv_JsAPI_List_Prepend(&frames->list, &request->node);
  }
  // Also revives a request that has run or was cancelled but is not freed yet.
  request->done = 0;
  request->id = next_id(frames->counter);
  Zv_Bramoport_Display_RequestRedrawSoon();
  return JS_NewInt64(context, static_cast<int64_t>(request->id));
}

// Only marks the request, because a callback may cancel while the pre-paint walk still needs the
// node's link. An unknown id changes nothing.
JSValue cancel_frame(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  ZvJsFrameState* frames = animation_frames_state();
  if (frames == nullptr || argc < 1 || !JS_IsNumber(argv[0])) return JS_UNDEFINED;
  const uint32_t id = Zv_JsAPI_ToUint32Loose(argv[0]);
  for (ZvJsListNode* node = frames->list; node != nullptr; node = node->next) {
    if (request_of(node)->id == id) request_of(node)->done = 1;
  }
  return JS_UNDEFINED;
}

bool drop_done(ZvJsListNode* node, void* data) {
  auto* frames = static_cast<ZvJsFrameState*>(data);
  ZvJsFrameRequest* request = request_of(node);
  if (request->done != 0) {
    Zv_JsAPI_List_Remove(&frames->list, node);
    animation_frames_release(request);
  }
  return true;
}

// Used at shutdown, so it frees the request whatever its done flag says.
bool drop(ZvJsListNode* node, void* data) {
  Zv_JsAPI_List_Remove(&static_cast<ZvJsFrameState*>(data)->list, node);
  animation_frames_release(request_of(node));
  return true;
}

}  // namespace

}  // namespace zv::js

void Zv_JsAPI_AnimationFrames_Init() {
  if (Zv_JsAPI_Slot_Alloc(kzv_js_slot_animation_frames, sizeof(ZvJsFrameState)) == nullptr) {
    return;
  }
  (void)Zv_JsAPI_DefineGlobalFunction(zv::js::magic("requestAnimationFrame"),
                                      zv::js::request_frame);
  (void)Zv_JsAPI_DefineGlobalFunction(zv::js::magic("cancelAnimationFrame"),
                                      zv::js::cancel_frame);
}

void Zv_JsAPI_AnimationFrames_Deinit() {
  ZvJsFrameState* frames = zv::js::animation_frames_state();
  if (frames == nullptr) return;
  (void)Zv_JsAPI_List_ForEach(frames->list, zv::js::drop, frames);
  // Last, because the list head lives in the slot's memory.
  Zv_JsAPI_Slot_Free(kzv_js_slot_animation_frames);
}

void Zv_JsAPI_AnimationFrames_Run() {
  ZvJsFrameState* frames = zv::js::animation_frames_state();
  if (frames == nullptr) return;
  (void)Zv_JsAPI_List_ForEach(frames->list, zv::js::drop_done, frames);
  if (frames->list == nullptr) return;
  JSContext* context = zv::js::api_context();
  // Made once, so the callbacks of one paint all get the same time.
  zv::js::JsValue now(context, JS_NewFloat64(context, static_cast<double>(Zv_Bramoport_GetTimeMs())));
  // Requests made by the callbacks go to the front, which this walk has passed: they run at
  // the next pre-paint. Nothing is freed during the walk (only done flags change).
  for (ZvJsListNode* node = frames->list; node != nullptr; node = node->next) {
    ZvJsFrameRequest* request = zv::js::request_of(node);
    // Set before the call: a callback that requests itself again clears the flag and so stays for
    // the next paint. Set afterwards, it would wipe out that new request.
    request->done = 1;
    zv::js::JsValue callback(context, JS_DupValue(context, request->callback));
    JSValueConst args[] = {now.get()};
    Zv_JsAPI_CallAndRelease(callback.get(), JS_UNDEFINED, args, 1);
  }
}
