/*
 * Builds JSON-RPC messages in fixed-size buffers and sends them over the session held in the
 * shared link: console, trace and lifecycle notifications, evaluation results, pings and outgoing
 * data streams. A notification whose required members do not fit is dropped, not sent half-built.
 * Stream data goes out as "io.write" requests in two ways. A file is measured first and cut into
 * base64 pieces of a computed size, while text collects in the link's data buffer between calls
 * until a piece no longer fits. The text path needs its begin call before the first append, and
 * the data buffer must stay untouched from then until the final piece.
 */
#include "appmgr/devbridge/bridge_senders.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "appmgr/devbridge/bridge_internal.h"
#include "appmgr/devbridge/developer_bridge.h"
#include "base/codec/json_writer.h"
#include "base/fs/vfs.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/base64.h"

namespace zv::appmgr {

namespace {

constexpr uint32_t console_size = 512;
constexpr uint32_t lifecycle_size = 128;
constexpr uint32_t eval_size = 256;
constexpr uint32_t file_message_size = 7936;
// Has to be at least the largest piece that stream_file_base64 computes, since it sizes the array
// the file is read into.
constexpr uint32_t file_read_size = 5952;
// Bounds the text of a message before its ending. The closing quote, brace and NUL are written
// after it, so the link's data buffer must be at least three bytes larger than this.
constexpr uint32_t text_piece_limit = 8064;
constexpr uint32_t source_limit = 63;
constexpr uint32_t frame_overhead = 39;
// The app id that messages from the host are attributed to.
constexpr uint32_t system_app = 112;

// Indexed by the queued message's kind, so the order is part of the contract with whoever queues
// it. The senders verify the range before they index this table or the next.
constexpr const char* console_kinds[] = {"log", "info", "warn", "error"};
constexpr const char* trace_kinds[] = {"trace", "assert", "exception"};

std::string source_text(const std::string& name) {
  std::string text = "app:///" + name;
  if (text.size() > source_limit) text.resize(source_limit);
  return text;
}

// A null key writes the object as an array element, as the stack frames need. `comma` separates it
// from whatever precedes it in the same object or array.
bool add_position(char* buffer, uint32_t size, const char* key, const std::string& source,
                  int32_t line, int32_t column, bool comma) {
  return Zvutil_Json_OpenObject(buffer, size, key, comma) != 0 &&
         Zvutil_Json_AddString(buffer, size, "source", source_text(source).c_str(), false) != 0 &&
         Zvutil_Json_AddInt(buffer, size, "line", line, true) != 0 &&
         Zvutil_Json_AddInt(buffer, size, "column", column, true) != 0 &&
         Zvutil_Json_CloseObject(buffer, size) != 0;
}

}  // namespace

// Starts the message that send_console and send_trace share and leaves its outer object open: the
// caller adds its members with a leading comma and closes it. On false the buffer may be unset or
// incomplete and must not be sent.
bool BridgeSenders::write_emitted_by(char* buffer, uint32_t size, bool from_host,
                                     uint32_t queued_emitter) {
  // Host messages belong to the system app. For others the emitter recorded at queueing wins over
  // the app running now, because the running app may have changed while the message waited.
  uint32_t emitter = system_app;
  if (!from_host) {
    emitter = queued_emitter != kzv_devbridge_no_app ? queued_emitter : m_link.running_js_app();
    if (emitter == kzv_devbridge_no_app) {
      Zv_DebugLog_Print(kzv_log_error,
                        "Not starting a console message: no sideloaded JS app running");
      return false;
    }
  }
  ZvUuid uuid{};
  uint64_t build_id = 0;
  if (m_link.neighbours.apps == nullptr || m_link.neighbours.apps->uuid(emitter, &uuid) != kzv_ok ||
      m_link.neighbours.apps->build_id(emitter, &build_id) != kzv_ok) {
    return false;
  }
  char uuid_text[kzv_uuid_text_size] = {};
  Zvutil_Uuid_ToString(&uuid, uuid_text);
  // Sixteen upper-case hex digits with leading zeros, plus the NUL, so 17 of the 20 bytes. A build
  // id of 255 gives "00000000000000FF".
  char build_text[20];
  std::snprintf(build_text, sizeof build_text, "%016" PRIX64, build_id);
  int32_t seconds = 0;
  uint16_t ms = 0;
  (void)m_bridge.time_since_initialize(&seconds, &ms);
  // Milliseconds are padded to three digits so that the text reads as a decimal fraction: 12 s and
  // 5 ms become 12.005, not 12.5. It is added raw, which makes it a JSON number instead of a
  // string.
  char timestamp[24];
  std::snprintf(timestamp, sizeof timestamp, "%d.%03u", static_cast<int>(seconds),
                unsigned{ms});
  // The JSON calls get no write position and append after the text already there, so the buffer
  // has to start as an empty string.
  buffer[0] = '\0';
  return Zvutil_Json_OpenObject(buffer, size, nullptr, false) != 0 &&
         Zvutil_Json_AddRaw(buffer, size, "timestamp", timestamp, false) != 0 &&
         Zvutil_Json_OpenObject(buffer, size, "emittedBy", true) != 0 &&
         Zvutil_Json_AddString(buffer, size, "uuid", uuid_text, false) != 0 &&
         Zvutil_Json_AddString(buffer, size, "buildID", build_text, true) != 0 &&
         Zvutil_Json_AddString(buffer, size, "component", "app", true) != 0 &&
         Zvutil_Json_CloseObject(buffer, size) != 0;
}

void BridgeSenders::send_console(const QueuedConsole& message) {
  ZV_VERIFY(message.kind >= 0 && message.kind <= 3);
  char buffer[console_size];
  if (!write_emitted_by(buffer, sizeof buffer, message.from_host, message.emitter)) return;
  bool fits = Zvutil_Json_AddBool(buffer, sizeof buffer, "fromHost", message.from_host, true) != 0;
  if (message.has_source) {
    fits = fits && add_position(buffer, sizeof buffer, "position", message.source, message.line,
                                message.column, true);
  }
  // Only the message text may be shortened. If any other member does not fit, `fits` turns false,
  // the remaining calls are skipped and nothing is sent.
  fits = fits &&
         Zvutil_Json_AddString(buffer, sizeof buffer, "kind",
                               console_kinds[message.kind], true) != 0 &&
         Zvutil_Json_OpenArray(buffer, sizeof buffer, "message", true) != 0 &&
         // Room is kept for the closing bracket and brace.
         Zvutil_Json_AddArrayStringTruncated(buffer, sizeof buffer - 2, message.message.c_str(),
                                             false) != 0 &&
         Zvutil_Json_CloseArray(buffer, sizeof buffer) != 0 &&
         Zvutil_Json_CloseObject(buffer, sizeof buffer) != 0;
  if (!fits) return;
  Zv_DebugLog_Print(kzv_log_debug, "Sending notification of type: %s", "console.message");
  (void)Zvutil_JsonRpc_SendNotification(m_link.session.get(), "console.message", buffer);
}

// Unlike the console path, this one does not truncate the message and ignores the result of adding
// it, so the stack is still attempted. `lines` and `columns` are read by the index of `sources`
// and must be at least as long.
void BridgeSenders::send_trace(const QueuedTrace& message) {
  ZV_VERIFY(message.kind >= 0 && message.kind <= 2);
  char buffer[console_size];
  if (!write_emitted_by(buffer, sizeof buffer, false, message.emitter)) return;
  bool fits = Zvutil_Json_AddString(buffer, sizeof buffer, "kind", trace_kinds[message.kind],
                                    true) != 0 &&
              Zvutil_Json_OpenArray(buffer, sizeof buffer, "message", true) != 0;
  if (fits && message.has_message) {
    (void)Zvutil_Json_AddArrayString(buffer, sizeof buffer, message.message.c_str(), false);
  }
  fits = fits && Zvutil_Json_CloseArray(buffer, sizeof buffer) != 0 &&
         Zvutil_Json_OpenArray(buffer, sizeof buffer, "stack", true) != 0;
  if (!fits) return;
  // Room is checked before each frame so that the list ends at a whole one. With 400 of the 512
  // bytes used, 112 remain and a 63-byte source needs 63 + 39 = 102, so it goes in; with 420 used,
  // 92 remain and the list ends there. The shortened stack is still closed and sent.
  for (size_t i = 0; i < message.sources.size(); ++i) {
    const size_t used = std::strlen(buffer);
    const std::string source = source_text(message.sources[i]);
    // The first frame that does not fit ends the list.
    if (sizeof buffer - used < source.size() + frame_overhead) break;
    if (!add_position(buffer, sizeof buffer, nullptr, message.sources[i], message.lines[i],
                      message.columns[i], i > 0)) {
      break;
    }
  }
  if (Zvutil_Json_CloseArray(buffer, sizeof buffer) == 0 ||
      Zvutil_Json_CloseObject(buffer, sizeof buffer) == 0) {
    return;
  }
  Zv_DebugLog_Print(kzv_log_debug, "Sending notification of type: %s", "console.traceMessage");
  (void)Zvutil_JsonRpc_SendNotification(m_link.session.get(), "console.traceMessage", buffer);
}

// Kinds other than running and closed, and apps that are not JS apps, are ignored without a
// message. The method is chosen first, so an unknown kind costs no registry lookup.
void BridgeSenders::send_lifecycle(uint32_t app_id, uint32_t kind) {
  const char* method = kind == kzv_devbridge_app_running  ? "experimental.lifecycle.appRunning"
                       : kind == kzv_devbridge_app_closed ? "experimental.lifecycle.appClosed"
                                                          : nullptr;
  if (method == nullptr || m_link.neighbours.apps == nullptr ||
      !m_link.neighbours.apps->is_js_app(app_id)) {
    return;
  }
  ZvUuid uuid{};
  uint64_t build_id = 0;
  if (m_link.neighbours.apps->uuid(app_id, &uuid) != kzv_ok ||
      m_link.neighbours.apps->build_id(app_id, &build_id) != kzv_ok) {
    return;
  }
  char uuid_text[kzv_uuid_text_size] = {};
  Zvutil_Uuid_ToString(&uuid, uuid_text);
  char build_text[20];
  std::snprintf(build_text, sizeof build_text, "%016" PRIX64, build_id);
  char params[lifecycle_size] = {};
  if (Zvutil_Json_OpenObject(params, sizeof params, nullptr, false) == 0 ||
      Zvutil_Json_AddString(params, sizeof params, "uuid", uuid_text, false) == 0 ||
      Zvutil_Json_AddString(params, sizeof params, "buildID", build_text, true) == 0 ||
      Zvutil_Json_CloseObject(params, sizeof params) == 0) {
    return;
  }
  Zv_DebugLog_Print(kzv_log_debug, "Sending notification of type: %s", method);
  (void)Zvutil_JsonRpc_SendNotification(m_link.session.get(), method, params);
}

void BridgeSenders::send_eval_result(EvalResultRecord& record) {
  // An id of an evaluation that a disconnect has ended is not answered on a new connection.
  if (record.request_id == nullptr || record.request_id != m_link.eval_id) return;
  char result[eval_size] = {};
  bool fits = Zvutil_Json_OpenObject(result, sizeof result, nullptr, false) != 0 &&
              Zvutil_Json_AddBool(result, sizeof result, "success", record.success, false) != 0;
  if (record.success) {
    fits = fits && Zvutil_Json_AddString(result, sizeof result, "value", record.value, true) != 0;
  }
  fits = fits && Zvutil_Json_CloseObject(result, sizeof result) != 0;
  if (fits) (void)Zvutil_JsonRpc_SendResult(m_link.session.get(), record.request_id, result);
  // Cleared whether or not a result went out, so the link does not stay marked as busy. The early
  // return above leaves both fields alone, because they may by then describe a newer evaluation.
  m_link.eval_pending = false;
  m_link.eval_id = nullptr;
}

// Ends the tool's stream with exactly one finalize or abort once the handle has matched. A failed
// snapshot, a file that cannot be opened and a piece that was not sent all lead to abort.
void BridgeSenders::send_heap_snapshot(bool success, uint32_t handle) {
  std::string stream_text;
  uint32_t app = 0;
  {
    // The snapshot fields are copied under the lock, which is released before the file is
    // streamed, so other users of the lock do not wait for the socket. Handle 0 means no snapshot
    // is pending, and a different handle means the result is stale.
    vos::LockGuard guard(m_link.snapshot_lock);
    if (handle == 0 || m_link.snapshot_handle != handle) return;
    stream_text = m_link.snapshot_stream;
    app = m_link.snapshot_app;
  }
  const int32_t stream = static_cast<int32_t>(std::strtol(stream_text.c_str(), nullptr, 10));
  bool sent = false;
  if (success) {
    char path[96];
    std::snprintf(path, sizeof path, "/system/apps/%u/assets/cache/heapsnapshot.cbor", app);
    if (FILE* file = zv_vfs_fopen(path, "rb")) {
      // -1 accepts a file of whatever length, and there is no prefix. An empty file counts as
      // sent, so its stream is finalized without an "io.write".
      sent = stream_file_base64(file, -1, nullptr, 0, stream);
      std::fclose(file);
    }
  }
  send_stream_end(sent ? "app.debug.heapSnapshot.finalize" : "app.debug.heapSnapshot.abort",
                  stream);
  vos::LockGuard guard(m_link.snapshot_lock);
  // Compared again because the lock was free during the transfer: a snapshot registered meanwhile
  // has its own handle, which must not be wiped.
  if (m_link.snapshot_handle == handle) m_link.snapshot_handle = 0;
}

void BridgeSenders::send_ping() {
  int32_t id = 0;
  (void)Zvutil_JsonRpc_SendRequest(m_link.session.get(), "ping", nullptr, &id);
}

void BridgeSenders::send_stream_end(const char* method, int32_t stream) {
  char params[32];
  std::snprintf(params, sizeof params, "{\"stream\":%d}", static_cast<int>(stream));
  int32_t id = 0;
  (void)Zvutil_JsonRpc_SendRequest(m_link.session.get(), method, params, &id);
}

bool BridgeSenders::send_io_write(const char* params) {
  // Reset before the send, so that a true left by an earlier message cannot pass for this one.
  // Success needs both an accepted request and the flag set while it was being sent.
  m_link.send_ok = false;
  int32_t id = 0;
  if (Zvutil_JsonRpc_SendRequest(m_link.session.get(), "io.write", params, &id) == 0) return false;
  return m_link.send_ok;
}

// Sends from the file's current position to its end, after the optional prefix. The file stays
// open for the caller to close. False can come after some pieces have already gone out, so the
// caller has to abort the stream then.
bool BridgeSenders::stream_file_base64(FILE* file, int64_t expected, const char* prefix,
                                         uint32_t prefix_length, int32_t stream) {
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < start || std::fseek(file, start, SEEK_SET) != 0) return false;
  const int64_t available = end - start;
  // A known size that differs from what the file holds is refused before the first piece is sent;
  // a negative size skips the check.
  if (expected >= 0 && expected != available) return false;
  if (prefix_length + available == 0) return true;

