/*
 * Saves a captured display frame as a compact image file and reads such a file's header back. The
 * writer copies the frame into memory first, then opens the file, writes header and rows, closes
 * it and, if asked, reopens it for reading. The header's writer and reader spell out the same byte
 * layout separately, so a change to one must be made in the other.
 */
#include "host/sdl/screenshot_file.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/fs/vfs.h"

namespace zv::sdl {

namespace {

constexpr uint16_t bits_per_pixel = 24;

// Shifts fix the byte order whatever the host's: the magic is stored as ED FE CE FA, and a width
// of 300 (0x012C) as 2C 01.
std::array<uint8_t, kzv_screenshot_header_size> header_bytes(uint16_t width, uint16_t height) {
  std::array<uint8_t, kzv_screenshot_header_size> header{};
  const uint32_t magic = kzv_screenshot_magic;
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(magic >> (8 * i));
  header[4] = static_cast<uint8_t>(width);
  header[5] = static_cast<uint8_t>(width >> 8);
  header[6] = static_cast<uint8_t>(height);
  header[7] = static_cast<uint8_t>(height >> 8);
  header[8] = static_cast<uint8_t>(bits_per_pixel);
  header[9] = static_cast<uint8_t>(bits_per_pixel >> 8);
  return header;
}

// Header and pixels; false when any write fails.
bool write_image(FILE* file, const uint8_t* frame, const ScreenshotGeometry& geometry) {
  // The header has 16 bits for each dimension, so neither may exceed 65535.
  const auto header =
      header_bytes(static_cast<uint16_t>(geometry.width), static_cast<uint16_t>(geometry.height));
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  std::vector<uint8_t> row(size_t{geometry.width} * 3);
  for (uint32_t y = 0; y < geometry.height; ++y) {
    const uint8_t* pixel = frame + size_t{y} * geometry.pitch;
    for (uint32_t x = 0; x < geometry.width; ++x, pixel += 4) {
      // Four frame bytes become three file bytes: pixel 2 is read from offset 8 of its row and
      // stored at offset 6. Rows have no padding in the file.
      std::memcpy(&row[size_t{x} * 3], pixel, 3);  // red, green, blue; alpha stays behind
    }
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
  }
  return true;
}

}  // namespace

int32_t write_screenshot_file(Display& display, const FileAccess& files, const char* path,
                              FILE** out_file, uint32_t timeout_ms) {
  // Cleared first, so that every failure below leaves the caller with a null file.
  if (out_file != nullptr) *out_file = nullptr;
  const ScreenshotGeometry geometry = display.screenshot_geometry();
  const size_t frame_bytes = size_t{geometry.height} * geometry.pitch;
  // The non-throwing form turns a failed allocation into a status.
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frame_bytes]);
  if (!frame) return kzv_screenshot_no_memory;
  // The capture comes before the file is opened, so a time-out leaves nothing on disk to remove.
  if (timeout_ms == kzv_wait_forever) {
    display.capture_screenshot(frame.get());
  } else if (!display.capture_screenshot(frame.get(), timeout_ms)) {
    return kzv_screenshot_no_frame;
  }

  if (path == nullptr || files.open == nullptr) return kzv_screenshot_cannot_create;
  FILE* file = files.open(path, "wb");
  if (file == nullptr) return kzv_screenshot_cannot_create;
  // The result is kept rather than returned at once, so that the file is closed, and then removed,
  // after a failed write too.
  const bool written = write_image(file, frame.get(), geometry);
  // A close that fails has lost buffered pixels: that is a failed write too.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    if (files.remove != nullptr) static_cast<void>(files.remove(path));
    return kzv_screenshot_write_failed;
  }
  // The caller owns the reopened file and has to close it.
  if (out_file != nullptr) {
    *out_file = files.open(path, "rb");
    if (*out_file == nullptr) {
      if (files.remove != nullptr) static_cast<void>(files.remove(path));
      return kzv_screenshot_write_failed;
    }
  }
  return kzv_screenshot_ok;
}

}  // namespace zv::sdl

int32_t Zv_Screenshot_WriteFile(const char* device_path, FILE** out_file) {
  zv::sdl::Display* display = zv::sdl::Display::installed();
  if (display == nullptr) return kzv_screenshot_cannot_create;
  const zv::sdl::FileAccess files{zv_vfs_fopen, zv_vfs_remove};
  return zv::sdl::write_screenshot_file(*display, files, device_path, out_file);
}

int32_t Zv_Screenshot_ReadHeader(FILE* file, uint16_t* out_width, uint16_t* out_height) {
  if (file == nullptr) return 1;
  uint8_t header[kzv_screenshot_header_size];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return 1;
  // Widening before the shift matters: a top byte of 0xFA moved up by 24 does not fit a signed
  // int.
  const uint32_t magic = uint32_t{header[0]} | uint32_t{header[1]} << 8 |
                         uint32_t{header[2]} << 16 | uint32_t{header[3]} << 24;
  const uint16_t width = static_cast<uint16_t>(header[4] | header[5] << 8);
  const uint16_t height = static_cast<uint16_t>(header[6] | header[7] << 8);
  const uint16_t depth = static_cast<uint16_t>(header[8] | header[9] << 8);
  if (magic != kzv_screenshot_magic || depth != zv::sdl::bits_per_pixel || width == 0 ||
      height == 0) {
    return 1;
  }
  // Outputs are set only after all checks have passed, and either may be null. The file is then
  // positioned at the first pixel.
  if (out_width != nullptr) *out_width = width;
  if (out_height != nullptr) *out_height = height;
  return 0;
}
