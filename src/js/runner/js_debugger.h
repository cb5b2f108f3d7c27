#pragma once
// The developer tools' requests to the running app: an evaluation (message 93, the read-eval
// mailbox's command, the payload the bridge's copy of the request id) and a heap snapshot
// (message 106, the payload the bridge's capture handle). Every request gets its answer: an
// app that met a fatal error, or ends with requests still queued, answers each with a
// failure, and the mailbox is always given back; otherwise the bridge would refuse every
// later evaluation as concurrent.

#include <cstdint>

struct ZvGuiAppContext;

namespace zv::js {

// Message 93 and 106 of a live app.
void run_eval_request(const void* payload);
void run_heap_snapshot_request(const void* payload);
// Either message when the app can no longer run script: a failure.
void finish_dead_request(uint16_t type, const void* payload);
// At the app's end: a failure for each 93 and 106 still in its queue.
void answer_queued_requests(ZvGuiAppContext* app);

}  // namespace zv::js

// Evaluates `command` and answers the bridge with `request_id` (the id copy, which the bridge
// frees with the answer, or this call when the bridge refuses it).
void Zv_JsDebugger_Eval(const char* command, char* request_id);
