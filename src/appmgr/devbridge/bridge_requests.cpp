/*
 * Answers the tools' JSON-RPC requests: on_request finds the method in a table, and the handler
 * reads its params through the reader in the shared link, which a notification switches between
 * JSON and CBOR. A handler returns 0 once its reply is sent or is to follow, and otherwise an
 * error code with nothing sent. An upload runs from begin through io.write to finalize or abort;
 * finalize posts the outcome, and send_install_result replies later. Eval and heap snapshot
 * requests go to the foreground app's queue, one of each pending at a time.
 */
#include "appmgr/devbridge/bridge_requests.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "appmgr/devbridge/bridge_internal.h"
#include "appmgr/devbridge/developer_bridge.h"
#include "base/codec/cbor_member_reader.h"
#include "base/codec/json_reader.h"
#include "base/codec/json_writer.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/util/base64.h"
#include "base/util/text_util.h"
#include "base/util/version.h"
#include "base/vos/msg_queue.h"
#include "host/sdl/screenshot_file.h"

namespace zv::appmgr {

namespace {

// Used for failures that carry their own text. handle_contents returns it bare, without sending a
// message.
constexpr int32_t error_with_message = -1;
// The stream's number is appended, so stream 3 is written to app_install.tmp3 in the staging
// folder. The next two constants must stay in step with this one, because
// remove_interrupted_uploads finds leftover files by them.
constexpr const char* staging_prefix = "/system/staging/app_install.tmp";
constexpr const char* staging_folder = "/system/staging";
constexpr std::string_view staging_file_prefix = "app_install.tmp";
constexpr const char* screenshot_path = "/system/cache/bridge_screenshot.dat";
// Bounds the whole "initialize" result, NUL included. A longer text is answered as an internal
// error, so adding capabilities may mean raising this.
constexpr uint32_t capabilities_size = 730;
constexpr uint32_t launch_reason_replaced = 5;
// What the tools can make the bridge hold: uploads open at once, and how long one may stay
// silent before a new upload drops it.
constexpr size_t max_open_streams = 4;
constexpr uint32_t stream_idle_ms = 120000;
constexpr const char* too_large_message =
    "Application bundle too large; reduce size and try again.";

}  // namespace

// Tells the type of a member without copying it, so that a handler can refuse a wrong type before
// reading the value. The reader function now in use decides whether params is parsed as CBOR or as
// JSON text.
BridgeRequests::MemberKind BridgeRequests::member_kind(const char* params, uint32_t length,
                                                       const char* key) {
  if (params == nullptr) return MemberKind::Absent;
  if (m_link.reader.get_member == Zvutil_Cbor_GetMember) {
    codec::cbor::ItemKind kind{};
    if (codec::cbor_member_kind(params, length, key, &kind) != 0) return MemberKind::Absent;
    switch (kind) {
      case codec::cbor::ItemKind::Text: return MemberKind::Text;
      case codec::cbor::ItemKind::Bytes: return MemberKind::Bytes;
      case codec::cbor::ItemKind::Array: return MemberKind::Array;
      case codec::cbor::ItemKind::Map: return MemberKind::Object;
      case codec::cbor::ItemKind::Integer:
      case codec::cbor::ItemKind::Double:
      case codec::cbor::ItemKind::Symbol: return MemberKind::Other;
    }
    return MemberKind::Other;
  }
  // json_find_member gets no length, so the text must end in a NUL exactly at params[length].
  // Otherwise the member counts as absent.
  if (params[length] != '\0') return MemberKind::Absent;
  const codec::JsonFound found = codec::json_find_member(params, key, -1);
  if (found.status != kzv_json_ok) return MemberKind::Absent;
  // The first character of a JSON value settles its type. Numbers, true, false and null all fall
  // to Other.
  switch (*found.value) {
    case '"': return MemberKind::Text;
    case '[': return MemberKind::Array;
    case '{': return MemberKind::Object;
    default: return MemberKind::Other;
  }
}

// Copies one member, or the element at index of an array member, with the reader now in use. Null
// params answer false, so handlers may call this unchecked. out_length is written only on success,
// which is why callers start theirs at 0.
bool BridgeRequests::read_member(const char* params, uint32_t length, const char* key,
                                  char* buffer, uint32_t size, uint32_t* out_length,
                                  int32_t index) {
  if (params == nullptr) return false;
  uint32_t copied = 0;
  const int32_t status =
      m_link.reader.get_member(params, length, key, index, buffer, size, &copied);
  if (status != 0) return false;
  if (out_length != nullptr) *out_length = copied;
  return true;
}

// Reads "stream" as a decimal number. At most size - 1 characters count: with a size of 8,
// "123456789" is cut to "1234567". The size must lie between 1 and the 32 bytes of the local
// buffer, as it is used to index it.
std::optional<int32_t> BridgeRequests::read_stream(const char* params, uint32_t length,
                                                    uint32_t size) {
  char text[32] = {};
  uint32_t copied = 0;
  // A longer number is cut to the buffer, as the tools have always seen it.
  if (!read_member(params, length, "stream", text, sizeof text, &copied)) return std::nullopt;
  if (copied >= size) text[size - 1] = '\0';
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // No digits leave end at the start of the text. The range test is needed where long is wider
  // than 32 bits, since the cast below would otherwise turn a large number into a different
  // stream. Characters after the digits are ignored, so "12x" reads as 12.
  if (end == text || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Sends the message as the error reply and returns 0, so the handler's status does not report a
// second failure. A log_format must hold exactly one %s, because the message is its single
// argument.
int32_t BridgeRequests::refuse(const char* id, const char* log_format, const char* message) {
  if (log_format != nullptr) Zv_DebugLog_Print(kzv_log_error, log_format, message);
  (void)Zvutil_JsonRpc_SendError(m_link.session.get(), id, error_with_message, message, nullptr);
  return 0;
}

// Runs the handler for the method and passes its status on unchanged. "ping" needs no handler and
// is answered before the table is searched.
int32_t BridgeRequests::on_request(const char* id, std::string_view method, const char* params,
                                    uint32_t length) {
  using Handler = int32_t (BridgeRequests::*)(const char*, const char*, uint32_t);
  struct Entry {
    std::string_view method;
    Handler handler;
    const char* log_line;  // null: not logged
  };
  // A new request needs a row here and a handler of the same signature. Names are compared whole,
  // so the order of the rows does not matter.
  static constexpr Entry table[] = {
      {"initialize", &BridgeRequests::handle_initialize, nullptr},
      {"io.write", &BridgeRequests::handle_io_write, nullptr},
      {"app.install.stream.begin", &BridgeRequests::handle_install_begin,
       "Got app.install.stream.begin request"},
      {"app.install.stream.finalize", &BridgeRequests::handle_install_finalize,
       "Got app.install.stream.finalize request"},
      {"app.install.stream.abort", &BridgeRequests::handle_install_abort,
       "Got app.install.stream.abort request"},
      {"app.launchComponent", &BridgeRequests::handle_launch, "Got app.launchComponent request"},
      {"app.screenshot.stream.capture", &BridgeRequests::handle_screenshot,
       "Got app.screenshot.stream.capture request"},
      {"app.debug.evalToString", &BridgeRequests::handle_eval,
       "Got app.debug.evalToString request"},
      {"app.contents.stream.list", &BridgeRequests::handle_contents,
       "Got app.contents.stream.list request"},
      {"app.debug.heapSnapshot.capture", &BridgeRequests::handle_heap_snapshot,
       "Got app.debug.heapSnapshot.capture request"},
  };
  if (method == "ping") {
    (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, nullptr);
    return 0;
  }
  for (const Entry& entry : table) {
    if (entry.method != method) continue;
    if (entry.log_line != nullptr) Zv_DebugLog_Print(kzv_log_debug, "%s", entry.log_line);
    return (this->*entry.handler)(id, params, length);
  }
  // The method and params come from outside, so both go through loggable_text before they are
  // written to the log.
  Zv_DebugLog_Print(kzv_log_debug, "Unknown method: %s %s", util::loggable_text(method).c_str(),
                    params != nullptr ? util::loggable_text(params).c_str() : "(null)");
  return kzv_jsonrpc_method_not_found;
}

// Switches the reader that later requests use for their members. A missing or unknown
// serialization is refused and leaves the current reader in place.
int32_t BridgeRequests::on_notification(std::string_view method, const char* params,
                                         uint32_t length) {
  if (method != "protocol.serialization.change") return kzv_jsonrpc_method_not_found;
  Zv_DebugLog_Print(kzv_log_debug, "Got protocol.serialization.change request");
  // The longest accepted name, "cbor-definite", takes 13 characters and its NUL, so it fits. A
  // longer name needs a larger buffer here.
  char serialization[16] = {};
  if (!read_member(params, length, "serialization", serialization, sizeof serialization)) {
    return kzv_jsonrpc_invalid_params;
  }
  // The new reader applies from the next message; what the system sends stays JSON text.
  if (std::strcmp(serialization, "json") == 0) {
    m_link.reader.get_member = Zvutil_Json_GetMember;
  } else if (std::strcmp(serialization, "cbor-definite") == 0) {
    m_link.reader.get_member = Zvutil_Cbor_GetMember;
  } else {
    return kzv_jsonrpc_invalid_params;
  }
  return 0;
}

// ---- initialize -----------------------------------------------------------------------------

int32_t BridgeRequests::handle_initialize(const char* id, const char* params, uint32_t length) {
  if (params == nullptr) return kzv_jsonrpc_invalid_params;
  // Starts again from base64 alone, so a repeated "initialize" does not keep an encoding that an
  // earlier one listed.
  m_link.encodings = 1;
  // Only an array lists encodings; any other value lists none (and "initialize" is still
  // answered).
  const bool listed = member_kind(params, length, "additionalEncodings") == MemberKind::Array;
  // Elements are read from index 0 until one cannot be read, which is how the end of the array is
  // found.
  char element[capabilities_size] = {};
  for (int32_t index = 0;
       listed && read_member(params, length, "additionalEncodings", element, sizeof element,
                             nullptr, index);
       ++index) {
    // Sets bit 1, so the value becomes 3 together with base64. Other names are passed over.
    if (std::strcmp(element, "none") == 0) m_link.encodings |= 2;
  }
  (void)m_bridge.initialize_completed();
  // Taken by this thread after the state change, so the tools hear of it after the reply.
  const uint32_t app = m_link.running_js_app();
  if (is_app(app)) (void)m_bridge.app_lifecycle(app, kzv_devbridge_app_running);

  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
  uint16_t build = 0;
  (void)Zvpub_SysInfo_GetFirmwareVersion(&major, &minor, &patch, &build);
  char version[64];
  std::snprintf(version, sizeof version, "%u.%u.%u-sim-d2b0f0bc9f", unsigned{minor},
                unsigned{patch}, unsigned{build});
  char api[kzv_js_api_version_text_size] = {};
  const ZvJsApiVersion current = Zv_JsAPI_Version_GetCurrent();
  Zv_JsAPI_Version_ToString(&current, api);
  char result[capabilities_size];
  const int written = std::snprintf(
      result, sizeof result,
      "{\"device\":\"Rumel %u.%s\",\"hostKind\":\"device\",\"capabilities\":{"
      "\"protocol\":{\"batchRequest\":false,\"maxMessageSize\":%u,"
      "\"additionalSerializations\":[\"cbor-definite\"]},"
      "\"io\":{\"write\":true,\"additionalEncodings\":[\"none\"]},"
      "\"appHost\":{\"install\":{\"sideloadStream\":true,\"appBundle\":true,"
      "\"companionBundle\":false,\"partialBundle\":true,\"appCompatibility\":[{"
      "\"family\":\"Rumel\",\"version\":\"%s\",\"maxAPIVersion\":\"%s\"}]},"
      "\"launch\":{\"appComponent\":{\"canLaunch\":true}},"
      "\"screenshot\":{\"stream\":true,\"imageFormats\":[\"P6.sRGB\"]},"
      "\"debug\":{\"app\":{\"evalToString\":{\"supported\":true},"
      "\"heapSnapshot\":{\"supported\":true,\"formats\":[\"jerryscript-1\"]}}}},"
      "\"experimental\":{\"appLifecycle\":true}}}",
      unsigned{major}, version, kzv_devbridge_max_message, version, api);
  // snprintf returns the length the whole text needs, so a value of 730 or more means the JSON was
  // cut. It is refused instead of being sent incomplete.
  if (written <= 0 || static_cast<size_t>(written) >= sizeof result) {
    return kzv_jsonrpc_internal_error;
  }
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, result);
  return 0;
}

// ---- Staging streams ------------------------------------------------------------------------

void BridgeRequests::remove_interrupted_uploads() {
  // Deletes every staging file it finds by name, without looking at m_streams. It must therefore
  // run while no upload is open, or it would remove that upload's file.
  char host[kzv_vfs_path_size] = {};
  if (zv_vfs_map(staging_folder, host, nullptr) == 0) {
    // With an error code the iterator's constructor does not throw: a staging folder that cannot
    // be opened gives an empty loop.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(host, error)) {
      const std::string name = entry.path().filename().string();
      // Searching from position 0 only makes this a prefix test: "app_install.tmp12" matches and
      // "old_app_install.tmp" does not. Folders are left alone.
      if (entry.is_regular_file(error) && name.rfind(staging_file_prefix, 0) == 0) {
        Zv_DebugLog_Print(kzv_log_info, "Removing the interrupted upload %s", name.c_str());
        std::filesystem::remove(entry.path(), error);
      }
    }
  }
}

// Finalized streams are passed over, so a write, an abort or a second finalize for one of them
// gets invalid params while its install result is still on the way.
StagingStream* BridgeRequests::find_stream(int32_t id) {
  for (StagingStream& stream : m_streams) {
    if (stream.id == id && !stream.finalized) return &stream;
  }
  return nullptr;
}

// Ends a stream together with its staging file. The pointer is invalid afterwards, and so is a
// list position that refers to the stream.
void BridgeRequests::destroy_stream(StagingStream* stream) {
  // The file is closed before the record goes, because stdio flushes through the buffer that the
  // record owns. A finalized stream has no open file left.
  if (stream->file != nullptr) std::fclose(stream->file);
  (void)zv_vfs_remove(stream->path.c_str());
  // The stream counter goes on: only a state change that leaves no stream resets it, so a
  // late "io.write" for this stream never lands in the next one.
  m_streams.remove_if([stream](const StagingStream& entry) { return &entry == stream; });
}

// Clears up a stream whose install has finished. One that is still taking data under this number
// is not touched.
void BridgeRequests::destroy_finalized_stream(int32_t id) {
  for (StagingStream& stream : m_streams) {
    if (stream.id == id && stream.finalized) {
      // The removal ends the loop's current element, so the method returns without stepping on.
      destroy_stream(&stream);
      return;
    }
  }
}

void BridgeRequests::drop_streams() {
  // Streams still taking data end with the connection; finalized ones wait for their result.
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    // The next position is taken first, because destroy_stream removes the current element. This
    // relies on m_streams keeping its other iterators valid during a removal.
    auto next = std::next(it);
    if (!it->finalized) destroy_stream(&*it);
    it = next;
  }
  // Numbering starts again at 0 only when no finalized stream is left. Otherwise a new upload
  // could get the number and the file name of one that still waits for its result.
  if (m_streams.empty()) m_next_stream = 0;
  m_link.eval_pending = false;
  m_link.eval_id = nullptr;  // the app still returns it, and it is freed then
}

