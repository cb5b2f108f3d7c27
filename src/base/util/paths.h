#pragma once
// Splitting and joining device paths ('/' separators).

#include <cstddef>

#include "base/status.h"

// The path up to and including its last '/'. kzv_invalid_param for a null argument or size 0,
// kzv_no_mem when it does not fit (buffer unchanged), kzv_invalid_handle when there is no '/'.
ZvStatus Zvutil_Path_GetDirectory(const char* path, char* buffer, size_t size);
// The directory part followed by `name` (null name: the directory alone); same statuses.
ZvStatus Zvutil_Path_ReplaceFileName(const char* path, char* buffer, size_t size,
                                     const char* name);
// Cuts the path in place at its last '/' (the '/' becomes the end).
ZvStatus Zvutil_Path_StripFileName(char* path);
// Points *out at the character after the last '/'.
ZvStatus Zvutil_Path_GetFileName(const char* path, const char** out);
// Equal when one trailing '/' of each (on a path longer than one character) is ignored;
// false when either is null.
bool Zvutil_Path_Equal(const char* a, const char* b);

// Longest path the join and the host helpers handle, without the NUL.
inline constexpr size_t kzv_path_max_length = 259;

// Appends `source` to `destination` with exactly one '/' between them. 0; 1 for a null
// argument or a part longer than 259 characters; 2 when the result would be longer than 259
// characters or not fit `destination_size`.
int zv_path_join(char* destination, size_t destination_size, const char* source,
                 size_t source_size);
// Replaces every '\\' in the first `length` bytes by '/'; 3 when a NUL comes first, else 0.
int zv_path_fix_separators(char* buffer, size_t length);
