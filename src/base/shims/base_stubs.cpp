/*
 * Builds a notification image path from an id without checking that the image exists, and answers
 * the migration call with success, leaving its state untouched.
 */
#include "base/shims/base_stubs.h"

#include <cstdio>

#include "base/sys/assert.h"

ZvStatus Zv_Switchboard_GetPredefinedImagePath(uint32_t image_id, char* buffer, size_t size) {
  ZV_VERIFY(buffer != nullptr && size != 0);
  if (image_id < kzv_predefined_image_first || image_id > kzv_predefined_image_last) {
    return kzv_index_out_of_range;
  }
  const int written = std::snprintf(buffer, size,
                                    "./Resources/shared/notification_app_icons/icon_%04u.png",
                                    static_cast<unsigned>(image_id));
  // snprintf returns the length without the terminator, so equality already means truncation: this
  // path has 55 characters and needs 56 bytes.
  if (written < 0 || static_cast<size_t>(written) >= size) {
    buffer[0] = '\0';
    return kzv_buffer_too_small;
  }
  return kzv_ok;
}

ZvStatus Zvsys_Permission_Migrate(const void*, uint32_t, void*) { return kzv_ok; }