// Appends one chunk to an open upload. The stream, the encoding and the type of the data are
// checked before the chunk is read, and the size limit before it is written.
int32_t BridgeRequests::handle_io_write(const char* id, const char* params, uint32_t length) {
  const auto stream_id = read_stream(params, length, 8);
  if (!stream_id) return kzv_jsonrpc_invalid_params;
  StagingStream* stream = find_stream(*stream_id);
  if (stream == nullptr) return kzv_jsonrpc_invalid_params;
  char encoding[8] = {};
  const bool has_encoding = read_member(params, length, "encoding", encoding, sizeof encoding);
  if (has_encoding && params != nullptr && std::strcmp(encoding, "none") != 0 &&
      std::strcmp(encoding, "base64") != 0) {
    return kzv_jsonrpc_invalid_params;
  }
  // Data is a string (or CBOR's byte string): a number or an object is no data.
  const MemberKind kind = member_kind(params, length, "data");
  if (kind != MemberKind::Text && kind != MemberKind::Bytes) return kzv_jsonrpc_invalid_params;
  // This buffer is shared with handle_eval and outgoing text streams, so its contents last only
  // for the current request. It must be allocated with room for a whole message and a NUL.
  char* data = m_link.data.get();
  std::memset(data, 0, kzv_devbridge_max_message + 1);
  uint32_t count = 0;
  if (!read_member(params, length, "data", data, kzv_devbridge_max_message + 1, &count)) {
    return kzv_jsonrpc_invalid_params;
  }
  // Without an encoding the data counts as base64. Decoding can reuse the buffer because the
  // result is shorter than its text: "QUJD" becomes "ABC" and count goes from 4 to 3.
  if (!has_encoding || std::strcmp(encoding, "base64") == 0) {
    count = static_cast<uint32_t>(Zvutil_Base64_DecodeInPlace(data, count));
  }
  // No bundle larger than the reader opens can be installed: the upload ends here, and its
  // file goes.
  if (stream->written + count > m_link.neighbours.max_upload) {
    Zv_DebugLog_Print(kzv_log_error, "Upload %d passed %" PRIu64 " bytes: dropped",
                      static_cast<int>(stream->id), m_link.neighbours.max_upload);
    // The limit is judged on decoded bytes, and an upload of exactly max_upload bytes may still go
    // on. The stream must not be used after this call; the reply needs only the request's id.
    destroy_stream(stream);
    (void)Zvutil_JsonRpc_SendError(m_link.session.get(), id, error_with_message, too_large_message,
                                   nullptr);
    return 0;
  }
  stream->written += count;
  // Any accepted chunk, even one without bytes, restarts the idle time that handle_install_begin
  // measures.
  stream->last_active_ms = m_link.neighbours.clock.now_ms();
  if (count > 0 && std::fwrite(data, 1, count, stream->file) != count) {
    Zv_DebugLog_Print(kzv_log_error, "Failed writing data to file");
  }
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, nullptr);
  return 0;
}

