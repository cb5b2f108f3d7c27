/*
 * Stores attributes as ordinary files in a directory beside the file they describe. The public
 * calls build the side path with one shared helper and then use the virtual file system, so
 * attributes follow the same mount mapping as their file. An empty attribute name stands for the
 * whole side directory, which is how removal and moving address it.
 */
#include "base/fs/xattr.h"

#include <cstdio>
#include <cstring>

#include "base/fs/filesystem_util.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"

namespace {

constexpr size_t s_side_path_size = 260;

// "%.*s.xattr/%s" into `out`; false when it does not fit 259 characters.
bool side_path(const char* path, const char* name, char (&out)[s_side_path_size]) {
  // For path "/a/b/" and name "n" the result is "/a/b.xattr/n"; an empty name gives "/a/b.xattr/".
  // The capped strnlen keeps the scan of an overlong path short, and such a path then fails the
  // size test below.
  if (path == nullptr || name == nullptr) return false;
  int length = static_cast<int>(strnlen(path, s_side_path_size));
  if (length > 0 && path[length - 1] == '/') --length;
  const int written = std::snprintf(out, sizeof out, "%.*s.xattr/%s", length, path, name);
  return written > 0 && static_cast<size_t>(written) < sizeof out;
}

}  // namespace

int Zv_Xattr_Set(const char* path, const char* name, const void* data, size_t length) {
  char side[s_side_path_size];
  if (!side_path(path, name, side) || (data == nullptr && length != 0)) return -1;
  // The result can be ignored because a missing directory makes the open below fail, which is
  // reported.
  static_cast<void>(Zvutil_Filesystem_EnsureParentDir(side));
  FILE* file = zv_vfs_fopen(side, "wb");
  if (file == nullptr) return -1;
  const size_t written = length == 0 ? 0 : std::fwrite(data, 1, length, file);
  // The bytes may still sit in the stream's buffer: only the close tells they reached the file.
  if (std::fclose(file) != 0) return -1;
  // A short write is not turned into -1, so callers compare the count with the length they passed.
  return static_cast<int>(written);
}

int Zv_Xattr_Get(const char* path, const char* name, void* buffer, size_t size) {
  char side[s_side_path_size];
  if (!side_path(path, name, side) || (buffer == nullptr && size != 0)) return -1;
  FILE* file = zv_vfs_fopen(side, "rb");
  if (file == nullptr) return -1;
  // With size 0 the file has still been opened, so 0 means the attribute exists and -1 that it
  // could not be opened. No terminator is added to the bytes read.
  const size_t got = size == 0 ? 0 : std::fread(buffer, 1, size, file);
  std::fclose(file);
  return static_cast<int>(got);
}

int Zv_Xattr_RemoveAll(const char* path) {
  char side[s_side_path_size];
  if (!side_path(path, "", side)) return 0;
  return zv_vfs_rm_r(side);
}

namespace zv::fs {

void move_attributes(const char* from, const char* to) {
  char from_side[s_side_path_size];
  char to_side[s_side_path_size];
  if (!side_path(from, "", from_side) || !side_path(to, "", to_side)) return;
  // The old side directory must go first: rename does not replace a directory that has entries,
  // and when the source has no attributes the stale ones would otherwise remain.
  static_cast<void>(zv_vfs_rm_r(to_side));
  char from_host[kzv_vfs_path_size];
  char to_host[kzv_vfs_path_size];
  if (zv_vfs_map(from_side, from_host, nullptr) != 0 ||
      zv_vfs_map(to_side, to_host, nullptr) != 0) {
    return;
  }
  // This fails harmlessly when the source has no side directory. It takes host paths because
  // std::rename knows nothing of the mounts.
  static_cast<void>(std::rename(from_host, to_host));
}

}  // namespace zv::fs
