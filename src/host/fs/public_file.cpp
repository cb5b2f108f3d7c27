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
#include "base/util/no_destructor.h"
#include "base/vos/lock.h"
#include "base/vos/thread.h"
#include "host/support/raw_print.h"

namespace zv::host {

// The open descriptors and directories of the public file API.
class OpenFiles {
 public:
  static OpenFiles& the() {
    static NoDestructor<OpenFiles> s_files;
    return s_files.get();
  }

  void add_file(int fd, ZvProcessId owner) {
    vos::LockGuard guard(m_lock);
    m_entries.push_back(Entry{Kind::File, fd, nullptr, owner});
  }

  // Whether the descriptor is one this API opened, has not closed and the caller may reach.
  bool has_file(int fd, ZvProcessId caller) {
    vos::LockGuard guard(m_lock);
    return find(Kind::File, fd, caller) != nullptr;
  }

  // Closes the descriptor and drops its entry while holding the lock, so a descriptor number
  // reused by another thread's open cannot lose its entry. A descriptor the API did not open
  // is left alone.
  int close_file(int fd, ZvProcessId caller) {
    vos::LockGuard guard(m_lock);
    if (find(Kind::File, fd, caller) == nullptr) {
      errno = EBADF;
      return -1;
    }
    // Linux releases the descriptor even when close reports an error; a record kept for it
    // would let closeall close the number after someone else has been given it.
    const int result = ::close(fd);
    erase_first(Kind::File, fd);
    return result;
  }

  // Takes the lowest free id, or -1.
  int reserve_directory_id() {
    vos::LockGuard guard(m_lock);
    for (int id = 0; id < kzv_file_directory_ids; ++id) {
      if (!m_directory_ids[id]) {
        m_directory_ids[id] = true;
        return id;
      }
    }
    return -1;
  }

  void release_directory_id(int id) {
    vos::LockGuard guard(m_lock);
    m_directory_ids[static_cast<size_t>(id)] = false;
  }

  void add_directory(int id, DIR* stream, ZvProcessId owner) {
    vos::LockGuard guard(m_lock);
    m_entries.push_back(Entry{Kind::Directory, id, stream, owner});
  }

  // The next name of the directory, or false at the end or for an id not in use.
  bool read_directory(int id, ZvProcessId caller, char (&name)[256]) {
    vos::LockGuard guard(m_lock);
    const Entry* entry = find(Kind::Directory, id, caller);
    if (entry == nullptr) return false;
    const dirent* next = readdir(entry->stream);
    if (next == nullptr || next->d_name[0] == '\0') return false;
    std::snprintf(name, sizeof name, "%s", next->d_name);
    return true;
  }

  int close_directory(int id, ZvProcessId caller) {
    vos::LockGuard guard(m_lock);
    const Entry* entry = find(Kind::Directory, id, caller);
    if (entry == nullptr) return 0;
    const int result = closedir(entry->stream);
    erase_first(Kind::Directory, id);
    m_directory_ids[static_cast<size_t>(id)] = false;
    return result;
  }

  struct Owned {
    bool is_file;
    int id;
  };

  // The owner's entries, newest first.
  std::vector<Owned> owned_by(ZvProcessId owner) {
    vos::LockGuard guard(m_lock);
    std::vector<Owned> owned;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->owner == owner) owned.push_back(Owned{it->kind == Kind::File, it->id});
    }
    return owned;
  }

 private:
  enum class Kind { File, Directory };
  struct Entry {
    Kind kind;
    int id;       // host descriptor or directory id
    DIR* stream;  // directories only
    ZvProcessId owner;
  };

  // The entry of that kind and id, or null. Descriptor numbers and directory ids are easily
  // guessed, so an app reaches only the entries it opened itself; system processes reach all.
  const Entry* find(Kind kind, int id, ZvProcessId caller) REQUIRES(m_lock) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->kind == kind && it->id == id) {
        return !zv_is_app_process(caller) || it->owner == caller ? &*it : nullptr;
      }
    }
    return nullptr;
  }

  void erase_first(Kind kind, int id) REQUIRES(m_lock) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->kind == kind && it->id == id) {
        m_entries.erase(std::next(it).base());
        return;
      }
    }
  }

  vos::Lock m_lock;
  std::vector<Entry> m_entries GUARDED_BY(m_lock);  // oldest first
  std::array<bool, kzv_file_directory_ids> m_directory_ids GUARDED_BY(m_lock){};
};

}  // namespace zv::host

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
  out->size = static_cast<uint32_t>(status.st_size);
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
  zv::host::raw_print("Zvpub_File_rm_r: no-op for simulator \r\n");
  return 0;
}

int Zvpub_File_mkdir_r(const char*) {
  zv::host::raw_print("Zvpub_File_mkdir_r: no-op for simulator \r\n");
  return 0;
}

int Zvpub_File_mkdir(const char*) {
  zv::host::raw_print("Zvpub_File_mkdir: no-op for simulator \r\n");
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
