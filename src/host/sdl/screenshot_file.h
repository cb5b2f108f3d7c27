#pragma once
// The screenshot file: the display as it is shown (the 4 × 4 reduced frame), as a 10-byte
// little-endian header (magic 0xFACEFEED, width, height, 24 bits per pixel) followed by packed
// red, green, blue pixels, rows top to bottom. The developer bridge streams it to the tools.
// A half-written file is never left behind.

#include <cstdint>
#include <cstdio>

#include "host/sdl/sdl_display.h"

inline constexpr uint32_t kzv_screenshot_magic = 0xFACEFEED;
inline constexpr uint32_t kzv_screenshot_header_size = 10;

// Results of Zv_Screenshot_WriteFile.
inline constexpr int32_t kzv_screenshot_ok = 0;
inline constexpr int32_t kzv_screenshot_cannot_create = 1;
inline constexpr int32_t kzv_screenshot_no_memory = 2;
inline constexpr int32_t kzv_screenshot_write_failed = 3;
// Only from the bounded writer: no flip came within its time.
inline constexpr int32_t kzv_screenshot_no_frame = 4;

// Captures the next presented frame into the file at the device path (blocking until the next
// flip). With `out_file`, the written file is reopened for reading and handed back. Returns
// 0; 1 when the file cannot be created; 2 without memory; 3 when a write fails or the file
// cannot be reopened.
int32_t Zv_Screenshot_WriteFile(const char* device_path, FILE** out_file);

// Reads the header of an open screenshot file. Returns 0; 1 when there is no file, the read is
// short, the magic or the depth (24) is wrong, or the width or height is 0.
int32_t Zv_Screenshot_ReadHeader(FILE* file, uint16_t* out_width, uint16_t* out_height);

namespace zv::sdl {

// How the writer reaches files; Zv_Screenshot_WriteFile uses the virtual file system's opener
// and remover, which map device paths onto the host tree.
struct FileAccess {
  FILE* (*open)(const char* path, const char* mode) = nullptr;
  int (*remove)(const char* path) = nullptr;
};

// With a time-out other than kzv_wait_forever, the capture waits at most that long for the
// flip and gives kzv_screenshot_no_frame when none came.
int32_t write_screenshot_file(Display& display, const FileAccess& files, const char* path,
                              FILE** out_file, uint32_t timeout_ms = kzv_wait_forever);

}  // namespace zv::sdl
