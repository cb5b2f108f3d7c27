#pragma once
// Array files: fixed-size records back to back in one device file, no header. Record i holds
// bytes i * size to (i + 1) * size - 1; the count is the file size divided by the record size.
// They go through the public file API, so they live with it in the host library.
//
// Statuses: 0 success, 1 bad argument, 2 path too long, 3 I/O error or size mismatch,
// 14 index past the end.

#include <cstdint>

#include "base/status.h"

struct ZvUtilArrayFs {
  char path[260];
  uint32_t record_size;
  uint32_t count;       // cached record count
  uint8_t count_valid;  // 1 while `count` holds
};

using ZvUtilArrayFsVisit = void (*)(void* record, void* context);

ZvStatus ZvUtil_ArrayFs_Init(ZvUtilArrayFs* array, const char* path, uint32_t record_size);
ZvStatus ZvUtil_ArrayFs_Length(ZvUtilArrayFs* array, uint32_t* out_count);
// Creates the parent directories and creates or truncates the file.
ZvStatus ZvUtil_ArrayFs_Clear(ZvUtilArrayFs* array);
ZvStatus ZvUtil_ArrayFs_Append(ZvUtilArrayFs* array, const void* record);
ZvStatus ZvUtil_ArrayFs_Write(ZvUtilArrayFs* array, uint32_t index, const void* record);
ZvStatus ZvUtil_ArrayFs_Read(ZvUtilArrayFs* array, uint32_t index, void* record);
// Reads every record into `buffer` and calls visit(buffer, context); with `rewrite` the buffer
// is written back to its record after each call.
ZvStatus ZvUtil_ArrayFs_ForEach(ZvUtilArrayFs* array, ZvUtilArrayFsVisit visit, void* context,
                                bool rewrite, void* buffer);
