#include "js/runner/js_debugger.h"

#include <cstdlib>
#include <cstring>

#include "appmgr/devbridge/devbridge_api.h"
#include "appmgr/devbridge/js_repl.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "gui/app/gui_app.h"
#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/port/bramoport.h"
#include "js/runner/heap_snapshot.h"
#include "js/startup/js_context.h"
#include "js/support/text_cut.h"

namespace zv::js {

namespace {

// What the tools are shown of a result (the bridge keeps 127 bytes; cut here on a character).
constexpr size_t eval_text_size = 256;
constexpr size_t eval_shown_bytes = 127;

char* request_id_of(const void* payload) {
  char* id = nullptr;
  if (payload != nullptr) std::memcpy(&id, payload, sizeof id);
  return id;
}

uint32_t handle_of(const void* payload) {
  uint32_t handle = 0;
  if (payload != nullptr) std::memcpy(&handle, payload, sizeof handle);
  return handle;
}

// The bridge frees an id it accepted; one it refused is ours to free.
void answer_eval(bool success, const char* text, char* id) {
  if (Zv_Bramoport_SendEvalResult(success ? 1 : 0, text, id) != kzv_ok) std::free(id);
}

}  // namespace

void run_eval_request(const void* payload) {
  char command[appmgr::JsRepl::command_size] = {};
  (void)Zvsys_JsRepl_GetCommand(command);
  command[sizeof command - 1] = '\0';
  Zv_JsDebugger_Eval(command, request_id_of(payload));
  (void)Zvsys_JsRepl_CommandDone();
}

void run_heap_snapshot_request(const void* payload) {
  constexpr const char* path = "/mnt/cache/heapsnapshot.cbor";
  // Renamed into place before the bridge hears of it: it never streams half a file.
  const bool written = Zv_JsDebugger_WriteHeapSnapshot(path);
  if (written) {
    Zv_DebugLog_Print(kzv_log_info, "Heap snapshot written to %s", path);
  } else {
    Zv_DebugLog_Print(kzv_log_error, "Error capturing heap snapshot");
  }
  (void)Zvpub_DeveloperBridge_HeapSnapshotReady(written ? 1 : 0, handle_of(payload));
}

void finish_dead_request(uint16_t type, const void* payload) {
  if (type == kzv_msg_js_repl) {
    answer_eval(false, nullptr, request_id_of(payload));
    (void)Zvsys_JsRepl_CommandDone();
  } else if (type == kzv_msg_js_heap_snapshot) {
    (void)Zvpub_DeveloperBridge_HeapSnapshotReady(0, handle_of(payload));
  }
}

void answer_queued_requests(ZvGuiAppContext* app) {
  const int32_t queue = Zv_Gui_App_GetQueue(app);
  if (queue <= 0) return;
  ZvVosQueueMsg message{};
  // The queue goes with the app: what else waits in it has no one left to answer.
  while (vos::receive(queue, 0, message) == kzv_ok) {
    finish_dead_request(message.type, message.payload);
  }
}

}  // namespace zv::js

void Zv_JsDebugger_Eval(const char* command, char* request_id) {
  using namespace zv::js;
  Engine& engine = Context::the().engine();
  JsValue result = engine.eval(command != nullptr ? command : "", "<eval>");
  if (result.is_exception()) {
    answer_eval(false, nullptr, request_id);
    (void)engine.report_if_error(result);
    return;
  }
  char text[eval_text_size] = {};
  (void)Zv_JsAPI_ToStringBuffer(result.get(), text, eval_text_size);
  text[utf8_prefix_length(text, eval_shown_bytes)] = '\0';
  answer_eval(true, text, request_id);
}