  char message[file_message_size];
  const int head = std::snprintf(message, sizeof message,
                                 "{\"stream\":%d,\"encoding\":\"base64\"",
                                 static_cast<int>(stream));
  const uint32_t h = static_cast<uint32_t>(head);
  // Whole groups of 4 characters for 3 bytes, so full pieces carry no padding. For a one-digit
  // stream, h is 31: 7893 / 4 gives 1973 groups, or 5919 bytes and 7892 characters. With 9 for the
  // data key and 3 for the ending and NUL that is 7935 of 7936 bytes. A longer stream number only
  // lowers the capacity, so `chunk` is large enough.
  const uint32_t capacity = (7924 - h) / 4 * 3;
  const auto send_piece = [&](const uint8_t* bytes, uint32_t count) {
    size_t position = h;
    std::memcpy(message + position, ",\"data\":\"", 9);
    position += 9;
    message[position] = '\0';
    size_t written = 0;
    if (Zvutil_Base64_EncodeAppend(message, sizeof message, position, &written, bytes, count) !=
        0) {
      return false;
    }
    position += written;
    if (position + 3 > sizeof message) return false;
    std::memcpy(message + position, "\"}", 3);
    return send_io_write(message);
  };
  if (prefix_length > 0) {
    // The prefix is not split, so it has to fit in one message. It travels apart from the file's
    // bytes and may end in base64 padding, which means the receiver must decode each message by
    // itself.
    if (prefix_length > capacity) return false;
    if (!send_piece(reinterpret_cast<const uint8_t*>(prefix), prefix_length)) return false;
  }
  uint8_t chunk[file_read_size];
  int64_t remaining = available;
  while (remaining > 0) {
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(capacity, remaining));
    // A short read, for example when the file shrank after it was measured, fails the stream
    // rather than sending less than was counted.
    if (std::fread(chunk, 1, count, file) != count) return false;
    // A piece the socket would not take ends the stream: it is aborted, never finalized.
    if (!send_piece(chunk, count)) return false;
    remaining -= count;
  }
  return true;
}

