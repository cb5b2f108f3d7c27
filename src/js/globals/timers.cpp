/*
 * Keeps an app's pending timers in a binary heap whose top is the next to run, and drives them all
 * from one backing timer. Setting a timer builds a record, inserts it and rearms the backing timer
 * only when the record reaches the top. The expiry takes due records off the top, runs their
 * callbacks and puts repeating ones back. The heap, the id counter and the running record live in
 * the slot state, which Init must allocate before the globals can do anything. Code that takes a
 * record out of the heap has to insert it again or release it.
 */
#include "js/globals/timers.h"

#include <cstring>
#include <limits>

#include "js/api/api_core.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"

namespace zv::js {

namespace {

ZvJsTimerState* timers_state() {
  return static_cast<ZvJsTimerState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_timers));
}

// Ids 1, 2, 3, ..., never reused while the app runs.
uint64_t timers_next_id(uint64_t& counter) {
  // `counter` holds the next id to give, with 0 standing for 1: the first call stores 2 and
  // returns 1, the next stores 3 and returns 2.
  counter = counter == 0 ? 2 : counter + 1;
  return counter - 1;
}

// A strict order: `order` differs between the records in the heap, so two timers due at the same
// time never tie and run first in, first out.
bool timer_runs_before(const ZvJsTimer& a, const ZvJsTimer& b) {
  return a.due < b.due || (a.due == b.due && a.order < b.order);
}

// Records change position only through here, which keeps `slot` equal to the index; timer_remove
// relies on that to skip a search.
void timer_put(ZvJsTimerState& timers, uint32_t slot, ZvJsTimer* timer) {
  timers.heap[slot] = timer;
  timer->slot = slot;
}

// Parents that run later move down into the gap, and the timer is written once, where the climb
// ends. From slot 5 the path is 2, then 0.
void timer_sift_up(ZvJsTimerState& timers, uint32_t slot) {
  ZvJsTimer* timer = timers.heap[slot];
  while (slot > 0) {
    const uint32_t parent = (slot - 1) / 2;
    if (!timer_runs_before(*timer, *timers.heap[parent])) break;
    timer_put(timers, slot, timers.heap[parent]);
    slot = parent;
  }
  timer_put(timers, slot, timer);
}

void timer_sift_down(ZvJsTimerState& timers, uint32_t slot) {
  ZvJsTimer* timer = timers.heap[slot];
  for (;;) {
    // In 64 bits, since twice a large 32-bit slot would wrap and pass for a valid child.
    const uint64_t left = uint64_t{slot} * 2 + 1;
    if (left >= timers.count) break;
    uint32_t child = static_cast<uint32_t>(left);
    // Takes the earlier of the two children; lifting the later one would put it above a sibling
    // that runs before it.
    if (child + 1 < timers.count &&
        timer_runs_before(*timers.heap[child + 1], *timers.heap[child])) {
      ++child;
    }
    if (!timer_runs_before(*timers.heap[child], *timer)) break;
    timer_put(timers, slot, timers.heap[child]);
    slot = child;
  }
  timer_put(timers, slot, timer);
}

constexpr uint32_t timer_min_places = 16;

// The heap's places moved into `capacity` new ones; false when they cannot be had (the app's
// heap bound).
bool timer_resize(ZvJsTimerState& timers, uint32_t capacity) {
  // The old array stays in use until the new one exists, so a failure loses no timer.
  auto* places = static_cast<ZvJsTimer**>(Zv_Bramoport_Malloc(sizeof(ZvJsTimer*) * capacity));
  if (places == nullptr) return false;
  if (timers.count > 0) std::memcpy(places, timers.heap, sizeof(ZvJsTimer*) * timers.count);
  Zv_Bramoport_Free(timers.heap);
  timers.heap = places;
  timers.capacity = capacity;
  return true;
}

// False when the heap cannot grow: the timer is not kept.
bool insert(ZvJsTimerState& timers, ZvJsTimer* timer) {
  if (timers.count == timers.capacity) {
    const uint32_t capacity = timers.capacity == 0 ? timer_min_places : timers.capacity * 2;
    // Doubling 2^31 places wraps to 0, which the first test catches.
    if (capacity <= timers.capacity || !timer_resize(timers, capacity)) return false;
  }
  // A fresh number at every insertion: an interval put back goes behind the timers already waiting
  // for the same due time.
  timer->order = timers.inserted++;
  timer_put(timers, timers.count++, timer);
  timer_sift_up(timers, timer->slot);
  return true;
}

