/*
 * Connects the control server's hook table to the installed file transfer and renders an app's
 * identity as a JSON descriptor. Each hook looks the transfer up when it is called, so the table
 * stays valid when another transfer is installed. The descriptor hook also needs an identity,
 * which set_app_identity hands to the transfer installed at that moment.
 */
#include "appmgr/filexfer/filexfer_control_hooks.h"

#include <cinttypes>
#include <cstdio>

#include "base/codec/json_writer.h"
#include "host/simcontrol/sim_control_appcomm.h"

namespace zv::appmgr {

namespace {

ZvStatus deliver_file(uint32_t local_id, const char* filename, const char* host_path) {
  return AppFileTransfer::the().receive_from_host(local_id, filename, host_path);
}

ZvStatus notify(uint16_t file_id, uint32_t event) {
  return AppFileTransfer::the().notify_application(file_id, event);
}

ZvStatus descriptor(uint32_t local_id, char* buffer, uint32_t size) {
  const AppIdentity* identity = AppFileTransfer::the().identity();
  if (identity == nullptr) return kzv_error;
  return write_app_descriptor(*identity, local_id, buffer, size);
}

}  // namespace

void set_app_identity(const AppIdentity* identity) {
  AppFileTransfer::the().set_identity(identity);
}

ZvStatus write_app_descriptor(const AppIdentity& identity, uint32_t app_id, char* buffer,
                              uint32_t size) {
  if (buffer == nullptr || size == 0) return kzv_invalid_param;
  ZvUuid uuid{};
  uint64_t build_id = 0;
  if (identity.uuid == nullptr || identity.build_id == nullptr ||
      identity.uuid(app_id, &uuid) != kzv_ok || identity.build_id(app_id, &build_id) != kzv_ok) {
    return kzv_error;
  }
  // 36 characters of UUID text and the terminator.
  char uuid_text[37] = {};
  Zvutil_Uuid_ToString(&uuid, uuid_text);
  char build_text[17] = {};
  // Padded to 16 upper-case hex digits, so 0x1A2B becomes "0000000000001A2B"; the 17th byte is the
  // terminator.
  std::snprintf(build_text, sizeof build_text, "%016" PRIX64, build_id);
  // The query writes at most 31 bytes, so the zeroed last byte keeps the name terminated.
  char name[app_name_size + 1] = {};
  bool with_name = false;
  if (identity.name != nullptr) {
    const ZvStatus status = identity.name(app_id, name);
    if (status == kzv_ok) {
      with_name = true;
    } else if (status != kzv_kv_key_not_found) {
      // Only a missing name is tolerated; any other failure rejects the whole descriptor.
      return kzv_error;
    }
  }
  buffer[0] = '\0';
  bool fits = Zvutil_Json_OpenObject(buffer, size, nullptr, false) != 0 &&
              Zvutil_Json_AddString(buffer, size, "uuid", uuid_text, false) != 0 &&
              Zvutil_Json_AddString(buffer, size, "buildID", build_text, true) != 0;
  if (with_name) fits = fits && Zvutil_Json_AddString(buffer, size, "name", name, true) != 0;
  fits = fits && Zvutil_Json_CloseObject(buffer, size) != 0;
  if (fits) return kzv_ok;
  // Drops the partial JSON, so a caller finds an empty string instead of a broken object.
  buffer[0] = '\0';
  return kzv_buffer_too_small;
}

void fill_file_transfer_hooks(simcontrol::Services& hooks) {
  hooks.appcomm_file = deliver_file;
  hooks.filexfer_notify = notify;
  hooks.appcomm_app_descriptor = descriptor;
}

}  // namespace zv::appmgr