// Opens a staging file under the next number and replies with that number, which the tools then
// pass as "stream" when they write, finalize or abort.
int32_t BridgeRequests::handle_install_begin(const char* id, const char* params,
                                              uint32_t length) {
  char component[16] = {};
  if (!read_member(params, length, "componentBundle", component, sizeof component) ||
      std::strcmp(component, "app") != 0) {
    return kzv_jsonrpc_invalid_params;
  }
  // Uploads left silent are dropped first; then at most a few may be open at once, each
  // holding a descriptor, a buffer and a file.
  const uint32_t now = m_link.neighbours.clock.now_ms();
  size_t open = 0;
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    auto next = std::next(it);
    // Finalized streams are neither dropped nor counted, as they only wait for their install
    // result.
    if (!it->finalized) {
      // With both times 32 bits wide, the unsigned difference stays right when the clock wraps:
      // from 4294967000 to 704 is 1000 ms. A stream silent for exactly 120000 ms is kept.
      if (now - it->last_active_ms > stream_idle_ms) {
        Zv_DebugLog_Print(kzv_log_warning, "Upload %d was idle: dropped", static_cast<int>(it->id));
        destroy_stream(&*it);
      } else {
        ++open;
      }
    }
    it = next;
  }
  // With four uploads still open, a fifth is refused. No number has been taken and no file created
  // at this point, so there is nothing to undo.
  if (open >= max_open_streams) {
    (void)Zvutil_JsonRpc_SendError(m_link.session.get(), id, error_with_message,
                                   "Too many installations in progress.", nullptr);
    return 0;
  }
  // The number is used up even when the file below cannot be opened, which only leaves a gap in
  // the numbering.
  const int32_t number = m_next_stream++;
  StagingStream stream;
  stream.id = number;
  stream.last_active_ms = now;
  stream.path = std::string(staging_prefix) + std::to_string(number);
  stream.file = zv_vfs_fopen(stream.path.c_str(), "wb");
  if (stream.file == nullptr) return kzv_jsonrpc_internal_error;
  // setvbuf must come before the first write, and the buffer must live until the file is closed,
  // so the stream owns it. Moving the stream into the list leaves the buffer at the same address.
  stream.file_buffer = std::make_unique<char[]>(StagingStream::file_buffer_size);
  (void)std::setvbuf(stream.file, stream.file_buffer.get(), _IOFBF,
                     StagingStream::file_buffer_size);
  // Asked before the new stream joins the list, or it would count itself and the warning would
  // appear for every upload. The warning does not stop the upload.
  const bool another = find_stream_open();
  if (another && m_bridge.is_initialized()) {
    const ZvDevBridgeConsoleMessage warning{1, nullptr, 0, 0, 2,
                                            "Another installation is already in progress."};
    (void)m_bridge.console_message(warning);
  }
  m_streams.push_front(std::move(stream));
  char result[32];
  std::snprintf(result, sizeof result, "{\"stream\":%d}", static_cast<int>(number));
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, result);
  return 0;
}

