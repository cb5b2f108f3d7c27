#pragma once
// The merged directory walk over the main and the overlay root: every entry of a device
// directory once, in one sorted order, a name present in both roots taken from the overlay.
//
// Order: names compare case-insensitively for ASCII letters first and byte by byte after
// that, so "a" < "B" < "b" < "c" and the order does not depend on the host's locale.

#include <sys/stat.h>

#include <cstdint>

struct ZvFilesystemEntry {
  uint8_t valid;  // 1
  uint8_t reserved[15];
  // The device directory being walked, less a leading "/system" or "/media".
  char directory[260];
  char name[260];
  struct stat status;  // the host's status of the entry
};

// Return false to stop the walk.
using ZvFilesystemEntryFn = bool (*)(const ZvFilesystemEntry* entry, void* user_data);

// -1 for a null argument, when memory runs out or when a root's directory exists but cannot
// be listed; otherwise 0 (also when the function stopped the walk).
int Zvutil_Filesystem_ForEachEntry(const char* directory, ZvFilesystemEntryFn function,
                                   void* user_data);

namespace zv::host {

// The walk's collation: <0, 0 or >0.
int compare_entry_names(const char* a, const char* b);

}  // namespace zv::host
