/*
 * Carries companion traffic from apps to the front end as requests. Two kinds arrive under one
 * message type: an app's message, whose bytes are fetched through a service hook by handle, and a
 * staged file, whose heap record crosses the queue as a bare pointer. Zv_SimControl_OnOutboundFile
 * builds and posts that record, handle_appcomm_event takes it back on the notification thread, and
 * the front end's result for a file comes in through on_file_result on the control thread.
 */
#include "host/simcontrol/sim_control_appcomm.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/codec/json_writer.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/util/base64.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_server.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::simcontrol {

namespace {

constexpr uint16_t app_message_subtype = 2;
constexpr uint32_t file_params_size = 2054;
constexpr uint32_t descriptor_size = 512;
constexpr uint32_t event_in_progress = 1;
constexpr uint32_t event_done = 2;
// 64 characters and the terminating NUL.
constexpr size_t file_name_size = 65;

struct OutboundFile {
  uint16_t file_id;
  uint32_t app_id;
  char host_path[kzv_vfs_path_size];
  char name[file_name_size];
};

// An app's message: read it whole, free it, send it as base64 and start the throttle.
void send_app_message(const ZvVosQueueMsg& message, const Services& hooks) {
  uint32_t words[4] = {};
  if (message.payload_length < sizeof words) return;
  std::memcpy(words, message.payload, sizeof words);
  // The third word is the byte count and the fourth the handle that fetches those bytes; the first
  // two are not used here.
  const uint32_t size = words[2];
  const auto handle = static_cast<int32_t>(words[3]);
  if (hooks.appcomm_take_message == nullptr) return;
  std::vector<uint8_t> bytes(size);
  if (hooks.appcomm_take_message(handle, bytes.data(), size) == kzv_ok) {
    constexpr std::string_view head = R"({"payload":")";
    // Base64 turns each started group of 3 bytes into 4 characters: 10 bytes give (10 + 2) / 3 * 4
    // = 16, so the buffer is 12 + 16 + 16 = 44. The last 16 leave room for the closing quote,
    // brace and NUL. Widening to size_t first keeps the sum from wrapping at 32 bits.
    std::vector<char> params(head.size() + (size_t{size} + 2) / 3 * 4 + 16, '\0');
    std::memcpy(params.data(), head.data(), head.size());
    size_t written = 0;
    if (Zvutil_Base64_EncodeAppend(params.data(), params.size(), head.size(), &written,
                                   bytes.data(), size) == 0) {
      // Three bytes, so that the literal's own NUL ends the text.
      std::memcpy(params.data() + head.size() + written, "\"}", 3);
      Zv_SimControl_SendRequest("appcomm.messaging.message", params.data(), nullptr, 0);
    }
  } else {
    Zv_DebugLog_Print(kzv_log_error, "Companion message %d of %u bytes could not be read",
                      static_cast<int>(handle), static_cast<unsigned>(size));
  }
  // Also after a failure: the app's send must not stay in flight for ever.
  if (hooks.appcomm_send_done != nullptr) hooks.appcomm_send_done();
}

// A response handler has no server of its own: the installed one's table.
void on_file_result(const char* /*result*/, uint32_t /*length*/, uint32_t file_id) {
  const Services& hooks = SimControlServer::the().services();
  if (hooks.filexfer_notify != nullptr) {
    // The id was widened from 16 bits when the request was sent, so narrowing it back loses
    // nothing.
    static_cast<void>(hooks.filexfer_notify(static_cast<uint16_t>(file_id), event_done));
  }
}

// Both steps that can stop the request, the descriptor and the JSON text, come before the first
// notice, so a file is reported in progress only when its request is about to be sent.
void send_outbound_file(const OutboundFile& file, const Services& hooks) {
  char descriptor[descriptor_size] = {};
  if (hooks.appcomm_app_descriptor == nullptr ||
      hooks.appcomm_app_descriptor(file.app_id, descriptor, sizeof descriptor) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Outbound file %u of app %u: no app descriptor",
                      static_cast<unsigned>(file.file_id), static_cast<unsigned>(file.app_id));
    return;
  }
  std::vector<char> params(file_params_size, '\0');
  const bool fits =
      Zvutil_Json_OpenObject(params.data(), file_params_size, nullptr, false) != 0 &&
      Zvutil_Json_AddRaw(params.data(), file_params_size, "app", descriptor, false) != 0 &&
      Zvutil_Json_AddString(params.data(), file_params_size, "path", file.host_path, true) != 0 &&
      Zvutil_Json_AddString(params.data(), file_params_size, "filename", file.name, true) != 0 &&
      Zvutil_Json_CloseObject(params.data(), file_params_size) != 0;
  if (!fits) return;
  // Reported before the request goes out: the result arrives on another thread, and its done
  // notice could otherwise overtake this one.
  if (hooks.filexfer_notify != nullptr) {
    static_cast<void>(hooks.filexfer_notify(file.file_id, event_in_progress));
  }
  Zv_SimControl_SendRequest("appcomm.file", params.data(), on_file_result, file.file_id);
}

}  // namespace

bool handle_appcomm_event(const ZvVosQueueMsg& message, bool started, const Services& services) {
  if (message.type != kzv_msg_app_comm) return false;
  if (message.subtype == kzv_simcontrol_outbound_file) {
    OutboundFile* raw = nullptr;
    if (message.payload_length < sizeof raw) return true;
    std::memcpy(&raw, message.payload, sizeof raw);
    // Owned from here on, so the record is freed on every path, also when the server has not
    // started and nothing is sent.
    const std::unique_ptr<OutboundFile> file(raw);
    if (started) send_outbound_file(*file, services);
    return true;
  }
  if (message.subtype == app_message_subtype && started) send_app_message(message, services);
  return true;
}

}  // namespace zv::simcontrol

void Zv_SimControl_OnOutboundFile(uint16_t file_id, uint32_t app_id, const char* device_path,
                                  const char* file_name) {
  using zv::simcontrol::OutboundFile;
  const int32_t queue = Zv_SimControl_GetNotificationQueue();
  if (queue <= 0 || device_path == nullptr || file_name == nullptr) return;
  auto file = std::make_unique<OutboundFile>();
  file->file_id = file_id;
  file->app_id = app_id;
  if (zv_vfs_map(device_path, file->host_path, nullptr) != 0) file->host_path[0] = '\0';
  // make_unique zeroed the record and the copy stops one byte short, so the name stays terminated:
  // of 70 characters the first 64 are kept.
  std::strncpy(file->name, file_name, sizeof file->name - 1);
  OutboundFile* raw = file.get();
  // The payload is the pointer's own bytes, not the record. Ownership passes only if the send
  // succeeds; otherwise the unique_ptr still frees the record on return.
  if (Zv_Vos_MsgQueueSend(queue, kzv_msg_app_comm, kzv_simcontrol_outbound_file, 0, &raw,
                          sizeof raw) == kzv_ok) {
    static_cast<void>(file.release());  // the notification thread frees it
  }
}
