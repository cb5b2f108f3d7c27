/*
 * Looks up, creates and removes files and directories through the virtual file system, except that
 * an open stream is measured with fstat. Results are mostly those of the call beneath, with 0 for
 * success; the parent-directory call can also return a path status before it touches the file
 * system.
 */
#include "base/fs/filesystem_util.h"

#include <dirent.h>
#include <sys/stat.h>

#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/sys/assert.h"
#include "base/util/paths.h"

int Zvutil_Filesystem_GetFileSize(const char* path, uint32_t* out_size) {
  ZV_VERIFY(out_size != nullptr);
  struct stat status {};
  const int result = zv_vfs_stat(path, &status);
  if (result == 0) *out_size = static_cast<uint32_t>(status.st_size);
  return result;
}

int Zvutil_Filesystem_GetStreamSize(FILE* stream, uint32_t* out_size) {
  ZV_VERIFY(out_size != nullptr);
  if (stream == nullptr) return -1;
  struct stat status {};
  const int result = fstat(fileno(stream), &status);
  if (result == 0) *out_size = static_cast<uint32_t>(status.st_size);
  return result;
}

bool Zvutil_Filesystem_Exists(const char* path) {
  struct stat status {};
  return path != nullptr && zv_vfs_stat(path, &status) == 0;
}

int Zvutil_Filesystem_EnsureDir(const char* path) {
  DIR* directory = zv_vfs_opendir(path);
  if (directory != nullptr) {
    // Opening was only the test that the directory exists.
    closedir(directory);
    return 0;
  }
  return zv_vfs_mkdir_r(path);
}

int Zvutil_Filesystem_EnsureParentDir(const char* path) {
  if (path == nullptr) return kzv_invalid_param;
  char parent[260];
  // "/a/b/c.txt" leaves "/a/b/" in parent.
  const ZvStatus status = Zvutil_Path_GetDirectory(path, parent, sizeof parent);
  if (status != kzv_ok) return status;
  return Zvutil_Filesystem_EnsureDir(parent);
}

int Zvutil_Filesystem_Remove(const char* path) {
  // The outcome is dropped, so callers cannot tell whether anything was removed.
  static_cast<void>(zv_vfs_remove(path));
  return 1;
}
