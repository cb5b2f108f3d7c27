/*
 * Works on whole directory trees named by device paths. The create and recursive remove helpers
 * map the path once and then call the host directly, while the parent removal and the copy go
 * through the zv_vfs_ calls, which map each path they are given. The device path is read in the
 * context of the calling process, so the same text can lead to different host directories in
 * different apps.
 */
#include "base/fs/vfs_tree.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fs/vfs.h"
#include "base/fs/vfs_internal.h"
#include "base/sys/debug_log.h"

namespace {

using zv::fs::Vfs;

// A non-zero return ends the nftw walk, so entries not yet visited stay in place.
int remove_entry(const char* host_path, const struct stat*, int, struct FTW*) {
  if (std::remove(host_path) == 0) return 0;
  zv::sys::raw_print("Failed to remove %s during recursive rm: %s\n", host_path,
                     std::strerror(errno));
  return 1;
}

}  // namespace

int zv_vfs_mkdir_r(const char* path) {
  if (path == nullptr) return 1;
  const Vfs::Mapping mapping = Vfs::the().map(path, Zv_Vos_ProcessGetCurrentId());
  if (mapping.host.empty()) return 0;
  // The added slash lets the loop below treat the last component like the others: "a/b" becomes
  // "a/b/", which creates "a" and then "a/b". A caller holding a file path must therefore pass its
  // parent.
  std::string host = mapping.host;
  if (host.back() != '/') host += '/';
  // Starting at the root's length skips the slashes inside the root itself. Without a root, 1
  // skips the leading slash, which would give an empty name.
  const size_t start = mapping.root != nullptr ? mapping.root->size() : 1;
  for (size_t slash = host.find('/', start); slash != std::string::npos;
       slash = host.find('/', slash + 1)) {
    const std::string directory = host.substr(0, slash);
    static_cast<void>(mkdir(directory.c_str(), 0777));
  }
  return 0;
}

int zv_vfs_rm_r(const char* path) {
  if (path == nullptr) return 3;
  char host[kzv_vfs_path_size];
  if (zv_vfs_map(path, host, nullptr) != 0) return 0;
  struct stat status {};
  // lstat looks at a link itself, so a link whose target is gone still counts as existing and is
  // removed.
  if (lstat(host, &status) != 0) return errno == ENOENT ? 0 : 3;
  // FTW_DEPTH is needed because a directory can go only once it is empty; FTW_PHYS removes links
  // without walking into their targets. The 10 limits the directories held open at once, not the
  // depth.
  return nftw(host, remove_entry, 10, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : 3;
}

int zv_vfs_rm_parents(const char* path) {
  if (path == nullptr) return 1;
  const size_t length = strnlen(path, 260);
  if (length == 0 || length >= 260) return 7;
  if (zv_vfs_remove(path) != 0) return 3;
  std::string current = Vfs::the().resolve(path, Zv_Vos_ProcessGetCurrentId());
  const ZvVfsMount* row = zv::fs::find_mount(current);
  // The prefix length is the floor for the climb. For a row prefix "/data" (5 characters),
  // "/data/a/b" leads to the removal of "/data/a", then the text shrinks to 5 characters and the
  // loop ends.
  const size_t mount = row != nullptr ? std::strlen(row->device_prefix) : 0;
  for (;;) {
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    current.resize(slash);
    if (current.size() <= mount) return 0;
    if (zv_vfs_rmdir(current.c_str()) != 0) return 3;
  }
}

int zv_vfs_copy_file(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return kzv_vfs_copy_source_error;
  FILE* in = zv_vfs_fopen(source, "rb");
  if (in == nullptr) return kzv_vfs_copy_source_error;
  // Opening the destination truncates it: a copy onto the source itself would empty it.
  struct stat from {};
  struct stat to {};
  // Device and inode are compared instead of the path texts, so two names for one file are caught
  // too. A destination that does not exist yet fails the stat and is copied normally.
  if (fstat(fileno(in), &from) == 0 && zv_vfs_stat(destination, &to) == 0 &&
      from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
    std::fclose(in);
    return 0;
  }
  FILE* out = zv_vfs_fopen(destination, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return kzv_vfs_copy_target_error;
  }
  int result = 0;
  char block[512];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, in);
    if (got > 0 && std::fwrite(block, 1, got, out) != got) {
      result = kzv_vfs_copy_target_error;
      break;
    }
    // A short block means end of file or a read error, and only ferror tells them apart. A
    // 1024-byte file takes two full blocks and a third read of 0 bytes.
    if (got < sizeof block) {
      if (std::ferror(in) != 0) result = kzv_vfs_copy_target_error;
      break;
    }
  }
  std::fclose(in);
  // Closing flushes the last buffered bytes, so a full disk may show up only here. An earlier
  // error is kept.
  if (std::fclose(out) != 0 && result == 0) result = kzv_vfs_copy_target_error;
  return result;
}