// Writes the opening of an "io.write" message into the link's data buffer, up to the start of the
// data string. Also clears the failure flag, and is called again after each flush to open the next
// message.
void BridgeSenders::text_stream_begin(int32_t stream) {
  m_text_stream = stream;
  m_text_failed = false;
  char* buffer = m_link.data.get();
  int length = std::snprintf(buffer, kzv_devbridge_max_message, "{\"stream\":%d",
                             static_cast<int>(stream));
  // With bit 2 of the encodings set, text goes out as escaped JSON and says so. Otherwise no
  // encoding is named and the data is base64; text_stream_append tests the same bit, so it must
  // not change in mid-stream.
  if ((m_link.encodings & 2) != 0) {
    length += std::snprintf(buffer + length, kzv_devbridge_max_message - length,
                            ",\"encoding\":\"none\"");
  }
  length += std::snprintf(buffer + length, kzv_devbridge_max_message - length, ",\"data\":\"");
  // Marks where the data begins. A length equal to it means the message is still empty, and
  // text_stream_append does not flush such a message.
  m_text_data_start = static_cast<uint32_t>(length);
  m_text_length = m_text_data_start;
}

// Adds a piece to the open message and sends that message when the piece does not fit or is the
// last. Pieces are not split, so one that exceeds an empty message fails the stream. After a
// failure, further calls return false until a new begin.
bool BridgeSenders::text_stream_append(const char* piece, uint32_t length, bool final_piece) {
  if (m_text_failed) return false;
  char* buffer = m_link.data.get();
  const bool plain = (m_link.encodings & 2) != 0;
  const auto append = [&]() -> bool {
    if (plain) {
      // Escaped piece by piece through a NUL-terminated copy.
      std::string text(piece, length);
      const uint32_t room = text_piece_limit - m_text_length;
      const uint32_t written =
          Zvutil_Json_EscapeString(buffer + m_text_length, room, text.c_str(), false);
      // A result equal to the room counts as too long, as the NUL needs a byte too. The length is
      // not advanced on failure, so the partial text lies beyond it and flush writes the ending
      // over its start.
      if (written >= room) return false;
      m_text_length += written;
      return true;
    }
    size_t written = 0;
    // A padded group at the end is completed with the new bytes: the member keeps one
    // encoding of everything it carries.
    if (Zvutil_Base64_EncodeAppend(buffer, text_piece_limit, m_text_length, &written,
                                   reinterpret_cast<const uint8_t*>(piece), length) != 0) {
      return false;
    }
    m_text_length += static_cast<uint32_t>(written);
    return true;
  };
  const auto flush = [&]() -> bool {
    std::memcpy(buffer + m_text_length, "\"}", 3);
    const bool sent = send_io_write(buffer);
    // Reopens the message even when the send failed, which also resets m_text_failed. The callers
    // therefore set that flag after flush returns; set earlier, it would be lost.
    text_stream_begin(m_text_stream);
    return sent;
  };
  if (!append()) {
    // Not within this message: send it and start the next one with the piece.
    if (m_text_length > m_text_data_start && !flush()) {
      m_text_failed = true;
      return false;
    }
    // The second attempt normally meets an empty message. If the first one was already empty,
    // nothing was flushed and the piece fails again, which ends the stream.
    if (!append()) {
      m_text_failed = true;
      return false;
    }
  }
  // Sends what is left, even if this last piece was empty. The finalize or abort request for the
  // stream is not sent here and remains the caller's task.
  if (final_piece && !flush()) {
    m_text_failed = true;
    return false;
  }
  return true;
}

}  // namespace zv::appmgr
