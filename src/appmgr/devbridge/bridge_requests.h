#pragma once
// What the developer tools can ask over the bridge: the request and notification handlers of
// the bridge's session, and the staging streams of bundle uploads. Bridge thread only.

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zv::vos {
class ServiceLoop;
}  // namespace zv::vos

namespace zv::appmgr {

class BridgeSenders;
class DeveloperBridge;
class JsRepl;
struct BridgeLink;
struct InstallJob;

// One upload of a bundle into its staging file.
struct StagingStream {
  // The file's stdio buffer: large enough that the pieces of a bundle reach the disk in a few
  // writes rather than one or two per "io.write". Outlives the file.
  static constexpr size_t file_buffer_size = 64 * 1024;
  int32_t id = 0;
  std::string path;
  std::unique_ptr<char[]> file_buffer;
  FILE* file = nullptr;
  bool finalized = false;
  uint64_t written = 0;          // bytes taken so far
  uint32_t last_active_ms = 0;   // the bridge clock at the begin or the last "io.write"
};

class BridgeRequests {
 public:
  // `bridge` for its public calls (as any thread makes them), `loop` for the install results
  // that come back to the bridge thread.
  BridgeRequests(DeveloperBridge& bridge, vos::ServiceLoop& loop, BridgeLink& link,
                 BridgeSenders& senders, JsRepl& repl)
      : m_bridge(bridge), m_loop(loop), m_link(link), m_senders(senders), m_repl(repl) {}
  BridgeRequests(const BridgeRequests&) = delete;
  BridgeRequests& operator=(const BridgeRequests&) = delete;

  // Deletes the staging files of uploads that a kill interrupted: no stream will ever finish
  // them.
  static void remove_interrupted_uploads();

  // Session handlers.
  int32_t on_request(const char* id, std::string_view method, const char* params,
                     uint32_t params_length);
  int32_t on_notification(std::string_view method, const char* params, uint32_t params_length);

  // The connection ended: streams still taking data go, and a pending evaluation is given up.
  void drop_streams();
  // The bridge thread took an install's result.
  void send_install_result(InstallJob& job);
  void destroy_finalized_stream(int32_t id);

 private:
  enum class MemberKind { Absent, Text, Bytes, Array, Object, Other };
  // The type of a member's value, whichever reader is in force.
  MemberKind member_kind(const char* params, uint32_t length, const char* key);
  bool read_member(const char* params, uint32_t length, const char* key, char* buffer,
                   uint32_t size, uint32_t* out_length = nullptr, int32_t index = 0);
  std::optional<int32_t> read_stream(const char* params, uint32_t length, uint32_t size);
  int32_t handle_initialize(const char* id, const char* params, uint32_t length);
  int32_t handle_io_write(const char* id, const char* params, uint32_t length);
  int32_t handle_install_begin(const char* id, const char* params, uint32_t length);
  int32_t handle_install_finalize(const char* id, const char* params, uint32_t length);
  int32_t handle_install_abort(const char* id, const char* params, uint32_t length);
  int32_t handle_launch(const char* id, const char* params, uint32_t length);
  int32_t handle_screenshot(const char* id, const char* params, uint32_t length);
  int32_t handle_eval(const char* id, const char* params, uint32_t length);
  int32_t handle_contents(const char* id, const char* params, uint32_t length);
  int32_t handle_heap_snapshot(const char* id, const char* params, uint32_t length);
  int32_t refuse(const char* id, const char* log_format, const char* message);
  // A stream still taking data.
  StagingStream* find_stream(int32_t id);
  void destroy_stream(StagingStream* stream);
  bool find_stream_open();

  DeveloperBridge& m_bridge;
  vos::ServiceLoop& m_loop;
  BridgeLink& m_link;
  BridgeSenders& m_senders;
  JsRepl& m_repl;

  std::list<StagingStream> m_streams;  // newest first
  int32_t m_next_stream = 0;
};

}  // namespace zv::appmgr