bool BridgeRequests::find_stream_open() {
  for (const StagingStream& stream : m_streams) {
    if (!stream.finalized) return true;
  }
  return false;
}

// Closes the staging file, opens it as a bundle and runs the installer. The outcome is posted to
// the loop rather than answered here, so the job carries copies of all that send_install_result
// needs: the request's id, the generation, the stream's number and the path.
int32_t BridgeRequests::handle_install_finalize(const char* id, const char* params,
                                                 uint32_t length) {
  const auto stream_id = read_stream(params, length, 8);
  if (!stream_id) return kzv_jsonrpc_invalid_params;
  StagingStream* stream = find_stream(*stream_id);
  if (stream == nullptr) return kzv_jsonrpc_invalid_params;
  auto job = std::make_unique<InstallJob>();
  job->generation = m_link.generation;
  job->request_id = id != nullptr ? id : "null";
  job->stream = stream->id;
  job->path = stream->path;
  // What the file's buffer still holds reaches the disk here.
  if (stream->file != nullptr && std::fclose(stream->file) != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Failed writing data to file");
  }
  // fclose ends the file even when it reports a failure, so the pointer is cleared at once;
  // destroy_stream would otherwise close it a second time.
  stream->file = nullptr;
  // From now on find_stream no longer returns this stream and drop_streams keeps it. Its record
  // and file stay until one of the failure paths below or destroy_finalized_stream removes them.
  stream->finalized = true;
  if (Zv_AppBundle_Open(job->path.c_str(), &job->bundle) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to read bundle %s", job->path.c_str());
    destroy_stream(stream);
    return kzv_jsonrpc_internal_error;
  }
  if (m_link.neighbours.installer == nullptr) {
    // The install pipeline is not part of this build.
    (void)Zv_AppBundle_Close(&job->bundle);
    destroy_stream(stream);
    (void)Zvutil_JsonRpc_SendError(m_link.session.get(), id, kzv_jsonrpc_internal_error,
                                   "Not available in this build", nullptr);
    return 0;
  }
  job->outcome = m_link.neighbours.installer->install(job->bundle);
  // The message holds the pointer, not the job. Until the post has succeeded the unique_ptr still
  // owns the job and frees it on the failure path; after release() the receiver must free it.
  InstallJob* pointer = job.get();
  if (m_loop.post(kzv_msg_devbridge, kzv_devbridge_req_install_result, 0, &pointer,
                  sizeof pointer) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Could not initiate service thread install for app");
    (void)Zv_AppBundle_Close(&job->bundle);
    destroy_stream(stream);
    return kzv_jsonrpc_internal_error;
  }
  (void)job.release();  // answered when the bridge thread takes the result
  return 0;
}

