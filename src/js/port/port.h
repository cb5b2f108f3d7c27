#pragma once
// The port layer's state: the one record of the running JavaScript app, the neighbours its
// calls reach (the developer bridge for console output, the GUI app framework through its
// interface), and the app's end states: the fatal flag and the stop request.
//
// The record, the console and the fatal path are used only on the app's thread. The stop
// request comes from another thread (the launcher ending an app that runs a script without
// end): it is one atomic flag that the engine's interrupt handler reads.
//
// A fatal error on the app's thread (an assertion of the port, an allocation the heap cannot
// give, a failed timer or service call) ends the app and not the simulator: the cause goes to
// standard output and the console, the launcher is asked once to close the app with reason 5,
// and the fatal flag makes every later script call refuse and every running script stop at its
// next interrupt check. Nothing jumps: each caller returns through its own path.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_console.h"
#include "js/support/app_framework.h"

namespace zv::appmgr {
class DeveloperBridge;
}  // namespace zv::appmgr

namespace zv::js {

class Port {
 public:
  Port(appmgr::DeveloperBridge& bridge, AppFramework* framework)
      : m_bridge(bridge), m_framework(framework) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // The port of the installed JavaScript context (fails loudly when none is installed).
  static Port& the();

  appmgr::DeveloperBridge& bridge() { return m_bridge; }
  AppFramework* framework() { return m_framework; }

  // Record.
  int32_t init(const ZvBramoportInitParams& params);
  void deinit();
  ZvBramoportContext* record() { return m_record; }
  void** extras();
  void* extra(uint8_t index);
  bool set_extra(uint8_t index, void* value);
  void* allocate(size_t size);
  void release(void* block);
  bool has_permission(uint32_t js_permission);

  // Where the port's blocks come from while an engine runs: its heap, so that they count
  // against the app's bound (a block past it is null). Set by the engine context around the
  // engine's life, with no block of the other source live; without one (the default) blocks
  // come from the record's allocator.
  struct BlockSource {
    void* (*allocate)(void* user, size_t size);
    void (*release)(void* user, void* block);
    void* user;
  };
  void set_block_source(const BlockSource& source) { m_blocks = source; }
  const BlockSource& block_source() const { return m_blocks; }

  // The app's queue, or 0 without a record, an app or a framework.
  int32_t app_queue();

  // Backing timer.
  void timer_create();
  void timer_start(uint32_t timeout_ms);
  void timer_stop();

  ZvStatus write_annotation(uint8_t type, uint16_t subtype, const void* record, int8_t length);
  ZvStatus send_eval_result(bool success, const char* result, char* request_id);
  int32_t notify_alive();
  bool emit_promise_event();

  // Console.
  void console_message(int32_t level, const char* name, uint32_t line, uint32_t column,
                       bool newline, const char* text);
  void console_trace(int32_t kind, const ZvBramoportBacktrace* backtrace, bool newline,
                     const char* text);

  // End states.
  // Whether the calling thread is the running app's.
  bool on_app_thread() const;
  // Ends the app (see the top of the file); a second call does nothing.
  void app_fatal(int32_t console_level, const char* cause);
  // A failed assertion: on the app's thread the app's end, elsewhere the process's.
  void assertion_failed(const char* file, int line);
  bool fatal() const { return m_fatal.load(std::memory_order_acquire); }
  // A new app starts with neither end state (the last app's may still be set).
  void clear_end_states() {
    m_fatal.store(false, std::memory_order_release);
    m_stop.store(false, std::memory_order_release);
  }
  // The launcher's stop for the running app's script (any thread).
  void request_stop() { m_stop.store(true, std::memory_order_release); }
  bool stop_requested() const { return m_stop.load(std::memory_order_acquire); }
  // The engine's interrupt: the script stops after a fatal error or a stop request.
  bool should_interrupt() const { return fatal() || stop_requested(); }

 private:
  appmgr::DeveloperBridge& m_bridge;
  AppFramework* m_framework;
  ZvBramoportContext* m_record = nullptr;
  BlockSource m_blocks{};
  pthread_t m_app_thread{};  // the thread that made the record
  std::atomic<bool> m_fatal{false};
  std::atomic<bool> m_stop{false};
};

// The system's named permission that a JavaScript permission id tests; 0 for an id that has
// none (not granted).
uint32_t named_permission_for(uint32_t js_permission);

// Cuts a console line to `max_bytes`, keeping a final "\r\n" (or "\n") and whole characters.
void cut_console_line(char* line, size_t max_bytes);

}  // namespace zv::js
