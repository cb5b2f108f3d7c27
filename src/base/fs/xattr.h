#pragma once
// Extended attributes kept as side files: attribute N of device path P is the device file
// "P.xattr/N" (P less one trailing '/').

#include <cstddef>

// Writes the attribute (truncating), creating its side directory. Returns the bytes written,
// or -1 when the side path does not fit 259 characters or the file does not open.
int Zv_Xattr_Set(const char* path, const char* name, const void* data, size_t length);
// Reads at most `size` bytes of the attribute; the count read, or -1.
int Zv_Xattr_Get(const char* path, const char* name, void* buffer, size_t size);
// Removes the whole side directory of the path; zv_vfs_rm_r's result, or 0 when the side path
// does not fit.
int Zv_Xattr_RemoveAll(const char* path);

namespace zv::fs {

// After a rename of `from` onto `to`: the side files of `to` go, those of `from` take their
// place.
void move_attributes(const char* from, const char* to);

}  // namespace zv::fs