// Fills the gap with the last record and restores the order around it. The removed record is not
// freed and its `slot` goes stale. The array shrinks at a quarter full, but only to half its size:
// 64 places with 16 timers left become 32, so the next insert needs no growth. If shrinking fails,
// the larger array stays.
void timer_remove(ZvJsTimerState& timers, ZvJsTimer* timer) {
  const uint32_t slot = timer->slot;
  ZvJsTimer* last = timers.heap[--timers.count];
  // The room a storm of timers took goes back to the app as they go.
  if (timers.capacity > timer_min_places && timers.count <= timers.capacity / 4) {
    (void)timer_resize(timers, timers.capacity / 2);
  }
  if (last == timer) return;
  timer_put(timers, slot, last);
  // The last record may come from another branch and run before its new parent, or it may run
  // after its new children. At most one of the two sifts moves it; the second starts from
  // last->slot because the first may have changed it.
  timer_sift_up(timers, slot);
  timer_sift_down(timers, last->slot);
}

ZvJsTimer* timer_first(const ZvJsTimerState& timers) {
  return timers.count > 0 ? timers.heap[0] : nullptr;
}

// The heap is ordered by due time, not by id, so this has to walk it. The running timer is not in
// it; clear_timer looks at that one first.
ZvJsTimer* find(const ZvJsTimerState& timers, uint64_t id) {
  for (uint32_t i = 0; i < timers.count; ++i) {
    if (timers.heap[i]->id == id) return timers.heap[i];
  }
  return nullptr;
}

// Drops the references add_timer took. The arguments share the record's block, so one free covers
// both.
void timers_release(ZvJsTimer* timer) {
  JSContext* context = api_context();
  JS_FreeValue(context, timer->callback);
  for (uint32_t i = 0; i < timer->arg_count; ++i) JS_FreeValue(context, timer->args[i]);
  Zv_Bramoport_Free(timer);
}

void arm(uint64_t due, uint64_t now) {
  // An overdue timer waits 0. A wait beyond 32 bits is cut to about 49.7 days; that early expiry
  // finds nothing due and arms again.
  const uint64_t wait = due > now ? due - now : 0;
  Zv_Bramoport_JsTimerStart(wait > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wait));
}

JSValue add_timer(JSContext* context, int argc, JSValueConst* argv, bool repeat) {
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  ZvJsTimerState* timers = timers_state();
  if (timers == nullptr) return JS_UNDEFINED;
  const JSValueConst callback = argv[0];
  // 0 is no timer's id, as ids begin at 1, so clearing it later does nothing.
  if (!JS_IsFunction(context, callback) && !JS_IsString(callback)) return JS_NewInt32(context, 0);
  const uint32_t delay = argc > 1 ? Zv_JsAPI_ToDelay(argv[1]) : 0;
  const uint32_t arg_count = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
  auto* timer = static_cast<ZvJsTimer*>(
      Zv_Bramoport_Malloc(sizeof(ZvJsTimer) + sizeof(JSValue) * arg_count));
  if (timer == nullptr) return JS_UNDEFINED;
  const uint64_t now = ApiCore::the().timer_now_ms();
  timer->delay = delay;
  timer->due = now + delay;
  timer->repeat = repeat ? 1 : 0;
  timer->callback = JS_DupValue(context, callback);
  timer->arg_count = arg_count;
  timer->args = reinterpret_cast<JSValue*>(timer + 1);
  for (uint32_t i = 0; i < arg_count; ++i) timer->args[i] = JS_DupValue(context, argv[i + 2]);
  // The id is given only after the insertion succeeds, so a failure uses none up; the heap's order
  // does not depend on it.
  if (!insert(*timers, timer)) {
    timers_release(timer);
    return JS_UNDEFINED;
  }
  timer->id = timers_next_id(timers->counter);
  if (timer_first(*timers) == timer) arm(timer->due, now);
  return JS_NewInt64(context, static_cast<int64_t>(timer->id));
}

JSValue set_timeout(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return add_timer(context, argc, argv, false);
}

JSValue set_interval(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  return add_timer(context, argc, argv, true);
}

