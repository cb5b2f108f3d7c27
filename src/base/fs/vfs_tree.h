#pragma once
// Whole-tree helpers on device paths: recursive create and remove, removal of a path and its
// emptied parents, and file copy.

// Status values of zv_vfs_copy_file.
inline constexpr int kzv_vfs_copy_source_error = 2849;
inline constexpr int kzv_vfs_copy_target_error = 2850;

// Creates every directory along the mapped host path (mode 0777), ignoring errors such as
// existing directories. 0, or 1 for a null path.
int zv_vfs_mkdir_r(const char* path);
// Removes the mapped host path recursively, contents before their directory. A failure prints
// "Failed to remove %s during recursive rm: %s" and stops. 0, or 3 when anything failed; a
// path that does not exist gives 0.
int zv_vfs_rm_r(const char* path);
// Removes the path, then each parent directory innermost first, stopping at the mount point
// the path lies under. 0; 1 null path; 7 empty path or 260 characters or more; 3 at the first
// removal that fails (normally a parent that still holds entries).
int zv_vfs_rm_parents(const char* path);
// Copies a device file to another in 512-byte blocks: 0, kzv_vfs_copy_source_error when the
// source does not open, kzv_vfs_copy_target_error when the target does not open, a write is
// short or the source was not read to its end.
int zv_vfs_copy_file(const char* source, const char* destination);