// Logs the outcome in every case but replies only while the job's connection is still the current
// one. After a reconnect the session belongs to a newer connection that never sent this request.
// Closing the bundle and removing the stream are left to the caller.
void BridgeRequests::send_install_result(InstallJob& job) {
  const bool current = job.generation == m_link.generation;
  if (!job.outcome.installed) {
    Zv_DebugLog_Print(kzv_log_error, "Error installing app: %s",
                      job.outcome.message != nullptr ? job.outcome.message : "unkown error");
    if (!current) return;
    if (job.outcome.message != nullptr) {
      (void)Zvutil_JsonRpc_SendError(m_link.session.get(), job.request_id.c_str(),
                                     error_with_message, job.outcome.message, nullptr);
    } else {
      (void)Zvutil_JsonRpc_SendStandardError(m_link.session.get(), job.request_id.c_str(),
                                             kzv_jsonrpc_internal_error, nullptr);
    }
    return;
  }
  Zv_DebugLog_Print(kzv_log_info, "Successfully sideloaded bundle %s", job.path.c_str());
  if (!current) return;
  char uuid[kzv_uuid_text_size] = {};
  Zvutil_Uuid_ToString(&job.outcome.uuid, uuid);
  char result[256];
  std::snprintf(result, sizeof result,
                "{\"app\":{\"uuid\":\"%s\",\"buildID\":\"%016" PRIX64
                "\"},\"components\":[\"app\"],\"installType\":\"%s\"}",
                uuid, job.outcome.build_id, job.outcome.partial ? "partial" : "full");
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), job.request_id.c_str(), result);
}

