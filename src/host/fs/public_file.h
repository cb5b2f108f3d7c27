#pragma once
// The public file API through which apps reach files: descriptors, directories with small ids,
// file properties as extended attributes, and closing everything an app left open. Device
// paths go through the virtual file system's checked operations.
//
// One lock guards the list of open descriptors and directories and the directory-id table;
// each entry records the process that opened it, so closing everything at an app's end
// closes that app's entries only. The descriptor calls (close, read, write, seek, fstat)
// refuse, with -1 and EBADF, a descriptor that the API did not open; an app process reaches
// only the descriptors and directory ids it opened itself.

#include <cstdint>
#include <sys/types.h>

#include "base/status.h"

// Device open flags; any other bit is dropped.
inline constexpr uint32_t kzv_file_write_only = 0x0001;
inline constexpr uint32_t kzv_file_read_write = 0x0002;
inline constexpr uint32_t kzv_file_append = 0x0008;
inline constexpr uint32_t kzv_file_create = 0x0200;
inline constexpr uint32_t kzv_file_truncate = 0x0400;

inline constexpr int kzv_file_directory_ids = 5;

// The device's stat record: 13 words, all 0 but the size and the modification time.
struct ZvFileStat {
  uint32_t reserved_0[6];
  uint32_t size;
  uint32_t reserved_7[4];
  uint32_t mtime;  // seconds since 1970
  uint32_t reserved_12;
};
static_assert(sizeof(ZvFileStat) == 13 * 4);

// A directory entry of the public API: only the name (the last 256 bytes) is written here.
struct ZvFileDirent {
  uint8_t caller_fields[72];
  char name[256];
};
static_assert(sizeof(ZvFileDirent) == 328);

// The host's flags of the same meaning as the device flags.
int zv_file_host_flags(uint32_t device_flags);

// A descriptor, or -1.
int Zvpub_File_open_mode(const char* path, uint32_t flags, uint16_t mode);
// Zvpub_File_open_mode with mode 0664.
int Zvpub_File_open(const char* path, uint32_t flags);
int Zvpub_File_close(int fd);
ssize_t Zvpub_File_read(int fd, void* buffer, size_t size);
ssize_t Zvpub_File_write(int fd, const void* data, size_t length);
off_t Zvpub_File_lseek(int fd, off_t offset, int whence);
int Zvpub_File_unlink(const char* path);
int Zvpub_File_rename(const char* from, const char* to);
bool Zvpub_File_exists(const char* path);
int Zvpub_File_stat(const char* path, ZvFileStat* out);
int Zvpub_File_fstat(int fd, ZvFileStat* out);
// 0 or -1.
int Zvpub_File_copy(const char* from, const char* to);
// The normalised device path; 0, or 7 after logging.
int Zvpub_File_realpath(const char* path, char* out, size_t size);
// The lowest free directory id (0..4), or -1.
int Zvpub_File_opendir(const char* path);
// Always 0; *out is the entry record with the next name, or null at the end or for an id
// not in use.
int Zvpub_File_readdir(int directory_id, ZvFileDirent* entry, ZvFileDirent** out);
// The host close result; 0 for an id not in use.
int Zvpub_File_closedir(int directory_id);
// Closes every descriptor and directory the calling process opened; the first failing close's
// result, else 0.
int Zvpub_File_closeall();
// No-ops in the simulator: print a line and return 0.
int Zvpub_File_rm_r(const char* path);
int Zvpub_File_mkdir_r(const char* path);
int Zvpub_File_mkdir(const char* path);

// File properties: a 16-bit file id kept in the attribute "version".
int Zvpub_FileProps_Open();
int Zvpub_FileProps_SetFileId(int handle, const char* path, uint16_t file_id);
int Zvpub_FileProps_GetFileId(int handle, const char* path, uint16_t* out_file_id);

// The system heap (no limit of its own).
void* Zv_Heap_Alloc(size_t size);
void* Zv_Heap_AllocTemp(size_t size);
int Zv_Heap_Free(void* memory);
