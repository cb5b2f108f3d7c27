#pragma once
// The port's file operations: the public file API for the modules that reach files on a
// script's behalf (fs, file transfer, jpeg). Paths are device paths. App thread only.
//
// Paths a script names are confined to the app's own areas: after normalisation a path must
// be "/private/data" or "/mnt/assets/resources" or below one (on a component boundary), and
// its host file, links resolved, must lie in the app's own private data or assets. The
// operations marked "with fallback" retry once on "/mnt/assets/" + path when the first try
// fails, under the same rule.

#include <cstddef>
#include <cstdint>

struct ZvBramoportStat {
  uint32_t size;
  uint32_t mtime;  // seconds since 1970
};

// True when the path is confined as above. Otherwise logs and, with the developer tools
// connected, warns them: "Invalid path.  Try "/private/data/" or "/mnt/assets/resources/"".
bool Zv_Bramoport_Fs_IsAllowedPath(const char* path);
// The same test without the log and the warning.
bool Zv_Bramoport_Fs_IsConfinedPath(const char* path);

// A descriptor above 0, or -1. The mode: "r", "w" or "a", optionally followed by "+", "b" or
// "b+" (at most three characters). With fallback.
int Zv_Bramoport_Fs_Open(const char* path, const char* mode);
// The same for a path the framework made itself (the outbox), without the confinement.
int Zv_Bramoport_Fs_OpenInternal(const char* path, const char* mode);
void Zv_Bramoport_Fs_Close(int fd);
// The file API's result: bytes read, or -1.
int64_t Zv_Bramoport_Fs_Read(void* buffer, size_t size, size_t count, int fd);
// Bytes written, continuing after short writes.
size_t Zv_Bramoport_Fs_Write(const void* data, size_t size, size_t count, int fd);
// 0, or -1.
int Zv_Bramoport_Fs_Seek(int fd, int64_t offset, int whence);
// With fallback.
bool Zv_Bramoport_Fs_Exists(const char* path);
// 0, or the file API's error (-1 for a refused path). With fallback.
int Zv_Bramoport_Fs_Stat(const char* path, ZvBramoportStat* out_stat);
int Zv_Bramoport_Fs_Unlink(const char* path);
int Zv_Bramoport_Fs_UnlinkInternal(const char* path);
int Zv_Bramoport_Fs_Rename(const char* old_path, const char* new_path);
// A directory id (0..4), or a negative value.
int Zv_Bramoport_Fs_OpenDir(const char* path);
// A port-allocated copy of the next entry's name ("." and ".." skipped), or none at the end.
char* Zv_Bramoport_Fs_ReadDir(int directory_id);
void Zv_Bramoport_Fs_CloseDir(int directory_id);
