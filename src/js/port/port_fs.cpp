#include "js/port/bramoport_fs.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appmgr/devbridge/devbridge_api.h"
#include "base/fs/vfs.h"
#include "base/sys/debug_log.h"
#include "host/fs/public_file.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

constexpr size_t path_size = 256;
constexpr const char* asset_prefix = "/mnt/assets/";
constexpr uint16_t file_permissions = 0664;

// A device path equal to the root or below it on a component boundary.
bool below(const char* path, const char* root) {
  const size_t length = std::strlen(root);
  return std::strncmp(path, root, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// The host path with every link resolved. A file that does not exist yet (a write creates
// it) resolves through its nearest existing folder; a name that exists but cannot be resolved
// (a dangling link) does not resolve.
bool canonical_host_path(const std::string& host, std::string& out) {
  std::string existing = host;
  std::string rest;
  while (!existing.empty()) {
    char resolved[PATH_MAX];
    if (realpath(existing.c_str(), resolved) != nullptr) {
      out = std::string(resolved) + rest;
      return true;
    }
    struct stat status {};
    if (lstat(existing.c_str(), &status) == 0) return false;
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos) return false;
    rest = existing.substr(slash) + rest;
    existing.erase(slash);
  }
  return false;
}

// The app's own folder behind a device root, links resolved.
bool own_root(const char* device_root, std::string& out) {
  char host[kzv_vfs_path_size];
  if (zv_vfs_map(device_root, host, nullptr) != 0) return false;
  return canonical_host_path(host, out);
}

bool host_inside(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

bool confined(const char* path, bool log) {
  char resolved[path_size];
  if (path == nullptr || Zvpub_File_realpath(path, resolved, sizeof resolved) != 0) {
    if (log) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to resolve path: %s status:%u",
                        path != nullptr ? path : "(null)", 7u);
    }
    return false;
  }
  if (!below(resolved, "/private/data") && !below(resolved, "/mnt/assets/resources")) {
    return false;
  }
  // The shared rows below those roots lead to the system's files: the host file must be the
  // app's own.
  char host[kzv_vfs_path_size];
  std::string canonical;
  if (zv_vfs_map(resolved, host, nullptr) != 0 || !canonical_host_path(host, canonical)) {
    return false;
  }
  std::string data_root;
  std::string asset_root;
  return (own_root("/private/data", data_root) && host_inside(canonical, data_root)) ||
         (own_root("/mnt/assets", asset_root) && host_inside(canonical, asset_root));
}

void warn_tools() {
  int32_t state = 0;
  if (Zvpub_DeveloperBridge_GetState(&state) != kzv_ok || state != 4) return;
  char text[64];
  std::snprintf(text, sizeof text, "Invalid path.  Try \"%s\" or \"%s\"", "/private/data/",
                "/mnt/assets/resources/");
  const ZvDevBridgeConsoleMessage message{1, nullptr, 0, 0, 2, text};
  (void)Zvpub_DeveloperBridge_ConsoleMessage(&message);
}

// "/mnt/assets/" + path, or false (logged) when it would not fit.
bool asset_path(const char* path, char (&out)[path_size]) {
  if (std::strlen(asset_prefix) + std::strlen(path) >= path_size) {
    Zv_DebugLog_Print(kzv_log_error, "%s: %s + %s length exceeds max path length",
                      "prv_create_asset_path", asset_prefix, path);
    return false;
  }
  std::snprintf(out, sizeof out, "%s%s", asset_prefix, path);
  return true;
}

// Runs `attempt` on the path when it is confined, and once more on its assets twin when
// that fails; the refusal is warned when neither path may be used.
template <typename Result, typename Attempt>
Result with_fallback(const char* path, Result failed, Attempt attempt) {
  const bool allowed = Zv_Bramoport_Fs_IsConfinedPath(path);
  if (allowed) {
    const Result result = attempt(path);
    if (result != failed) return result;
  }
  char retry[path_size];
  if (path != nullptr && asset_path(path, retry) && Zv_Bramoport_Fs_IsConfinedPath(retry)) {
    return attempt(retry);
  }
  if (!allowed) (void)Zv_Bramoport_Fs_IsAllowedPath(path);
  return failed;
}

// The file API's flags of an open mode; -1 (logged) for a mode that is none.
int64_t flags_of(const char* mode) {
  if (mode == nullptr || std::strlen(mode) > 3) {
    Zv_DebugLog_Print(kzv_log_error, "Invalid file mode");
    return -1;
  }
  const bool plus = (mode[0] != '\0' && mode[1] == '+') || (mode[1] == 'b' && mode[2] == '+');
  switch (mode[0]) {
    case 'r':
      return plus ? kzv_file_read_write | kzv_file_create : 0;
    case 'w':
      return (plus ? kzv_file_read_write : kzv_file_write_only) | kzv_file_create |
             kzv_file_truncate;
    case 'a':
      return (plus ? kzv_file_read_write : kzv_file_write_only) | kzv_file_append |
             kzv_file_create;
    default:
      Zv_DebugLog_Print(kzv_log_error, "invalid open mode:%s", mode);
      return -1;
  }
}

