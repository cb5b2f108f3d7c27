#pragma once
// Records that travel from other threads to the bridge thread (posted as a pointer, freed by
// the bridge thread), and the install job of a finalized staging stream.

#include <cstdint>
#include <string>
#include <vector>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/devbridge/devbridge_seams.h"

namespace zv::appmgr {

inline constexpr const char* log_tag = "devbridge";

struct QueuedConsole {
  bool from_host = false;
  bool has_source = false;
  std::string source;
  int32_t line = 0;
  int32_t column = 0;
  int32_t kind = 0;
  std::string message;
};

struct QueuedTrace {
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
