#include "host/fs/public_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/fs/xattr.h"
#include "base/sys/debug_log.h"
#include "base/vos/lock.h"
#include "base/vos/thread.h"
#include "host/fs/open_files.h"

namespace {

using zv::host::OpenFiles;

// The descriptor calls reach only descriptors this API opened: an app's number may otherwise
// name a socket or a store file of the system itself.
bool api_descriptor(int fd) {
  if (OpenFiles::the().has_file(fd, Zv_Vos_ProcessGetCurrentId())) return true;
  errno = EBADF;
  return false;
}

void fill_stat(const struct stat& status, ZvFileStat* out) {
  *out = ZvFileStat{};
  // A size past the field's 32 bits reads as the largest it holds: a caller bounding what it
  // reads by the size must never see a huge file as a small one.
  out->size = status.st_size > static_cast<off_t>(UINT32_MAX)
                  ? UINT32_MAX
                  : static_cast<uint32_t>(status.st_size);
  out->mtime = static_cast<uint32_t>(status.st_mtime);
}

}  // namespace

int zv_file_host_flags(uint32_t device_flags) {
  int flags = O_RDONLY;
  if ((device_flags & kzv_file_read_write) != 0) {
    flags = O_RDWR;
  } else if ((device_flags & kzv_file_write_only) != 0) {
    flags = O_WRONLY;
  }
  if ((device_flags & kzv_file_append) != 0) flags |= O_APPEND;
  if ((device_flags & kzv_file_create) != 0) flags |= O_CREAT;
  if ((device_flags & kzv_file_truncate) != 0) flags |= O_TRUNC;
  return flags;
}

int Zvpub_File_open_mode(const char* path, uint32_t flags, uint16_t mode) {
  const int fd = zv_vfs_open_checked(path, zv_file_host_flags(flags), mode);
  if (fd >= 0) OpenFiles::the().add_file(fd, Zv_Vos_ProcessGetCurrentId());
  return fd;
}

int Zvpub_File_open(const char* path, uint32_t flags) { return Zvpub_File_open_mode(path, flags, 0664); }

int Zvpub_File_close(int fd) {
  return OpenFiles::the().close_file(fd, Zv_Vos_ProcessGetCurrentId());
}

ssize_t Zvpub_File_read(int fd, void* buffer, size_t size) {
  return api_descriptor(fd) ? ::read(fd, buffer, size) : -1;
}

ssize_t Zvpub_File_write(int fd, const void* data, size_t length) {
  return api_descriptor(fd) ? ::write(fd, data, length) : -1;
}

off_t Zvpub_File_lseek(int fd, off_t offset, int whence) {
  return api_descriptor(fd) ? ::lseek(fd, offset, whence) : -1;
}

int Zvpub_File_unlink(const char* path) { return zv_vfs_unlink_checked(path); }

int Zvpub_File_rename(const char* from, const char* to) { return zv_vfs_rename_checked(from, to); }

bool Zvpub_File_exists(const char* path) { return zv_vfs_access_checked(path, F_OK) == 0; }

int Zvpub_File_stat(const char* path, ZvFileStat* out) {
  if (out == nullptr) return -1;
  struct stat status {};
  const int result = zv_vfs_stat_checked(path, &status);
  if (result == 0) fill_stat(status, out);
  return result;
}

int Zvpub_File_fstat(int fd, ZvFileStat* out) {
  if (out == nullptr) return -1;
  struct stat status {};
  if (!api_descriptor(fd) || ::fstat(fd, &status) != 0) return -1;
  fill_stat(status, out);
  return 0;
}

int Zvpub_File_copy(const char* from, const char* to) {
  return zv_vfs_copy_checked(from, to) == 0 ? 0 : -1;
}

int Zvpub_File_realpath(const char* path, char* out, size_t size) {
  char resolved[kzv_vfs_path_size];
  if (path == nullptr || out == nullptr || zv_vfs_resolve(path, resolved) != 0 ||
      std::strlen(resolved) >= size) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to get realpath for \"%s\": ",
                      path != nullptr ? path : "(null)");
    return kzv_invalid_handle;
  }
  std::memcpy(out, resolved, std::strlen(resolved) + 1);
  return 0;
}

