#pragma once
// The per-app engine context: one JavaScript engine instance (a runtime and one context of
// QuickJS) on the app's thread, the `ZvJContext` record with its 34 API state slots, and the
// calls through which the framework runs script: each call is refused after a fatal error,
// and after each call a pending promise job posts message 97 (at most one waits in the queue).
//
// Created by the app's create callback and destroyed by its destroy callback, both on the
// app's thread; nothing else touches the engine. After a fatal error the tear-down runs as
// usual with scripts refused. A runtime that still holds values when it is freed is not freed
// into an assertion: the leak is logged, counted (tests fail on it) and its memory returned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/codec/smo.h"
#include "base/util/version.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/engine_heap.h"
#include "js/jcontext/js_value.h"
#include "js/support/engine_settings.h"
#include "quickjs.h"

struct ZvGuiAppContext;
struct PlixContext;
struct svgml;

// The API version an app declares (22 bytes).
static_assert(sizeof(ZvJsApiVersion) == 22);

inline constexpr uint32_t kzv_jcontext_slot_count = 34;
// The promise-job flag's slot: a 1-byte record, 1 while message 97 waits in the queue.
inline constexpr uint32_t kzv_jcontext_slot_promise = 21;

struct ZvJContext {
  JSContext* engine;
  void* slots[kzv_jcontext_slot_count];
};

struct ZvJContextInitOptions {
  ZvGuiAppContext* app_context;
  PlixContext* ui_context;
  uint32_t reserved;  // not read
  void (*options_callback)(ZvJContextInitOptions* options);
  ZvJsApiVersion api_version;
  uint32_t start_flags;
};

// Fatal for the process on missing options. An engine that cannot be made (a heap setting
// too small for it) ends the app as any fatal error does; its destroy still runs.
void Zv_JContext_Create(ZvJContextInitOptions* options);
void Zv_JContext_Destroy();
ZvJContext* Zv_JContext_Get();
JSContext* jerry_port_get_current_context();
// The address of slot n; null for n at or above the slot count or without an engine.
void** Zv_JContext_GetSlotAddress(uint32_t slot);
PlixContext* Zv_JContext_GetUiContext();
ZvGuiAppContext* Zv_JContext_GetAppContext();
svgml* Zv_JContext_GetView();
ZvSmoAllocHooks* Zv_JContext_GetSmoHooks();
void Zv_JContext_OnJobEnqueued();
void Zv_JContext_RunJobs();
// `length` 0..16 bytes of data.
void Zv_JContext_Annotate(uint8_t type, uint16_t subtype, const void* data, uint8_t length);

// The engine's end for a fatal error code: the text on the console and the bridge, the app
// closed with reason 5. Returns (nothing jumps); the fatal flag stops the script.
void jerry_port_fatal(int32_t code);
double jerry_port_get_current_time();
double jerry_port_get_local_time_zone_adjustment(double unix_ms, bool is_utc);

uint32_t jerry_get_frame_count();
bool jerry_get_frame_position(uint32_t index, JSValue* out_name, uint32_t* out_line,
                              uint32_t* out_column);
void jerry_walk_heap(ZvQjsWalkCallback callback, void* user);
size_t jmem_heap_get_block_size(const void* address);

namespace zv::js {

class Port;

// The JavaScript API that the engine context installs into a started engine and takes down
// before it stops the engine. An engine without one (engine tests, benchmarks) runs bare.
class ApiLayer {
 public:
  virtual void install(const ZvJsApiVersion& version) = 0;
  virtual void take_down() = 0;

 protected:
  ~ApiLayer() = default;
};

// The fatal texts of the engine's codes.
void fatal_text(int32_t code, char (&out)[64]);

class Engine {
 public:
  Engine(Port& port, const EngineSettings& settings) : m_port(port), m_settings(settings) {}
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of the installed JavaScript context (fails loudly when none is installed).
  static Engine& the();

  // The API to install into each engine (null: none).
  void set_api(ApiLayer* api) { m_api = api; }

  void create(ZvJContextInitOptions& options);
  void destroy();
  bool live() const { return m_record != nullptr; }

  ZvJContext* record() { return m_record; }
  JSContext* context() { return m_context; }
  JSRuntime* runtime() { return m_runtime; }
  EngineHeap* heap() { return m_heap.get(); }
  const EngineSettings& settings() const { return m_settings; }
  // Objects that outlived the last runtime (0 when it was freed whole), and the port's blocks
  // that outlived its API (returned with the heap all the same).
  uint32_t leaked() const { return m_leaked; }
  size_t port_leaked() const { return m_port_leaked; }

  // Running script; each refused (an exception) after a fatal error.
  JsValue eval(std::string_view source, const char* file_name);
  JsValue call(JSValueConst function, JSValueConst this_value, std::span<JSValueConst> args);
  // Compiled global code as bytecode into `out`; false (an exception pending) when the source
  // does not compile.
  bool compile_to_bytecode(std::string_view source, const char* file_name,
                           std::vector<uint8_t>& out);
  // Runs bytecode written by compile_to_bytecode of this engine build; only our own cache
  // files are read (the engine does not verify bytecode).
  JsValue run_bytecode(std::span<const uint8_t> bytecode);
  // Reports an exception value as uncaught (a trace of kind 2): true when it was one. Once the
  // app is stopping nothing is reported: what unwinds the call then is the stop itself.
  bool report_if_error(JsValue& value);
  // A fatal error or the launcher's stop: the script is being stopped.
  bool stopping() const;
  // A full collection.
  void collect();

  // Promise jobs.
  void on_job_enqueued();
  void run_jobs();

 private:
  bool enter();
  void leave();
  static int interrupt(JSRuntime* runtime, void* opaque);
  static void heap_refused(void* user);
  void set_stack_limit();

  Port& m_port;
  ApiLayer* m_api = nullptr;
  EngineSettings m_settings;
  std::unique_ptr<EngineHeap> m_heap;
  JSRuntime* m_runtime = nullptr;
  JSContext* m_context = nullptr;
  ZvJContext* m_record = nullptr;
  ZvSmoAllocHooks* m_smo_hooks = nullptr;
  uint32_t m_leaked = 0;
  size_t m_port_leaked = 0;
  uint32_t m_depth = 0;
};

}  // namespace zv::js