// Gives up an upload and deletes its file. A finalized stream cannot be aborted, because
// find_stream does not return it.
int32_t BridgeRequests::handle_install_abort(const char* id, const char* params,
                                              uint32_t length) {
  const auto stream_id = read_stream(params, length, 8);
  if (!stream_id) return kzv_jsonrpc_invalid_params;
  StagingStream* stream = find_stream(*stream_id);
  if (stream == nullptr) return kzv_jsonrpc_invalid_params;
  destroy_stream(stream);
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, nullptr);
  return 0;
}

// ---- Apps ----------------------------------------------------------------------------------

int32_t BridgeRequests::handle_launch(const char* id, const char* params, uint32_t length) {
  char component[10] = {};
  if (!read_member(params, length, "component", component, sizeof component) ||
      std::strcmp(component, "app") != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to parse field 'component', %s",
                      params != nullptr ? util::loggable_text(params).c_str() : "(null)");
    return kzv_jsonrpc_invalid_params;
  }
  // The reply sends this text back as it was received. A uuid in its usual form needs 36
  // characters and a NUL.
  char uuid_text[38] = {};
  if (!read_member(params, length, "uuid", uuid_text, sizeof uuid_text)) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to parse field 'uuid', %s",
                      util::loggable_text(params).c_str());
    return kzv_jsonrpc_invalid_params;
  }
  ZvUuid uuid{};
  uint32_t app = 0;
  // The order matters: the text must parse before the uuid is looked up, and apps is tested before
  // it is used. The build ID lookup further down relies on this same test.
  if (Zvutil_Uuid_FromString(uuid_text, &uuid) != 1 || m_link.neighbours.apps == nullptr ||
      m_link.neighbours.apps->local_id(uuid, &app) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to find local ID for uuid: %s",
                      util::loggable_text(uuid_text).c_str());
    return kzv_jsonrpc_invalid_params;
  }
  if (m_link.neighbours.wake_display != nullptr) (void)m_link.neighbours.wake_display();
  // Remains an error when no launcher is set. The launcher is atomic, so it is loaded once and the
  // same pointer is used for the whole launch.
  ZvStatus status = kzv_error;
  if (BridgeLauncher* launcher = m_link.launcher.load()) {
    status = launcher->launch(app);
    if (status == kzv_pending) {
      // The app waits behind the current one: closing that one lets it follow.
      const uint32_t current = launcher->current_app();
      // The result of closing the current app becomes the result of the launch. With no current
      // app there is nothing to close for the waiting one, so the launch counts as failed.
      status = current != kzv_devbridge_no_app ? launcher->close(current, launch_reason_replaced)
                                               : kzv_error;
    }
  }
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to launch app with local ID: %d",
                      static_cast<int>(app));
    return kzv_jsonrpc_internal_error;
  }
  // The launch has already been accepted here. A failure from this point on changes only the reply
  // and does not stop the app.
  uint64_t build_id = 0;
  if (m_link.neighbours.apps->build_id(app, &build_id) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to obtain build ID with local ID: %d",
                      static_cast<int>(app));
    return kzv_jsonrpc_internal_error;
  }
  char result[160] = {};
  // The first helper that answers 0 ends the chain, so an object that was not built completely is
  // never sent.
  bool fits = Zvutil_Json_OpenObject(result, sizeof result, nullptr, false) != 0 &&
              Zvutil_Json_AddString(result, sizeof result, "component", "app", false) != 0 &&
              Zvutil_Json_AddString(result, sizeof result, "uuid", uuid_text, true) != 0;
  // Holds 16 upper-case hex digits and a NUL: 0x1A2B becomes 0000000000001A2B. send_install_result
  // writes its build ID in the same form.
  char build_text[20];
  std::snprintf(build_text, sizeof build_text, "%016" PRIX64, build_id);
  fits = fits && Zvutil_Json_AddString(result, sizeof result, "buildID", build_text, true) != 0 &&
         Zvutil_Json_CloseObject(result, sizeof result) != 0;
  if (!fits) return kzv_jsonrpc_internal_error;
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, result);
  return 0;
}

