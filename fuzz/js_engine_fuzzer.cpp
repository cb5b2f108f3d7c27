// Arbitrary script under a small heap and a step budget; then our extensions over whatever it
// left: the heap walk (with every string reference read back), frame queries from inside the
// script (a native `probe()` it may call) and the error positions of what it threw. Nothing
// may abort or make a sanitizer report. Findings inside the engine itself are listed in the
// README's known issues.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/error_positions.h"

namespace {

constexpr size_t heap_limit = 1024 * 1024;
constexpr int step_budget = 200;  // interrupt checks, each about 10,000 engine steps

// Steps differ in cost by orders of magnitude (one may allocate, collect or copy most of the
// heap, slowly under the sanitizer), so a time bound backs the step count: every input ends
// well inside the fuzzer's per-input time-out, however its steps are made up.
constexpr auto time_budget = std::chrono::seconds(2);

struct Budget {
  int steps = 0;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + time_budget;
};

int interrupt(JSRuntime*, void* opaque) {
  auto* budget = static_cast<Budget*>(opaque);
  return ++budget->steps > step_budget || std::chrono::steady_clock::now() > budget->deadline;
}

void walk(JSRuntime* runtime) {
  zv_qjs_walk_heap(
      runtime,
      [](void* user, const void*, const void* block, int block_kind, int, ZvQjsStringRef name) {
        char text[32];
        auto* runtime = static_cast<JSRuntime*>(user);
        if (block_kind == kzv_qjs_block_string) {
          (void)zv_qjs_string_ref_text(runtime, reinterpret_cast<ZvQjsStringRef>(block), text,
                                       sizeof text);
        }
        if (name != 0) (void)zv_qjs_string_ref_text(runtime, name, text, sizeof text);
      },
      runtime);
}

JSValue probe(JSContext* context, JSValueConst, int, JSValueConst*) {
  const uint32_t count = zv_qjs_frame_count(context);
  for (uint32_t i = 0; i <= count; ++i) {
    JSValue name = JS_UNDEFINED;
    uint32_t line = 0;
    uint32_t column = 0;
    if (zv_qjs_frame_position(context, i, &name, &line, &column)) JS_FreeValue(context, name);
  }
  walk(JS_GetRuntime(context));
  return JS_NewUint32(context, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  JSRuntime* runtime = JS_NewRuntime();
  zv_qjs_install_error_stacks(runtime);
  JS_SetMemoryLimit(runtime, heap_limit);
  JS_SetMaxStackSize(runtime, 256 * 1024);
  Budget budget;
  JS_SetInterruptHandler(runtime, interrupt, &budget);
  JSContext* context = JS_NewContext(runtime);
  if (context == nullptr) {
    JS_FreeRuntime(runtime);
    return 0;
  }
  (void)zv::js::install_error_accessors(context);
  JSValue global = JS_GetGlobalObject(context);
  JS_SetPropertyStr(context, global, "probe", JS_NewCFunction(context, probe, "probe", 0));
  JS_FreeValue(context, global);
  JSValue result = JS_Eval(context, source.c_str(), source.size(), "fuzz.js", JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(result)) {
    JSValue error = JS_GetException(context);
    const auto frames = zv::js::error_frames(context, error);
    (void)zv::js::backtrace_text(frames);
    (void)zv::js::format_uncaught(context, error);
    JS_FreeValue(context, error);
  }
  JS_FreeValue(context, result);
  // A few promise jobs, within the same budget.
  JSContext* job_context = nullptr;
  for (int i = 0; i < 64 && zv_qjs_pending_job_count(runtime) > 0; ++i) {
    if (JS_ExecutePendingJob(runtime, &job_context) < 0) {
      JS_FreeValue(context, JS_GetException(context));
    }
  }
  walk(runtime);
  JS_FreeContext(context);
  (void)zv_qjs_free_runtime_checked(runtime);
  return 0;
}