int Zvpub_File_opendir(const char* path) {
  OpenFiles& files = OpenFiles::the();
  const int id = files.reserve_directory_id();
  if (id < 0) {
    Zv_DebugLog_Print(kzv_log_error, "Out of directory ids");
    return -1;
  }
  DIR* stream = zv_vfs_opendir_checked(path);
  if (stream == nullptr) {
    files.release_directory_id(id);
    return -1;
  }
  files.add_directory(id, stream, Zv_Vos_ProcessGetCurrentId());
  return id;
}

int Zvpub_File_readdir(int directory_id, ZvFileDirent* entry, ZvFileDirent** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  char name[256];
  if (entry != nullptr && OpenFiles::the().read_directory(directory_id, Zv_Vos_ProcessGetCurrentId(), name)) {
    std::memcpy(entry->name, name, sizeof name);
    *out = entry;
  }
  return 0;
}

int Zvpub_File_closedir(int directory_id) {
  return OpenFiles::the().close_directory(directory_id, Zv_Vos_ProcessGetCurrentId());
}

int Zvpub_File_closeall() {
  for (const OpenFiles::Owned& owned : OpenFiles::the().owned_by(Zv_Vos_ProcessGetCurrentId())) {
    if (!owned.is_file) {
      static_cast<void>(Zvpub_File_closedir(owned.id));
      continue;
    }
    const int result = Zvpub_File_close(owned.id);
    if (result != 0) {
      Zv_DebugLog_Print(kzv_log_error, "failed to close file handle %d", owned.id);
      return result;
    }
  }
  return 0;
}

int Zvpub_File_rm_r(const char*) {
  zv::sys::raw_print("Zvpub_File_rm_r: no-op for simulator \r\n");
  return 0;
}

int Zvpub_File_mkdir_r(const char*) {
  zv::sys::raw_print("Zvpub_File_mkdir_r: no-op for simulator \r\n");
  return 0;
}

int Zvpub_File_mkdir(const char*) {
  zv::sys::raw_print("Zvpub_File_mkdir: no-op for simulator \r\n");
  return 0;
}

int Zvpub_FileProps_Open() { return 0; }

namespace {

// The side files are reached without the checked calls, so the file's own path is checked
// first: an app keeps out of other apps' files, the staging area and the system stores. The
// path is normalised before the side path is built from it, so the side file lies beside what
// was checked ("a/.." names the directory above a, but "a/...xattr" lies inside a).
bool checked_attribute_owner(const char* path, char (&out)[kzv_vfs_path_size]) {
  return path != nullptr && zv_vfs_resolve(path, out) == 0 && zv_vfs_read_checked(out) == 0;
}

}  // namespace

int Zvpub_FileProps_SetFileId(int, const char* path, uint16_t file_id) {
  char owner[kzv_vfs_path_size];
  if (!checked_attribute_owner(path, owner)) return -1;
  return Zv_Xattr_Set(owner, "version", &file_id, sizeof file_id) == 2 ? 0 : -1;
}

int Zvpub_FileProps_GetFileId(int, const char* path, uint16_t* out_file_id) {
  char owner[kzv_vfs_path_size];
  if (out_file_id == nullptr || !checked_attribute_owner(path, owner)) return -1;
  uint16_t file_id = 0;
  if (Zv_Xattr_Get(owner, "version", &file_id, sizeof file_id) != 2) return -1;
  *out_file_id = file_id;
  return 0;
}

// The heap calls hand out raw memory to C-style callers; malloc and free are their contract.
void* Zv_Heap_Alloc(size_t size) { return std::malloc(size); }

void* Zv_Heap_AllocTemp(size_t size) { return std::malloc(size); }

int Zv_Heap_Free(void* memory) {
  std::free(memory);
  return 0;
}
