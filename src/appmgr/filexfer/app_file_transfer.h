#pragma once
// App file transfer: whole files between apps and their companion on the phone (the control
// server's front end in the simulator).
//
// Inbound, a received file moves from the app's "transfer" folder to "stage" (or to "pending"
// while a file of the same name is staged) and the app hears of it through the channel it
// registered (message 43, subtype 0); the app takes the first staged file as an app data
// object, and releasing it promotes the pending file of that name.
//
// Outbound, an app stages a copy of one of its files in "outgoing/stage" under a file id
// (1..800, kept in the file's properties); the phone's events end each transfer (subtype 1 to
// the app). "/system/approot/list.dat" lists every staged file in 99-byte records.
//
// Paths are the system's view of each app's folders, "/system/approot/<app id>/...", so the
// same path names the file whatever thread handles it. Names that become part of a path are
// plain file names.
//
// Locking: m_outgoing ("AppFileTransfer Outgoing Mutex") guards the id bitmap, the counters
// and every outbound scan; m_registry ("AppFileTransfer Mutex") guards the 10 registrations,
// taken inside m_outgoing, never the other way round. Neither is held while a message is sent,
// a line is logged or the control server is told: those wait in an Effects list until the
// locks are released.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/installable.h"
#include "base/status.h"
#include "base/util/uuid.h"
#include "base/vos/lock.h"

namespace zv::services {
class AppDataStore;
}  // namespace zv::services

// An item of Zvpub_AppFileTransfer_EnumerateOutbound.
struct ZvAppFileTransferItem {
  char name[65];
  uint16_t file_id;
};

// A record of "/system/approot/list.dat"; numbers little-endian.
#pragma pack(push, 1)
struct ZvAppFileListRecord {
  ZvUuid uuid;
  uint64_t build_id;  // bit 63: sideloaded
  uint16_t file_id;
  char name[65];
  uint32_t size;
  uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(ZvAppFileListRecord) == 99);

enum ZvAppFileTransferEvent : uint32_t {
  kzv_filexfer_in_progress = 1,
  kzv_filexfer_completed = 2,
  kzv_filexfer_expired = 3,
  kzv_filexfer_removed = 4,
};

inline constexpr const char* kzv_filexfer_list_path = "/system/approot/list.dat";

// Start-up: frees the registrations and rebuilds the outbound state from the staged files.
void Zv_AppFileTransfer_Init();
// 1 for a queue below 1, 7 when registered already, 2 when the 10 slots are taken, the
// channel's negated status when it cannot be opened; else 0.
int32_t Zvpub_AppFileTransfer_RegisterQueue(int32_t queue);
// 1 for a queue of 0 or below, 7 when not registered; else 0.
int32_t Zvpub_AppFileTransfer_UnregisterQueue(int32_t queue);
// Moves a received file from the app's "transfer" to "stage" or "pending" and tells the app:
// 0; 1 when the path is not a plain file in that app's "transfer"; 3 when it cannot move.
ZvStatus Zvpub_AppFileTransfer_CompleteInbound(const char* path, uint32_t app_id);
// The calling app's first staged file as an app data handle, its path ("/stage/<name>")
// written to `buffer`: -1 without a buffer or for a size of 101 or less, -14 when nothing is
// staged, else the handle (or the store's negated status).
int32_t Zvpub_AppFileTransfer_OpenInbound(char* buffer, uint32_t size);
// Stages a copy of the calling app's file `source` under `name`: 0 and the id; 1 bad
// arguments (a name that is not a plain file name of 1..64 characters), 2 too many apps,
// 3 failure (also a source the app may not read), 22 too many files for the app.
ZvStatus Zvpub_AppFileTransfer_StageOutbound(const char* source, const char* name,
                                             uint16_t* out_file_id);
// 1 for an id outside 1..800, 14 when the app has no such file, 3 when the scan fails.
ZvStatus Zvpub_AppFileTransfer_UnstageOutbound(uint16_t file_id);
// The calling app's staged files in name order, at most `max_count` (1..20): 1 for a bad
// count or array, 3 when the scan fails.
ZvStatus Zvpub_AppFileTransfer_EnumerateOutbound(uint32_t max_count, ZvAppFileTransferItem* items,
                                                 uint32_t* out_count);
// A phone event for a staged file of any app: 1 in progress, 2 completed, 3 expired,
// 4 removed. 0 (also for an unknown id), or 3 for event 0.
ZvStatus Zvpub_AppFileTransfer_NotifyApplication(uint16_t file_id, uint32_t event);
// Action 1 completed (event 2), 2 expired (event 3); other actions answer 4.
ZvStatus Zvpub_AppFileTransfer_Manage(uint16_t file_id, uint32_t action);
// Writes the list file; its path (empty on failure) and record count. 0 or 3.
ZvStatus Zvpub_AppFileTransfer_FreezeList(char* out_path, uint32_t path_size,
                                          uint32_t* out_count);
// Tells the phone link once that staged files wait; its answer.
ZvStatus Zvpub_AppFileTransfer_NotifyMobile();

