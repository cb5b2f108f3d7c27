// The public file-transfer calls: shells over the process's transfer, for the calling process.
#include <cstring>
#include <string>

#include "appmgr/filexfer/app_file_transfer.h"
#include "base/sys/assert.h"
#include "base/vos/thread.h"

namespace {

using zv::appmgr::AppFileTransfer;

// Callers that pass this id act for the app whose process makes the call, so an app cannot name
// another app here.
uint32_t caller() { return Zv_Vos_ProcessGetCurrentId(); }

}  // namespace

void Zv_AppFileTransfer_Init() {
  ZV_VERIFY(AppFileTransfer::the().outgoing_init() == kzv_ok);
}

int32_t Zvpub_AppFileTransfer_RegisterQueue(int32_t queue) {
  return AppFileTransfer::the().register_queue(queue, caller());
}

int32_t Zvpub_AppFileTransfer_UnregisterQueue(int32_t queue) {
  // No caller is passed, so the queue alone decides which registration is dropped.
  return AppFileTransfer::the().unregister_queue(queue);
}

ZvStatus Zvpub_AppFileTransfer_CompleteInbound(const char* path, uint32_t app_id) {
  // The app comes from the argument rather than from the calling process, since the file is
  // delivered on that app's behalf.
  return AppFileTransfer::the().complete_inbound(path, app_id);
}

int32_t Zvpub_AppFileTransfer_OpenInbound(char* buffer, uint32_t size) {
  return AppFileTransfer::the().open_inbound(buffer, size, caller());
}

ZvStatus Zvpub_AppFileTransfer_StageOutbound(const char* source, const char* name,
                                             uint16_t* out_file_id) {
  return AppFileTransfer::the().stage(source, name, out_file_id, caller());
}

ZvStatus Zvpub_AppFileTransfer_UnstageOutbound(uint16_t file_id) {
  return AppFileTransfer::the().unstage(file_id, caller());
}

ZvStatus Zvpub_AppFileTransfer_EnumerateOutbound(uint32_t max_count, ZvAppFileTransferItem* items,
                                                 uint32_t* out_count) {
  return AppFileTransfer::the().enumerate(max_count, items, out_count, caller());
}

ZvStatus Zvpub_AppFileTransfer_NotifyApplication(uint16_t file_id, uint32_t event) {
  return AppFileTransfer::the().notify_application(file_id, event);
}

ZvStatus Zvpub_AppFileTransfer_Manage(uint16_t file_id, uint32_t action) {
  return AppFileTransfer::the().manage(file_id, action);
}

ZvStatus Zvpub_AppFileTransfer_FreezeList(char* out_path, uint32_t path_size,
                                          uint32_t* out_count) {
  // Checked before freeze_list runs, so a bad argument leaves the list file as it was.
  if (out_path == nullptr || out_count == nullptr || path_size == 0) return kzv_invalid_param;
  std::string path;
  uint32_t count = 0;
  const ZvStatus status = AppFileTransfer::the().freeze_list(path, count);
  // The terminator needs a byte too: the 24 characters of "/system/approot/list.dat" are refused
  // with a path_size of 24 and fit with 25. On refusal the list has already been written, but
  // neither output is touched.
  if (path.size() >= path_size) return kzv_buffer_too_small;
  // A failed freeze leaves the path empty, so just the terminator is copied and the failure status
  // still reaches the caller below.
  std::memcpy(out_path, path.c_str(), path.size() + 1);
  *out_count = count;
  return status;
}

ZvStatus Zvpub_AppFileTransfer_NotifyMobile() {
  return AppFileTransfer::the().notify_mobile();
}
