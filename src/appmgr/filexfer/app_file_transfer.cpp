/*
 * Moves files into and out of the apps' folders under "/system/approot/<id>". An inbound file
 * lands in "transfer", is renamed to "stage", or to "pending" while its name is taken there, and
 * is deleted once the app is done with it, which lets the pending one move up. An outbound file is
 * copied to "outgoing/stage" with an id kept in its file properties, and stays until an event or
 * the app removes it. m_registry guards the apps' queues and m_outgoing the staging state;
 * outgoing_init must run before staging, because it reloads the used ids from disk.
 */
#include "appmgr/filexfer/app_file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/fs/file_crc.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "host/fs/filesystem_walk.h"
#include "host/fs/public_file.h"
#include "host/stubs/sim_stubs.h"
#include "services/appdata/app_data.h"

namespace zv::appmgr {

namespace {

// Inbound paths are built in 102 bytes.
constexpr size_t max_inbound_path = 101;
// The temporary name of a file while the front end's copy of it is written.
constexpr const char* incoming_prefix = ".incoming-";
// A new-file message has no payload; an outbound-state message carries two 32-bit words, the event
// and the file id.
constexpr uint16_t subtype_new_file = 0;
constexpr uint16_t subtype_outbound_state = 1;
// Staging and scan_all accept app ids from 1 to this value. A free registration slot holds 127,
// one above it, so it matches none of these apps.
constexpr uint32_t max_known_app = 126;

// True for whatever can be stat'ed, directories included; a failed stat counts as absent.
bool exists(const std::string& path) {
  struct stat status {};
  return zv_vfs_stat(path.c_str(), &status) == 0;
}

// Expects a path with a slash in it; without one the whole path would come back.
std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string outgoing_dir(uint32_t app) { return app_root(app) + "/outgoing/stage"; }

// Copies in blocks from an open source to a device path, written by the system; a source
// longer than `limit` bytes fails the copy.
bool copy_to(FILE* source, const std::string& target, uint64_t limit = UINT64_MAX) {
  FILE* out = zv_vfs_fopen(target.c_str(), "wb");
  if (out == nullptr) return false;
  char block[512];
  bool ok = true;
  size_t got = 0;
  uint64_t total = 0;
  while ((got = std::fread(block, 1, sizeof block, source)) > 0) {
    total += got;
    // The total is checked again while reading because the source can grow after bounded_source
    // has looked at its size.
    if (total > limit || std::fwrite(block, 1, got, out) != got) {
      ok = false;
      break;
    }
  }
  ok = ok && std::ferror(source) == 0;
  // The close comes first in the expression so that it runs even after a failed copy. Its result
  // counts too: buffered bytes may reach the file only here, and a full disk would show up now.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) static_cast<void>(zv_vfs_remove(target.c_str()));
  return ok;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The file behind an open descriptor (opened without blocking) as a stream, when it is a
// regular file of at most `limit` bytes: judged on the descriptor, so a FIFO, a device or a
// file swapped in after a check is never read, and a file too large is refused before a byte
// is copied. Otherwise the descriptor is closed and `refusal` tells why: kzv_invalid_param for
// a file refused, kzv_error for one that cannot be read.
File bounded_source(int fd, uint64_t limit, ZvStatus& refusal) {
  // This stays the answer for a descriptor that was never opened and for a failed fdopen.
  refusal = kzv_error;
  if (fd < 0) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > limit) {
    ::close(fd);
    refusal = kzv_invalid_param;
    return nullptr;
  }
  File source(::fdopen(fd, "rb"));
  // On success the stream owns the descriptor and closes it; after a failed fdopen nobody does, so
  // it is closed here.
  if (!source) ::close(fd);
  return source;
}

// O_NONBLOCK keeps the open of a FIFO without a writer from hanging before fstat can refuse it,
// and O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int source_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The app id that starts a path below "/system/approot/", or 0.
uint32_t app_of_path(std::string_view path) {
  constexpr std::string_view prefix = "/system/approot/";
  if (path.substr(0, prefix.size()) != prefix) return 0;
  path.remove_prefix(prefix.size());
  uint32_t app = 0;
  size_t digits = 0;
  // At most four digits are read and a slash must follow: "/system/approot/12/stage/a" gives 12,
  // while "/system/approot/12345/a" stops before the 5, finds no slash and gives 0.
  while (digits < path.size() && digits < 4 && path[digits] >= '0' && path[digits] <= '9') {
    app = app * 10 + static_cast<uint32_t>(path[digits] - '0');
    ++digits;
  }
  return digits > 0 && digits < path.size() && path[digits] == '/' ? app : 0;
}

// A plain function, so it can serve as a callback without a context: it finds the transfer object
// through installed() and does nothing when there is none.
void release_inbound(const char* path) {
  if (AppFileTransfer* transfer = AppFileTransfer::installed()) transfer->finish_inbound(path);
}

}  // namespace

std::string app_root(uint32_t app_id) { return "/system/approot/" + std::to_string(app_id); }

// A name that passes, once joined to a folder, names an entry directly in that folder. Names
// starting with a dot are accepted, apart from "." and ".." themselves.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// What an operation does once its locks are released: log lines, notices to apps, the report
// to the control server.
class AppFileTransfer::Effects {
 public:
  explicit Effects(AppFileTransfer& owner) : m_owner(owner) {}
  // Everything queued goes out here, so an Effects object must be declared before the LockGuard of
  // its function: locals are destroyed in reverse order, and the lock is then already released.
  // Declared after it, notify_app would take m_registry and the report would be called with
  // m_outgoing still held. Log lines go first, then notices, then reports; a notice to an app that
  // has no queue registered is dropped.
  ~Effects() {
    for (const Line& line : m_lines) Zv_DebugLog_Print(line.level, "%s", line.text.c_str());
    for (const Notice& notice : m_notices) {
      // The 16-bit file id is widened, so that the payload is two full words.
      const uint32_t payload[2] = {notice.event, notice.file_id};
      static_cast<void>(m_owner.notify_app(notice.app, subtype_outbound_state, payload,
                                           sizeof payload));
    }
    for (const Report& report : m_reports) {
      if (m_owner.m_report != nullptr) {
        m_owner.m_report(report.file_id, report.app, report.path.c_str(), report.name.c_str());
      }
    }
  }
  Effects(const Effects&) = delete;
  Effects& operator=(const Effects&) = delete;