// clearTimeout and clearInterval. The backing timer stays armed: its expiry finds nothing due
// and arms for the next one.
JSValue clear_timer(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  ZvJsTimerState* timers = timers_state();
  if (timers == nullptr || argc < 1 || !JS_IsNumber(argv[0])) return JS_UNDEFINED;
  const uint64_t id = Zv_JsAPI_ToUint32Loose(argv[0]);
  // The running timer is out of the heap, so find would miss it, and freeing it here would pull
  // the arguments from under the call in progress.
  if (timers->running != nullptr && timers->running->id == id) {
    timers->running_cleared = 1;  // released once its callback has returned
    return JS_UNDEFINED;
  }
  ZvJsTimer* timer = find(*timers, id);
  if (timer == nullptr) return JS_UNDEFINED;
  timer_remove(*timers, timer);
  timers_release(timer);
  return JS_UNDEFINED;
}

// Runs a timer's callback; the record stays whole meanwhile (a clear of it only marks it).
void run(const ZvJsTimer& timer) {
  JSContext* context = api_context();
  JsValue callback(context, JS_DupValue(context, timer.callback));
  if (JS_IsFunction(context, callback.get())) {
    Zv_JsAPI_CallAndRelease(callback.get(), JS_UNDEFINED, timer.args,
                            static_cast<int>(timer.arg_count));
    return;
  }
  // A string is evaluated anew at each firing, so an interval runs its text every time.
  size_t length = 0;
  const char* code = JS_ToCStringLen(context, &length, callback.get());
  if (code == nullptr) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return;
  }
  JsValue result(context, Zv_JsAPI_Eval(code, length));
  JS_FreeCString(context, code);
}

struct Global {
  uint16_t id;
  JSCFunction* function;
};

constexpr Global globals[] = {
    {magic("setTimeout"), set_timeout},
    {magic("setInterval"), set_interval},
    {magic("clearTimeout"), clear_timer},
    {magic("clearInterval"), clear_timer},
};

}  // namespace

}  // namespace zv::js

void Zv_JsAPI_Timers_Init() {
  if (Zv_JsAPI_Slot_Alloc(kzv_js_slot_timers, sizeof(ZvJsTimerState)) == nullptr) return;
  for (const zv::js::Global& global : zv::js::globals) {
    (void)Zv_JsAPI_DefineGlobalFunction(global.id, global.function);
  }
  Zv_Bramoport_JsTimerCreate();
}

void Zv_JsAPI_Timers_Deinit() {
  Zv_Bramoport_JsTimerStop();
  ZvJsTimerState* timers = zv::js::timers_state();
  if (timers == nullptr) return;
  for (uint32_t i = 0; i < timers->count; ++i) zv::js::timers_release(timers->heap[i]);
  timers->count = 0;
  Zv_Bramoport_Free(timers->heap);
  timers->heap = nullptr;
  Zv_JsAPI_Slot_Free(kzv_js_slot_timers);
}

void Zv_JsAPI_Timers_OnExpiry() {
  ZvJsTimerState* timers = zv::js::timers_state();
  if (timers == nullptr) return;
  zv::js::ApiCore& core = zv::js::ApiCore::the();
  zv::js::Port& port = zv::js::Port::the();
  const uint64_t now = core.timer_now_ms();
  // Every timer due by `now` runs, in due order; what a callback adds that is due by then
  // runs in this pass too. An app that has ended, or that the launcher stops, runs nothing
  // more: the pass gives its thread back to the app's loop.
  for (ZvJsTimer* timer = zv::js::timer_first(*timers); timer != nullptr && timer->due <= now;
       timer = zv::js::timer_first(*timers)) {
    // Tested before the removal: the timer stays in the heap, where Deinit releases it.
    if (port.should_interrupt()) return;
    // Out of the heap before its callback, which may add or clear timers and so reorder or
    // reallocate the heap.
    zv::js::timer_remove(*timers, timer);
    timers->running = timer;
    timers->running_cleared = 0;
    zv::js::run(*timer);
    timers->running = nullptr;
    if (timers->running_cleared != 0 || timer->repeat == 0) {
      zv::js::timers_release(timer);
      continue;
    }
    // Rescheduled from the time its callback finished.
    timer->due = core.timer_now_ms() + timer->delay;
    // An interval of 100 ms whose callback ends at 1030 is due again at 1130. If the callback's
    // own timers filled the heap and it cannot grow, the interval ends here.
    if (!zv::js::insert(*timers, timer)) zv::js::timers_release(timer);
  }
  if (timers->count == 0 || port.should_interrupt()) return;
  zv::js::arm(zv::js::timer_first(*timers)->due, now);
}
