#pragma once
// What the bridge sends the tools on its own: console and trace lines, app lifecycle events,
// evaluation results, the keep-alive "ping" and the outgoing "io.write" streams (screenshots,
// contents lists, heap snapshots). Bridge thread only, and only while initialized.

#include <cstdint>
#include <cstdio>

namespace zv::appmgr {

class DeveloperBridge;
struct BridgeLink;
struct EvalResultRecord;
struct QueuedConsole;
struct QueuedTrace;

class BridgeSenders {
 public:
  // `bridge` for the time since "initialize", as its public calls give it.
  BridgeSenders(DeveloperBridge& bridge, BridgeLink& link) : m_bridge(bridge), m_link(link) {}
  BridgeSenders(const BridgeSenders&) = delete;
  BridgeSenders& operator=(const BridgeSenders&) = delete;

  void send_console(const QueuedConsole& message);
  void send_trace(const QueuedTrace& message);
  void send_lifecycle(uint32_t app_id, uint32_t kind);
  void send_eval_result(EvalResultRecord& record);
  void send_heap_snapshot(bool success, uint32_t handle);
  void send_ping();
  void send_stream_end(const char* method, int32_t stream);
  // The file's bytes from where it stands (after `prefix`) as base64 "io.write" requests of
  // `stream`; false when `expected` (unless negative) is not what remains, or a piece was
  // not sent.
  bool stream_file_base64(FILE* file, int64_t expected, const char* prefix,
                          uint32_t prefix_length, int32_t stream);
  // The text streamer of the contents list: pieces gathered into "io.write" requests of
  // `stream` in the encoding the tools chose.
  void text_stream_begin(int32_t stream);
  bool text_stream_append(const char* piece, uint32_t length, bool final_piece);

 private:
  // `queued_emitter`: the app taken when the line was queued, or none to look it up now.
  bool write_emitted_by(char* buffer, uint32_t size, bool from_host, uint32_t queued_emitter);
  bool send_io_write(const char* params);

  DeveloperBridge& m_bridge;
  BridgeLink& m_link;

  int32_t m_text_stream = -1;
  uint32_t m_text_length = 0;      // the open message's length in the link's data buffer
  uint32_t m_text_data_start = 0;  // where its data member's characters begin
  bool m_text_failed = false;
};

}  // namespace zv::appmgr