  // A line is cut to 383 characters, which matters for messages that include a source path.
  [[gnu::format(printf, 3, 4)]] void log(uint32_t level, const char* format, ...) {
    char text[384];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_lines.push_back({level, text});
  }
  void notify(uint32_t app, uint32_t event, uint16_t file_id) {
    m_notices.push_back({app, event, file_id});
  }
  void report(uint16_t file_id, uint32_t app, std::string path, std::string name) {
    m_reports.push_back({file_id, app, std::move(path), std::move(name)});
  }

 private:
  struct Line {
    uint32_t level;
    std::string text;
  };
  struct Notice {
    uint32_t app;
    uint32_t event;
    uint16_t file_id;
  };
  struct Report {
    uint16_t file_id;
    uint32_t app;
    std::string path;
    std::string name;
  };

  AppFileTransfer& m_owner;
  std::vector<Line> m_lines;
  std::vector<Notice> m_notices;
  std::vector<Report> m_reports;
};

AppFileTransfer::AppFileTransfer(services::AppDataStore& app_data, OutboundReport report)
    : m_app_data(app_data), m_report(report) {
  // Each slot points back to its owner because the channel's release callback receives nothing but
  // the slot.
  vos::LockGuard guard(m_registry);
  for (Registration& slot : m_slots) slot.owner = this;
}

AppFileTransfer::~AppFileTransfer() = default;

// The pointer is kept, not the table behind it, so the table must outlive its use here. With null,
// freeze_list skips the files it finds.
void AppFileTransfer::set_identity(const AppIdentity* identity) { m_identity = identity; }

// ---- Inbound -------------------------------------------------------------------------------

int32_t AppFileTransfer::register_queue(int32_t queue, uint32_t caller) {
  // Queue 0 marks a free slot, so it can't be registered.
  if (queue < 1) return kzv_invalid_param;
  Registration* slot = nullptr;
  {
    vos::LockGuard guard(m_registry);
    for (Registration& entry : m_slots) {
      // A queue can be registered once; a second try is refused even while the first is still
      // opening its channel.
      if (entry.queue == queue) return kzv_invalid_handle;
    }
    for (Registration& entry : m_slots) {
      if (entry.queue == 0) {
        slot = &entry;
        break;
      }
    }
    if (slot == nullptr) return kzv_no_mem;
    slot->queue = queue;  // reserved while the channel opens
    slot->app = caller;
  }
  // The channel is opened without m_registry held, since on_channel_released takes that lock
  // itself. The slot's address is the callback's argument, so a slot must stay in place as long as
  // its channel lives.
  const int32_t channel =
      Zv_Vos_MsgChannelOpen(queue, kzv_msg_appfiletransfer, on_channel_released, slot);
  vos::LockGuard guard(m_registry);
  if (channel <= 0) {
    *slot = Registration{127, 0, 0, this};
    // A failed open gives the slot back. A negative result is passed on as it is, and a zero,
    // which is no valid channel, becomes -kzv_no_mem.
    return channel < 0 ? channel : -kzv_no_mem;
  }
  // From here on the slot counts: notify_app and unregister_queue pass over a slot whose channel
  // is still 0.
  slot->channel = channel;
  return kzv_ok;
}

int32_t AppFileTransfer::unregister_queue(int32_t queue) {
  if (queue <= 0) return kzv_invalid_param;
  int32_t channel = 0;
  {
    vos::LockGuard guard(m_registry);
    for (const Registration& entry : m_slots) {
      // The channel number is only copied under the lock; closing it waits until the lock is
      // released, because the release callback takes the same one.
      if (entry.queue == queue && entry.channel > 0) channel = entry.channel;
    }
  }
  if (channel == 0) return kzv_invalid_handle;
  // The channel's release frees the slot.
  static_cast<void>(Zv_Vos_MsgChannelClose(channel));
  return kzv_ok;
}

// Clearing the queue field is what makes the slot free for register_queue again; the owner is
// written back so that the next registration still finds it.
void AppFileTransfer::on_channel_released(void* raw) {
  auto* slot = static_cast<Registration*>(raw);
  AppFileTransfer* owner = slot->owner;
  vos::LockGuard guard(owner->m_registry);
  *slot = Registration{127, 0, 0, owner};
}

ZvStatus AppFileTransfer::notify_app(uint32_t app, uint16_t subtype, const void* payload,
                                     uint32_t length) {
  int32_t channel = 0;
  {
    vos::LockGuard guard(m_registry);
    for (const Registration& entry : m_slots) {
      // When an app has several queues registered, the last matching slot gets the message.
      if (entry.app == app && entry.channel > 0) channel = entry.channel;
    }
  }
  // With no listener, an outbound event is reported as undelivered. A new file is no error: it
  // waits in the app's folder until open_inbound looks for it.
  if (channel == 0) return subtype == subtype_outbound_state ? kzv_index_out_of_range : kzv_ok;
  return Zv_Vos_MsgChannelSend(channel, kzv_msg_appfiletransfer, subtype, 0, payload, length);
}

// Moves a file from the folder named by `marker` to "stage". For app 12,
// "/system/approot/12/transfer/a.txt" splits at "/transfer/" into the app's root and "a.txt", and
// becomes "/system/approot/12/stage/a.txt". When that name is taken, `fallback` names the folder
// to use instead; a null fallback makes it an error.
ZvStatus AppFileTransfer::promote(const char* path, uint32_t app, const char* marker,
                                  const char* fallback) {
  if (path == nullptr) return kzv_invalid_param;
  const std::string_view text(path);
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return kzv_invalid_param;
  const std::string root = app_root(app);
  const std::string_view name = text.substr(at + std::strlen(marker));
  // Only a plain file in this app's own folder moves: never another app's, never out of it.
  if (text.substr(0, at) != root || !is_plain_file_name(name)) return kzv_invalid_param;
  std::string target = root + "/stage/" + std::string(name);
  // The limit covers the whole path: for app 12, "/system/approot/12/stage/" takes 25 characters
  // and leaves 76 for the name. The fallback path is longer and is measured again.
  if (target.size() > max_inbound_path) return kzv_error;
  if (exists(target)) {
    if (fallback == nullptr) return kzv_error;
    target = root + fallback + std::string(name);
    if (target.size() > max_inbound_path) return kzv_error;
    // An older file waiting under this name gives way, so at most one file per name is pending and
    // it is the newest.
    static_cast<void>(zv_vfs_remove(target.c_str()));
  }
  static_cast<void>(zv_vfs_mkdir_r(parent_of(target).c_str()));
  return zv_vfs_rename(path, target.c_str()) == 0 ? kzv_ok : kzv_error;
}

ZvStatus AppFileTransfer::complete_inbound(const char* path, uint32_t app_id) {
  // The file in "stage" may be in the app's hands, so a new one of the same name is parked in
  // "pending" and not written over it. The app is told in both cases.
  const ZvStatus status = promote(path, app_id, "/transfer/", "/pending/");
  if (status == kzv_ok) static_cast<void>(notify_app(app_id, subtype_new_file, nullptr, 0));
  return status;
}

int32_t AppFileTransfer::open_inbound(char* buffer, uint32_t size, uint32_t caller) {
  // The buffer must hold at least 102 bytes, the longest inbound path and its zero, whatever the
  // actual name needs.
  if (buffer == nullptr || size <= max_inbound_path) return -1;
  struct Found {
    std::string name;
  } found;
  const std::string stage = app_root(caller) + "/stage";
  // Returning false ends the walk, so the first regular file is taken in whatever order the
  // directory lists it.
  const auto first_file = [](const ZvFilesystemEntry* entry, void* user) {
    if (!S_ISREG(entry->status.st_mode)) return true;
    static_cast<Found*>(user)->name = entry->name;
    return false;
  };
  if (Zvutil_Filesystem_ForEachEntry(stage.c_str(), first_file, &found) != 0 ||
      found.name.empty()) {
    return -kzv_index_out_of_range;
  }
  const std::string path = stage + "/" + found.name;
  // The app is given the path relative to its own root, while the store below gets the full device
  // path.
  const std::string app_view = "/stage/" + found.name;
  if (app_view.size() >= size) return -1;
  // release_inbound goes along as the callback that leads to finish_inbound. The caller's buffer
  // is filled only when a positive handle comes back.
  const int32_t handle = m_app_data.new_from_file(path.c_str(), true, caller, release_inbound);
  if (handle > 0) std::memcpy(buffer, app_view.c_str(), app_view.size() + 1);
  return handle;
}

void AppFileTransfer::finish_inbound(const char* path) {
  // Deleted first, because the promotion below has no fallback and fails while the name is still
  // taken in "stage".
  static_cast<void>(zv_vfs_remove(path));
  const char* slash = std::strrchr(path, '/');
  const uint32_t app = app_of_path(path);
  if (slash == nullptr || slash[1] == '\0' || app == 0) {
    Zv_DebugLog_Print(kzv_log_error, "Could not extract filename from %s", path);
    return;
  }
  const std::string pending = app_root(app) + "/pending/" + (slash + 1);
  // The pending file of the same name moves up and is announced again, since the app can open it
  // only now.
  if (exists(pending) && promote(pending.c_str(), app, "/pending/", nullptr) == kzv_ok) {
    static_cast<void>(notify_app(app, subtype_new_file, nullptr, 0));
  }
}

ZvStatus AppFileTransfer::receive_from_host(uint32_t app_id, const char* name,
                                            const char* host_path) {
  if (name == nullptr || host_path == nullptr || !is_plain_file_name(name)) {
    return kzv_invalid_param;
  }
  const std::string device = app_root(app_id) + "/transfer/" + name;
  char host[kzv_vfs_path_size] = {};
  // The length is checked before the mapping, and the mapping result serves only as a test that
  // the device path is valid; the copy itself goes through the device path.
  if (device.size() >= kzv_vfs_path_size || zv_vfs_map(device.c_str(), host, nullptr) != 0) {
    return kzv_error;
  }
  // The front end names a file on its own machine: a host path, read as it is.
  ZvStatus refusal = kzv_error;
  const File source = bounded_source(::open(host_path, source_flags), max_inbound_file, refusal);
  if (!source) return refusal;
  static_cast<void>(zv_vfs_mkdir_r(parent_of(device).c_str()));
  // Copied under a temporary name: a kill part-way leaves no partial file under the real one.
  const std::string partial = app_root(app_id) + "/transfer/" + incoming_prefix + name;
  // The temporary name is ten characters longer than the real one, so its length needs its own
  // check.
  const bool copied = partial.size() < kzv_vfs_path_size &&
                      copy_to(source.get(), partial, max_inbound_file);
  if (!copied) return kzv_error;
  // The rename puts the complete file under its real name in one step; if it fails, the temporary
  // copy is deleted.
  if (zv_vfs_rename(partial.c_str(), device.c_str()) != 0) {
    static_cast<void>(zv_vfs_remove(partial.c_str()));
    return kzv_error;
  }
  return complete_inbound(device.c_str(), app_id);
}

// ---- Outbound ------------------------------------------------------------------------------

bool AppFileTransfer::scan_app(uint32_t app, std::vector<StagedFile>& out) {
  // The walk takes a plain callback and one pointer, so the app, its folder and the result list
  // travel in this struct.
  struct Walk {
    uint32_t app;
    std::string directory;
    std::vector<StagedFile>* out;
  } walk{app, outgoing_dir(app), &out};
  const auto visit = [](const ZvFilesystemEntry* entry, void* user) {
    auto& state = *static_cast<Walk*>(user);
    // Passing over longer names here bounds the later copies of the name into fixed-size fields in
    // enumerate and freeze_list.
    if (!S_ISREG(entry->status.st_mode) || std::strlen(entry->name) > max_name) return true;
    const std::string path = state.directory + "/" + entry->name;
    uint16_t id = 0;
    // The id in the file's properties is what makes a file count as staged. One without an id, or
    // with an id out of range, is passed over and stays on disk.
    if (Zvpub_FileProps_GetFileId(0, path.c_str(), &id) != 0 || id < 1 || id > max_file_id) {
      return true;
    }
    state.out->push_back({state.app, entry->name, id});
    return true;
  };
  return Zvutil_Filesystem_ForEachEntry(walk.directory.c_str(), visit, &walk) == 0;
}

bool AppFileTransfer::scan_all(std::vector<StagedFile>& out) {
  std::vector<uint32_t> apps;
  const auto visit = [](const ZvFilesystemEntry* entry, void* user) {
    const std::string_view name(entry->name);
    // At most three digits get through, so the conversion below can neither throw nor overflow.
    if (!S_ISDIR(entry->status.st_mode) || name.empty() || name.size() > 3 ||
        name.find_first_not_of("0123456789") != std::string_view::npos) {
      return true;
    }
    const auto app = static_cast<uint32_t>(std::stoul(std::string(name)));
    if (app >= 1 && app <= max_known_app) static_cast<std::vector<uint32_t>*>(user)->push_back(app);
    return true;
  };
  if (Zvutil_Filesystem_ForEachEntry("/system/approot", visit, &apps) != 0) return false;
  for (uint32_t app : apps) {
    if (!exists(outgoing_dir(app))) continue;
    // Files are appended one app at a time, so those of an app stand together in the list;
    // outgoing_init counts apps on that basis. One failing folder fails the whole scan.
    if (!scan_app(app, out)) return false;
  }
  return true;
}

namespace {

// Copies from the front end that a kill interrupted keep their temporary names in the apps'
// "transfer" folders; nothing will finish them.
void remove_partial_inbound() {
  // The app folders, and below them the partial files, are gathered first and handled after each
  // walk, so no directory changes while it is being read.
  std::vector<uint32_t> apps;
  const auto visit_app = [](const ZvFilesystemEntry* entry, void* user) {
    const std::string_view name(entry->name);
    if (S_ISDIR(entry->status.st_mode) && !name.empty() && name.size() <= 3 &&
        name.find_first_not_of("0123456789") == std::string_view::npos) {
      static_cast<std::vector<uint32_t>*>(user)->push_back(
          static_cast<uint32_t>(std::stoul(std::string(name))));
    }
    return true;
  };
  if (Zvutil_Filesystem_ForEachEntry("/system/approot", visit_app, &apps) != 0) return;
  for (uint32_t app : apps) {
    const std::string transfer = app_root(app) + "/transfer";
    std::vector<std::string> partial;
    const auto visit_file = [](const ZvFilesystemEntry* entry, void* user) {
      if (S_ISREG(entry->status.st_mode) &&
          std::string_view(entry->name).substr(0, std::strlen(incoming_prefix)) ==
              incoming_prefix) {
        static_cast<std::vector<std::string>*>(user)->push_back(entry->name);
      }
      return true;
    };
    // An app without a "transfer" folder, or with one that can't be read, is skipped and the
    // others are still cleaned.
    if (!exists(transfer) ||
        Zvutil_Filesystem_ForEachEntry(transfer.c_str(), visit_file, &partial) != 0) {
      continue;
    }
    for (const std::string& name : partial) {
      static_cast<void>(zv_vfs_remove((transfer + "/" + name).c_str()));
    }
  }
}

}  // namespace

ZvStatus AppFileTransfer::outgoing_init() {
  remove_partial_inbound();
  std::vector<StagedFile> files;
  vos::LockGuard guard(m_outgoing);
  m_ids.reset();
  // Starting at the highest id makes the search in stage wrap, so that it tries id 1 first.
  m_last_id = max_file_id;
  m_apps_with_files = 0;
  m_phone_told = false;
  if (!scan_all(files)) return kzv_error;
  uint32_t previous_app = 0;
  for (const StagedFile& file : files) {
    m_ids.set(file.file_id);
    // An app is counted at the first of its adjacent files; 0 is no valid app id, so the very
    // first file always counts.
    if (file.app != previous_app) ++m_apps_with_files;
    previous_app = file.app;
  }
  return kzv_ok;
}

// Needs m_outgoing held, and `app_count` must be the number of staged files the app has before the
// removal; it is lowered here for the caller.
ZvStatus AppFileTransfer::remove_staged(const StagedFile& file, uint32_t& app_count,
                                        uint32_t event, Effects& effects) {
  const std::string path = outgoing_dir(file.app) + "/" + file.name;
  // The file goes first: if that fails, its id stays in use and the counters still match the disk.
  if (zv_vfs_remove(path.c_str()) != 0) {
    effects.log(kzv_log_error, "The file %s can't be removed", file.name.c_str());
    return kzv_error;
  }
  effects.log(kzv_log_debug, "Staged file [%s] removed", file.name.c_str());
  effects.notify(file.app, event, file.file_id);
  m_ids.reset(file.file_id);
  ZV_VERIFY(app_count > 0);
  // With its last file gone, the app gives up its place among the max_apps.
  if (--app_count == 0) {
    ZV_VERIFY(m_apps_with_files > 0);
    --m_apps_with_files;
  }
  return kzv_ok;
}

ZvStatus AppFileTransfer::notify_mobile_locked(Effects& /*effects*/) {
  // After one successful call the phone isn't told again until outgoing_init clears the flag. A
  // failed call leaves it clear, so the next staging or notify_mobile tries again.
  if (m_phone_told) return kzv_ok;
  const ZvStatus status = Zv_MobileLink_NotifyOutboundPending();
  if (status == kzv_ok) m_phone_told = true;
  return status;
}

ZvStatus AppFileTransfer::notify_mobile() {
  Effects effects(*this);
  vos::LockGuard guard(m_outgoing);
  return notify_mobile_locked(effects);
}

// Copies an app's file into its outgoing folder and gives it an id. A staged file of the same name
// is replaced, and the app is told that the old one was removed.
ZvStatus AppFileTransfer::stage(const char* source, const char* name, uint16_t* out_file_id,
                                uint32_t caller) {
  if (source == nullptr || name == nullptr || out_file_id == nullptr || source[0] == '\0' ||
      std::strlen(name) > max_name || !is_plain_file_name(name)) {
    return kzv_invalid_param;
  }
  if (caller < 1 || caller > max_known_app) {
    Zv_DebugLog_Print(kzv_log_error, "Invalid application identifier");
    return kzv_error;
  }
  Effects effects(*this);
  // The source is the app's choice: it is read only where the app itself may read, and only
  // a file the phone could have sent the other way (the inbound bound) is taken, judged
  // before anything staged is touched.
  ZvStatus refusal = kzv_error;
  const File in = bounded_source(zv_vfs_open_checked(source, source_flags), max_inbound_file,
                                 refusal);
  if (!in) {
    effects.log(kzv_log_error, refusal == kzv_invalid_param
                                   ? "Only a regular file of at most 10 MiB can be staged"
                                   : "Could not copy the file to staging directory");
    return refusal;
  }
  vos::LockGuard guard(m_outgoing);
  std::vector<StagedFile> files;
  if (!scan_app(caller, files)) {
    effects.log(kzv_log_error, "Stage scan failed unexpectedly");
    return kzv_error;
  }
  // Files that scan_app passes over don't count toward the app's limit.
  auto count = static_cast<uint32_t>(files.size());
  const std::string target = outgoing_dir(caller) + "/" + name;
  if (target.size() >= kzv_vfs_path_size) {
    effects.log(kzv_log_error, "New file path can't be created");
    return kzv_error;
  }
  if (exists(target)) {
    effects.log(kzv_log_debug, "Staged file with the same name exists");
    const StagedFile* old = nullptr;
    for (const StagedFile& file : files) {
      if (file.name == name) old = &file;
    }
    // The name is taken by something that isn't a valid staged file, such as a directory or a file
    // without an id; it is left alone and the request refused.
    if (old == nullptr) {
      effects.log(kzv_log_error, "Duplicated invalid outgoing staged file found. Could not delete it");
      return kzv_error;
    }
    ZV_VERIFY(count > 0);
    // The removal comes before the limits are checked, so an app at its maximum can still replace
    // a file. If it was the app's only one, count drops from 1 to 0 and the app's place is freed,
    // then taken again below.
    if (remove_staged(*old, count, kzv_filexfer_removed, effects) != kzv_ok) {
      effects.log(kzv_log_error, "Duplicated outgoing staged file found. Could not delete it");
      return kzv_error;
    }
  }
  if (count >= max_files_per_app) {
    effects.log(kzv_log_error, "Application already reached the maximum number of staged files");
    return kzv_buffer_too_small;
  }
  // The limit on apps concerns only one that has nothing staged; an app already counted may add
  // files.
  if (count == 0 && m_apps_with_files >= max_apps) {
    effects.log(kzv_log_error,
                "The maximum number of applications which can stage files is already reached");
    return kzv_no_mem;
  }
  uint16_t id = 0;
  for (uint16_t step = 1; step <= max_file_id; ++step) {
    // The search goes round from the id after the last one given, so a freed id isn't reused at
    // once. After id 5 it tries 6, after max_file_id it wraps to 1, and the last step comes back
    // to the starting id itself.
    const auto candidate = static_cast<uint16_t>((m_last_id + step - 1) % max_file_id + 1);
    if (!m_ids.test(candidate)) {
      id = candidate;
      break;
    }
  }
  if (id == 0) {
    effects.log(kzv_log_error, "Invalid file_id found");
    return kzv_error;
  }
  if (zv_vfs_mkdir_r(outgoing_dir(caller).c_str()) != 0 || !exists(outgoing_dir(caller))) {
    effects.log(kzv_log_error, "Could not ensure that parent directory exists");
    return kzv_error;
  }
  if (!copy_to(in.get(), target, max_inbound_file)) {
    effects.log(kzv_log_error, "Could not copy the file to staging directory");
    return kzv_error;
  }
  // Without its id the copy would be invisible to scan_app yet block its name for later stagings,
  // so it is deleted when the id can't be stored.
  if (Zvpub_FileProps_SetFileId(0, target.c_str(), id) != 0) {
    static_cast<void>(zv_vfs_remove(target.c_str()));
    effects.log(kzv_log_error, "Could not set file_id in file properties");
    return kzv_error;
  }
  // The id and the app are booked only now that file and id are both on disk, so the failures
  // above have nothing to undo here.
  m_ids.set(id);
  if (count == 0) ++m_apps_with_files;
  m_last_id = id;
  effects.log(kzv_log_debug, "File %s was successfully staged [file-id = %d]", source,
              static_cast<int>(id));
  // Staging succeeds even when the phone can't be told; the file is already in place.
  static_cast<void>(notify_mobile_locked(effects));
  effects.report(id, caller, target, name);
  *out_file_id = id;
  return kzv_ok;
}

ZvStatus AppFileTransfer::unstage(uint16_t file_id, uint32_t caller) {
  if (file_id < 1 || file_id > max_file_id) return kzv_invalid_param;
  Effects effects(*this);
  vos::LockGuard guard(m_outgoing);
  std::vector<StagedFile> files;
  // Only the caller's own folder is searched, so an app can't remove another app's file by its id.
  if (!scan_app(caller, files)) {
    effects.log(kzv_log_error, "Unstage file scan failed unexpectedly");
    return kzv_error;
  }
  auto count = static_cast<uint32_t>(files.size());
  for (const StagedFile& file : files) {
    if (file.file_id == file_id) return remove_staged(file, count, kzv_filexfer_removed, effects);
  }
  effects.log(kzv_log_debug, "The file with file_id %d was not found", static_cast<int>(file_id));
  return kzv_index_out_of_range;
}

ZvStatus AppFileTransfer::enumerate(uint32_t max_count, ZvAppFileTransferItem* items,
                                    uint32_t* out_count, uint32_t caller) {
  if (max_count < 1 || max_count > max_files_per_app || items == nullptr ||
      out_count == nullptr) {
    return kzv_invalid_param;
  }
  Effects effects(*this);
  vos::LockGuard guard(m_outgoing);
  std::vector<StagedFile> files;
  if (!scan_app(caller, files)) {
    effects.log(kzv_log_error, "Enumerate scan failed unexpectedly");
    return kzv_error;
  }
  uint32_t count = 0;
  for (const StagedFile& file : files) {
    // Further files are left out without an error; the count tells how many items were filled.
    if (count == max_count) break;
    ZvAppFileTransferItem& item = items[count++];
    std::memset(item.name, 0, sizeof item.name);
    std::memcpy(item.name, file.name.c_str(), file.name.size());
    item.file_id = file.file_id;
  }
  *out_count = count;
  return kzv_ok;
}

// Applies a transfer event to a staged file known only by its id. Ids are drawn from one set
// shared by the apps, so the scan covers all of them to find the owner.
ZvStatus AppFileTransfer::notify_application(uint16_t file_id, uint32_t event) {
  Effects effects(*this);
  vos::LockGuard guard(m_outgoing);
  std::vector<StagedFile> files;
  if (!scan_all(files)) {
    effects.log(kzv_log_error, "Notify application scan failed unexpectedly");
    return kzv_error;
  }
  const StagedFile* found = nullptr;
  uint32_t app_count = 0;
  for (const StagedFile& file : files) {
    if (file.file_id == file_id) found = &file;
  }
  if (found == nullptr) {
    effects.log(kzv_log_debug, "Notify application - file with file_id = %d was not found",
                static_cast<int>(file_id));
    // An unknown id is no error: the file may have been removed before the event arrived.
    return kzv_ok;
  }
  // remove_staged needs the number of files this app has, to know whether its last one goes.
  for (const StagedFile& file : files) app_count += file.app == found->app ? 1 : 0;
  switch (event) {
    case 0:
      effects.log(kzv_log_error, "Invalid event received by notify application");
      return kzv_error;
    // Progress is only passed on to the app; the three events below end the transfer, so they also
    // delete the file and free its id.
    case kzv_filexfer_in_progress:
      effects.notify(found->app, kzv_filexfer_in_progress, file_id);
      return kzv_ok;
    case kzv_filexfer_completed:
    case kzv_filexfer_expired:
    case kzv_filexfer_removed:
      return remove_staged(*found, app_count, event, effects);
    default:
      return kzv_ok;
  }
}

ZvStatus AppFileTransfer::manage(uint16_t file_id, uint32_t action) {
  if (action == 1) return notify_application(file_id, kzv_filexfer_completed);
  if (action == 2) return notify_application(file_id, kzv_filexfer_expired);
  if (action == 0) Zv_DebugLog_Print(kzv_log_info, "No valid action was received");
  // Actions other than 1 and 2 end here; 0 is logged as well.
  return kzv_not_found;
}

// The list is written with the system's own file calls: "/system/approot" is a read-only
// mount for the checked calls that record files go through.
ZvStatus AppFileTransfer::freeze_list(std::string& out_path, uint32_t& out_count) {
  // Both results are cleared first, so after a failure the caller has an empty path and a count of
  // 0.
  out_path.clear();
  out_count = 0;
  Effects effects(*this);
  // Held through the whole run, so staging or removal can't change a file between its checksum,
  // its size and its record.
  vos::LockGuard guard(m_outgoing);
  std::vector<StagedFile> files;
  if (!scan_all(files)) {
    effects.log(kzv_log_error, "List freeze scan failed unexpectedly");
    return kzv_error;
  }
  FILE* list = nullptr;
  uint32_t count = 0;
  for (const StagedFile& file : files) {
    // The record is packed: its fields are filled from aligned locals.
    ZvAppFileListRecord record{};
    ZvUuid uuid{};
    uint64_t build_id = 0;
    // A file whose app can't be identified is left out of the list and the rest go on; the same
    // holds below for a file that can't be read.
    const AppIdentity* identity = m_identity;
    if (identity == nullptr || identity->uuid == nullptr ||
        identity->build_id_with_sideloaded == nullptr ||
        identity->uuid(file.app, &uuid) != kzv_ok ||
        identity->build_id_with_sideloaded(file.app, &build_id) != kzv_ok) {
      effects.log(kzv_log_error, "Can't get application UUID or build_id");
      continue;
    }
    const std::string path = outgoing_dir(file.app) + "/" + file.name;
    struct stat status {};
    uint32_t crc = 0;
    if (!Zvutil_Crc32_File(path.c_str(), &crc) || zv_vfs_stat(path.c_str(), &status) != 0) {
      effects.log(kzv_log_error, "File found, but path can't be created to compute crc");
      continue;
    }
    record.uuid = uuid;
    record.build_id = build_id;
    record.crc = crc;
    record.file_id = file.file_id;
    std::memcpy(record.name, file.name.c_str(), file.name.size());
    // Staged copies are bounded by max_inbound_file, 10 MiB by the message in stage, so their size
    // fits in 32 bits.
    record.size = static_cast<uint32_t>(status.st_size);
    if (list == nullptr) {
      // Emptied before the first record only: with nothing staged the old list stays.
      list = zv_vfs_fopen(kzv_filexfer_list_path, "wb");
      if (list == nullptr) {
        effects.log(kzv_log_error, "ArrayFs can't be reset");
        return kzv_error;
      }
    }
    // Records are written as raw bytes one after another, so the struct's layout is the file's
    // format. Unlike a skipped file, a failed write ends the run.
    if (std::fwrite(&record, sizeof record, 1, list) != 1) {
      std::fclose(list);
      effects.log(kzv_log_error, "Element can't be appended to ArrayFs");
      return kzv_error;
    }
    ++count;
  }
  // Closing can be the first point at which a write error shows, so success is reported only after
  // it.
  if (list != nullptr && std::fclose(list) != 0) {
    effects.log(kzv_log_error, "Element can't be appended to ArrayFs");
    return kzv_error;
  }
  // The path is set even when no record was written; the count of 0 then tells the caller that the
  // list wasn't renewed.
  out_path = kzv_filexfer_list_path;
  out_count = count;
  return kzv_ok;
}

}  // namespace zv::appmgr