namespace zv::appmgr {

// What the app registry answers about an installed app, with the signatures of its public
// queries (Zvsys_Appmgr_GetUuid, _GetBuildId, _GetBuildIdWithSideloadedFlag, _GetName), so
// start-up can hand them over as they are. A null entry answers "unknown". `name` writes at
// most app_name_size bytes and answers kzv_kv_key_not_found for an app without a name.
inline constexpr uint32_t app_name_size = 31;
struct AppIdentity {
  ZvStatus (*uuid)(uint32_t app_id, ZvUuid* out);
  ZvStatus (*build_id)(uint32_t app_id, uint64_t* out);
  ZvStatus (*build_id_with_sideloaded)(uint32_t app_id, uint64_t* out);
  ZvStatus (*name)(uint32_t app_id, char* out);
};

// Where a newly staged file is reported (the control server's Zv_SimControl_OnOutboundFile).
using OutboundReport = void (*)(uint16_t file_id, uint32_t app_id, const char* device_path,
                                const char* name);

// The transfer the C entry points, the control server's hooks and the app data store's release
// callbacks reach is the installed one: the app-management context installs its own while it
// lives; a test installs the one it builds.
class AppFileTransfer : public Installable<AppFileTransfer> {
 public:
  static constexpr uint16_t max_file_id = 800;
  static constexpr uint32_t max_files_per_app = 20;
  static constexpr uint32_t max_apps = 40;
  static constexpr size_t max_name = 64;

  AppFileTransfer(services::AppDataStore& app_data, OutboundReport report);
  ~AppFileTransfer();
  AppFileTransfer(const AppFileTransfer&) = delete;
  AppFileTransfer& operator=(const AppFileTransfer&) = delete;

  void set_identity(const AppIdentity* identity);
  const AppIdentity* identity() const { return m_identity; }

  // Rebuilds the id bitmap and the app count from the staged files; first deletes the
  // front-end copies that a kill left unfinished in the apps' "transfer" folders.
  ZvStatus outgoing_init();

  int32_t register_queue(int32_t queue, uint32_t caller);
  int32_t unregister_queue(int32_t queue);
  ZvStatus complete_inbound(const char* path, uint32_t app_id);
  int32_t open_inbound(char* buffer, uint32_t size, uint32_t caller);
  // The release of an inbound object (the file it held is gone): promotes the pending file of
  // that name.
  void finish_inbound(const char* path);

  // Copies the app's file `source` into its outgoing folder as `name`. A source that is not a
  // regular file of at most max_inbound_file bytes is refused (kzv_invalid_param) before
  // anything is copied or replaced.
  ZvStatus stage(const char* source, const char* name, uint16_t* out_file_id, uint32_t caller);
  ZvStatus unstage(uint16_t file_id, uint32_t caller);
  ZvStatus enumerate(uint32_t max_count, ZvAppFileTransferItem* items, uint32_t* out_count,
                     uint32_t caller);
  ZvStatus notify_application(uint16_t file_id, uint32_t event);
  ZvStatus manage(uint16_t file_id, uint32_t action);
  ZvStatus freeze_list(std::string& out_path, uint32_t& out_count);
  ZvStatus notify_mobile();

  // A file the front end sent: copies the host file into the app's "transfer" folder under
  // `name` and completes it as inbound. Only a regular file of at most max_inbound_file bytes
  // is taken (opened without blocking, so a FIFO or a device never stalls the caller); the
  // copy goes to a temporary name and is renamed once whole. 0; 1 for a bad name or a host
  // path that is not such a file; 3 when it cannot be opened, copied or completed.
  static constexpr uint64_t max_inbound_file = 10 * 1024 * 1024;
  ZvStatus receive_from_host(uint32_t app_id, const char* name, const char* host_path);

 private:
  struct Registration {
    uint32_t app = 127;
    int32_t queue = 0;
    int32_t channel = 0;
    AppFileTransfer* owner = nullptr;
  };
  struct StagedFile {
    uint32_t app;
    std::string name;
    uint16_t file_id;
  };
  class Effects;

  static void on_channel_released(void* slot);
  ZvStatus notify_app(uint32_t app, uint16_t subtype, const void* payload, uint32_t length);
  ZvStatus promote(const char* path, uint32_t app, const char* marker, const char* fallback);
  // The app's staged files with a valid id, in name order; false when the walk failed.
  bool scan_app(uint32_t app, std::vector<StagedFile>& out) REQUIRES(m_outgoing);
  bool scan_all(std::vector<StagedFile>& out) REQUIRES(m_outgoing);
  ZvStatus remove_staged(const StagedFile& file, uint32_t& app_count, uint32_t event,
                         Effects& effects) REQUIRES(m_outgoing);
  ZvStatus notify_mobile_locked(Effects& effects) REQUIRES(m_outgoing);

  services::AppDataStore& m_app_data;
  OutboundReport m_report;
  const AppIdentity* m_identity = nullptr;

  vos::Lock m_outgoing;  // "AppFileTransfer Outgoing Mutex"
  std::bitset<max_file_id + 1> m_ids GUARDED_BY(m_outgoing);
  uint16_t m_last_id GUARDED_BY(m_outgoing) = max_file_id;
  uint32_t m_apps_with_files GUARDED_BY(m_outgoing) = 0;
  bool m_phone_told GUARDED_BY(m_outgoing) = false;

  vos::Lock m_registry;  // "AppFileTransfer Mutex"
  std::array<Registration, 10> m_slots GUARDED_BY(m_registry){};
};

// The app's root as system processes see it, "/system/approot/<id>".
std::string app_root(uint32_t app_id);
// A plain file name: not empty, not "." or "..", no "/" or "\\".
bool is_plain_file_name(std::string_view name);

}  // namespace zv::appmgr
