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

ZvJsTimer* timer_of(ZvJsListNode* node) { return reinterpret_cast<ZvJsTimer*>(node); }

// Ids 1, 2, 3, ..., never reused while the app runs.
uint64_t timers_next_id(uint64_t& counter) {
  counter = counter == 0 ? 2 : counter + 1;
  return counter - 1;
}

// Negative when `node` is due before `existing`: inserted after equal due times.
int by_due(const ZvJsListNode* existing, const ZvJsListNode* node) {
  const uint64_t a = reinterpret_cast<const ZvJsTimer*>(existing)->due;
  const uint64_t b = reinterpret_cast<const ZvJsTimer*>(node)->due;
  return b < a ? -1 : b > a ? 1 : 0;
}

void insert(ZvJsTimerState& timers, ZvJsTimer* timer) {
  Zv_JsAPI_List_InsertSorted(&timers.list, &timer->node, by_due, true);
}

ZvJsTimer* find(ZvJsTimerState& timers, uint64_t id) {
  for (ZvJsListNode* node = timers.list; node != nullptr; node = node->next) {
    if (timer_of(node)->id == id) return timer_of(node);
  }
  return nullptr;
}

void timers_release(ZvJsTimer* timer) {
  JSContext* context = api_context();
  JS_FreeValue(context, timer->callback);
  for (uint32_t i = 0; i < timer->arg_count; ++i) JS_FreeValue(context, timer->args[i]);
  Zv_Bramoport_Free(timer);
}

void arm(uint64_t due, uint64_t now) {
  const uint64_t wait = due > now ? due - now : 0;
  Zv_Bramoport_JsTimerStart(wait > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wait));
}

JSValue add_timer(JSContext* context, int argc, JSValueConst* argv, bool repeat) {
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  ZvJsTimerState* timers = timers_state();
  if (timers == nullptr) return JS_UNDEFINED;
  const JSValueConst callback = argv[0];
  if (!JS_IsFunction(context, callback) && !JS_IsString(callback)) return JS_NewInt32(context, 0);
  const uint32_t delay = argc > 1 ? Zv_JsAPI_ToDelay(argv[1]) : 0;
  const uint32_t arg_count = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
  auto* timer = static_cast<ZvJsTimer*>(
      Zv_Bramoport_Malloc(sizeof(ZvJsTimer) + sizeof(JSValue) * arg_count));
  if (timer == nullptr) return JS_UNDEFINED;
  timer->node.next = nullptr;
  timer->id = timers_next_id(timers->counter);
  timer->delay = delay;
  const uint64_t now = ApiCore::the().timer_now_ms();
  timer->due = now + delay;
  timer->repeat = repeat ? 1 : 0;
  timer->callback = JS_DupValue(context, callback);
  timer->arg_count = arg_count;
  timer->args = reinterpret_cast<JSValue*>(timer + 1);
  for (uint32_t i = 0; i < arg_count; ++i) timer->args[i] = JS_DupValue(context, argv[i + 2]);
  insert(*timers, timer);
  if (timers->list == &timer->node) arm(timer->due, now);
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
  ZvJsTimer* timer = find(*timers, Zv_JsAPI_ToUint32Loose(argv[0]));
  if (timer == nullptr) return JS_UNDEFINED;
  Zv_JsAPI_List_Remove(&timers->list, &timer->node);
  timers_release(timer);
  return JS_UNDEFINED;
}

// Runs a timer's callback on references of its own: the callback may clear its timer, which
// releases the record's.
void run(const ZvJsTimer& timer) {
  JSContext* context = api_context();
  JsValue callback(context, JS_DupValue(context, timer.callback));
  if (JS_IsFunction(context, callback.get())) {
    JSValue* args = nullptr;
    if (timer.arg_count > 0) {
      args = static_cast<JSValue*>(Zv_Bramoport_Malloc(sizeof(JSValue) * timer.arg_count));
      if (args == nullptr) return;
      for (uint32_t i = 0; i < timer.arg_count; ++i) args[i] = JS_DupValue(context, timer.args[i]);
    }
    Zv_JsAPI_CallAndRelease(callback.get(), JS_UNDEFINED, args, static_cast<int>(timer.arg_count));
    if (args != nullptr) Zv_JsAPI_FreeValues(args, timer.arg_count);
    return;
  }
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
  while (timers->list != nullptr) {
    ZvJsTimer* timer = zv::js::timer_of(timers->list);
    Zv_JsAPI_List_Remove(&timers->list, &timer->node);
    zv::js::timers_release(timer);
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_timers);
}

void Zv_JsAPI_Timers_OnExpiry() {
  ZvJsTimerState* timers = zv::js::timers_state();
  if (timers == nullptr) return;
  zv::js::ApiCore& core = zv::js::ApiCore::the();
  zv::js::Port& port = zv::js::Port::the();
  const uint64_t now = core.timer_now_ms();
  // Every timer due by `now` runs, in due order; what a callback adds that is due by then
  // runs in this pass too.
  while (timers->list != nullptr && zv::js::timer_of(timers->list)->due <= now) {
    if (port.fatal()) return;  // the app has ended: nothing runs any more
    ZvJsTimer* timer = zv::js::timer_of(timers->list);
    const uint64_t id = timer->id;
    zv::js::run(*timer);
    // The callback may have cleared its own timer, or any other.
    timer = zv::js::find(*timers, id);
    if (timer == nullptr) continue;
    Zv_JsAPI_List_Remove(&timers->list, &timer->node);
    if (timer->repeat != 0) {
      // Rescheduled from the time its callback finished.
      timer->due = core.timer_now_ms() + timer->delay;
      zv::js::insert(*timers, timer);
    } else {
      zv::js::timers_release(timer);
    }
  }
  if (timers->list == nullptr || port.fatal()) return;
  zv::js::arm(zv::js::timer_of(timers->list)->due, now);
}