// Sends the screen as a binary PPM image. The reply gives the total length first, then the header
// and pixels follow in base64 on the tools' stream, and a finalize or abort message ends it.
int32_t BridgeRequests::handle_screenshot(const char* id, const char* params, uint32_t length) {
  const auto stream = read_stream(params, length, 16);
  char format[8] = {};
  if (!stream || !read_member(params, length, "imageFormat", format, sizeof format) ||
      std::strcmp(format, "P6.sRGB") != 0) {
    return kzv_jsonrpc_invalid_params;
  }
  if (m_link.neighbours.screenshots == nullptr) return kzv_jsonrpc_internal_error;
  FILE* file = nullptr;
  if (m_link.neighbours.screenshots->write(screenshot_path, &file) != kzv_screenshot_ok ||
      file == nullptr) {
    return kzv_jsonrpc_internal_error;
  }
  // The open file now belongs to this method, so each return below has to close it first.
  uint16_t width = 0;
  uint16_t height = 0;
  if (Zv_Screenshot_ReadHeader(file, &width, &height) != 0) {
    std::fclose(file);
    return kzv_jsonrpc_internal_error;
  }
  char header[32];
  const int header_length = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n",
                                          static_cast<int>(width), static_cast<int>(height));
  // The limit of 15 leaves six digits for both sides together: 240 by 240 takes 3 + 8 + 4 = 15
  // characters, while 1000 by 240 takes 16 and is refused.
  if (header_length <= 0 || header_length > 15) {
    std::fclose(file);
    return kzv_jsonrpc_internal_error;
  }
  // Each pixel takes three bytes. The product is formed in 64 bits because two 16-bit sides can
  // exceed 32 bits. For 240 by 240 it is 172800, and the reply's length is 172815 with the header.
  const int64_t pixels = int64_t{width} * height * 3;
  char result[48];
  std::snprintf(result, sizeof result, "{\"length\":%" PRId64 "}", header_length + pixels);
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, result);
  const bool sent = m_senders.stream_file_base64(file, pixels, header,
                                       static_cast<uint32_t>(header_length), *stream);
  std::fclose(file);
  // The result has already gone out, so a failure during streaming can only be told by the abort
  // message.
  m_senders.send_stream_end(sent ? "app.screenshot.stream.finalize" : "app.screenshot.stream.abort",
                  *stream);
  return 0;
}

// Hands a command to the foreground app through the m_repl mailbox and queues a message for it.
// All refusals that need no cleaning up come before the mailbox is taken; each later failure has
// to release it.
int32_t BridgeRequests::handle_eval(const char* id, const char* params, uint32_t length) {
  constexpr const char* log_format = "Eval request failed: %s";
  if (m_link.eval_pending)
    return refuse(id, log_format, "Concurrent eval requests are not supported.");
  char* command = m_link.data.get();
  std::memset(command, 0, kzv_devbridge_max_message + 1);
  if (!read_member(params, length, "cmd", command, kzv_devbridge_max_message + 1)) {
    return kzv_jsonrpc_invalid_params;
  }
  // Cuts the command to what the mailbox takes, command_size - 1 characters and a NUL. The shared
  // buffer must be at least that large.
  command[JsRepl::command_size - 1] = '\0';
  const uint32_t app = m_link.running_js_app();
  if (!is_app(app)) {
    return refuse(id, log_format,
                  "Eval requests are permitted only for sideloaded JS applications.");
  }
  BridgeLauncher* launcher = m_link.launcher.load();
  const int32_t queue = launcher != nullptr ? launcher->app_queue(app) : 0;
  if (queue <= 0) {
    return refuse(id, log_format, "Application queue not found - is the app running?");
  }
  // Bounded: a console prompt holding the mailbox must not stall the bridge thread.
  if (m_repl.acquire(DeveloperBridge::eval_mailbox_wait_ms) != kzv_ok) {
    return refuse(id, log_format, "Concurrent eval requests are not supported.");
  }
  m_repl.set_command(command);
  // The reply is sent after this request has returned, so the id travels as a heap copy. A request
  // without an id uses the text "null".
  char* id_copy = strdup(id != nullptr ? id : "null");
  if (id_copy == nullptr) {
    m_repl.release();
    return kzv_jsonrpc_internal_error;
  }
  // The pending state is set before the send, because the app may take the message and answer as
  // soon as it is queued.
  m_link.eval_pending = true;
  m_link.eval_id = id_copy;
  m_link.eval_app = app;
  // The message carries the address of the id copy, not its characters, so a successful send hands
  // the copy over and it must not be freed here.
  const ZvStatus sent = Zv_Vos_MsgQueueSend(queue, kzv_msg_js_repl, 0,
                                            m_link.neighbours.clock.now_ms(), &id_copy,
                                            sizeof id_copy);
  if (sent != kzv_ok) {
    // No app received the message, so everything taken above is given back. A mailbox left held or
    // a pending flag left set would make later evals fail as concurrent.
    m_repl.release();
    std::free(id_copy);
    m_link.eval_pending = false;
    m_link.eval_id = nullptr;
    return refuse(id, log_format,
                  sent == kzv_queue_full ? "Application queue is full, cannot initiate eval."
                                         : "Eval request failed to enqueue - app may have closed.");
  }
  return 0;  // the app's result answers
}