int open_path(const char* path, uint32_t flags) {
  const int fd = Zvpub_File_open_mode(path, flags, file_permissions);
  return fd > 0 ? fd : -1;
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

bool Zv_Bramoport_Fs_IsConfinedPath(const char* path) { return confined(path, false); }

bool Zv_Bramoport_Fs_IsAllowedPath(const char* path) {
  if (confined(path, true)) return true;
  Zv_DebugLog_Print(kzv_log_error, "Path refused: %s", path != nullptr ? path : "(null)");
  warn_tools();
  return false;
}

int Zv_Bramoport_Fs_Open(const char* path, const char* mode) {
  const int64_t flags = flags_of(mode);
  if (flags < 0) return -1;
  return with_fallback(path, -1, [&](const char* p) {
    return open_path(p, static_cast<uint32_t>(flags));
  });
}

int Zv_Bramoport_Fs_OpenInternal(const char* path, const char* mode) {
  const int64_t flags = flags_of(mode);
  if (flags < 0 || path == nullptr) return -1;
  return open_path(path, static_cast<uint32_t>(flags));
}

void Zv_Bramoport_Fs_Close(int fd) { (void)Zvpub_File_close(fd); }

int64_t Zv_Bramoport_Fs_Read(void* buffer, size_t size, size_t count, int fd) {
  return Zvpub_File_read(fd, buffer, size * count);
}

size_t Zv_Bramoport_Fs_Write(const void* data, size_t size, size_t count, int fd) {
  const size_t total = size * count;
  size_t written = 0;
  while (written < total) {
    const ssize_t result =
        Zvpub_File_write(fd, static_cast<const uint8_t*>(data) + written, total - written);
    if (result < 0) Zv_DebugLog_Print(kzv_log_error, "Write failed");
    if (result <= 0) break;
    written += static_cast<size_t>(result);
  }
  return written;
}

int Zv_Bramoport_Fs_Seek(int fd, int64_t offset, int whence) {
  return Zvpub_File_lseek(fd, static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

bool Zv_Bramoport_Fs_Exists(const char* path) {
  return with_fallback(path, false, [](const char* p) { return Zvpub_File_exists(p); });
}

int Zv_Bramoport_Fs_Stat(const char* path, ZvBramoportStat* out_stat) {
  return with_fallback(path, -1, [&](const char* p) {
    ZvFileStat status{};
    const int result = Zvpub_File_stat(p, &status);
    if (result == 0 && out_stat != nullptr) *out_stat = {status.size, status.mtime};
    return result == 0 ? 0 : -1;
  });
}

int Zv_Bramoport_Fs_Unlink(const char* path) {
  if (!Zv_Bramoport_Fs_IsAllowedPath(path)) return -1;
  return Zvpub_File_unlink(path);
}

int Zv_Bramoport_Fs_UnlinkInternal(const char* path) { return Zvpub_File_unlink(path); }

int Zv_Bramoport_Fs_Rename(const char* old_path, const char* new_path) {
  if (!Zv_Bramoport_Fs_IsAllowedPath(old_path) || !Zv_Bramoport_Fs_IsAllowedPath(new_path)) {
    return -1;
  }
  return Zvpub_File_rename(old_path, new_path);
}

int Zv_Bramoport_Fs_OpenDir(const char* path) {
  if (!Zv_Bramoport_Fs_IsAllowedPath(path)) {
    Zv_DebugLog_Print(kzv_log_error, "opendir not supported for path: \"%s\"",
                      path != nullptr ? path : "");
    return -1;
  }
  const int id = Zvpub_File_opendir(path);
  if (id < 0) {
    Zv_DebugLog_Print(kzv_log_error, "opendir failed with error: %d for: \"%s\"", id, path);
  }
  return id;
}

char* Zv_Bramoport_Fs_ReadDir(int directory_id) {
  for (;;) {
    ZvFileDirent entry{};
    ZvFileDirent* next = nullptr;
    const int result = Zvpub_File_readdir(directory_id, &entry, &next);
    if (result != 0) {
      Zv_DebugLog_Print(kzv_log_error, "Readdir failed with: %d for dir_id: %d", result,
                        directory_id);
      return nullptr;
    }
    if (next == nullptr) return nullptr;
    if (std::strcmp(next->name, ".") == 0 || std::strcmp(next->name, "..") == 0) continue;
    const size_t length = strnlen(next->name, sizeof next->name);
    auto* copy = static_cast<char*>(Zv_Bramoport_Malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, next->name, length);
    copy[length] = '\0';
    return copy;
  }
}

void Zv_Bramoport_Fs_CloseDir(int directory_id) { (void)Zvpub_File_closedir(directory_id); }
