// The file-transfer calls of the port: the outbox staging folder, staging and listing outbound
// files, and taking the next received file.

#include <dirent.h>

#include <cstdio>
#include <cstring>

#include "appmgr/filexfer/app_file_transfer.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "js/port/bramoport_filetransfer.h"
#include "js/port/port.h"
#include "services/appdata/app_data.h"

namespace zv::js {

namespace {

constexpr const char* filetransfer_source =
    "zv_libs/bramojs/src/port/kelto/zv_bramoport_filetransfer";
constexpr const char* pending_dir = "/outgoing/pending/";
// Where a received file is saved: the app's own data folder.
constexpr const char* app_data_dir = "/private/data/";
constexpr uint32_t max_outbound = 20;
constexpr uint16_t new_file_notice = 1;

bool port_filetransfer_check(bool condition, int line) {
  if (!condition) Port::the().assertion_failed(filetransfer_source, line);
  return condition;
}

char* port_copy(const char* text) {
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(Zv_Bramoport_Malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

}  // namespace zv::js

using zv::js::Port;

ZvBramoportNameFault Zv_Bramoport_FileTransfer_CheckName(const char* name, uint8_t* out_byte) {
  static constexpr const char* allowed = "!#$%&'()-@^_`{}~+,.;=[]";
  const size_t length = name != nullptr ? strnlen(name, kzv_filetransfer_max_name + 1) : 0;
  if (length == 0 || length > kzv_filetransfer_max_name) return kzv_name_length;
  if (std::strcmp(name, ".") == 0) return kzv_name_dot;
  if (length >= 2 && name[0] == '.' && name[1] == '.') return kzv_name_dot_dot;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && std::strchr(allowed, c) == nullptr) {
      if (out_byte != nullptr) *out_byte = c;
      return kzv_name_character;
    }
  }
  return kzv_name_ok;
}

const char* Zv_Bramoport_FileTransfer_GetPendingDir() { return zv::js::pending_dir; }

int32_t Zv_Bramoport_FileTransfer_StageOutbound(const char* path, const char* name,
                                                uint16_t* out_file_id) {
  uint16_t id = 0;
  const ZvStatus status = Zvpub_AppFileTransfer_StageOutbound(path, name, &id);
  Zv_DebugLog_Print(kzv_log_debug, "FT Stage Outbound: %s = 0x%x, id = %d", path, status, id);
  if (out_file_id != nullptr) *out_file_id = id;
  switch (static_cast<int32_t>(status)) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 17:
    case 2849:
      return 1;
    default:
      Zv_DebugLog_Print(kzv_log_error,
                        "Unexpected status from Zvpub_AppFileTransfer_StageOutbound: 0x%x", status);
      return 1;
  }
}

void Zv_Bramoport_FileTransfer_UnstageOutbound(uint16_t file_id) {
  const ZvStatus status = Zvpub_AppFileTransfer_UnstageOutbound(file_id);
  zv::js::port_filetransfer_check(status == kzv_ok || status == kzv_index_out_of_range, __LINE__);
}

uint32_t Zv_Bramoport_FileTransfer_EnumerateOutbound(ZvBramoportOutboundFile** out_list) {
  auto* items = static_cast<ZvAppFileTransferItem*>(
      Zv_Bramoport_Malloc(sizeof(ZvAppFileTransferItem) * zv::js::max_outbound));
  if (!zv::js::port_filetransfer_check(items != nullptr, __LINE__)) return 0;
  uint32_t count = 0;
  const ZvStatus status = Zvpub_AppFileTransfer_EnumerateOutbound(zv::js::max_outbound, items,
                                                                  &count);
  if (!zv::js::port_filetransfer_check(status == kzv_ok, __LINE__)) {
    Zv_Bramoport_Free(items);
    return 0;
  }
  if (count > zv::js::max_outbound) count = zv::js::max_outbound;
  if (count > 0 && out_list != nullptr) {
    auto* list = static_cast<ZvBramoportOutboundFile*>(
        Zv_Bramoport_Malloc(sizeof(ZvBramoportOutboundFile) * count));
    if (!zv::js::port_filetransfer_check(list != nullptr, __LINE__)) {
      Zv_Bramoport_Free(items);
      return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
      items[i].name[sizeof items[i].name - 1] = '\0';
      list[i].name = zv::js::port_copy(items[i].name);
      list[i].file_id = items[i].file_id;
    }
    *out_list = list;
  }
  Zv_Bramoport_Free(items);
  return count;
}

int32_t Zv_Bramoport_FileTransfer_TakeNextInbound(const char* target, char** out_name) {
  char path[102] = {};
  const int32_t handle = Zvpub_AppFileTransfer_OpenInbound(path, sizeof path);
  if (handle <= 0) {
    if (out_name != nullptr) *out_name = nullptr;
    return 0;
  }
  path[sizeof path - 1] = '\0';
  const char* slash = std::strrchr(path, '/');
  const char* file_name = slash != nullptr ? slash + 1 : path;
  const char* name = target != nullptr ? target : file_name;
  char destination[256];
  ZvStatus saved = kzv_invalid_param;
  // Only a plain name of the outbox rule: never a path, ".", ".." or an empty name, which
  // would put the file anywhere but in the app's data folder.
  if (Zv_Bramoport_FileTransfer_CheckName(name, nullptr) == kzv_name_ok) {
    const int written =
        std::snprintf(destination, sizeof destination, "%s%s", zv::js::app_data_dir, name);
    if (written > 0 && static_cast<size_t>(written) < sizeof destination) {
      saved = Zv_AppData_SaveToFile(handle, destination);
    }
  }
  // A saved object's handle is gone with the save; any other is deleted here.
  if (saved != kzv_ok) (void)Zv_AppData_Delete(handle);
  if (out_name != nullptr) *out_name = zv::js::port_copy(file_name);
  return saved == kzv_ok ? 2 : 1;
}

void Zv_Bramoport_FileTransfer_SetNewFilePending(bool pending) {
  ZvBramoportContext* record = Port::the().record();
  if (record != nullptr) record->new_file_pending = pending ? 1 : 0;
}

void Zv_Bramoport_FileTransfer_Open() {
  DIR* dir = zv_vfs_opendir_checked(zv::js::pending_dir);
  if (dir == nullptr) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to open directory %s", zv::js::pending_dir);
  } else {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      char path[256];
      const int written =
          std::snprintf(path, sizeof path, "%s%s", zv::js::pending_dir, entry->d_name);
      // A name that does not fit would unlink another file under its cut path.
      if (written < 0 || static_cast<size_t>(written) >= sizeof path) continue;
      (void)zv_vfs_unlink_checked(path);
    }
    if (closedir(dir) != 0) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to close directory %s", zv::js::pending_dir);
    }
  }
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (record == nullptr || record->new_file_pending == 0) return;
  const ZvStatus status =
      Zv_Vos_MsgQueueSend(port.app_queue(), kzv_msg_js_port, zv::js::new_file_notice, 0, nullptr, 0);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to notify data sent: status=%d", status);
    return;
  }
  record->new_file_pending = 0;
}

void Zv_Bramoport_FileTransfer_Close() {}

void Zv_Bramoport_FileTransfer_Deinit() {
  const int32_t status = Zvpub_AppFileTransfer_UnregisterQueue(Port::the().app_queue());
  if (status != 0) {
    Zv_DebugLog_Print(kzv_log_debug, "Failed to unregister from AppFileTransfer [%d]", status);
  }
}