// Streams a JSON object that maps each installed file's name to its SHA-256. The whole text is
// gathered in memory, then an empty result is sent, then the text, and last a finalize or abort
// message.
int32_t BridgeRequests::handle_contents(const char* id, const char* params, uint32_t length) {
  char uuid_text[37] = {};
  const auto stream = read_stream(params, length, 16);
  if (!read_member(params, length, "uuid", uuid_text, sizeof uuid_text) || !stream) {
    return kzv_jsonrpc_invalid_params;
  }
  ZvUuid uuid{};
  uint32_t app = 0;
  if (Zvutil_Uuid_FromString(uuid_text, &uuid) != 1 || m_link.neighbours.apps == nullptr ||
      m_link.neighbours.apps->local_id(uuid, &app) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to find local ID for uuid: %s",
                      util::loggable_text(uuid_text).c_str());
    return kzv_jsonrpc_invalid_params;
  }
  if (m_link.neighbours.installer == nullptr) return error_with_message;
  // The entries are gathered first: the answer must tell a manifest that cannot be opened
  // from one that can, before anything is streamed.
  struct Gathered {
    std::string text;
    bool first = true;
  } gathered;
  gathered.text = "{\"files\":{";
  const ZvStatus status = m_link.neighbours.installer->list_assets(
      app,
      [](const ManifestEntry& entry, void* context) {
        auto& out = *static_cast<Gathered*>(context);
        // Room for 128 characters that each grow to a six-character escape, plus two quotes and a
        // NUL, 771 bytes in all.
        char name[128 * 6 + 3];
        const uint32_t written =
            Zvutil_Json_EscapeString(name, sizeof name, entry.name, true);
        // A name that does not fit is left out whole. This happens before the comma is added, so
        // the text around it stays valid JSON.
        if (written >= sizeof name) return;
        if (!out.first) out.text += ',';
        out.first = false;
        out.text.append(name, written);
        out.text += ":{\"sha256\":\"";
        for (uint8_t byte : entry.sha256) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", byte);
          out.text += hex;
        }
        out.text += "\"}";
      },
      &gathered);
  // Only this status is refused outright. After any other failure the request is still answered,
  // and what was gathered is streamed and then aborted.
  if (status == kzv_not_found) return error_with_message;
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, nullptr);
  m_senders.text_stream_begin(*stream);
  bool sent = m_senders.text_stream_append(gathered.text.data(),
                                 static_cast<uint32_t>(gathered.text.size()), false);
  // The closing braces are added only to a complete listing. The text of a listing that failed
  // stays open, and its stream ends with an abort.
  if (status == kzv_ok) {
    sent = sent && m_senders.text_stream_append("}}", 2, true);
  } else {
    sent = false;
  }
  m_senders.send_stream_end(sent ? "app.contents.stream.finalize" : "app.contents.stream.abort",
                            *stream);
  return 0;
}

// Asks the foreground app for a heap snapshot. The reply only confirms that the request was
// queued. The stream's name is kept as text for later use and, unlike in the other handlers, is
// not parsed as a number.
int32_t BridgeRequests::handle_heap_snapshot(const char* id, const char* params,
                                              uint32_t length) {
  constexpr const char* log_format = "Snapshot request failed: %s";
  char format[14] = {};
  char stream[16] = {};
  if (!read_member(params, length, "format", format, sizeof format) ||
      std::strcmp(format, "jerryscript-1") != 0 ||
      !read_member(params, length, "stream", stream, sizeof stream)) {
    return kzv_jsonrpc_invalid_params;
  }
  const uint32_t app = m_link.running_js_app();
  if (!is_app(app)) {
    return refuse(id, log_format,
                  "Snapshot requests are permitted only for sideloaded JS applications.");
  }
  BridgeLauncher* launcher = m_link.launcher.load();
  const int32_t queue = launcher != nullptr ? launcher->app_queue(app) : 0;
  if (queue <= 0) {
    return refuse(id, log_format, "Application queue not found - is the app running?");
  }
  uint32_t handle = 0;
  {
    vos::LockGuard guard(m_link.snapshot_lock);
    // Testing for a pending snapshot and claiming the place happen under one lock, as other
    // threads use these fields too. If the place is taken, handle stays 0 and the request is
    // refused below.
    if (m_link.snapshot_handle == 0) {
      handle = ++m_link.last_snapshot_handle;
      // 0 means that no snapshot is pending, so the counter skips it when it wraps after
      // 4294967295.
      if (handle == 0) handle = ++m_link.last_snapshot_handle;
      m_link.snapshot_handle = handle;
      m_link.snapshot_stream = stream;
      m_link.snapshot_app = app;
    }
  }
  if (handle == 0) {
    return refuse(id, log_format, "Concurrent snapshot requests are not supported.");
  }
  // The claim is stored before this send, so it is in place even if the app answers at once. The
  // message holds only the handle's value, which leaves no memory to free when the send fails.
  const ZvStatus sent = Zv_Vos_MsgQueueSend(
      queue, kzv_msg_js_heap_snapshot, 0, m_link.neighbours.clock.now_ms(), &handle, sizeof handle);
  if (sent != kzv_ok) {
    {
      vos::LockGuard guard(m_link.snapshot_lock);
      // The lock was not held during the send, so the place is cleared only if it still holds this
      // request's handle. Without this step later snapshots would be refused as concurrent.
      if (m_link.snapshot_handle == handle) m_link.snapshot_handle = 0;
    }
    return refuse(id, log_format,
                  sent == kzv_queue_full
                      ? "Application queue is full, cannot capture snapshot."
                      : "Snapshot request failed to enqueue - app may have closed.");
  }
  (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), id, nullptr);
  return 0;
}

}  // namespace zv::appmgr
