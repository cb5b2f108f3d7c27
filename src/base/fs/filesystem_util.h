#pragma once
// Small file-system utilities on device paths: sizes, existence and parent directories.

#include <cstdint>
#include <cstdio>

#include "base/status.h"

// Stat through the virtual file system; stores the size on success and returns the stat
// result. A null out pointer is fatal.
int Zvutil_Filesystem_GetFileSize(const char* path, uint32_t* out_size);
// The size of an open stream's file by fstat; returns its result. A null out pointer is fatal.
int Zvutil_Filesystem_GetStreamSize(FILE* stream, uint32_t* out_size);
bool Zvutil_Filesystem_Exists(const char* path);
// Creates the directory and its parents when it cannot be opened; 0 or zv_vfs_mkdir_r's
// result.
int Zvutil_Filesystem_EnsureDir(const char* path);
// EnsureDir of the text up to and including the last '/'. kzv_invalid_param for a null path,
// kzv_invalid_handle without a '/', kzv_no_mem when it does not fit 260 bytes.
int Zvutil_Filesystem_EnsureParentDir(const char* path);
// zv_vfs_remove; always 1.
int Zvutil_Filesystem_Remove(const char* path);
