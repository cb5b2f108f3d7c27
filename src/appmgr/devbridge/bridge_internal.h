#pragma once
// What the bridge's parts share: the link to the tools that the connection opens and the
// requests and senders use, the records that travel from other threads to the bridge thread
// (posted as a pointer, freed by the bridge thread), and the install job of a finalized
// staging stream.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/devbridge/devbridge_seams.h"
#include "base/codec/json_rpc_session.h"
#include "base/vos/lock.h"

namespace zv::appmgr {

inline constexpr const char* log_tag = "devbridge";

// A local id that an app can have; the system's own lie outside.
inline bool is_app(uint32_t app) { return app >= 1 && app <= 126; }

// The link to the tools as the bridge's parts share it. The connection opens and closes the
// session and sets the reader; requests and senders answer and write through it. Bridge
// thread only, except the launcher and the pending heap snapshot.
struct BridgeLink {
  explicit BridgeLink(const BridgeNeighbours& bridge_neighbours);

  // The JavaScript app in the foreground, or kzv_devbridge_no_app.
  uint32_t running_js_app();

  BridgeNeighbours neighbours;
  std::atomic<BridgeLauncher*> launcher{nullptr};

  uint32_t generation = 0;  // counts connections: results of an older one are not answered
  ZvJsonRpcReader reader{Zvutil_Json_GetMember};
  uint32_t encodings = 0;  // bit 0 base64, bit 1 none
  codec::JsonRpcSessionPtr session;
  bool send_ok = true;  // whether the last send was queued
  std::unique_ptr<char[]> data;  // incoming io.write data, outgoing text streams

  // The one pending evaluation.
  bool eval_pending = false;
  char* eval_id = nullptr;  // the id copy travelling with message 93
  uint32_t eval_app = 0;    // the app it was sent to

  // The one pending heap snapshot (any thread).
  vos::Lock snapshot_lock;
  uint32_t snapshot_handle GUARDED_BY(snapshot_lock) = 0;
  std::string snapshot_stream GUARDED_BY(snapshot_lock);
  uint32_t snapshot_app GUARDED_BY(snapshot_lock) = 0;
  uint32_t last_snapshot_handle GUARDED_BY(snapshot_lock) = 0;
};

// The app a console or trace line came from is taken when the line is queued: an app that
// fails early (a bad manifest) is gone by the time the bridge thread sends it.
struct QueuedConsole {
  bool from_host = false;
  uint32_t emitter = kzv_devbridge_no_app;
  bool has_source = false;
  std::string source;
  int32_t line = 0;
  int32_t column = 0;
  int32_t kind = 0;
  std::string message;
};

struct QueuedTrace {
  uint32_t emitter = kzv_devbridge_no_app;
  int32_t kind = 0;
  bool has_message = false;
  std::string message;
  std::vector<std::string> sources;
  std::vector<int32_t> lines;
  std::vector<int32_t> columns;
};

struct EvalResultRecord {
  char* request_id = nullptr;  // the id copy made by the eval request
  bool success = false;
  char value[128] = {};
};

struct InstallJob {
  uint32_t generation = 0;
  std::string request_id;
  int32_t stream = 0;
  std::string path;
  ZvAppBundle bundle{};
  InstallOutcome outcome;
};

struct LifecyclePayload {
  uint32_t app_id;
  uint32_t kind;
};

struct SnapshotPayload {
  uint32_t handle;
  uint8_t success;
};

}  // namespace zv::appmgr
