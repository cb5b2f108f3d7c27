#include "js/jcontext/jcontext.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "js/jcontext/error_positions.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_console.h"
#include "js/port/port.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"

namespace zv::js {

namespace {

constexpr const char* jcontext_source = "zv_libs/bramojs/src/common/zv_jcontext";
constexpr uint8_t extra_count = 3;
constexpr uint32_t oom_code = 10;
// Room left below the engine's stack limit for the native calls between two of its checks.
constexpr size_t stack_reserve = 256 * 1024;
// The engine's stack at most: deep enough for any app, and shallow enough that the backtrace
// text the engine writes into a stack-overflow error (one line per frame) fits the app's heap.
constexpr size_t max_engine_stack = 256 * 1024;

[[noreturn]] void fatal(int line, const char* function) {
  ZV_Assert_Fatal(jcontext_source, line, function, nullptr, 0);
}

// The port record's allocator: widget-library memory of the app, zero-filled.
void* ui_allocate(void* user, size_t size) {
  void* block = glue_malloc(static_cast<PlixContext*>(user), kplix_pool_app_library, size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}
void ui_release(void* user, void* block) { glue_free(static_cast<PlixContext*>(user), block); }

void* smo_allocate(ZvSmoAllocHooks*, size_t size) { return Zv_Bramoport_Malloc(size); }
void smo_release(ZvSmoAllocHooks*, void* block) { Zv_Bramoport_Free(block); }

}  // namespace

void fatal_text(int32_t code, char (&out)[64]) {
  switch (code) {
    case 10:
      std::snprintf(out, sizeof out, "Fatal Jerryscript Error: ERR_OUT_OF_MEMORY");
      break;
    case 11:
      std::snprintf(out, sizeof out, "Fatal Jerryscript Error: ERR_SYSCALL");
      break;
    case 12:
      std::snprintf(out, sizeof out, "Fatal Jerryscript Error: ERR_REF_COUNT_LIMIT");
      break;
    case 120:
      std::snprintf(out, sizeof out, "Fatal Jerryscript Error: ERR_FAILED_INTERNAL_ASSERTION");
      break;
    default:
      std::snprintf(out, sizeof out, "Fatal Jerryscript Error: %d", code);
      break;
  }
}

Engine::~Engine() {
  if (live()) destroy();
}

void Engine::heap_refused(void* user) {
  const Engine& engine = *static_cast<Engine*>(user);
  if (engine.m_heap != nullptr && engine.m_heap->stack_exhausted() && !engine.m_port.fatal()) {
    Zv_DebugLog_Print(kzv_log_error, "JavaScript app's stack exhausted: a value nested too deep");
  }
  jerry_port_fatal(oom_code);
}

int Engine::interrupt(JSRuntime*, void* opaque) {
  return static_cast<Engine*>(opaque)->m_port.should_interrupt() ? 1 : 0;
}

namespace {

// The calling thread's stack, [low, high); false when the system does not tell.
bool engine_thread_stack(uintptr_t& low, uintptr_t& high) {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* stack_low = nullptr;
  size_t stack_size = 0;
  const int got = pthread_attr_getstack(&attributes, &stack_low, &stack_size);
  pthread_attr_destroy(&attributes);
  if (got != 0) return false;
  low = reinterpret_cast<uintptr_t>(stack_low);
  high = low + stack_size;
  return true;
}

void* engine_port_block(void* heap, size_t size) {
  return static_cast<EngineHeap*>(heap)->allocate_port(size);
}
void engine_port_release(void* heap, void* block) {
  static_cast<EngineHeap*>(heap)->release_port(block);
}

}  // namespace

void Engine::set_stack_limit() {
  // The engine measures from where its runtime was made (this frame) down to its limit, which
  // must lie above the thread's real stack end with room for native calls.
  uintptr_t low = 0;
  uintptr_t high = 0;
  if (!engine_thread_stack(low, high)) return;
  char here = 0;
  const auto top = reinterpret_cast<uintptr_t>(&here);
  if (top <= low + stack_reserve * 2) return;
  JS_UpdateStackTop(m_runtime);
  JS_SetMaxStackSize(m_runtime, std::min(max_engine_stack, top - low - stack_reserve));
}

void Engine::create(ZvJContextInitOptions& options) {
  // 1-2: the port record.
  const ZvBramoportInitParams params{options.app_context, options.ui_context, 0, ui_allocate,
                                     ui_release, extra_count};
  (void)Zv_Bramoport_Init(&params);
  // From here on a failure ends the app, not the process: the app stays inert (every script
  // refused) until its exit destroys what was made.
  m_leaked = 0;
  m_port_leaked = 0;
  // The heap first: every port block of the app counts against its bound.
  ZvBramoportContext* port = m_port.record();
  m_heap = std::make_unique<EngineHeap>(
      EngineHeap::Source{port->allocate, port->release, port->user_data}, m_settings.heap_bytes,
      heap_refused, this);
  if (uintptr_t low = 0, high = 0; engine_thread_stack(low, high)) {
    m_heap->guard_stack(low, high, stack_reserve);
  }
  m_port.set_block_source({engine_port_block, engine_port_release, m_heap.get()});
  m_record = static_cast<ZvJContext*>(Zv_Bramoport_Malloc(sizeof(ZvJContext)));
  if (m_record == nullptr) {
    // Without the record nothing can be published or destroyed later: the port goes now.
    m_port.assertion_failed(jcontext_source, __LINE__);
    m_port.set_block_source({});
    m_heap.reset();
    Zv_Bramoport_Deinit();
    return;
  }
  // 3: the engine on our heap.
  m_runtime = JS_NewRuntime2(&EngineHeap::functions, m_heap.get());
  if (m_runtime != nullptr) {
    m_heap->attach(m_runtime);
    zv_qjs_install_error_stacks(m_runtime);
    m_context = JS_NewContext(m_runtime);
  }
  m_record->engine = m_context;
  // 4: the extra fields.
  (void)Zv_Bramoport_SetExtra(0, m_record);
  (void)Zv_Bramoport_SetExtra(1, options.ui_context);
  m_smo_hooks = static_cast<ZvSmoAllocHooks*>(Zv_Bramoport_Malloc(sizeof(ZvSmoAllocHooks)));
  if (m_smo_hooks != nullptr) {
    m_smo_hooks->alloc = smo_allocate;
    m_smo_hooks->free = smo_release;
  }
  (void)Zv_Bramoport_SetExtra(2, m_smo_hooks);
  if (m_context == nullptr || m_smo_hooks == nullptr) {
    m_port.assertion_failed(jcontext_source, __LINE__);
    return;
  }
  // 5: the runner completes the options.
  if (options.options_callback != nullptr) options.options_callback(&options);
  // 6: the engine starts: its limits, its interrupt and our extensions.
  set_stack_limit();
  JS_SetInterruptHandler(m_runtime, interrupt, this);
  if (!install_error_accessors(m_context)) m_port.assertion_failed(jcontext_source, __LINE__);
  // 7: the API for the app's version.
  if (m_api != nullptr && !m_port.fatal()) m_api->install(options.api_version);
}

void Engine::destroy() {
  if (!live()) return;
  // The API first (also after a fatal error: it releases what it holds, running no script).
  if (m_api != nullptr && m_context != nullptr) m_api->take_down();
  if (m_context != nullptr) JS_FreeContext(m_context);
  m_context = nullptr;
  if (m_runtime != nullptr) {
    m_leaked = zv_qjs_free_runtime_checked(m_runtime);
    if (m_leaked != 0) {
      Zv_DebugLog_Print(kzv_log_error, "JavaScript engine freed with %u objects still held",
                        m_leaked);
    }
  }
  m_runtime = nullptr;
  m_heap->attach(nullptr);
  if (m_smo_hooks != nullptr) Zv_Bramoport_Free(m_smo_hooks);
  m_smo_hooks = nullptr;
  if (Zv_Bramoport_GetExtra(0) == nullptr) fatal(__LINE__, "Zv_JContext_Free");
  Zv_Bramoport_Free(m_record);
  m_record = nullptr;
  // What the API did not give back goes with the heap: nothing of the app stays.
  m_port_leaked = m_heap->port_count();
  if (m_port_leaked != 0) {
    Zv_DebugLog_Print(kzv_log_error, "JavaScript app ended with %zu port blocks still held",
                      m_port_leaked);
  }
  m_port.set_block_source({});
  m_heap.reset();  // returns whatever a leaking runtime still held
  Zv_Bramoport_Deinit();
}

bool Engine::enter() {
  if (!live() || m_context == nullptr || m_port.fatal()) {
    if (m_context != nullptr) JS_ThrowInternalError(m_context, "the app has ended");
    return false;
  }
  ++m_depth;
  return true;
}

void Engine::leave() {
  --m_depth;
  // The check after each call into the engine: jobs that the call queued get message 97.
  if (m_depth == 0 && !m_port.fatal() && JS_IsJobPending(m_runtime)) on_job_enqueued();
}

JsValue Engine::eval(std::string_view source, const char* file_name) {
  if (!enter()) return JsValue(m_context, JS_EXCEPTION);
  // The engine reads one byte past the text: it wants a terminated copy.
  std::string text(source);
  JsValue result(m_context, JS_Eval(m_context, text.c_str(), text.size(), file_name,
                                    JS_EVAL_TYPE_GLOBAL));
  leave();
  return result;
}

JsValue Engine::call(JSValueConst function, JSValueConst this_value,
                     std::span<JSValueConst> args) {
  if (!enter()) return JsValue(m_context, JS_EXCEPTION);
  JsValue result(m_context, JS_Call(m_context, function, this_value,
                                    static_cast<int>(args.size()), args.data()));
  leave();
  return result;
}

bool Engine::compile_to_bytecode(std::string_view source, const char* file_name,
                                 std::vector<uint8_t>& out) {
  if (!enter()) return false;
  // Compiled outside the heap's bound: an app whose script passed installation runs, with the
  // bound holding what the bytecode then takes.
  const EngineHeap::Unbounded unbounded(*m_heap);
  std::string text(source);
  JsValue compiled(m_context, JS_Eval(m_context, text.c_str(), text.size(), file_name,
                                      JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY));
  bool written = false;
  if (!compiled.is_exception()) {
    size_t size = 0;
    uint8_t* bytes = JS_WriteObject(m_context, &size, compiled.get(), JS_WRITE_OBJ_BYTECODE);
    if (bytes != nullptr) {
      out.assign(bytes, bytes + size);
      js_free(m_context, bytes);
      written = true;
    }
  }
  leave();
  return written;
}

JsValue Engine::run_bytecode(std::span<const uint8_t> bytecode) {
  if (!enter()) return JsValue(m_context, JS_EXCEPTION);
  JSValue function =
      JS_ReadObject(m_context, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
  JsValue result(m_context, JS_IsException(function) ? function
                                                     : JS_EvalFunction(m_context, function));
  leave();
  return result;
}

bool Engine::stopping() const { return m_port.should_interrupt(); }

bool Engine::report_if_error(JsValue& value) {
  if (!value.is_exception() || m_context == nullptr) return false;
  JsValue error(m_context, JS_GetException(m_context));
  if (!stopping()) report_uncaught(m_context, error.get());
  return true;
}

void Engine::collect() {
  if (m_runtime != nullptr) JS_RunGC(m_runtime);
}

void Engine::on_job_enqueued() {
  if (m_runtime == nullptr) return;
  auto* flag = static_cast<uint8_t*>(m_record->slots[kzv_jcontext_slot_promise]);
  if (flag == nullptr || *flag != 0) return;
  if (Zv_Bramoport_EmitPromiseEvent()) *flag = 1;
}

void Engine::run_jobs() {
  if (m_runtime == nullptr) return;
  auto* flag = static_cast<uint8_t*>(m_record->slots[kzv_jcontext_slot_promise]);
  if (flag == nullptr) return;
  if (!m_port.fatal()) {
    // Only the jobs queued when this message began: those they queue wait for the next one,
    // so a chain that never ends still lets the app's other messages through.
    ++m_depth;
    for (uint32_t jobs = zv_qjs_pending_job_count(m_runtime); jobs > 0 && !m_port.fatal();
         --jobs) {
      JSContext* job_context = nullptr;
      if (JS_ExecutePendingJob(m_runtime, &job_context) < 0) {
        JsValue failed(m_context, JS_EXCEPTION);
        (void)report_if_error(failed);
      }
    }
    --m_depth;
  }
  if (!m_port.fatal() && JS_IsJobPending(m_runtime)) {
    *flag = Zv_Bramoport_EmitPromiseEvent() ? 1 : 0;
  } else {
    *flag = 0;
  }
}

}  // namespace zv::js

using zv::js::Engine;

void Zv_JContext_Create(ZvJContextInitOptions* options) {
  if (options == nullptr) zv::js::fatal(__LINE__, __func__);
  Engine::the().create(*options);
}

void Zv_JContext_Destroy() { Engine::the().destroy(); }

ZvJContext* Zv_JContext_Get() { return static_cast<ZvJContext*>(Zv_Bramoport_GetExtra(0)); }

JSContext* jerry_port_get_current_context() {
  ZvJContext* record = Zv_JContext_Get();
  return record != nullptr ? record->engine : nullptr;
}

void** Zv_JContext_GetSlotAddress(uint32_t slot) {
  ZvJContext* record = Zv_JContext_Get();
  if (record == nullptr || slot >= kzv_jcontext_slot_count) return nullptr;
  return &record->slots[slot];
}

PlixContext* Zv_JContext_GetUiContext() {
  return static_cast<PlixContext*>(Zv_Bramoport_GetExtra(1));
}

ZvGuiAppContext* Zv_JContext_GetAppContext() {
  PlixContext* ui = Zv_JContext_GetUiContext();
  return ui != nullptr ? static_cast<ZvGuiAppContext*>(context_get_platform(ui)) : nullptr;
}

svgml* Zv_JContext_GetView() {
  PlixContext* ui = Zv_JContext_GetUiContext();
  return ui != nullptr ? context_get_view_list(ui) : nullptr;
}

ZvSmoAllocHooks* Zv_JContext_GetSmoHooks() {
  return static_cast<ZvSmoAllocHooks*>(Zv_Bramoport_GetExtra(2));
}

void Zv_JContext_OnJobEnqueued() { Engine::the().on_job_enqueued(); }

void Zv_JContext_RunJobs() { Engine::the().run_jobs(); }

void Zv_JContext_Annotate(uint8_t type, uint16_t subtype, const void* data, uint8_t length) {
  uint8_t record[18] = {9, 0};
  if (length > 16) length = 16;
  if (data != nullptr && length > 0) std::memcpy(record + 2, data, length);
  (void)Zv_Bramoport_WriteAnnotation(type, subtype, record, static_cast<int8_t>(sizeof record));
}

void jerry_port_fatal(int32_t code) {
  char text[64];
  zv::js::fatal_text(code, text);
  zv::js::Port& port = zv::js::Port::the();
  if (!port.on_app_thread()) zv::js::fatal(__LINE__, __func__);
  port.app_fatal(4, text);
}

double jerry_port_get_current_time() { return static_cast<double>(Zv_Bramoport_GetTimeMs()); }

double jerry_port_get_local_time_zone_adjustment(double, bool) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<double>(local.tm_gmtoff) * 1000.0;
}

uint32_t jerry_get_frame_count() {
  JSContext* context = jerry_port_get_current_context();
  return context != nullptr ? zv_qjs_frame_count(context) : 0;
}

bool jerry_get_frame_position(uint32_t index, JSValue* out_name, uint32_t* out_line,
                              uint32_t* out_column) {
  JSContext* context = jerry_port_get_current_context();
  return context != nullptr &&
         zv_qjs_frame_position(context, index, out_name, out_line, out_column) != 0;
}

void jerry_walk_heap(ZvQjsWalkCallback callback, void* user) {
  Engine& engine = Engine::the();
  if (engine.runtime() != nullptr && callback != nullptr) {
    zv_qjs_walk_heap(engine.runtime(), callback, user);
  }
}

size_t jmem_heap_get_block_size(const void* address) {
  Engine& engine = Engine::the();
  return engine.heap() != nullptr ? engine.heap()->block_size(address) : 0;
}
