#pragma once
// The virtual file system: device paths (/system/apps/..., /mnt/assets/..., /private/data/...)
// map onto the host tree below the working directory through a fixed 23-row mount table.
// Per-app rows put the calling process's app root ("apps/%d/") in between. An optional overlay
// root serves files the main root lacks. Checked operations enforce the row's access mode and
// keep apps out of each other's directories.
//
// Concurrency: the roots are set at start-up before other threads run; the per-process
// directory records are written and read under one lock.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

enum ZvVfsAccess : uint16_t {
  kzv_vfs_read_only = 0,
  kzv_vfs_write_only = 1,
  kzv_vfs_read_write = 2,
  kzv_vfs_no_access = 3,
};

struct ZvVfsMount {
  const char* device_prefix;
  const char* host_subdirectory;
  uint8_t per_app;
  uint8_t reserved;
  uint16_t access;  // ZvVfsAccess
};

inline constexpr int kzv_vfs_mount_count = 24;
// Host paths, roots and the per-process directories hold at most 255 characters.
inline constexpr int kzv_vfs_path_size = 256;

// The mount table, searched in order; the first row whose prefix starts the path wins.
const ZvVfsMount* zv_vfs_mount_table();

// Mapping
// Sets the main root to the working directory (fatal when unreadable), records the two
// directories for the calling process and creates the host directory of every row (only the
// rows that are not per-app when app_root is null).
void zv_vfs_init(const char* app_root, const char* base_directory);
// A host directory, or null to clear the overlay root.
void zv_vfs_set_overlay_root(const char* host_directory);
// Copies the main root into a 256-byte buffer.
void zv_vfs_get_root(char* buffer);
// Makes the device path absolute and normalises it (no mount mapping); 0, or -1 for a null
// argument or a result longer than 255 characters (out is then left empty).
int zv_vfs_resolve(const char* device_path, char* out);
// Maps against the main root, or against the overlay root when one is set and the main host
// path is not readable. Either output may be null. 0 when the path maps, -1 when it does not
// (empty host path, access kzv_vfs_no_access).
int zv_vfs_map(const char* device_path, char* out_host_path, ZvVfsAccess* out_access);
// Maps against root 0 (main) or 1 (overlay) and tests the host path with access(2); 0 when
// accessible, -1 with errno otherwise (ENOTDIR for a missing root, EINVAL for another
// selector).
int zv_vfs_access_root(const char* device_path, int root_selector, int mode, char* out_host_path,
                       ZvVfsAccess* out_access);

// File operations on the mapped host path.
FILE* zv_vfs_fopen(const char* path, const char* mode);
int zv_vfs_open(const char* path, int flags, mode_t mode = 0);
DIR* zv_vfs_opendir(const char* path);
int zv_vfs_mkdir(const char* path, mode_t mode);
int zv_vfs_rmdir(const char* path);
int zv_vfs_rename(const char* from, const char* to);
int zv_vfs_remove(const char* path);
int zv_vfs_unlink(const char* path);
int zv_vfs_stat(const char* path, struct stat* out);
// An open descriptor's status; all zero on failure.
int zv_vfs_fstat(int fd, struct stat* out);

// Checked operations: the same after testing the row's access; a refusal sets errno to EACCES
// and returns null or -1. Removal and rename refuse a row's own directory at either end.
FILE* zv_vfs_fopen_checked(const char* path, const char* mode);
int zv_vfs_open_checked(const char* path, int flags, mode_t mode = 0);
DIR* zv_vfs_opendir_checked(const char* path);
int zv_vfs_stat_checked(const char* path, struct stat* out);
int zv_vfs_access_checked(const char* path, int mode);
int zv_vfs_mkdir_checked(const char* path, mode_t mode);
int zv_vfs_rmdir_checked(const char* path);
int zv_vfs_remove_checked(const char* path);
int zv_vfs_unlink_checked(const char* path);
int zv_vfs_rename_checked(const char* from, const char* to);
// The test of the checked reading operations without the operation: 0 when the row may be
// read and an app stays out of other apps' areas, whether or not the file exists; -1 with
// EACCES otherwise. For callers that build further paths beside the file.
int zv_vfs_read_checked(const char* path);
// The same test for writing: 0 when the calling process may write the path (whether or not
// the file exists), -1 with EACCES otherwise. For callers that write through other calls.
int zv_vfs_write_checked(const char* path);
// zv_vfs_copy_file for callers whose access is checked: the source must be readable and the
// destination writable by the calling process; -1 with EACCES otherwise.
int zv_vfs_copy_checked(const char* from, const char* to);

namespace zv::fs {

// Test seam: makes `host_directory` the main root in place of the working directory (the
// same normalisation as zv_vfs_init) without creating anything.
void vfs_set_main_root(const char* host_directory);
// Test seam: records the per-process directories of `process` (null clears them).
void vfs_set_process_dirs(uint32_t process, const char* app_root, const char* base_directory);

}  // namespace zv::fs
